#include "core/prefs.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "platform/app_support_dir.h"
#include "platform/errors.h"
#include "platform/platform_services.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace zarn {

namespace {

struct PrefsState
{
    std::unique_ptr<QSettings> store;
    QHash<QString, QString> credentials; // in-memory copy of the credential keys
    bool syncScheduled = false;
    quint64 generation = 0;
    // The credential store did not answer when init() asked, so an absent credential is unknown,
    // not known to be absent.
    bool credentialsUnanswered = false;
    // Revisions of values: a key's own when it was last written, and the one of the last change
    // that may have touched every key (open, clear, close).
    quint64 tick = 0;
    quint64 everyKeyRevision = 0;
    QHash<QString, quint64> keyRevisions;
    std::shared_ptr<detail::PrefsOpening> opening;
};

PrefsState& state()
{
    static PrefsState s;
    return s;
}

void touch(const QString& key)
{
    auto& s = state();
    s.keyRevisions.insert(key, ++s.tick);
}

void touchEveryKey()
{
    auto& s = state();
    s.everyKeyRevision = ++s.tick;
    s.keyRevisions.clear();
}

bool isCredential(const QString& key)
{
    return PrefKeys::credentialKeys.contains(key);
}

// Background persisting: many writes in one pass of the event loop reach the disk once.
void scheduleSync()
{
    auto& s = state();
    if (s.syncScheduled || !s.store) return;
    s.syncScheduled = true;
    const quint64 generation = s.generation;
    QTimer::singleShot(0, [generation]() {
        auto& st = state();
        if (st.generation != generation || !st.store) return;
        st.syncScheduled = false;
        st.store->sync();
    });
}

QCoro::Task<> writeCredential(QString key, QString value)
{
    const bool ok = co_await platform::PlatformServices::instance().secureStorage().write(key, value);
    if (!ok) {
        log(QStringLiteral("secure storage write failed: %1").arg(key));
    }
}

QCoro::Task<bool> removeCredential(QString key)
{
    co_return co_await platform::PlatformServices::instance().secureStorage().remove(key);
}

QCoro::Task<> forgetCredential(QString key)
{
    // Named: g++ 12 miscompiles a co_await on a temporary task inside an if condition, and the
    // coroutine resumes into freed memory once the removal has had to wait (any real keyring).
    auto removing = removeCredential(key);
    if (!co_await std::move(removing)) {
        log(QStringLiteral("secure storage remove failed: %1").arg(key));
    }
}

// A process that dies while saving (a power cut, a kill) can leave the lock file QSettings takes
// around each save empty or cut short. An owner Qt can read is checked by Qt itself (is that
// process still running). One it cannot read leaves Qt only the file's age, so the first save of
// the next run would wait until the lock is 30 s old, holding the UI thread that long; and no
// shorter stale time helps, since a lock left a moment ago is as young as one taken just now.
// Whether anybody still holds such a lock is known at once instead: its owner takes the file's
// native lock as it creates it, and removeStaleLockFile() takes that native lock
// before it removes the file, so a lock in use is left where it is.
void removeAbandonedLock(const QString& storePath)
{
    const QString lockPath = storePath + QStringLiteral(".lock");
    if (!QFileInfo::exists(lockPath)) return;
    QLockFile probe(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (probe.getLockInfo(&pid, &host, &application)) return;
    if (probe.removeStaleLockFile()) log(QStringLiteral("prefs: an abandoned lock file was removed"));
}

// A file QSettings cannot parse leaves its status at FormatError for good: every later sync then
// reports a failure, so a draft or a queued order would count as not stored. What it could read is
// kept in a fresh file; the broken one is set aside for a look by hand.
std::unique_ptr<QSettings> replaceUnreadable(std::unique_ptr<QSettings> broken, const QString& path)
{
    QList<std::pair<QString, QVariant>> readable;
    for (const QString& key : broken->allKeys())
        readable.append({key, broken->value(key)});
    broken.reset();
    const QString aside = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) QFile::remove(path);
    auto store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    for (const auto& [key, value] : readable)
        store->setValue(key, value);
    store->sync();
    log(QStringLiteral("prefs file unreadable, set aside as %1; %2 keys kept").arg(aside).arg(readable.size()));
    return store;
}

} // namespace

