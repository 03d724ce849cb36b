#include "model/order_amounts.h"

#include <QRandomGenerator>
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

// (quantity, price) of each dish line.
using Lines = QList<QPair<double, double>>;

OrderDetails withLines(const Lines& lines, double servicePercent)
{
    OrderDetails o;
    o.id = 1;
    for (const auto& [quantity, price] : lines)
        o.dishes.append(line(DishKind::dish, quantity, price));
    o.servicePercent = servicePercent;
    return o;
}

// Decimal arithmetic done independently of the code under test: a kopeck price, a quantity in
// thousandths and a percent in hundredths are whole numbers, so x × 10^9 is one too.
struct ExactFee
{
    qint64 xNano = 0; // the fee before rounding, in 10^-9 units

    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }
    static qint64 roundDiv(qint64 a, qint64 b) { return a < 0 ? -((-a + b / 2) / b) : (a + b / 2) / b; }

    double by(const QString& method) const
    {
        if (method == service_rounding::floorWhole) return static_cast<double>(floorDiv(xNano, 1000000000));
        if (method == service_rounding::floorTenths) return static_cast<double>(floorDiv(xNano, 100000000)) / 10;
        if (method == service_rounding::roundWhole) return static_cast<double>(roundDiv(xNano, 1000000000));
        if (method == service_rounding::roundTenths) return static_cast<double>(roundDiv(xNano, 100000000)) / 10;
        return static_cast<double>(xNano) / 1e9; // exact below 2^53, so the nearest double
    }
};

