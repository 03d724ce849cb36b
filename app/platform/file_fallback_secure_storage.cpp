/*
 * Keeps credentials in the system keyring and falls back to a JSON file for its owner only.
 * Keyring calls run under a deadline; a write that fails there goes to the file, and while the
 * file exists further writes go straight to it and reads look in it first. Removing the last entry
 * deletes the file, after which writes try the keyring again. lastChange_ numbers the changes per
 * key, so that a write held up by the keyring can tell that a later request has overtaken it.
 */
#include "platform/file_fallback_secure_storage.h"

#include "platform/app_support_dir.h"
#include "platform/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QCoroTimer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

#include <exception>

namespace zarn::platform {

namespace {

#ifdef Q_OS_UNIX
// Reads errno, so it must run before any other call that could overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// mkstemp creates the file with mode 0600 whatever the umask, so the secrets are never readable by
// anyone else, not even for the moment before the rename.
bool writeOwnerOnly(const QString& path, const QByteArray& data, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits beside the target, because rename() replaces a file in one step only
    // within a single file system. mkstemp() writes the final name into this buffer.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, systemError());
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        // write() may take only part of the data, so the loop goes on from the count so far. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might never
        // end.
        const auto n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += n;
    }
    // The data must be on disk before the rename, or a power cut could leave the new name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Taken before close(), which may change errno.
    if (!ok) *error = QStringLiteral("cannot write %1: %2").arg(path, systemError());
    ::close(fd);
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        *error = QStringLiteral("cannot replace %1: %2").arg(path, systemError());
        ok = false;
    }
    // On any failure the old file stays as it was and no stray copy of the secrets is left beside
    // it.
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself must reach the disk, or a power cut could bring the old file back.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place here, so failing to open or sync the folder does not turn
    // the save into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
#else
bool writeOwnerOnly(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Set before any secret is written. QSaveFile writes to a temporary file and replaces the
    // target only in commit(); without it the old file stays.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
#endif

// Completion of a keyring operation that may outlive the wait for it.
template <typename T> struct Settled
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Carries the outcome of a task to a waiter that may be gone by then. The shared state outlives
// withDeadline(), the QPointer turns null with its timer, and catching everything keeps a late
// failure from escaping where nobody awaits it.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Settled<T>> state, QPointer<QTimer> wake)
{
    try {
        T value = co_await std::move(task);
        state->value.emplace(std::move(value));
    } catch (...) {
        state->error = std::current_exception();
    }
    // Must follow the value or error and precede the wake-up, because withDeadline() trusts done
    // when it resumes.
    state->done = true;
    // Restarts the deadline timer at zero, so the waiter resumes on the next turn of the event
    // loop.
    if (wake) wake->start(0);
}

// The keyring's answer, or SecureStorageError(NotAnswered) once the deadline has passed; an
// operation still running then goes on by itself and its late answer is dropped.
template <typename T> QCoro::Task<T> withDeadline(QCoro::Task<T> task, std::chrono::milliseconds deadline)
{
    auto state = std::make_shared<Settled<T>>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(deadline);
    auto running = settle(std::move(task), state, QPointer<QTimer>(&timer));
    // The task starts running as soon as it is created, so it may have finished already and need
    // no wait.
    if (!state->done) co_await timer;
    // The timer fires both for an answer and for the deadline; only done tells them apart.
    if (!state->done) {
        throw SecureStorageError(SecureStorageError::Kind::NotAnswered,
                                 QStringLiteral("keyring did not answer within %1 ms").arg(deadline.count()));
    }
    // Rethrown unchanged, so that read() can still look at the error's kind.
    if (state->error) std::rethrow_exception(state->error);
    T result = std::move(*state->value);
    co_return result;
}

} // namespace

ProtectedCredentialsFile::ProtectedCredentialsFile(std::function<QString()> path) : path_(std::move(path)) {}

bool ProtectedCredentialsFile::exists() const
{
    const QString p = path();
    return !p.isEmpty() && QFileInfo::exists(p);
}

// A missing file is an empty map, while a file that cannot be read or parsed is nullopt with
// *error set. Callers must keep the two apart: saving after a failed load would wipe entries that
// are still in the file.
std::optional<QMap<QString, QString>> ProtectedCredentialsFile::load(QString* error) const
{
    QMap<QString, QString> entries;
    const QString p = path();
    if (p.isEmpty() || !QFileInfo::exists(p)) return entries;
    QFile file(p);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(p, file.errorString());
        return std::nullopt;
    }
#ifdef Q_OS_UNIX
    // A copy or a restore may have widened the mode; the secrets must not stay readable by others.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (file.permissions() & others) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    try {
        const Json root = parseJson(file.readAll());
        if (!root.is_object()) throw JsonFormatError(QStringLiteral("not a JSON object"));
        for (auto it = root.begin(); it != root.end(); ++it) {
            // One bad value rejects the whole file; skipping it would drop that entry at the next
            // save.
            if (!it.value().is_string()) throw JsonFormatError(QStringLiteral("a value is not a text"));
            entries.insert(toQString(it.key()), toQString(it.value().get<std::string>()));
        }
    } catch (const std::exception& e) {
        *error = QStringLiteral("%1 is unreadable: %2").arg(p, errorText(e));
        return std::nullopt;
    }
    return entries;
}

// Writes the whole map, so the caller must pass the loaded entries and not just the changed one.
// An empty map deletes the file, and a file that is already gone counts as success.
bool ProtectedCredentialsFile::save(const QMap<QString, QString>& entries, QString* error) const
{
    const QString p = path();
    if (p.isEmpty()) {
        *error = QStringLiteral("no application-support folder");
        return false;
    }
    if (entries.isEmpty()) {
        if (!QFileInfo::exists(p) || QFile::remove(p)) return true;
        *error = QStringLiteral("cannot delete %1").arg(p);
        return false;
    }
    Json root = Json::object();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        root[toStd(it.key())] = toStd(it.value());
    return writeOwnerOnly(p, dumpJsonBytes(root), error);
}

