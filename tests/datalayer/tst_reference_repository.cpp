/*
 * Runs the shared reference repository against a live simulator session. Socket events are emitted
 * by hand, the fetches they cause go out to the simulator, and the outcome is checked through the
 * repository's getters and signals, the simulator's fault counters and the stored preferences. The
 * repository is a singleton and the simulator serves the whole class, so state would leak from
 * test to test if init() did not clear both. Tests that rely on socket events call start() first,
 * while tests that await a refresh directly do without it.
 */
#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/reference_repository.h"
#include "network/order_socket_service.h"
#include "network/socket_events.h"
#include "sim_session.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;

namespace {

// Used both to seed the preferences and to check them, so a stored list can be compared as one
// whole string.
QString itemsJson(const QList<WhiteBlackListItem>& items)
{
    // Starting from an explicit array makes an empty list serialise as [] and not as null.
    Json array = Json::array();
    for (const auto& i : items)
        array.push_back(i.toJson());
    return dumpJson(array);
}

// The id and the guid are set independently, so a test can put one nomenclature into both lists
// under different ids, such as 1 and 2 for G1.
WhiteBlackListItem item(qint64 id, const QString& guid, double quantity = 0)
{
    WhiteBlackListItem i;
    i.id = id;
    i.name = QStringLiteral("Страва %1").arg(id);
    i.guidNomenclature = guid;
    i.quantity = quantity;
    return i;
}

// Order and duplicates are kept, so one comparison with a string list checks content, order and
// count together.
QStringList guids(const QList<WhiteBlackListItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.guidNomenclature);
    return out;
}

} // namespace

class TestReferenceRepository : public QObject
{
    Q_OBJECT

private:
    // Declared before the session so that it is destroyed after it: the directory outlives
    // whatever the session still has open.
    test::TempDataDir dir_;
    std::unique_ptr<test::SimSession> sim_;
    ReferenceRepository& repo() { return ReferenceRepository::instance(); }

    // Looks the fault up in the simulator's current list and returns its hit counter, which the
    // tests read as the number of requests made to that path. An unknown id gives -1, so it cannot
    // be mistaken for a fault that has not been hit yet, which gives 0.
    int faultHits(qint64 id) const
    {
        for (const QJsonValue& v : sim_->launcher.control().get(QStringLiteral("faults")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id)
                return v.toObject().value(QStringLiteral("hits")).toInt();
        }
        return -1;
    }

    // Emits the service's signal directly, so no message has to travel over a socket.
    void emitRef(const QString& topic) { Q_EMIT OrderSocketService::instance().refEvent(RefSocketEvent{topic}); }

private Q_SLOTS:
    void initTestCase()
    {
        // The restriction lists are an administrator's business.
        sim_ = std::make_unique<test::SimSession>(test::SimulatorLauncher::Options{}, QStringLiteral("ADMIN"));
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // simulator.
        QVERIFY2(sim_->start(), qPrintable(sim_->launcher.error()));
    }

    void init()
    {
        // Faults live in the shared simulator, and one left by an earlier test would distort the
        // fetches of the next.
        sim_->launcher.control().clearFaults();
        repo().reset();
        // Several tests shorten the debounce on the shared instance, so the default has to be put
        // back each time.
        repo().setDebounceForTest(ReferenceRepository::kDebounce);
        MenuStore::resetForTest();
    }

    void cleanup() { repo().reset(); }

    // Events go out at about 0, 150, 300, 450 and 600 ms, and each must restart the debounce.
    // Counting from the first event instead would end the wait some 600 ms sooner.
    void burstOfEventsCausesOneRefreshAfterTheLast()
    {
        repo().start();
        QSignalSpy refreshed(&repo(), &ReferenceRepository::topicRefreshed);
        QElapsedTimer sinceLast;
        for (int i = 0; i < 5; ++i) {
            if (i > 0) QTest::qWait(150); // five events spread over 600 ms
            emitRef(ReferenceRepository::topicTables);
            // Restarted on each pass, so after the loop it measures from the fifth event.
            sinceLast.start();
        }
        QVERIFY(refreshed.wait(3000));
        QVERIFY2(sinceLast.elapsed() >= 1200, qPrintable(QString::number(sinceLast.elapsed())));
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(refreshed.first().first().toString(), ReferenceRepository::topicTables);
        // Here wait() has to time out: a second signal would mean the burst was not merged into
        // one refresh.
        QVERIFY(!refreshed.wait(500));
        QVERIFY(!repo().tables().isEmpty());
    }

