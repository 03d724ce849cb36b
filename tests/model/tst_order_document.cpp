/*
 * Checks how an order document travels between JSON and OrderDetails, and the logic built on it:
 * order identity, lines made from menu dishes, copying, deferral and the short list form. Many
 * tests start from fixture(), which parses a JSON file under DATA_DIR afresh, then change that
 * private copy and compare the result. Failures are observed through errorOf, which turns a
 * JsonFormatError into text. The expected literals mirror the fixture's contents, so an edit to
 * that file has to be matched here.
 */
#include "model/order_details.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace zarn;

namespace {

// Reads the file again on each call, so a test may erase or overwrite keys without affecting the
// next one. A missing file ends the whole run through qFatal, because the tests that use the
// fixture would mean nothing without it.
Json fixture()
{
    QFile file(QStringLiteral(DATA_DIR "/model/order_document.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture missing");
    return parseJson(file.readAll());
}

// An empty result means that parsing raised no JsonFormatError, so a check that the text contains
// a key name also fails when bad input is accepted. Exceptions of other types pass through to the
// test framework.
QString errorOf(const Json& json)
{
    try {
        OrderDetails::fromJson(json);
    } catch (const JsonFormatError& e) {
        return e.toString();
    }
    return QString();
}

// The guid is derived from the nomenclature: "pizza" gives "menu-pizza". Two calls with the same
// nomenclature therefore describe the same dish, while the prefix keeps the two identifiers
// distinguishable if a conversion mixes them up.
MenuDish menuDish(const QString& name, const QString& nomenclature, double price)
{
    MenuDish d;
    d.name = name;
    d.guid = QStringLiteral("menu-") + nomenclature;
    d.guidNomenclature = nomenclature;
    d.price = price;
    d.measure = QStringLiteral("шт");
    d.isPiece = true;
    return d;
}

// Joins the keys in the order in which the object yields them, without sorting, so that one string
// comparison checks both which keys are present and their sequence.
QString keysOf(const Json& json)
{
    QStringList keys;
    for (const auto& [key, value] : json.items())
        keys << QString::fromStdString(key);
    return keys.join(u',');
}

// Accepts lowercase hex without braces. The fixed 4 is the version digit, and [89ab] is the
// variant, so an identifier that merely has the right length does not pass.
const QRegularExpression
    uuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot with the same name without that ending then runs once per row.
class TestOrderDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both sides are dumped from parsed JSON with the same one-space indent, so the file's own
    // whitespace plays no part, and a mismatch shows up as text.
    void fixtureIsWrittenBackByteForByte()
    {
        const Json original = fixture();
        const OrderDetails doc = OrderDetails::fromJson(original);
        // Equality of ordered JSON compares the keys in order, so this also checks the key order
        // and that reals keep their fractional part.
        QCOMPARE(QString::fromStdString(doc.toJson().dump(1)), QString::fromStdString(original.dump(1)));
        // Repeats the trip through the string form and compares the objects themselves, which
        // covers toJsonString and fromJsonString as well as operator==.
        QCOMPARE(OrderDetails::fromJsonString(doc.toJsonString()), doc);
    }

    // Compares against literals because a round trip cannot reveal two keys that are swapped both
    // when reading and when writing: such a mistake would cancel itself out.
    void fixtureFieldsAreRead()
    {
        const OrderDetails doc = OrderDetails::fromJson(fixture());
        QCOMPARE(doc.comment, QStringLiteral("Без цибулі 🍕"));
        QCOMPARE(doc.table.number, 12);
        QCOMPARE(doc.employee->name, QStringLiteral("Оксана"));
        QVERIFY(doc.employee->can(QStringLiteral("FrontOfficeУдалениеЗаказов")));
        QCOMPARE(doc.dishes.size(), 2);
        const OrderDish& borsch = doc.dishes[0];
        QCOMPARE(borsch.kind, DishKind::dish);
        QVERIFY(borsch.isSaved);
        QCOMPARE(borsch.modifiers.size(), std::size_t(1));
        QCOMPARE(borsch.modifiers[0].kind, DishKind::modifier);
        QCOMPARE(borsch.modifiers[0].nomenclatureType(), QStringLiteral("TYPE_MODIFIER"));
        QCOMPARE(borsch.conditions[0].kind, DishKind::condition);
        QCOMPARE(borsch.availableModifiers.size(), std::size_t(2));
        QCOMPARE(borsch.availableConditions[0].kind, DishKind::condition);
        QCOMPARE(borsch.submittedAt, QStringLiteral("2026-12-14T19:07:00"));
        QVERIFY(!doc.dishes[1].isSaved);
        QCOMPARE(doc.dishes[1].name, QStringLiteral("Пиво світле 🍺"));
        QCOMPARE(doc.dishes[1].barcode, QStringLiteral("4820000000017"));
        QCOMPARE(doc.orderExciseMarks.size(), 1);
        // An excise mark refers to its line by guidIdentifier, which is unique to the line, not by
        // the guid of the dish. The only mark in the fixture belongs to the second line.
        QCOMPARE(doc.orderExciseMarks[0].markIdentifier, doc.dishes[1].guidIdentifier);
        QCOMPARE(doc.orderDiscounts[0].sumDiscount, 10.0);
        QCOMPARE(doc.sourceOfAppeal->name, QStringLiteral("Instagram"));
        QVERIFY(doc.isSeparateChecks);
        QCOMPARE(doc.version, 5);
    }

    // Unset values are written as null and their keys are kept, so the number of keys does not
    // depend on what is filled in. Adding or removing a document key means adjusting the count
    // below.
    void newDocumentWritesEveryKeyWithNulls()
    {
        OrderDetails doc;
        doc.guid = QStringLiteral("g");
        doc.sum = 12;
        const Json json = doc.toJson();
        QCOMPARE(json.size(), std::size_t(51));
        QVERIFY(json["employee"].is_null());
        QVERIFY(json["sourceOfAppealDTO"].is_null());
        QVERIFY(json["receiptId"].is_null());
        const QString text = doc.toJsonString();
        // The whole number 12 assigned to sum must come out as 12.0, because sums are reals. The
        // trailing comma in the two checks after this one proves the opposite for integers: -1 is
        // followed directly by the comma, with no fraction.
        QVERIFY2(text.contains(QStringLiteral("\"sum\":12.0")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\"id\":-1,")));
        QVERIFY(text.contains(QStringLiteral("\"numberOfClients\":-1,")));
        // The document does not read back equal to itself: guidClient was left unset, and reading
        // fills it from guid, here "g". The lambda makes that one change on a copy and leaves doc
        // as it was.
        QCOMPARE(OrderDetails::fromJson(json), [&] {
            auto d = doc;
            d.guidClient = d.guid;
            return d;
        }());
    }

