/*
 * Keeps dish photos on disk and tells screens when they change. A hash per dish, seeded from the
 * menu or sent by the live channel, names the current photo; together with the dish guid it forms
 * the file name, so a new hash misses the old file. Lookups go by an in-memory index of file names
 * that init() fills from the folder and downloads extend. ensure() starts a tile download, whose
 * bytes are stored if the hash is still the same when they arrive. Folder listing and size
 * trimming run on pool threads, and their results are applied to the index after the await.
 * Coroutines compare a generation counter after waiting, so results from before a reset are
 * dropped.
 */
#include "data/photo_store.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/order_socket_service.h"
#include "platform/app_support_dir.h"
#include "platform/errors.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zarn {

namespace {

// An empty hash and a missing one both become nullopt, so later comparisons see a single form of
// "no photo".
std::optional<QString> normalisedHash(const std::optional<QString>& hash)
{
    if (!hash || hash->isEmpty()) return std::nullopt;
    return hash;
}

// Letters, digits and '-' only. Names come from the server and the live channel; a separator
// would lead a write or a deletion out of the folder, and an underscore would make the
// "{guid}_" prefix of one dish match the files of another.
bool isSafeNamePart(const QString& text)
{
    // all_of is true for an empty range, so empty text has to be refused here.
    if (text.isEmpty()) return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
    });
}

// For cleaning and trimming, which must not create the folder just to find it empty; photosDir()
// is the variant that creates it.
QString folderPathWithoutCreating()
{
    const QString base = platform::applicationSupportDir();
    return base.isEmpty() ? QString() : QDir(base).filePath(PhotoStore::kFolderName);
}

QCoro::Task<std::optional<QByteArray>> fetchWithApi(QString guid, bool master)
{
    // The wrapper lives in the coroutine frame, so it outlasts the request that is awaited below.
    ApiWrapper api;
    auto task = api.fetchPhotoBytes(guid, master);
    auto bytes = co_await std::move(task);
    co_return bytes;
}

// Counts from the first call, so values serve only for differences; a change of the system clock
// does not shorten or stretch the retry delay.
qint64 monotonicMs()
{
    static QElapsedTimer timer = []() {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

struct FolderListing
{
    QStringList names;
    QString error;
};

FolderListing listFolder(const QString& path)
{
    FolderListing out;
    QDir dir(path);
    if (!dir.exists()) return out;
    // entryList gives an empty list for an unreadable folder too; this check keeps that case apart
    // from a folder that has no files.
    if (!QFileInfo(path).isReadable()) {
        out.error = QStringLiteral("folder is not readable: %1").arg(path);
        return out;
    }
    out.names = dir.entryList(QDir::Files | QDir::Hidden);
    return out;
}

struct TrimResult
{
    QStringList deleted;
    QStringList logLines;
};

// Runs on a pool thread: it touches only the folder, never the store.
TrimResult trimFolder(const QString& path)
{
    TrimResult out;
    QDir dir(path);
    if (!dir.exists()) return out;
    QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    // Trimming starts above kLimitBytes but goes on down to kTargetBytes, so that the next few
    // downloads do not trigger it again at once.
    if (total <= PhotoStore::kLimitBytes) return out;
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo& info : files) {
        if (total <= PhotoStore::kTargetBytes) break;
        // Read afresh and before the removal: the listed size may be outdated by now, and a
        // removed file has none.
        const qint64 size = QFileInfo(info.absoluteFilePath()).size();
        QFile file(info.absoluteFilePath());
        if (!file.remove()) {
            out.logLines.append(QStringLiteral("PhotoStore: LRU-удаление %1 error %2")
                                    .arg(info.absoluteFilePath(), file.errorString()));
            // The total stays as it was, so a newer file is deleted in place of the one that could
            // not be.
            continue;
        }
        total -= size;
        out.deleted.append(info.fileName());
    }
    return out;
}

} // namespace

PhotoStore& PhotoStore::instance()
{
    static auto* store = []() {
        auto* s = new PhotoStore; // lives for the process; never destroyed after Qt
        s->connectLiveChannel(OrderSocketService::instance());
        return s;
    }();
    return *store;
}

PhotoStore::PhotoStore(QObject* parent) : QObject(parent) {}

