/*
 * Checks order screen functions against expected values worked out by hand or by whole-number
 * arithmetic. Helpers in the unnamed namespace build small orders, dishes, employees and footer
 * actions. A slot adjusts one property at a time, calls a rule function and compares the answer,
 * and a slot ending in _data supplies the rows for the slot of the same name. Money gets a second,
 * independent calculation in kopecks and thousandths, which a randomized slot sets beside the
 * amounts shown and the JSON sent. The slots share no fields, so they do not depend on each
 * other's results or order.
 */
#include "model/money.h"
#include "model/order_amounts.h"
#include "model/order_dish_logic.h"
#include "model/server_records.h"
#include "ui/order/order_screen_rules.h"
#include "ui/order/v2_order_action_layout.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zarn;
using namespace zarn::order_screen;

namespace {

// Builds an unsaved line of one piece at 10.00. The name doubles as every identifier, so two
// dishes with one name count as the same nomenclature. The sum is filled in by hand: a test that
// changes price or quantity afterwards leaves it at 10, so an amount that comes out right was
// worked out from price and quantity.
OrderDish dish(const QString& name, double course, int guest = 1)
{
    OrderDish d;
    d.name = name;
    d.guid = name;
    d.guidNomenclature = name;
    d.guidIdentifier = name;
    d.quantity = 1;
    d.price = 10;
    d.sum = 10;
    // Course 0 marks a held line, and positive numbers are the courses shown under their own
    // headers.
    d.orderOfSubmission = course;
    d.clientsNumber = guest;
    d.isSaved = false;
    return d;
}

// The label length is what matters here, because the footer sizes a button by its character count.
// Two actions of the same length are equal in content, id included.
V2OrderActionItem action(int characters)
{
    return {QStringLiteral("a%1").arg(characters), OrderGlyph::comment, QString(characters, QLatin1Char('x')),
            QString()};
}

// The baseline for the enabling tests: a real id and number, guests, and one saved line in course
// 1. It meets the conditions for a precheck, so a test can break a single condition on a copy and
// know what caused the refusal.
OrderDetails savedOrder()
{
    OrderDetails o = OrderDetails::createNew();
    o.id = 12;
    o.number = QStringLiteral("000123");
    o.numberOfClients = 2;
    OrderDish d = dish(QStringLiteral("Борщ"), 1);
    // dish() returns an unsaved line, and an unsaved line alone blocks the precheck, so the flag
    // has to be raised here.
    d.isSaved = true;
    o.dishes = {d};
    return o;
}

// Permissions are pairs of a name and a granted flag. With the default empty list the rules have
// nothing but the role to go by.
Employee employee(const QString& role, QList<QPair<QString, bool>> permissions = {})
{
    Employee e;
    e.id = 3;
    e.role = role;
    e.permissions = std::move(permissions);
    return e;
}

// Turns display indices back into names, so a comparison covers both which lines are shown and
// their order. The indices must be valid positions in o.dishes.
QStringList names(const OrderDetails& o, const QList<qsizetype>& shown)
{
    QStringList out;
    for (qsizetype i : shown)
        out.append(o.dishes.at(i).name);
    return out;
}

// ---- Reference arithmetic for the money rules, on whole numbers only ----

// Kopecks as the screen writes them: "1234.05", "-0.30".
QString kopecksText(qint64 kopecks)
{
    // The sign is taken off first because integer division truncates toward zero: -30 / 100 is 0,
    // and "-0.30" would lose its minus.
    const qint64 magnitude = kopecks < 0 ? -kopecks : kopecks;
    // Padding keeps 5 kopecks as "05"; without it 12.05 would read as 12.5.
    const QString cents = QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
    return (kopecks < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.') +
           cents;
}

// Kopecks as a JSON number with at most two decimals: "10.0", "10.5", "10.01".
QString kopecksJson(qint64 kopecks)
{
    QString text = kopecksText(kopecks);
    // At most one zero goes, so at least one decimal stays: "10.00" becomes "10.0", the form in
    // which the JSON dump writes a whole double.
    if (text.endsWith(QLatin1Char('0'))) text.chop(1);
    return text;
}

// Rounds to the nearest whole number with halves going away from zero, for a positive divisor.
// Negative values are mirrored: -25 by 10 gives -((25 + 5) / 10) = -3, where adding 5 directly
// would give -2.
qint64 halfUpDiv(qint64 value, qint64 divisor)
{
    return value < 0 ? -((-value + divisor / 2) / divisor) : (value + divisor / 2) / divisor;
}

// Built-in division truncates toward zero, so a negative value with a remainder needs one more
// step down: -7 by 2 is -3, corrected to -4. The divisor must be positive.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    return value / divisor - ((value % divisor != 0 && value < 0) ? 1 : 0);
}

// x = hundredths of a percent × kopecks: the fee in 10^-4 kopecks.
qint64 referenceFee(const QString& method, qint64 x)
{
    // One hryvnia is 1000000 of these units and ten kopecks are 100000; the result is in kopecks.
    // For 10% of 15.67, x = 1000 × 1567 = 1567000, and the four named methods give, in the order
    // tested here, 100, 150, 200 and 160.
    if (method == QStringLiteral("БезКопеекЦелые")) return floorDiv(x, 1000000) * 100;
    if (method == QStringLiteral("ДоДесятокКопеекЦелые")) return floorDiv(x, 100000) * 10;
    if (method == QStringLiteral("БезКопеекОкруглять")) return halfUpDiv(x, 1000000) * 100;
    if (method == QStringLiteral("ДоДесятокКопеекОкруглять")) return halfUpDiv(x, 100000) * 10;
    // Any other method name, known or not, rounds to the nearest kopeck: 1567000 gives 157.
    return halfUpDiv(x, 10000);
}

// One line as the test knows it: a kopeck price and a quantity in thousandths.
struct ReferenceLine
{
    qint64 priceKopecks = 0;
    qint64 thousandths = 0;
    // Grams stay whole until this single rounding. For 29.00 and 0.345 the product is 2900 × 345 =
    // 1000500, which is 1000.5 kopecks and rounds to 1001.
    qint64 kopecks() const { return halfUpDiv(priceKopecks * thousandths, 1000); }
};

// The name serves as both guids, so two entries with one name stand for the same dish or modifier.
// The randomized test relies on that when it lists a default modifier twice.
MenuDish menuEntry(DishKind kind, const QString& name, qint64 priceKopecks)
{
    MenuDish m;
    m.kind = kind;
    m.name = name;
    m.guid = name;
    m.guidNomenclature = name;
    m.price = double(priceKopecks) / 100; // the double nearest to the decimal, as JSON reads it
    return m;
}

} // namespace

