#pragma once

#include "platform/errors.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn::platform {

// The credential store failed to answer a question. "No keyring" means there is none on this
// machine, so nothing can be stored there and nothing was; "not answered" means there may be one
// that is locked, slow or broken, so what it holds is unknown and must not be read as absent.
class SecureStorageError : public ZarnError
{
public:
    enum class Kind { NoKeyring, NotAnswered };

    SecureStorageError(Kind kind, QString message) : ZarnError(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The platform's credential store (keyring). Every operation may fail: callers keep a copy in
// memory and carry on, so a terminal without a keyring still works for the rest of the process.
class SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    // The stored value, std::nullopt when absent. Throws SecureStorageError when the store fails.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // True when the store accepted the value.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when the key is gone afterwards (also when it was never there).
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // True while the secrets are kept in the terminal's own protected file instead of a keyring.
    virtual bool keepsSecretsInFile() const { return false; }
};

} // namespace zarn::platform
