/*
 * Translates between the server's order records and the terminal's own model. Incoming JSON
 * becomes an OrderDetailsApi or OrderApi, with amounts checked on the way, and toOrderDetails or
 * toOrder then builds the model. The main difference is shape: the server sends dishes, modifiers
 * and conditions as one flat list tied together by guidOwner, while the model nests modifiers and
 * conditions inside their dish. fromOrderDetails flattens them again before toJson. Several fields
 * travel only inward, among them the payment facts, the order discounts and the kitchen's time
 * stamps.
 */
#include "model/server_records.h"

#include "model/json_lists.h"
#include "model/money.h"

namespace zarn {

using namespace json_lists;

namespace {

// The line kinds toOrderDetails recognises, compared as exact text. A line with any other type
// does not reach the model.
const QString kTypeMenu = QStringLiteral("TYPE_MENU");
const QString kTypeModifier = QStringLiteral("TYPE_MODIFIER");
const QString kTypeCondition = QStringLiteral("TYPE_CONDITION");

// Fields every kind of line takes from the server's line.
OrderDish lineOfKind(const OrderNomenclatureApi& n, DishKind kind)
{
    // The piece, weight and measure traits and the barcode are not set here; toOrderDish adds them
    // for dishes only.
    OrderDish d;
    d.kind = kind;
    d.name = n.name;
    d.guid = n.guid;
    d.guidNomenclature = n.guidNomenclature;
    d.guidIdentifier = n.guidIdentifier;
    d.guidOwner = n.guidOwner;
    d.quantity = n.quantity;
    d.price = n.price;
    d.sum = n.sum;
    d.orderOfSubmission = n.orderOfSubmission;
    d.clientsNumber = n.clientsNumber;
    d.takeaway = n.takeaway;
    d.comment = n.comment;
    d.cashReceiptPrinted = n.cashReceiptPrinted;
    d.printed = n.printed;
    d.submittedAt = n.submittedAt;
    d.readyAt = n.readyAt;
    // A line that came from the server is already stored there, so it starts as saved and closed
    // to changes of its modifiers, conditions and comment.
    d.isSaved = true;
    d.allowModifierConditionCommentChanges = false;
    return d;
}

}  // namespace

NomenclatureDTO NomenclatureDTO::fromJson(const Json& json)
{
    json::requiredObject(json, "nomenclatureDTO");
    NomenclatureDTO n;
    n.id = json::requiredInt(json, "id");
    n.name = json::requiredString(json, "name");
    n.guid = json::requiredString(json, "guid");
    // Required here, although the whole nomenclatureDTO is optional in an order line: a line may
    // omit the record, but a record that is present must carry its characteristics.
    n.productCharacteristicsDTO = readRequiredEntity<ProductCharacteristicsDTO>(json, "productCharacteristicsDTO");
    return n;
}

Json NomenclatureDTO::toJson() const
{
    return Json{
        {"id", id}, {"name", name}, {"guid", guid}, {"productCharacteristicsDTO", productCharacteristicsDTO.toJson()}};
}

// Lenient on purpose of the defaults given: each key may be missing, and only the nested records
// and checks can reject a line. A line without a type passes here and is dropped later by
// toOrderDetails.
OrderNomenclatureApi OrderNomenclatureApi::fromJson(const Json& json)
{
    json::requiredObject(json, "orderNomenclature");
    OrderNomenclatureApi n;
    n.name = json::optionalString(json, "name", QString());
    n.guid = json::optionalString(json, "guid", QString());
    n.guidNomenclature = json::optionalString(json, "guidNomenclature", QString());
    n.guidIdentifier = json::optionalString(json, "guidIdentifier", QString());
    // Absent and empty differ: toOrderDetails skips a modifier or condition without an owner
    // before it does any lookup.
    n.guidOwner = json::maybeString(json, "guidOwner");
    n.nomenclatureType = json::optionalString(json, "nomenclatureType", QString());
    n.quantity = money::checkedQuantity(json::optionalDouble(json, "quantity", 0), "quantity");
    n.price = money::checkedAmount(json::optionalDouble(json, "price", 0), "price");
    n.sum = money::checkedAmount(json::optionalDouble(json, "sum", 0), "sum");
    // Defaults to 1, not 0 like the other numbers: a line that names no submission order belongs
    // to the first.
    n.orderOfSubmission = json::optionalDouble(json, "orderOfSubmission", 1);
    // Read as a wide integer and then narrowed to 32 bits, with the key passed along as a label.
    n.clientsNumber = json::toInt32(json::optionalInt(json, "clientsNumber", 0), "clientsNumber");
    n.takeaway = json::optionalBool(json, "takeaway", false);
    n.comment = json::optionalString(json, "comment", QString());
    n.cashReceiptPrinted = json::optionalBool(json, "cashReceiptPrinted", false);
    n.printed = json::optionalBool(json, "printed", false);
    n.nomenclatureDTO = readEntity<NomenclatureDTO>(json, "nomenclatureDTO");
    n.submittedAt = json::maybeString(json, "submittedAt");
    n.readyAt = json::maybeString(json, "readyAt");
    n.barcode = json::maybeString(json, "barcode");
    return n;
}

// Writes only the flat line; nomenclatureDTO is read from the server but not sent back.
Json OrderNomenclatureApi::toJson() const
{
    Json json = Json::object();
    json["name"] = name;
    json["guid"] = guid;
    json["guidNomenclature"] = guidNomenclature;
    json["guidIdentifier"] = guidIdentifier;
    json["guidOwner"] = json::orNull(guidOwner);
    json["nomenclatureType"] = nomenclatureType;
    json["quantity"] = quantity;
    json["price"] = price;
    json["sum"] = sum;
    json["orderOfSubmission"] = orderOfSubmission;
    json["clientsNumber"] = clientsNumber;
    json["takeaway"] = takeaway;
    json["comment"] = comment;
    json["cashReceiptPrinted"] = cashReceiptPrinted;
    json["printed"] = printed;
    json["submittedAt"] = json::orNull(submittedAt);
    json["readyAt"] = json::orNull(readyAt);
    json["barcode"] = json::orNull(barcode);
    return json;
}

QString OrderNomenclatureApi::toString() const
{
    // The flat record carries no nested modifiers, so the list is always empty.
    return QStringLiteral("OrderNomenclature: {name: %1, guestNum: %2, modifiers: []}").arg(name).arg(clientsNumber);
}

OrderDish OrderNomenclatureApi::toOrderDish() const
{
    // Starts from the shared fields and adds what only a dish has.
    OrderDish d = lineOfKind(*this, DishKind::dish);
    if (nomenclatureDTO) {
        const ProductCharacteristicsDTO& pc = nomenclatureDTO->productCharacteristicsDTO;
        // A trait the server left open becomes false here, and an open measure becomes an empty
        // text. Without nomenclatureDTO the block is skipped and the defaults of OrderDish stand.
        d.isPiece = pc.isPiece.value_or(false);
        d.isSpecified = pc.isSpecified.value_or(false);
        d.isWeight = pc.isWeight.value_or(false);
        d.measure = pc.measure.value_or(QString());
    }
    d.barcode = barcode;
    return d;
}

// Modifiers take the shared fields alone, so neither a barcode nor the characteristics of the line
// are carried over.
OrderDish OrderNomenclatureApi::toOrderDishModifier() const
{
    return lineOfKind(*this, DishKind::modifier);
}

// Differs from toOrderDishModifier only in the kind, which is what later tells the two apart in
// nomenclatureType().
OrderDish OrderNomenclatureApi::toOrderDishCondition() const
{
    return lineOfKind(*this, DishKind::condition);
}

// Serves dishes, modifiers and conditions alike. The line's own children are not visited;
// fromOrderDetails walks them and calls this once for each.
OrderNomenclatureApi OrderNomenclatureApi::fromOrderDish(const OrderDish& line)
{
    OrderNomenclatureApi n;
    n.name = line.name;
    n.guid = line.guid;
    n.guidNomenclature = line.guidNomenclature;
    n.guidIdentifier = line.guidIdentifier;
    n.guidOwner = line.guidOwner;
    // The type is derived from the line itself, and toOrderDetails relies on it to sort the line
    // back into place on a later read.
    n.nomenclatureType = line.nomenclatureType();
    n.quantity = line.quantity;
    n.price = line.price;
    // The server books whole kopecks: a sum is sent as one, whatever arithmetic left it.
    n.sum = money::roundedToKopecks(line.sum);
    // Only the sum is rounded: a sum of 33.3333 goes out as 33.33, while price and quantity are
    // sent as they stand.
    n.orderOfSubmission = line.orderOfSubmission;
    n.clientsNumber = line.clientsNumber;
    n.takeaway = line.takeaway;
    n.comment = line.comment;
    n.cashReceiptPrinted = line.cashReceiptPrinted;
    n.printed = line.printed;
    n.barcode = line.barcode;
    // The kitchen's time stamps belong to the server; they are never sent back.
    return n;
}

// Builds the full order. Id, number, creation date, table and the list of lines are required; most
// other keys have a default or stay empty.
OrderDetailsApi OrderDetailsApi::fromJson(const Json& json)
{
    json::requiredObject(json, "orderDetails");
    OrderDetailsApi o;
    o.id = json::requiredInt(json, "id");
    o.number = json::requiredString(json, "number");
    o.guid = json::maybeString(json, "guid");
    o.guidClient = json::maybeString(json, "guidClient");
    o.createdDate = json::requiredString(json, "createdDate");
    o.sum = money::checkedAmount(json::optionalDouble(json, "sum", 0), "sum");
    o.comment = json::optionalString(json, "comment", QString());
    o.isComplete = json::optionalBool(json, "isComplete", false);
    o.isPrinted = json::optionalBool(json, "isPrinted", false);
    o.changed = json::maybeBool(json, "changed");
    o.numberOfClients = json::toInt32(json::optionalInt(json, "numberOfClients", 0), "numberOfClients");
    o.employee = readEntity<EmployeeApi>(json, "employee");
    // An order has to name its table, unlike the employee and the categories, which may be
    // missing.
    o.table = readRequiredEntity<OrderTableApi>(json, "table");
    o.fullTableNumber = json::maybeString(json, "fullTableNumber");
    o.documentCategory = readEntity<OrderCategoryApi>(json, "documentCategory");
    o.categoryOfGuest = readEntity<GuestCategoryApi>(json, "categoryOfGuest");
    o.amountDiscountDocument =
        money::checkedAmount(json::optionalDouble(json, "amountDiscountDocument", 0), "amountDiscountDocument");
    o.amountMarkupDocument =
        money::checkedAmount(json::optionalDouble(json, "amountMarkupDocument", 0), "amountMarkupDocument");
    // White, used when the server sends no colour.
    o.backgroundColor = json::optionalString(json, "backgroundColor", QStringLiteral("255, 255, 255"));
    o.version = json::maybeInt(json, "version");
    o.syncPending = json::maybeBool(json, "syncPending");
    o.sourceOfAppealDTO = readEntity<SourceOfAppealApi>(json, "sourceOfAppealDTO");
    // The same record may arrive under a second, shorter key. It is tried only when the first gave
    // nothing, so sourceOfAppealDTO wins if both are present. toJson writes the longer key alone.
    if (!o.sourceOfAppealDTO) o.sourceOfAppealDTO = readEntity<SourceOfAppealApi>(json, "sourceOfAppeal");
    o.isSeparateChecks = json::trueOnly(json, "isSeparateChecks");
    // The list of lines must be present, though it may be empty.
    const Json& lines = json::requiredArray(json, "orderNomenclature");
    o.orderNomenclature.reserve(static_cast<qsizetype>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Key and index are handed to within together with the parsing step, so each line is read
        // in the context of its place, such as entry 2 of orderNomenclature.
        o.orderNomenclature.append(
            within(at("orderNomenclature", i), [&] { return OrderNomenclatureApi::fromJson(lines[i]); }));
    }
    o.orderExciseMarks = readList<OrderExciseMark>(json, "orderExciseMarks");
    o.orderDiscounts = readList<OrderDiscount>(json, "orderDiscounts");
    o.manualDiscountControl = json::trueOnly(json, "manualDiscountControl");
    o.servicePercent = json::optionalDouble(json, "servicePercent", 0);
    o.serviceFee = money::checkedAmount(json::optionalDouble(json, "serviceFee", 0), "serviceFee");
    o.markForDeletion = json::trueOnly(json, "markForDeletion");
    o.lastActivityAt = json::maybeString(json, "lastActivityAt");
    // The payment keys sit at the same level as the order's own, hence the same object is passed
    // on.
    o.readPaymentFields(json);
    return o;
}

// Writes what the terminal sends. The payment facts, order discounts, manual discount flag,
// deletion mark and last activity time are read by fromJson but have no key here.
Json OrderDetailsApi::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["number"] = number;
    json["guid"] = json::orNull(guid);
    json["guidClient"] = json::orNull(guidClient);
    json["createdDate"] = createdDate;
    json["sum"] = sum;
    json["comment"] = json::orNull(comment);
    json["isComplete"] = isComplete;
    json["isPrinted"] = isPrinted;
    json["changed"] = json::orNull(changed);
    json["numberOfClients"] = numberOfClients;
    // An absent employee still gets its key, as do the other optional records below.
    json["employee"] = entityOrNull(employee);
    json["table"] = table.toJson();
    json["fullTableNumber"] = json::orNull(fullTableNumber);
    json["categoryOfGuest"] = entityOrNull(categoryOfGuest);
    json["documentCategory"] = entityOrNull(documentCategory);
    json["orderNomenclature"] = writeList(orderNomenclature);
    json["orderExciseMarks"] = writeList(orderExciseMarks);
    json["amountMarkupDocument"] = amountMarkupDocument;
    json["amountDiscountDocument"] = amountDiscountDocument;
    json["servicePercent"] = servicePercent;
    json["serviceFee"] = serviceFee;
    json["backgroundColor"] = backgroundColor;
    json["version"] = json::orNull(version);
    json["syncPending"] = json::orNull(syncPending);
    json["sourceOfAppealDTO"] = entityOrNull(sourceOfAppealDTO);
    json["isSeparateChecks"] = isSeparateChecks;
    return json;
}