// The order screen's rules that need no widgets: the footer's room, the subtitle, the line order,
// the lock, the commands' enabling and the permissions.
class TestOrderScreenRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The room left for actions is the window width less 516. The first action needs its own
    // width, and those after it need 8 more for the gap.
    void directActions_data()
    {
        QTest::addColumn<QList<int>>("labels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("direct");
        // Room at 1400 is 884: 136 + 144 + 144 = 424, + 252 = 676, a fifth of 20 would make 898.
        QTest::newRow("1400 wide: four fit, the fifth and the rest go behind more")
            << QList<int>{8, 5, 4, 24, 20, 3} << 1400 << 4;
        QTest::newRow("three short ones") << QList<int>{8, 5, 4} << 1400 << 3;
        // 676 + 208 (192 + 16 chars … clamped) : 7.5 × 16 + 64 = 184, + 8 = 192 → 868 fits below 884.
        QTest::newRow("a fifth of 16 characters still fits") << QList<int>{8, 5, 4, 24, 16} << 1400 << 5;
        // 516 less 516 leaves nothing, so even the narrowest button goes behind more.
        QTest::newRow("no room") << QList<int>{8} << 516 << 0;
        // The room is 137 here and the button takes 136. The next row leaves 135.
        QTest::newRow("the first one alone") << QList<int>{8} << 653 << 1;
        QTest::newRow("one pixel short of the first") << QList<int>{8} << 651 << 0;
        QTest::newRow("no actions") << QList<int>{} << 1400 << 0;
    }

    void directActions()
    {
        QFETCH(QList<int>, labels);
        QFETCH(int, width);
        QFETCH(int, direct);
        QList<V2OrderActionItem> actions;
        for (int n : labels)
            actions.append(action(n));
        QCOMPARE(directActionCountFor(actions, width), direct);
        // The partition must cut exactly where the count says and keep the order, so the two parts
        // joined give the original list. When everything fits, mid(direct) is an empty list.
        const V2OrderActionPartition parts = partitionActionsFor(actions, width);
        QCOMPARE(parts.direct, actions.mid(0, direct));
        QCOMPARE(parts.overflow, actions.mid(direct));
    }

    void actionWidths()
    {
        // The three cases cover both limits and the slope between them. 7.5 × 8 + 64 = 124 is
        // raised to 136, 7.5 × 24 + 64 = 244 is used as it is, and 7.5 × 40 + 64 = 364 is cut to
        // 252.
        QCOMPARE(order_command_bar::actionWidthFor(action(8)), 136.0);
        QCOMPARE(order_command_bar::actionWidthFor(action(24)), 244.0);
        QCOMPARE(order_command_bar::actionWidthFor(action(40)), 252.0);
        // Code points, not UTF-16 units: a label in Ukrainian counts its letters.
        const V2OrderActionItem ukrainian{QStringLiteral("x"), OrderGlyph::comment,
                                          QStringLiteral("Перенесення в інший стіл"), QString()};
        // The label has 24 characters with its spaces, so it must be as wide as 24 Latin ones.
        // Counting its UTF-8 bytes would run into the upper limit of 252.
        QCOMPARE(order_command_bar::actionWidthFor(ukrainian), 244.0);
    }

    void exactRoomStillFits()
    {
        // 136 + (252 + 8) + (252 + 8) + (214 + 8) = 878: a window 6 narrower than 1400 leaves exactly that.
        const QList<V2OrderActionItem> actions{
            action(8),
            action(40),
            action(40),
            {QStringLiteral("z"), OrderGlyph::comment, QString(20, QLatin1Char('y')), QString()}};
        // Pins the width that the sum above depends on: 7.5 × 20 + 64 = 214, inside both limits.
        QCOMPARE(order_command_bar::actionWidthFor(actions.last()), 214.0);
        QCOMPARE(directActionCountFor(actions, 1400), 4);
        // 1394 less 516 is 878, equal to the width needed, so the comparison has to accept
        // equality. One pixel less sends the fourth action to the overflow.
        QCOMPARE(directActionCountFor(actions, 1394), 4);
        QCOMPARE(directActionCountFor(actions, 1393), 3);
    }

    // Ukrainian picks the noun form by the last digit: 1 takes one form, 2 to 4 another, the rest
    // a third. Numbers ending in 11 to 14 are the exception and take the third form, which is why
    // 11, 12, 14 and 111 stand beside 1, 21 and 22.
    void subtitle_data()
    {
        QTest::addColumn<int>("guests");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << QStringLiteral("№ 000123 · без гостей");
        // A negative count means the guests were not chosen and reads the same as zero.
        QTest::newRow("not chosen") << -1 << QStringLiteral("№ 000123 · без гостей");
        QTest::newRow("1") << 1 << QStringLiteral("№ 000123 · 1 гість");
        QTest::newRow("21") << 21 << QStringLiteral("№ 000123 · 21 гість");
        QTest::newRow("3") << 3 << QStringLiteral("№ 000123 · 3 гості");
        QTest::newRow("22") << 22 << QStringLiteral("№ 000123 · 22 гості");
        QTest::newRow("5") << 5 << QStringLiteral("№ 000123 · 5 гостей");
        QTest::newRow("11") << 11 << QStringLiteral("№ 000123 · 11 гостей");
        QTest::newRow("12") << 12 << QStringLiteral("№ 000123 · 12 гостей");
        QTest::newRow("14") << 14 << QStringLiteral("№ 000123 · 14 гостей");
        QTest::newRow("111") << 111 << QStringLiteral("№ 000123 · 111 гостей");
    }

    void subtitle()
    {
        QFETCH(int, guests);
        QFETCH(QString, expected);
        OrderDetails o = savedOrder();
        o.numberOfClients = guests;
        QCOMPARE(orderHeaderSubtitle(o), expected);
    }

    // Any one of three signs makes an order new: an id of -1, the placeholder text "number", or an
    // empty number. The last two are checked with id 12, so the number alone must be enough.
    void newOrderSubtitle()
    {
        OrderDetails o = savedOrder();
        o.id = -1;
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
        // Starting again from the saved order restores the id; otherwise the -1 above would hide
        // what the number does.
        o = savedOrder();
        o.number = QStringLiteral("number");
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
        o.number.clear();
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
    }

    // Lines are shown in bands: courses in ascending order, then takeaway, held, and last those
    // sent to the kitchen. The group numbers -2, -1 and -3 identify the bands and do not give
    // their order. Within a band lines keep their order in the list, so c2 stays ahead of c2b.
    void linesByBands()
    {
        OrderDetails o = savedOrder();
        OrderDish sent = dish(QStringLiteral("sent"), 1);
        sent.printed = true;
        sent.takeaway = true; // printed wins over everything else
        OrderDish away = dish(QStringLiteral("away"), 2);
        away.takeaway = true;
        // The list is shuffled on purpose: the expected display takes positions 2, 0, 5, 3, 4, 1.
        // The away line has course 2, so its place also shows that takeaway outranks the course.
        o.dishes = {dish(QStringLiteral("c2"), 2),   sent,
                    dish(QStringLiteral("c1"), 1),   away,
                    dish(QStringLiteral("held"), 0), dish(QStringLiteral("c2b"), 2)};
        // The result holds positions in o.dishes and not copies of lines. Guest 0 asks for the
        // lines of every guest.
        const QList<qsizetype> shown = displayedLineIndices(o, 0);
        QCOMPARE(names(o, shown),
                 (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c2b"), QStringLiteral("away"),
                              QStringLiteral("held"), QStringLiteral("sent")}));
        QList<int> groups;
        for (qsizetype i : shown)
            groups.append(displayGroupOf(o.dishes.at(i)));
        QCOMPARE(groups, (QList<int>{1, 2, 2, -2, -1, -3}));
        QCOMPARE(groupHeaderText(2), QStringLiteral("Подача 2"));
        QCOMPARE(groupHeaderText(-1), QStringLiteral("Відкладені"));
        QCOMPARE(groupHeaderText(-2), QStringLiteral("На виніс"));
        QCOMPARE(groupHeaderText(-3), QStringLiteral("Відправлені на кухню"));
    }

    // A guest's tab shows the lines carrying that guest's number. Lines of guest 0 stay off tab 2
    // and appear on tab 0 with the others.
    void guestTabFiltersLines()
    {
        OrderDetails o = savedOrder();
        o.dishes = {dish(QStringLiteral("g0"), 1, 0), dish(QStringLiteral("g1"), 1, 1),
                    dish(QStringLiteral("g2"), 1, 2), dish(QStringLiteral("g3"), 1, 3),
                    dish(QStringLiteral("g2b"), 2, 2)};
        QCOMPARE(names(o, displayedLineIndices(o, 2)), (QStringList{QStringLiteral("g2"), QStringLiteral("g2b")}));
        QCOMPARE(displayedLineIndices(o, 0).size(), 5);
    }

    // Several flags can be set at once, so the rows fix the priority: syncing, then closed, then
    // precheck. The syncing row raises all three flags, and the closed row raises the lower two.
    void lockState_data()
    {
        QTest::addColumn<bool>("syncPending");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("notice");
        QTest::newRow("editable") << false << false << false << int(V2OrderLockState::none) << QString();
        QTest::newRow("syncing wins") << true << true << true << int(V2OrderLockState::syncing)
                                      << QStringLiteral("Замовлення обробляється — зачекайте кілька секунд");
        QTest::newRow("closed before precheck")
            << false << true << true << int(V2OrderLockState::closed)
            << QStringLiteral("Замовлення закрито/проведено — редагування недоступне");
        QTest::newRow("precheck") << false << false << true << int(V2OrderLockState::precheck)
                                  << QStringLiteral("Зроблено Пречек — редагування лише через адміністратора");
    }

    void lockState()
    {
        QFETCH(bool, syncPending);
        QFETCH(bool, complete);
        QFETCH(bool, printed);
        QFETCH(int, state);
        QFETCH(QString, notice);
        OrderDetails o = savedOrder();
        o.syncPending = syncPending;
        o.isComplete = complete;
        o.isPrinted = printed;
        QCOMPARE(int(lockStateFor(o)), state);
        // Read-only has to agree with the lock state: every state except none blocks editing.
        QCOMPARE(isReadOnly(o), state != int(V2OrderLockState::none));
        // The editable row has an empty notice, so its text is not compared.
        if (!notice.isEmpty()) QCOMPARE(readOnlyNoticeFor(o), notice);
    }

    void precheckNeedsEverythingSavedAndNothingDeferred()
    {
        OrderDetails o = savedOrder();
        // A default EditState stands for a screen with nothing in progress. Below, each of its
        // first three flags is raised alone, and any one of them must block the precheck.
        const EditState calm;
        QVERIFY(canStartPrecheck(o, calm));
        QVERIFY(!canStartPrecheck(o, {true, false, false, false}));
        QVERIFY(!canStartPrecheck(o, {false, true, false, false}));
        QVERIFY(!canStartPrecheck(o, {false, false, true, false}));
        OrderDetails deferred = o;
        // Course 0 makes the line held. The change touches the copy alone, so o stays a valid
        // baseline for the cases after it.
        deferred.dishes[0].orderOfSubmission = 0;
        QVERIFY(!canStartPrecheck(deferred, calm));
        OrderDetails unsaved = o;
        // The unsaved line itself must block the precheck, since the calm edit state reports
        // nothing.
        unsaved.dishes.append(dish(QStringLiteral("new"), 1));
        QVERIFY(!canStartPrecheck(unsaved, calm));
        OrderDetails printed = o;
        printed.isPrinted = true;
        QVERIFY(!canStartPrecheck(printed, calm));
        OrderDetails fresh = o;
        fresh.id = -1;
        QVERIFY(!canStartPrecheck(fresh, calm));
    }

    void saveNeedsAChangeLinesAndNoLock()
    {
        OrderDetails o = savedOrder();
        // The flags are positional. With the second one raised throughout, saving needs the first
        // set and the third and fourth clear; the following three lines change one of these at a
        // time.
        QVERIFY(canSave(o, {true, true, false, false}));
        QVERIFY(!canSave(o, {false, true, false, false}));
        QVERIFY(!canSave(o, {true, true, true, false}));
        QVERIFY(!canSave(o, {true, true, false, true}));
        OrderDetails syncing = o;
        syncing.syncPending = true;
        QVERIFY(!canSave(syncing, {true, true, false, false}));
        OrderDetails empty = o;
        // An order without lines cannot be saved even when the edit state would allow it.
        empty.dishes.clear();
        QVERIFY(!canSave(empty, {true, true, false, false}));
    }

    // The rules combine role and permission differently: an administrator may delete a position
    // without the listed permission, a waiter needs it, and with no employee at all the answer is
    // no.
    void permissions()
    {
        const OrderDetails o = savedOrder();
        const auto admin = std::make_optional(employee(QStringLiteral("ADMIN")));
        const auto waiter = std::make_optional(employee(QStringLiteral("WAITER")));
        const auto allowed =
            std::make_optional(employee(QStringLiteral("WAITER"), {{kPermissionDeletePosition, true},
                                                                   {kPermissionManualDiscount, true},
                                                                   {kPermissionMovePositions, true},
                                                                   {kPermissionCancelPrecheck, true}}));
        QVERIFY(canDeletePosition(admin));
        QVERIFY(!canDeletePosition(waiter));
        QVERIFY(canDeletePosition(allowed));
        QVERIFY(!canDeletePosition(std::nullopt));
        QVERIFY(canDiscount(allowed, o));
        OrderDetails fresh = o;
        // The same employee is refused once the id is -1: a discount needs an order that already
        // exists.
        fresh.id = -1;
        QVERIFY(!canDiscount(allowed, fresh));
        // Moving positions takes the administrator's role and the permission both.
        QVERIFY(!canMovePositions(allowed, o));
        QVERIFY(!canMovePositions(admin, o));
        const auto adminWithRight =
            std::make_optional(employee(QStringLiteral("ADMIN"), {{kPermissionMovePositions, true}}));
        QVERIFY(canMovePositions(adminWithRight, o));
        OrderDetails printed = o;
        // A precheck closes one command and opens another: positions can no longer be moved, while
        // cancelling the precheck needs exactly this state.
        printed.isPrinted = true;
        QVERIFY(!canMovePositions(adminWithRight, printed));
        QVERIFY(canCancelPrecheck(allowed, printed));
        QVERIFY(!canCancelPrecheck(allowed, o));
        // Set last because the checks above need the order printed but not syncing. A pending sync
        // refuses the cancel even though the precheck is still there.
        printed.syncPending = true;
        QVERIFY(!canCancelPrecheck(allowed, printed));
        // Reprinting an oncoming needs a line that went to the kitchen.
        const auto reprinter =
            std::make_optional(employee(QStringLiteral("WAITER"), {{kPermissionReprintOncoming, true}}));
        QVERIFY(!canReprintOncoming(reprinter, o));
        OrderDetails sent = o;
        // A submission time is what marks the line as gone to the kitchen; the baseline line has
        // none and was refused just above.
        sent.dishes[0].submittedAt = QStringLiteral("2026-12-15T12:05:10");
        QVERIFY(canReprintOncoming(reprinter, sent));
    }

    void sumBeforeSaving()
    {
        OrderDetails o = savedOrder();
        OrderDish a = dish(QStringLiteral("a"), 1);
        // 0.1 × 3 in doubles is 0.30000000000000004, so this line tests that amounts come out as
        // whole kopecks.
        a.price = 0.1;
        a.quantity = 3;
        OrderDish mod = dish(QStringLiteral("m"), 1);
        mod.kind = DishKind::modifier;
        mod.price = 0.05;
        // The modifier's quantity counts as it stands and is not multiplied by the dish's 3: it
        // adds 0.05 × 3 = 0.15, not 0.45.
        mod.quantity = 3;
        a.modifiers = {mod};
        OrderDish b = dish(QStringLiteral("b"), 1);
        b.price = 142.45;
        b.quantity = 1;
        o.dishes = {a, b};
        o.amountMarkupDocument = 0.05;
        o.amountDiscountDocument = 10;
        // 0.30 + 0.15 + 142.45 + 0.05 − 10 = 132.95 exactly.
        QCOMPARE(formatMoney(sumForDishes(o)), QStringLiteral("132.95"));
        QCOMPARE(sumForDishes(o), 132.95);
        o.dishes.clear();
        o.sum = 500; // the order's own sum never stands in for lines
        // With no lines the document amounts still apply: 0.05 - 10 = -9.95. The result may be
        // negative.
        QCOMPARE(sumForDishes(o), -9.95);
    }

    // Many random orders, made the way the screen makes them (lines from the menu, weights typed to
    // the gram, repeated dishes merged, modifiers attached), with the server's discounts and markups
    // and every rounding method: each line's amount, the fee and the total, as the screen shows
    // them and as the server gets them, equal exact decimal arithmetic to the kopeck. The seed is
    // printed; ZARN_MONEY_SEED replays it.
    void randomOrdersShowAndSendExactKopecks()
    {
        bool fixed = false;
        const quint32 seed = qEnvironmentVariableIsSet("ZARN_MONEY_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZARN_MONEY_SEED", &fixed))
                                 : QRandomGenerator::system()->generate();
        qInfo("money rules seed %u (ZARN_MONEY_SEED=%u replays it)", seed, seed);
        // One generator supplies every draw, so adding, removing or reordering a draw changes the
        // orders that a given seed produces.
        QRandomGenerator random(seed);
        // The last two names both reach the fallback of referenceFee: the plain kopeck rounding
        // and a name the rules do not list.
        const QStringList methods{QStringLiteral("БезКопеекЦелые"),     QStringLiteral("ДоДесятокКопеекЦелые"),
                                  QStringLiteral("БезКопеекОкруглять"), QStringLiteral("ДоДесятокКопеекОкруглять"),
                                  QStringLiteral("НеОкруглять"),        QStringLiteral("Інше")};
        // The upper bound of bounded() is exclusive, so the cases give 1 to 99 whole hryvnias,
        // multiples of 5 kopecks up to 99.95, any amount up to 9999.99, and 0.01 to 0.99. The mix
        // makes both round sums and awkward halves common.
        const auto price = [&random]() -> qint64 {
            switch (random.bounded(4)) {
            case 0:
                return random.bounded(1, 100) * 100; // whole hryvnias
            case 1:
                return random.bounded(1, 2000) * 5;
            case 2:
                return random.bounded(1, 1000000); // up to ten thousand, any kopeck
            default:
                return random.bounded(1, 100); // small change
            }
        };
        for (int round = 0; round < 1500; ++round) {
            const QString where = QStringLiteral("seed %1, order %2").arg(seed).arg(round);
            OrderDetails o = OrderDetails::createNew();
            // Runs parallel to o.dishes: entry i describes line i, with its attachments in the
            // order the line holds them. The comparisons below go by position, so both lists must
            // grow together.
            QList<QPair<ReferenceLine, QList<ReferenceLine>>> reference; // each dish with its attachments
            const int dishes = random.bounded(1, 9);
            for (int i = 0; i < dishes; ++i) {
                const bool weighed = random.bounded(2) == 0;
                const qint64 dishPrice = price();
                MenuDish menu = menuEntry(DishKind::dish, QStringLiteral("d%1").arg(i), dishPrice);
                const int defaults = random.bounded(3); // a default modifier listed 0 to 2 times
                const qint64 modifierPrice = price();
                for (int k = 0; k < defaults; ++k)
                    menu.chosenModifiers.push_back(
                        menuEntry(DishKind::modifier, QStringLiteral("m%1").arg(i), modifierPrice));
                // Two times in three the condition is free. It still forms an attachment with
                // amount 0, so it counts in the sizes and in the lines sent.
                const qint64 conditionPrice = random.bounded(3) == 0 ? price() : 0;
                if (random.bounded(2) == 0)
                    menu.chosenConditions.push_back(
                        menuEntry(DishKind::condition, QStringLiteral("c%1").arg(i), conditionPrice));
                OrderDish line = OrderDish::fromMenuDish(menu, random.bounded(0, 4));
                // A line made from the menu starts at one piece, hence 1000 thousandths.
                ReferenceLine dish{dishPrice, 1000};
                if (weighed) {
                    // Typed to the gram, sometimes in two goes that are merged.
                    const qint64 grams = random.bounded(1, 5000);
                    setDishQuantity(line, double(grams) / 1000);
                    dish.thousandths = grams;
                    if (random.bounded(3) == 0) {
                        OrderDish more = line;
                        const qint64 moreGrams = random.bounded(1, 2000);
                        setDishQuantity(more, double(moreGrams) / 1000);
                        // The copy carries the line's modifiers and conditions too. They are
                        // cleared so that the merge brings weight alone, as the reference counts
                        // the attachments once.
                        more.modifiers.clear();
                        more.conditions.clear();
                        mergeInto(line, more);
                        dish.thousandths += moreGrams;
                    }
                } else {
                    const int extra = random.bounded(0, 5);
                    for (int k = 0; k < extra; ++k)
                        incrementDish(line);
                    // One piece from the menu plus the increments: three increments make 4000
                    // thousandths.
                    dish.thousandths = 1000 * (1 + extra);
                }
                QList<ReferenceLine> attachments; // modifiers first, then conditions, as the line holds them
                // Repeated defaults are expected as one attachment with a quantity of 1 or 2. That
                // quantity does not follow the dish, whether it is weighed or incremented.
                if (defaults > 0) attachments.append({modifierPrice, 1000 * qint64(defaults)});
                // One more modifier attached from the dish actions, perhaps twice.
                if (random.bounded(3) == 0) {
                    const qint64 extraPrice = price();
                    OrderDish extraModifier = OrderDish::fromMenuDish(
                        menuEntry(DishKind::modifier, QStringLiteral("x%1").arg(i), extraPrice), line.clientsNumber);
                    extraModifier.kind = DishKind::modifier;
                    const int times = random.bounded(1, 3);
                    for (int k = 0; k < times; ++k)
                        attachModifier(line, extraModifier);
                    // Attaching the same modifier twice must raise one attachment to 2 and not add
                    // a second. It comes after the default modifier and before the condition,
                    // matching the order in the line.
                    attachments.append({extraPrice, 1000 * qint64(times)});
                }
                if (!line.conditions.empty()) attachments.append({conditionPrice, 1000});
                o.dishes.append(line);
                reference.append({dish, attachments});
            }
            // The discount can reach 499.99 and exceed a small order, so negative totals are
            // covered as well.
            const qint64 discount = random.bounded(3) == 0 ? random.bounded(1, 50000) : 0;
            const qint64 markup = random.bounded(4) == 0 ? random.bounded(1, 50000) : 0;
            o.amountDiscountDocument = double(discount) / 100;
            o.amountMarkupDocument = double(markup) / 100;
            // Zero one time in three, otherwise 0.01 to 25.00 percent in hundredths, so the
            // reference fee can stay in whole numbers.
            const qint64 percentHundredths = random.bounded(3) == 0 ? 0 : random.bounded(1, 2501);
            o.servicePercent = double(percentHundredths) / 100;

            // Adds amounts that are already rounded, as the footer must. Two lines of 10.005 come
            // to 10.01 + 10.01 = 20.02, while rounding their sum once would give 20.01.
            qint64 subtotal = 0;
            for (qsizetype i = 0; i < o.dishes.size(); ++i) {
                const OrderDish& line = o.dishes.at(i);
                const qint64 expected = reference.at(i).first.kopecks();
                subtotal += expected;
                // Shown on the line's card, and kept in the line's own sum.
                if (lineAmountText(line) != kopecksText(expected) || money::kopecksOf(line.sum) != expected) {
                    // The sum is printed with 17 significant digits, enough to tell any two
                    // doubles apart, so a tiny binary error is visible in the message.
                    QFAIL(qPrintable(QStringLiteral("%1, line %2: shows %3, sum %4, expected %5")
                                         .arg(where)
                                         .arg(i)
                                         .arg(lineAmountText(line))
                                         .arg(line.sum, 0, 'g', 17)
                                         .arg(kopecksText(expected))));
                }
                std::vector<OrderDish> attached = line.modifiers;
                attached.insert(attached.end(), line.conditions.begin(), line.conditions.end());
                // Checked before the loop because the loop indexes the reference by the same
                // position.
                QCOMPARE(qsizetype(attached.size()), reference.at(i).second.size());
                for (std::size_t k = 0; k < attached.size(); ++k) {
                    const qint64 want = reference.at(i).second.at(qsizetype(k)).kopecks();
                    subtotal += want;
                    if (money::kopecksOf(attached[k].sum) != want || lineAmountText(attached[k]) != kopecksText(want))
                        QFAIL(qPrintable(QStringLiteral("%1, line %2, attachment %3: sum %4, expected %5")
                                             .arg(where)
                                             .arg(i)
                                             .arg(k)
                                             .arg(attached[k].sum, 0, 'g', 17)
                                             .arg(kopecksText(want))));
                }
            }

            for (const QString& method : methods) {
                // The fee is taken on the subtotal before discount and markup, which enter the
                // total beside it. With the ranges drawn above the product stays far within
                // qint64.
                const qint64 fee = percentHundredths > 0 ? referenceFee(method, percentHundredths * subtotal) : 0;
                const qint64 total = subtotal - discount + markup + fee;
                // Shown: the footer's "Зберегти · {total} ₴" and the chips, from the amounts the
                // screen computes while the waiter edits.
                const OrderAmounts shown = calculateOrderAmounts(o, method, true);
                const QString shownTotal = money::formatKopecks(shown.totalKopecks());
                const QString shownFee = money::formatKopecks(shown.serviceFeeKopecks);
                if (shown.subtotalKopecks != subtotal || shownFee != kopecksText(fee) ||
                    shownTotal != kopecksText(total)) {
                    QFAIL(qPrintable(QStringLiteral("%1 (%2): subtotal %3 / %4, fee %5 / %6, total %7 / %8")
                                         .arg(where, method)
                                         .arg(shown.subtotalKopecks)
                                         .arg(subtotal)
                                         .arg(shownFee, kopecksText(fee), shownTotal, kopecksText(total))));
                }
                // Sent: the sum and fee written before a save, and every line of the body.
                OrderDetails saved = o;
                // The sum holds lines, discount and markup without the service fee, which goes in
                // its own field. Both are written before the body is built from the order.
                saved.sum = sumForDishes(saved);
                saved.serviceFee = money::fromKopecks(calculateOrderAmounts(saved, method, true).serviceFeeKopecks);
                // Writing the body to text and parsing it back tests the digits that are really
                // sent. Comparing text is stricter than comparing doubles: a stray
                // 10.010000000000002 would fail against "10.01".
                const Json body = parseJson(dumpJson(OrderDetailsApi::fromOrderDetails(saved).toJson()));
                const QString sentSum = QString::fromStdString(body["sum"].dump());
                const QString sentFee = QString::fromStdString(body["serviceFee"].dump());
                if (sentSum != kopecksJson(subtotal - discount + markup) || sentFee != kopecksJson(fee)) {
                    QFAIL(qPrintable(QStringLiteral("%1 (%2): sent sum %3 / %4, fee %5 / %6")
                                         .arg(where, method, sentSum, kopecksJson(subtotal - discount + markup),
                                              sentFee, kopecksJson(fee))));
                }
                // The body lists the dishes first, then each dish's modifiers and conditions.
                QList<qint64> expectedLines;
                for (const auto& [dish, attachments] : reference)
                    expectedLines.append(dish.kopecks());
                for (const auto& [dish, attachments] : reference) {
                    for (const ReferenceLine& a : attachments)
                        expectedLines.append(a.kopecks());
                }
                const Json& lines = body["orderNomenclature"];
                QCOMPARE(qsizetype(lines.size()), expectedLines.size());
                for (std::size_t k = 0; k < lines.size(); ++k) {
                    const QString sent = QString::fromStdString(lines[k]["sum"].dump());
                    if (sent != kopecksJson(expectedLines.at(qsizetype(k)))) {
                        QFAIL(qPrintable(QStringLiteral("%1 (%2): line %3 sent %4, expected %5")
                                             .arg(where, method)
                                             .arg(k)
                                             .arg(sent, kopecksJson(expectedLines.at(qsizetype(k))))));
                    }
                }
            }
        }
    }

    void formats()
    {
        // Whole quantities have no decimals, while a fraction gets at least two, as 0.50 below
        // shows.
        QCOMPARE(formatQuantity(2), QStringLiteral("2"));
        QCOMPARE(formatQuantity(0.35), QStringLiteral("0.35"));
        QCOMPARE(formatMoney(1234.5), QStringLiteral("1234.50"));
        QCOMPARE(formatMoney(-3.456), QStringLiteral("-3.46"));
        QCOMPARE(formatPercent(10), QStringLiteral("10"));
        QCOMPARE(formatPercent(12.5), QStringLiteral("12.5"));
        OrderDish half = dish(QStringLiteral("h"), 1);
        half.price = 10.05;
        half.quantity = 0.5;
        // 10.05 × 0.5 = 5.025, a half kopeck that goes up. The line's own sum is still 10 from
        // dish(), so the text has to come from price and quantity.
        QCOMPARE(lineAmountText(half), QStringLiteral("5.03"));
        QCOMPARE(quantityTimesPrice(half), QStringLiteral("0.50 × 10.05 ₴"));
    }

    // 0.345 kg at 29.00 shows 10.01, what the footer adds up and the server gets; a weight shows
    // the grams it carries.
    void weighedLinesShowTheirGramsAndWholeKopecks()
    {
        OrderDish weighed = dish(QStringLiteral("w"), 1);
        weighed.price = 29;
        weighed.quantity = 0.345;
        // 29 × 0.345 is exactly 10.005 in decimals and must go up, which needs the price and
        // quantity taken as decimals before they are multiplied.
        QCOMPARE(lineAmountText(weighed), QStringLiteral("10.01"));
        QCOMPARE(quantityTimesPrice(weighed), QStringLiteral("0.345 × 29.00 ₴"));
        QCOMPARE(formatQuantity(1.005), QStringLiteral("1.005"));
        QCOMPARE(formatQuantity(1.5), QStringLiteral("1.50"));
        QCOMPARE(formatQuantity(68472490.752), QStringLiteral("68472490.752"));
        // This value is already below the half, and formatting must not lift it. The next one,
        // 2.675, does go up although its nearest double lies slightly below, because it counts as
        // the decimal it is written as.
        QCOMPARE(formatMoney(10.004999999999999), QStringLiteral("10.00"));
        QCOMPARE(formatMoney(2.675), QStringLiteral("2.68"));
        OrderDetails o = savedOrder();
        o.dishes = {weighed};
        QCOMPARE(formatMoney(sumForDishes(o)), QStringLiteral("10.01"));
    }

    // A limited quantity is compared as the decimal it is: 68472490.752 available takes
    // 68472490.752 wanted, and weights that add up in doubles to a hair above still fit.
    void limitedQuantitiesCompareAsDecimals_data()
    {
        // The quantities already in the order plus the wanted one are held against the available
        // amount, and equality fits. For example, 0.1 + 0.201 = 0.301 is over 0.3, while 0.1 + 0.2
        // fits despite being 0.30000000000000004 in doubles.
        QTest::addColumn<QList<double>>("unsaved");
        QTest::addColumn<double>("wanted");
        QTest::addColumn<double>("available");
        QTest::addColumn<bool>("fits");
        QTest::newRow("eight digits, all of it") << QList<double>{} << 68472490.752 << 68472490.752 << true;
        QTest::newRow("eleven digits and a gram")
            << QList<double>{123456789012.344} << 0.001 << 123456789012.345 << true;
        QTest::newRow("eleven digits and two grams")
            << QList<double>{123456789012.344} << 0.002 << 123456789012.345 << false;
        // In doubles 308687289447.269 + 568844617572.072 lands above 877531907019.341 by more than a
        // millionth.
        QTest::newRow("twelve digits, all of it")
            << QList<double>{308687289447.269} << 568844617572.072 << 877531907019.341 << true;
        QTest::newRow("0.1 + 0.2 of 0.3") << QList<double>{0.1} << 0.2 << 0.3 << true;
        QTest::newRow("a gram over") << QList<double>{0.1} << 0.201 << 0.3 << false;
    }

    void limitedQuantitiesCompareAsDecimals()
    {
        QFETCH(QList<double>, unsaved);
        QFETCH(double, wanted);
        QFETCH(double, available);
        QFETCH(bool, fits);
        OrderDetails o = savedOrder(); // its saved line of the same dish is the server's to count
        // Gives the saved line the same nomenclature on purpose. Counting its one piece would push
        // the rows that use up the full amount over the limit.
        o.dishes[0].guidNomenclature = QStringLiteral("limited");
        for (double q : unsaved) {
            OrderDish line = dish(QStringLiteral("limited"), 1);
            // dish() leaves the line unsaved, which is what makes this quantity count against the
            // limit.
            line.quantity = q;
            o.dishes.append(line);
        }
        QCOMPARE(fitsLimitedQuantity(o, QStringLiteral("limited"), wanted, available), fits);
    }

    // A held line is pending only while the order's category is deferred. The same order is asked
    // before and after the category is set, so the category alone changes the answer.
    void deferredLines()
    {
        OrderDetails o = savedOrder();
        o.dishes = {dish(QStringLiteral("held"), 0), dish(QStringLiteral("c1"), 1)};
        QVERIFY(!hasPendingDeferredLines(o)); // no deferred category
        QVERIFY(pendingDeferredLineIdentifiers(o).isEmpty());
        OrderCategory later;
        later.id = 4;
        later.deferred = true;
        o.orderCategory = later;
        QVERIFY(hasPendingDeferredLines(o));
        // The identifier is the one dish() copied from the name. The course 1 line is left out
        // even under a deferred category.
        QCOMPARE(pendingDeferredLineIdentifiers(o), QStringList{QStringLiteral("held")});
    }
};

// Runs the slots under a core application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOrderScreenRules)
#include "tst_order_screen_rules.moc"
