/*
 * Checks the money arithmetic of an order: line amounts, subtotal, service fee, total, and the
 * copying of these into the order list's summaries. Quantities, prices and percents go in as
 * doubles, while results are whole kopecks, so the cases aim at values where binary fractions and
 * decimal ones round differently. Most expected figures are worked by hand; the random test takes
 * them from a second calculation in whole numbers, lineKopecksRef and ExactFee. Summaries are
 * changed in place, and only by a document that matches them and is not older.
 */
#include "model/order_amounts.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zarn;

namespace {

// Serves dishes, modifiers and conditions alike, since they share one type and differ in kind.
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
    // With quantity 1 the price is the subtotal: 124.6 gives 12460 kopecks, and a 10 % fee on it
    // is 12.46 before rounding. No percent is set here, so the fee is 0 until a case sets one.
    o.dishes = {line(DishKind::dish, 1, subtotal)};
    return o;
}

// The sum 1 and fee 2 are marks of an untouched summary: a case that expects them back proves that
// no document was applied.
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

// Builds the guid from the id just as summary() does, so the two match on both unless a case
// changes one.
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

// Decimal arithmetic done independently of the code under test: a line of a kopeck price and a
// quantity in thousandths is price × thousandths / 1000 kopecks, rounded half up; a percent in
// hundredths times a subtotal in kopecks is the fee in 10^-4 kopecks.
qint64 lineKopecksRef(qint64 priceKopecks, qint64 thousandths)
{
    // Adding half the divisor turns the truncating division into rounding half up: 2900 × 345 =
    // 1000500, plus 500 is 1001000, and the result is 1001. This holds for amounts from zero up,
    // which is what the random test produces.
    return (priceKopecks * thousandths + 500) / 1000;
}

// Keeps the fee as a whole number until the one rounding step. For 10 % of 124.60, x is 1000 ×
// 12460 = 12460000, which stands for 1246 kopecks.
struct ExactFee
{
    qint64 x = 0; // percent hundredths × subtotal kopecks: the fee before rounding, in 10^-4 kopecks

    // C++ division truncates towards zero, so a negative quotient with a remainder needs one less:
    // -5 / 2 gives -2, corrected to -3. The divisor must be positive.
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }
    // Rounds halves away from zero by working on the absolute value: 5 / 2 gives 3 and -5 / 2
    // gives -3. b / 2 must be exact, so the divisor must be even.
    static qint64 roundDiv(qint64 a, qint64 b) { return a < 0 ? -((-a + b / 2) / b) : (a + b / 2) / b; }

    // Divides x down to the method's step, then scales back to kopecks. For x = 12460000,
    // floorWhole gives 12 × 100 = 1200, floorTenths 124 × 10 = 1240 and roundTenths 125 × 10 =
    // 1250.
    qint64 by(const QString& method) const
    {
        if (method == service_rounding::floorWhole) return floorDiv(x, 1000000) * 100;
        if (method == service_rounding::floorTenths) return floorDiv(x, 100000) * 10;
        if (method == service_rounding::roundWhole) return roundDiv(x, 1000000) * 100;
        if (method == service_rounding::roundTenths) return roundDiv(x, 100000) * 10;
        // Reached by service_rounding::none and by any other name, which matches the fallback that
        // the rounding table expects.
        return roundDiv(x, 10000);
    }
};