    // Each topic needs a debounce of its own. If the cash event replaced the pending tables event,
    // the count would stay at 1 and the comparison would time out.
    void otherTopicsDoNotDelayEachOther()
    {
        repo().setDebounceForTest(std::chrono::milliseconds(50));
        repo().start();
        QSignalSpy refreshed(&repo(), &ReferenceRepository::topicRefreshed);
        emitRef(ReferenceRepository::topicTables);
        emitRef(ReferenceRepository::topicCash);
        QTRY_COMPARE(refreshed.size(), 2);
        QVERIFY(repo().cash().has_value());
        // A value fetched from the server is alive, unlike one primed from the preferences.
        QVERIFY(repo().cash()->alive);
    }

    void eventDuringRefreshCausesExactlyOneMore()
    {
        repo().setDebounceForTest(std::chrono::milliseconds(10));
        repo().start();
        const qint64 slow =
            sim_->launcher.control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("tables/getAll")},
                                                             {QStringLiteral("delayMs"), 300},
                                                             {QStringLiteral("times"), -1}});
        QSignalSpy refreshed(&repo(), &ReferenceRepository::topicRefreshed);
        emitRef(ReferenceRepository::topicTables);
        // Waits until the first fetch has reached the simulator. Events sent earlier would only
        // prolong the debounce instead of meeting a running refresh.
        QTRY_COMPARE(faultHits(slow), 1);
        // The 30 ms pause is longer than the 10 ms debounce, so the three events are not merged
        // there. Together they take about 90 ms and still fall inside the 300 ms delay, so it is
        // the running refresh that must fold them into one follow-up.
        for (int i = 0; i < 3; ++i) {
            emitRef(ReferenceRepository::topicTables);
            QTest::qWait(30);
        }
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 2, 3000);
        QVERIFY(!refreshed.wait(500));
        // Two hits for four events: the first fetch and a single follow-up.
        QCOMPARE(faultHits(slow), 2);
    }

    // A caller that awaits a refresh sees the server as it was when it asked, even when a fetch that
    // left earlier is still on its way.
    void awaitedRefreshDuringARunningOneWaitsForTheNextRun()
    {
        const qint64 slow =
            sim_->launcher.control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("tables/getAll")},
                                                             {QStringLiteral("delayMs"), 300},
                                                             {QStringLiteral("times"), -1}});
        // Held without waiting, so that its fetch is still under way when the second request is
        // made.
        auto running = repo().refreshTopic(ReferenceRepository::topicTables);
        QTRY_COMPARE(faultHits(slow), 1);
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicTables));
        // The second caller may not be served by the fetch already under way, so by now a second
        // one must have been made.
        QCOMPARE(faultHits(slow), 2);
        test::waitFor(std::move(running));

        // reset() drops the runs; whoever waits for one is let go instead of hanging.
        auto again = repo().refreshTopic(ReferenceRepository::topicTables);
        QTRY_COMPARE(faultHits(slow), 3);
        auto waiting = repo().refreshTopic(ReferenceRepository::topicTables);
        // Without this check the one after reset() would prove nothing, as the future might have
        // been ready all along.
        QVERIFY(!waiting.isReady());
        repo().reset();
        QTRY_VERIFY(waiting.isReady());
        test::waitFor(std::move(again));
    }

    // G1 is in both stored lists under different ids. The black list wins, so the white list keeps
    // only G2, in memory and in the preferences.
    void primingKeepsTheStopListedItemOnlyInTheBlackList()
    {
        Prefs::saveString(PrefKeys::blackList, itemsJson({item(1, QStringLiteral("G1"))}));
        Prefs::saveString(PrefKeys::whiteList,
                          itemsJson({item(2, QStringLiteral("G1"), 3), item(3, QStringLiteral("G2"), 1)}));
        // Unreadable text must leave the tables empty without keeping the other keys from loading.
        Prefs::saveString(PrefKeys::tables, QStringLiteral("not json"));
        Prefs::saveString(PrefKeys::cashDate, QStringLiteral("2026-12-15 09:30:00"));
        repo().ensurePrimed();
        QCOMPARE(guids(repo().blackList()), QStringList{QStringLiteral("G1")});
        QCOMPARE(guids(repo().whiteList()), QStringList{QStringLiteral("G2")});
        // The corrected list is written back, possibly after ensurePrimed() has returned, hence
        // the retry.
        QTRY_COMPARE(Prefs::getString(PrefKeys::whiteList), itemsJson({item(3, QStringLiteral("G2"), 1)}));
        QVERIFY(repo().tables().isEmpty());
        QVERIFY(repo().cash().has_value());
        QVERIFY(!repo().cash()->alive);
        QCOMPARE(repo().cash()->date, QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
    }

    void upsertMovesAnItemBetweenLists()
    {
        test::waitFor(
            repo().replaceRestrictionList(NomenclatureRestrictionList::black, {item(1, QStringLiteral("G1"))}));
        test::waitFor(
            repo().upsertRestrictionListItem(NomenclatureRestrictionList::white, item(5, QStringLiteral("G1"), 2)));
        QVERIFY(repo().blackList().isEmpty());
        QCOMPARE(guids(repo().whiteList()), QStringList{QStringLiteral("G1")});
        // The emptied list is stored as an empty array too, so the next priming does not bring G1
        // back to the black list.
        QCOMPARE(Prefs::getString(PrefKeys::blackList), QStringLiteral("[]"));
        QCOMPARE(Prefs::getString(PrefKeys::whiteList), itemsJson({item(5, QStringLiteral("G1"), 2)}));

        // The same nomenclature again replaces the entry rather than adding one.
        test::waitFor(
            repo().upsertRestrictionListItem(NomenclatureRestrictionList::white, item(6, QStringLiteral("G1"), 4)));
        QCOMPARE(repo().whiteList().size(), 1);
        QCOMPARE(repo().whiteList().first().quantity, 4.0);
        // Removal goes by entry id. Id 6 finds the entry only because the replacement took over
        // the new id along with the quantity.
        test::waitFor(repo().removeRestrictionListItem(NomenclatureRestrictionList::white, 6));
        QVERIFY(repo().whiteList().isEmpty());
    }

    void pairThatOverlapsTwiceIsRefusedAndPreferencesFollowMemory()
    {
        test::waitFor(
            repo().replaceRestrictionList(NomenclatureRestrictionList::black, {item(1, QStringLiteral("G0"))}));
        const QString blackBefore = Prefs::getString(PrefKeys::blackList);
        const QString whiteBefore = Prefs::getString(PrefKeys::whiteList);
        const QJsonArray overlapping{QJsonObject{{QStringLiteral("id"), 9},
                                                 {QStringLiteral("name"), QStringLiteral("Борщ")},
                                                 {QStringLiteral("guidNomenclature"), QStringLiteral("GX")},
                                                 {QStringLiteral("quantity"), 1}}};
        for (const QString& path : {QStringLiteral("blackList/getAll"), QStringLiteral("whiteList/getAll")}) {
            // Each path answers twice with the same GX entry, which covers the first attempt and
            // the retry. After that the faults are used up, and the later refresh gets the
            // simulator's own lists.
            sim_->launcher.control().injectFault(QJsonObject{{QStringLiteral("path"), path},
                                                             {QStringLiteral("status"), 200},
                                                             {QStringLiteral("body"), overlapping},
                                                             {QStringLiteral("times"), 2}});
        }
        try {
            test::waitFor(repo().refreshRestrictionLists());
            QFAIL("an overlapping pair was accepted");
        } catch (const ZarnError& e) {
            QCOMPARE(e.toString(), QStringLiteral("blackList/whiteList contain the same GUID"));
        }
        // The refusal must leave memory and preferences as they were, with G0 still on the black
        // list.
        QCOMPARE(Prefs::getString(PrefKeys::blackList), blackBefore);
        QCOMPARE(Prefs::getString(PrefKeys::whiteList), whiteBefore);
        QCOMPARE(guids(repo().blackList()), QStringList{QStringLiteral("G0")});

        // Once the server is consistent again, the pair refresh takes its lists.
        test::waitFor(repo().refreshRestrictionLists());
        QVERIFY(!ReferenceRepository::restrictionListsOverlap(repo().blackList(), repo().whiteList()));
        QCOMPARE(Prefs::getString(PrefKeys::blackList), itemsJson(repo().blackList()));
    }

    // The count starts at 0 after reset(). The first load raises it to 1, and loading the same
    // menu again must not raise it further.
    void menuRevisionCountsOnlyChanges()
    {
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicMenu));
        QCOMPARE(repo().menuRevision(), 1);
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicMenu));
        QCOMPARE(repo().menuRevision(), 1);
    }

    void failedListRefreshChangesNothing()
    {
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicTables));
        const auto tables = repo().tables();
        // Created after the first load, so the signal of that load is not counted.
        QSignalSpy changed(&repo(), &ReferenceRepository::tablesChanged);
        sim_->launcher.control().injectFault(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("tables/getAll")}, {QStringLiteral("status"), 503}});
        // The 503 answer does not surface as an exception here: the refresh finishes and the old
        // tables stay.
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicTables));
        QCOMPARE(repo().tables(), tables);
        QCOMPARE(changed.size(), 0);
    }

    void blackListHasNoUpdate()
    {
        BlackWhiteListService service(DataManager(), repo());
        // The wait is inside the macro, so the exception is caught whether the call throws at once
        // or through its future.
        QVERIFY_THROWS_EXCEPTION(ArgumentException,
                                 test::waitFor(service.update(NomenclatureRestrictionList::black, 1, 2)));
    }

    void serviceAppliesConfirmedChanges()
    {
        BlackWhiteListService service(DataManager(), repo());
        // at() needs the index to exist, so the simulator must offer at least 31 dishes.
        const QString dish = sim_->dishes.at(30);
        const auto white = test::waitFor(service.create(NomenclatureRestrictionList::white, dish, 5));
        QVERIFY(guids(repo().whiteList()).contains(dish));
        const auto updated = test::waitFor(service.update(NomenclatureRestrictionList::white, white.id, 2));
        QCOMPARE(updated.quantity, 2.0);
        // The new entry sits at the end of the list and keeps that place when its quantity
        // changes.
        QCOMPARE(repo().whiteList().last().quantity, 2.0);
        const auto removed = test::waitFor(service.deleteEntry(NomenclatureRestrictionList::white, white.id));
        QCOMPARE(removed.id, white.id);
        QVERIFY(!guids(repo().whiteList()).contains(dish));
    }

    void resetEmptiesEverythingAndAllowsAStart()
    {
        repo().start();
        // Loads a menu first, so that a revision of 0 after reset() is a real change.
        test::waitFor(repo().refreshTopic(ReferenceRepository::topicMenu));
        repo().reset();
        QVERIFY(!repo().isStarted());
        QVERIFY(repo().tables().isEmpty());
        QCOMPARE(repo().menuRevision(), 0);
        QVERIFY(!repo().cash().has_value());
        repo().setDebounceForTest(std::chrono::milliseconds(10));
        repo().start();
        QSignalSpy refreshed(&repo(), &ReferenceRepository::topicRefreshed);
        // Shows that start() after reset() listens to socket events again.
        emitRef(ReferenceRepository::topicTables);
        QVERIFY(refreshed.wait(3000));
    }
};

QTEST_GUILESS_MAIN(TestReferenceRepository)
#include "tst_reference_repository.moc"
