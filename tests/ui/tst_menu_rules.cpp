// The menu browser's and the dish actions' rules that need no widget: formats, the catalog and
// its search, the compact sheet's heights and snaps, the modifier sheet's arithmetic, which
// actions a line offers and what each answer does to the order.

#include "model/order_dish_logic.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/order/dish_action_sheets.h"
#include "ui/order/dish_context_menu.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/menu_widget.h"
#include "ui/order/modifier_sheet.h"
#include "ui/order/v2_order_menu_sheet.h"

#include <QFile>
#include <QTest>

using namespace zarn;

namespace {

// Gives an empty string when the file can't be opened, with no message. The catalog built from it
// then holds just its root, so a wrong DATA_DIR shows up as failed comparisons in the tests, or as
// a null node in lineOf, rather than here.
QString fixture(const QString& name)
{
    // DATA_DIR must be a string literal supplied by the build, because it is joined to the path
    // inside QStringLiteral at compile time.
    QFile file(QStringLiteral(DATA_DIR "/menu/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Most tests lean on this one fixture. Its node order, its 17 nodes, the prices and nomenclatures
// such as n-borsch, n-fish-soup, n-bread and n-water are all repeated in expected values below, so
// an edit to the JSON has to be followed through them.
std::shared_ptr<const MenuCatalog> smallMenu()
{
    return MenuCatalog::fromText(fixture(QStringLiteral("menu_small.json")));
}

// Turns positions in flat() into names and keeps their order, so comparing the result checks the
// ranking of the hits as well as the set.
QStringList names(const MenuCatalog& catalog, const QList<qsizetype>& indices)
{
    QStringList out;
    for (qsizetype i : indices)
        out << catalog.flat().at(i)->name;
    return out;
}

// A line as the order screen adds it from the menu, for guest 1.
OrderDish lineOf(const MenuCatalog& catalog, const QString& nomenclature, int guest = 1)
{
    // The nomenclature must belong to a dish of the catalog: an unknown one gives a null node, and
    // the next line dereferences it without a check.
    const auto node = catalog.dishByNomenclature(nomenclature);
    return OrderDish::fromMenuDish(node->toMenuDish(), guest);
}

// Works on its own copy, so the line passed in stays as it was. A course of 0 stands for a
// deferred line, as the subtitle and submission tests show.
OrderDish withState(OrderDish line, bool saved, bool printed, double course)
{
    line.isSaved = saved;
    line.printed = printed;
    line.orderOfSubmission = course;
    return line;
}

// Stamps are kept on the order, not on the line; markIdentifier ties each one to a line's
// guidIdentifier. That is why moving units to a new line also has to re-key stamps.
qsizetype stampsOf(const OrderDetails& order, const QString& guidIdentifier)
{
    return std::count_if(order.orderExciseMarks.begin(), order.orderExciseMarks.end(),
                         [&](const OrderExciseMark& m) { return m.markIdentifier == guidIdentifier; });
}

} // namespace

// QTest keeps table values by meta type, so the list of actions needs one before addColumn and
// QFETCH can use it. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(QList<DishAction>)

class TestMenuRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- formats ----

    void prices_data()
    {
        // Qt Test calls the slot with the _data suffix first and then runs the test of the same
        // name once for each row. Column names and types must match the QFETCH calls exactly,
        // which is why whole amounts are written as 95.0 and not 95.
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 95.0 << QStringLiteral("95.00 ₴");
        // In binary the sum is slightly above 0.3 (0.30000000000000004); two fixed decimals hide
        // that tail.
        QTest::newRow("sum of tenths") << (0.1 + 0.2) << QStringLiteral("0.30 ₴");
        QTest::newRow("thousands stay ungrouped") << 1234.5 << QStringLiteral("1234.50 ₴");
        QTest::newRow("negative") << -12.3 << QStringLiteral("-12.30 ₴");
    }
    void prices()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(menu_format::price(amount), text);
    }

    void limitQuantities_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << QStringLiteral("3");
        QTest::newRow("one decimal") << 2.5 << QStringLiteral("2.5");
        QTest::newRow("three decimals") << 0.125 << QStringLiteral("0.125");
        // The third decimal is rounded, not chopped: 1.23456 becomes 1.235, where plain truncation
        // would give 1.234.
        QTest::newRow("more decimals are cut to three") << 1.23456 << QStringLiteral("1.235");
        // 1.100 is the same double as 1.1, so this row checks that the zeros padding the three
        // decimals are removed. The row for 3.0 shows that the decimal point goes with them.
        QTest::newRow("trailing zeros go") << 1.100 << QStringLiteral("1.1");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    }
    void limitQuantities()
    {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        QCOMPARE(menu_format::limitQuantity(quantity), text);
    }

