/*
 * Drives a PhotoStore against a temporary data folder, a fake server and a hand-moved clock, then
 * checks the files, hashes and signals that result. A typical test announces a hash with
 * applyPhotoUpdate(), asks for the tile with ensure() and waits for downloadFinished, because a
 * download is a coroutine that may end in a later turn of the event loop. Signal spies have to
 * exist before the step they count. The event log, the socket service and the shared store are
 * singletons that outlive a single test, so what they hold must be reset by hand.
 */
#include "core/event_log.h"
#include "data/photo_store.h"
#include "network/api_errors.h"
#include "network/order_socket_service.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

// Lets the type travel inside a QVariant, which addColumn() and QFETCH need for the optional hash
// column.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace zarn;

namespace {

// Has hyphens but no underscore: the underscore separates the parts of a photo's file name, and
// fileName() refuses a guid that contains one.
const QString kGuid = QStringLiteral("6f1c2d3e-0000-4000-8000-00000000abcd");

// The server side of photo downloads: counts the requests, can hold them until released, and
// answers bytes, nothing, or "no photo".
class FakePhotoServer : public QObject
{
    Q_OBJECT

public:
    enum class Answer { bytes, nothing, notFound };

    // The guid and the master flag of every request, in order of arrival; a held request is
    // already counted here.
    QList<QPair<QString, bool>> calls;
    Answer answer = Answer::bytes;
    QList<Answer> answers; // taken one per request before falling back to answer
    QByteArray bytes = QByteArrayLiteral("\xFF\xD8tile-bytes");
    // Read once, when a request arrives. Clearing it later does not free a request that already
    // waits; only release() does, and that signal is not remembered for requests that start
    // waiting afterwards.
    bool hold = false;

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// The guid is taken by value so that the coroutine frame owns it across the wait. The server is a
// plain pointer and must outlive every request still held.
QCoro::Task<std::optional<QByteArray>> fakeFetch(FakePhotoServer* server, QString guid, bool master)
{
    server->calls.append(qMakePair(guid, master));
    // Chosen before the wait, so a test that changes the answer while a request is held affects
    // only later requests.
    const auto answer = server->answers.isEmpty() ? server->answer : server->answers.takeFirst();
    if (server->hold) co_await qCoro(server, &FakePhotoServer::released);
    switch (answer) {
    case FakePhotoServer::Answer::nothing:
        co_return std::nullopt;
    case FakePhotoServer::Answer::notFound:
        // Thrown inside a coroutine, so it is kept in the task and reaches the caller where the
        // task is awaited.
        throw PhotoNotFoundException();
    // A copy: QCoro moves from a non-const lvalue of another type handed to co_return.
    default:
        co_return QByteArray(server->bytes);
    }
}

// Creates or truncates a file of exactly the given size and reports whether that worked. Up to 3
// bytes it writes the start of "abc"; above that it only sets the length. It does not create
// folders, so the parent must exist.
bool touch(const QString& path, qint64 size = 3)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Sparse when large: the size is what counts, not the disk it takes.
    return size <= 3 ? file.write("abc", size) == size : file.resize(size);
}

// Looks for a case-sensitive fragment, so a test can leave out the parts of a line that vary, such
// as the system's error text.
bool logContains(const QString& fragment)
{
    const QStringList lines = EventLog::instance().bufferedLines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(fragment); });
}

} // namespace

