/*
 * Checks how a change to an order is summed up for the waiter, first by handing two orders or two
 * summaries straight to the code, then through the OrderSession singleton. In the session test,
 * server_ plays the server: the test edits it and sends a socket event, and the session then
 * fetches a copy through fakeFetch and folds it into the open order. The test waits until
 * reconciling has ended before it reads the result. The singletons outlive a single test, so
 * init() and cleanup() put them back around each one.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/order_merge_summary.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "model/mutation_tracker.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QTest>

using namespace zarn;

namespace {

// The name doubles as guid and nomenclature, while the identifier is passed apart, so a test can
// keep one line across two orders and change just its quantity. The sum follows the quantity: 2
// portions at 50 make 100.
OrderDish line(const QString& name, const QString& identifier, double quantity = 1)
{
    OrderDish d;
    d.name = name;
    d.guid = name;
    d.guidNomenclature = name;
    d.guidIdentifier = identifier;
    d.quantity = quantity;
    d.price = 50;
    d.sum = 50 * quantity;
    d.orderOfSubmission = 1;
    return d;
}

// Every order starts as id 42, version 3, with two guests. The id has to match the one in
// updatedBy(), and tests raise the version from 3.
OrderDetails order(QList<OrderDish> dishes)
{
    OrderDetails o = OrderDetails::createNew();
    o.id = 42;
    o.version = 3;
    o.numberOfClients = 2;
    o.isPrinted = false;
    o.dishes = std::move(dishes);
    return o;
}

Employee waiter()
{
    Employee e;
    e.id = 7;
    e.name = QStringLiteral("Оксана");
    return e;
}

// The mutation id is built from the revision, so revision 4 gives "other-4". No test registers
// such an id as its own, so the event counts as another terminal's. An empty initiator stands for
// an event that does not say who made the change.
OrderSocketEvent updatedBy(std::optional<QString> initiator, qint64 revision)
{
    OrderSocketEvent e;
    e.type = OrderSocketEventType::updated;
    e.id = 42;
    e.revision = revision;
    e.mutationId = QStringLiteral("other-%1").arg(revision);
    e.initiator = std::move(initiator);
    return e;
}

} // namespace

// What the waiter is told after another terminal's change was folded into the order.
class TestOrderMergeSummary : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    OrderDetails server_;

    // The object comes in as a parameter because a coroutine keeps its parameters in its own
    // frame, while the captures of a lambda coroutine would be gone once the lambda is.
    static QCoro::Task<OrderDetails> fakeFetch(TestOrderMergeSummary* self, qint64)
    {
        const OrderDetails answer = self->server_;
        co_return answer;
    }

    OrderSession& session() { return OrderSession::instance(); }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        MutationTracker::instance().clear();
        session().resetForTest();
        session().setFetch([this](qint64 id) { return fakeFetch(this, id); });
    }

    void cleanup()
    {
        session().resetForTest();
        Prefs::resetForTest();
        // The directory goes last, after the session and the preferences have been reset.
        dir_.reset();
    }

    // Lines are paired by identifier: "a" goes from 2 to 3 and is a quantity change, "b" is gone,
    // "d" is new. Line "c" stays at 3 and must appear in no list.
    void linesAddedRemovedAndCounted()
    {
        OrderDetails before = order({line(QStringLiteral("Борщ"), QStringLiteral("a"), 2),
                                     line(QStringLiteral("Узвар"), QStringLiteral("b")),
                                     line(QStringLiteral("Пампушки"), QStringLiteral("c"), 3)});
        OrderDetails after = order({line(QStringLiteral("Борщ"), QStringLiteral("a"), 3),
                                    line(QStringLiteral("Пампушки"), QStringLiteral("c"), 3),
                                    line(QStringLiteral("Вареники"), QStringLiteral("d"), 2)});
        after.comment = QStringLiteral("алергія на горіхи");
        after.numberOfClients = 4;
        const OrderMergeSummary s = summarizeOrderMerge(before, after);
        QCOMPARE(s.added, (QList<OrderMergeSummary::Line>{{QStringLiteral("Вареники"), 2}}));
        QCOMPARE(s.removed, (QList<OrderMergeSummary::Line>{{QStringLiteral("Узвар"), 1}}));
        QCOMPARE(s.quantities, (QList<OrderMergeSummary::QuantityChange>{{QStringLiteral("Борщ"), 2, 3}}));
        // The waiter's own comment gives way to the server's: the notice shows both.
        QCOMPARE(s.comment, std::make_optional(std::make_pair(QString(), QStringLiteral("алергія на горіхи"))));
        QCOMPARE(s.guests, std::make_optional(std::make_pair(2, 4)));
        QVERIFY(!s.table);
        QVERIFY(!s.isEmpty());
    }

    // A version going from 3 to 9 and a kitchen mark on the line are not news for the waiter, so
    // the summary stays empty.
    void sameLinesUnderNewVersionSayNothing()
    {
        const OrderDetails before = order({line(QStringLiteral("Борщ"), QStringLiteral("a"))});
        OrderDetails after = before;
        after.version = 9;
        after.dishes[0].printed = true;
        QVERIFY(summarizeOrderMerge(before, after).isEmpty());
    }

    void laterMergesAddUp()
    {
        OrderMergeSummary first;
        first.added = {{QStringLiteral("Борщ"), 1}};
        first.guests = std::make_pair(2, 3);
        first.initiators = {QStringLiteral("terminal:Олена")};
        OrderMergeSummary second;
        second.removed = {{QStringLiteral("Узвар"), 1}};
        // Guest changes are chained: 2 to 3 followed by 3 to 5 becomes 2 to 5, with the middle
        // value dropped. The initiator named in both summaries is listed once.
        second.guests = std::make_pair(3, 5);
        second.initiators = {QStringLiteral("terminal:Олена"), QStringLiteral("terminal:Ігор")};
        first.append(second);
        QCOMPARE(first.added.size(), 1);
        QCOMPARE(first.removed.size(), 1);
        QCOMPARE(first.guests, std::make_optional(std::make_pair(2, 5)));
        QCOMPARE(first.initiators, (QStringList{QStringLiteral("terminal:Олена"), QStringLiteral("terminal:Ігор")}));
    }

    // The session keeps what each merge changed, with who changed it, until the screen asks.
    void sessionNamesTheChangeAndWhoMadeIt()
    {
        server_ = order({line(QStringLiteral("Борщ"), QStringLiteral("a"))});
        QVERIFY(session().openExisting(server_, waiter()));
        OrderDish mine = line(QStringLiteral("Вареники"), QStringLiteral("mine"));
        mine.isSaved = false; // the waiter's new line, as the menu makes it
        session().activeOrder()->dishes.append(mine);
        session().markDirty();

        server_.version = 4;
        server_.dishes.append(line(QStringLiteral("Узвар"), QStringLiteral("theirs"), 2));
        session().onWsEvent(updatedBy(QStringLiteral("terminal:Олена Коваль"), 4));
        // The version is part of the condition because isReconciling() alone could be false before
        // the work has begun.
        QTRY_VERIFY(!session().isReconciling() && session().active()->version == std::optional<qint64>(4));

        server_.version = 5;
        server_.dishes[0].quantity = 3;
        // This second merge has no initiator, so the list checked below still holds just the one
        // from the first event.
        session().onWsEvent(updatedBy(std::nullopt, 5));
        QTRY_VERIFY(!session().isReconciling() && session().active()->version == std::optional<qint64>(5));

        QVERIFY(session().consumeMergeNotice());
        const OrderMergeSummary s = session().consumeMergeSummary();
        QCOMPARE(s.added, (QList<OrderMergeSummary::Line>{{QStringLiteral("Узвар"), 2}}));
        QCOMPARE(s.quantities, (QList<OrderMergeSummary::QuantityChange>{{QStringLiteral("Борщ"), 1, 3}}));
        QVERIFY(s.removed.isEmpty()); // the waiter's own line stays
        QCOMPARE(s.initiators, QStringList{QStringLiteral("terminal:Олена Коваль")});
        // Reading the summary also empties it, so a second read finds nothing.
        QVERIFY(session().consumeMergeSummary().isEmpty());

        // A new order starts with nothing to tell.
        server_.version = 6;
        server_.dishes.append(line(QStringLiteral("Чай"), QStringLiteral("tea")));
        // This merge is left unread on purpose, so that discard() has a summary to drop.
        session().onWsEvent(updatedBy(QStringLiteral("terminal:Ігор"), 6));
        QTRY_VERIFY(!session().isReconciling() && session().active()->version == std::optional<qint64>(6));
        test::waitFor(session().discard());
        QVERIFY(session().consumeMergeSummary().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrderMergeSummary)
#include "tst_order_merge_summary.moc"
