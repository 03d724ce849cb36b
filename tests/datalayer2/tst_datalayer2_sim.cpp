/*
 * Checks photo tiles and order drafts end to end, with a real simulator, real files and a second
 * process. The simulator runs for the whole class, while each test gets its own directory,
 * preferences and login state. The tile test registers, logs in, uploads, reads the menu and
 * downloads in that order, because each step needs the result of the one before. The draft test
 * closes its preferences, lets a helper process write them, kills it and opens them again.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/order_repository.h"
#include "data/photo_store.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// An unreadable file gives an empty array, so a missing tile shows up as a mismatch in the
// comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Walks the tree depth first. A group adds no guid of its own, but its children are still visited,
// and null children are skipped.
QStringList dishesOf(const MenuItem& item)
{
    QStringList out;
    if (!item.isGroup && !item.guidNomenclature.isEmpty()) out.append(item.guidNomenclature);
    for (const auto& child : item.children) {
        if (child) out += dishesOf(*child);
    }
    return out;
}

} // namespace

// Against the back-office simulator: a tile comes from the real peer into the photo folder, a
// missing photo clears the dish, and a draft outlives the process that wrote it.
class TestDatalayer2Sim : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    std::unique_ptr<test::TempDataDir> dir_;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }

    void init()
    {
        EventLog::instance().resetForTest();
        // The directory is renewed before the preferences are opened, and the base URL is saved
        // after that, as it has to land in the new store.
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, sim_.baseUrl());
        AuthManager::instance().resetForTest();
    }

    void cleanup()
    {
        // The preferences are closed before their directory goes away.
        Prefs::resetForTest();
        dir_.reset();
    }

    void tileComesFromTheServer()
    {
        ApiWrapper api;
        QVERIFY(test::waitFor(api.registerDevice(sim_.registrationKey())));
        QVERIFY(test::waitFor(AuthManager::instance().login(sim_.pinFor(QStringLiteral("ADMIN")))));
        const auto before = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        const QStringList dishes = dishesOf(*before);
        QVERIFY(dishes.size() >= 2);
        const QString withPhoto = dishes.at(0);
        const QString withoutPhoto = dishes.at(1);

        const QByteArray picture = QByteArrayLiteral("\x89PNG\r\n\x1a\nnot decoded by anyone");
        const QString hash = test::waitFor(api.uploadDishPhoto(withPhoto, picture));
        QVERIFY(!hash.isEmpty());

        PhotoStore store; // the real download path through the REST client
        test::waitFor(store.init());
        // Read again after the upload: only this menu carries the hash of the new photo, and the
        // store learns its hashes from it.
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        store.seedFromMenu(*menu);
        QCOMPARE((store.knownHash(withPhoto)).value_or(QStringLiteral("<none>")), QString(hash));
        QVERIFY(!(store.knownHash(withoutPhoto)).has_value());

        QSignalSpy finished(&store, &PhotoStore::downloadFinished);
        store.ensure(withPhoto);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const auto tile = store.tileFileIfCached(withPhoto);
        QVERIFY2(tile.has_value(), qPrintable(EventLog::instance().bufferedLines().join(QLatin1Char('\n'))));
        // The name is the dish guid, an underscore, the first eight characters of the hash and
        // .jpg. A hash of deadbeefdeadbeef would give _deadbeef.jpg after the guid.
        QCOMPARE(QFileInfo(*tile).fileName(), withPhoto + QLatin1Char('_') + hash.left(8) + QStringLiteral(".jpg"));
        QCOMPARE(QFileInfo(*tile).absolutePath(), QDir(dir_->path()).filePath(QStringLiteral("photos")));
        // Fetches the same tile without the store, using the saved token, so the cached file can
        // be compared byte for byte.
        const auto served = SimulatorLauncher::request(
            "GET", sim_.apiUrl() + QStringLiteral("nomenclature/%1/photo?size=tile").arg(withPhoto), {},
            {qMakePair(QByteArray("Authorization"), Prefs::getString(PrefKeys::token).toUtf8())});
        QCOMPARE(served.status, 200);
        QCOMPARE(readFile(*tile), served.body);

        // The server has no photo for this dish: whatever the terminal believed, it is gone.
        store.applyPhotoUpdate(withoutPhoto, QStringLiteral("deadbeefdeadbeef"));
        const QString stale = QDir(store.photosDir()).filePath(withoutPhoto + QStringLiteral("_deadbeef_m.jpg"));
        QFile staleFile(stale);
        QVERIFY(staleFile.open(QIODevice::WriteOnly));
        // An empty file will do, as only its existence is checked.
        staleFile.close();
        // The signal also comes when there is nothing to download, so the count reaches 2. The
        // believed hash and the leftover file must both be gone by then.
        store.ensure(withoutPhoto);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(!(store.knownHash(withoutPhoto)).has_value());
        QVERIFY(!QFile::exists(stale));
    }

    void draftSurvivesAKilledProcess()
    {
        const Json envelope = parseJson(readFile(QStringLiteral(DATA_DIR "/datalayer2/draft_envelope_emp7.json")));
        const OrderDetails order = OrderDetails::fromJson(envelope["order"]);
        const QString orderPath = dir_->filePath(QStringLiteral("order.json"));
        {
            QFile file(orderPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dumpJsonBytes(order.toJson()));
        }
        // The helper owns the preference file while it runs.
        Prefs::resetForTest();

        QProcess helper;
        helper.setProgram(QStringLiteral(DRAFT_WRITER_HELPER));
        helper.setArguments({QStringLiteral("7"), orderPath});
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start();
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QByteArray out;
        // The condition is evaluated repeatedly, and each pass appends what has arrived since, so
        // a word split across two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT((out += helper.readAllStandardOutput()).contains("SCHEDULED"), 10000);
        // DRAFT_WRITTEN and DRAFT_FAILED share this prefix. Neither may appear yet, since the
        // debounce is still running.
        QVERIFY(!out.contains("DRAFT_"));
        QTRY_VERIFY_WITH_TIMEOUT((out += helper.readAllStandardOutput()).contains("DRAFT_WRITTEN"), 10000);
        helper.kill();
        QVERIFY(helper.waitForFinished(5000));
        // A crash exit confirms that the helper was killed and did not shut down in an orderly
        // way, so the draft must have been stored before that.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        // Opened only once the helper is gone, so this process reads what the helper left behind.
        test::waitFor(Prefs::init());
        OrderRepository repository;
        const auto restored = repository.restoreDraft(7);
        QVERIFY(restored.has_value());
        QVERIFY(*restored == order);
        QCOMPARE((restored->comment).value_or(QStringLiteral("<none>")), QString(QStringLiteral("Без цибулі 🍕")));
        // Drafts belong to one employee, so the draft of 7 is not offered to 8.
        QVERIFY(!repository.restoreDraft(8).has_value());
    }
};

QTEST_GUILESS_MAIN(TestDatalayer2Sim)
#include "tst_datalayer2_sim.moc"