const QStringList allMethods{service_rounding::floorWhole, service_rounding::floorTenths, service_rounding::roundWhole,
                             service_rounding::roundTenths, service_rounding::none};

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

    // Sums of several lines whose binary sum lands just below a rounding boundary.
    void multiLineFeesAreExact_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("fee");
        const Lines receipt{{3, 373.20}, {1, 266.35}, {1, 39.05}}; // 1425.00, x = 142.50
        QTest::newRow("1425 floor whole") << receipt << 10.0 << service_rounding::floorWhole << 1425.0 << 142.0;
        QTest::newRow("1425 floor tenths") << receipt << 10.0 << service_rounding::floorTenths << 1425.0 << 142.5;
        QTest::newRow("1425 round whole") << receipt << 10.0 << service_rounding::roundWhole << 1425.0 << 143.0;
        QTest::newRow("1425 round tenths") << receipt << 10.0 << service_rounding::roundTenths << 1425.0 << 142.5;
        QTest::newRow("1425 none") << receipt << 10.0 << service_rounding::none << 1425.0 << 142.5;

        const Lines ninetySix{{1, 30.00}, {3, 484.15}, {1, 437.55}}; // 1920.00 at 5 %: x = 96.00
        QTest::newRow("96 floor whole") << ninetySix << 5.0 << service_rounding::floorWhole << 1920.0 << 96.0;
        QTest::newRow("96 floor tenths") << ninetySix << 5.0 << service_rounding::floorTenths << 1920.0 << 96.0;
        QTest::newRow("96 none") << ninetySix << 5.0 << service_rounding::none << 1920.0 << 96.0;

        const Lines weights{{3, 194.70}, {0.25, 153.10}, {2, 413.95}, {0.5, 439.45}}; // 1670.00, x = 167.00
        QTest::newRow("weights floor whole") << weights << 10.0 << service_rounding::floorWhole << 1670.0 << 167.0;
        QTest::newRow("weights round tenths") << weights << 10.0 << service_rounding::roundTenths << 1670.0 << 167.0;

        const Lines quarter{{0.5, 267.95}, {0.25, 291.10}, {3, 292.15}}; // 1083.20 at 12.5 %: x = 135.40
        QTest::newRow("12.5 % floor tenths") << quarter << 12.5 << service_rounding::floorTenths << 1083.2 << 135.4;
        QTest::newRow("12.5 % none") << quarter << 12.5 << service_rounding::none << 1083.2 << 135.4;

        const Lines grams{{2, 472.40}, {0.125, 172.90}, {0.25, 118.35}}; // 996.00 at 12.5 %: x = 124.50
        QTest::newRow("0.125 kg round whole") << grams << 12.5 << service_rounding::roundWhole << 996.0 << 125.0;
        QTest::newRow("0.125 kg floor whole") << grams << 12.5 << service_rounding::floorWhole << 996.0 << 124.0;

        const Lines twoLines{{3, 429.15}, {1, 356.55}}; // 1644.00 at 12.5 %: x = 205.50
        QTest::newRow("205.5 round whole") << twoLines << 12.5 << service_rounding::roundWhole << 1644.0 << 206.0;

        const Lines small{{3, 117.60}, {2, 35.10}}; // 423.00 at 5 %: x = 21.15
        QTest::newRow("21.15 round tenths") << small << 5.0 << service_rounding::roundTenths << 423.0 << 21.2;
        QTest::newRow("21.15 none") << small << 5.0 << service_rounding::none << 423.0 << 21.15;

        const Lines four{{1, 189.05}, {3, 423.65}, {0.5, 119.75}, {0.5, 455.45}}; // 1747.60 at 12.5 %: x = 218.45
        QTest::newRow("218.45 round tenths") << four << 12.5 << service_rounding::roundTenths << 1747.6 << 218.5;
    }

    void multiLineFeesAreExact()
    {
        QFETCH(Lines, lines);
        QFETCH(double, percent);
        QFETCH(QString, method);
        QFETCH(double, subtotal);
        QFETCH(double, fee);
        const OrderAmounts a = calculateOrderAmounts(withLines(lines, percent), method);
        QCOMPARE(a.subtotal, subtotal);
        QCOMPARE(a.serviceFee, fee);
        // Exactly the double of the decimal figure, so two decimals print it whole.
        QCOMPARE(QString::number(a.serviceFee, 'g', 17), QString::number(fee, 'g', 17));
    }

    void modifiersAndConditionsCountExactly()
    {
        OrderDish dish = line(DishKind::dish, 3, 373.20);
        dish.modifiers.push_back(line(DishKind::modifier, 1, 266.35));
        dish.conditions.push_back(line(DishKind::condition, 1, 39.05));
        OrderDetails o;
        o.dishes = {dish};
        o.servicePercent = 10;
        QCOMPARE(orderLinesSubtotal(o), 1425.0);
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundWhole).serviceFee, 143.0);
    }

    void totalsAddUpAsDecimals()
    {
        OrderAmounts a;
        a.subtotal = 0.1;
        a.serviceFee = 0.2;
        QCOMPARE(QString::number(a.total(), 'g', 17), QString::number(0.3, 'g', 17)); // not 0.30000000000000004
        a.subtotal = 1425;
        a.discount = 142.55;
        a.markup = 0.1;
        a.serviceFee = 142.5;
        QCOMPARE(QString::number(a.total(), 'g', 17), QString::number(1425.05, 'g', 17));
    }

    // Realistic orders (kopeck prices, weights to the gram, fractional percents) against exact
    // decimal arithmetic done with whole numbers.
    void randomOrdersMatchExactArithmetic()
    {
        QRandomGenerator random(20261214);
        const QList<qint64> quantities{1000, 1000, 1000, 2000, 3000, 4000, 500, 250, 125, 350, 1500}; // thousandths
        const QList<qint64> percents{1000, 1000, 500, 1500, 1250, 750, 2000, 833};                    // hundredths
        for (int round = 0; round < 3000; ++round) {
            OrderDetails o;
            o.id = 1;
            qint64 subtotalMicro = 0; // kopeck × thousandth = 10^-5; kept at 10^-5
            const int lineCount = random.bounded(1, 7);
            for (int i = 0; i < lineCount; ++i) {
                const qint64 kopecks = random.bounded(1, 10001) * (random.bounded(2) ? 5 : 1);
                const qint64 thousandths = quantities.at(random.bounded(static_cast<int>(quantities.size())));
                OrderDish dish =
                    line(DishKind::dish, static_cast<double>(thousandths) / 1000, static_cast<double>(kopecks) / 100);
                subtotalMicro += kopecks * thousandths;
                if (random.bounded(4) == 0) {
                    const qint64 modifierKopecks = random.bounded(1, 5001);
                    dish.modifiers.push_back(line(DishKind::modifier, 1, static_cast<double>(modifierKopecks) / 100));
                    subtotalMicro += modifierKopecks * 1000;
                }
                o.dishes.append(dish);
            }
            const qint64 percentHundredths = percents.at(random.bounded(static_cast<int>(percents.size())));
            o.servicePercent = static_cast<double>(percentHundredths) / 100;
            // x = percent × subtotal / 100 = (p / 100) × (s / 10^5) / 100 = p × s / 10^9
            const ExactFee exact{percentHundredths * subtotalMicro};
            const double subtotal = static_cast<double>(subtotalMicro) / 1e5;
            for (const QString& method : allMethods) {
                const OrderAmounts a = calculateOrderAmounts(o, method);
                if (a.subtotal != subtotal || a.serviceFee != exact.by(method)) {
                    QFAIL(qPrintable(QStringLiteral("order %1 (%2): subtotal %3, expected %4; fee %5, expected %6")
                                         .arg(round)
                                         .arg(method)
                                         .arg(a.subtotal, 0, 'g', 17)
                                         .arg(subtotal, 0, 'g', 17)
                                         .arg(a.serviceFee, 0, 'g', 17)
                                         .arg(exact.by(method), 0, 'g', 17)));
                }
            }
        }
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
        auto unsent = summary(-1, std::nullopt); // not on the server yet: id -1 says nothing
        unsent.guid = QStringLiteral("a");
        auto otherUnsent = document(-1, std::nullopt, 250);
        otherUnsent.guid = QStringLiteral("b");
        QTest::newRow("placeholder ids") << QList<Order>{unsent} << QList<OrderDetails>{otherUnsent} << 1.0 << 2.0;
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

    void unsentOrdersKeepTheirOwnTotals()
    {
        QList<Order> summaries;
        QList<OrderDetails> documents;
        for (const auto& [guid, amount] :
             QList<QPair<QString, double>>{{QStringLiteral("a"), 100}, {QStringLiteral("b"), 250}}) {
            Order s = summary(-1, std::nullopt);
            s.guid = guid;
            s.guidClient = guid;
            summaries.append(s);
            OrderDetails d = document(-1, std::nullopt, amount);
            d.guid = guid;
            d.guidClient = guid;
            documents.append(d);
        }
        reconcileOrderSummaryAmounts(summaries, documents, service_rounding::none);
        QCOMPARE(summaries[0].sum, 100.0);
        QCOMPARE(summaries[1].sum, 250.0);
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