FileFallbackSecureStorage::FileFallbackSecureStorage(std::unique_ptr<SecureStorage> keyring,
                                                     std::function<QString()> filePath,
                                                     std::chrono::milliseconds keyringDeadline, Notice notice)
    : keyring_(std::move(keyring)), file_(std::move(filePath)), deadline_(keyringDeadline), notice_(std::move(notice))
{}

// The file goes first because its value is the newer one: while it exists, writes do not reach the
// keyring. For the same reason an unreadable file throws instead of letting an older keyring value
// through.
QCoro::Task<std::optional<QString>> FileFallbackSecureStorage::read(QString key)
{
    QString error;
    const auto entries = file_.load(&error);
    if (!entries) throw SecureStorageError(SecureStorageError::Kind::NotAnswered, error);
    if (entries->contains(key)) {
        std::optional<QString> value = entries->value(key);
        co_return value;
    }
    // Only a missing keyring reads as "no value". Other failures, a passed deadline included,
    // reach the caller, who can then tell an unknown value from an absent one.
    try {
        auto reading = withDeadline(keyring_->read(key), deadline_);
        std::optional<QString> value = co_await std::move(reading);
        co_return value;
    } catch (const SecureStorageError& e) {
        // No keyring on this machine: nothing was ever stored there.
        if (e.kind() != SecureStorageError::Kind::NoKeyring) throw;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> FileFallbackSecureStorage::write(QString key, QString value)
{
    // An empty credential reads as an absent one; storing it would only keep the file alive after
    // a sign-out or a re-registration emptied it.
    if (value.isEmpty()) {
        auto removing = remove(key);
        const bool removed = co_await std::move(removing);
        co_return removed;
    }
    // If write A takes number 1 and write B takes 2 while A waits for the keyring, A finds 2
    // afterwards and leaves the file alone. An empty value returns above, since remove() does its
    // own counting.
    const quint64 change = ++lastChange_[key];
    if (file_.exists()) co_return writeToFile(key, value, QString());
    QString why;
    // A refusal, an error and a passed deadline all lead to the file. A write that reaches the
    // keyring late is hidden by the file's entry, which read() checks first.
    try {
        auto writing = withDeadline(keyring_->write(key, value), deadline_);
        if (co_await std::move(writing)) co_return true;
        why = QStringLiteral("the keyring refused it");
    } catch (const std::exception& e) {
        why = errorText(e);
    }
    // Asked for again (or removed) while the keyring kept this write waiting: the later request
    // decides what is stored, and this value must not reach the file after it.
    if (lastChange_.value(key) != change) co_return true;
    co_return writeToFile(key, value, why);
}

// Loads, changes and saves without a co_await in between, so no other request on the same thread
// can slip in and lose its entry. The notice about using the file is given once per object, the
// one about a failure every time.
bool FileFallbackSecureStorage::writeToFile(const QString& key, const QString& value, const QString& why)
{
    QString error;
    auto entries = file_.load(&error);
    if (entries) {
        entries->insert(key, value);
        if (file_.save(*entries, &error)) {
            if (!noticeGiven_ && notice_) {
                noticeGiven_ = true;
                notice_(QStringLiteral("secure storage: no keyring available (%1), credentials are kept in %2 "
                                       "readable by this user only")
                            .arg(why.isEmpty() ? QStringLiteral("the file was already in use") : why, file_.path()));
            }
            return true;
        }
    }
    if (notice_) notice_(QStringLiteral("secure storage: cannot keep %1 in the protected file: %2").arg(key, error));
    return false;
}

// Tries both places even if the first fails, because a copy left in the keyring would show up in
// read() once the file no longer has the key. The answer is true only when both succeeded.
QCoro::Task<bool> FileFallbackSecureStorage::remove(QString key)
{
    // Makes a write of this key that still waits for the keyring give up its fallback to the file.
    ++lastChange_[key];
    // Stays true when the file has no such key: nothing needs saving then.
    bool fileOk = true;
    QString error;
    auto entries = file_.load(&error);
    if (!entries) {
        fileOk = false;
    } else if (entries->remove(key) > 0) {
        fileOk = file_.save(*entries, &error);
    }
    if (!fileOk && notice_)
        notice_(QStringLiteral("secure storage: cannot remove %1 from the protected file: %2").arg(key, error));
    bool keyringOk = false;
    try {
        auto removing = withDeadline(keyring_->remove(key), deadline_);
        keyringOk = co_await std::move(removing);
    } catch (const std::exception&) {
        keyringOk = false;
    }
    co_return fileOk&& keyringOk;
}

// Tells the present state, so it turns false again once the last entry is removed.
bool FileFallbackSecureStorage::keepsSecretsInFile() const
{
    return file_.exists();
}

// The path is passed as a function, so the data folder is not looked up or created here.
std::unique_ptr<SecureStorage> makeSecureStorageWithFileFallback(std::unique_ptr<SecureStorage> keyring,
                                                                 FileFallbackSecureStorage::Notice notice)
{
    using namespace std::chrono_literals;
    // A little more than the keyring's own deadline, so that its own answer wins when it has one.
    return std::make_unique<FileFallbackSecureStorage>(
        std::move(keyring), [] { return applicationSupportFile(QString::fromLatin1(kCredentialsFileName)); }, 6s,
        std::move(notice));
}

} // namespace zarn::platform
