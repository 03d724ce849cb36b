/*
 * Checks the functions behind the list of paid orders: naming and classing a payment, formatting
 * amounts, choosing the shift's orders, sorting, counting payment types and filtering. Most tests
 * come in pairs, where Qt Test runs the "_data" slot first and then the slot of the same name once
 * per row. Orders are built by paid() and results are mostly compared as id lists through idsOf(),
 * so a row checks both which orders remain and in what sequence. The tests share no changing state
 * and can run alone.
 */
#include "model/order_amounts.h"
#include "ui/tables/completed_orders.h"

#include <QTest>

using namespace zarn;

namespace {

// A paid order of the list. An empty guid or name stands for one the back office did not give.
Order paid(qint64 id, const QString& guid, const QString& name, const QString& paidAt, double sum = 100)
{
    Order o;
    o.id = id;
    o.number = QStringLiteral("N%1").arg(id);
    o.guid = QStringLiteral("order-%1").arg(id);
    o.guidClient = o.guid;
    o.createdDate = QStringLiteral("2026-05-04T09:00:00");
    o.sum = sum;
    o.isComplete = true;
    o.table = QString::number(id);
    // The test is isNull(), not isEmpty(): QString() leaves a field as it was, while
    // QStringLiteral("") and blanks are stored. The rows for blank names and blank payment times
    // depend on that difference.
    if (!guid.isNull()) o.paymentTypeGuid = guid;
    if (!name.isNull()) o.paymentTypeName = name;
    if (!paidAt.isNull()) o.paidAt = paidAt;
    return o;
}

// Keeps the order of the list, so comparing ids also checks the sorting.
QList<qint64> idsOf(const QList<Order>& orders)
{
    QList<qint64> ids;
    for (const Order& o : orders)
        ids.append(o.id);
    return ids;
}

const QString kCash = QStringLiteral("cash-guid");
const QString kCard = QStringLiteral("card-guid");

} // namespace

// Test data columns are stored by metatype, so types used with addColumn() and QFETCH() are
// declared here, outside any namespace as the macro demands.
Q_DECLARE_METATYPE(std::optional<CompletedOrdersPaymentFilter>)
Q_DECLARE_METATYPE(CompletedOrdersSearchMode)