// Gives the lines only, joined by commas; the order's id, number and sums do not appear.
QString OrderDetailsApi::toString() const
{
    QStringList lines;
    lines.reserve(orderNomenclature.size());
    for (const OrderNomenclatureApi& n : orderNomenclature)
        lines << n.toString();
    return QStringLiteral("orderDetails {orderNomenclature: [%1]}").arg(lines.join(QStringLiteral(", ")));
}

// Copies the order's own fields and rebuilds the nesting of the lines. Some names change on the
// way: documentCategory becomes orderCategory, categoryOfGuest becomes guestCategory and
// sourceOfAppealDTO becomes sourceOfAppeal.
OrderDetails OrderDetailsApi::toOrderDetails() const
{
    OrderDetails d;
    // Assigns just the shared base, which copies all payment fields at once. A field added to
    // PaymentFields is carried over without a change here.
    static_cast<PaymentFields&>(d) = *this;
    d.id = id;
    d.number = number;
    // The model has no state for a missing guid, so it becomes an empty text.
    d.guid = guid.value_or(QString());
    d.guidClient = guidClient;
    d.createdDate = createdDate;
    d.sum = sum;
    d.comment = comment;
    d.isComplete = isComplete;
    d.isPrinted = isPrinted;
    d.changed = changed;
    d.numberOfClients = numberOfClients;
    d.employee = employee;
    d.table = table;
    d.fullTableNumber = fullTableNumber;
    d.orderCategory = documentCategory;
    d.guestCategory = categoryOfGuest;
    d.amountDiscountDocument = amountDiscountDocument;
    d.amountMarkupDocument = amountMarkupDocument;
    d.backgroundColor = backgroundColor;
    d.version = version;
    d.syncPending = syncPending;
    d.lastActivityAt = lastActivityAt;

    // Dishes first, in the server's order; then every attachment goes to the dish that owns it.
    // Attachments whose owner is not a dish of this order, and lines of unknown kinds, are dropped.
    QHash<QString, qsizetype> dishIndex;
    // A full pass of its own, because a modifier may stand before its dish in the list. For the
    // lines [modifier owned by A, dish A, dish B] the index is A to 0 and B to 1, and the modifier
    // then finds dish 0.
    for (const OrderNomenclatureApi& n : orderNomenclature) {
        if (n.nomenclatureType != kTypeMenu) continue;
        // Must come before the append, while the size still equals the position the dish is about
        // to take. The index holds positions and not pointers, since appending may move the
        // dishes. If two dishes share an identifier, the later one replaces the earlier in the
        // index and receives the attachments.
        dishIndex.insert(n.guidIdentifier, d.dishes.size());
        d.dishes.append(n.toOrderDish());
    }
    // Lines keep the server's order within each dish, separately for modifiers and conditions.
    for (const OrderNomenclatureApi& n : orderNomenclature) {
        const bool modifier = n.nomenclatureType == kTypeModifier;
        if (!modifier && n.nomenclatureType != kTypeCondition) continue;
        if (!n.guidOwner) continue;
        // The owner is matched against a dish's guidIdentifier, not its guid or guidNomenclature.
        // Only dishes are in the index, so a modifier owned by another modifier finds nothing.
        const auto it = dishIndex.constFind(*n.guidOwner);
        if (it == dishIndex.constEnd()) continue;
        // The reference stays valid because no dish is added during this pass.
        OrderDish& dish = d.dishes[*it];
        if (modifier) {
            dish.modifiers.push_back(n.toOrderDishModifier());
        } else {
            dish.conditions.push_back(n.toOrderDishCondition());
        }
    }

    d.orderExciseMarks = orderExciseMarks;
    d.orderDiscounts = orderDiscounts;
    d.manualDiscountControl = manualDiscountControl;
    d.servicePercent = servicePercent;
    d.serviceFee = serviceFee;
    d.markForDeletion = markForDeletion;
    d.sourceOfAppeal = sourceOfAppealDTO;
    d.isSeparateChecks = isSeparateChecks;
    return d;
}

