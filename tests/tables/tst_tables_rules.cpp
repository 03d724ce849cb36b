/*
 * Calls the tables:: and table_actions:: functions on small hand-built orders, documents and
 * employees and compares the results, without a window, a server or stored data. The builders at
 * the top give plausible defaults, and a test overwrites the fields it is about. Results are
 * mostly reduced to ids, action keys or display texts, so one comparison covers both which entries
 * came back and in what order. The _data slots hold tables of cases which the slot of the same
 * name then reads row by row. The tests share no state and can run in any order.
 */
#include "network/api_errors.h"
#include "ui/tables/hourglass_sync_indicator.h"
#include "ui/tables/table_actions.h"
#include "ui/tables/tables_rules.h"

#include <QTest>

using namespace zarn;

namespace {

// Builds a summary as the order list holds it. The guid and guidClient are equal here, and a test
// that needs them to differ sets guidClient afterwards. A negative id makes a local order that the
// server has not numbered yet. The sum of 100 shows up in a result if a test forgets to replace
// it.
Order order(qint64 id, const QString& guid, std::optional<QString> lastActivity = std::nullopt)
{
    Order o;
    o.id = id;
    o.guid = guid;
    o.guidClient = guid;
    o.createdDate = QStringLiteral("2026-12-15T18:05:00");
    o.lastActivityAt = lastActivity;
    o.sum = 100;
    o.backgroundColor = QStringLiteral("255, 255, 255");
    return o;
}

// The course lands in orderOfSubmission, where 0 marks a line still held back from the kitchen.
// The default of 1 therefore gives an ordinary line that pendingDeferredLines() does not report.
OrderDish dish(const QString& id, double quantity, double price, double course = 1)
{
    OrderDish d;
    d.name = QStringLiteral("Борщ");
    d.guidIdentifier = id;
    d.quantity = quantity;
    d.price = price;
    d.orderOfSubmission = course;
    return d;
}

// Builds a full document with the same guid rule as order(), so the two match when given the same
// id and guid. The version is optional because a queued or unversioned document has none to
// compare.
OrderDetails documentOf(qint64 id, const QString& guid, std::optional<qint64> version, const QList<OrderDish>& dishes)
{
    OrderDetails d = OrderDetails::createNew();
    d.id = id;
    d.guid = guid;
    d.guidClient = guid;
    d.version = version;
    d.dishes = dishes;
    return d;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the filtering.
QList<qint64> ids(const QList<Order>& orders)
{
    QList<qint64> out;
    for (const Order& o : orders)
        out.append(o.id);
    return out;
}

// The id is fixed at 7, which waiterFilterTakesTheWaitersDocuments() relies on to tell this
// employee from number 8. Each name in granted becomes a permission switched on, while the role is
// kept apart from them.
Employee employee(const QString& role, const QStringList& granted = {})
{
    Employee e;
    e.id = 7;
    e.name = QStringLiteral("Олена");
    e.role = role;
    for (const QString& p : granted)
        e.permissions.append({p, true});
    return e;
}

// Turns the menu into its action keys in menu order, so a wrong position fails a test just as a
// missing entry does.
QStringList keys(const QList<TableActionItem>& items)
{
    QStringList out;
    for (const TableActionItem& s : items)
        out.append(table_actions::actionKey(s.action));
    return out;
}

} // namespace

// The tables screen's pure rules: the order list's composition, order and filters, the card's
// texts and colours, and which table actions an employee gets.
class TestTablesRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localOrdersFirstThenByLastActivity()
    {
        // Order 4 has no activity but was created at 18:05. If the creation time stood in for the
        // missing activity, 4 would land between 9 (19:00) and 8 (18:00) instead of at the end.
        // Orders 3 and 8 share 18:00 to force the tie.
        QList<Order> list{order(3, QStringLiteral("c"), QStringLiteral("2026-12-15T18:00:00")),
                          order(-5, QStringLiteral("l5")),
                          order(4, QStringLiteral("d")),
                          order(9, QStringLiteral("e"), QStringLiteral("2026-12-15T19:00:00")),
                          order(-1, QStringLiteral("l1")),
                          order(8, QStringLiteral("f"), QStringLiteral("2026-12-15T18:00:00"))};
        tables::sortOrderList(list);
        // -1 before -5; then the newest activity; equal activity by id, newest first; none last.
        QCOMPARE(ids(list), (QList<qint64>{-1, -5, 9, 8, 3, 4}));
    }

