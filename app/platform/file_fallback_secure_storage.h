#pragma once

#include "platform/secure_storage.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zarn::platform {

// The file that holds the secrets when no keyring takes them, in the application-support folder.
inline constexpr const char* kCredentialsFileName = "credentials.json";

// A JSON object of secrets in one file that only its owner can read or write (mode 0600 from the
// moment it exists; rewrites go through a new file of the same mode, synced, then renamed over).
class ProtectedCredentialsFile
{
public:
    explicit ProtectedCredentialsFile(std::function<QString()> path);

    QString path() const { return path_(); }
    bool exists() const;
    // Every entry; an absent file holds none. std::nullopt with error when it cannot be read.
    std::optional<QMap<QString, QString>> load(QString* error) const;
    // Replaces the whole content; an empty map deletes the file.
    bool save(const QMap<QString, QString>& entries, QString* error) const;

private:
    std::function<QString()> path_;
};

// Secure storage that prefers the platform's keyring and, when the keyring refuses a secret or
// does not answer, keeps it in a ProtectedCredentialsFile so that a machine without a keyring
// stays registered across restarts.
//
// Once the file exists it stays the place every secret is written to until it is emptied (a
// re-registration or a clear): a keyring that comes and goes between sessions (a kiosk started
// with or without the desktop's session) would otherwise hold one half of the secrets and the
// file the other, and a start without the keyring would lose the half it holds. Reads look in the
// file first, then in the keyring, so secrets written to the keyring before the file existed are
// still found.
//
// Every keyring operation is bounded by the deadline: a locked or hanging keyring is reported as
// not answered (SecureStorageError) rather than as absent, so a registered terminal is never
// taken for an unregistered one.
//
// Writes and removals of one key take effect in the order they were asked for: a write that the
// keyring kept waiting past its deadline does not fall back to the file once a later write or
// removal of the same key has been asked for (a sign-out's clear must not be undone by the
// sign-in's slow write). The keyring itself runs its jobs one after another.
class FileFallbackSecureStorage final : public SecureStorage
{
public:
    using Notice = std::function<void(const QString&)>;

    FileFallbackSecureStorage(std::unique_ptr<SecureStorage> keyring, std::function<QString()> filePath,
                              std::chrono::milliseconds keyringDeadline, Notice notice);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool keepsSecretsInFile() const override;

private:
    bool writeToFile(const QString& key, const QString& value, const QString& why);

    // Every write or removal of a key takes the next number; the last one asked for is the one
    // that counts.
    QHash<QString, quint64> lastChange_;
    std::unique_ptr<SecureStorage> keyring_;
    ProtectedCredentialsFile file_;
    std::chrono::milliseconds deadline_;
    Notice notice_;
    bool noticeGiven_ = false;
};

// The keyring with the protected file beside it, the file in the application-support folder.
std::unique_ptr<SecureStorage> makeSecureStorageWithFileFallback(std::unique_ptr<SecureStorage> keyring,
                                                                 FileFallbackSecureStorage::Notice notice);

} // namespace zarn::platform