// The way back to the server. Payment facts, discounts, the manual discount flag, the deletion
// mark and the last activity time are not copied, so they keep their initial values in the result.
OrderDetailsApi OrderDetailsApi::fromOrderDetails(const OrderDetails& orderDetails)
{
    const OrderDetails& d = orderDetails;
    OrderDetailsApi o;
    o.id = d.id;
    o.number = d.number;
    // The guid is always present in the result, as an empty text if the model had none, even where
    // the server had sent no guid.
    o.guid = d.guid;
    o.guidClient = d.guidClient;
    o.version = d.version;
    o.syncPending = d.syncPending;
    o.createdDate = d.createdDate;
    // Document amounts are rounded to whole kopecks just like the line sums, so 120.004 is sent as
    // 120.
    o.sum = money::roundedToKopecks(d.sum);
    o.comment = d.comment;
    o.isComplete = d.isComplete;
    // The model can leave the printed state open, but the server's record cannot, so an unknown
    // state goes out as false.
    o.isPrinted = d.isPrinted.value_or(false);
    o.changed = d.changed;
    o.numberOfClients = d.numberOfClients;
    o.employee = d.employee;
    o.table = d.table;
    o.fullTableNumber.reset(); // the server derives it
    o.documentCategory = d.orderCategory;
    o.categoryOfGuest = d.guestCategory;
    o.amountDiscountDocument = money::roundedToKopecks(d.amountDiscountDocument);
    o.amountMarkupDocument = money::roundedToKopecks(d.amountMarkupDocument);
    o.backgroundColor = d.backgroundColor;
    o.sourceOfAppealDTO = d.sourceOfAppeal;
    o.isSeparateChecks = d.isSeparateChecks;
    o.orderExciseMarks = d.orderExciseMarks;
    o.servicePercent = d.servicePercent;
    o.serviceFee = money::roundedToKopecks(d.serviceFee);

    // Counts attachments too, so the list is allocated once. Two dishes, the first with two
    // modifiers and one condition, give 2 + 3 = 5 lines.
    qsizetype count = d.dishes.size();
    for (const OrderDish& dish : d.dishes)
        count += static_cast<qsizetype>(dish.modifiers.size() + dish.conditions.size());
    o.orderNomenclature.reserve(count);
    // All dishes go first, then the attachments dish by dish, modifiers before conditions. For the
    // two dishes above that gives: dish 1, dish 2, modifier, modifier, condition. The nesting is
    // not written; it survives only through each line's guidOwner.
    for (const OrderDish& dish : d.dishes)
        o.orderNomenclature.append(OrderNomenclatureApi::fromOrderDish(dish));
    for (const OrderDish& dish : d.dishes) {
        for (const OrderDish& m : dish.modifiers)
            o.orderNomenclature.append(OrderNomenclatureApi::fromOrderDish(m));
        for (const OrderDish& c : dish.conditions)
            o.orderNomenclature.append(OrderNomenclatureApi::fromOrderDish(c));
    }
    return o;
}