    void queuedOrderAndItsServerCopyAreOneCard()
    {
        // The queued order and the server copy carry different ids, -1 and 12, so the guids alone
        // show that they are one order.
        OrderDetails queued{};
        queued.id = -1;
        queued.guid = QStringLiteral("server-guid");
        queued.guidClient = QStringLiteral("client-guid");
        queued.table.number = 4;
        // Lines at a rounding boundary: 3 × 47.55 = 142.65 exactly in kopecks.
        queued.dishes = {dish(QStringLiteral("a"), 3, 47.55)};
        // The server copy is newer by activity and has a sum of 10. Neither may win: the card that
        // remains is the queued one, with its own table and the total of its dishes.
        Order serverCopy = order(12, QStringLiteral("server-guid"), QStringLiteral("2026-12-15T19:00:00"));
        serverCopy.guidClient = QStringLiteral("client-guid");
        serverCopy.sum = 10;
        const Order other = order(13, QStringLiteral("other"), QStringLiteral("2026-12-15T18:00:00"));

        const QList<Order> list =
            tables::composeOrderList({serverCopy, other}, {queued}, nullptr, QStringLiteral("НеОкруглять"));
        // One card is left for the pair and it is the local one, so it also moves ahead of order
        // 13.
        QCOMPARE(ids(list), (QList<qint64>{-1, 13}));
        QCOMPARE(list[0].table, QStringLiteral("4"));
        QCOMPARE(tables::amountText(list[0]), QStringLiteral("142.65 ₴"));
    }

    void composeCorrectsAmountsFromNewerDocuments()
    {
        // The sum of 1 is wrong on purpose, so the expected text can come from nothing but a
        // document.
        Order summary = order(5, QStringLiteral("g5"));
        summary.version = 3;
        summary.sum = 1;
        OrderDetails older;
        older.id = 5;
        older.guid = QStringLiteral("g5");
        older.version = 2;
        older.dishes = {dish(QStringLiteral("x"), 1, 500)};
        // Copied before the version and dishes are replaced, so both documents point at the same
        // order and differ just in those two fields.
        OrderDetails newer = older;
        newer.version = 3;
        newer.dishes = {dish(QStringLiteral("x"), 2, 33.35), dish(QStringLiteral("y"), 1, 0.1)};
        const QList<OrderDetails> docs{older, newer};
        const QList<Order> list = tables::composeOrderList({summary}, {}, &docs, QStringLiteral("НеОкруглять"));
        // Version 2 is behind the summary's 3, so its 500.00 is ignored. Version 3 equals the
        // summary's and that is enough to be used: 2 × 33.35 + 0.10 = 66.80.
        QCOMPARE(tables::amountText(list[0]), QStringLiteral("66.80 ₴"));
    }

    // The card of a queued edit shows the edit's own total: a server copy of the same version is
    // older than the edit, whatever its version says (it showed the server's 35.00 beside the
    // 130.00 of dishes the edit holds).
    void queuedEditKeepsItsOwnTotal()
    {
        // Both documents have the same id, guid and version, so nothing inside them tells which is
        // newer. The edit is known by being passed in the queued list.
        const OrderDetails server = documentOf(5, QStringLiteral("g5"), 3, {dish(QStringLiteral("x"), 1, 35)});
        const OrderDetails queued = documentOf(5, QStringLiteral("g5"), 3,
                                               {dish(QStringLiteral("x"), 1, 35), dish(QStringLiteral("y"), 1, 95)});
        Order summary = order(5, QStringLiteral("g5"));
        summary.version = 3;
        summary.sum = 35;
        const Order other = order(6, QStringLiteral("g6"));
        QList<Order> shown =
            tables::composeOrderList({summary, other}, {queued}, nullptr, QStringLiteral("НеОкруглять"));
        // The edit of a server order keeps its positive id, so it is not moved to the front as a
        // local order would be, and it stands at index 1 below.
        QCOMPARE(ids(shown), (QList<qint64>{6, 5}));
        QCOMPARE(tables::amountText(shown[1]), QStringLiteral("130.00 ₴"));

        // Order 6 starts with the default 100 and no version. Its document, also without a
        // version, replaces that with 2 × 12.50 = 25.00.
        const OrderDetails otherDocument =
            documentOf(6, QStringLiteral("g6"), std::nullopt, {dish(QStringLiteral("z"), 2, 12.5)});
        // Works on the list already shown, changing its amounts in place. The server document for
        // order 5 is passed too and would pull the card down to 35.00 if the queued list did not
        // take precedence.
        tables::reconcileShownAmounts(shown, {server, otherDocument}, {queued}, QStringLiteral("НеОкруглять"));
        QCOMPARE(tables::amountText(shown[1]), QStringLiteral("130.00 ₴"));
        QCOMPARE(tables::amountText(shown[0]), QStringLiteral("25.00 ₴")); // the others still follow the server
    }