void PhotoStore::connectLiveChannel(OrderSocketService& service)
{
    // With this as the context object, the connection ends when the store is destroyed.
    connect(&service, &OrderSocketService::photoUpdated, this,
            [this](const PhotoUpdateEvent& event) { applyPhotoUpdate(event); });
}

void PhotoStore::setFetcher(Fetcher fetcher)
{
    fetcher_ = std::move(fetcher);
}

void PhotoStore::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

qint64 PhotoStore::now() const
{
    return clock_ ? clock_() : monotonicMs();
}

void PhotoStore::bump()
{
    // Raised before the signal, so that slots already read the new revision.
    ++revision_;
    Q_EMIT changed();
}

// Tile and master have separate keys: "abc-1" gives "abc-1:tile" and "abc-1:master".
QString PhotoStore::attemptKey(const QString& guid, bool master)
{
    return guid + (master ? QStringLiteral(":master") : QStringLiteral(":tile"));
}

// Guid "abc-1" with hash "0123456789" gives "abc-1_01234567.jpg", and "abc-1_01234567_m.jpg" for
// the master. An empty result means that a part was refused, and callers must check for it before
// they touch the disk.
QString PhotoStore::fileName(const QString& guid, const QString& hash, bool master)
{
    const QString hash8 = hash.left(8);
    if (!isSafeNamePart(guid) || !isSafeNamePart(hash8)) return {};
    return QStringLiteral("%1_%2%3.jpg").arg(guid, hash8, master ? QStringLiteral("_m") : QString());
}

QString PhotoStore::photosDir()
{
    if (dirResolved_) return dir_;
    const QString path = folderPathWithoutCreating();
    if (path.isEmpty()) {
        log(QStringLiteral("PhotoStore: создание каталога photos error no application-support folder"));
        // The folder stays unresolved, so the next call tries again.
        return {};
    }
    if (!QDir().mkpath(path)) {
        log(QStringLiteral("PhotoStore: создание каталога photos error cannot create %1").arg(path));
    }
    dir_ = path;
    dirResolved_ = true;
    return dir_;
}

// Answers from memory without touching the disk, so it finds nothing until photosDir() has
// resolved the folder and the name is in the index.
std::optional<QString> PhotoStore::fileIfCached(const QString& guid, bool master) const
{
    const auto hash = hashes_.value(guid);
    if (!hash || !dirResolved_) return std::nullopt;
    const QString name = fileName(guid, *hash, master);
    if (name.isEmpty() || !files_.contains(name)) return std::nullopt;
    return QDir(dir_).filePath(name);
}

QCoro::Task<> PhotoStore::init()
{
    if (initState_ == InitState::done) co_return;
    QPointer<PhotoStore> self(this);
    if (initState_ == InitState::running) {
        // A second caller waits for the listing already under way instead of starting another.
        // resetForTest() emits the same signal, so waking up does not prove that the index is
        // filled.
        co_await qCoro(this, &PhotoStore::initFinished);
        co_return;
    }
    initState_ = InitState::running;
    const quint64 generation = generation_;
    const QString path = photosDir();
    FolderListing listing;
    if (!path.isEmpty()) {
        auto future = QtConcurrent::run(listFolder, path);
        listing = co_await future;
    }
    if (!self || generation != generation_) co_return;
    // Names are added to the index, not swapped in, because a download may have stored its file
    // while the listing ran.
    for (const QString& name : std::as_const(listing.names))
        files_.insert(name);
    if (!listing.error.isEmpty()) log(QStringLiteral("PhotoStore: чтение каталога photos error %1").arg(listing.error));
    initState_ = InitState::done;
    bump();
    Q_EMIT initFinished();
}

void PhotoStore::seedFromMenu(const QList<std::shared_ptr<MenuItem>>& items)
{
    bool changedAny = false;
    for (const auto& item : items) {
        // seedItem stands on the left of ||, otherwise the first change would short-circuit the
        // seeding of the items after it.
        if (item) changedAny = seedItem(*item) || changedAny;
    }
    // A new hash may point at a file that is already on disk: screens redraw.
    if (changedAny) bump();
}

void PhotoStore::seedFromMenu(const MenuItem& root)
{
    if (seedItem(root)) bump();
}

