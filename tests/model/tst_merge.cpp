/*
 * Checks how two copies of one order, the server's and the terminal's, are joined after both have
 * moved on. mergeOrderConflict gets only the two copies, so it decides line by line;
 * mergeUnchangedFields also gets the base both grew from and can decide field by field. The
 * builders return a fresh order on each call, which lets a case alter its own copy and compare
 * with an untouched one. The last cases cover what an event's type does to the order list, and
 * when an order counts as empty. No case depends on another having run.
 */
#include "model/order_merge.h"
#include "model/order_save_guard.h"

#include <QTest>

#include <algorithm>

using namespace zarn;

namespace {

// The bare id becomes guidIdentifier, which the cases use to recognise a line and which excise
// marks name; the other two guids only get a prefix, so "A" gives "menu-A" and "nom-A". isSaved
// stays at its default, so a case that depends on it must set it.
OrderDish dish(const QString& id, double quantity)
{
    OrderDish d;
    d.name = QStringLiteral("Страва ") + id;
    d.guid = QStringLiteral("menu-") + id;
    d.guidNomenclature = QStringLiteral("nom-") + id;
    d.guidIdentifier = id;
    d.quantity = quantity;
    d.price = 10;
    d.sum = 10 * quantity;
    d.orderOfSubmission = 1;
    d.clientsNumber = 1;
    return d;
}

// Has the same id, number and guids as localOrder() but other header values, so a merged field
// shows which copy it came from.
OrderDetails serverOrder()
{
    OrderDetails o;
    o.id = 10;
    o.number = QStringLiteral("С-10");
    o.guid = QStringLiteral("srv");
    o.guidClient = QStringLiteral("cli");
    o.version = 8;
    o.numberOfClients = 4;
    o.servicePercent = 5;
    o.dishes = {dish(QStringLiteral("A"), 1), dish(QStringLiteral("B"), 1)};
    o.orderExciseMarks = {OrderExciseMark{QStringLiteral("B"), QStringLiteral("server-stamp")}};
    return o;
}

// Overlaps the server's order in A alone: A has another quantity, B is absent and C exists only
// here.
OrderDetails localOrder()
{
    OrderDetails o;
    o.id = 10;
    o.number = QStringLiteral("С-10");
    o.guid = QStringLiteral("srv");
    o.guidClient = QStringLiteral("cli");
    o.version = 7;
    o.numberOfClients = 2;
    OrderDish a = dish(QStringLiteral("A"), 5);
    OrderDish c = dish(QStringLiteral("C"), 2);
    // This flag is what lets C survive the merge: a saved line that the server no longer has would
    // be dropped.
    c.isSaved = false;
    c.comment = QStringLiteral("без льоду 🧊");
    OrderDish m = dish(QStringLiteral("Cm"), 1);
    m.kind = DishKind::modifier;
    m.guidOwner = QStringLiteral("C");
    c.modifiers.push_back(m);
    o.dishes = {a, c};
    // A's stamp is here to be lost, since A's line is taken from the server. C has two stamps, so
    // a merge that kept one mark per line would fail.
    o.orderExciseMarks = {OrderExciseMark{QStringLiteral("A"), QStringLiteral("a-stamp")},
                          OrderExciseMark{QStringLiteral("C"), QStringLiteral("c-stamp-1")},
                          OrderExciseMark{QStringLiteral("C"), QStringLiteral("c-stamp-2")}};
    return o;
}

} // namespace

class TestMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The result holds the server's lines in the server's order, with the unsaved local lines
    // after them. Excise marks follow the copy their line came from.
    void serverLinesWinLocalLinesSurvive()
    {
        const OrderDetails server = serverOrder();
        const OrderDetails local = localOrder();
        const OrderDetails merged = mergeOrderConflict(server, local);

        QStringList ids;
        for (const OrderDish& d : merged.dishes)
            ids << d.guidIdentifier;
        QCOMPARE(ids, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(merged.dishes[0].quantity, 1.0);    // the server's quantity
        // Compares the whole structure, so a comment or modifier lost on the way fails here too.
        QCOMPARE(merged.dishes[2], local.dishes[1]); // the local line whole, unsaved, with its modifier
        QVERIFY(!merged.dishes[2].isSaved);
        QCOMPARE(merged.version, 8);
        QCOMPARE(merged.numberOfClients, 4);
        QCOMPARE(merged.servicePercent, 5.0);
        // "a-stamp" is gone although line A remains, because the marks of a line the server has
        // are the server's.
        QCOMPARE(merged.orderExciseMarks, QList<OrderExciseMark>({{QStringLiteral("B"), QStringLiteral("server-stamp")},
                                                                  {QStringLiteral("C"), QStringLiteral("c-stamp-1")},
                                                                  {QStringLiteral("C"), QStringLiteral("c-stamp-2")}}));
    }

    // With no unsaved line of its own the terminal adds nothing, and the result must equal the
    // server's order in every compared field.
    void nothingLocalOnly()
    {
        OrderDetails server = serverOrder();
        // The local order still has "cli" here, so equality below also proves that the merge does
        // not fill the server's empty field from it.
        server.guidClient.reset();
        OrderDetails local = localOrder();
        // The local marks for A and C stay while their lines are gone; a mark without a surviving
        // local line must not get into the result.
        local.dishes = {dish(QStringLiteral("B"), 9)};
        QCOMPARE(mergeOrderConflict(server, local), server);
        local.dishes.clear(); // a line deleted locally comes back from the server
        QCOMPARE(mergeOrderConflict(server, local), server);
    }

    // Another terminal removed a saved line (with a reason) while this one had it: a merge must not
    // bring it back, or it is billed and cooked again. A line never saved is the waiter's own.
    void savedLineRemovedElsewhereStaysRemoved_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("kept");
        QTest::newRow("saved line the server dropped") << true << false;
        QTest::newRow("line never saved") << false << true;
    }

    void savedLineRemovedElsewhereStaysRemoved()
    {
        QFETCH(bool, saved);
        QFETCH(bool, kept);
        const OrderDetails server = serverOrder(); // A and B
        // Starts equal to the server's order, so line D and its stamp are the only difference.
        OrderDetails local = serverOrder();
        OrderDish gone = dish(QStringLiteral("D"), 2);
        gone.isSaved = saved;
        gone.printed = saved;
        local.dishes.append(gone);
        local.orderExciseMarks.append({QStringLiteral("D"), QStringLiteral("d-stamp")});
        const OrderDetails merged = mergeOrderConflict(server, local);
        const bool hasD = std::any_of(merged.dishes.cbegin(), merged.dishes.cend(),
                                      [](const OrderDish& d) { return d.guidIdentifier == QLatin1String("D"); });
        QCOMPARE(hasD, kept);
        // The stamp must share its line's fate: left behind, it would name a line the order does
        // not have.
        QCOMPARE(merged.orderExciseMarks.contains({QStringLiteral("D"), QStringLiteral("d-stamp")}), kept);
        QCOMPARE(merged.dishes.size(), kept ? 3 : 2);
    }

    // Changes the result at three depths, then compares both inputs with freshly built orders.
    // Storage shared between result and input would show as a difference.
    void inputsUnchanged()
    {
        const OrderDetails server = serverOrder();
        const OrderDetails local = localOrder();
        OrderDetails merged = mergeOrderConflict(server, local);
        merged.dishes[0].quantity = 100;
        // Index 2 is C, placed after the server's A and B, and its modifier came from the local
        // order.
        merged.dishes[2].modifiers[0].quantity = 100;
        merged.orderExciseMarks.clear();
        QCOMPARE(server, serverOrder());
        QCOMPARE(local, localOrder());
    }

    // A three-way merge: a field the terminal left as in the base takes the server's value, and a
    // field it changed keeps the local one, even if the server changed it too.
    void unchangedFieldsTakeTheServersValueChangedOnesKeepTheWaiters()
    {
        OrderDetails base = serverOrder();
        OrderDish modifier = dish(QStringLiteral("Am"), 1);
        modifier.kind = DishKind::modifier;
        modifier.guidOwner = QStringLiteral("A");
        base.dishes[0].modifiers.push_back(modifier);
        base.orderExciseMarks.append({QStringLiteral("A"), QStringLiteral("kept")});
        base.orderExciseMarks.append({QStringLiteral("A"), QStringLiteral("taken-off-there")});

        OrderDetails local = base;
        local.dishes[0].clientsNumber = 2;                 // the waiter moved A to guest 2
        local.dishes[1].takeaway = true;                   // and packed B
        local.dishes.append(dish(QStringLiteral("C"), 1)); // and added C
        // B's stamp is first because serverOrder() put it there and the base appended A's two
        // after it.
        local.orderExciseMarks.removeFirst();              // and took B's stamp off
        local.orderExciseMarks.append({QStringLiteral("C"), QStringLiteral("c-new")});
        local.comment = QStringLiteral("до вікна");

        // Copied from the base, not from local, so the server knows nothing of line C or the
        // waiter's changes.
        OrderDetails server = base;
        server.version = 9;
        server.servicePercent = 10;
        server.dishes[0].clientsNumber = 3;     // another terminal moved A to guest 3: the waiter's move stands
        server.dishes[0].orderOfSubmission = 2; // and put it into course 2
        server.dishes[0].printed = true;
        server.dishes[0].modifiers[0].printed = true;
        server.dishes[1].takeaway = false; // unchanged there
        server.dishes[1].orderOfSubmission = 3;
        server.orderExciseMarks.removeAll({QStringLiteral("A"), QStringLiteral("taken-off-there")});
        server.orderExciseMarks.append({QStringLiteral("B"), QStringLiteral("b-new")});

        // The arguments are base, local, server, while mergeOrderConflict takes the server first.
        // All are the same type, so the compiler would not notice a swap.
        const OrderDetails merged = mergeUnchangedFields(base, local, server);
        QCOMPARE(merged.version, 9);
        QCOMPARE(merged.servicePercent, 10.0);
        QCOMPARE(merged.comment, std::optional<QString>(QStringLiteral("до вікна")));
        QCOMPARE(merged.dishes.size(), 3);
        // Guest was 1 in the base, 2 here and 3 on the server: the local change wins. The course
        // below was 1 in the base and here, so the server's 2 is taken.
        QCOMPARE(merged.dishes[0].clientsNumber, 2);
        QCOMPARE(merged.dishes[0].orderOfSubmission, 2.0);
        QVERIFY(merged.dishes[0].printed);
        // The rule reaches into modifiers, which are matched within their dish.
        QVERIFY(merged.dishes[0].modifiers[0].printed);
        QVERIFY(merged.dishes[1].takeaway);
        QCOMPARE(merged.dishes[1].orderOfSubmission, 3.0);
        QCOMPARE(merged.dishes[2], local.dishes[2]);
        QCOMPARE(merged.guidClient, local.guidClient);
        // A removal on either side holds: "server-stamp" was taken off here, "taken-off-there" on
        // the server. Additions from both sides stay, the local marks first and the server's new
        // ones after them.
        QCOMPARE(merged.orderExciseMarks, QList<OrderExciseMark>({{QStringLiteral("A"), QStringLiteral("kept")},
                                                                  {QStringLiteral("C"), QStringLiteral("c-new")},
                                                                  {QStringLiteral("B"), QStringLiteral("b-new")}}));
    }

    void invalidation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<OrderListInvalidation>("expected");
        QTest::newRow("connected") << "connected" << OrderListInvalidation::none;
        QTest::newRow("created") << "created" << OrderListInvalidation::refresh;
        QTest::newRow("updated") << "updated" << OrderListInvalidation::refresh;
        QTest::newRow("deleted") << "deleted" << OrderListInvalidation::evictDetailsAndRefresh;
        // A type the terminal does not know must leave the list alone.
        QTest::newRow("unknown") << "renamed" << OrderListInvalidation::none;
    }

    void invalidation()
    {
        QFETCH(QString, type);
        QFETCH(OrderListInvalidation, expected);
        QCOMPARE(orderListInvalidationFor(type), expected);
    }

    // Only the lines decide: the excise mark and the guest count are still there when the order
    // counts as empty.
    void emptyOrder()
    {
        OrderDetails o = serverOrder();
        QVERIFY(!isEmptyOrder(o));
        o.dishes.clear();
        o.sum = 100; // whatever else it holds
        QVERIFY(isEmptyOrder(o));
    }
};

// No widget or window is involved, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
