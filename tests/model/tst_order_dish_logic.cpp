/*
 * Runs Qt Test cases on the rules by which order lines are created, joined, split, moved between
 * guests and courses, repeated and removed. Each case builds its own in-memory order, usually by
 * turning a menu dish into a line and placing it, then sets fields such as the saved or printed
 * flag directly to reach the state it needs. It calls one operation and checks the returned index,
 * quantities, sums and identifiers. Excise stamps refer to a line through its identifier, so
 * operations that join or replace lines are also checked for where the stamps end up.
 */
#include "model/order_dish_logic.h"

#include <QTest>

using namespace zarn;

namespace {

// The tag goes into both identifiers, so two calls with the same tag describe the same dish: "a"
// gives guid "menu-a" and nomenclature "a". The price is independent of the tag, which lets a test
// offer the same dish at 10 and at 12.
MenuDish menuDish(const QString& nomenclature, double price)
{
    MenuDish d;
    d.name = QStringLiteral("Страва ") + nomenclature;
    d.guid = QStringLiteral("menu-") + nomenclature;
    d.guidNomenclature = nomenclature;
    d.price = price;
    return d;
}

// Works on its own copy of the dish. Duplicates in the chosen list are passed on as they are, so
// {x, x, y} puts three entries here; the order line built from it holds two, x with quantity 2 and
// y with quantity 1. Tests rely on that when they read y at modifiers[1].
MenuDish withModifiers(MenuDish dish, const QList<MenuDish>& chosen)
{
    for (const MenuDish& m : chosen) {
        MenuDish modifier = m;
        modifier.kind = DishKind::modifier;
        dish.chosenModifiers.push_back(modifier);
    }
    return dish;
}

// Returns a copy of the first match, or a default-constructed entry when the nomenclature is
// absent, so the caller's own comparison has to expose a missing modifier.
OrderDish modifierOf(const OrderDish& line, const QString& nomenclature)
{
    for (const OrderDish& m : line.modifiers) {
        if (m.guidNomenclature == nomenclature) return m;
    }
    return {};
}

// Adds a menu dish the way the order screen does, with every line of the order shown.
qsizetype addFromMenu(OrderDetails& order, const MenuDish& dish, int guest, bool freePrice = false)
{
    OrderDish line = OrderDish::fromMenuDish(dish, guest);
    // Has to run before placement: it applies the order's category to the line, for example course
    // 0 for a deferred one, and the course helps decide which existing line may take the unit.
    prepareNewLine(order, line);
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < order.dishes.size(); ++i)
        shown << i;
    // The result is the index of the line that now holds the unit, either an existing one or a
    // newly appended one. An append can reallocate the list, so references to lines taken before
    // this call must not be used after it.
    return placeNewLine(order, line, shown, freePrice);
}

// Places a prepared line the way the order screen does, with every line of the order shown.
qsizetype addFromMenuWithShown(OrderDetails& order, const OrderDish& line)
{
    // Unlike addFromMenu, this takes a finished line and skips prepareNewLine. The caller
    // therefore knows the line's identifier beforehand and can record a stamp under it before the
    // line is placed.
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < order.dishes.size(); ++i)
        shown << i;
    return placeNewLine(order, line, shown, false);
}

// QCOMPARE and QVERIFY return from the function they stand in, so a failure here ends this check
// and marks the test as failed, but the calling test carries on with its next statement.
void checkInvariants(const OrderDetails& order)
{
    for (const OrderDish& line : order.dishes) {
        // A line's sum covers the dish alone. Modifiers carry sums of their own, so two pizzas at
        // 150 with cheese at 20 still give 300.
        QCOMPARE(line.sum, line.price * line.quantity);
        for (const auto* list : {&line.modifiers, &line.conditions}) {
            // Created anew for each list: a nomenclature may occur once among the modifiers and
            // once more among the conditions of the same line, but not twice in one list.
            QSet<QString> nomenclatures;
            for (const OrderDish& a : *list) {
                QCOMPARE(a.guidOwner, line.guidIdentifier);
                QCOMPARE(a.sum, a.price * a.quantity);
                QVERIFY(!nomenclatures.contains(a.guidNomenclature));
                nomenclatures.insert(a.guidNomenclature);
            }
        }
    }
}

// Counts the stamps whose markIdentifier equals the given line identifier. It gives 0 both for a
// line without stamps and for an identifier that no stamp carries.
qsizetype stampsOf(const OrderDetails& order, const QString& guidIdentifier)
{
    return std::count_if(order.orderExciseMarks.cbegin(), order.orderExciseMarks.cend(),
                         [&](const OrderExciseMark& m) { return m.markIdentifier == guidIdentifier; });
}