    // Two documents are created to show that the guid is generated per call. Since guidClient
    // already equals guid here, the round trip at the end needs no adjustment, unlike that of a
    // document filled in by hand.
    void createNew()
    {
        const OrderDetails a = OrderDetails::createNew();
        const OrderDetails b = OrderDetails::createNew();
        QCOMPARE(a.id, -1);
        QCOMPARE(a.number, QStringLiteral("number"));
        QVERIFY(uuidV4.match(a.guid).hasMatch());
        QCOMPARE(a.guidClient, a.guid);
        QVERIFY(a.guid != b.guid);
        QCOMPARE(a.numberOfClients, -1);
        QCOMPARE(a.table.number, 0);
        QCOMPARE(a.table.guid, QString());
        QVERIFY(QDateTime::fromString(a.createdDate, Qt::ISODate).isValid());
        QVERIFY(a.dishes.isEmpty());
        QCOMPARE(OrderDetails::fromJson(a.toJson()), a);
    }

    void dishLineKeyOrder()
    {
        const OrderDetails doc = OrderDetails::fromJson(fixture());
        QCOMPARE(keysOf(doc.dishes[0].toJson()),
                 QStringLiteral("name,guid,guidNomenclature,guidIdentifier,guidOwner,quantity,price,sum,"
                                "orderOfSubmission,clientsNumber,takeaway,comment,cashReceiptPrinted,printed,"
                                "modifiers,conditions,availableModifiers,availableConditions,nomenclatureType,"
                                "isPiece,isSpecified,isWeight,measure,isSaved,allowModifierConditionCommentChanges,"
                                "submittedAt,readyAt,barcode"));
        // An attached line is written in a shorter form than a dish: it has no nested lists,
        // isSaved, allowModifierConditionCommentChanges or barcode. Everything else keeps the same
        // relative order.
        QCOMPARE(keysOf(doc.dishes[0].modifiers[0].toJson()),
                 QStringLiteral("name,guid,guidNomenclature,guidIdentifier,guidOwner,quantity,price,sum,"
                                "orderOfSubmission,clientsNumber,takeaway,comment,cashReceiptPrinted,printed,"
                                "nomenclatureType,isPiece,isSpecified,isWeight,measure,submittedAt,readyAt"));
    }