    // A weighed line of a queued order is shown as the kopecks it rounds to: 0.345 kg × 29.00 is
    // 10.01, the figure the order screen shows and the server gets.
    void queuedWeighedLineShowsWholeKopecks()
    {
        // Two equal lines show where the rounding happens. Each is 10.005 and rounds to 10.01,
        // which makes 20.02; adding first and rounding once would give 20.01.
        const OrderDetails queued =
            documentOf(-1, QStringLiteral("w"), std::nullopt,
                       {dish(QStringLiteral("a"), 0.345, 29), dish(QStringLiteral("b"), 0.345, 29)});
        const QList<Order> list = tables::composeOrderList({}, {queued}, nullptr, QStringLiteral("НеОкруглять"));
        QCOMPARE(tables::amountText(list[0]), QStringLiteral("20.02 ₴"));
    }

    // Converting a double that is out of range to an integer is undefined in C++, so the size has
    // to be checked before the conversion. The test asks just for the right sign, not for a
    // particular limit value.
    void amountsBeyondTheRangeDoNotOverflow()
    {
        Order o = order(1, QStringLiteral("g"));
        o.sum = 1e300;
        // In kopecks this is 9.3e18, slightly above the 9.22e18 that a signed 64-bit integer can
        // hold, so the fee is too large even without the sum.
        o.serviceFee = 9.3e16;
        QVERIFY(tables::orderTotalKopecks(o) > 0);
        o.sum = -1e300;
        o.serviceFee = 0;
        QVERIFY(tables::orderTotalKopecks(o) < 0);
    }