class TestCompletedOrders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paymentKindFromTheName_data()
    {
        QTest::addColumn<QString>("paymentTypeName");
        QTest::addColumn<QString>("paymentType");
        QTest::addColumn<std::optional<CompletedOrdersPaymentFilter>>("kind");
        using K = CompletedOrdersPaymentFilter;
        const std::optional<K> none;
        QTest::newRow("cash") << QStringLiteral("Готівка") << QString() << std::optional<K>(K::cash);
        // "Безготівковий" contains "готівк" and "Cashless" contains "cash", so cashless has to be
        // recognised before cash or these rows would come out as cash.
        QTest::newRow("cashless before cash")
            << QStringLiteral("Безготівковий розрахунок") << QString() << std::optional<K>(K::cashless);
        QTest::newRow("short cashless") << QStringLiteral("БЕЗНАЛ") << QString() << std::optional<K>(K::cashless);
        QTest::newRow("english cashless") << QStringLiteral("Cashless") << QString() << std::optional<K>(K::cashless);
        QTest::newRow("russian cash") << QStringLiteral("Наличные") << QString() << std::optional<K>(K::cash);
        // A name of blanks counts as missing; only then does the code decide, and it is matched
        // without its blanks.
        QTest::newRow("the code when there is no name")
            << QStringLiteral("  ") << QStringLiteral(" CASH ") << std::optional<K>(K::cash);
        // "cash" inside a longer English name proves nothing about the payment, so the expected
        // kind is none.
        QTest::newRow("cash only as the whole word") << QStringLiteral("cash register") << QString() << none;
        QTest::newRow("card") << QStringLiteral("Платіжна картка") << QString() << std::optional<K>(K::paymentSystem);
        QTest::newRow("russian payment") << QStringLiteral("Платежная система") << QString()
                                         << std::optional<K>(K::paymentSystem);
        QTest::newRow("english card") << QStringLiteral("Card") << QString() << std::optional<K>(K::paymentSystem);
        // "Термінал" ends in the same letters "нал" with which "Наличные" begins, so a loose
        // search for them would take a terminal for cash.
        QTest::newRow("terminal") << QStringLiteral("Термінал Приват") << QString()
                                  << std::optional<K>(K::paymentSystem);
        QTest::newRow("something else") << QStringLiteral("Подарунковий сертифікат") << QString() << none;
        QTest::newRow("nothing") << QString() << QString() << none;
    }

    void paymentKindFromTheName()
    {
        QFETCH(QString, paymentTypeName);
        QFETCH(QString, paymentType);
        QFETCH(std::optional<CompletedOrdersPaymentFilter>, kind);
        Order o = paid(1, kCash, paymentTypeName, QStringLiteral("2026-05-04T12:00:00"));
        // Set only when the row gives a code, so the other rows run with the field as paid() left
        // it.
        if (!paymentType.isNull()) o.paymentType = paymentType;
        QCOMPARE(completedPaymentKind(o), kind);
    }

    void identityAndNameAreTrimmed()
    {
        Order o = paid(1, QStringLiteral("  g1 "), QStringLiteral(" Готівка "), QStringLiteral("2026-05-04T12:00:00"));
        QCOMPARE(completedPaymentIdentity(o), std::optional<QString>(QStringLiteral("g1")));
        QCOMPARE(completedPaymentDisplayName(o), QStringLiteral("Готівка"));
        // A guid of blanks is no identity, and the code " CARD " does not replace it. For the
        // display name the code does step in, trimmed to "CARD".
        o.paymentTypeGuid = QStringLiteral("   ");
        o.paymentTypeName = QString();
        o.paymentType = QStringLiteral(" CARD ");
        QVERIFY(!completedPaymentIdentity(o));
        QCOMPARE(completedPaymentDisplayName(o), QStringLiteral("CARD"));
    }

    void amountFormat_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << false << QStringLiteral("0.00");
        QTest::newRow("hundreds") << 999.5 << false << QStringLiteral("999.50");
        QTest::newRow("thousands") << 1234.5 << false << QStringLiteral("1 234.50");
        QTest::newRow("millions") << 1234567.891 << false << QStringLiteral("1 234 567.89");
        QTest::newRow("exactly a thousand") << 1000.0 << false << QStringLiteral("1 000.00");
        // The sign must not count as a digit when grouping by threes, or "-999" would be split
        // after the minus.
        QTest::newRow("negative keeps the sign apart") << -999.5 << false << QStringLiteral("-999.50");
        QTest::newRow("negative thousands") << -1234.5 << false << QStringLiteral("-1 234.50");
        // Rounded to the nearest kopeck: 142.49999999999997 is 14250 kopecks, where cutting off
        // would give 142.49.
        QTest::newRow("a rounding remainder") << 142.49999999999997 << false << QStringLiteral("142.50");
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << false << QStringLiteral("0.30");
        // The value rounds to zero kopecks, and the sign has to go with it.
        QTest::newRow("no minus zero") << -0.001 << false << QStringLiteral("0.00");
        // Compact drops the fraction only when it is zero: 500 loses its ".00", while 500.25 keeps
        // both digits.
        QTest::newRow("compact whole") << 500.0 << true << QStringLiteral("500");
        QTest::newRow("compact with kopecks") << 500.25 << true << QStringLiteral("500.25");
        QTest::newRow("compact millions") << 1000000.0 << true << QStringLiteral("1 000 000");
    }

    void amountFormat()
    {
        QFETCH(double, amount);
        QFETCH(bool, compact);
        QFETCH(QString, text);
        QCOMPARE(formatCompletedAmount(amount, compact), text);
    }

    void totalsAreKeptInKopecks()
    {
        // Three orders of 0.10 + 0.20 each, and a service fee: binary fractions must not leak.
        QList<Order> orders;
        for (int i = 1; i <= 3; ++i) {
            Order o = paid(i, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"), 0.1 + 0.2);
            o.serviceFee = 0.15;
            orders.append(o);
        }
        // Each order is 30 + 15 = 45 kopecks and three of them make 135. Without the service fee
        // the total would be 90.
        QCOMPARE(completedOrdersTotalKopecks(orders), 135);
        QCOMPARE(formatCompletedKopecks(completedOrdersTotalKopecks(orders)), QStringLiteral("1.35"));
    }

    void preparedForTheShiftDay_data()
    {
        QTest::addColumn<QList<Order>>("orders");
        QTest::addColumn<QString>("cashDate"); // empty: none stored
        QTest::addColumn<QList<qint64>>("ids");

        // The cash date is 08:00 on 4 May, yet order 3, paid at 00:05 that day, is listed: the
        // calendar day counts, not the hour. Order 2 was paid on 3 May and drops out. Order 3 also
        // has a blank instead of "T" in its time, which must be read just as well.
        const QList<Order> days = {paid(1, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T23:59:00")),
                                   paid(2, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-03T22:10:00")),
                                   paid(3, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04 00:05:00"))};
        QTest::newRow("paid yesterday is not listed")
            << days << QStringLiteral("2026-05-04T08:00:00") << QList<qint64>{1, 3};
        // With no date to compare, order 2 returns and comes last as the oldest; all three share
        // one payment, so time alone sorts them.
        QTest::newRow("without a cash date every paid order") << days << QString() << QList<qint64>{1, 3, 2};

        // Each of these four fails for one reason: not complete, no payment time, unreadable time,
        // empty time. paid() creates them all on 4 May, the shift day, so the row also proves that
        // the creation time does not stand in for the payment time when choosing orders.
        Order open = paid(4, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"));
        open.isComplete = false;
        Order unpaid = paid(5, kCash, QStringLiteral("Готівка"), QString());
        Order garbled = paid(6, kCash, QStringLiteral("Готівка"), QStringLiteral("учора"));
        Order blank = paid(7, kCash, QStringLiteral("Готівка"), QStringLiteral(""));
        QTest::newRow("only complete orders with a payment time")
            << QList<Order>{open, unpaid, garbled, blank,
                            paid(8, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"))}
            << QStringLiteral("2026-05-04") << QList<qint64>{8};
    }

    void preparedForTheShiftDay()
    {
        QFETCH(QList<Order>, orders);
        QFETCH(QString, cashDate);
        QFETCH(QList<qint64>, ids);
        std::optional<QDateTime> date;
        // An empty column becomes no date at all, not an invalid QDateTime. A date without a time,
        // as in the last row, is read as the start of that day.
        if (!cashDate.isEmpty()) date = QDateTime::fromString(cashDate, Qt::ISODate);
        QCOMPARE(idsOf(prepareCompletedOrdersForShift(orders, {}, date)), ids);
    }

    void preparedAmountsComeFromTheCachedDocuments()
    {
        // The summary says 10, while the document's one line makes 45.5 × 3 = 136.50. Both carry
        // the same ids and version 3, so the total has to come from the document; "10.00" would
        // mean that it was ignored.
        Order summary = paid(1, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"), 10);
        summary.version = 3;
        OrderDetails document;
        document.id = 1;
        document.guid = *summary.guid;
        document.guidClient = summary.guidClient;
        document.version = 3;
        OrderDish line;
        line.name = QStringLiteral("Борщ");
        line.price = 45.5;
        line.quantity = 3;
        document.dishes.append(line);
        const QList<Order> shown = prepareCompletedOrdersForShift({summary}, {document}, std::nullopt);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(formatCompletedKopecks(completedOrderTotalKopecks(shown.first())), QStringLiteral("136.50"));
    }

    void sortedByPayment_data()
    {
        QTest::addColumn<QList<Order>>("orders");
        QTest::addColumn<QList<qint64>>("ids");
        const QString g = QStringLiteral("Готівка");
        const QString k = QStringLiteral("Платіжна картка");
        // By time alone the result would be 3, 2, 1, 4. Grouping keeps cash (3, 1) together ahead
        // of card (2, 4), because "Готівка" sorts before "Платіжна картка".
        QTest::newRow("one payment together, newest first, named groups by name")
            << QList<Order>{paid(1, kCash, g, QStringLiteral("2026-05-04T12:10:00")),
                            paid(2, kCard, k, QStringLiteral("2026-05-04T12:40:00")),
                            paid(3, kCash, g, QStringLiteral("2026-05-04T13:05:00")),
                            paid(4, kCard, k, QStringLiteral("2026-05-04T11:00:00"))}
            << QList<qint64>{3, 1, 2, 4};
        // Order 1 was paid five hours later and still comes second: a missing name outweighs the
        // time.
        QTest::newRow("groups without a name come last")
            << QList<Order>{paid(1, QStringLiteral("x-guid"), QString(), QStringLiteral("2026-05-04T14:00:00")),
                            paid(2, kCard, k, QStringLiteral("2026-05-04T09:00:00"))}
            << QList<qint64>{2, 1};
        // All three have the same name, so grouping by name would give 3, 1, 2. Order 2 is the
        // oldest but has a guid and comes first; the other two follow with the newest first.
        QTest::newRow("without a guid each order is its own group, by time")
            << QList<Order>{paid(1, QString(), g, QStringLiteral("2026-05-04T09:00:00")),
                            paid(2, kCash, g, QStringLiteral("2026-05-04T08:00:00")),
                            paid(3, QString(), g, QStringLiteral("2026-05-04T10:00:00"))}
            << QList<qint64>{2, 3, 1};
        // Guid "a" goes before "b" although its order is older, so equal names still give a fixed
        // sequence and their groups do not mix.
        QTest::newRow("one name, two guids: by guid")
            << QList<Order>{paid(1, QStringLiteral("b"), g, QStringLiteral("2026-05-04T09:00:00")),
                            paid(2, QStringLiteral("a"), g, QStringLiteral("2026-05-04T08:00:00"))}
            << QList<qint64>{2, 1};
        // The id settles ties, so the result does not depend on the sequence of the input: 1, 7, 4
        // becomes 7, 4, 1.
        QTest::newRow("equal times: the larger id first")
            << QList<Order>{paid(1, kCash, g, QStringLiteral("2026-05-04T09:00:00")),
                            paid(7, kCash, g, QStringLiteral("2026-05-04T09:00:00")),
                            paid(4, kCash, g, QStringLiteral("2026-05-04T09:00:00"))}
            << QList<qint64>{7, 4, 1};
        // Unlike the choice for the shift, sorting does fall back on the creation time: 15:00 puts
        // order 5 ahead of the one paid at 09:00.
        Order created = paid(5, kCash, g, QString());
        created.createdDate = QStringLiteral("2026-05-04 15:00:00");
        QTest::newRow("the creation time stands in for a missing payment time")
            << QList<Order>{paid(1, kCash, g, QStringLiteral("2026-05-04T09:00:00")), created} << QList<qint64>{5, 1};
    }

    void sortedByPayment()
    {
        QFETCH(QList<Order>, orders);
        QFETCH(QList<qint64>, ids);
        QCOMPARE(idsOf(sortCompletedOrdersByPayment(orders)), ids);
    }

    void paymentTypeOptions()
    {
        // Orders 1 and 2 share a guid and count as one type, named by order 2, which was paid
        // later. Order 5 has no guid and so adds to no type: cash stays at 2 and the counts sum to
        // 6 for seven orders. Equal names are put in guid order, "a-key" before "b-key", and the
        // type without a name comes last.
        const QList<Order> orders = {
            paid(1, kCash, QStringLiteral("Готівка (стара назва)"), QStringLiteral("2026-05-04T09:00:00")),
            paid(2, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00")),
            paid(3, kCard, QStringLiteral("Платіжна картка"), QStringLiteral("2026-05-04T10:00:00")),
            paid(4, QStringLiteral("nameless"), QString(), QStringLiteral("2026-05-04T10:00:00")),
            paid(5, QString(), QStringLiteral("Готівка"), QStringLiteral("2026-05-04T10:00:00")),
            paid(6, QStringLiteral("b-key"), QStringLiteral("Бонуси"), QStringLiteral("2026-05-04T10:00:00")),
            paid(7, QStringLiteral("a-key"), QStringLiteral("Бонуси"), QStringLiteral("2026-05-04T10:00:00"))};
        const QList<CompletedPaymentTypeOption> expected = {
            {QStringLiteral("a-key"), QStringLiteral("Бонуси"), 1},
            {QStringLiteral("b-key"), QStringLiteral("Бонуси"), 1},
            {kCash, QStringLiteral("Готівка"), 2}, // named as its newest order names it
            {kCard, QStringLiteral("Платіжна картка"), 1},
            {QStringLiteral("nameless"), QString(), 1}};
        QCOMPARE(completedPaymentTypeOptions(orders), expected);
    }

    void filtered_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("query");
        QTest::addColumn<CompletedOrdersSearchMode>("mode");
        QTest::addColumn<QList<qint64>>("ids");
        using M = CompletedOrdersSearchMode;
        // The ids refer to the four orders built in filtered(). Their tables are "12", "2", "5"
        // and "Тераса 1", and their amounts 100.49, 100.50, 100.51 and 12.
        QTest::newRow("all") << QString() << QString() << M::table << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("one payment type") << kCash << QString() << M::table << QList<qint64>{1, 3};
        QTest::newRow("a blank selection is none")
            << QStringLiteral("  ") << QString() << M::table << QList<qint64>{1, 2, 3, 4};
        // The blanks around the query are dropped and a part of the table is enough, so "2" finds
        // both "12" and "2".
        QTest::newRow("table contains the text")
            << QString() << QStringLiteral(" 2 ") << M::table << QList<qint64>{1, 2};
        QTest::newRow("table ignores the case") << QString() << QStringLiteral("тер") << M::table << QList<qint64>{4};
        // Both conditions must hold: tables "12" and "2" match the text, but only order 1 was paid
        // in cash.
        QTest::newRow("payment type and table") << kCash << QStringLiteral("2") << M::table << QList<qint64>{1};
        // One search mode covers three fields: the order number here, then the receipt number and
        // the cash register's receipt number in the next two rows.
        QTest::newRow("order number") << QString() << QStringLiteral("a-10") << M::number << QList<qint64>{1};
        QTest::newRow("document number") << QString() << QStringLiteral("77") << M::number << QList<qint64>{2};
        QTest::newRow("receipt of the cash register")
            << QString() << QStringLiteral("kkm") << M::number << QList<qint64>{3};
        // The comma is read as a decimal point and the limit is inclusive: order 2 with exactly
        // 100.50 stays, order 1 with 100.49 goes.
        QTest::newRow("at least an amount with a comma")
            << QString() << QStringLiteral("100,5") << M::sum << QList<qint64>{2, 3};
        QTest::newRow("at least an amount with a point")
            << QString() << QStringLiteral("100.51") << M::sum << QList<qint64>{3};
        QTest::newRow("an amount that is no number filters nothing")
            << QString() << QStringLiteral("abc") << M::sum << QList<qint64>{1, 2, 3, 4};
    }

    void filtered()
    {
        QFETCH(QString, selected);
        QFETCH(QString, query);
        QFETCH(CompletedOrdersSearchMode, mode);
        QFETCH(QList<qint64>, ids);
        // The amounts of the first three orders lie one kopeck apart around 100.50, so an error in
        // rounding or in the comparison changes the result of a row.
        Order a = paid(1, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"), 100.49);
        a.table = QStringLiteral("12");
        a.number = QStringLiteral("A-1001");
        Order b = paid(2, kCard, QStringLiteral("Картка"), QStringLiteral("2026-05-04T12:00:00"), 90);
        b.table = QStringLiteral("2");
        b.serviceFee = 10.5; // counts in the amount: 100.50
        b.receiptNumber = QStringLiteral("77");
        Order c = paid(3, kCash, QStringLiteral("Готівка"), QStringLiteral("2026-05-04T12:00:00"), 100.51);
        c.table = QStringLiteral("5");
        c.receiptNumberKkm = QStringLiteral("KKM-9");
        Order d = paid(4, QString(), QString(), QStringLiteral("2026-05-04T12:00:00"), 12);
        d.table = QStringLiteral("Тераса 1");
        // Leaves one order without a number, so the number searches also meet an unset field.
        d.number.reset();
        QCOMPARE(idsOf(filterCompletedOrders({a, b, c, d}, selected, query, mode)), ids);
    }

    // Amounts are printed as "1 000.50"; typed back that way, with any blank between the
    // thousands, they filter as the plain number does.
    void amountWithThousandsSpacesFilters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("ids");
        // A query that cannot be read as a number filters nothing, so if the blank spoiled the
        // reading, order 1 with 999.99 would show up as well.
        QTest::newRow("space") << QStringLiteral("1 000") << QList<qint64>{2, 3};
        QTest::newRow("space and comma") << QStringLiteral("1 000,50") << QList<qint64>{3};
        QTest::newRow("no-break space") << QStringLiteral("1\u00A0000,01") << QList<qint64>{3};
        QTest::newRow("narrow no-break space") << QStringLiteral("1\u202F000") << QList<qint64>{2, 3};
        // A readable amount above all three orders gives an empty list, unlike text that is no
        // number.
        QTest::newRow("more than any") << QStringLiteral("2 000") << QList<qint64>{};
    }

    void amountWithThousandsSpacesFilters()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, ids);
        const QString at = QStringLiteral("2026-05-04T12:00:00");
        const QList<Order> orders{paid(1, kCash, QStringLiteral("Готівка"), at, 999.99),
                                  paid(2, kCash, QStringLiteral("Готівка"), at, 1000),
                                  paid(3, kCard, QStringLiteral("Картка"), at, 1000.5)};
        QCOMPARE(idsOf(filterCompletedOrders(orders, QString(), query, CompletedOrdersSearchMode::sum)), ids);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow the class,
// since Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestCompletedOrders)
#include "tst_completed_orders.moc"