    // Covers the tolerant side of reading: for these keys a missing, null or wrongly typed value
    // yields a default and not an error. The keys that must be present are covered by
    // rejectsBadInput.
    void readingDefaults()
    {
        Json json = fixture();
        json.erase("guidClient");
        json.erase("sourceOfAppealDTO");
        // With sourceOfAppealDTO erased, the object under this second key is used in its place.
        json["sourceOfAppeal"] = Json{{"id", 9}, {"name", "Сайт"}, {"guid", "soa-9"}};
        // Only a real JSON boolean counts as a flag. The text "true" here and the number 1 on the
        // next line both read as false.
        json["manualDiscountControl"] = "true";
        json["isSeparateChecks"] = 1;
        json.erase("markForDeletion");
        json.erase("servicePercent");
        json["serviceFee"] = nullptr;
        json.erase("orderExciseMarks");
        json["orderDiscounts"] = Json::array({Json::object()});
        // Truncated, not rounded: 12.9 becomes 12.
        json["receiptId"] = 12.9;
        // A line without this key counts as saved, whereas a missing
        // allowModifierConditionCommentChanges reads as false. A line made from the menu has the
        // opposite values, so both must be written out explicitly to survive a round trip.
        json["dishes"][0].erase("isSaved");
        json["dishes"][0].erase("allowModifierConditionCommentChanges");
        json["dishes"][0].erase("conditions");
        // A modifier list is read as modifiers whatever its elements claim to be.
        json["dishes"][0]["modifiers"][0]["nomenclatureType"] = "TYPE_CONDITION";
        json["unknownKey"] = Json{{"x", 1}};

        const OrderDetails doc = OrderDetails::fromJson(json);
        QCOMPARE(doc.guidClient, doc.guid);
        QCOMPARE(doc.sourceOfAppeal->name, QStringLiteral("Сайт"));
        QVERIFY(!doc.manualDiscountControl);
        QVERIFY(!doc.isSeparateChecks);
        QVERIFY(!doc.markForDeletion);
        QCOMPARE(doc.servicePercent, 0.0);
        QCOMPARE(doc.serviceFee, 0.0);
        QVERIFY(doc.orderExciseMarks.isEmpty());
        QCOMPARE(doc.orderDiscounts[0], OrderDiscount{});
        QCOMPARE(doc.receiptId, 12);
        QVERIFY(doc.dishes[0].isSaved);
        QVERIFY(!doc.dishes[0].allowModifierConditionCommentChanges);
        QVERIFY(doc.dishes[0].conditions.empty());
        QCOMPARE(doc.dishes[0].modifiers[0].kind, DishKind::modifier);
    }