    void columnsByWidth_data()
    {
        // Folders and dishes have separate column rules that happen to agree at small widths. They
        // part at 820, with 4 folder columns against 5 dish columns, and have different caps, 5
        // and 6, so both are checked in each row.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("dishes");
        QTest::newRow("narrow keeps two") << 200 << 2 << 2;
        QTest::newRow("568 (600 window)") << 568 << 3 << 3;
        QTest::newRow("820") << 820 << 4 << 5;
        QTest::newRow("wide is capped") << 2000 << 5 << 6;
    }
    void columnsByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, folders);
        QFETCH(int, dishes);
        QCOMPARE(menu_format::folderColumns(width), folders);
        QCOMPARE(menu_format::dishColumns(width), dishes);
    }

    void dishCardHeightFollowsWidth()
    {
        // 40 more in width gives 25 more in height. Both points fit width × 0.625 + 66: 160 gives
        // 100 + 66 = 166, and 200 gives 125 + 66 = 191.
        QCOMPARE(menu_format::dishCardHeight(160), 166);
        QCOMPARE(menu_format::dishCardHeight(200), 191);
    }

    // ---- the catalog ----

    void catalogIsFlattenedDepthFirstUnderTheRootMenu()
    {
        const auto catalog = smallMenu();
        QCOMPARE(catalog->root()->name, QStringLiteral("Меню"));
        QStringList flat;
        for (const auto& node : catalog->flat())
            flat << node->name;
        // The root sits at index 0 and a folder comes directly before its contents. Search results
        // are indices into this same list, so a change of the walk order also changes the order in
        // which hits are shown.
        QCOMPARE(flat, (QStringList{QStringLiteral("Меню"), QStringLiteral("Гарячі страви"), QStringLiteral("Вареники"),
                                    QStringLiteral("Вареники з вишнею"), QStringLiteral("Вареники з картоплею"),
                                    QStringLiteral("Котлета по-київськи"), QStringLiteral("Стейк рибай"),
                                    QStringLiteral("Десерти"), QStringLiteral("Напої"), QStringLiteral("Вода 0,5"),
                                    QStringLiteral("Кава еспресо"), QStringLiteral("Лимонад домашній"),
                                    QStringLiteral("Супи"), QStringLiteral("Борщ український"),
                                    QStringLiteral("Суп-пюре гарбузовий"), QStringLiteral("Юшка рибна"),
                                    QStringLiteral("Хліб житній")}));
        // Modifiers are not nodes of the catalog.
        QVERIFY(!flat.contains(QStringLiteral("Сметана")));
    }

    void unreadableMenusGiveAnEmptyRoot_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("  \n");
        QTest::newRow("broken JSON") << QStringLiteral("{\"name\": ");
        // A missing guid is not repaired or skipped node by node: the child x does not survive
        // either, and the whole text counts as unreadable.
        QTest::newRow("a node without its guid")
            << QStringLiteral("{\"name\":\"Меню\",\"children\":[{\"name\":\"x\"}]}");
        QTest::newRow("an array") << QStringLiteral("[1,2]");
    }
    void unreadableMenusGiveAnEmptyRoot()
    {
        QFETCH(QString, text);
        const auto catalog = MenuCatalog::fromText(text);
        // Callers get a usable root and not a null pointer, whatever the text was. Note that
        // isEmpty() is true while flat() still has one entry, the root itself, so the size of
        // flat() is no test for emptiness.
        QCOMPARE(catalog->root()->name, QStringLiteral("Меню"));
        QVERIFY(catalog->isEmpty());
        QCOMPARE(catalog->flat().size(), 1);
    }

    void searchFindsFoldersAndDishesInAnyCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Only a node's own name is matched. Юшка рибна comes after Супи in the flat list but is
        // not found, since its name lacks the text.
        QTest::newRow("folder and dishes, upper case")
            << QStringLiteral("СУП") << QStringList{QStringLiteral("Супи"), QStringLiteral("Суп-пюре гарбузовий")};
        QTest::newRow("a folder and its dishes")
            << QStringLiteral("вареники")
            << QStringList{QStringLiteral("Вареники"), QStringLiteral("Вареники з вишнею"),
                           QStringLiteral("Вареники з картоплею")};
        // The match is a substring match, and case has to be folded for Ukrainian letters too:
        // КИЇВ is found in the middle of по-київськи, which needs Ї to equal ї.
        QTest::newRow("inside a word") << QStringLiteral("КИЇВ") << QStringList{QStringLiteral("Котлета по-київськи")};
        // The root is named Меню, so it would match on its name; it has to be left out explicitly.
        QTest::newRow("the root is not a result") << QStringLiteral("меню") << QStringList{};
        QTest::newRow("nothing") << QStringLiteral("піца") << QStringList{};
        // Every string contains the empty string, so without a rule of its own an empty search box
        // would list the entire menu.
        QTest::newRow("empty text finds nothing") << QString() << QStringList{};
    }
    void searchFindsFoldersAndDishesInAnyCase()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        const auto catalog = smallMenu();
        QCOMPARE(names(*catalog, catalog->search(text)), found);
    }

    void dishByNomenclatureSkipsFolders()
    {
        // A folder sharing a nomenclature with a dish must not be taken for it.
        const QString text = QStringLiteral(
            R"({"name":"M","guid":"r","guidNomenclature":"r","children":[
                {"name":"A","guid":"g","guidNomenclature":"n-1","isGroup":true,"children":[
                    {"name":"Перша","guid":"d1","guidNomenclature":"n-1","isGroup":false}]},
                {"name":"Друга","guid":"d2","guidNomenclature":"n-1","isGroup":false}]})");
        const auto catalog = MenuCatalog::fromText(text);
        const auto dish = catalog->dishByNomenclature(QStringLiteral("n-1"));
        QVERIFY(dish);
        // Two dishes share n-1 as well. The first in depth-first order wins, so Перша, inside the
        // folder, is taken before Друга, which follows the folder.
        QCOMPARE(dish->name, QStringLiteral("Перша"));
        QVERIFY(!catalog->dishByNomenclature(QStringLiteral("n-none")));
    }

    // The cache outlives a single test, so it is reset before the test, to start from nothing, and
    // after it, to leave nothing for the tests that follow.
    void sharedCatalogIsParsedOncePerText()
    {
        MenuCatalog::resetSharedForTest();
        const QString text = fixture(QStringLiteral("menu_small.json"));
        const auto first = MenuCatalog::shared(text);
        // The cache goes by the content of the text: an equal string gets the very same object,
        // not merely an equal catalog.
        QCOMPARE(MenuCatalog::shared(QString(text)).get(), first.get());
        // One trailing space leaves the JSON's meaning alone but makes a different text, hence a
        // new catalog. The first one is still held here, so its address can't be reused and
        // unequal pointers really mean two objects.
        const auto other = MenuCatalog::shared(text + QLatin1Char(' '));
        QVERIFY(other.get() != first.get());
        MenuCatalog::resetSharedForTest();
    }

    void backgroundParseIsSharedByItsAwaiters()
    {
        MenuCatalog::resetSharedForTest();
        const QString text = fixture(QStringLiteral("menu_small.json"));
        // sharedIfReady only looks: it gives null when the text has not been parsed yet. Without
        // the reset above, a catalog left by another test could make this fail.
        QVERIFY(!MenuCatalog::sharedIfReady(text));
        // Both requests are made before either is waited for, so two waiters have to be served
        // with one catalog. Waiting for the first before asking again would only test the finished
        // cache.
        auto first = MenuCatalog::sharedAsync(text);
        auto second = MenuCatalog::sharedAsync(text);
        const auto a = test::waitFor(std::move(first));
        const auto b = test::waitFor(std::move(second));
        QCOMPARE(a.get(), b.get());
        QCOMPARE(a->flat().size(), 17);
        // Once parsed, nobody parses it again.
        QCOMPARE(MenuCatalog::sharedIfReady(text).get(), a.get());
        QCOMPARE(MenuCatalog::shared(text).get(), a.get());
        QCOMPARE(test::waitFor(MenuCatalog::sharedAsync(text)).get(), a.get());
        // A broken text in the background gives the empty root as well.
        const auto broken = test::waitFor(MenuCatalog::sharedAsync(QStringLiteral("{\"name\":")));
        QVERIFY(broken->isEmpty());
        MenuCatalog::resetSharedForTest();
    }

    // ---- the compact sheet ----

    void sheetHeights_data()
    {
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("closed");
        QTest::addColumn<double>("open");
        // The three closed values fit one pixel expressed as a fraction and held between 0.002 and
        // 0.02: 1/200 is 0.005 as it stands, 1/1000 is raised to 0.002, and 1/20 = 0.05 is cut to
        // 0.02. The open fraction is 0.52 at all three heights.
        QTest::newRow("tall") << 1000.0 << 0.002 << 0.52;
        QTest::newRow("200 high") << 200.0 << 0.005 << 0.52;
        QTest::newRow("tiny: closed capped at 0.02") << 20.0 << 0.02 << 0.52;
    }
    void sheetHeights()
    {
        QFETCH(double, h);
        QFETCH(double, closed);
        QFETCH(double, open);
        QCOMPARE(menu_sheet::closedFraction(h), closed);
        QCOMPARE(menu_sheet::openFraction(h), open);
    }

    void sheetOpenThreshold_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("open");
        QTest::newRow("closed") << 0.002 << 1000.0 << false;
        // At a height of 1000, 66 px is exactly 0.066, and the comparison is strict: the sheet
        // counts as open only above that.
        QTest::newRow("66 px is not yet open") << 0.066 << 1000.0 << false;
        QTest::newRow("just above 66 px") << 0.067 << 1000.0 << true;
        QTest::newRow("low window: closed + 0.04 wins over 66/h") << 0.05 << 2000.0 << true;
        // 66 px of 2000 is 0.033, so by pixels alone 0.04 would already be open. It is not,
        // because the larger of the two limits applies; with a closed fraction of 0.002 that limit
        // is 0.042, between this row and the one above.
        QTest::newRow("low window, below closed + 0.04") << 0.04 << 2000.0 << false;
    }
    void sheetOpenThreshold()
    {
        QFETCH(double, fraction);
        QFETCH(double, h);
        QFETCH(bool, open);
        QCOMPARE(menu_sheet::isOpen(fraction, h), open);
    }

    void sheetSnaps_data()
    {
        // The resting places at this height are 0.002, 0.52 and 0.8. A fast release moves to the
        // next one in its direction, a slow one to the nearest; positive velocity means upwards.
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("velocityUp");
        QTest::addColumn<double>("target");
        const double closed = 0.002; // h = 1000
        // 0.51 is still a little below open, yet the fling goes on to the maximum. Positions close
        // to open count as open, otherwise the sheet would move by a barely visible 0.01. The
        // downward row from 0.53 shows the same on the other side: it closes instead of stopping
        // at 0.52.
        QTest::newRow("fling up from open goes to the maximum") << 0.51 << 500.0 << 0.8;
        QTest::newRow("fling up from low goes to open") << 0.3 << 500.0 << 0.52;
        QTest::newRow("fling down from open closes") << 0.53 << -500.0 << closed;
        QTest::newRow("fling down from high goes to open") << 0.7 << -500.0 << 0.52;
        // 0.6 is 0.08 from open and 0.2 from the maximum, so open wins. A speed of 100 is too low
        // to count as a fling, and the row with -100 shows that this holds downwards too.
        QTest::newRow("slow: nearest is open") << 0.6 << 100.0 << 0.52;
        QTest::newRow("slow: nearest is the maximum") << 0.7 << 0.0 << 0.8;
        QTest::newRow("slow: nearest is closed") << 0.2 << -100.0 << closed;
        QTest::newRow("120 exactly is not a fling") << 0.7 << 120.0 << 0.8;
        // 0.66 lies midway, 0.14 from both 0.52 and 0.8. Without a fixed choice the result would
        // depend on the order of comparison.
        QTest::newRow("a tie goes to the lower") << 0.66 << 0.0 << 0.52;
    }
    void sheetSnaps()
    {
        QFETCH(double, fraction);
        QFETCH(double, velocityUp);
        QFETCH(double, target);
        // The height is fixed at 1000 for all rows; the closed constant in the table is right for
        // that height only.
        QCOMPARE(menu_sheet::snapTarget(fraction, velocityUp, 1000), target);
    }

    void sheetTapAndDrag()
    {
        // A tap on a sheet near its maximum closes it, even at 0.76, short of 0.8; a tap on an
        // open sheet raises it to the maximum. Dragging is held between the closed fraction and
        // 0.8, so the sheet can't be pulled out of its range at either end.
        QCOMPARE(menu_sheet::tapTarget(0.76, 1000), 0.002);
        QCOMPARE(menu_sheet::tapTarget(0.52, 1000), 0.8);
        QCOMPARE(menu_sheet::clampDrag(0.95, 1000), 0.8);
        QCOMPARE(menu_sheet::clampDrag(-0.1, 1000), 0.002);
    }

    // ---- the modifier sheet ----

    void modifierTotalsInKopecks()
    {
        MenuItem node;
        node.name = QStringLiteral("Салат");
        node.price = 0.1;
        for (double price : {0.2, 0.7}) {
            auto m = std::make_shared<MenuItem>();
            m->name = QStringLiteral("m");
            m->price = price;
            node.nomenclatureModifiers.append(m);
        }
        // 0.1 + 3 × 0.2 + 1 × 0.7 = 1.40 exactly, not 1.3999999.
        QCOMPARE(modifier_sheet::totalKopecks(node, {3, 1}), 140);
        QCOMPARE(modifier_sheet::addLabel(node, {3, 1}), QStringLiteral("Додати · 1.40 ₴"));
        // A list shorter than the modifiers is allowed; positions without a count add nothing,
        // which leaves the dish's own 0.10.
        QCOMPARE(modifier_sheet::addLabel(node, {}), QStringLiteral("Додати · 0.10 ₴"));
        // Counts outside 0 … 99 are held to it.
        QCOMPARE(modifier_sheet::totalKopecks(node, {-5, 500}), 10 + 99 * 70);
    }

    // Follows a choice across two forms: the menu dish repeats a chosen modifier once per unit,
    // while the order line folds the repeats into one modifier with a quantity.
    void chosenModifiersBecomeOneModifierPerKind()
    {
        const auto catalog = smallMenu();
        const auto borsch = catalog->dishByNomenclature(QStringLiteral("n-borsch"));
        const MenuDish none = modifier_sheet::dishWithModifiers(*borsch, {0, 0});
        QVERIFY(none.chosenModifiers.empty());
        QCOMPARE(OrderDish::fromMenuDish(none, 1).modifiers.size(), std::size_t(0));

        const MenuDish three = modifier_sheet::dishWithModifiers(*borsch, {3, 0});
        QCOMPARE(three.chosenModifiers.size(), std::size_t(3));
        QCOMPARE(three.chosenModifiers.front().kind, DishKind::modifier);
        QCOMPARE(three.chosenModifiers.front().guidNomenclature, QStringLiteral("n-sour-cream"));
        QVERIFY(three.chosenModifiers.front().isPiece);
        QCOMPARE(three.chosenModifiers.front().measure, QStringLiteral("шт"));
        // Three entries of sour cream turn into one modifier with quantity 3 and sum 45.00, that
        // is 15.00 a unit. The available lists still carry the whole offer, two modifiers and two
        // conditions, whatever was chosen, so that more can be added to the line later.
        const OrderDish line = OrderDish::fromMenuDish(three, 1);
        QCOMPARE(line.modifiers.size(), std::size_t(1));
        QCOMPARE(line.modifiers.front().quantity, 3.0);
        QCOMPARE(line.modifiers.front().sum, 45.0);
        QCOMPARE(line.availableModifiers.size(), std::size_t(2));
        QCOMPARE(line.availableConditions.size(), std::size_t(2));
    }

    // ---- dish actions: entries ----

    void dishActionEntries_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<double>("course");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<QList<DishAction>>("entries");
        using A = DishAction;
        // Permission to delete is given here, yet deletePosition is not offered: that entry
        // belongs to saved and printed lines. The next row shows that condition and modifier
        // depend on what the line itself offers.
        QTest::newRow("new line with attachments")
            << false << false << 1.0 << true << true
            << QList<A>{A::condition, A::modifier, A::comment, A::guest, A::submission};
        QTest::newRow("new line without attachments")
            << false << false << 1.0 << false << false << QList<A>{A::comment, A::guest, A::submission};
        QTest::newRow("saved, course 2, no permission")
            << true << false << 2.0 << true << false << QList<A>{A::comment};
        QTest::newRow("saved, course 2, may delete")
            << true << false << 2.0 << true << true << QList<A>{A::comment, A::deletePosition};
        // Course 0 is the one case where a saved line keeps the submission entry; with course 2 in
        // the rows above it is gone. applySubmission applies the same rule again when the answer
        // arrives.
        QTest::newRow("saved deferred can still get a course")
            << true << false << 0.0 << true << false << QList<A>{A::comment, A::submission};
        // Once printed, a line can't be commented on any more, and repeat takes that place.
        // Deleting still depends on the permission alone.
        QTest::newRow("printed, may delete")
            << true << true << 1.0 << true << true << QList<A>{A::repeat, A::deletePosition};
        QTest::newRow("printed, no permission") << true << true << 1.0 << false << false << QList<A>{A::repeat};
    }
    void dishActionEntries()
    {
        QFETCH(bool, saved);
        QFETCH(bool, printed);
        QFETCH(double, course);
        QFETCH(bool, attachments);
        QFETCH(bool, canDelete);
        QFETCH(QList<DishAction>, entries);
        const auto catalog = smallMenu();
        OrderDish line = withState(lineOf(*catalog, QStringLiteral("n-borsch")), saved, printed, course);
        // The borsch of the fixture offers both modifiers and conditions, so both lists are
        // emptied to get a line with nothing to attach.
        if (!attachments) {
            line.availableModifiers.clear();
            line.availableConditions.clear();
        }
        QCOMPARE(dish_actions::entriesFor(line, canDelete), entries);
    }

    void dishActionLabels()
    {
        QCOMPARE(dish_actions::labelOf(DishAction::comment), QStringLiteral("Коментар до страви"));
        QCOMPARE(dish_actions::labelOf(DishAction::deletePosition), QStringLiteral("Видалити позицію"));
        QCOMPARE(dish_actions::labelOf(DishAction::repeat), QStringLiteral("Повторити позицію"));
    }

    void dishActionSubtitles_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("takeaway");
        QTest::addColumn<double>("course");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("course") << false << false << 2.0 << 1.0 << QStringLiteral("120.50 ₴ · Подача 2 · Гість 3");
        QTest::newRow("takeaway wins over the course")
            << false << true << 1.0 << 1.0 << QStringLiteral("120.50 ₴ · На виніс · Гість 3");
        QTest::newRow("deferred") << false << false << 0.0 << 1.0 << QStringLiteral("120.50 ₴ · Відкладено · Гість 3");
        // A printed line drops course and guest and shows the quantity times the unit price, 2 ×
        // 120.50, not the total of 241.00.
        QTest::newRow("printed, whole quantity")
            << true << false << 1.0 << 2.0 << QStringLiteral("Відправлено на кухню · 2 × 120.50 ₴");
        QTest::newRow("printed, weighed")
            << true << false << 1.0 << 0.35 << QStringLiteral("Відправлено на кухню · 0.35 × 120.50 ₴");
    }
    void dishActionSubtitles()
    {
        QFETCH(bool, printed);
        QFETCH(bool, takeaway);
        QFETCH(double, course);
        QFETCH(double, quantity);
        QFETCH(QString, subtitle);
        const auto catalog = smallMenu();
        // The printed flag is passed for saved as well, since a line sent to the kitchen is also a
        // saved one. The guest is 3 in every row.
        OrderDish line = withState(lineOf(*catalog, QStringLiteral("n-fish-soup"), 3), printed, printed, course);
        line.takeaway = takeaway;
        line.quantity = quantity;
        QCOMPARE(dish_actions::titleFor(line), QStringLiteral("Юшка рибна"));
        QCOMPARE(dish_actions::subtitleFor(line), subtitle);
    }

    // ---- dish actions: effects ----

    void commentIsSetAsTypedAndClearedByEmptyText()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        order.dishes << lineOf(*catalog, QStringLiteral("n-borsch"));
        const QString id = order.dishes[0].guidIdentifier;
        // The line is named by its guidIdentifier and looked up again at this moment, so an answer
        // that comes after the order has changed can be refused instead of hitting another line.
        // The spaces around the text are kept, not trimmed.
        auto effect = dish_actions::applyComment(order, id, QStringLiteral("  без цибулі "));
        QVERIFY(effect.applied);
        QVERIFY(effect.select.isEmpty());
        QCOMPARE(order.dishes[0].comment, QStringLiteral("  без цибулі "));
        QVERIFY(dish_actions::applyComment(order, id, QString()).applied);
        QCOMPARE(order.dishes[0].comment, QString());
        // A line sent to the kitchen meanwhile keeps its comment.
        order.dishes[0].printed = true;
        QVERIFY(!dish_actions::applyComment(order, id, QStringLiteral("x")).applied);
        QCOMPARE(order.dishes[0].comment, QString());
        // A line that is gone changes nothing.
        QVERIFY(!dish_actions::applyComment(order, QStringLiteral("gone"), QStringLiteral("x")).applied);
    }

    void courseChangeMergesWithTheSameDish()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish first = lineOf(*catalog, QStringLiteral("n-fish-soup"));
        first.orderOfSubmission = 2;
        // The two lines differ in price on purpose: a different price does not stop them from
        // merging.
        first.price = 100; // the surviving line keeps its own price
        OrderDish second = lineOf(*catalog, QStringLiteral("n-fish-soup"));
        second.quantity = 2;
        second.sum = second.price * 2;
        order.dishes << first << lineOf(*catalog, QStringLiteral("n-bread")) << second;
        // Moving the second line to course 2 makes it match the first, which takes over its units:
        // 1 + 2 = 3. The sum is worked out anew as 3 × 100, not added up from the old sums. The
        // moved line disappears, so select names the survivor; the identifier passed in no longer
        // finds anything.
        const auto effect = dish_actions::applySubmission(order, second.guidIdentifier, V2SubmissionAction::course2);
        QVERIFY(effect.applied);
        QCOMPARE(effect.select, first.guidIdentifier);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].quantity, 3.0);
        QCOMPARE(order.dishes[0].price, 100.0);
        QCOMPARE(order.dishes[0].sum, 300.0);
    }

    void courseChangeWithoutMatchOnlyChanges()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish line = lineOf(*catalog, QStringLiteral("n-fish-soup"));
        line.takeaway = true;
        order.dishes << line;
        // Choosing a course or deferring also ends takeaway, so the two never stand on one line
        // after this call. Nothing merged, so select stays empty.
        auto effect = dish_actions::applySubmission(order, line.guidIdentifier, V2SubmissionAction::deferred);
        QVERIFY(effect.applied);
        QVERIFY(effect.select.isEmpty());
        QCOMPARE(order.dishes[0].orderOfSubmission, 0.0);
        QVERIFY(!order.dishes[0].takeaway);
    }

    void takeawayNeverMerges()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish a = lineOf(*catalog, QStringLiteral("n-fish-soup"));
        a.takeaway = true;
        OrderDish b = lineOf(*catalog, QStringLiteral("n-fish-soup"));
        b.orderOfSubmission = 2;
        order.dishes << a << b;
        // Both lines are now the same dish for takeaway and still remain two. Taking the first
        // back to the restaurant afterwards changes its flag alone and leaves the count of lines
        // as it was.
        auto effect = dish_actions::applySubmission(order, b.guidIdentifier, V2SubmissionAction::takeaway);
        QVERIFY(effect.applied);
        QVERIFY(effect.select.isEmpty());
        QCOMPARE(order.dishes.size(), 2);
        QVERIFY(order.dishes[1].takeaway);
        effect = dish_actions::applySubmission(order, a.guidIdentifier, V2SubmissionAction::restaurant);
        QVERIFY(!order.dishes[0].takeaway);
        QCOMPARE(order.dishes.size(), 2);
    }

    void savedCourseLineRefusesACourseChange()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        order.dishes << withState(lineOf(*catalog, QStringLiteral("n-fish-soup")), true, false, 2);
        // A saved line that already has a course keeps it: the call reports that nothing was
        // applied and leaves the value at 2.
        QVERIFY(
            !dish_actions::applySubmission(order, order.dishes[0].guidIdentifier, V2SubmissionAction::course3).applied);
        QCOMPARE(order.dishes[0].orderOfSubmission, 2.0);
        // A saved deferred line may still get one.
        order.dishes[0].orderOfSubmission = 0;
        QVERIFY(
            dish_actions::applySubmission(order, order.dishes[0].guidIdentifier, V2SubmissionAction::course3).applied);
        QCOMPARE(order.dishes[0].orderOfSubmission, 3.0);
    }

    void guestMoveWholeKeepsTheLine()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish line = OrderDish::fromMenuDish(
            modifier_sheet::dishWithModifiers(*catalog->dishByNomenclature(QStringLiteral("n-borsch")), {1, 0}), 1);
        line.quantity = 2;
        line.sum = line.price * 2;
        order.dishes << line;
        GuestTransferResult all;
        // All 2 units move, so nothing has to be split: the line keeps its identifier and only
        // changes guest. Its modifiers carry a guest number of their own, which must change with
        // it.
        all.dishCount = 2;
        all.guestNumber = 2;
        all.modifierCounts.insert(line.modifiers.front().guidIdentifier, 1);
        const auto effect = dish_actions::applyGuestTransfer(order, line.guidIdentifier, all);
        QVERIFY(effect.applied);
        QCOMPARE(effect.select, line.guidIdentifier);
        QCOMPARE(order.dishes.size(), 1);
        QCOMPARE(order.dishes[0].clientsNumber, 2);
        QCOMPARE(order.dishes[0].modifiers.front().clientsNumber, 2);
    }

    void guestMoveWithDefaultCountsSplitsTheLine()
    {
        // Two units with one modifier, moved with the sheet's defaults (dish 1, modifier 1).
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish line = OrderDish::fromMenuDish(
            modifier_sheet::dishWithModifiers(*catalog->dishByNomenclature(QStringLiteral("n-borsch")), {1, 0}), 1);
        line.quantity = 2;
        line.sum = line.price * 2;
        order.dishes << line;
        // One stamp for each of the two units, both tied to the line before the split.
        order.orderExciseMarks << OrderExciseMark{line.guidIdentifier, QStringLiteral("stamp-1")}
                               << OrderExciseMark{line.guidIdentifier, QStringLiteral("stamp-2")};
        GuestTransferResult part;
        part.dishCount = 1;
        part.guestNumber = 3;
        part.modifierCounts.insert(line.modifiers.front().guidIdentifier, 1);
        // Moving 1 of 2 units leaves the old line with guest 1 and creates a second line, with its
        // own identifier, for guest 3. The only modifier unit goes along, and the old line drops
        // the modifier altogether instead of keeping it at zero. Its guidOwner has to point to the
        // new line.
        const auto effect = dish_actions::applyGuestTransfer(order, line.guidIdentifier, part);
        QVERIFY(effect.applied);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].quantity, 1.0);
        QCOMPARE(order.dishes[0].clientsNumber, 1);
        QVERIFY(order.dishes[0].modifiers.empty());
        const OrderDish& moved = order.dishes[1];
        QCOMPARE(effect.select, moved.guidIdentifier);
        QVERIFY(moved.guidIdentifier != line.guidIdentifier);
        QCOMPARE(moved.quantity, 1.0);
        QCOMPARE(moved.clientsNumber, 3);
        QCOMPARE(moved.modifiers.size(), std::size_t(1));
        QCOMPARE(*moved.modifiers.front().guidOwner, moved.guidIdentifier);
        // One stamp went with the unit that moved.
        QCOMPARE(stampsOf(order, line.guidIdentifier), 1);
        QCOMPARE(stampsOf(order, moved.guidIdentifier), 1);
    }

    void guestMoveJoinsTheGuestsSameLine()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        const OrderDish theirs = lineOf(*catalog, QStringLiteral("n-fish-soup"), 2);
        OrderDish mine = lineOf(*catalog, QStringLiteral("n-fish-soup"), 1);
        mine.quantity = 3;
        mine.sum = mine.price * 3;
        order.dishes << theirs << mine;
        GuestTransferResult part;
        part.dishCount = 2;
        part.guestNumber = 2;
        // Guest 2 already has this dish, so the 2 units join that line (1 + 2 = 3) and no third
        // line appears; the 1 unit left stays with guest 1. The selection goes to the line that
        // received them.
        const auto effect = dish_actions::applyGuestTransfer(order, mine.guidIdentifier, part);
        QCOMPARE(effect.select, theirs.guidIdentifier);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(order.dishes[0].quantity, 3.0);
        QCOMPARE(order.dishes[1].quantity, 1.0);
    }

    void repeatRefreshesFromTheMenuAndMerges()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        OrderDish sent = OrderDish::fromMenuDish(
            modifier_sheet::dishWithModifiers(*catalog->dishByNomenclature(QStringLiteral("n-borsch")), {2, 1}), 1);
        sent = withState(sent, true, true, 1);
        // The sent line is made stale on purpose, with an old guid and no available modifiers, so
        // the checks below can tell values taken from the menu from values copied off the line.
        sent.guid = QStringLiteral("old-menu-guid");
        sent.availableModifiers.clear();
        order.dishes << sent;
        RepeatDishResult repeat;
        repeat.dishCount = 2;
        // Counts are keyed by the identifier of the modifier on the sent line, not by its
        // nomenclature. What is absent from the map counts as not wanted.
        repeat.modifierCounts.insert(sent.modifiers[0].guidIdentifier, 1); // sour cream 1 of 2
        // the pampushky count is missing from the map: they stay out
        MenuDish menuDish = catalog->dishByNomenclature(QStringLiteral("n-borsch"))->toMenuDish();
        auto effect = dish_actions::applyRepeat(order, sent.guidIdentifier, repeat, &menuDish, false);
        QVERIFY(effect.applied);
        QCOMPARE(order.dishes.size(), 2);
        // The reference is good only until order.dishes changes, so the checks after the second
        // repeat index the list again.
        const OrderDish& fresh = order.dishes[1];
        QCOMPARE(effect.select, fresh.guidIdentifier);
        QCOMPARE(fresh.guid, QStringLiteral("d-borsch"));
        QVERIFY(!fresh.printed);
        QVERIFY(!fresh.isSaved);
        QCOMPARE(fresh.quantity, 2.0);
        QCOMPARE(fresh.modifiers.size(), std::size_t(1));
        QCOMPARE(fresh.modifiers.front().quantity, 1.0);
        QCOMPARE(fresh.availableModifiers.size(), std::size_t(2));
        QCOMPARE(order.dishes[0], sent); // the sent line is not touched

        // A second repeat joins the first.
        effect = dish_actions::applyRepeat(order, sent.guidIdentifier, repeat, &menuDish, false);
        QCOMPARE(order.dishes.size(), 2);
        QCOMPARE(effect.select, order.dishes[1].guidIdentifier);
        QCOMPARE(order.dishes[1].quantity, 4.0);
        QCOMPARE(order.dishes[1].modifiers.front().quantity, 2.0);
    }

    void repeatOfADishGoneFromTheMenuOffersNoAttachments()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        order.dishes << withState(lineOf(*catalog, QStringLiteral("n-borsch")), true, true, 1);
        RepeatDishResult repeat;
        // A null menu dish means that the dish is no longer on the menu. The repeat then keeps the
        // guid of the sent line, and both available lists are emptied, as there is no current
        // offer to choose from.
        const auto effect = dish_actions::applyRepeat(order, order.dishes[0].guidIdentifier, repeat, nullptr, false);
        QVERIFY(effect.applied);
        QCOMPARE(order.dishes[1].guid, QStringLiteral("d-borsch"));
        QVERIFY(order.dishes[1].availableModifiers.empty());
        QVERIFY(order.dishes[1].availableConditions.empty());
    }

    void repeatOfAStampedDishGoesToTheStampFlow()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        order.dishes << withState(lineOf(*catalog, QStringLiteral("n-water")), true, true, 1);
        RepeatDishResult repeat;
        // The last argument marks a dish that needs a stamp. The result is applied although the
        // order is unchanged: the prepared line comes back in exciseLine, so a caller can't take
        // applied alone to mean that a line was added.
        const auto effect = dish_actions::applyRepeat(order, order.dishes[0].guidIdentifier, repeat, nullptr, true);
        QVERIFY(effect.applied);
        QVERIFY(effect.exciseLine);
        QCOMPARE(effect.exciseLine->guidNomenclature, QStringLiteral("n-water"));
        QCOMPARE(order.dishes.size(), 1); // not placed: the stamp flow places it
    }

    void attachmentAddsToTheSameKind()
    {
        const auto catalog = smallMenu();
        OrderDetails order;
        order.dishes << lineOf(*catalog, QStringLiteral("n-borsch"));
        // A copy, so the identifier and the offered lists stay at hand while the line in the order
        // changes.
        const OrderDish line = order.dishes[0];
        const OrderDish condition = line.availableConditions.at(0);
        QVERIFY(dish_actions::applyAttachment(order, line.guidIdentifier, DishAction::condition, condition).applied);
        // Adding the same condition again raises the quantity of the existing entry to 2 instead
        // of adding another entry.
        QVERIFY(dish_actions::applyAttachment(order, line.guidIdentifier, DishAction::condition, condition).applied);
        QCOMPARE(order.dishes[0].conditions.size(), std::size_t(1));
        QCOMPARE(order.dishes[0].conditions.front().quantity, 2.0);
        QCOMPARE(*order.dishes[0].conditions.front().guidOwner, line.guidIdentifier);
        const OrderDish modifier = line.availableModifiers.at(1);
        QVERIFY(dish_actions::applyAttachment(order, line.guidIdentifier, DishAction::modifier, modifier).applied);
        QCOMPARE(order.dishes[0].modifiers.front().name, QStringLiteral("Пампушки з часником"));
        // Not on a line saved meanwhile, and nothing the line does not offer.
        OrderDish stranger = modifier;
        // Only the nomenclature differs from an offered modifier, which is enough for a refusal:
        // the offer is checked by nomenclature, not by name.
        stranger.guidNomenclature = QStringLiteral("n-other");
        QVERIFY(!dish_actions::applyAttachment(order, line.guidIdentifier, DishAction::modifier, stranger).applied);
        order.dishes[0].isSaved = true;
        QVERIFY(!dish_actions::applyAttachment(order, line.guidIdentifier, DishAction::modifier, modifier).applied);
        // Still 1 from the accepted call, so neither refused attempt left a trace.
        QCOMPARE(order.dishes[0].modifiers.front().quantity, 1.0);
    }

    // ---- answers of the sheets ----

    void sheetAnswersRoundTrip()
    {
        GuestTransferResult t;
        t.dishCount = 2;
        t.guestNumber = 4;
        t.modifierCounts.insert(QStringLiteral("m1"), 1);
        // A count of zero must survive the trip too, because the comparison covers the whole map.
        t.conditionCounts.insert(QStringLiteral("c1"), 0);
        QCOMPARE(dish_sheet_answer::toTransfer(dish_sheet_answer::fromTransfer(t)), std::optional(t));
        RepeatDishResult r;
        r.dishCount = 3;
        r.modifierCounts.insert(QStringLiteral("m"), 2);
        QCOMPARE(dish_sheet_answer::toRepeat(dish_sheet_answer::fromRepeat(r)), std::optional(r));
        // Anything that is not a full answer gives an empty optional: an invalid variant, a
        // transfer of 0 dishes, or an unknown name such as course9. Callers therefore have to test
        // the optional before using it.
        QVERIFY(!dish_sheet_answer::toRepeat(QVariant()));
        QVERIFY(!dish_sheet_answer::toTransfer(QVariantMap{{QStringLiteral("dishCount"), 0}}));
        QCOMPARE(dish_sheet_answer::toSubmission(QStringLiteral("course3")),
                 std::optional<V2SubmissionAction>(V2SubmissionAction::course3));
        QCOMPARE(dish_sheet_answer::toSubmission(QStringLiteral("deferred")),
                 std::optional<V2SubmissionAction>(V2SubmissionAction::deferred));
        QVERIFY(!dish_sheet_answer::toSubmission(QStringLiteral("course9")));
        // Only the course actions have a number; takeaway gives none, so it can't be mistaken for
        // course 0, which means deferred.
        QCOMPARE(courseOf(V2SubmissionAction::course5), std::optional<int>(5));
        QVERIFY(!courseOf(V2SubmissionAction::takeaway));
        // Units are cut downwards, not rounded: 2.9 gives 2, and half a portion gives 0, so it
        // holds no whole unit to move.
        QCOMPARE(wholeUnits(2.9), 2);
        QCOMPARE(wholeUnits(0.5), 0);
    }
};

// The guiless main creates a QCoreApplication only, so these tests run without a display, and none
// of them may create a widget. The moc include below is needed because the Q_OBJECT class is
// defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestMenuRules)
#include "tst_menu_rules.moc"
