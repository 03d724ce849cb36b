/*
 * Checks the reading, defaults and writing of small reference records, of the order list entry and
 * of the menu tree. Input is inline JSON, so each test shows its whole case. The usual path is
 * fromJson, a look at the fields, then toJson and back; where the written form is reduced, the
 * test compares just what survives. Errors for missing keys are gathered as text and searched for
 * the key's name.
 */
#include "model/menu_item.h"
#include "model/order.h"
#include "model/reference_entities.h"

#include <QTest>

using namespace zarn;

namespace {

// T has to be named at the call, as in errorOf<Printer>(j), since it cannot be deduced from the
// argument. The parsed object is discarded, and an empty result means that no JsonFormatError was
// raised.
template<typename T>
QString errorOf(const Json& json)
{
    try {
        T::fromJson(json);
    } catch (const JsonFormatError& e) {
        return e.toString();
    }
    return QString();
}

// Passing std::nullopt leaves isGroup out altogether, which differs from writing false and lets a
// test reach the default. The name also forms both identifiers: "b" gives "g-b" and "n-b".
Json node(const char* name, std::optional<bool> isGroup)
{
    Json j{{"name", name}, {"guid", std::string("g-") + name}, {"guidNomenclature", std::string("n-") + name}};
    if (isGroup) j["isGroup"] = *isGroup;
    return j;
}

}  // namespace

