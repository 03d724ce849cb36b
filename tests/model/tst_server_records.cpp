/*
 * Checks the conversions between the server's JSON, the Api record types and the local
 * OrderDetails and Order documents, in both directions, along with the JSON number and nesting
 * limits they rest on. Tests of reading start from the order in fixture() or a small inline
 * record, assert on the result, or damage one spot and expect a JsonFormatError that names the
 * key. Tests of sending build a document by hand with line(), flatten it with fromOrderDetails()
 * and inspect the JSON. A slot with a matching _data slot runs once per row of that table. The
 * slots share no state, so their order does not matter.
 */
#include "model/order_dish_logic.h"
#include "model/server_records.h"

#include <QFile>
#include <QTest>

#include <limits>

using namespace zarn;

namespace {

// Reads and parses the file anew on each call, so a caller may erase or overwrite keys in its copy
// without touching another test. DATA_DIR has to be a string literal supplied by the build, since
// it is joined to the path at compile time. A missing file ends the whole run through qFatal, as
// QVERIFY cannot return from a function with a result.
Json fixture()
{
    QFile file(QStringLiteral(DATA_DIR "/model/server_order.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture missing");
    return parseJson(file.readAll());
}

// Joins the keys in iteration order, so a comparison pins the order of the keys as well as their
// presence. The expected lists are not alphabetical, which means Json has to keep insertion order
// for them to match.
QString keysOf(const Json& json)
{
    QStringList keys;
    for (const auto& [key, value] : json.items())
        keys << QString::fromStdString(key);
    return keys.join(u',');
}

// Every text field is derived from id: "d1" gives the name "line d1", the guid "menu-d1" and the
// nomenclature "nom-d1". The sum is the plain product, without rounding, so 2 at 30 gives 60. Both
// time stamps are filled in so that a test can show they are not sent.
OrderDish line(DishKind kind, const QString& id, const QString& owner, double quantity, double price)
{
    OrderDish d;
    d.kind = kind;
    d.name = QStringLiteral("line ") + id;
    d.guid = QStringLiteral("menu-") + id;
    d.guidNomenclature = QStringLiteral("nom-") + id;
    d.guidIdentifier = id;
    // An empty owner leaves guidOwner unset, which marks a line of its own. For an attachment the
    // callers pass the guidIdentifier of the dish it belongs to.
    if (!owner.isEmpty()) d.guidOwner = owner;
    d.quantity = quantity;
    d.price = price;
    d.sum = quantity * price;
    d.orderOfSubmission = 1;
    d.clientsNumber = 1;
    d.submittedAt = QStringLiteral("2026-12-14T10:00:00");
    d.readyAt = QStringLiteral("2026-12-14T10:10:00");
    return d;
}

}  // namespace

class TestServerRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected values mirror server_order.json, so the fixture and these lines have to change
    // together. Reading goes in two steps: fromJson() checks the record and keeps its flat list of
    // lines, then toOrderDetails() drops unusable lines and hangs modifiers and conditions on
    // their dishes.
    void serverOrderToDocument()
    {
        const OrderDetails d = OrderDetailsApi::fromJson(fixture()).toOrderDetails();
        QCOMPARE(d.id, 501);
        QCOMPARE(d.number, QStringLiteral("Б-12"));
        QCOMPARE(d.guid, QStringLiteral("srv-501"));
        QVERIFY(!d.guidClient); // copied as it arrives
        QCOMPARE(d.sum, 230.0);
        QCOMPARE(d.comment, QString());
        QCOMPARE(d.isPrinted, false);
        QCOMPARE(d.numberOfClients, 3);
        QCOMPARE(d.employee->name, QStringLiteral("Оксана"));
        QVERIFY(d.employee->can(QStringLiteral("FrontOfficeУдалениеЗаказов")));
        QCOMPARE(d.table.number, 5);
        QCOMPARE(d.fullTableNumber, QStringLiteral("Зал 5"));
        QCOMPARE(d.orderCategory->name, QStringLiteral("Доставка"));
        QVERIFY(d.orderCategory->deferred);
        QCOMPARE(d.guestCategory->guid, QStringLiteral("gc-2"));
        QCOMPARE(d.amountDiscountDocument, 5.0);
        QCOMPARE(d.amountMarkupDocument, 0.0);
        QCOMPARE(d.backgroundColor, QStringLiteral("255, 255, 255"));
        QCOMPARE(d.sourceOfAppeal->name, QStringLiteral("Telegram ✈️"));
        QCOMPARE(d.version, 9);
        QVERIFY(d.manualDiscountControl);
        QVERIFY(!d.markForDeletion); // a text "true" is not true
        // The expected figures agree with each other: 10 percent of 230 is the fee of 23, and 230
        // less the discount of 5 plus 23 gives the 248 paid further down. Keep that when changing
        // the fixture.
        QCOMPARE(d.servicePercent, 10.0);
        QCOMPARE(d.serviceFee, 23.0);
        QCOMPARE(d.orderDiscounts.size(), 1);
        QCOMPARE(d.orderExciseMarks[0].barcode, QStringLiteral("STAMP-1"));
        QCOMPARE(d.lastActivityAt, QStringLiteral("2026-12-14T18:51:00"));
        QCOMPARE(d.paymentType, QStringLiteral("CARD"));
        QCOMPARE(d.receiptId, 88);
        QCOMPARE(d.paidAmount, 248.0);
        QCOMPARE(d.isPrepayment, false);

        // The orphan modifier and the line of unknown kind are gone.
        QCOMPARE(d.dishes.size(), 2);
        const OrderDish& first = d.dishes[0];
        QCOMPARE(first.guidIdentifier, QStringLiteral("d1"));
        // Lines that come from the server count as saved already and are closed to changes of
        // modifiers, conditions and comment.
        QVERIFY(first.isSaved);
        QVERIFY(!first.allowModifierConditionCommentChanges);
        QVERIFY(first.isPiece);
        QCOMPARE(first.measure, QStringLiteral("порц"));
        QCOMPARE(first.orderOfSubmission, 2.0);
        QCOMPARE(first.clientsNumber, 1);
        QVERIFY(first.takeaway);
        QVERIFY(first.printed);
        QCOMPARE(first.comment, QStringLiteral("з маслом"));
        QCOMPARE(first.barcode, QStringLiteral("482"));
        QCOMPARE(first.readyAt, QStringLiteral("2026-12-14T18:50:00"));
        QVERIFY(first.availableModifiers.empty());
        QCOMPARE(first.modifiers.size(), std::size_t(1));
        // Attachments end up inside their dish, sorted by kind into modifiers and conditions; they
        // are not among the two entries of dishes.
        QCOMPARE(first.modifiers[0].guidIdentifier, QStringLiteral("m1"));
        QCOMPARE(first.modifiers[0].kind, DishKind::modifier);
        QCOMPARE(first.conditions.size(), std::size_t(1));
        const OrderDish& condition = first.conditions[0];
        QCOMPARE(condition.kind, DishKind::condition);
        QCOMPARE(condition.orderOfSubmission, 1.0); // absent: course 1
        QVERIFY(!condition.isPiece);                // attachments take no product flags
        QCOMPARE(condition.measure, QString());
        QVERIFY(!condition.barcode);
        const OrderDish& second = d.dishes[1];
        QCOMPARE(second.guidIdentifier, QStringLiteral("d2"));
        QVERIFY(!second.isPiece);
        QCOMPARE(second.measure, QString());
        QCOMPARE(second.modifiers.size(), std::size_t(1));
        QCOMPARE(second.modifiers[0].name, QStringLiteral("Лід"));

        // The document survives its own local form.
        QCOMPARE(OrderDetails::fromJson(d.toJson()), [&] {
            // The one expected difference: guidClient is unset here, and the local reader fills it
            // from guid, so it returns as "srv-501". The change is made on a copy, and every other
            // compared field has to come back equal.
            auto x = d;
            x.guidClient = x.guid;
            return x;
        }());
    }