QCoro::Task<> Prefs::init()
{
    auto& s = state();
    if (s.store) {
        // Set only while an earlier call is still loading the credentials.
        if (const std::shared_ptr<detail::PrefsOpening> opening = s.opening)
            co_await qCoro(opening.get(), &detail::PrefsOpening::finished);
        co_return;
    }
    const QString path = platform::applicationSupportFile(QString::fromLatin1(kFileName));
    removeAbandonedLock(path);
    s.store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Sections are parsed on first use: reading every key shows a broken one as a format error now.
    s.store->allKeys();
    if (s.store->status() == QSettings::FormatError) s.store = replaceUnreadable(std::move(s.store), path);
    touchEveryKey();
    const quint64 generation = s.generation;
    log(QStringLiteral("init %1").arg(path));

    const auto opening = std::make_shared<detail::PrefsOpening>();
    s.opening = opening;
    const auto finished = [opening]() {
        if (state().opening == opening) state().opening.reset();
        Q_EMIT opening->finished();
    };
    try {
        co_await loadCredentials(generation);
    } catch (...) {
        finished();
        throw;
    }
    finished();
}

QCoro::Task<> Prefs::loadCredentials(quint64 generation)
{
    auto& s = state();
    s.credentialsUnanswered = false;
    auto& secure = platform::PlatformServices::instance().secureStorage();
    for (const QString& key : PrefKeys::credentialKeys) {
        if (s.store->contains(key)) {
            // Left in the plain file by an earlier version: move it into secure storage. Only once
            // the keyring holds it is the plain copy removed, so a terminal without a keyring
            // does not lose its registration.
            const QString value = s.store->value(key).toString();
            s.credentials.insert(key, value);
            bool moved = false;
            try {
                moved = co_await secure.write(key, value);
            } catch (...) {
                moved = false;
            }
            if (state().generation != generation) co_return;
            if (moved) {
                s.store->remove(key);
                touch(key);
                s.store->sync();
            } else {
                log(QStringLiteral("secure storage unavailable, %1 stays where it was").arg(key));
            }
            continue;
        }
        std::optional<QString> value;
        QString failure;
        try {
            value = co_await secure.read(key);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (state().generation != generation) co_return;
        if (!failure.isEmpty()) {
            // The next key would wait for the same silent store; the caller decides what to offer.
            log(QStringLiteral("secure storage did not answer for %1: %2").arg(key, failure));
            s.credentialsUnanswered = true;
            co_return;
        }
        if (value.has_value() && !s.credentials.contains(key)) {
            s.credentials.insert(key, *value);
        }
    }
}

bool Prefs::credentialsUnanswered()
{
    return state().credentialsUnanswered;
}

QCoro::Task<> Prefs::retryCredentials()
{
    auto& s = state();
    if (!s.store) co_return;
    co_await loadCredentials(s.generation);
}

bool Prefs::isOpen()
{
    return state().store != nullptr;
}

QString Prefs::getString(const QString& key, const QString& defaultValue)
{
    auto& s = state();
    if (isCredential(key)) {
        return s.credentials.value(key, defaultValue);
    }
    if (!s.store || !s.store->contains(key)) return defaultValue;
    return s.store->value(key).toString();
}

qint64 Prefs::getInt(const QString& key, qint64 defaultValue)
{
    auto& s = state();
    if (!s.store || !s.store->contains(key)) return defaultValue;
    bool ok = false;
    const qint64 value = s.store->value(key).toLongLong(&ok);
    return ok ? value : defaultValue;
}

bool Prefs::contains(const QString& key)
{
    auto& s = state();
    if (isCredential(key)) return s.credentials.contains(key);
    return s.store && s.store->contains(key);
}

QStringList Prefs::keys()
{
    auto& s = state();
    QStringList result = s.store ? s.store->allKeys() : QStringList();
    for (auto it = s.credentials.cbegin(); it != s.credentials.cend(); ++it) {
        if (!result.contains(it.key())) result.append(it.key());
    }
    return result;
}

void Prefs::saveString(const QString& key, const QString& value)
{
    auto& s = state();
    if (isCredential(key)) {
        s.credentials.insert(key, value);
        if (s.store && s.store->contains(key)) {
            s.store->remove(key);
            touch(key);
            scheduleSync();
        }
        spawn(writeCredential(key, value), QStringLiteral("secure storage write %1").arg(key));
        return;
    }
    if (!s.store) return;
    s.store->setValue(key, value);
    touch(key);
    scheduleSync();
}

void Prefs::saveInt(const QString& key, qint64 value)
{
    auto& s = state();
    if (!s.store) return;
    s.store->setValue(key, value);
    touch(key);
    scheduleSync();
}

QCoro::Task<bool> Prefs::setStringAsync(QString key, QString value)
{
    auto& s = state();
    if (isCredential(key)) {
        s.credentials.insert(key, value);
        if (s.store && s.store->contains(key)) {
            s.store->remove(key);
            touch(key);
            s.store->sync();
        }
        const bool ok = co_await platform::PlatformServices::instance().secureStorage().write(key, value);
        co_return ok;
    }
    if (!s.store) co_return false;
    s.store->setValue(key, value);
    touch(key);
    s.store->sync();
    co_return s.store->status() == QSettings::NoError;
}

QCoro::Task<bool> Prefs::removeAsync(QString key)
{
    auto& s = state();
    if (isCredential(key)) {
        s.credentials.remove(key);
        if (s.store && s.store->contains(key)) {
            s.store->remove(key);
            touch(key);
            s.store->sync();
        }
        co_return co_await removeCredential(key);
    }
    if (!s.store) co_return false;
    s.store->remove(key);
    touch(key);
    s.store->sync();
    co_return s.store->status() == QSettings::NoError;
}

QCoro::Task<bool> Prefs::clearAsync()
{
    auto& s = state();
    s.credentials.clear();
    bool ok = true;
    if (s.store) {
        s.store->clear();
        touchEveryKey();
        s.store->sync();
        ok = s.store->status() == QSettings::NoError;
    }
    for (const QString& key : PrefKeys::credentialKeys) {
        const bool removed = co_await removeCredential(key);
        ok = ok && removed;
    }
    co_return ok;
}

void Prefs::clearExcludingBaseUrlAndApiKey()
{
    log(QStringLiteral("clearExcludingBaseUrlAndApiKey"));
    auto& s = state();
    for (const QString& key : PrefKeys::credentialKeys) {
        if (PrefKeys::keptOnSignOut.contains(key)) continue;
        s.credentials.remove(key);
        spawn(forgetCredential(key), QStringLiteral("secure storage remove %1").arg(key));
    }
    if (!s.store) return;
    const QStringList all = s.store->allKeys();
    for (const QString& key : all) {
        const bool kept = PrefKeys::keptOnSignOut.contains(key) || PrefKeys::pendingWorkKeys.contains(key) ||
                          key.startsWith(PrefKeys::draftKeyPrefix);
        if (!kept) {
            s.store->remove(key);
            touch(key);
        }
    }
    scheduleSync();
}

bool Prefs::sync()
{
    auto& s = state();
    if (!s.store) return false;
    s.store->sync();
    return s.store->status() == QSettings::NoError;
}

QString Prefs::filePath()
{
    auto& s = state();
    return s.store ? s.store->fileName() : QString();
}

void Prefs::resetForTest()
{
    auto& s = state();
    if (s.store) s.store->sync();
    s.store.reset();
    s.credentials.clear();
    s.syncScheduled = false;
    s.credentialsUnanswered = false;
    s.opening.reset();
    ++s.generation;
    touchEveryKey();
}

quint64 Prefs::revision(const QString& key)
{
    const auto& s = state();
    return std::max(s.everyKeyRevision, s.keyRevisions.value(key));
}

} // namespace zarn