class TestReferenceEntities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void employeeRoundTripAndPermissions()
    {
        const Json json = parseJson(QByteArrayLiteral(
            R"({"id":7,"name":"Оксана 👩‍🍳","guid":"e7","userId":70,"role":"ADMIN",)"
            R"("permissions":{"FrontOfficeУдалениеЗаказов":"true","FrontOfficeОтменаПречекаЗаказов":true,"X":1},)"
            R"("groupSettings":{"b":[1,2.5,"т"],"a":{"z":null}},"extra":1})"));
        const Employee e = Employee::fromJson(json);
        QVERIFY(!e.can(permission::deleteOrders)); // a text "true" grants nothing
        QVERIFY(e.can(permission::cancelPrecheck));
        // A number is no better than text: only the JSON value true grants a permission.
        QVERIFY(!e.can(QStringLiteral("X")));
        // can() looks at the listed permissions alone, and this one is not listed. mayPerform()
        // still agrees because the role is ADMIN.
        QVERIFY(!e.can(permission::moveOrderLines));
        QVERIFY(e.mayPerform(permission::moveOrderLines));
        QCOMPARE(e.name, QStringLiteral("Оксана 👩‍🍳"));
        const Json written = e.toJson();
        // The settings are carried through as they came: "b" stays ahead of "a", 1 stays an
        // integer, and the nested null is kept.
        QCOMPARE(QString::fromStdString(written["groupSettings"].dump()),
                 QStringLiteral(R"({"b":[1,2.5,"т"],"a":{"z":null}})"));
        QCOMPARE(Employee::fromJson(written), e);
        QStringList keys;
        for (const auto& [k, v] : written.items())
            keys << QString::fromStdString(k);
        // The unknown key "extra" is gone after writing, and the known keys appear in a fixed
        // order.
        QCOMPARE(keys.join(u','), QStringLiteral("id,name,guid,userId,role,permissions,groupSettings"));
    }

    // Strict admin means exactly "ADMIN", while admin access also includes "MANAGER". The
    // comparison is case-sensitive, so "admin" ends up with the waiter's title and rights, just
    // like an absent role.
    void employeeRoles_data()
    {
        QTest::addColumn<QString>("role"); // "-" for none
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("title");
        QTest::newRow("admin") << "ADMIN" << true << true << "Адміністратор";
        QTest::newRow("manager") << "MANAGER" << false << true << "Касир";
        QTest::newRow("waiter") << "WAITER" << false << false << "Офіціант";
        QTest::newRow("lower case") << "admin" << false << false << "Офіціант";
        QTest::newRow("none") << "-" << false << false << "Офіціант";
    }

    void employeeRoles()
    {
        QFETCH(QString, role);
        QFETCH(bool, strict);
        QFETCH(bool, admin);
        QFETCH(QString, title);
        // Starting from an empty object also shows that an employee has no required keys: the id
        // reads as 0 and the name as empty text.
        Json json = Json::object();
        if (role != u"-") json["role"] = role;
        const Employee e = Employee::fromJson(json);
        QCOMPARE(e.id, 0);
        QCOMPARE(e.name, QString());
        QCOMPARE(e.isStrictAdmin(), strict);
        QCOMPARE(e.isAdminAccess(), admin);
        QCOMPARE(e.roleTitle(), title);
        // No permissions are given, so the role alone decides here. The manager row is the telling
        // one: it has admin access, yet may not perform the action.
        QCOMPARE(e.mayPerform(permission::deleteOrderLines), strict);
    }

    // Integers may arrive as reals and lose their fraction: 12.0 becomes 12, and 2.7 becomes 2,
    // not 3. They are written back as integers, and the absent guid is written as null in its
    // usual place.
    void tableNumberTruncated()
    {
        const Json json = parseJson(
            QByteArrayLiteral(R"({"id":3,"name":"Стіл","number":12.0,"operatingModeGuid":"m","operatingModeId":2.7})"));
        const OrderTable t = OrderTable::fromJson(json);
        QCOMPARE(t.number, 12);
        QCOMPARE(t.operatingModeId, 2);
        QVERIFY(!t.guid);
        QCOMPARE(OrderTable::fromJson(t.toJson()), t);
        QCOMPARE(QString::fromStdString(t.toJson().dump()),
                 QStringLiteral(
                     R"({"id":3,"name":"Стіл","guid":null,"number":12,"operatingModeGuid":"m","operatingModeId":2})"));
    }

    // Each row leaves out or spoils the key that the error must name. A number given as text is
    // refused, although a real such as 12.0 is accepted for the same key. In the last row the
    // child lacks both guid and guidNomenclature; the message names guid, preceded by the child's
    // position.
    void requiredKeysNamed_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("table name") << "table"
                                    << QByteArray(R"({"id":1,"number":1,"operatingModeGuid":"m","operatingModeId":1})")
                                    << "name";
        QTest::newRow("table number text")
            << "table" << QByteArray(R"({"id":1,"name":"a","number":"1","operatingModeGuid":"m","operatingModeId":1})")
            << "number";
        QTest::newRow("category takeaway")
            << "category" << QByteArray(R"({"id":1,"name":"a","guid":"g"})") << "takeaway";
        QTest::newRow("guest category guid") << "guest" << QByteArray(R"({"id":1,"name":"a"})") << "guid";
        QTest::newRow("list item name") << "list" << QByteArray(R"({"id":1})") << "name";
        QTest::newRow("printer relevance")
            << "printer" << QByteArray(R"({"id":1,"name":"a","guid":"g","operatingModeGuid":"m","type":"t"})")
            << "relevance";
        QTest::newRow("order dishes") << "order" << QByteArray(R"({"id":1,"createdDate":"d","backgroundColor":"c"})")
                                      << "orderDishes";
        QTest::newRow("menu guid") << "menu" << QByteArray(R"({"name":"a","guidNomenclature":"n"})") << "guid";
        QTest::newRow("menu child")
            << "menu" << QByteArray(R"({"name":"a","guid":"g","guidNomenclature":"n","children":[{"name":"b"}]})")
            << "children[0]: key \"guid\"";
    }

    void requiredKeysNamed()
    {
        QFETCH(QString, which);
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        const Json j = parseJson(json);
        QString error;
        // The type is a template argument and cannot come from the table, so the text in the row
        // selects the call. Whatever matches no branch is parsed as a menu item, which means that
        // a new type needs its own branch.
        if (which == u"table")
            error = errorOf<OrderTable>(j);
        else if (which == u"category")
            error = errorOf<OrderCategory>(j);
        else if (which == u"guest")
            error = errorOf<GuestCategory>(j);
        else if (which == u"list")
            error = errorOf<WhiteBlackListItem>(j);
        else if (which == u"printer")
            error = errorOf<Printer>(j);
        else if (which == u"order")
            error = errorOf<Order>(j);
        else {
            try {
                MenuItem::fromJson(j);
            } catch (const JsonFormatError& e) {
                error = e.toString();
            }
        }
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    // takeaway must be present, but the other two flags may be absent or of the wrong type: the
    // text "yes" and a missing key both read as false without an error.
    void orderCategoryFlags()
    {
        const OrderCategory c = OrderCategory::fromJson(
            parseJson(QByteArrayLiteral(R"({"id":1,"name":"З собою","guid":"g","takeaway":true,"deferred":"yes"})")));
        QVERIFY(c.takeaway);
        QVERIFY(!c.deferred);
        QVERIFY(!c.useServicePercent);
        QCOMPARE(OrderCategory::fromJson(c.toJson()), c);
    }

    void discountTypes()
    {
        const DiscountMarkupType d = DiscountMarkupType::fromJson(Json::object());
        // An absent isActual reads as true, unlike the other flags in these tests, so an entry
        // counts as current unless it says otherwise.
        QVERIFY(d.isActual);
        QVERIFY(!d.isMarkup());
        QCOMPARE(d.percent, 0.0);
        const DiscountMarkupType m = DiscountMarkupType::fromJson(parseJson(QByteArrayLiteral(
            R"({"id":5,"name":"Надбавка","guid":"g","percent":10,"condition":"Наценка","isActual":false,"parentGuid":"p","hideInPicker":true})")));
        // The condition text "Наценка" makes this a markup. The default object above has the same
        // kind of non-negative percent and is not one.
        QVERIFY(m.isMarkup());
        QVERIFY(!m.isActual);
        QCOMPARE(m.percent, 10.0);
        // The stored form drops the id and the parent.
        const Json stored = m.toJson();
        QVERIFY(!stored.contains("id"));
        QVERIFY(!stored.contains("parentGuid"));
        // Only the two dropped fields are reset on the expected copy, so the comparison still
        // covers the percent, the condition, the false isActual and hideInPicker.
        DiscountMarkupType expected = m;
        expected.id = 0;
        expected.parentGuid.reset();
        QCOMPARE(DiscountMarkupType::fromJson(stored), expected);
    }

    void storedFormsReadBack()
    {
        const Printer p = Printer::fromJson(parseJson(QByteArrayLiteral(
            R"({"id":1,"name":"Кухня","guid":"pg","relevance":true,"operatingModeGuid":"m","type":"PRINTERS_ONCOMING"})")));
        // The stored form keeps only name, guid and type. The ordinary fromJson insists on
        // relevance, which is no longer there, hence the separate reader.
        const Printer stored = Printer::fromStoredJson(p.toJson());
        QCOMPARE(stored.name, p.name);
        QCOMPARE(stored.guid, p.guid);
        QCOMPARE(stored.type, Printer::typeOncoming);
        QCOMPARE(QString::fromStdString(p.toJson().dump()),
                 QStringLiteral(R"({"name":"Кухня","guid":"pg","type":"PRINTERS_ONCOMING"})"));

        // This entry needs no separate reader: absent values become empty text and 0.0, are
        // written out in full, and satisfy fromJson again.
        const WhiteBlackListItem item =
            WhiteBlackListItem::fromJson(parseJson(QByteArrayLiteral(R"({"id":3,"name":"Квас"})")));
        QCOMPARE(item.guidNomenclature, QString());
        QCOMPARE(item.quantity, 0.0);
        QCOMPARE(WhiteBlackListItem::fromJson(item.toJson()), item);
        QCOMPARE(QString::fromStdString(item.toJson().dump()),
                 QStringLiteral(R"({"id":3,"name":"Квас","guidNomenclature":"","quantity":0.0})"));

        // The id and the parent are not written, and the guid missing from the input appears as
        // empty text, not as null.
        const RefusalReason r =
            RefusalReason::fromJson(parseJson(QByteArrayLiteral(R"({"id":2,"name":"Помилка","parentGuid":"x"})")));
        QCOMPARE(QString::fromStdString(r.toJson().dump()), QStringLiteral(R"({"name":"Помилка","guid":""})"));
        QCOMPARE(QString::fromStdString(
                     Restaurant::fromJson(parseJson(QByteArrayLiteral(R"({"id":1,"name":"Смачно"})"))).toJson().dump()),
                 QStringLiteral(R"({"name":"Смачно"})"));

        // The values are matched to fields by position, and several neighbours are strings.
        // Swapping two of those fields in the struct would still compile, but the dump below would
        // show the values under the wrong keys. The null QString is written as "".
        const PrintingData data{QStringLiteral("pg"),        QStringLiteral("og"),
                                PrintingData::printPrecheck, QString(),
                                QStringLiteral("soa"),       true};
        QCOMPARE(
            QString::fromStdString(data.toJson().dump()),
            QStringLiteral(
                R"({"workStationGuid":"pg","orderGuid":"og","typeOfPrint":"PRINT_PRECHEK","message":"","sourceOfAppealGuid":"soa","isSeparateChecks":true})"));
    }

    void orderListItem()
    {
        const Order o = Order::fromJson(parseJson(QByteArrayLiteral(
            R"({"id":5,"guid":"g5","createdDate":"2026-12-14 10:00:00","orderDishes":["Борщ","Чай 🍵"],"backgroundColor":"1, 2, 3","numberOfClients":2,"receiptId":3.9})")));
        // An absent table reads as the text "0", and an absent guidClient is taken from guid.
        QCOMPARE(o.table, QStringLiteral("0"));
        QCOMPARE(o.guidClient, QStringLiteral("g5"));
        QCOMPARE(o.serviceFee, 0.0);
        QCOMPARE(o.numberOfClients, 2.0);
        QCOMPARE(o.receiptId, 3);
        QCOMPARE(Order::fromJson(o.toJson()), o);
        const QString text = dumpJson(o.toJson());
        QVERIFY2(text.contains(QStringLiteral("\"numberOfClients\":2.0")), qPrintable(text));
        // Checking two neighbouring keys in one string fixes their order as well as their values.
        // The check after it shows that prepaymentSum closes the object and is written even when
        // unset.
        QVERIFY(text.contains(QStringLiteral("\"serviceFee\":0.0,\"paidAt\":null")));
        QVERIFY(text.endsWith(QStringLiteral("\"prepaymentSum\":null}")));
    }

    // Builds a tree with the awkward cases in it: a root without isGroup, null entries among the
    // children, characteristics on a group, and siblings out of order.
    void menuTree()
    {
        Json root = node("Меню", std::nullopt);
        Json pizza = node("b", false);
        pizza["price"] = 150;
        pizza["productCharacteristicsDTO"] = Json{{"isPiece", true}, {"measure", "шт"}, {"isExcise", false}};
        pizza["nomenclatureModifiers"] = Json::array({node("Сир", false)});
        pizza["nomenclatureConditions"] = Json::array({node("Гостра", false)});
        pizza["photoHash"] = "abc";
        Json group = node("A", true);
        group["productCharacteristicsDTO"] = Json{{"isPiece", true}}; // ignored on a group
        group["children"] = Json::array({node("z", false), nullptr});
        root["children"] = Json::array({pizza, group, node("a", false), nullptr});

        const auto menu = MenuItem::fromJson(root);
        QVERIFY(menu->isGroup); // no isGroup: a group
        QVERIFY(!menu->parent());
        // Four entries were given, but the null is skipped. The rest, supplied as b, A, a, come
        // out as A, a, b, so the positions used below refer to the sorted list.
        QCOMPARE(menu->children.size(), 3);
        QCOMPARE(menu->children[0]->name, QStringLiteral("A"));
        QCOMPARE(menu->children[1]->name, QStringLiteral("a"));
        QCOMPARE(menu->children[2]->name, QStringLiteral("b"));
        QVERIFY(!menu->children[0]->productCharacteristicsDTO);
        QCOMPARE(menu->children[0]->children.size(), 1);
        // The parent link is a plain pointer to the node that holds the child, so it is compared
        // by address.
        QCOMPARE(menu->children[0]->children[0]->parent(), menu->children[0].get());
        const auto& b = menu->children[2];
        QCOMPARE(b->parent(), menu.get());
        QCOMPARE(b->nomenclatureModifiers[0]->parent(), menu.get()); // the node's own parent

        // The piece flag and the measure come from the product characteristics, where the absent
        // isWeight reads as false. The node's modifiers and conditions become the available lists,
        // and nothing is chosen yet.
        const MenuDish dish = b->toMenuDish();
        QCOMPARE(dish.kind, DishKind::dish);
        QCOMPARE(dish.price, 150.0);
        QVERIFY(dish.isPiece);
        QVERIFY(!dish.isWeight);
        QCOMPARE(dish.measure, QStringLiteral("шт"));
        QCOMPARE(dish.availableModifiers.size(), std::size_t(1));
        QCOMPARE(dish.availableModifiers[0].kind, DishKind::modifier);
        QCOMPARE(dish.availableConditions[0].kind, DishKind::condition);
        QVERIFY(dish.chosenModifiers.empty());
        // The text form leaves out the kind and the lists of modifiers and conditions, and writes
        // the whole price 150 as 150.0.
        QCOMPARE(
            dish.toString(),
            QStringLiteral(
                R"({"name":"b","price":150.0,"guid":"g-b","guidNomenclature":"n-b","isPiece":true,"isSpecified":false,"isWeight":false,"measure":"шт"})"));
        // This node was built without characteristics, so the measure is empty text.
        QCOMPARE(menu->children[1]->toMenuDishCondition().measure, QString());

        // The second tree has nodes of its own, so its parent pointers necessarily differ from the
        // first. Content is therefore compared separately, and the link to the new root is checked
        // by itself.
        const auto again = MenuItem::fromJson(menu->toJson());
        QVERIFY(again->sameContent(*menu));
        QCOMPARE(again->children[2]->parent(), again.get());
    }
};

// Generates main() for this class, so this test has to be built as its own executable.
QTEST_GUILESS_MAIN(TestReferenceEntities)
#include "tst_reference_entities.moc"