    // The query is a lower bound on the order's total. Orders 1 to 4 come to 1.49, 1.50, 2.00 and
    // 100.00, and order 5 has no sum, so "1,5" keeps 2, 3 and 4.
    void amountSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::newRow("comma") << QStringLiteral("1,5") << QList<qint64>{2, 3, 4};
        QTest::newRow("point") << QStringLiteral("1.5") << QList<qint64>{2, 3, 4};
        // Order 4 has a sum of 90 and reaches 100 just with its fee of 10, so the filter has to
        // use the same total the card shows.
        QTest::newRow("fee counts") << QStringLiteral("100") << QList<qint64>{4};
        QTest::newRow("blanks around") << QStringLiteral("  2 ") << QList<qint64>{3, 4};
        // Text that is not a number switches the filter off instead of emptying the list. Even
        // order 5, which has no sum, stays visible while the user is still typing.
        QTest::newRow("no number keeps all") << QStringLiteral("abc") << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("two commas is no number") << QStringLiteral("1,5,0") << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("empty keeps all") << QString() << QList<qint64>{1, 2, 3, 4, 5};
    }

    void amountSearch()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, kept);
        QList<Order> list;
        // 1.49 is one kopeck below the bound of 1.5 and 1.5 lies exactly on it, so an equal amount
        // must be kept.
        const double sums[] = {1.49, 1.5, 2.0, 90.0};
        for (int i = 0; i < 4; ++i) {
            Order o = order(i + 1, QStringLiteral("g%1").arg(i));
            o.sum = sums[i];
            list.append(o);
        }
        list[3].serviceFee = 10; // 90 + 10 = 100
        // A missing sum counts as zero, so this order drops out as soon as the query is a positive
        // number.
        Order noSum = order(5, QStringLiteral("g5"));
        noSum.sum.reset();
        list.append(noSum);
        QCOMPARE(ids(tables::filterByAmount(list, query)), kept);
    }

    // The screen prints "1 000.50 ₴"; the same figure typed back, with any blank between the
    // thousands, filters as the plain number does.
    void amountWithThousandsSpacesFilters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("kept");
        // The bound becomes 1000, which drops 999.99 and keeps the order of exactly 1000.00.
        QTest::newRow("space") << QStringLiteral("1 000") << QList<qint64>{2, 3, 4};
        QTest::newRow("space and comma") << QStringLiteral("1 000,50") << QList<qint64>{3, 4};
        QTest::newRow("no-break space") << QStringLiteral("1\u00A0000,50") << QList<qint64>{3, 4};
        // One kopeck above order 3's 1000.50, so that order falls out and 1500.00 is left.
        QTest::newRow("narrow no-break space") << QStringLiteral("1\u202F000.51") << QList<qint64>{4};
        QTest::newRow("a tab and spaces around") << QStringLiteral(" 1\t500 ") << QList<qint64>{4};
        // Two gaps have to be removed here. The empty result proves the text was read as a number,
        // since unreadable text would have kept all four orders.
        QTest::newRow("millions") << QStringLiteral("1 000 000") << QList<qint64>{};
    }

    void amountWithThousandsSpacesFilters()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, kept);
        QList<Order> list;
        const double sums[] = {999.99, 1000.0, 1000.5, 1500.0};
        for (int i = 0; i < 4; ++i) {
            Order o = order(i + 1, QStringLiteral("g%1").arg(i));
            o.sum = sums[i];
            list.append(o);
        }
        QCOMPARE(ids(tables::filterByAmount(list, query)), kept);
    }

    void amountOfSeveralLinesAtABoundaryIsNotCutByBinaryFractions()
    {
        Order o = order(1, QStringLiteral("g"));
        o.sum = 0.1 + 0.2 + 1.2; // 1.5000000000000002 or 1.4999999999999998 in binary
        // The comparison has to be made in whole kopecks, 150 against 150. On raw doubles a sum a
        // hair below 1.5 would be filtered out although the card prints 1.50.
        QCOMPARE(ids(tables::filterByAmount({o}, QStringLiteral("1,5"))), QList<qint64>{1});
        // Cutting off the digits after the second would print 142.49, so the text has to come from
        // rounding.
        o.sum = 142.49999999999997;
        QCOMPARE(tables::amountText(o), QStringLiteral("142.50 ₴"));
    }

    // The query is trimmed and matched anywhere in the table's name without regard to case,
    // Cyrillic letters included. Thus "2" finds "Зал-12", and a query of blanks filters nothing.
    void tableSearch()
    {
        Order a = order(1, QStringLiteral("a"));
        a.table = QStringLiteral("Зал-12");
        Order b = order(2, QStringLiteral("b"));
        b.table = QStringLiteral("3");
        QCOMPARE(ids(tables::filterByTable({a, b}, QStringLiteral(" зал "))), QList<qint64>{1});
        QCOMPARE(ids(tables::filterByTable({a, b}, QStringLiteral("2"))), QList<qint64>{1});
        QCOMPARE(ids(tables::filterByTable({a, b}, QStringLiteral("   "))), (QList<qint64>{1, 2}));
    }

    // Names are trimmed before they are compared, which puts orders 1 and 4 together. An empty
    // name and one that was not set share the group "Без офіціанта". Inside a group the orders
    // keep their incoming sequence.
    void groupsByWaiterName()
    {
        Order a = order(1, QStringLiteral("a"));
        a.employee = QStringLiteral(" Марія ");
        Order b = order(2, QStringLiteral("b"));
        b.employee = QString();
        Order c = order(3, QStringLiteral("c"));
        c.employee = QStringLiteral("Андрій");
        Order d = order(4, QStringLiteral("d"));
        d.employee = QStringLiteral("Марія");
        Order e = order(5, QStringLiteral("e"));
        const auto groups = tables::groupByWaiter({a, b, c, d, e});
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].first, QStringLiteral("Андрій"));
        // The group without a waiter has no reserved place at either end. Its label sorts among
        // the names, here between "Андрій" and "Марія".
        QCOMPARE(groups[1].first, QStringLiteral("Без офіціанта"));
        QCOMPARE(ids(groups[1].second), (QList<qint64>{2, 5}));
        QCOMPARE(groups[2].first, QStringLiteral("Марія"));
        QCOMPARE(ids(groups[2].second), (QList<qint64>{1, 4}));
    }

    void waiterFilterTakesTheWaitersDocuments()
    {
        OrderDetails mine;
        mine.id = 4;
        mine.employee = employee(QStringLiteral("WAITER"));
        // A copy with the same name and role, where just the employee id changes to 8. Matching by
        // name would wrongly return document 5 as well.
        OrderDetails theirs = mine;
        theirs.id = 5;
        theirs.employee->id = 8;
        // Has no employee at all, so it belongs to nobody and must be passed over without reading
        // an id.
        OrderDetails nobody;
        nobody.id = 6;
        QCOMPARE(tables::waiterOrderIds({mine, theirs, nobody}, employee(QStringLiteral("WAITER"))), QSet<qint64>{4});
    }

    void stripeColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected"); // invalid: the theme's border colour
        // Three high parts make a colour too pale to see as a stripe, so none is returned. The row
        // "two of three high" shows that a single low part is enough to keep the colour.
        QTest::newRow("near white") << QStringLiteral("255, 255, 250") << QColor();
        QTest::newRow("white") << QStringLiteral("255,255,255") << QColor();
        QTest::newRow("one part not a number") << QStringLiteral("12, x, 3") << QColor();
        QTest::newRow("two parts") << QStringLiteral("12, 200") << QColor();
        QTest::newRow("colour") << QStringLiteral("12, 200, 3") << QColor(12, 200, 3);
        QTest::newRow("two of three high") << QStringLiteral("255, 250, 3") << QColor(255, 250, 3);
        // The range is checked for each part from 0 to 255. A value outside it discards the whole
        // colour and is not clamped to the nearest end.
        QTest::newRow("all above the range") << QStringLiteral("256, 256, 256") << QColor();
        QTest::newRow("one above the range") << QStringLiteral("300, 20, 5") << QColor();
        QTest::newRow("one below the range") << QStringLiteral("12, -1, 5") << QColor();
        QTest::newRow("the ends of the range") << QStringLiteral("0, 255, 0") << QColor(0, 255, 0);
    }

    void stripeColour()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        const std::optional<QColor> colour = tables::stripeColor(text);
        // Whether there is a colour is checked first, so returning a set but invalid QColor for a
        // bad text would fail here.
        QCOMPARE(colour.has_value(), expected.isValid());
        if (colour) QCOMPARE(*colour, expected);
    }

    void cardStateAndTexts()
    {
        Order local = order(-1, QStringLiteral("l"));
        QCOMPARE(tables::cardState(local, false), tables::V2TableCardState::unsent);
        QCOMPARE(tables::cardState(local, true), tables::V2TableCardState::rejected);
        // The rejected flag matters just for a local order. One with a server id stays normal even
        // when the flag is set.
        QCOMPARE(tables::cardState(order(3, QStringLiteral("s")), true), tables::V2TableCardState::normal);
        QCOMPARE(tables::createdTimeText(QStringLiteral("2026-12-15T08:05:00")), QStringLiteral("15.12 08:05"));
        // The server may send fractions of a second, and the text has to be the same with and
        // without them.
        QCOMPARE(tables::createdTimeText(QStringLiteral("2026-12-15T08:05:00.123")), QStringLiteral("15.12 08:05"));
        Order noSum = order(1, QStringLiteral("n"));
        // With no sum the fee alone makes the total, so the card shows 0 + 12.50 and not a blank.
        noSum.sum.reset();
        noSum.serviceFee = 12.5;
        QCOMPARE(tables::amountText(noSum), QStringLiteral("12.50 ₴"));
    }

    void cashLine()
    {
        // The current day is passed in, so the result does not depend on when the tests run.
        const QDate today(2026, 12, 15);
        const auto open = tables::cashLine(QDateTime(today, QTime(8, 0)), today);
        QCOMPARE(open.text, QStringLiteral("касу відкрито"));
        QVERIFY(open.open);
        // Opened one day earlier, the till no longer counts as open and the line shows the date of
        // that opening.
        const auto old = tables::cashLine(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), today);
        QCOMPARE(old.text, QStringLiteral("каса: 14.12.26"));
        QVERIFY(!old.open);
        // A time of zero milliseconds stands for no known opening, so a dash appears in place of a
        // date in 1970.
        QCOMPARE(tables::cashLine(QDateTime::fromMSecsSinceEpoch(0), today).text, QStringLiteral("каса: —"));
    }

    // The arguments are the current time, the time counted from and, for isIdle(), the limit in
    // milliseconds. Passing the times in lets the edges be tested to the millisecond without
    // waiting.
    void idleAndBackgroundGrace()
    {
        const qint64 login = 1'000'000;
        // A limit of zero or below turns the idle check off, however long ago the last activity
        // was.
        QVERIFY(!tables::isIdle(login + 10'000'000, login, -1));
        QVERIFY(!tables::isIdle(login + 10'000'000, login, 0));
        // Exactly at the limit is not idle yet; one millisecond more is.
        QVERIFY(!tables::isIdle(login + 600'000, login, 600'000));
        QVERIFY(tables::isIdle(login + 600'001, login, 600'000));
        // The grace period includes its last moment: 30 000 ms still counts as a quick return and
        // 30 001 does not.
        QVERIFY(tables::returnedWithinGrace(login + 30'000, login));
        QVERIFY(!tables::returnedWithinGrace(login + 30'001, login));
        QVERIFY(!tables::returnedWithinGrace(login + 30'002, login));
    }

    // Each row sets role, permissions and order state and lists the whole menu in order. The ids
    // are written as qint64(5) because QTest checks the type of each value against its column, and
    // a plain 5 would be an int.
    void tableActions_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("deferredLines");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("waiter, printed: nothing") << "WAITER" << none << qint64(5) << true << false << false << none;
        QTest::newRow("waiter, unprinted: comment only")
            << "WAITER" << none << qint64(5) << false << false << false << QStringList{"comment"};
        // Held lines add the sending action for a plain waiter too, so it needs no permission.
        QTest::newRow("waiter with deferred lines")
            << "WAITER" << none << qint64(5) << false << false << true << QStringList{"comment", "sendToKitchen"};
        // The two permissions add their actions to the waiter's menu without changing the role.
        // Moving the table, notifying and changing the category still do not appear.
        QTest::newRow("waiter with both permissions")
            << "WAITER" << QStringList{permission::changeOrderEmployee, permission::deleteOrders} << qint64(5) << false
            << false << false << QStringList{"changeEmployee", "comment", "delete"};
        // No permission is granted here, so the role alone opens the full menu.
        QTest::newRow("admin, everything") << "ADMIN" << none << qint64(5) << false << false << true
                                           << QStringList{"changeEmployee", "changeTable",    "comment", "notify",
                                                          "sendToKitchen",  "changeCategory", "delete"};
        // While the server is processing the order, the actions that would change its contents go
        // away, including sending although there are held lines.
        QTest::newRow("admin, processing")
            << "ADMIN" << none << qint64(5) << false << true << true << QStringList{"changeTable", "notify"};
        // Just one permission is granted, so changeTable, notify and changeCategory come from the
        // role. The comment is missing because the order is printed.
        QTest::newRow("cashier without delete, printed")
            << "MANAGER" << QStringList{permission::changeOrderEmployee} << qint64(5) << true << false << false
            << QStringList{"changeEmployee", "changeTable", "notify", "changeCategory"};
        // Compared with the full menu, sendToKitchen and changeCategory are gone although there
        // are held lines: a local order is not on the server yet.
        QTest::newRow("admin, local order")
            << "ADMIN" << none << qint64(-1) << false << false << true
            << QStringList{"changeEmployee", "changeTable", "comment", "notify", "delete"};
    }

    void tableActions()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, granted);
        QFETCH(qint64, id);
        QFETCH(bool, printed);
        QFETCH(bool, pending);
        QFETCH(bool, deferredLines);
        QFETCH(QStringList, expected);
        TableActionContext context;
        context.employee = employee(role, granted);
        context.order = order(id, QStringLiteral("g"));
        context.order.isPrinted = printed;
        context.order.syncPending = pending;
        // Held true for all rows, as sending depends on it. The case without a document is in
        // completeOrderOffersAdministratorsNoEdits().
        context.documentCached = true;
        context.hasPendingDeferredLines = deferredLines;
        QCOMPARE(keys(table_actions::buildTableActionItems(context)), expected);
    }

    void completeOrderOffersAdministratorsNoEdits()
    {
        TableActionContext context;
        context.employee = employee(QStringLiteral("ADMIN"));
        context.order = order(5, QStringLiteral("g"));
        context.order.isComplete = true;
        // A completed order leaves an administrator the same two actions as one being processed.
        QCOMPARE(keys(table_actions::buildTableActionItems(context)), (QStringList{"changeTable", "notify"}));
        context.documentCached = false;
        // Cleared again so that the missing document is the one reason left for sendToKitchen to
        // be absent.
        context.order.isComplete = false;
        context.hasPendingDeferredLines = true; // without the document nothing can be released
        QVERIFY(!keys(table_actions::buildTableActionItems(context)).contains(QStringLiteral("sendToKitchen")));
    }

    void actionSubtitles()
    {
        TableActionContext context;
        context.employee = employee(QStringLiteral("ADMIN"));
        context.order = order(5, QStringLiteral("g"));
        context.order.table = QStringLiteral("12");
        context.order.comment = QStringLiteral("  без цибулі  ");
        context.waiterName = QStringLiteral("Марія");
        const auto items = table_actions::buildTableActionItems(context);
        // The positions rely on the administrator's fixed menu order: changeEmployee, changeTable,
        // comment, and delete at the end.
        QCOMPARE(items[0].subtitle, std::optional<QString>(QStringLiteral("Марія")));
        QCOMPARE(items[1].subtitle, std::optional<QString>(QStringLiteral("12")));
        // The comment goes through the preview, which also strips the blanks around it.
        QCOMPARE(items[2].subtitle, std::optional<QString>(QStringLiteral("без цибулі")));
        QVERIFY(items.last().danger);
        QCOMPARE(items.last().title, QStringLiteral("Видалити стіл"));
    }

    void commentPreview()
    {
        const QString exactly24 = QStringLiteral("абвгдеєжзиіїйклмнопрстуф");
        // Guards the sample itself: with a letter lost or added, the checks below would no longer
        // sit on the limit.
        QCOMPARE(exactly24.size(), 24);
        QCOMPARE(table_actions::commentPreview(exactly24), std::optional<QString>(exactly24));
        // The limit is 24 characters before the ellipsis, so a shortened text is 25 long.
        QCOMPARE(table_actions::commentPreview(exactly24 + QStringLiteral("х")),
                 std::optional<QString>(exactly24 + QStringLiteral("…")));
        // A blank comment and a missing one both give no subtitle, so the menu entry has no empty
        // second line.
        QCOMPARE(table_actions::commentPreview(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(table_actions::commentPreview(std::nullopt), std::nullopt);
        // 23 letters and an emoji (two UTF-16 units) are 24 characters: shown whole.
        const QString withEmoji = exactly24.left(23) + QStringLiteral("🍷");
        QCOMPARE(table_actions::commentPreview(withEmoji), std::optional<QString>(withEmoji));
        // Cutting by UTF-16 units would stop after 24 of them, in the middle of the emoji's pair,
        // and leave a broken character before the ellipsis.
        QCOMPARE(table_actions::commentPreview(withEmoji + QStringLiteral("!")),
                 std::optional<QString>(withEmoji + QStringLiteral("…")));
    }

    void pendingDeferredLines()
    {
        OrderDetails doc;
        // One line is held, one has a course already, and one is held but has no identifier. The
        // last cannot be named in a request, so it must not be reported.
        doc.dishes = {dish(QStringLiteral("held"), 1, 10, 0), dish(QStringLiteral("sent"), 1, 10, 1),
                      dish(QString(), 1, 10, 0)};
        QVERIFY(table_actions::pendingDeferredLineIdentifiers(doc).isEmpty()); // no category
        OrderCategory category;
        // Lines without a course count as held just when the order's category is a deferred one.
        // Neither a missing category nor this one qualifies.
        category.deferred = false;
        doc.orderCategory = category;
        QVERIFY(!table_actions::hasPendingDeferredLines(doc));
        doc.orderCategory->deferred = true;
        QCOMPARE(table_actions::pendingDeferredLineIdentifiers(doc), QStringList{QStringLiteral("held")});
        // Giving the line a course releases it. The line without an identifier is still at 0 but
        // does not keep the result true.
        doc.dishes[0].orderOfSubmission = 2;
        QVERIFY(!table_actions::hasPendingDeferredLines(doc));
    }

    void header()
    {
        Order o = order(5, QStringLiteral("g"));
        o.table = QStringLiteral("7");
        o.sum = 120.5;
        o.serviceFee = 12.05;
        QCOMPARE(table_actions::headerTitle(o), QStringLiteral("Стіл 7"));
        // The total is 120.50 + 12.05 = 132.55. A missing number becomes a dash, while a missing
        // waiter drops out together with the separator before it.
        QCOMPARE(table_actions::headerSubtitle(o, std::nullopt), QStringLiteral("№ - · 132.55 ₴"));
        o.number = QStringLiteral("ЗМ-00012");
        QCOMPARE(table_actions::headerSubtitle(o, QStringLiteral("Марія")),
                 QStringLiteral("№ ЗМ-00012 · 132.55 ₴ · Марія"));
    }

    // A known code gets fixed wording, and just the printed case differs between commenting and
    // deleting. For an unknown code the server's message is shown, and without one each action
    // falls back to its own general text.
    void refusalTexts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("deletion");
        QTest::newRow("printed") << R"({"code":"ORDER_PRINTED"})"
                                 << "Замовлення з пречеком — лише читання"
                                 << "Стіл з пречеком — спочатку скасуйте пречек у замовленні";
        QTest::newRow("closed") << R"({"code":"ORDER_CLOSED"})"
                                << "Замовлення вже оплачено/проведено"
                                << "Замовлення вже оплачено/проведено";
        QTest::newRow("processing") << R"({"code":"ORDER_SYNC_PENDING"})"
                                    << "Замовлення обробляється — спробуйте за кілька секунд"
                                    << "Замовлення обробляється — спробуйте за кілька секунд";
        QTest::newRow("other code with message") << R"({"code":"X","message":"Стіл зайнятий"})"
                                                 << "Стіл зайнятий"
                                                 << "Стіл зайнятий";
        QTest::newRow("other code without message") << R"({"code":"X"})"
                                                    << "Не вдалося зберегти коментар"
                                                    << "Не вдалося видалити стіл";
    }

    void refusalTexts()
    {
        QFETCH(QString, body);
        QFETCH(QString, comment);
        QFETCH(QString, deletion);
        // The functions take an exception_ptr, so the test can wrap the error directly without
        // throwing and catching it.
        const auto error = std::make_exception_ptr(VersionConflictException::fromBody(body));
        QCOMPARE(table_actions::commentSaveErrorText(error), comment);
        QCOMPARE(table_actions::deleteErrorText(error), deletion);
        // The transport error's own text, "no route", must not reach the user; the general text
        // takes its place.
        const auto other = std::make_exception_ptr(TransportException(QStringLiteral("no route")));
        QCOMPARE(table_actions::commentSaveErrorText(other), QStringLiteral("Не вдалося зберегти коментар"));
        QCOMPARE(table_actions::deleteErrorText(other), QStringLiteral("Не вдалося видалити стіл"));
    }

    // One cycle lasts 1400 ms: the top glyph up to 559, the bottom glyph still until about 770,
    // then a turn of 180 degrees to the end. The middle of that turn is (770 + 1400) / 2 = 1085,
    // where the angle should be 90.
    void hourglassCycle()
    {
        using H = HourglassSyncIndicator;
        QCOMPARE(H::frameAt(0).glyph, TableIcon::hourglassTop);
        QCOMPARE(H::frameAt(559).glyph, TableIcon::hourglassTop);
        QCOMPARE(H::frameAt(560).glyph, TableIcon::hourglassBottom);
        QCOMPARE(H::frameAt(560).angle, 0.0);
        QCOMPARE(H::frameAt(769).angle, 0.0);
        QVERIFY(qAbs(H::frameAt(1085).angle - 90.0) < 0.5); // half way, the eased turn is half done
        QVERIFY(H::frameAt(1000).angle < 90.0 - 10);        // slow start
        QVERIFY(H::frameAt(1399).angle > 179.0);
        QCOMPARE(H::frameAt(1400).glyph, TableIcon::hourglassTop);
        // 4800 ms is three full cycles plus 600, so the phase has to come from the remainder and
        // falls in the bottom glyph's part.
        QCOMPARE(H::frameAt(1400 * 3 + 600).glyph, TableIcon::hourglassBottom);
    }
};

// Starts a core application without a GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTablesRules)
#include "tst_tables_rules.moc"