// The random test goes through this list. A new method needs an entry here and a branch in
// ExactFee::by, or it is either not tried or expected to round to the kopeck.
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
        // An order without lines falls back on its stored sum, so 120 becomes 12000. Once there
        // are lines, this 120 is ignored.
        o.sum = 120;
        QCOMPARE(orderLinesSubtotalKopecks(o), 12000);
        OrderDish dish = line(DishKind::dish, 2, 45.5);
        dish.modifiers.push_back(line(DishKind::modifier, 2, 5));
        dish.conditions.push_back(line(DishKind::condition, 1, 0));
        dish.availableModifiers.push_back(line(DishKind::modifier, 1, 1000)); // not chosen, not counted
        o.dishes = {dish};
        // 2 × 45.50 + 2 × 5.00 + 1 × 0 = 101.00. A modifier's quantity is its own and is not
        // multiplied by the dish's, which would give 111.00.
        QCOMPARE(orderLinesSubtotalKopecks(o), 10100);
        o.dishes.append(line(DishKind::dish, 0.5, 30));
        QCOMPARE(orderLinesSubtotalKopecks(o), 11600);
    }

    // 0.345 kg at 29.00 is 10.005 on paper and 10.004999999999999 in a double: the line is
    // 10.01, and three such lines are 30.03, not the 30.02 that rounding their exact sum gives.
    void lineAmountsRoundOnceHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("kopecks");
        QTest::newRow("0.345 kg × 29.00") << 0.345 << 29.0 << qint64(1001);
        // In binary 1.005 × 100 falls just short of 100.5, so plain rounding would give 100. The
        // next row is the same trap at 14.5.
        QTest::newRow("1.005 kg × 1.00") << 1.005 << 1.0 << qint64(101);
        QTest::newRow("0.145 kg × 1.00") << 0.145 << 1.0 << qint64(15);
        QTest::newRow("3 × 0.35") << 3.0 << 0.35 << qint64(105);
        // 2161.25 kopecks is clearly below the half, so a correction for binary error must not
        // push it up.
        QTest::newRow("0.125 kg × 172.90") << 0.125 << 172.90 << qint64(2161);
        // Halves go away from zero on both sides, so a return cancels its sale to the kopeck.
        QTest::newRow("a returned half kopeck") << -0.345 << 29.0 << qint64(-1001);
        // A large amount, where a double has fewer digits left for the fraction: .752 of a kopeck
        // still rounds up.
        QTest::newRow("68472490.752 × 0.01") << 68472490.752 << 0.01 << qint64(68472491);
    }

    void lineAmountsRoundOnceHalfAwayFromZero()
    {
        QFETCH(double, quantity);
        QFETCH(double, price);
        QFETCH(qint64, kopecks);
        QCOMPARE(lineAmountKopecks(line(DishKind::dish, quantity, price)), kopecks);
        OrderDetails o;
        o.dishes = {line(DishKind::dish, quantity, price), line(DishKind::dish, quantity, price),
                    line(DishKind::dish, quantity, price)};
        QCOMPARE(orderLinesSubtotalKopecks(o), 3 * kopecks);
    }

    // Without a rounding method the fee is still whole kopecks: 10 % of 123.45 is 12.35, and the
    // total 135.80 adds up the figures shown.
    void feeAndTotalAreWholeKopecks()
    {
        OrderDetails o = order(123.45);
        o.servicePercent = 10;
        // The last argument asks for the fee to be calculated even if the order stores one; this
        // order stores none.
        const OrderAmounts a = calculateOrderAmounts(o, service_rounding::none, true);
        QCOMPARE(a.subtotalKopecks, 12345);
        QCOMPARE(a.serviceFeeKopecks, 1235);
        QCOMPARE(a.totalKopecks(), 13580);
        o.amountDiscountDocument = 0.005; // the server's figure, taken as the kopeck it rounds to
        // 12345 - 1 + 1235 = 13579. Subtracting the raw half kopeck and rounding the total would
        // give 13580, and charging the fee on the discounted sum would give 13578.
        QCOMPARE(calculateOrderAmounts(o, service_rounding::none, true).totalKopecks(), 13579);
    }

    // The method names are written out instead of using the service_rounding constants. If a
    // constant changed, its name here would be treated as unknown and the fee rounded only to the
    // kopeck.
    void rounding_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<qint64>("fee");
        QTest::newRow("floor whole 12.46") << "БезКопеекЦелые" << 124.6 << qint64(1200);
        QTest::newRow("floor tenths 12.46") << "ДоДесятокКопеекЦелые" << 124.6 << qint64(1240);
        QTest::newRow("round whole 12.46") << "БезКопеекОкруглять" << 124.6 << qint64(1200);
        QTest::newRow("round tenths 12.46") << "ДоДесятокКопеекОкруглять" << 124.6 << qint64(1250);
        QTest::newRow("none 12.46") << "НеОкруглять" << 124.6 << qint64(1246);
        // An unknown name and an empty one act like no rounding method, so the fee still comes out
        // in whole kopecks.
        QTest::newRow("unknown 12.46") << "Інше" << 124.6 << qint64(1246);
        QTest::newRow("empty method") << "" << 124.6 << qint64(1246);
        QTest::newRow("round whole half up") << "БезКопеекОкруглять" << 125.0 << qint64(1300);
        // 12.50 already lies on a tenth, so rounding down must leave it there and not slip to
        // 12.40.
        QTest::newRow("floor tenths 12.5") << "ДоДесятокКопеекЦелые" << 125.0 << qint64(1250);
        QTest::newRow("floor whole 12.5") << "БезКопеекЦелые" << 125.0 << qint64(1200);
        QTest::newRow("round tenths 12.55") << "ДоДесятокКопеекОкруглять" << 125.5 << qint64(1260);
        // Rounding happens once, straight to the whole: going through tenths would make 12.49 into
        // 12.5 and then 13.
        QTest::newRow("round whole 12.49") << "БезКопеекОкруглять" << 124.9 << qint64(1200);
    }

    void rounding()
    {
        QFETCH(QString, method);
        QFETCH(double, subtotal);
        QFETCH(qint64, fee);
        OrderDetails o = order(subtotal);
        // At 10 % the fee before rounding is a tenth of the subtotal, which is the figure in most
        // row names.
        o.servicePercent = 10;
        QCOMPARE(calculateOrderAmounts(o, method).serviceFeeKopecks, fee);
    }

    // These rows go straight to serviceFeeKopecks, so negative fees can be tried without building
    // an order for them.
    void halvesAwayFromZero_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("fee");
        QTest::newRow("2.5") << "БезКопеекОкруглять" << 2.5 << qint64(300);
        QTest::newRow("-2.5") << "БезКопеекОкруглять" << -2.5 << qint64(-300);
        // Rounding down means towards minus infinity: cutting off the fraction would give -200.
        QTest::newRow("-2.5 floor") << "БезКопеекЦелые" << -2.5 << qint64(-300);
        QTest::newRow("0.25 tenths") << "ДоДесятокКопеекОкруглять" << 0.25 << qint64(30);
        QTest::newRow("-0.25 tenths") << "ДоДесятокКопеекОкруглять" << -0.25 << qint64(-30);
        QTest::newRow("12.345 to kopecks") << "НеОкруглять" << 12.345 << qint64(1235);
        QTest::newRow("-12.345 to kopecks") << "НеОкруглять" << -12.345 << qint64(-1235);
    }

    void halvesAwayFromZero()
    {
        QFETCH(QString, method);
        QFETCH(double, x);
        QFETCH(qint64, fee);
        // x is the fee before rounding in whole currency units, not in kopecks: 2.5 goes in and
        // 300 comes out.
        QCOMPARE(serviceFeeKopecks(method, x), fee);
    }

    // Sums of several lines whose binary sum lands just below a rounding boundary.
    void multiLineFeesAreExact_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("method");
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("fee");
        // The fee sits exactly on a half. A binary result a hair below 142.50 would give 14200 for
        // round whole and 14240 for floor tenths, so the rows below tell the two apart.
        const Lines receipt{{3, 373.20}, {1, 266.35}, {1, 39.05}}; // 1425.00, x = 142.50
        QTest::newRow("1425 floor whole")
            << receipt << 10.0 << service_rounding::floorWhole << qint64(142500) << qint64(14200);
        QTest::newRow("1425 floor tenths")
            << receipt << 10.0 << service_rounding::floorTenths << qint64(142500) << qint64(14250);
        QTest::newRow("1425 round whole")
            << receipt << 10.0 << service_rounding::roundWhole << qint64(142500) << qint64(14300);
        QTest::newRow("1425 round tenths")
            << receipt << 10.0 << service_rounding::roundTenths << qint64(142500) << qint64(14250);
        QTest::newRow("1425 none") << receipt << 10.0 << service_rounding::none << qint64(142500) << qint64(14250);

        // An exact whole is the hard case for rounding down: a hair below 96.00 gives 9500 by
        // wholes and 9590 by tenths.
        const Lines ninetySix{{1, 30.00}, {3, 484.15}, {1, 437.55}}; // 1920.00 at 5 %: x = 96.00
        QTest::newRow("96 floor whole") << ninetySix << 5.0 << service_rounding::floorWhole << qint64(192000)
                                        << qint64(9600);
        QTest::newRow("96 floor tenths") << ninetySix << 5.0 << service_rounding::floorTenths << qint64(192000)
                                         << qint64(9600);
        QTest::newRow("96 none") << ninetySix << 5.0 << service_rounding::none << qint64(192000) << qint64(9600);

        // 38.275 and 219.725 are lines of 38.28 and 219.73: 1670.01, x = 167.001
        const Lines weights{{3, 194.70}, {0.25, 153.10}, {2, 413.95}, {0.5, 439.45}};
        // The subtotal proves that lines are rounded before they are added: the unrounded 38.275
        // and 219.725 would make it 1670.00, one kopeck less.
        QTest::newRow("weights floor whole")
            << weights << 10.0 << service_rounding::floorWhole << qint64(167001) << qint64(16700);
        QTest::newRow("weights round tenths")
            << weights << 10.0 << service_rounding::roundTenths << qint64(167001) << qint64(16700);
        QTest::newRow("weights none") << weights << 10.0 << service_rounding::none << qint64(167001) << qint64(16700);

        // 133.975 and 72.775 are lines of 133.98 and 72.78: 1083.21 at 12.5 %: x = 135.40125
        const Lines quarter{{0.5, 267.95}, {0.25, 291.10}, {3, 292.15}};
        // 135.40125 is just above a tenth, and both methods end at 13540. Adding the unrounded
        // lines would give 1083.20 and fail on the subtotal.
        QTest::newRow("12.5 % floor tenths")
            << quarter << 12.5 << service_rounding::floorTenths << qint64(108321) << qint64(13540);
        QTest::newRow("12.5 % none") << quarter << 12.5 << service_rounding::none << qint64(108321) << qint64(13540);

        // One line rounds down and one up, so the errors cancel and the fee lands on an exact
        // half: 125 when rounded, 124 when floored.
        const Lines grams{{2, 472.40}, {0.125, 172.90}, {0.25, 118.35}}; // 944.80 + 21.61 + 29.59 = 996.00: x = 124.50
        QTest::newRow("0.125 kg round whole")
            << grams << 12.5 << service_rounding::roundWhole << qint64(99600) << qint64(12500);
        QTest::newRow("0.125 kg floor whole")
            << grams << 12.5 << service_rounding::floorWhole << qint64(99600) << qint64(12400);

        // 1287.45 + 356.55. The fee's half must go up to 206, though binary error could leave it
        // under 205.50.
        const Lines twoLines{{3, 429.15}, {1, 356.55}}; // 1644.00 at 12.5 %: x = 205.50
        QTest::newRow("205.5 round whole")
            << twoLines << 12.5 << service_rounding::roundWhole << qint64(164400) << qint64(20600);

        // 352.80 + 70.20. Here the half is that of a tenth: 21.15 becomes 21.20, while without a
        // method it stays 2115 kopecks.
        const Lines small{{3, 117.60}, {2, 35.10}}; // 423.00 at 5 %: x = 21.15
        QTest::newRow("21.15 round tenths")
            << small << 5.0 << service_rounding::roundTenths << qint64(42300) << qint64(2120);
        QTest::newRow("21.15 none") << small << 5.0 << service_rounding::none << qint64(42300) << qint64(2115);

        // 59.875 and 227.725 are lines of 59.88 and 227.73: 1747.61 at 12.5 %: x = 218.45125
        const Lines four{{1, 189.05}, {3, 423.65}, {0.5, 119.75}, {0.5, 455.45}};
        // 218.45125 is past the middle between two tenths and goes to 218.50; to the kopeck, the
        // remaining 0.125 is dropped.
        QTest::newRow("218.45 round tenths")
            << four << 12.5 << service_rounding::roundTenths << qint64(174761) << qint64(21850);
        QTest::newRow("218.45 none") << four << 12.5 << service_rounding::none << qint64(174761) << qint64(21845);
    }

    void multiLineFeesAreExact()
    {
        QFETCH(Lines, lines);
        QFETCH(double, percent);
        QFETCH(QString, method);
        QFETCH(qint64, subtotal);
        QFETCH(qint64, fee);
        const OrderAmounts a = calculateOrderAmounts(withLines(lines, percent), method);
        // The subtotal is compared first, so a failure shows whether the lines or the fee went
        // wrong.
        QCOMPARE(a.subtotalKopecks, subtotal);
        QCOMPARE(a.serviceFeeKopecks, fee);
    }

    // The same amounts as the 1425.00 receipt above, but as one dish with a modifier and a
    // condition. Nested lines must enter the sum as exactly as separate dishes do.
    void modifiersAndConditionsCountExactly()
    {
        OrderDish dish = line(DishKind::dish, 3, 373.20);
        dish.modifiers.push_back(line(DishKind::modifier, 1, 266.35));
        dish.conditions.push_back(line(DishKind::condition, 1, 39.05));
        OrderDetails o;
        o.dishes = {dish};
        o.servicePercent = 10;
        QCOMPARE(orderLinesSubtotalKopecks(o), 142500);
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundWhole).serviceFeeKopecks, 14300);
    }

    // The server's discount and markup are taken as the decimals they are: 0.1 + 0.2 is 0.30, and a
    // summary gets the double of that decimal, not 0.30000000000000004.
    void totalsAddUpAsDecimals()
    {
        // Version 2 against the summary's 1 makes the document new enough to be applied.
        OrderDetails d = document(5, 2, 0.1);
        d.amountMarkupDocument = 0.2;
        QList<Order> summaries{summary(5, 1)};
        reconcileOrderSummaryAmounts(summaries, {d}, service_rounding::none);
        // QCOMPARE on doubles allows a small relative difference and would accept
        // 0.30000000000000004. Seventeen significant digits tell any two doubles apart, so the
        // texts are compared instead.
        QCOMPARE(QString::number(*summaries[0].sum, 'g', 17), QString::number(0.3, 'g', 17));
        d = document(5, 2, 1425);
        d.amountDiscountDocument = 142.55;
        d.amountMarkupDocument = 0.1;
        d.servicePercent = 10;
        const OrderAmounts a = calculateOrderAmounts(d, service_rounding::none);
        QCOMPARE(a.totalKopecks(), 142500 - 14255 + 10 + 14250);
        reconcileOrderSummaryAmounts(summaries, {d}, service_rounding::none);
        // 142500 - 14255 + 10 = 128255 kopecks. A summary's sum leaves out the service fee, which
        // has its own field, whereas totalKopecks() above includes it.
        QCOMPARE(QString::number(*summaries[0].sum, 'g', 17), QString::number(1282.55, 'g', 17));
        QCOMPARE(QString::number(summaries[0].serviceFee, 'g', 17), QString::number(142.5, 'g', 17));
    }

    // Realistic orders (kopeck prices, weights to the gram, fractional percents) against exact
    // decimal arithmetic done with whole numbers.
    void randomOrdersMatchExactArithmetic()
    {
        // The fixed seed repeats the same orders on each run, so the order number in a failure
        // message can be found again.
        QRandomGenerator random(20261214);
        // Repeated entries are weights: a quantity of 1 is drawn three times as often as 2. Values
        // stay in whole thousandths so that the reference needs no fractions.
        const QList<qint64> quantities{1000, 1000, 1000, 2000, 3000, 4000, 500, 250, 125, 350, 1500}; // thousandths
        const QList<qint64> percents{1000, 1000, 500, 1500, 1250, 750, 2000, 833};                    // hundredths
        for (int round = 0; round < 3000; ++round) {
            OrderDetails o;
            o.id = 1;
            qint64 subtotal = 0; // kopecks
            // The upper bound is exclusive, so an order has one to six lines.
            const int lineCount = random.bounded(1, 7);
            for (int i = 0; i < lineCount; ++i) {
                // From 0.01 to 100.00, and in about half the cases five times that, which gives
                // many prices ending in 0 or 5 and so more exact halves.
                const qint64 kopecks = random.bounded(1, 10001) * (random.bounded(2) ? 5 : 1);
                const qint64 thousandths = quantities.at(random.bounded(static_cast<int>(quantities.size())));
                OrderDish dish =
                    line(DishKind::dish, static_cast<double>(thousandths) / 1000, static_cast<double>(kopecks) / 100);
                // The line is rounded before it is added, as the subtotal under test must do.
                subtotal += lineKopecksRef(kopecks, thousandths);
                if (random.bounded(4) == 0) {
                    const qint64 modifierKopecks = random.bounded(1, 5001);
                    // With quantity 1 the modifier's price is its amount, so the reference adds it
                    // without rounding.
                    dish.modifiers.push_back(line(DishKind::modifier, 1, static_cast<double>(modifierKopecks) / 100));
                    subtotal += modifierKopecks;
                }
                o.dishes.append(dish);
            }
            const qint64 percentHundredths = percents.at(random.bounded(static_cast<int>(percents.size())));
            o.servicePercent = static_cast<double>(percentHundredths) / 100;
            // Needs 64 bits: six lines of up to 205000 kopecks at 2000 hundredths of a percent
            // come to 2460000000, beyond a 32-bit int.
            const ExactFee exact{percentHundredths * subtotal};
            for (const QString& method : allMethods) {
                const OrderAmounts a = calculateOrderAmounts(o, method);
                // Compared by hand so that the message can name the order and the method. QFAIL
                // leaves the function, so the first mismatch ends the run.
                if (a.subtotalKopecks != subtotal || a.serviceFeeKopecks != exact.by(method)) {
                    QFAIL(qPrintable(QStringLiteral("order %1 (%2): subtotal %3, expected %4; fee %5, expected %6")
                                         .arg(round)
                                         .arg(method)
                                         .arg(a.subtotalKopecks)
                                         .arg(subtotal)
                                         .arg(a.serviceFeeKopecks)
                                         .arg(exact.by(method))));
                }
            }
        }
    }

    // Shows when a fee stored in the order is used and when it is calculated anew.
    void storedFeeAndForcing()
    {
        OrderDetails o = order(124.6);
        o.amountDiscountDocument = 4.6;
        o.amountMarkupDocument = 2;
        o.servicePercent = 0;
        o.serviceFee = 15;
        // A percent of 0 means no fee, whatever is stored: the 15 is ignored.
        QCOMPARE(calculateOrderAmounts(o, service_rounding::none).serviceFeeKopecks, 0);

        o.servicePercent = 10;
        o.serviceFee = 12;
        const OrderAmounts kept = calculateOrderAmounts(o, service_rounding::roundTenths);
        // With a percent set, a stored fee is kept as it is, although calculating would give 1250.
        QCOMPARE(kept.serviceFeeKopecks, 1200);
        QCOMPARE(kept.discountKopecks, 460);
        QCOMPARE(kept.markupKopecks, 200);
        QCOMPARE(kept.totalKopecks(), 12460 - 460 + 200 + 1200);
        // Forcing calculates from the full subtotal: 12.46 rounds to 12.50. Taken after discount
        // and markup, 122.00 would give 12.20.
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundTenths, true).serviceFeeKopecks, 1250);
        // A stored 0 counts as not stored, so the fee is calculated even without forcing.
        o.serviceFee = 0;
        QCOMPARE(calculateOrderAmounts(o, service_rounding::roundTenths).serviceFeeKopecks, 1250);
    }

    // A document applies if it is the same order and not older than the summary. Rows that expect
    // 1.0 and 2.0 are those where nothing may be applied.
    void reconcile_data()
    {
        QTest::addColumn<QList<Order>>("summaries");
        QTest::addColumn<QList<OrderDetails>>("documents");
        QTest::addColumn<double>("sum");
        QTest::addColumn<double>("fee");
        const auto unversioned = summary(5, std::nullopt);
        QTest::newRow("newer summary, older document")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 6, 50)} << 1.0 << 2.0;
        // A summary with a version needs proof that the document is not older, and a document
        // without a version gives none.
        QTest::newRow("document without version")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, std::nullopt, 50)} << 1.0 << 2.0;
        QTest::newRow("same version") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 7, 50)} << 50.0
                                      << 0.0;
        // An outdated match must not end the search: version 6 is passed over and version 8 is
        // used.
        QTest::newRow("old skipped, next taken")
            << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(5, 6, 50), document(5, 8, 60)} << 60.0
            << 0.0;
        // Without a version to compare, the first document of the order wins, so 70 is taken
        // although a versioned one follows.
        QTest::newRow("unversioned summary takes first")
            << QList<Order>{unversioned}
            << QList<OrderDetails>{document(9, 1, 1), document(5, std::nullopt, 70), document(5, 9, 80)} << 70.0 << 0.0;
        QTest::newRow("no documents") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{} << 1.0 << 2.0;
        QTest::newRow("other order") << QList<Order>{summary(5, 7)} << QList<OrderDetails>{document(6, 9, 50)} << 1.0
                                     << 2.0;
        // The ids differ, -1 against 5, so only the guid can join the two.
        auto byIdentity = document(-1, std::nullopt, 40); // not on the server yet, same guid
        byIdentity.guid = QStringLiteral("g5");
        QTest::newRow("same identity") << QList<Order>{unversioned} << QList<OrderDetails>{byIdentity} << 40.0 << 0.0;
        auto unsent = summary(-1, std::nullopt); // not on the server yet: id -1 says nothing
        unsent.guid = QStringLiteral("a");
        auto otherUnsent = document(-1, std::nullopt, 250);
        otherUnsent.guid = QStringLiteral("b");
        // Both ids are -1, but the guids "a" and "b" differ; a match by id would write another
        // order's 250 into this summary.
        QTest::newRow("placeholder ids") << QList<Order>{unsent} << QList<OrderDetails>{otherUnsent} << 1.0 << 2.0;
    }

    void reconcile()
    {
        QFETCH(QList<Order>, summaries);
        QFETCH(QList<OrderDetails>, documents);
        QFETCH(double, sum);
        QFETCH(double, fee);
        // Writes into the summaries fetched above. The documents in the table have no percent, so
        // an applied one sets the fee to 0.
        reconcileOrderSummaryAmounts(summaries, documents, service_rounding::none);
        QCOMPARE(summaries[0].sum, sum);
        QCOMPARE(summaries[0].serviceFee, fee);
    }

    // Two orders with the same placeholder id are reconciled together. Matching by id would give
    // both the first document's 100.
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
        // Order 6 has no document and checks that a pass over the list leaves its other entries
        // alone.
        QList<Order> summaries{summary(5, 1), summary(6, 1)};
        OrderDetails d = document(5, 2, 100);
        d.amountDiscountDocument = 10;
        d.amountMarkupDocument = 3;
        d.servicePercent = 10;
        d.serviceFee = 0;
        reconcileOrderSummaryAmounts(summaries, {d}, service_rounding::floorWhole);
        // 100 - 10 + 3 = 93, without the fee. The fee of 10 comes from the full 100: 10 % of 93
        // would be floored to 9.
        QCOMPARE(summaries[0].sum, 93.0);
        QCOMPARE(summaries[0].serviceFee, 10.0);
        QCOMPARE(summaries[1].sum, 1.0); // untouched
    }
};

// The arithmetic needs no GUI, so a core application is enough to run it.
QTEST_GUILESS_MAIN(TestOrderAmounts)
#include "tst_order_amounts.moc"