bool PhotoStore::seedItem(const MenuItem& item)
{
    bool changedAny = false;
    if (!item.isGroup && !item.guidNomenclature.isEmpty()) {
        const auto hash = normalisedHash(item.photoHash);
        // value() gives nullopt for an unknown guid as well, so contains() is needed to record a
        // dish without a photo the first time it is seen.
        if (!hashes_.contains(item.guidNomenclature) || hashes_.value(item.guidNomenclature) != hash) {
            hashes_.insert(item.guidNomenclature, hash);
            changedAny = true;
        }
    }
    // Children are walked for groups too: a group has no photo entry of its own but holds the
    // dishes.
    for (const auto& child : item.children) {
        if (child) changedAny = seedItem(*child) || changedAny;
    }
    return changedAny;
}

void PhotoStore::applyPhotoUpdate(const QString& guid, const std::optional<QString>& hash)
{
    const auto given = normalisedHash(hash);
    // Also ends here for an unknown dish reported without a photo, as both sides are nullopt.
    if (hashes_.value(guid) == given) return;
    hashes_.insert(guid, given);
    // The retry delay belonged to the old photo; without this, ensure() could turn the new one
    // away until kRetryAfterMs had passed.
    attempts_.remove(attemptKey(guid, false));
    attempts_.remove(attemptKey(guid, true));
    gcGuid(guid, given ? std::optional<QString>(given->left(8)) : std::nullopt);
    bump();
}

// Deletes the dish's files except those of the hash prefix to keep; with no prefix all of them go.
void PhotoStore::gcGuid(const QString& guid, const std::optional<QString>& keepPrefix)
{
    if (!isSafeNamePart(guid)) return;
    const QString path = dirResolved_ ? dir_ : folderPathWithoutCreating();
    if (path.isEmpty()) return;
    QDir dir(path);
    if (!dir.exists()) return;
    if (!QFileInfo(path).isReadable()) {
        log(QStringLiteral("PhotoStore: GC guid=%1 error folder is not readable").arg(guid));
        return;
    }
    const QString prefix = guid + QLatin1Char('_');
    // Tile and master of one hash both begin with this: "abc-1_01234567" matches
    // "abc-1_01234567.jpg" and "abc-1_01234567_m.jpg".
    const QString keep = keepPrefix ? prefix + *keepPrefix : QString();
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (!name.startsWith(prefix)) continue;
        if (keepPrefix && name.startsWith(keep)) continue;
        QFile file(dir.filePath(name));
        if (!file.remove()) {
            log(QStringLiteral("PhotoStore: удаление старого файла %1 error %2")
                    .arg(file.fileName(), file.errorString()));
        }
        files_.remove(name);
    }
}

void PhotoStore::ensure(const QString& guid)
{
    const auto hash = hashes_.value(guid);
    if (!hash) return;
    if (fileName(guid, *hash, false).isEmpty()) return;
    if (dirResolved_ && files_.contains(fileName(guid, *hash, false))) return;
    const QString key = attemptKey(guid, false);
    if (running_.contains(key)) return;
    const qint64 at = now();
    const auto last = attempts_.constFind(key);
    // The delay runs from the start of the last attempt, not from its end, and holds back a repeat
    // whatever the outcome was.
    if (last != attempts_.cend() && at - *last < kRetryAfterMs) return;
    // Marked before the spawn because a QCoro task runs at once up to its first suspension; if it
    // ended there, a later insert would leave the key in place and block the dish.
    running_.insert(key);
    attempts_.insert(key, at);
    spawn(runDownload(guid, key), QStringLiteral("PhotoStore: докачка %1").arg(guid));
}

QCoro::Task<> PhotoStore::runDownload(QString guid, QString key)
{
    QPointer<PhotoStore> self(this);
    const quint64 generation = generation_;
    const auto started = hashes_.value(guid);
    try {
        auto task = downloadAndStore(guid, false);
        co_await std::move(task);
    } catch (...) {
        // downloadAndStore logs its own failures.
    }
    // After a reset the same key may belong to a newer download, so it must not be removed here.
    if (!self || generation != generation_) co_return;
    // Has to come before the signal and the ensure() below, which would otherwise be turned away
    // as still running.
    running_.remove(key);
    Q_EMIT downloadFinished(guid, false);
    // The photo changed while the old one was on its way: the screen asked for the new one in
    // the meantime and was turned away by the running download, so fetch it now.
    const auto current = hashes_.value(guid);
    if (current && current != started) ensure(guid);
}