    // The path is a JSON pointer without its leading slash, and list positions count from zero.
    // The expected text is a fragment of the message; for nested objects it includes the trail of
    // positions, as in "dishes[0]: modifiers[0]: key ...".
    void rejectsBadInput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("remove"); // else: replace with a text
        QTest::addColumn<QString>("expected");
        QTest::newRow("id missing") << "id" << true << "\"id\"";
        QTest::newRow("id a text") << "id" << false << "\"id\"";
        QTest::newRow("number missing") << "number" << true << "\"number\"";
        QTest::newRow("sum a text") << "sum" << false << "\"sum\"";
        QTest::newRow("table missing") << "table" << true << "\"table\"";
        QTest::newRow("table number missing") << "table/number" << true << "\"number\"";
        QTest::newRow("backgroundColor missing") << "backgroundColor" << true << "\"backgroundColor\"";
        QTest::newRow("amountDiscountDocument missing")
            << "amountDiscountDocument" << true << "\"amountDiscountDocument\"";
        QTest::newRow("dishes a text") << "dishes" << false << "\"dishes\"";
        QTest::newRow("line price missing") << "dishes/1/price" << true << "dishes[1]: key \"price\"";
        QTest::newRow("modifier measure missing")
            << "dishes/0/modifiers/0/measure" << true << "dishes[0]: modifiers[0]: key \"measure\"";
        QTest::newRow("employee id a text") << "employee/id" << false << "employee: key \"id\"";
        QTest::newRow("version a text") << "version" << false << "\"version\"";
    }

    void rejectsBadInput()
    {
        QFETCH(QString, path);
        QFETCH(bool, remove);
        QFETCH(QString, expected);
        Json json = fixture();
        const Json::json_pointer pointer(("/" + path).toStdString());
        if (remove) {
            // Erasing works on the containing object, so the pointer is split: "/dishes/1/price"
            // gives the parent "/dishes/1" and the key "price".
            json[pointer.parent_pointer()].erase(pointer.back());
        } else {
            json[pointer] = "x";
        }
        const QString error = errorOf(json);
        QVERIFY2(error.contains(expected), qPrintable(error));
    }

    void rejectsNonObjects()
    {
        QVERIFY(!errorOf(Json::array()).isEmpty());
        // Truncated text raises the same exception type as a well-formed document with wrong
        // contents, so a caller needs only one handler.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, OrderDetails::fromJsonString(QStringLiteral("{\"id\":")));
    }

    // The rows spell out the rule: if both client guids are non-empty, they alone decide;
    // otherwise the server guids decide, and they must be equal and non-empty. Two empty guids
    // never make a match.
    void sameOrderIdentity_data()
    {
        QTest::addColumn<QString>("clientA");
        QTest::addColumn<QString>("guidA");
        QTest::addColumn<QString>("clientB");
        QTest::addColumn<QString>("guidB");
        QTest::addColumn<bool>("same");
        QTest::newRow("same client, different server") << "a"
                                                       << "x"
                                                       << "a"
                                                       << "y" << true;
        QTest::newRow("different client, same server") << "a"
                                                       << "x"
                                                       << "b"
                                                       << "x" << false;
        QTest::newRow("one client empty, same server") << ""
                                                       << "x"
                                                       << "b"
                                                       << "x" << true;
        QTest::newRow("one client empty, different server") << "a"
                                                            << "x"
                                                            << ""
                                                            << "y" << false;
        QTest::newRow("nothing usable") << ""
                                        << ""
                                        << ""
                                        << "" << false;
        QTest::newRow("server empty on one side") << ""
                                                  << "x"
                                                  << ""
                                                  << "" << false;
    }

    void sameOrderIdentity()
    {
        QFETCH(QString, clientA);
        QFETCH(QString, guidA);
        QFETCH(QString, clientB);
        QFETCH(QString, guidB);
        QFETCH(bool, same);
        // The namespace has to be written out, because inside this class the plain name finds the
        // test slot and hides the function under test.
        QCOMPARE(zarn::sameOrderIdentity(clientA, guidA, clientB, guidB), same);
        // An absent client guid acts like an empty one, leaving the decision to the server guids.
        // The first row shows the difference: "a" on both sides matches, but without the second
        // client guid "x" against "y" does not.
        QCOMPARE(zarn::sameOrderIdentity(clientA, guidA, std::nullopt, guidB), !guidA.isEmpty() && guidA == guidB);
    }

    // The client guid wins when it has text. Unset and empty are treated alike and fall back to
    // guid.
    void identityKey()
    {
        OrderDetails doc;
        doc.guid = QStringLiteral("server");
        QCOMPARE(doc.identityKey(), QStringLiteral("server"));
        doc.guidClient = QStringLiteral("");
        QCOMPARE(doc.identityKey(), QStringLiteral("server"));
        doc.guidClient = QStringLiteral("client");
        QCOMPARE(doc.identityKey(), QStringLiteral("client"));
    }

    void fromMenuDish()
    {
        MenuDish menu = menuDish(QStringLiteral("Піца"), QStringLiteral("pizza"), 150);
        const MenuDish cheese = menuDish(QStringLiteral("Сир"), QStringLiteral("cheese"), 20);
        // The repeated cheese must be merged into one line with quantity 2 and sum 2 × 20 = 40.
        // With the mushrooms that makes two modifier lines from three choices.
        menu.chosenModifiers = {cheese, cheese, menuDish(QStringLiteral("Гриби"), QStringLiteral("mush"), 15)};
        menu.chosenConditions = {menuDish(QStringLiteral("Гостра"), QStringLiteral("hot"), 0)};
        menu.availableModifiers = {cheese};
        menu.availableConditions = {menuDish(QStringLiteral("Гостра"), QStringLiteral("hot"), 0)};

        const OrderDish line = OrderDish::fromMenuDish(menu, 3);
        QVERIFY(uuidV4.match(line.guidIdentifier).hasMatch());
        QCOMPARE(line.guid, menu.guid);
        QCOMPARE(line.quantity, 1.0);
        QCOMPARE(line.sum, 150.0);
        QCOMPARE(line.orderOfSubmission, 1.0);
        QCOMPARE(line.clientsNumber, 3);
        QVERIFY(!line.isSaved);
        QVERIFY(line.allowModifierConditionCommentChanges);
        QVERIFY(!line.guidOwner);
        QCOMPARE(line.modifiers.size(), std::size_t(2));
        QCOMPARE(line.modifiers[0].quantity, 2.0);
        QCOMPARE(line.modifiers[0].sum, 40.0);
        QCOMPARE(line.modifiers[0].kind, DishKind::modifier);
        QCOMPARE(line.conditions[0].kind, DishKind::condition);
        QCOMPARE(line.availableConditions[0].kind, DishKind::condition);
        // Seeded with the line's own identifier, so the loop shows that it and the five attached
        // lines all differ, including those that are only on offer and not chosen.
        QStringList ids{line.guidIdentifier};
        for (const auto* list :
             {&line.modifiers, &line.conditions, &line.availableModifiers, &line.availableConditions}) {
            for (const OrderDish& a : *list) {
                QCOMPARE(a.guidOwner, line.guidIdentifier);
                QCOMPARE(a.clientsNumber, 3);
                QVERIFY(!ids.contains(a.guidIdentifier));
                ids << a.guidIdentifier;
            }
        }
        // An unsaved line survives the local form unchanged, including its unsaved state.
        QCOMPARE(OrderDish::fromJson(line.toJson()), line);
    }

    void copyHasNewIdentity()
    {
        const OrderDetails doc = OrderDetails::fromJson(fixture());
        for (const OrderDish& source : doc.dishes) {
            const OrderDish copy = source.copy();
            QVERIFY(copy.guidIdentifier != source.guidIdentifier);
            QCOMPARE(copy.isSaved, source.isSaved);
            QCOMPARE(copy.guid, source.guid);
            QCOMPARE(copy.modifiers.size(), source.modifiers.size());
            for (const auto* list :
                 {&copy.modifiers, &copy.conditions, &copy.availableModifiers, &copy.availableConditions}) {
                for (const OrderDish& a : *list)
                    QCOMPARE(a.guidOwner, copy.guidIdentifier);
            }
            // Undoes the expected changes on a second copy: the line's identifier and the owner of
            // its attached lines. Equality with the source then shows that copy() altered nothing
            // else that operator== compares.
            OrderDish back = copy;
            back.guidIdentifier = source.guidIdentifier;
            for (auto* list :
                 {&back.modifiers, &back.conditions, &back.availableModifiers, &back.availableConditions}) {
                for (OrderDish& a : *list)
                    a.guidOwner = source.guidIdentifier;
            }
            QCOMPARE(back, source);
        }
    }

    // The answer is true only while the category is deferred and no line is printed or has an
    // order of submission such as 2. Each step changes one condition, so the order of the steps
    // matters.
    void autoDeferNewLines()
    {
        OrderDetails doc = OrderDetails::fromJson(fixture());
        doc.dishes.removeFirst(); // the printed one
        // Confirms the starting point, since the true result below depends on this value.
        QCOMPARE(doc.dishes[0].orderOfSubmission, 0.0);
        QVERIFY(doc.autoDeferNewLines());
        doc.dishes[0].printed = true;
        QVERIFY(!doc.autoDeferNewLines());
        // Cleared again so that only the order of submission can cause the next false.
        doc.dishes[0].printed = false;
        doc.dishes[0].orderOfSubmission = 2;
        QVERIFY(!doc.autoDeferNewLines());
        // Without lines nothing stands in the way, so the result is true. The list stays empty
        // from here on, which leaves the category as the sole deciding factor: first not deferred,
        // then absent.
        doc.dishes.clear();
        QVERIFY(doc.autoDeferNewLines());
        doc.orderCategory->deferred = false;
        QVERIFY(!doc.autoDeferNewLines());
        doc.orderCategory.reset();
        QVERIFY(!doc.autoDeferNewLines());
    }

    void toOrder()
    {
        OrderDetails doc = OrderDetails::fromJson(fixture());
        doc.paidAmount = 151.5;
        doc.receiptId = 77;
        Order o = doc.toOrder();
        QCOMPARE(o.id, 42);
        QCOMPARE(o.table, QStringLiteral("Тераса 12"));
        QCOMPARE(o.employee, QStringLiteral("Оксана"));
        // The list form holds the number of clients as a real, while the document writes it as an
        // integer.
        QCOMPARE(o.numberOfClients, 2.0);
        QCOMPARE(o.orderDishes, QStringList({QStringLiteral("Борщ український"), QStringLiteral("Пиво світле 🍺")}));
        QCOMPARE(o.backgroundColor, QStringLiteral("255, 0, 0"));
        QCOMPARE(o.guidClient, doc.guidClient);
        QCOMPARE(o.version, 5);
        QCOMPARE(o.serviceFee, 16.1);
        QCOMPARE(o.paidAmount, 151.5);
        QCOMPARE(o.receiptId, 77);
        QCOMPARE(Order::fromJson(o.toJson()), o);
        // Without the full table name the plain number is used as text, so "Тераса 12" becomes
        // "12". A missing employee stays unset and does not turn into an empty name.
        doc.fullTableNumber.reset();
        doc.employee.reset();
        o = doc.toOrder();
        QCOMPARE(o.table, QStringLiteral("12"));
        QVERIFY(!o.employee);
    }
};

// Supplies a main() with a core application only; nothing here needs a display.
QTEST_GUILESS_MAIN(TestOrderDocument)
#include "tst_order_document.moc"
