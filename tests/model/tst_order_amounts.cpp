#include "model/order_amounts.h"

#include <QTest>

using namespace zarn;

namespace {

OrderDish line(DishKind kind, double quantity, double price)
{
    OrderDish d;
    d.kind = kind;
    d.quantity = quantity;
    d.price = price;
    d.sum = 999; // stored sums must not be used
    return d;
}

// Subtotal 124.6 unless changed.
OrderDetails order(double subtotal = 124.6)
{
    OrderDetails o;
    o.id = 1;
    o.dishes = {line(DishKind::dish, 1, subtotal)};
    return o;
}

Order summary(qint64 id, std::optional<qint64> version)
{
    Order s;
    s.id = id;
    s.guid = QStringLiteral("g%1").arg(id);
    s.version = version;
    s.sum = 1;
    s.serviceFee = 2;
    return s;
}

OrderDetails document(qint64 id, std::optional<qint64> version, double subtotal)
{
    OrderDetails d = order(subtotal);
    d.id = id;
    d.guid = QStringLiteral("g%1").arg(id);
    d.version = version;
    return d;
}

} // namespace

class TestOrderAmounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void subtotal()
    {
        OrderDetails o;
        o.sum = 120;
        QCOMPARE(orderLinesSubtotal(o), 120.0);
        OrderDish dish = line(DishKind::dish, 2, 45.5);
        dish.modifiers.push_back(line(DishKind::modifier, 2, 5));
        dish.conditions.push_back(line(DishKind::condition, 1, 0));
        dish.availableModifiers.push_back(line(DishKind::modifier, 1, 1000)); // not chosen, not counted
        o.dishes = {dish};
        QCOMPARE(orderLinesSubtotal(o), 101.0);
        o.dishes.append(line(DishKind::dish, 0.5, 30));
        QCOMPARE(orderLinesSubtotal(o), 116.0);
    }

    void rounding_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("fee");
        QTest::newRow("floor whole 12.46") << "БезКопеекЦелые" << 124.6 << 12.0;
        QTest::newRow("floor tenths 12.46") << "ДоДесятокКопеекЦелые" << 124.6 << 12.4;
        QTest::newRow("round whole 12.46") << "БезКопеекОкруглять" << 124.6 << 12.0;
        QTest::newRow("round tenths 12.46") << "ДоДесятокКопеекОкруглять" << 124.6 << 12.5;
        QTest::newRow("none 12.46") << "НеОкруглять" << 124.6 << 12.46;
        QTest::newRow("unknown 12.46") << "Інше" << 124.6 << 12.46;
        QTest::newRow("empty method") << "" << 124.6 << 12.46;
        QTest::newRow("round whole half up") << "БезКопеекОкруглять" << 125.0 << 13.0;
        QTest::newRow("floor tenths 12.5") << "ДоДесятокКопеекЦелые" << 125.0 << 12.5;
        QTest::newRow("floor whole 12.5") << "БезКопеекЦелые" << 125.0 << 12.0;
        QTest::newRow("round tenths 12.55") << "ДоДесятокКопеекОкруглять" << 125.5 << 12.6;
        QTest::newRow("round whole 12.49") << "БезКопеекОкруглять" << 124.9 << 12.0;
    }

    void rounding()
    {
        QFETCH(QString, method);
        QFETCH(double, subtotal);
        QFETCH(double, fee);
        OrderDetails o = order(subtotal);
        o.servicePercent = 10;
        QCOMPARE(calculateOrderAmounts(o, method).serviceFee, fee);
    }

    void halvesAwayFromZero_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("fee");
        QTest::newRow("2.5") << "БезКопеекОкруглять" << 2.5 << 3.0;
        QTest::newRow("-2.5") << "БезКопеекОкруглять" << -2.5 << -3.0;
        QTest::newRow("-2.5 floor") << "БезКопеекЦелые" << -2.5 << -3.0;
        QTest::newRow("0.25 tenths") << "ДоДесятокКопеекОкруглять" << 0.25 << 0.3;
        QTest::newRow("-0.25 tenths") << "ДоДесятокКопеекОкруглять" << -0.25 << -0.3;
    }

    void halvesAwayFromZero()
    {
        QFETCH(QString, method);
        QFETCH(double, x);
        QFETCH(double, fee);
        QCOMPARE(roundServiceFee(method, x), fee);
    }

    void storedFeeAndForcing()
    {
        OrderDetails o = order(124.6);
        o.amountDiscountDocument = 4.6;
        o.amountMarkupDocument = 2;
        o.servicePercent = 0;
        o.serviceFee = 15;
        QCOMPARE(calculateOrderAmounts(o, service_rounding::none).serviceFee, 0.0);

        o.servicePercent = 10;
        o.serviceFee = 12;
        const OrderAmounts kept = calculateOrderAmounts(o, service_rounding::roundTenths);
        QCOMPARE(kept.serviceFee, 12.0);
        QCOMPARE(kept.discount, 4.6);
        QCOMPARE(kept.markup, 2.0);
        QCOMPARE(kept.total(), 124.6 - 4.6 + 2 + 12);
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundTenths, true).serviceFee, 12.5);
        o.serviceFee = 0;
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundTenths).serviceFee, 12.5);
    }

    void reconcile_data()
    {
        QTest::addColumn<QList<Order>>("summaries");
        QTest::addColumn<QList<OrderDetails>>("documents");
        QTest::addColumn<double>("sum");
        QTest::addColumn<double>("fee");
        const auto unversioned = summary(5, std::nullopt);
        QTest::newRow("newer summary, older document")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 6, 50)} << 1.0 << 2.0;
        QTest::newRow("document without version")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, std::nullopt, 50)} << 1.0 << 2.0;
        QTest::newRow("same version") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 7, 50)} << 50.0
                                      << 0.0;
        QTest::newRow("old skipped, next taken")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 6, 50), document(5, 8, 60)} << 60.0
            << 0.0;
        QTest::newRow("unversioned summary takes first")
            << QList<Order>{unversioned}
            << QList<OrderDetails>{document(9, 1, 1), document(5, std::nullopt, 70), document(5, 9, 80)} << 70.0 << 0.0;
        QTest::newRow("no documents") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{} << 1.0 << 2.0;
        QTest::newRow("other order") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(6, 9, 50)} << 1.0
                                     << 2.0;
        auto byIdentity = document(-1, std::nullopt, 40); // not on the server yet, same guid
        byIdentity.guid = QStringLiteral("g5");
        QTest::newRow("same identity") << QList<Order>{unversioned} << QList<OrderDetails>{byIdentity} << 40.0 << 0.0;
    }

    void reconcile()
    {
        QFETCH(QList<Order>, summaries);
        QFETCH(QList<OrderDetails>, documents);
        QFETCH(double, sum);
        QFETCH(double, fee);
        reconcileOrderSummaryAmounts(summaries, documents, service_rounding::none);
        QCOMPARE(summaries[0].sum, sum);
        QCOMPARE(summaries[0].serviceFee, fee);
    }

    void reconcileUsesDiscountMarkupAndFee()
    {
        QList<Order> summaries{summary(5, 1), summary(6, 1)};
        OrderDetails d = document(5, 2, 100);
        d.amountDiscountDocument = 10;
        d.amountMarkupDocument = 3;
        d.servicePercent = 10;
        d.serviceFee = 0;
        reconcileOrderSummaryAmounts(summaries, {d}, service_rounding::floorWhole);
        QCOMPARE(summaries[0].sum, 93.0);
        QCOMPARE(summaries[0].serviceFee, 10.0);
        QCOMPARE(summaries[1].sum, 1.0); // untouched
    }
};

QTEST_GUILESS_MAIN(TestOrderAmounts)
#include "tst_order_amounts.moc"