// Reads the short form used for order lists. Only id, creation date and the list of dish names are
// required, so number may be missing here although OrderDetailsApi demands it.
OrderApi OrderApi::fromJson(const Json& json)
{
    json::requiredObject(json, "order");
    OrderApi o;
    o.id = json::requiredInt(json, "id");
    o.number = json::maybeString(json, "number");
    o.guid = json::maybeString(json, "guid");
    o.comment = json::maybeString(json, "comment");
    o.fullTableNumber = json::maybeString(json, "fullTableNumber");
    o.backgroundColor = json::maybeString(json, "backgroundColor");
    o.guidClient = json::maybeString(json, "guidClient");
    // Each capital T becomes a space, which turns an ISO date and time joined by T into the two
    // parts separated by a space. OrderDetailsApi keeps the text as received.
    o.createdDate = json::requiredString(json, "createdDate").replace(u'T', u' ');
    o.sum = money::checkedAmount(json::maybeNumber(json, "sum"), "sum");
    o.numberOfClients = json::maybeNumber(json, "numberOfClients");
    o.isComplete = json::maybeBool(json, "isComplete");
    o.isPrinted = json::maybeBool(json, "isPrinted");
    o.changed = json::maybeBool(json, "changed");
    o.syncPending = json::maybeBool(json, "syncPending");
    // The employee may come as an object, of which only the name is kept, or as the name itself. A
    // missing key or null leaves the member empty, and any other kind is an error.
    if (const auto it = json.find("employee"); it != json.end() && !it->is_null()) {
        if (it->is_object()) {
            o.employee = json::maybeString(*it, "name");
        } else if (it->is_string()) {
            o.employee = QString::fromStdString(it->get_ref<const std::string&>());
        } else {
            throw JsonFormatError(QStringLiteral("key \"employee\": expected an object or a text"));
        }
    }
    // The plain number, 0 if missing. toOrder uses it only when there is no fullTableNumber.
    o.table = json::toInt32(json::optionalInt(json, "table", 0), "table");
    const Json& dishes = json::requiredArray(json, "orderDishes");
    o.orderDishes.reserve(static_cast<qsizetype>(dishes.size()));
    for (const Json& name : dishes) {
        // One entry that is not a text rejects the whole order. The kind is tested first because
        // get_ref would otherwise throw its own error, without the key's name.
        if (!name.is_string()) throw JsonFormatError(QStringLiteral("key \"orderDishes\": expected a list of texts"));
        o.orderDishes.append(QString::fromStdString(name.get_ref<const std::string&>()));
    }
    o.version = json::maybeInt(json, "version");
    o.serviceFee = money::checkedAmount(json::optionalDouble(json, "serviceFee", 0), "serviceFee");
    o.lastActivityAt = json::maybeString(json, "lastActivityAt");
    o.readPaymentFields(json);
    return o;
}

