/*
 * Checks two process-wide stores: MutationTracker, which remembers a limited number of own
 * mutation ids, and RevisionStore, which keeps the highest revision applied to each order. Both
 * are singletons that outlive a single test, so init(), which Qt Test calls before every test
 * function and data row, empties them; without it the counts and revisions would depend on the
 * order of the tests.
 */
#include "model/mutation_tracker.h"
#include "model/revision_store.h"

#include <QTest>

using namespace zarn;

class TestTrackers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        MutationTracker::instance().clear();
        RevisionStore::instance().clear();
    }

    // The tracker holds 100 ids. The 101st pushes out the oldest, m1, and an absent id is never
    // counted as own.
    void oldestMutationDropped()
    {
        auto& t = MutationTracker::instance();
        for (int i = 1; i <= 101; ++i)
            t.registerMine(QStringLiteral("m%1").arg(i));
        QCOMPARE(t.size(), 100);
        QVERIFY(!t.isMine(QStringLiteral("m1")));
        QVERIFY(t.isMine(QStringLiteral("m2")));
        QVERIFY(t.isMine(QStringLiteral("m101")));
        QVERIFY(!t.isMine(std::nullopt));
    }

    // "first" and m0 to m97 make 99 ids, x makes 100, and y pushes out the oldest. Had the second
    // registration moved "first" to the end, m0 would have gone instead.
    void registeringTwiceKeepsPlace()
    {
        auto& t = MutationTracker::instance();
        t.registerMine(QStringLiteral("first"));
        for (int i = 0; i < 98; ++i)
            t.registerMine(QStringLiteral("m%1").arg(i));
        t.registerMine(QStringLiteral("first")); // not moved to the end
        QCOMPARE(t.size(), 99);
        t.registerMine(QStringLiteral("x"));
        t.registerMine(QStringLiteral("y"));
        QVERIFY(!t.isMine(QStringLiteral("first")));
        QVERIFY(t.isMine(QStringLiteral("m0")));
    }

    void clearForgets()
    {
        MutationTracker::instance().registerMine(QStringLiteral("a"));
        MutationTracker::instance().clear();
        QVERIFY(!MutationTracker::instance().isMine(QStringLiteral("a")));
        RevisionStore::instance().markApplied(7, 5);
        RevisionStore::instance().clear();
        // Revision 1 is below the 5 applied earlier, so it passes only if the store has truly
        // forgotten order 7.
        QVERIFY(RevisionStore::instance().shouldApply(7, 1));
    }

    void revisions_data()
    {
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<qint64>("revision"); // -100 for none
        QTest::addColumn<bool>("apply");
        QTest::newRow("older") << qint64(7) << qint64(3) << false;
        QTest::newRow("same") << qint64(7) << qint64(5) << false;
        QTest::newRow("newer") << qint64(7) << qint64(6) << true;
        QTest::newRow("other order") << qint64(8) << qint64(1) << true;
        QTest::newRow("no revision") << qint64(7) << qint64(-100) << true;
        QTest::newRow("order 0") << qint64(0) << qint64(9) << true;
        QTest::newRow("order -1") << qint64(-1) << qint64(9) << true;
    }

    void revisions()
    {
        QFETCH(qint64, orderId);
        QFETCH(qint64, revision);
        QFETCH(bool, apply);
        auto& s = RevisionStore::instance();
        s.markApplied(7, 5);
        s.markApplied(0, 100);
        s.markApplied(-1, 100);
        s.markApplied(7, 4); // never decreases
        s.markApplied(7, std::nullopt);
        // -100 stands for no revision in the table, and such an update is applied whatever the
        // store holds.
        const std::optional<qint64> rev = revision == -100 ? std::nullopt : std::optional<qint64>(revision);
        QCOMPARE(s.shouldApply(orderId, rev), apply);
        QCOMPARE(s.appliedRevision(7), qint64(5));
        // Ids of zero or below are not tracked, so marking 100 for them leaves nothing that could
        // block revision 9.
        QVERIFY(!s.appliedRevision(0));
        QVERIFY(s.shouldApply(std::nullopt, 1));
    }
};

QTEST_GUILESS_MAIN(TestTrackers)
#include "tst_trackers.moc"
