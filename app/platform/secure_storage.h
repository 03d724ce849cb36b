#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn::platform {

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
};

}  // namespace zarn::platform