    // The smallest order the reader accepts, with one empty line in it. The line survives
    // fromJson() with course 1 and an empty type, but an empty type matches no dish kind, so
    // toOrderDetails() leaves the dishes empty. Absent optional records stay unset, while the
    // background colour gets its default.
    void serverDefaults()
    {
        const Json json = parseJson(QByteArrayLiteral(
            R"({"id":1,"number":"1","createdDate":"d","table":{"id":1,"name":"t","number":1,"operatingModeGuid":"m","operatingModeId":1},)"
            R"("orderNomenclature":[{}]})"));
        const OrderDetailsApi api = OrderDetailsApi::fromJson(json);
        QCOMPARE(api.orderNomenclature[0].orderOfSubmission, 1.0);
        QCOMPARE(api.orderNomenclature[0].nomenclatureType, QString());
        const OrderDetails d = api.toOrderDetails();
        QCOMPARE(d.guid, QString());
        QCOMPARE(d.backgroundColor, QStringLiteral("255, 255, 255"));
        QCOMPARE(d.numberOfClients, 0);
        QVERIFY(d.dishes.isEmpty());
        QVERIFY(!d.employee);
        QVERIFY(!d.sourceOfAppeal);
    }

    // Each row holds a JSON pointer to one required key and a piece of the message expected once
    // that key is gone. For nested records the message has to lead to the place, with the list
    // index included, so that a bad line can be found in a long order.
    void badServerRecords_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id") << "/id"
                            << "\"id\"";
        QTest::newRow("number") << "/number"
                                << "\"number\"";
        QTest::newRow("createdDate") << "/createdDate"
                                     << "\"createdDate\"";
        QTest::newRow("table") << "/table"
                               << "\"table\"";
        QTest::newRow("orderNomenclature") << "/orderNomenclature"
                                           << "\"orderNomenclature\"";
        QTest::newRow("table operating mode") << "/table/operatingModeGuid"
                                              << "table: key \"operatingModeGuid\"";
        QTest::newRow("nomenclature record name") << "/orderNomenclature/0/nomenclatureDTO/name"
                                                  << "orderNomenclature[0]: nomenclatureDTO: key \"name\"";
    }

    void badServerRecords()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        Json json = fixture();
        const Json::json_pointer pointer(path.toStdString());
        // The key is erased from its parent object. For "/id" the parent is the whole document;
        // for "/table/operatingModeGuid" it is the table record. If the fixture lacked the last
        // key, nothing would be removed and the check below would fail.
        json[pointer.parent_pointer()].erase(pointer.back());
        // Stays empty when nothing is thrown, and an empty text contains none of the expected
        // pieces, so a record wrongly accepted fails the check too.
        QString error;
        try {
            OrderDetailsApi::fromJson(json);
        } catch (const JsonFormatError& e) {
            error = e.toString();
        }
        QVERIFY2(error.contains(expected), qPrintable(error));

        // A fresh copy, as the first one has lost a key and would be refused for that reason. Here
        // the key is present but holds a text, which must be refused and not read as a number or
        // replaced by a default.
        json = fixture();
        json["orderNomenclature"][2]["quantity"] = "два";
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, OrderDetailsApi::fromJson(json));
    }

    // Sending turns the tree of dishes into one flat list: first all dishes in document order,
    // then the attachments dish by dish, modifiers before conditions. With d1 holding m1 and c1,
    // and d2 holding m2, that gives d1, d2, m1, c1, m2. The link to the dish is then carried by
    // guidOwner alone.
    void documentToServerFlattensLines()
    {
        OrderDetails doc;
        doc.id = 12;
        doc.number = QStringLiteral("N");
        doc.guid = QStringLiteral("g");
        doc.guidClient = QStringLiteral("gc");
        doc.createdDate = QStringLiteral("2026-12-14T10:00:00");
        doc.fullTableNumber = QStringLiteral("Зал 1");
        // These records are filled by position, so reordering fields of the same type in the
        // struct would shift the values without a compile error.
        doc.orderCategory = OrderCategory{1, QStringLiteral("c"), QStringLiteral("cg"), false, false, false};
        doc.guestCategory = GuestCategory{2, QStringLiteral("гість"), QStringLiteral("gg")};
        // Discounts, the deletion mark, the last activity and the paid amount are given values
        // other than the defaults on purpose: their absence from the key list below then shows
        // that they are never sent, not that they happened to be empty.
        doc.orderDiscounts = {OrderDiscount{}};
        doc.markForDeletion = true;
        doc.lastActivityAt = QStringLiteral("x");
        doc.paidAmount = 10;
        doc.version = 4;
        doc.orderExciseMarks = {OrderExciseMark{QStringLiteral("d2"), QStringLiteral("S")}};
        OrderDish d1 = line(DishKind::dish, QStringLiteral("d1"), QString(), 2, 30);
        d1.barcode = QStringLiteral("482");
        d1.modifiers.push_back(line(DishKind::modifier, QStringLiteral("m1"), QStringLiteral("d1"), 1, 5));
        d1.conditions.push_back(line(DishKind::condition, QStringLiteral("c1"), QStringLiteral("d1"), 1, 0));
        OrderDish d2 = line(DishKind::dish, QStringLiteral("d2"), QString(), 1, 40);
        d2.modifiers.push_back(line(DishKind::modifier, QStringLiteral("m2"), QStringLiteral("d2"), 1, 5));
        // The dishes are copied into the document here, so their modifiers and conditions have to
        // be attached before this line.
        doc.dishes = {d1, d2};

        const OrderDetailsApi api = OrderDetailsApi::fromOrderDetails(doc);
        QStringList order;
        for (const auto& n : api.orderNomenclature)
            order << n.guidIdentifier + u':' + n.nomenclatureType;
        QCOMPARE(order, QStringList({"d1:TYPE_MENU", "d2:TYPE_MENU", "m1:TYPE_MODIFIER", "c1:TYPE_CONDITION",
                                     "m2:TYPE_MODIFIER"}));
        QCOMPARE(api.orderNomenclature[0].sum, 60.0);
        QCOMPARE(api.orderNomenclature[0].barcode, QStringLiteral("482"));
        // line() had set both stamps, so empty values here mean the conversion cleared them. Their
        // keys are still written, as the key list of the line shows, whereas nomenclatureDTO is
        // left out of it altogether.
        QVERIFY(!api.orderNomenclature[0].submittedAt);
        QVERIFY(!api.orderNomenclature[0].readyAt);
        QVERIFY(!api.orderNomenclature[0].nomenclatureDTO);

        const Json json = api.toJson();
        // The exact list of what goes out. A field added to the record but not meant for the
        // server shows up here as a failure, and so does a change in the order of writing.
        QCOMPARE(keysOf(json),
                 QStringLiteral("id,number,guid,guidClient,createdDate,sum,comment,isComplete,isPrinted,changed,"
                                "numberOfClients,employee,table,fullTableNumber,categoryOfGuest,documentCategory,"
                                "orderNomenclature,orderExciseMarks,amountMarkupDocument,amountDiscountDocument,"
                                "servicePercent,serviceFee,backgroundColor,version,syncPending,sourceOfAppealDTO,"
                                "isSeparateChecks"));
        QCOMPARE(keysOf(json["orderNomenclature"][0]),
                 QStringLiteral("name,guid,guidNomenclature,guidIdentifier,guidOwner,nomenclatureType,quantity,price,"
                                "sum,orderOfSubmission,clientsNumber,takeaway,comment,cashReceiptPrinted,printed,"
                                "submittedAt,readyAt,barcode"));
        // The document holds "Зал 1", yet the key is sent as null.
        QVERIFY(json["fullTableNumber"].is_null());
        QCOMPARE(json["categoryOfGuest"]["name"].get<std::string>(), std::string("гість"));
        QCOMPARE(json["documentCategory"]["guid"].get<std::string>(), std::string("cg"));
        QCOMPARE(json["version"].get<int>(), 4);
        QVERIFY(json["isPrinted"].is_boolean());
        const QString text = dumpJson(json);
        // The sum is a real number, so a whole amount keeps its fraction in the text: 2 at 30 is
        // written 60.0, not 60.
        QVERIFY2(text.contains(QStringLiteral("\"sum\":60.0")), qPrintable(text));

        // Back from the server record, the lines are whole again (the server's stamps aside).
        OrderDetails back = OrderDetailsApi::fromJson(json).toOrderDetails();
        // The five flat lines fold back into two dishes by matching each guidOwner to a
        // guidIdentifier, which is why both have to be sent unchanged.
        QCOMPARE(back.dishes.size(), 2);
        QCOMPARE(back.dishes[0].modifiers[0].guidIdentifier, QStringLiteral("m1"));
        QCOMPARE(back.dishes[0].conditions[0].guidIdentifier, QStringLiteral("c1"));
        QCOMPARE(back.dishes[1].modifiers[0].guidIdentifier, QStringLiteral("m2"));
        QCOMPARE(back.orderExciseMarks, doc.orderExciseMarks);
        // Neither of these was sent, so the document read back has the defaults although doc had a
        // discount and the deletion mark.
        QVERIFY(back.orderDiscounts.isEmpty());
        QVERIFY(!back.markForDeletion);
    }

    // Pins the exact text of one line, but only the start and the end of the order's text, so
    // fixture lines after the second may change without breaking this test.
    void textualForms()
    {
        const OrderDetailsApi api = OrderDetailsApi::fromJson(fixture());
        QCOMPARE(api.orderNomenclature[0].toString(),
                 QStringLiteral("OrderNomenclature: {name: Вареники, guestNum: 1, modifiers: []}"));
        QVERIFY(api.toString().startsWith(QStringLiteral(
            "orderDetails {orderNomenclature: [OrderNomenclature: {name: Вареники, guestNum: 1, modifiers: []}, "
            "OrderNomenclature: {name: Гаряче,")));
        QVERIFY(api.toString().endsWith(QStringLiteral("]}")));
    }

    // The short record of an order in a list, which is looser than the full one: the table may be
    // a number or a text under another key, and the employee a record or a plain name. The "T" in
    // the creation date becomes a space, and the table 7.9 is cut to 7, not rounded to 8.
    void listRecord()
    {
        const Json json = parseJson(QByteArrayLiteral(
            R"({"id":8,"number":"8","guid":"g8","createdDate":"2026-12-14T10:00:00","sum":100,"numberOfClients":2,)"
            R"("employee":{"id":1,"name":"Петро"},"table":7.9,"orderDishes":["Чай"],"version":3,"paidAmount":100,"receiptId":5})"));
        const OrderApi api = OrderApi::fromJson(json);
        QCOMPARE(api.createdDate, QStringLiteral("2026-12-14 10:00:00"));
        // Only three of the keys are printed here, in alphabetical order; this text is not the
        // full record and cannot be read back as one.
        QCOMPARE(api.toString(), QStringLiteral(R"({"createdDate":"2026-12-14 10:00:00","number":"8","table":7})"));
        const Order o = api.toOrder();
        QCOMPARE(o.employee, QStringLiteral("Петро"));
        QCOMPARE(o.table, QStringLiteral("7"));
        // The default colour of a list record has no spaces, unlike the "255, 255, 255" of the
        // full document. Code that compares the two as text has to allow for that.
        QCOMPARE(o.backgroundColor, QStringLiteral("255,255,255"));
        QCOMPARE(o.sum, 100.0);
        QCOMPARE(o.numberOfClients, 2.0);
        QCOMPARE(o.version, 3);
        QCOMPARE(o.paidAmount, 100.0);
        QCOMPARE(o.receiptId, 5);
        QCOMPARE(o.orderDishes, QStringList{QStringLiteral("Чай")});
        QCOMPARE(o.serviceFee, 0.0);

        // The same order in its other accepted shape: the employee as a text, and the full table
        // name with no table number. Which one wins when both are present is not covered.
        Json other = json;
        other["employee"] = "Марія";
        other["fullTableNumber"] = "Тераса 7";
        other["backgroundColor"] = "1, 1, 1";
        other.erase("table");
        const Order o2 = OrderApi::fromJson(other).toOrder();
        QCOMPARE(o2.employee, QStringLiteral("Марія"));
        QCOMPARE(o2.table, QStringLiteral("Тераса 7"));
        QCOMPARE(o2.backgroundColor, QStringLiteral("1, 1, 1"));

        // Unlike the table, orderDishes is required even when everything else is in place.
        other.erase("orderDishes");
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, OrderApi::fromJson(other));
        // Starts again from the intact record, so that the number given for the employee is the
        // only reason left for the refusal.
        other = json;
        other["employee"] = 5;
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, OrderApi::fromJson(other));
    }

    // What the server's JSON reader was handed as a number decides; the record is refused as a
    // whole with the key named, instead of a wrapped or undefined integer.
    void outOfRangeNumbersAreRefused_data()
    {
        // The number is kept as JSON text and not as a C++ value, so it passes through the parser
        // and gets the same kind, signed, unsigned or real, that it would have in a server reply.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("key");
        // This is 2^64 - 1, which fits an unsigned 64-bit integer only; a plain cast to the signed
        // type would turn it into -1.
        QTest::newRow("id above the signed range") << "/id" << QByteArray("18446744073709551615") << "\"id\"";
        QTest::newRow("version above the signed range")
            << "/version" << QByteArray("9223372036854775808") << "\"version\"";
        QTest::newRow("receipt id 1e300") << "/receiptId" << QByteArray("1e300") << "\"receiptId\"";
        QTest::newRow("receipt id -1e19") << "/receiptId" << QByteArray("-1e19") << "\"receiptId\"";
        // This is 2^32, which fits 64 bits but would become 0 when cut to a 32-bit int, so fields
        // held as int need a narrower check than the ids.
        QTest::newRow("guests beyond int") << "/numberOfClients" << QByteArray("4294967296") << "\"numberOfClients\"";
        QTest::newRow("line guest beyond int")
            << "/orderNomenclature/0/clientsNumber" << QByteArray("1e12") << "\"clientsNumber\"";
        // Amounts beyond what whole kopecks hold in 64 bits (about 9.2e16 hryvnias), and far short
        // of it, are no restaurant's figures.
        QTest::newRow("sum 1e17") << "/sum" << QByteArray("1e17") << "\"sum\"";
        // 1e14 hryvnias are 1e16 kopecks, which 64 bits would still hold. The row shows that the
        // limit is set well below the point of overflow.
        QTest::newRow("sum 1e14") << "/sum" << QByteArray("1e14") << "\"sum\"";
        // In kopecks this is 9.3e18, just above the 64-bit maximum of about 9.22e18.
        QTest::newRow("fee 9.3e16") << "/serviceFee" << QByteArray("9.3e16") << "\"serviceFee\"";
        QTest::newRow("discount -1e17") << "/amountDiscountDocument" << QByteArray("-1e17")
                                        << "\"amountDiscountDocument\"";
        QTest::newRow("markup 1e300") << "/amountMarkupDocument" << QByteArray("1e300") << "\"amountMarkupDocument\"";
        QTest::newRow("paid 1e17") << "/paidAmount" << QByteArray("1e17") << "\"paidAmount\"";
        QTest::newRow("line price 1e300") << "/orderNomenclature/0/price" << QByteArray("1e300") << "\"price\"";
        QTest::newRow("line sum 1e17") << "/orderNomenclature/0/sum" << QByteArray("1e17") << "\"sum\"";
        QTest::newRow("line quantity 1e300")
            << "/orderNomenclature/0/quantity" << QByteArray("1e300") << "\"quantity\"";
    }

    void outOfRangeNumbersAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, number);
        QFETCH(QString, key);
        Json json = fixture();
        // Assigning through the pointer replaces the value or adds the last key if the fixture has
        // none, so a row may name an optional field. parseJson() has to accept a bare number for
        // this to work.
        json[Json::json_pointer(path.toStdString())] = parseJson(number);
        QString error;
        try {
            OrderDetailsApi::fromJson(json);
        } catch (const JsonFormatError& e) {
            error = e.toString();
        }
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    // Amounts in list records are bounded as well. The keys are set one at a time, so a field
    // whose check is missing fails under its own name.
    void listAmountsOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("sum") << QByteArray("sum");
        QTest::newRow("serviceFee") << QByteArray("serviceFee");
        QTest::newRow("prepaymentSum") << QByteArray("prepaymentSum");
    }

    void listAmountsOutOfRangeAreRefused()
    {
        QFETCH(QByteArray, key);
        // Holds just enough for the record to be accepted, which leaves the amount added next as
        // the only cause of a refusal.
        Json record = parseJson(QByteArray(R"({"id":8,"createdDate":"2026-12-14T10:00:00","orderDishes":[]})"));
        record[key.toStdString()] = 1.5e17;
        QString error;
        try {
            OrderApi::fromJson(record);
        } catch (const JsonFormatError& e) {
            error = e.toString();
        }
        QVERIFY2(error.contains(QString::fromUtf8(key)), qPrintable(error));
        record[key.toStdString()] = 123456789.12; // a large figure, but a figure
        // The same record with only the amount lowered is read, which confirms that the size of
        // the number, not the key, caused the refusal above.
        QCOMPARE(OrderApi::fromJson(record).toOrder().id, 8);
    }

    // 0.345 kg at 29.00 is 10.004999999999999 in doubles; the server books whole kopecks, so every
    // sum on the wire is one, written with two decimals at most.
    void sumsAreSentInWholeKopecks()
    {
        OrderDetails doc;
        doc.id = 12;
        doc.number = QStringLiteral("N");
        doc.guid = QStringLiteral("g");
        doc.createdDate = QStringLiteral("2026-12-14T10:00:00");
        OrderDish weighed = line(DishKind::dish, QStringLiteral("d1"), QString(), 1, 29);
        // The line starts at quantity 1 with a sum of 29. Going through setDishQuantity() brings
        // the sum in line with the new quantity; assigning the field alone would leave 29 behind.
        setDishQuantity(weighed, 0.345);
        OrderDish modifier = line(DishKind::modifier, QStringLiteral("m1"), QStringLiteral("d1"), 1, 0.35);
        modifier.sum = 0.1 + 0.2; // what arithmetic elsewhere may have left
        weighed.modifiers.push_back(modifier);
        doc.dishes = {weighed};
        // Unrelated to the lines on purpose: the order's own sum is rounded and sent as 0.33, not
        // added up again from the dishes.
        doc.sum = 1.0 / 3;
        doc.servicePercent = 10;
        doc.serviceFee = 1.0345;
        doc.amountDiscountDocument = 0.1 + 0.2;
        doc.amountMarkupDocument = 2.675;
        const QString text = dumpJson(OrderDetailsApi::fromOrderDetails(doc).toJson());
        // The text is parsed back and each number written out again, so digits are compared and
        // not doubles. QCOMPARE on doubles allows a small difference and would let
        // 0.30000000000000004 pass for 0.3.
        const Json sent = parseJson(text);
        // Rounding goes by the decimal value and not by the bits. 10.005 and 2.675 are both stored
        // slightly below the half, so simple rounding of the stored value could give 10.00 and
        // 2.67, while 10.01 and 2.68 are required.
        QCOMPARE(sent["orderNomenclature"][0]["sum"].dump(), std::string("10.01"));
        QCOMPARE(sent["orderNomenclature"][1]["sum"].dump(), std::string("0.3"));
        QCOMPARE(sent["sum"].dump(), std::string("0.33"));
        QCOMPARE(sent["serviceFee"].dump(), std::string("1.03"));
        QCOMPARE(sent["amountDiscountDocument"].dump(), std::string("0.3"));
        QCOMPARE(sent["amountMarkupDocument"].dump(), std::string("2.68"));
        // Runs of this kind are what leftover binary fractions look like in text. No guid, name or
        // date set above contains them, and new test data must not either.
        QVERIFY2(!text.contains(QStringLiteral("9999")) && !text.contains(QStringLiteral("0001")), qPrintable(text));
    }

    // Two readers are compared: the exact one takes only whole numbers within the signed 64-bit
    // range, the truncating one also takes reals and cuts them towards zero, so -88.9 becomes -88
    // and not -89. The value column counts only where truncatedOk is set.
    void integerReadersStayInRange_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("exactOk");
        QTest::addColumn<bool>("truncatedOk");
        QTest::addColumn<qint64>("value");
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << true
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << true
                                  << std::numeric_limits<qint64>::min();
        QTest::newRow("one above") << QByteArray("9223372036854775808") << false << false << qint64(0);
        QTest::newRow("real cut") << QByteArray("-88.9") << false << true << qint64(-88);
        QTest::newRow("1e300") << QByteArray("1e300") << false << false << qint64(0);
        // The largest qint64 has no exact double and rounds up to 2^63. A check written as "not
        // greater than the maximum" in doubles would therefore let this number in, and the cast
        // after it would be undefined.
        QTest::newRow("2^63 as a real") << QByteArray("9.223372036854775808e18") << false << false << qint64(0);
    }

    void integerReadersStayInRange()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, exactOk);
        QFETCH(bool, truncatedOk);
        QFETCH(qint64, value);
        const Json v = parseJson(number);
        QCOMPARE(json::exactInteger(v).has_value(), exactOk);
        QCOMPARE(json::truncatedInteger(v).has_value(), truncatedOk);
        if (truncatedOk) QCOMPARE(*json::truncatedInteger(v), value);
        // The reader for a required key has to agree with truncatedInteger() on every row, but
        // reports a refusal by throwing where the other returns no value.
        const Json object = {{"n", v}};
        if (truncatedOk) {
            QCOMPARE(json::requiredTruncatedInt(object, "n"), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, json::requiredTruncatedInt(object, "n"));
        }
    }

    void deeplyNestedJsonIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Repeats the opening part depth times around inner, so the outermost bracket counts as
        // level 1 and an array nested kMaxJsonDepth times sits exactly on the limit.
        const auto nested = [](int depth, const QByteArray& open, const QByteArray& inner, const QByteArray& close) {
            return open.repeated(depth) + inner + close.repeated(depth);
        };
        // Code that recurses once per level could exhaust the stack on input like this, so the
        // refusal has to come before any such code runs, and as an ordinary JsonFormatError.
        QTest::newRow("arrays 100000 deep") << nested(100000, "[", "", "]") << false;
        QTest::newRow("objects 100000 deep") << nested(100000, "{\"a\":", "1", "}") << false;
        QTest::newRow("unclosed 100000 deep") << QByteArray(100000, '[') << false;
        QTest::newRow("at the limit") << nested(kMaxJsonDepth, "[", "", "]") << true;
        QTest::newRow("one past the limit") << nested(kMaxJsonDepth + 1, "[", "", "]") << false;
        // One array holding one text, so the real depth is 1. Brackets inside a text must not be
        // counted, and the escaped quote in the middle must not be taken for its end.
        QTest::newRow("brackets inside texts") << "[\"" + QByteArray(1000, '[') + "\\\"{{{\"]" << true;
    }

    void deeplyNestedJsonIsRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        if (accepted) {
            const Json value = parseJson(text);
            // Writing walks the same nesting as reading, so an accepted value has to be writable
            // too, right up to the limit.
            QVERIFY(!dumpJson(value).isEmpty());
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, parseJson(text));
        }
    }

    // Covers records too small for a test each. The delete response keeps only its id, so
    // syncPending is accepted on reading and gone on writing, while a missing id is refused.
    void smallRecords()
    {
        const ListDeleteAcceptedResponse r =
            ListDeleteAcceptedResponse::fromJson(parseJson(QByteArrayLiteral(R"({"id":4,"syncPending":true})")));
        QCOMPARE(r.id, 4);
        QCOMPARE(dumpJson(r.toJson()), QStringLiteral(R"({"id":4})"));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, ListDeleteAcceptedResponse::fromJson(Json::object()));

        const ProductCharacteristicsDTO pc = ProductCharacteristicsDTO::fromJson(
            parseJson(QByteArrayLiteral(R"({"isExcise":true,"requestExciseMarkBarcode":false})")));
        // Two keys were read but all seven are written, so the absent ones are optional on reading
        // and still sent.
        QCOMPARE(keysOf(pc.toJson()),
                 QStringLiteral("isPiece,isSpecified,isWeight,measure,isExcise,exciseMarkAccounting,"
                                "requestExciseMarkBarcode"));
        QCOMPARE(ProductCharacteristicsDTO::fromJson(pc.toJson()), pc);
        const NomenclatureDTO n{3, QStringLiteral("Горілка"), QStringLiteral("g"), pc};
        QCOMPARE(NomenclatureDTO::fromJson(n.toJson()), n);
    }
};

// The tests need no window system, so a guiless main is enough. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerRecords)
#include "tst_server_records.moc"