// The dish photo cache: file names, the outdated-file cleanup, the download rules and the size limit.
class TestPhotoStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Its fetcher and clock point at server_ and clockMs_ in this object, so cleanup() drops the
    // store while both still exist.
    std::unique_ptr<PhotoStore> store_;
    FakePhotoServer server_;
    // Milliseconds handed to the store as the current time. Tests add to it, so retry waits pass
    // without sleeping.
    qint64 clockMs_ = 1000000;

    QString photos() const { return QDir(dir_->path()).filePath(QStringLiteral("photos")); }
    QString photo(const QString& name) const { return QDir(photos()).filePath(name); }
    // Sorted because folder order is not a fixed promise; a list compared with this one has to be
    // sorted as well.
    QStringList filesOnDisk() const
    {
        QStringList names = QDir(photos()).entryList(QDir::Files);
        names.sort();
        return names;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the files or requests of another.
    void init()
    {
        // The log is shared by the whole process; lines left by an earlier test could satisfy
        // logContains() by mistake.
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        server_.calls.clear();
        server_.answer = FakePhotoServer::Answer::bytes;
        server_.answers.clear();
        server_.hold = false;
        clockMs_ = 1000000;
        store_ = std::make_unique<PhotoStore>();
        FakePhotoServer* server = &server_;
        // The lambda is not a coroutine itself: it passes its arguments on to fakeFetch(), whose
        // frame keeps them, so nothing depends on the lambda's captures once the request is under
        // way.
        store_->setFetcher([server](QString guid, bool master) { return fakeFetch(server, guid, master); });
        store_->setClock([this]() { return clockMs_; });
        // Tests put files here directly with touch(), which fails when the folder is missing.
        QVERIFY(QDir().mkpath(photos()));
    }

    void cleanup()
    {
        // The store goes before the folder it works in.
        store_.reset();
        dir_.reset();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("master");
        // Only the first 8 characters of the hash enter the name: 0123456789abcdef becomes
        // 01234567, and the master picture gets "_m" before the extension.
        QTest::newRow("16-character hash")
            << QStringLiteral("g-1") << QStringLiteral("0123456789abcdef") << QStringLiteral("g-1_01234567.jpg")
            << QStringLiteral("g-1_01234567_m.jpg");
        QTest::newRow("short hash whole") << QStringLiteral("g-1") << QStringLiteral("abc")
                                          << QStringLiteral("g-1_abc.jpg") << QStringLiteral("g-1_abc_m.jpg");
        // From this row on no name may be produced. A separator in either part could lead out of
        // the photos folder.
        QTest::newRow("separator in guid")
            << QStringLiteral("../../etc") << QStringLiteral("0123456789abcdef") << QString() << QString();
        QTest::newRow("backslash in hash")
            << QStringLiteral("g-1") << QStringLiteral("..\\..\\x") << QString() << QString();
        // With an underscore inside the guid, the guid and the hash could no longer be told apart
        // in a file name.
        QTest::newRow("underscore in guid")
            << QStringLiteral("g_1") << QStringLiteral("01234567") << QString() << QString();
        QTest::newRow("empty guid") << QString() << QStringLiteral("01234567") << QString() << QString();
    }

    void fileNames()
    {
        QFETCH(QString, guid);
        QFETCH(QString, hash);
        QFETCH(QString, tile);
        QFETCH(QString, master);
        QCOMPARE(PhotoStore::fileName(guid, hash, false), tile);
        QCOMPARE(PhotoStore::fileName(guid, hash, true), master);
    }

    // Covers both ways of calling init() more than once: while the first call may still be
    // running, and after it has finished. Either way the folder is read and announced a single
    // time.
    void initReadsTheFolderOnce()
    {
        QVERIFY(touch(photo(kGuid + QStringLiteral("_01234567.jpg"))));
        QVERIFY(!store_->tileFileIfCached(kGuid)); // nothing before the folder is read
        // The hash is known before the folder is read; the file must be matched to it afterwards
        // by its 8 characters.
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QSignalSpy finished(store_.get(), &PhotoStore::initFinished);
        // Both calls are made before either is awaited, so the second cannot rely on a finished
        // first one.
        auto first = store_->init();
        auto second = store_->init();
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*store_->tileFileIfCached(kGuid), photo(kGuid + QStringLiteral("_01234567.jpg")));
        QVERIFY(!store_->masterFileIfCached(kGuid));
        const quint64 revision = store_->revision();
        // A call after completion must not raise the revision, as nothing about the photos has
        // changed.
        test::waitFor(store_->init());
        QCOMPARE(store_->revision(), revision);
    }

    // Each row is the second update for a dish whose hash was 0123456789abcdef. The file of the
    // other dish is expected in every row, which shows that the cleanup stays within one guid.
    void photoUpdateRemovesOutdatedFiles_data()
    {
        QTest::addColumn<std::optional<QString>>("hash");
        QTest::addColumn<QStringList>("left");
        const QString other = QStringLiteral("7a7a7a7a-0000-4000-8000-000000000001_01234567.jpg");
        // The hashes differ from the ninth character on, but the file names use only 01234567, so
        // tile and master still count as current.
        QTest::newRow("same first 8 characters keep the files")
            << std::optional<QString>(QStringLiteral("01234567ffffffff"))
            << QStringList{other, kGuid + QStringLiteral("_01234567.jpg"), kGuid + QStringLiteral("_01234567_m.jpg")};
        QTest::newRow("other first characters delete them")
            << std::optional<QString>(QStringLiteral("99999999aaaaaaaa")) << QStringList{other};
        QTest::newRow("no photo deletes them all") << std::optional<QString>() << QStringList{other};
        QTest::newRow("empty hash is no photo") << std::optional<QString>(QString()) << QStringList{other};
    }

    // Works in two steps: the first update must already delete the abcdef01 file, and the second
    // applies the row's hash to what is left.
    void photoUpdateRemovesOutdatedFiles()
    {
        QFETCH(std::optional<QString>, hash);
        QFETCH(QStringList, left);
        const QStringList names{kGuid + QStringLiteral("_01234567.jpg"), kGuid + QStringLiteral("_01234567_m.jpg"),
                                kGuid + QStringLiteral("_abcdef01.jpg"),
                                QStringLiteral("7a7a7a7a-0000-4000-8000-000000000001_01234567.jpg")};
        for (const QString& name : names)
            QVERIFY(touch(photo(name)));
        test::waitFor(store_->init());
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QVERIFY(!QFile::exists(photo(kGuid + QStringLiteral("_abcdef01.jpg"))));

        // Made after the first update, so it counts the second alone. One signal is expected even
        // in the row where no file is deleted.
        QSignalSpy changed(store_.get(), &PhotoStore::changed);
        store_->applyPhotoUpdate(kGuid, hash);
        QCOMPARE(changed.count(), 1);
        // Matches the order of filesOnDisk(): the first row lists the 7a7a file first, yet it
        // sorts behind the names that begin with 6f1c.
        left.sort();
        QCOMPARE(filesOnDisk(), left);
        // The store's own list of files has to agree with the folder, for deleted names as well as
        // kept ones.
        for (const QString& name : names)
            QCOMPARE(store_->isKnownFile(name), left.contains(name));
        QCOMPARE(store_->tileFileIfCached(kGuid).has_value(), left.contains(kGuid + QStringLiteral("_01234567.jpg")));
    }

    // Only the first update may count. Repeating the hash raises neither revision nor signal, even
    // though a matching file has appeared on disk in between.
    void sameHashTwiceChangesNothing()
    {
        QSignalSpy changed(store_.get(), &PhotoStore::changed);
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        const quint64 revision = store_->revision();
        QVERIFY(touch(photo(kGuid + QStringLiteral("_01234567.jpg"))));
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QCOMPARE(store_->revision(), revision);
        QCOMPARE(changed.count(), 1);
        // Unknown dish told it has no photo: nothing to do either.
        store_->applyPhotoUpdate(QStringLiteral("never-heard-of"), std::nullopt);
        QCOMPARE(store_->revision(), revision);
    }

    void downloadWritesTheTile()
    {
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        // Created after the update, so the single change counted below comes from the finished
        // download.
        QSignalSpy changed(store_.get(), &PhotoStore::changed);
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 1);
        // The false flag means that ensure() asked for the tile and not for the master picture.
        QVERIFY(server_.calls == (QList<QPair<QString, bool>>{qMakePair(kGuid, false)}));
        QCOMPARE(changed.count(), 1);
        const auto file = store_->tileFileIfCached(kGuid);
        QVERIFY(file.has_value());
        QCOMPARE(*file, photo(kGuid + QStringLiteral("_01234567.jpg")));
        QFile written(*file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), server_.bytes);
        // Cached now: asking again fetches nothing.
        clockMs_ += PhotoStore::kRetryAfterMs * 2;
        // The clock is already past the retry wait, so only the cached file can be what prevents a
        // second request.
        store_->ensure(kGuid);
        QCOMPARE(server_.calls.size(), 1);
    }

    // Two reasons for not asking the server: no hash is known, or the guid cannot be part of a
    // file name even though a hash was announced. The request list can be checked at once because
    // ensure() reaches the server before it returns.
    void noHashNoDownload()
    {
        store_->ensure(kGuid);
        store_->applyPhotoUpdate(QStringLiteral("../evil"), QStringLiteral("0123456789abcdef"));
        store_->ensure(QStringLiteral("../evil"));
        QVERIFY(server_.calls.isEmpty());
    }

    void oneDownloadPerDishAtATime()
    {
        server_.hold = true;
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        store_->ensure(kGuid);
        clockMs_ += PhotoStore::kRetryAfterMs * 2;
        // Time has moved past the retry wait, so it is the running download, not the wait, that
        // turns this call away.
        store_->ensure(kGuid);
        QCOMPARE(server_.calls.size(), 1);
        QVERIFY(store_->isDownloading(kGuid));
        // Early enough, since the held download cannot finish before release().
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        server_.release();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!store_->isDownloading(kGuid));
        QVERIFY(store_->tileFileIfCached(kGuid).has_value());
    }

    // Checks both sides of the retry limit, then that a new hash lifts the wait. The clock moves
    // only where the test moves it, so the limit is hit to the millisecond.
    void failedTileWaitsFiveMinutes()
    {
        server_.answer = FakePhotoServer::Answer::nothing;
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!store_->tileFileIfCached(kGuid));

        // One millisecond short of the limit: the request count must stay at 1.
        clockMs_ += PhotoStore::kRetryAfterMs - 1;
        store_->ensure(kGuid);
        QCOMPARE(server_.calls.size(), 1);
        // Exactly at the limit a new attempt is allowed, so the comparison in the store includes
        // the limit itself.
        clockMs_ += 1;
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(server_.calls.size(), 2);

        // A new photo version may be fetched at once.
        store_->ensure(kGuid);
        QCOMPARE(server_.calls.size(), 2);
        // The clock has not moved since the second failure, so the next request can only be due to
        // the changed hash.
        store_->applyPhotoUpdate(kGuid, QStringLiteral("fedcba9876543210"));
        server_.answer = FakePhotoServer::Answer::bytes;
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(*store_->tileFileIfCached(kGuid), photo(kGuid + QStringLiteral("_fedcba98.jpg")));
    }

    // A "no photo" answer must act like an update without a hash: the hash is forgotten and all
    // files of the dish go, including the master picture and versions under another hash.
    void notFoundMakesTheDishPhotoless()
    {
        test::waitFor(store_->init());
        for (const QString& name :
             {kGuid + QStringLiteral("_01234567_m.jpg"), kGuid + QStringLiteral("_aaaaaaaa.jpg")}) {
            // Written after init() has read the folder, so a cleanup that relied only on that
            // first listing would miss these files.
            QVERIFY(touch(photo(name)));
        }
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        server_.answer = FakePhotoServer::Answer::notFound;
        // Taken after the update, so the rise checked at the end belongs to the server's answer.
        const quint64 revision = store_->revision();
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!(store_->knownHash(kGuid)).has_value());
        QVERIFY(filesOnDisk().isEmpty());
        QVERIFY(!store_->masterFileIfCached(kGuid));
        QVERIFY(store_->revision() > revision);
    }

    // The hash changes while the old tile is on its way. The result must be judged by the hash
    // known at arrival, or old bytes would be stored for the new version.
    void photoChangedDuringDownloadDropsTheBytes()
    {
        server_.hold = true;
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        store_->applyPhotoUpdate(kGuid, QStringLiteral("fedcba9876543210"));
        store_->ensure(kGuid); // turned away: the old download still runs
        QCOMPARE(server_.calls.size(), 1);
        // Cleared before release(): the follow-up request starts after the signal and would
        // otherwise wait for one that never comes.
        server_.hold = false;
        server_.release();
        // The old bytes are never written; the new version is fetched right after.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(server_.calls.size(), 2);
        // A single file proves that no 01234567 tile was left behind.
        QCOMPARE(filesOnDisk(), QStringList{kGuid + QStringLiteral("_fedcba98.jpg")});
    }

    void lateNotFoundOfAnOldVersionKeepsTheNewOne()
    {
        server_.hold = true;
        // Used up by the first request; the second finds the list empty and falls back to bytes.
        server_.answers = {FakePhotoServer::Answer::notFound};
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        store_->applyPhotoUpdate(kGuid, QStringLiteral("fedcba9876543210"));
        server_.hold = false;
        server_.release();
        // No second ensure() was called here, so the store itself must start the download of the
        // new version.
        QTRY_COMPARE(finished.count(), 2);
        // The fallback text makes a missing hash show up as a readable mismatch.
        QCOMPARE((store_->knownHash(kGuid)).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("fedcba9876543210")));
        QCOMPARE(*store_->tileFileIfCached(kGuid), photo(kGuid + QStringLiteral("_fedcba98.jpg")));
    }

    // The server delivers its bytes, so the failure lies on the disk side alone. The download must
    // still end with downloadFinished, or the dish would stay marked as downloading.
    void writeFailureIsLogged()
    {
        // A plain file where the folder should be: neither creating the folder nor writing works.
        QVERIFY(QDir(photos()).removeRecursively());
        QVERIFY(touch(photos()));
        store_->applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        QSignalSpy finished(store_.get(), &PhotoStore::downloadFinished);
        store_->ensure(kGuid);
        QTRY_COMPARE(finished.count(), 1);
        // These fragments must match the store's messages letter for letter; the system's error
        // text follows the last space.
        QVERIFY(logContains(QStringLiteral("PhotoStore: создание каталога photos error ")));
        QVERIFY(logContains(QStringLiteral("PhotoStore: докачка %1 (master=false) error ").arg(kGuid)));
        QVERIFY(!store_->tileFileIfCached(kGuid));
        QCOMPARE(store_->revision(), quint64(1)); // only the photo update
    }

    // Hashes are stored under guidNomenclature, not guid: the dish "d" is looked up as "dish-1".
    // Groups are walked through for their children, but their own photoHash is not recorded.
    void seedFromMenuRecordsDishes()
    {
        const Json menu =
            parseJson(QStringLiteral(R"({"name":"root","price":0,"guid":"r","guidNomenclature":"r","isGroup":true,
            "children":[{"name":"g","price":0,"guid":"g","guidNomenclature":"grp-1","isGroup":true,"photoHash":"1111111111111111",
              "children":[{"name":"d","price":5,"guid":"d","guidNomenclature":"dish-1","isGroup":false,"photoHash":"2222222222222222","children":[]},
                          {"name":"e","price":5,"guid":"e","guidNomenclature":"dish-2","isGroup":false,"photoHash":null,"children":[]}]}]})"));
        const auto root = MenuItem::fromJson(menu);
        // Gives dish-2 a hash first, so its absence afterwards shows that a null in the menu
        // clears what was known.
        store_->applyPhotoUpdate(QStringLiteral("dish-2"), QStringLiteral("3333333333333333"));
        store_->seedFromMenu(*root);
        QCOMPARE((store_->knownHash(QStringLiteral("dish-1"))).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("2222222222222222")));
        QVERIFY(!(store_->knownHash(QStringLiteral("dish-2"))).has_value());
        QVERIFY(!(store_->knownHash(QStringLiteral("grp-1"))).has_value());
    }

    void liveChannelPhotoEventsReachTheStore()
    {
        store_->connectLiveChannel(OrderSocketService::instance());
        // Feeds the message straight into the service, so no connection is needed, and the store
        // has the hash as soon as the call returns.
        OrderSocketService::instance().handleMenuMessage(
            QStringLiteral(R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"%1","photoHash":"abcdef0123456789"})")
                .arg(kGuid));
        QCOMPARE((store_->knownHash(kGuid)).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("abcdef0123456789")));
    }

    // The shared store must listen without connectLiveChannel() being called by the test. Of the
    // three updates only two count: null for an unknown dish changes nothing, the hash makes
    // revision 1, and the null after it makes 2.
    void processStoreListensFromTheStart()
    {
        PhotoStore& shared = PhotoStore::instance();
        shared.resetForTest();
        OrderSocketService::instance().handleMenuMessage(
            QStringLiteral(R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"%1","photoHash":null})").arg(kGuid));
        shared.applyPhotoUpdate(kGuid, QStringLiteral("0123456789abcdef"));
        OrderSocketService::instance().handleMenuMessage(
            QStringLiteral(R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"%1","photoHash":null})").arg(kGuid));
        QVERIFY(!shared.knownHash(kGuid).has_value());
        QCOMPARE(shared.revision(), quint64(2));
        // This store lives as long as the process, so its state is cleared for whatever runs next.
        shared.resetForTest();
    }

    // Trimming starts only above 200 MiB and then goes down to 150 MiB: 21 files of 10 MiB make
    // 210, and deleting 6 leaves 15 files, or 150.
    void enforceLimitTrimsOldestFirst_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("deleted");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("210 MiB down to 150") << 21 << 10 * mib << 6;
        QTest::newRow("exactly 200 MiB stays") << 20 << 10 * mib << 0;
        // Two files of 100 MiB plus 1 byte total 200 MiB plus 2 bytes; deleting one already brings
        // the folder under 150 MiB.
        QTest::newRow("one byte over 200 MiB") << 2 << 100 * mib + 1 << 1;
        // The cast is needed because a data row accepts only the exact type of its column, and a
        // plain 1000 is an int.
        QTest::newRow("small folder") << 5 << qint64(1000) << 0;
    }

    void enforceLimitTrimsOldestFirst()
    {
        QFETCH(int, files);
        QFETCH(qint64, size);
        QFETCH(int, deleted);
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        QStringList names;
        // File 0 is the oldest and each next one is 60 seconds younger. With 21 files the names
        // run from d021 down to d001, so sorting by name would delete the wrong end.
        for (int i = 0; i < files; ++i) {
            // Names sort the other way round from ages, so only the times can give the order.
            const QString name =
                QStringLiteral("d%1_0000000%2.jpg").arg(files - i, 3, 10, QLatin1Char('0')).arg(i % 10);
            QVERIFY(touch(photo(name), size));
            QFile file(photo(name));
            // ReadWrite keeps the length set by touch(), while WriteOnly would truncate the file.
            // The time is set last, because changing the size would renew it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
            names.append(name);
        }
        test::waitFor(store_->init());
        test::waitFor(store_->enforceLimit());
        // The names are in order of age, so skipping the first ones leaves exactly the files that
        // must survive.
        QStringList expected = names.mid(deleted);
        expected.sort();
        QCOMPARE(filesOnDisk(), expected);
        for (int i = 0; i < files; ++i)
            QCOMPARE(store_->isKnownFile(names.at(i)), i >= deleted);
    }
};

QTEST_GUILESS_MAIN(TestPhotoStore)
#include "tst_photo_store.moc"