QCoro::Task<> PhotoStore::downloadAndStore(QString guid, bool master)
{
    QPointer<PhotoStore> self(this);
    const quint64 generation = generation_;
    const auto remembered = hashes_.value(guid);
    try {
        // A copy in the coroutine frame keeps the callable alive while it is awaited, even if
        // setFetcher() replaces the member meanwhile.
        Fetcher fetch = fetcher_ ? fetcher_ : Fetcher(fetchWithApi);
        auto task = fetch(guid, master);
        const std::optional<QByteArray> bytes = co_await std::move(task);
        if (!self || generation != generation_) co_return;
        if (!bytes) co_return;
        const auto current = hashes_.value(guid);
        // The bytes were requested for the remembered hash; under a newer hash's name they would
        // show the old picture as the current one.
        if (!current || current != remembered) co_return;
        const QString name = fileName(guid, *current, master);
        if (name.isEmpty()) throw ZarnError(QStringLiteral("unsafe file name"));
        const QString dir = photosDir();
        if (dir.isEmpty()) throw ZarnError(QStringLiteral("no photos folder"));
        // QSaveFile writes to a temporary file and renames it on commit, so a broken write never
        // leaves half a photo under the final name.
        QSaveFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::WriteOnly)) throw ZarnError(file.errorString());
        if (file.write(*bytes) != bytes->size()) {
            // Copied first, since cancelWriting() sets an error text of its own.
            const QString error = file.errorString();
            file.cancelWriting();
            throw ZarnError(error);
        }
        if (!file.commit()) throw ZarnError(file.errorString());
        // Indexed only after the commit, so that fileIfCached() does not offer a path before the
        // file is there.
        files_.insert(name);
        bump();
        if (master) spawn(enforceLimit(), QStringLiteral("PhotoStore: enforceLimit"));
    } catch (const PhotoNotFoundException&) {
        // A photo the server does not have is handled like a live update without a hash: files of
        // both sizes are deleted, and ensure() then stops at the missing hash.
        if (!self || generation != generation_) co_return;
        // A 404 for a photo version that is no longer current says nothing about the new one.
        if (hashes_.value(guid) == remembered) applyPhotoUpdate(guid, std::nullopt);
    } catch (const std::exception& e) {
        if (!self || generation != generation_) co_return;
        log(QStringLiteral("PhotoStore: докачка %1 (master=%2) error %3")
                .arg(guid, master ? QStringLiteral("true") : QStringLiteral("false"), errorText(e)));
    }
}

QCoro::Task<> PhotoStore::enforceLimit()
{
    QPointer<PhotoStore> self(this);
    const quint64 generation = generation_;
    try {
        const QString path = dirResolved_ ? dir_ : folderPathWithoutCreating();
        if (path.isEmpty() || !QDir(path).exists()) co_return;
        auto future = QtConcurrent::run(trimFolder, path);
        const TrimResult result = co_await future;
        if (!self || generation != generation_) co_return;
        for (const QString& line : result.logLines)
            log(line);
        // Trimmed names leave the index, so ensure() can download those tiles again.
        for (const QString& name : result.deleted)
            files_.remove(name);
        if (!result.deleted.isEmpty()) bump();
    } catch (const std::exception& e) {
        if (!self) co_return;
        log(QStringLiteral("PhotoStore: enforceLimit error %1").arg(errorText(e)));
    }
}

void PhotoStore::resetForTest()
{
    // Remembered now, because the state is overwritten before the waiters are released.
    const bool initRunning = initState_ == InitState::running;
    // Makes coroutines that are still waiting drop their results instead of writing into the
    // cleared store.
    ++generation_;
    hashes_.clear();
    files_.clear();
    attempts_.clear();
    running_.clear();
    revision_ = 0;
    dir_.clear();
    dirResolved_ = false;
    initState_ = InitState::notStarted;
    fetcher_ = nullptr;
    clock_ = nullptr;
    // The interrupted init() returns without emitting, so its waiters would hang; emitted last,
    // when they find the store fully reset.
    if (initRunning) Q_EMIT initFinished();
}

} // namespace zarn