QString OrderApi::toString() const
{
    // Shows just date, number and table, enough to tell orders apart without printing the whole
    // record.
    return dumpJson(Json{{"createdDate", createdDate}, {"number", json::orNull(number)}, {"table", table}});
}

Order OrderApi::toOrder() const
{
    Order o;
    // Copies the shared payment fields in one step, as toOrderDetails does.
    static_cast<PaymentFields&>(o) = *this;
    o.id = id;
    o.number = number;
    o.guid = guid;
    o.createdDate = createdDate;
    o.sum = sum;
    o.comment = comment;
    o.isComplete = isComplete;
    o.isPrinted = isPrinted;
    o.changed = changed;
    o.numberOfClients = numberOfClients;
    o.employee = employee;
    // The full table number wins whenever it is present, even if it is empty. With table 7 and no
    // full number the text is "7".
    o.table = fullTableNumber ? *fullTableNumber : QString::number(table);
    o.orderDishes = orderDishes;
    // An order without a colour gets white, so the list item always has one.
    o.backgroundColor = backgroundColor.value_or(QStringLiteral("255,255,255"));
    o.guidClient = guidClient;
    o.version = version;
    o.syncPending = syncPending;
    o.lastActivityAt = lastActivityAt;
    o.serviceFee = serviceFee;
    return o;
}

// Reads the answer to a removal from a restriction list; the id is all that is kept.
ListDeleteAcceptedResponse ListDeleteAcceptedResponse::fromJson(const Json& json)
{
    json::requiredObject(json, "list delete answer");
    ListDeleteAcceptedResponse r;
    r.id = json::requiredInt(json, "id");
    // guidNomenclature and syncPending are checked for their kind but not kept.
    json::optionalString(json, "guidNomenclature", QString());
    json::maybeBool(json, "syncPending");
    return r;
}

Json ListDeleteAcceptedResponse::toJson() const
{
    // Writes the one field kept, which is also the only key fromJson requires.
    return Json{{"id", id}};
}

}  // namespace zarn
