#include "ui/order/order_screen_rules.h"
#include "ui/order/v2_order_action_layout.h"

#include <QTest>

using namespace zarn;
using namespace zarn::order_screen;

namespace {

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
    d.orderOfSubmission = course;
    d.clientsNumber = guest;
    d.isSaved = false;
    return d;
}

V2OrderActionItem action(int characters)
{
    return {QStringLiteral("a%1").arg(characters), OrderGlyph::comment, QString(characters, QLatin1Char('x')),
            QString()};
}

OrderDetails savedOrder()
{
    OrderDetails o = OrderDetails::createNew();
    o.id = 12;
    o.number = QStringLiteral("000123");
    o.numberOfClients = 2;
    OrderDish d = dish(QStringLiteral("Борщ"), 1);
    d.isSaved = true;
    o.dishes = {d};
    return o;
}

Employee employee(const QString& role, QList<QPair<QString, bool>> permissions = {})
{
    Employee e;
    e.id = 3;
    e.role = role;
    e.permissions = std::move(permissions);
    return e;
}

QStringList names(const OrderDetails& o, const QList<qsizetype>& shown)
{
    QStringList out;
    for (qsizetype i : shown)
        out.append(o.dishes.at(i).name);
    return out;
}

} // namespace

// The order screen's rules that need no widgets: the footer's room, the subtitle, the line order,
// the lock, the commands' enabling and the permissions.
class TestOrderScreenRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("no room") << QList<int>{8} << 516 << 0;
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
        const V2OrderActionPartition parts = partitionActionsFor(actions, width);
        QCOMPARE(parts.direct, actions.mid(0, direct));
        QCOMPARE(parts.overflow, actions.mid(direct));
    }

    void actionWidths()
    {
        QCOMPARE(order_command_bar::actionWidthFor(action(8)), 136.0);
        QCOMPARE(order_command_bar::actionWidthFor(action(24)), 244.0);
        QCOMPARE(order_command_bar::actionWidthFor(action(40)), 252.0);
        // Code points, not UTF-16 units: a label in Ukrainian counts its letters.
        const V2OrderActionItem ukrainian{QStringLiteral("x"), OrderGlyph::comment,
                                          QStringLiteral("Перенесення в інший стіл"), QString()};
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
        QCOMPARE(order_command_bar::actionWidthFor(actions.last()), 214.0);
        QCOMPARE(directActionCountFor(actions, 1400), 4);
        QCOMPARE(directActionCountFor(actions, 1394), 4);
        QCOMPARE(directActionCountFor(actions, 1393), 3);
    }

    void subtitle_data()
    {
        QTest::addColumn<int>("guests");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << QStringLiteral("№ 000123 · без гостей");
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

    void newOrderSubtitle()
    {
        OrderDetails o = savedOrder();
        o.id = -1;
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
        o = savedOrder();
        o.number = QStringLiteral("number");
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
        o.number.clear();
        QCOMPARE(orderHeaderSubtitle(o), QStringLiteral("Новий · щойно створений"));
    }

    void linesByBands()
    {
        OrderDetails o = savedOrder();
        OrderDish sent = dish(QStringLiteral("sent"), 1);
        sent.printed = true;
        sent.takeaway = true; // printed wins over everything else
        OrderDish away = dish(QStringLiteral("away"), 2);
        away.takeaway = true;
        o.dishes = {dish(QStringLiteral("c2"), 2),   sent,
                    dish(QStringLiteral("c1"), 1),   away,
                    dish(QStringLiteral("held"), 0), dish(QStringLiteral("c2b"), 2)};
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

    void guestTabFiltersLines()
    {
        OrderDetails o = savedOrder();
        o.dishes = {dish(QStringLiteral("g0"), 1, 0), dish(QStringLiteral("g1"), 1, 1),
                    dish(QStringLiteral("g2"), 1, 2), dish(QStringLiteral("g3"), 1, 3),
                    dish(QStringLiteral("g2b"), 2, 2)};
        QCOMPARE(names(o, displayedLineIndices(o, 2)), (QStringList{QStringLiteral("g2"), QStringLiteral("g2b")}));
        QCOMPARE(displayedLineIndices(o, 0).size(), 5);
    }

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
        QCOMPARE(isReadOnly(o), state != int(V2OrderLockState::none));
        if (!notice.isEmpty()) QCOMPARE(readOnlyNoticeFor(o), notice);
    }

    void precheckNeedsEverythingSavedAndNothingDeferred()
    {
        OrderDetails o = savedOrder();
        const EditState calm;
        QVERIFY(canStartPrecheck(o, calm));
        QVERIFY(!canStartPrecheck(o, {true, false, false, false}));
        QVERIFY(!canStartPrecheck(o, {false, true, false, false}));
        QVERIFY(!canStartPrecheck(o, {false, false, true, false}));
        OrderDetails deferred = o;
        deferred.dishes[0].orderOfSubmission = 0;
        QVERIFY(!canStartPrecheck(deferred, calm));
        OrderDetails unsaved = o;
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
        QVERIFY(canSave(o, {true, true, false, false}));
        QVERIFY(!canSave(o, {false, true, false, false}));
        QVERIFY(!canSave(o, {true, true, true, false}));
        QVERIFY(!canSave(o, {true, true, false, true}));
        OrderDetails syncing = o;
        syncing.syncPending = true;
        QVERIFY(!canSave(syncing, {true, true, false, false}));
        OrderDetails empty = o;
        empty.dishes.clear();
        QVERIFY(!canSave(empty, {true, true, false, false}));
    }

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
        fresh.id = -1;
        QVERIFY(!canDiscount(allowed, fresh));
        // Moving positions takes the administrator's role and the permission both.
        QVERIFY(!canMovePositions(allowed, o));
        QVERIFY(!canMovePositions(admin, o));
        const auto adminWithRight =
            std::make_optional(employee(QStringLiteral("ADMIN"), {{kPermissionMovePositions, true}}));
        QVERIFY(canMovePositions(adminWithRight, o));
        OrderDetails printed = o;
        printed.isPrinted = true;
        QVERIFY(!canMovePositions(adminWithRight, printed));
        QVERIFY(canCancelPrecheck(allowed, printed));
        QVERIFY(!canCancelPrecheck(allowed, o));
        printed.syncPending = true;
        QVERIFY(!canCancelPrecheck(allowed, printed));
        // Reprinting an oncoming needs a line that went to the kitchen.
        const auto reprinter =
            std::make_optional(employee(QStringLiteral("WAITER"), {{kPermissionReprintOncoming, true}}));
        QVERIFY(!canReprintOncoming(reprinter, o));
        OrderDetails sent = o;
        sent.dishes[0].submittedAt = QStringLiteral("2026-12-15T12:05:10");
        QVERIFY(canReprintOncoming(reprinter, sent));
    }

    void sumBeforeSaving()
    {
        OrderDetails o = savedOrder();
        OrderDish a = dish(QStringLiteral("a"), 1);
        a.price = 0.1;
        a.quantity = 3;
        OrderDish mod = dish(QStringLiteral("m"), 1);
        mod.kind = DishKind::modifier;
        mod.price = 0.05;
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
        QCOMPARE(sumForDishes(o), -9.95);
    }

    void formats()
    {
        QCOMPARE(formatQuantity(2), QStringLiteral("2"));
        QCOMPARE(formatQuantity(0.35), QStringLiteral("0.35"));
        QCOMPARE(formatMoney(1234.5), QStringLiteral("1234.50"));
        QCOMPARE(formatMoney(-3.456), QStringLiteral("-3.46"));
        QCOMPARE(formatPercent(10), QStringLiteral("10"));
        QCOMPARE(formatPercent(12.5), QStringLiteral("12.5"));
        OrderDish half = dish(QStringLiteral("h"), 1);
        half.price = 10.05;
        half.quantity = 0.5;
        QCOMPARE(lineAmountText(half), QStringLiteral("5.03"));
        QCOMPARE(quantityTimesPrice(half), QStringLiteral("0.50 × 10.05 ₴"));
    }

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
        QCOMPARE(pendingDeferredLineIdentifiers(o), QStringList{QStringLiteral("held")});
    }
};

QTEST_GUILESS_MAIN(TestOrderScreenRules)
#include "tst_order_screen_rules.moc"