// A line of beer for a guest and course with one stamp per unit.
void addStampedBeer(OrderDetails& order, int guest, int course, int units)
{
    OrderDish line = OrderDish::fromMenuDish(menuDish(QStringLiteral("beer"), 60), guest);
    line.orderOfSubmission = course;
    setDishQuantity(line, units);
    // Appended directly instead of being placed, so the line stays separate even when the order
    // already has a matching one. Tests need that to set up two lines that could join.
    order.dishes.append(line);
    for (int i = 0; i < units; ++i) {
        // The stamp text combines the line's identifier with a counter from 0, which keeps stamps
        // of different lines distinct.
        order.orderExciseMarks.append({line.guidIdentifier, QStringLiteral("%1-%2").arg(line.guidIdentifier).arg(i)});
    }
}

OrderCategory category(bool deferred, bool takeaway)
{
    // The initializer takes takeaway before deferred, the reverse of this function's parameters.
    // Both are bool, so swapping them would compile and silently turn a deferred category into a
    // takeaway one.
    return OrderCategory{1, QStringLiteral("c"), QStringLiteral("cg"), takeaway, deferred, false};
}

} // namespace

// Qt Test runs the private slots as test functions and pairs a slot with the one of the same name
// plus "_data", which supplies its rows. The class has no fields, so no state passes from one test
// to the next.
class TestOrderDishLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addingSameDishTwiceMerges()
    {
        OrderDetails order;
        const MenuDish cheese = menuDish(QStringLiteral("cheese"), 20);
        const MenuDish mushrooms = menuDish(QStringLiteral("mush"), 15);
        const qsizetype first = addFromMenu(order, withModifiers(menuDish(QStringLiteral("pizza"), 150), {cheese}), 1);
        const qsizetype second =
            addFromMenu(order, withModifiers(menuDish(QStringLiteral("pizza"), 150), {cheese, mushrooms}), 1);
        QCOMPARE(first, 0);
        QCOMPARE(second, 0);
        QCOMPARE(order.dishes.size(), 1);
        const OrderDish& line = order.dishes[0];
        QCOMPARE(line.quantity, 2.0);
        QCOMPARE(line.sum, 300.0);
        QCOMPARE(line.modifiers.size(), std::size_t(2));
        QCOMPARE(modifierOf(line, QStringLiteral("cheese")).quantity, 2.0);
        QCOMPARE(modifierOf(line, QStringLiteral("mush")).quantity, 1.0);
        checkInvariants(order);

        // Another guest or another course is another line.
        QCOMPARE(addFromMenu(order, menuDish(QStringLiteral("pizza"), 150), 2), 1);
        // With guest 1's pizza now in course 2 and the other one belonging to guest 2, a new pizza
        // for guest 1 in course 1 matches neither line and is appended at index 2.
        order.dishes[0].orderOfSubmission = 2;
        QCOMPARE(addFromMenu(order, menuDish(QStringLiteral("pizza"), 150), 1), 2);
    }

    // Each row switches on exactly one of the three conditions, so each is shown to be enough by
    // itself to prevent joining.
    void savedPrintedOrFreePriceNeverJoin_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("freePrice");
        QTest::newRow("saved") << true << false << false;
        QTest::newRow("printed") << false << true << false;
        QTest::newRow("free price") << false << false << true;
    }

    void savedPrintedOrFreePriceNeverJoin()
    {
        QFETCH(bool, saved);
        QFETCH(bool, printed);
        QFETCH(bool, freePrice);
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("soup"), 50), 1);
        // The saved and printed flags belong to the line already in the order, while freePrice
        // describes the unit being added. Either side can rule out the join, and index 1 below
        // means the unit was appended.
        order.dishes[0].isSaved = saved;
        order.dishes[0].printed = printed;
        QCOMPARE(addFromMenu(order, menuDish(QStringLiteral("soup"), 50), 1, freePrice), 1);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].quantity, 1.0);
    }

    // An attachment has its own count, neither multiplied by the line's quantity nor taken from
    // the entry passed in. With a line of 3 and an entry of 7, two calls still give 1 + 1 = 2, and
    // the sum is 2 × 5 = 10.
    void attachingCountsIndependently()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("tea"), 30), 4);
        OrderDish& line = order.dishes[0];
        setDishQuantity(line, 3);
        // Built for guest 1 while the line belongs to guest 4. The attached copy must take the
        // line's guest, but keeps the course 3 set below.
        OrderDish lemon = OrderDish::fromMenuDish(menuDish(QStringLiteral("lemon"), 5), 1);
        lemon.kind = DishKind::modifier;
        lemon.orderOfSubmission = 3;
        lemon.quantity = 7;
        attachModifier(line, lemon);
        attachModifier(line, lemon);
        QCOMPARE(line.modifiers.size(), std::size_t(1));
        const OrderDish& m = line.modifiers[0];
        QCOMPARE(m.quantity, 2.0);
        QCOMPARE(m.sum, 10.0);
        QCOMPARE(m.clientsNumber, 4);
        QCOMPARE(m.orderOfSubmission, 3.0); // kept from the attached entry
        QVERIFY(m.guidIdentifier != lemon.guidIdentifier);
        // The entry passed in still has the modifier kind; attaching it as a condition sets the
        // kind on the stored copy. The same nomenclature may then stand in both lists.
        attachCondition(line, lemon);
        QCOMPARE(line.conditions[0].kind, DishKind::condition);
        checkInvariants(order);
        // m refers to the element that is removed here, so it must not be read after this call.
        QVERIFY(removeModifier(line, m.guidIdentifier));
        QVERIFY(line.modifiers.empty());
        // An identifier that isn't in the list gives false, and the condition attached above isn't
        // named by it.
        QVERIFY(!removeCondition(line, QStringLiteral("nothing")));
    }

    // Joining adds quantities but keeps the target's price: 2 units at 10 make 20, although the
    // source costs 12. The modifier x becomes 1 + 2 = 3, and y, which the target lacks, arrives as
    // a new entry with its own identifier and the target's owner and guest.
    void mergeAttachmentsLeavesSourceAlone()
    {
        OrderDish target = OrderDish::fromMenuDish(
            withModifiers(menuDish(QStringLiteral("a"), 10), {menuDish(QStringLiteral("x"), 1)}), 1);
        const OrderDish source =
            OrderDish::fromMenuDish(withModifiers(menuDish(QStringLiteral("a"), 12),
                                                  {menuDish(QStringLiteral("x"), 1), menuDish(QStringLiteral("x"), 1),
                                                   menuDish(QStringLiteral("y"), 2)}),
                                    2);
        // A full copy taken beforehand, so that the comparison after the merge covers the source's
        // fields and attachments and not just its quantity.
        const OrderDish before = source;
        mergeInto(target, source);
        QCOMPARE(source, before);
        QCOMPARE(target.quantity, 2.0);
        QCOMPARE(target.sum, 20.0); // the target keeps its own price
        QCOMPARE(modifierOf(target, QStringLiteral("x")).quantity, 3.0);
        const OrderDish y = modifierOf(target, QStringLiteral("y"));
        QCOMPARE(y.quantity, 1.0);
        QCOMPARE(y.guidOwner, target.guidIdentifier);
        QCOMPARE(y.clientsNumber, 1);
        QVERIFY(y.guidIdentifier != source.modifiers[1].guidIdentifier);
    }

    void changeCourseMerges()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("steak"), 300), 1);
        order.dishes[0].orderOfSubmission = 2;
        addFromMenu(order, menuDish(QStringLiteral("salad"), 80), 1);
        // The first steak is already in course 2, so this one, in course 1, can't join it and is
        // appended at index 2 behind the salad.
        const qsizetype moved = addFromMenu(order, menuDish(QStringLiteral("steak"), 300), 1);
        QCOMPARE(moved, 2);
        order.dishes[2].price = 280; // e.g. a free price typed differently
        order.dishes[2].takeaway = true;
        const qsizetype result = changeCourse(order, 2, 2);
        QCOMPARE(result, 0);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].quantity, 2.0);
        QCOMPARE(order.dishes[0].price, 300.0);
        QCOMPARE(order.dishes[0].sum, 600.0);

        // Deferring the salad finds no partner; it stays, without takeaway.
        order.dishes[1].takeaway = true;
        // Course 0 stands for deferred. The salad stays at index 1 because no other line matches
        // it there.
        QCOMPARE(changeCourse(order, 1, 0), 1);
        QCOMPARE(order.dishes[1].orderOfSubmission, 0.0);
        QVERIFY(!order.dishes[1].takeaway);
    }

    void changeCourseTargetAfterLine()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 1);
        addFromMenu(order, menuDish(QStringLiteral("b"), 10), 1);
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 2);
        order.dishes[2].clientsNumber = 1;
        order.dishes[2].orderOfSubmission = 3;
        QCOMPARE(changeCourse(order, 0, 3), 1);
        QCOMPARE(order.dishes[1].quantity, 2.0);
        QCOMPARE(order.dishes[1].guid, QStringLiteral("menu-a"));
    }

    // When all units and the full count of each attachment go, the line is changed in place and
    // keeps its identifier, so whatever refers to it stays valid. The attachments get the new
    // guest too.
    void wholeMoveToGuestKeepsIdentity()
    {
        OrderDetails order;
        addFromMenu(order, withModifiers(menuDish(QStringLiteral("a"), 10), {menuDish(QStringLiteral("x"), 1)}), 1);
        setDishQuantity(order.dishes[0], 2);
        const QString id = order.dishes[0].guidIdentifier;
        // setDishQuantity leaves attachment counts alone, so x is still 1 with two units of the
        // dish, and a count of 1 takes all of it.
        const AttachmentCounts counts{{order.dishes[0].modifiers[0].guidIdentifier, 1}};
        QCOMPARE(moveLineToGuest(order, 0, 2, 3, counts, {}), 0);
        QCOMPARE(order.dishes.size(), 1);
        QCOMPARE(order.dishes[0].guidIdentifier, id);
        QCOMPARE(order.dishes[0].clientsNumber, 3);
        QCOMPARE(order.dishes[0].modifiers[0].clientsNumber, 3);
    }

    void partialAttachmentsMakeNewLine()
    {
        OrderDetails order;
        addFromMenu(order,
                    withModifiers(menuDish(QStringLiteral("a"), 10),
                                  {menuDish(QStringLiteral("x"), 1), menuDish(QStringLiteral("x"), 1),
                                   menuDish(QStringLiteral("y"), 2)}),
                    1);
        setDishQuantity(order.dishes[0], 2);
        // A copy, because the original line is gone after the move and its identifier is still
        // needed for the comparison.
        const OrderDish source = order.dishes[0];
        const QString x = source.modifiers[0].guidIdentifier;
        const QString y = source.modifiers[1].guidIdentifier;
        // All units move but one x stays behind: a new line, the source vanishes and its leftover x travels.
        const qsizetype result = moveLineToGuest(order, 0, 2, 5, {{x, 1}, {y, 1}}, {});
        QCOMPARE(order.dishes.size(), 1);
        QCOMPARE(result, 0);
        const OrderDish& moved = order.dishes[0];
        QVERIFY(moved.guidIdentifier != source.guidIdentifier);
        QCOMPARE(moved.clientsNumber, 5);
        QCOMPARE(moved.quantity, 2.0);
        // One x was asked for and one was left over. As the source has no units left to hold it,
        // the new line ends up with 1 + 1 = 2.
        QCOMPARE(modifierOf(moved, QStringLiteral("x")).quantity, 2.0);
        QCOMPARE(modifierOf(moved, QStringLiteral("y")).quantity, 1.0);
        checkInvariants(order);
    }

    // Splitting takes 1 of 3 units, which leaves 2 at 10 = 20. From x 3 and y 1, one of each goes:
    // x keeps 2, while y drops to 0 and is erased. A count for an identifier the source doesn't
    // have is ignored.
    void transferPartOfLine()
    {
        OrderDish source =
            OrderDish::fromMenuDish(withModifiers(menuDish(QStringLiteral("a"), 10),
                                                  {menuDish(QStringLiteral("x"), 1), menuDish(QStringLiteral("x"), 1),
                                                   menuDish(QStringLiteral("x"), 1), menuDish(QStringLiteral("y"), 2)}),
                                    1);
        setDishQuantity(source, 3);
        const QString x = source.modifiers[0].guidIdentifier;
        const QString y = source.modifiers[1].guidIdentifier;
        const OrderDish moved = transferDishToGuest(source, 1, 2, {{x, 1}, {y, 1}, {QStringLiteral("unknown"), 4}}, {});
        QCOMPARE(source.quantity, 2.0);
        QCOMPARE(source.sum, 20.0);
        QCOMPARE(source.modifiers.size(), std::size_t(1)); // y reached 0 and left the source
        QCOMPARE(source.modifiers[0].quantity, 2.0);
        QCOMPARE(source.modifiers[0].sum, 2.0);
        QCOMPARE(moved.quantity, 1.0);
        QCOMPARE(moved.clientsNumber, 2);
        QCOMPARE(moved.modifiers.size(), std::size_t(2));
        for (const OrderDish& m : moved.modifiers) {
            QCOMPARE(m.guidOwner, moved.guidIdentifier);
            QCOMPARE(m.clientsNumber, 2);
            QCOMPARE(m.quantity, 1.0);
        }
    }

    void partialMoveJoinsGuestLine()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 1);
        setDishQuantity(order.dishes[0], 3);
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 2);
        // The source line keeps 2 of its 3 units and stays in the list, so no index shifts and the
        // joined line is still at 1. Its quantity grows from 1 to 2.
        QCOMPARE(moveLineToGuest(order, 0, 1, 2, {}, {}), 1);
        QCOMPARE(order.dishes[0].quantity, 2.0);
        QCOMPARE(order.dishes[1].quantity, 2.0);
        QCOMPARE(order.dishes[1].clientsNumber, 2);
    }

    // A repeat takes price, comment and guest from the source line, but starts unsent in course 1
    // even though the source is in course 2. The current menu entry supplies the guid and the
    // available modifiers; its price of 12 isn't used, hence 2 × 10 = 20.
    void repeat()
    {
        OrderDetails order;
        addFromMenu(order,
                    withModifiers(menuDish(QStringLiteral("a"), 10),
                                  {menuDish(QStringLiteral("x"), 1), menuDish(QStringLiteral("y"), 2)}),
                    3);
        OrderDish& sent = order.dishes[0];
        sent.printed = true;
        sent.isSaved = true;
        sent.cashReceiptPrinted = true;
        sent.takeaway = true;
        sent.orderOfSubmission = 2;
        sent.comment = QStringLiteral("без солі");
        const QString x = sent.modifiers[0].guidIdentifier;
        const QString y = sent.modifiers[1].guidIdentifier;
        const OrderDish before = sent;

        MenuDish current = menuDish(QStringLiteral("a"), 12);
        current.guid = QStringLiteral("menu-a-new");
        current.availableModifiers = {menuDish(QStringLiteral("z"), 3)};
        // The counts are the new line's own quantities, not limited by the source's: y was 1 there
        // and becomes 2 here, while x with 0 is dropped.
        OrderDish n = repeatedLine(order, sent, 2, {{x, 0}, {y, 2}}, {}, &current);
        QCOMPARE(order.dishes[0], before);
        QVERIFY(!n.printed && !n.isSaved && !n.cashReceiptPrinted && !n.takeaway);
        QCOMPARE(n.orderOfSubmission, 1.0);
        QCOMPARE(n.quantity, 2.0);
        QCOMPARE(n.sum, 20.0); // the source's price
        QCOMPARE(n.comment, QStringLiteral("без солі"));
        QCOMPARE(n.clientsNumber, 3);
        QCOMPARE(n.guid, QStringLiteral("menu-a-new"));
        QCOMPARE(n.modifiers.size(), std::size_t(1));
        QCOMPARE(n.modifiers[0].guidNomenclature, QStringLiteral("y"));
        QCOMPARE(n.modifiers[0].quantity, 2.0);
        QCOMPARE(n.availableModifiers.size(), std::size_t(1));
        QCOMPARE(n.availableModifiers[0].guidOwner, n.guidIdentifier);

        // With no current menu entry, the source's guid is kept and there are no modifiers to
        // offer.
        const OrderDish gone = repeatedLine(order, sent, 1, {}, {}, nullptr);
        QCOMPARE(gone.guid, sent.guid);
        QVERIFY(gone.modifiers.empty()); // missing counts are 0
        QVERIFY(gone.availableModifiers.empty());

        // The source at index 0 is saved and printed, so it can't take the repeat, which is
        // appended at index 1. The second repeat finds that unsent line and joins it: 2 + 1 = 3.
        QCOMPARE(mergeOrAppend(order, n), 1);
        // The append may have moved the lines: take the sent one afresh.
        OrderDish again = repeatedLine(order, order.dishes[0], 1, {}, {}, &current);
        QCOMPARE(mergeOrAppend(order, again), 1);
        QCOMPARE(order.dishes[1].quantity, 3.0);
    }

    // A deferred category puts new and repeated lines into course 0 together with their
    // attachments, as long as no line has been printed.
    void deferredCategory()
    {
        OrderDetails order;
        order.orderCategory.emplace(category(true, false));
        const MenuDish dish = withModifiers(menuDish(QStringLiteral("a"), 10), {menuDish(QStringLiteral("x"), 1)});
        addFromMenu(order, dish, 1);
        QCOMPARE(order.dishes[0].orderOfSubmission, 0.0);
        QCOMPARE(order.dishes[0].modifiers[0].orderOfSubmission, 0.0);
        const OrderDish repeatDeferred =
            repeatedLine(order, order.dishes[0], 1, {{order.dishes[0].modifiers[0].guidIdentifier, 1}}, {}, nullptr);
        QCOMPARE(repeatDeferred.orderOfSubmission, 0.0);
        QCOMPARE(repeatDeferred.modifiers[0].orderOfSubmission, 0.0);

        // Once a line has been printed the category no longer defers, so both a new dish and a
        // repeat get course 1, although the repeated line itself is still in course 0.
        order.dishes[0].printed = true;
        addFromMenu(order, menuDish(QStringLiteral("b"), 10), 1);
        QCOMPARE(order.dishes[1].orderOfSubmission, 1.0);
        QCOMPARE(repeatedLine(order, order.dishes[0], 1, {}, {}, nullptr).orderOfSubmission, 1.0);
    }

    void takeawayCategory()
    {
        OrderDetails order;
        order.orderCategory.emplace(category(false, true));
        // The category sets the takeaway flag while the line is prepared and leaves the course at
        // 1, so takeaway and deferral are independent of each other.
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 1);
        QVERIFY(order.dishes[0].takeaway);
        QCOMPARE(order.dishes[0].orderOfSubmission, 1.0);
    }

    // Decrementing has four outcomes, and the caller has to tell them apart: one unit less, line
    // removed, stamps to be settled first, or nothing done because the line is saved.
    void decrementAndRemove()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("beer"), 60), 1);
        setDishQuantity(order.dishes[0], 2);
        const QString id = order.dishes[0].guidIdentifier;
        // Two units but just one stamp on this line, plus a stamp under another identifier. The
        // first decrement brings the list from 2 to 1, and removing the line leaves it at 1, which
        // is why two more make 3 further down.
        order.orderExciseMarks = {{id, QStringLiteral("s1")}, {QStringLiteral("other"), QStringLiteral("o")}};
        QCOMPARE(decrementLine(order, 0), DecrementOutcome::decremented);
        QCOMPARE(order.dishes[0].quantity, 1.0);
        QCOMPARE(order.dishes[0].sum, 60.0);
        QCOMPARE(order.orderExciseMarks.size(), 1);
        QCOMPARE(decrementLine(order, 0), DecrementOutcome::removed);
        QVERIFY(order.dishes.isEmpty());

        addFromMenu(order, menuDish(QStringLiteral("beer"), 60), 1);
        const QString id2 = order.dishes[0].guidIdentifier;
        order.orderExciseMarks.append({id2, QStringLiteral("a")});
        order.orderExciseMarks.append({id2, QStringLiteral("b")});
        // With two stamps on the line the call changes nothing and reports that the stamps need
        // handling: the list still has 3 entries and the line is still there.
        QCOMPARE(decrementLine(order, 0), DecrementOutcome::needsExciseFlow);
        QCOMPARE(order.orderExciseMarks.size(), 3);
        // Removes the line whatever number of stamps it has and takes them along: 3 − 2 = 1.
        QVERIFY(removeUnsavedLine(order, 0));
        QCOMPARE(order.orderExciseMarks.size(), 1);
        QVERIFY(order.dishes.isEmpty());

        addFromMenu(order, menuDish(QStringLiteral("beer"), 60), 1);
        order.dishes[0].isSaved = true;
        // A saved line is refused by both operations and stays in the order.
        QCOMPARE(decrementLine(order, 0), DecrementOutcome::unchanged);
        QVERIFY(!removeUnsavedLine(order, 0));
        QCOMPARE(order.dishes.size(), 1);
    }

    void stampsFollowTheirUnits_data()
    {
        // The name selects the branch in stampsFollowTheirUnits and must match it exactly. The
        // setup already has 3 lines, so a misspelt name in a row that expects 3 would pass without
        // running any operation.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("linesAfter");
        // Lines: 0 = guest 1 course 1 ×3, 1 = guest 2 course 2 ×1, 2 = guest 2 course 1 ×1; a stamp per unit.
        QTest::newRow("course change joins a line") << QStringLiteral("course") << 2;
        QTest::newRow("whole move joins the guest's line") << QStringLiteral("whole") << 2;
        QTest::newRow("one of three units to a new guest") << QStringLiteral("partial") << 4;
        QTest::newRow("two of three units join the guest's line") << QStringLiteral("partialJoin") << 3;
        QTest::newRow("all units split by attachments") << QStringLiteral("allSplit") << 3;
        QTest::newRow("repeat joins an unsent line") << QStringLiteral("repeat") << 3;
        QTest::newRow("same dish added joins the line") << QStringLiteral("sameDish") << 3;
    }

    // Whatever the operation, each remaining line must have as many stamps as units. Where lines
    // join, the stamps have to be moved to the surviving identifier; where a line is split, they
    // have to be divided with the units.
    void stampsFollowTheirUnits()
    {
        QFETCH(QString, operation);
        QFETCH(int, linesAfter);
        OrderDetails order;
        addStampedBeer(order, 1, 1, 3);
        addStampedBeer(order, 2, 2, 1);
        addStampedBeer(order, 2, 1, 1);
        const qsizetype stamps = order.orderExciseMarks.size();

        if (operation == QLatin1String("course")) {
            // Guest 2's line goes from course 2 to course 1 and joins guest 2's other line, giving
            // one line of 2 units and 2 stamps.
            changeCourse(order, 1, 1);
        } else if (operation == QLatin1String("whole")) {
            moveLineToGuest(order, 0, 3, 2, {}, {});
        } else if (operation == QLatin1String("partial")) {
            moveLineToGuest(order, 0, 1, 3, {}, {});
        } else if (operation == QLatin1String("partialJoin")) {
            // Two units join guest 2's line in course 1, so the stamps divide as 1 on the source
            // and 1 + 2 = 3 on the target. Guest 2's line in course 2 isn't touched.
            moveLineToGuest(order, 0, 2, 2, {}, {});
        } else if (operation == QLatin1String("allSplit")) {
            attachModifier(order.dishes[0], OrderDish::fromMenuDish(menuDish(QStringLiteral("lemon"), 5), 1));
            // Two lemons are needed so that moving one leaves one behind. Otherwise the whole line
            // would move and keep its identifier, which the "whole" row already covers up to the
            // join.
            setDishQuantity(order.dishes[0].modifiers[0], 2);
            // Every unit moves but one lemon stays: a new line takes the units, and with them the stamps.
            moveLineToGuest(order, 0, 3, 4, {{order.dishes[0].modifiers[0].guidIdentifier, 1}}, {});
        } else if (operation == QLatin1String("repeat")) {
            OrderDish n = repeatedLine(order, order.dishes[2], 1, {}, {}, nullptr);
            // The stamp flow has entered the new unit's stamp before the line is placed.
            order.orderExciseMarks.append({n.guidIdentifier, QStringLiteral("new")});
            QCOMPARE(mergeOrAppend(order, n), 2);
        } else if (operation == QLatin1String("sameDish")) {
            OrderDish x = OrderDish::fromMenuDish(menuDish(QStringLiteral("beer"), 60), 2);
            order.orderExciseMarks.append({x.guidIdentifier, QStringLiteral("new")});
            QCOMPARE(addFromMenuWithShown(order, x), 2);
        }

        QCOMPARE(order.dishes.size(), linesAfter);
        qsizetype owned = 0;
        for (const OrderDish& line : order.dishes) {
            QCOMPARE(stampsOf(order, line.guidIdentifier), static_cast<qsizetype>(line.quantity));
            owned += stampsOf(order, line.guidIdentifier);
        }
        QCOMPARE(owned, order.orderExciseMarks.size()); // no stamp points at a line that is gone
        // The setup has 3 + 1 + 1 = 5 stamps. The two rows that add a unit bring a sixth, so the
        // total may grow but must not shrink.
        QVERIFY(order.orderExciseMarks.size() >= stamps);
    }

    // A further unit of a saved line becomes an unsaved line of its own: one unit at the same
    // price, without the attachments, under a new identifier. The saved quantity of 4 has no
    // effect on it.
    void newUnitOfSaved()
    {
        OrderDish saved = OrderDish::fromMenuDish(
            withModifiers(menuDish(QStringLiteral("a"), 25), {menuDish(QStringLiteral("x"), 1)}), 1);
        saved.isSaved = true;
        setDishQuantity(saved, 4);
        const OrderDish unit = newUnitOfSavedLine(saved);
        QVERIFY(!unit.isSaved);
        QCOMPARE(unit.quantity, 1.0);
        QCOMPARE(unit.sum, 25.0);
        QVERIFY(unit.modifiers.empty());
        QVERIFY(unit.guidIdentifier != saved.guidIdentifier);
    }

    void findSameDishUsesShownLinesInOrder()
    {
        OrderDetails order;
        addFromMenu(order, menuDish(QStringLiteral("a"), 10), 1);
        addFromMenu(order, menuDish(QStringLiteral("b"), 10), 1);
        order.dishes.append(order.dishes[0].copy());
        const OrderDish x = OrderDish::fromMenuDish(menuDish(QStringLiteral("a"), 10), 1);
        // The search follows the order of the shown indexes, not the order of the list: 2 comes
        // first here and wins over 0. The result is an index into the order's lines, and a line
        // that isn't shown can't be found.
        QCOMPARE(findSameDish(order.dishes, {2, 1, 0}, x), 2);
        QCOMPARE(findSameDish(order.dishes, {1}, x), -1);
        QCOMPARE(findMergeTarget(order.dishes, order.dishes[0]), 2);
        QCOMPARE(findMergeTarget(order.dishes, order.dishes[1]), -1);
    }

    void repeatCarriesNoSentMarks()
    {
        OrderDetails order;
        addFromMenu(order, withModifiers(menuDish(QStringLiteral("a"), 10), {menuDish(QStringLiteral("x"), 1)}), 1);
        attachCondition(order.dishes[0], OrderDish::fromMenuDish(menuDish(QStringLiteral("hot"), 0), 1));
        OrderDish& sent = order.dishes[0];
        sent.isSaved = true;
        sent.printed = true;
        sent.cashReceiptPrinted = true;
        sent.submittedAt = QStringLiteral("2026-03-01T12:05:10");
        sent.readyAt = QStringLiteral("2026-03-01T12:20:00");
        // Attachments have their own printed flags and times, apart from those of the line. They
        // are filled in here so that a repeat which resets just the line itself would fail.
        for (auto* list : {&sent.modifiers, &sent.conditions}) {
            for (OrderDish& a : *list) {
                a.printed = true;
                a.cashReceiptPrinted = true;
                a.submittedAt = sent.submittedAt;
                a.readyAt = sent.readyAt;
            }
        }
        const OrderDish n = repeatedLine(order, sent, 1, {{sent.modifiers[0].guidIdentifier, 1}},
                                         {{sent.conditions[0].guidIdentifier, 1}}, nullptr);
        QVERIFY(!n.printed && !n.cashReceiptPrinted);
        // Tests that the optional has no value at all; an empty string in it would not pass.
        QVERIFY(!n.submittedAt);
        QVERIFY(!n.readyAt);
        QCOMPARE(n.modifiers.size(), std::size_t(1));
        QCOMPARE(n.conditions.size(), std::size_t(1));
        for (const auto* list : {&n.modifiers, &n.conditions}) {
            for (const OrderDish& a : *list) {
                QVERIFY(!a.printed && !a.cashReceiptPrinted);
                QVERIFY(!a.submittedAt);
                QVERIFY(!a.readyAt);
            }
        }
        QCOMPARE(order.dishes[0].submittedAt, std::optional<QString>(QStringLiteral("2026-03-01T12:05:10")));
    }

    // The rows cover a line that leaves the deferred course and one that returns to it.
    void courseChangeNeverMergesASavedLineAway_data()
    {
        QTest::addColumn<int>("course");
        QTest::newRow("a course") << 1;
        QTest::newRow("deferred again") << 0;
    }

    // Two lines that match in dish, guest and course stay apart when the one being moved is saved.
    // If it were joined into the new line, its identifier, comment and quantity would be lost from
    // the order.
    void courseChangeNeverMergesASavedLineAway()
    {
        QFETCH(int, course);
        OrderDetails order;
        // Saved on the server, held back from the kitchen, with a comment and a stamp of its own.
        addStampedBeer(order, 1, 0, 2);
        OrderDish& saved = order.dishes[0];
        saved.isSaved = true;
        saved.comment = QStringLiteral("до десерту");
        // A copy, because the append below may reallocate the list and leave the reference to the
        // saved line invalid.
        const OrderDish before = saved;
        // The waiter's new line of the same dish and guest, in the course the saved line goes to.
        addStampedBeer(order, 1, course, 1);
        if (course == 0) order.dishes[0].orderOfSubmission = 3; // first somewhere else, then back
        const qsizetype at = changeCourse(order, 0, course);
        QCOMPARE(at, 0);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].guidIdentifier, before.guidIdentifier);
        QCOMPARE(order.dishes[0].quantity, before.quantity);
        QCOMPARE(order.dishes[0].comment, before.comment);
        QCOMPARE(order.dishes[0].orderOfSubmission, double(course));
        QCOMPARE(order.dishes[1].quantity, 1.0);
        QCOMPARE(stampsOf(order, before.guidIdentifier), 2);
        QCOMPARE(stampsOf(order, order.dishes[1].guidIdentifier), 1);
    }

    // Compares the order with the server's version and keeps the difference: added units, lines
    // the server doesn't have, and their stamps. Lines that are equal on both sides are dropped.
    void keepUnsavedPartTakesOnlyWhatTheServerNeverHad()
    {
        OrderDetails server;
        addStampedBeer(server, 1, 1, 1); // sent and paid
        addStampedBeer(server, 2, 0, 1); // saved, held back
        addFromMenu(server, menuDish(QStringLiteral("soup"), 50), 1);
        for (OrderDish& line : server.dishes)
            line.isSaved = true;
        server.dishes[0].printed = true;
        server.dishes[2].printed = true;

        // The copy has the same line identifiers as the server's version, so a line and its
        // counterpart can be recognised after the order has been edited.
        OrderDetails order = server;
        // The waiter added a bottle to the held-back line (with its stamp) and a new dish of their own.
        incrementDish(order.dishes[1]);
        const OrderDish held = order.dishes[1];
        order.orderExciseMarks.append({held.guidIdentifier, QStringLiteral("added")});
        addFromMenu(order, withModifiers(menuDish(QStringLiteral("tea"), 30), {menuDish(QStringLiteral("lemon"), 5)}),
                    3);
        const OrderDish tea = order.dishes[3];
        order.orderExciseMarks.append({tea.guidIdentifier, QStringLiteral("tea-stamp")});
        // A line of the waiter's that a merge left flagged as saved: the server still lacks it.
        addFromMenu(order, menuDish(QStringLiteral("bread"), 5), 3);
        // The saved flag alone doesn't decide when the server's version is given: this line is
        // missing there, so it is kept under its identifier and the flag is cleared.
        order.dishes[4].isSaved = true;
        const QString bread = order.dishes[4].guidIdentifier;

        // The held-back line has 2 units against the server's 1, so one unit at 60 remains as a
        // new unsaved line with a new identifier. The stamp "added" is moved to it, while the
        // stamp the server already has is dropped.
        keepUnsavedPart(order, &server);
        QCOMPARE(order.dishes.size(), 3);
        QCOMPARE(order.dishes[2].guidIdentifier, bread);
        QVERIFY(!order.dishes[2].isSaved);
        const OrderDish& bottle = order.dishes[0];
        QCOMPARE(bottle.guid, held.guid);
        QVERIFY(bottle.guidIdentifier != held.guidIdentifier);
        QVERIFY(!bottle.isSaved && !bottle.printed);
        QCOMPARE(bottle.quantity, 1.0);
        QCOMPARE(bottle.sum, 60.0);
        QCOMPARE(order.dishes[1], tea);
        QCOMPARE(order.orderExciseMarks, (QList<OrderExciseMark>{{bottle.guidIdentifier, QStringLiteral("added")},
                                                                 {tea.guidIdentifier, QStringLiteral("tea-stamp")}}));

        // Without the server's version the unsaved lines are the waiter's.
        OrderDetails alone = server;
        alone.dishes.append(tea);
        // With a null server version the saved flag decides: the three saved lines go together
        // with their stamps. The tea line stays, and its stamp was never added to this order.
        keepUnsavedPart(alone, nullptr);
        QCOMPARE(alone.dishes.size(), 1);
        QVERIFY(alone.orderExciseMarks.isEmpty());
    }
};

// Provides a main function with a QCoreApplication, so the tests need no display. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same translation unit.
QTEST_GUILESS_MAIN(TestOrderDishLogic)
#include "tst_order_dish_logic.moc"
