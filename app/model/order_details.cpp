/*
 * Reads, builds, copies and writes a full order with its dish lines, and decides when two orders
 * are the same. Text is parsed into JSON, OrderDetails::fromJson hands each dish to
 * OrderDish::fromJson, and that reads its attachments through readLines; the toJson methods walk
 * the same tree back. Lines chosen on the terminal come from fromMenuDish instead. Lines built or
 * copied here tie each attachment to its dish by guidOwner, which holds the dish's guidIdentifier,
 * so code that changes one must change the other.
 */
#include "model/order_details.h"

#include "model/json_lists.h"
#include "model/money.h"

#include "platform/uuid.h"

#include <QDateTime>

#include <algorithm>

namespace zarn {

using namespace json_lists;

namespace {

// Every element is read as the given kind, whatever its own nomenclatureType says.
std::vector<OrderDish> readLines(const Json& json, const char* key, DishKind kind)
{
    // A missing array gives an empty list, the same result as an empty one. The key and index
    // accompany each element's parse, and a throw there abandons the whole list.
    std::vector<OrderDish> lines;
    const Json* list = json::maybeArray(json, key);
    if (!list) return lines;
    lines.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        lines.push_back(within(at(key, i), [&] { return OrderDish::fromJson((*list)[i], kind); }));
    }
    return lines;
}

Json writeLines(const std::vector<OrderDish>& lines)
{
    // Starting from an array makes an empty vector come out as [] and not as null.
    Json list = Json::array();
    for (const OrderDish& line : lines)
        list.push_back(line.toJson());
    return list;
}

OrderDish attachmentFrom(const MenuDish& source, DishKind kind, const QString& owner, int guestNumber)
{
    // Also the base of a dish line: fromMenuDish calls it with DishKind::dish and adjusts the
    // result. The source's own chosen and available attachments are not copied here.
    OrderDish line;
    line.kind = kind;
    line.name = source.name;
    line.guid = source.guid;
    line.guidNomenclature = source.guidNomenclature;
    // A fresh id on each call keeps two lines made from the same menu item apart.
    line.guidIdentifier = platform::newUuid();
    line.guidOwner = owner;
    line.quantity = 1;
    line.price = source.price;
    line.sum = money::lineSum(source.price, 1);
    // Not 0, so autoDeferNewLines counts a dish line with this value as already coursed until a
    // caller sets it to 0.
    line.orderOfSubmission = 1;
    line.clientsNumber = guestNumber;
    line.comment = QString();
    line.isPiece = source.isPiece;
    line.isSpecified = source.isSpecified;
    line.isWeight = source.isWeight;
    line.measure = source.measure;
    return line;
}

}  // namespace

OrderDish OrderDish::fromJson(const Json& json, DishKind kind)
{
    json::requiredObject(json, "dish line");
    OrderDish d;
    d.kind = kind;
    d.name = json::requiredString(json, "name");
    d.guid = json::requiredString(json, "guid");
    d.guidNomenclature = json::requiredString(json, "guidNomenclature");
    d.guidIdentifier = json::requiredString(json, "guidIdentifier");
    d.guidOwner = json::maybeString(json, "guidOwner");
    d.quantity = json::requiredNumber(json, "quantity");
    d.price = json::requiredNumber(json, "price");
    d.sum = json::requiredNumber(json, "sum");
    d.orderOfSubmission = json::requiredNumber(json, "orderOfSubmission");
    // The value is read as a wide integer and narrowed through toInt32, which is given the key,
    // because the field is a plain int.
    d.clientsNumber = json::toInt32(json::requiredInt(json, "clientsNumber"), "clientsNumber");
    d.takeaway = json::requiredBool(json, "takeaway");
    d.comment = json::requiredString(json, "comment");
    d.cashReceiptPrinted = json::requiredBool(json, "cashReceiptPrinted");
    d.printed = json::requiredBool(json, "printed");
    d.isPiece = json::requiredBool(json, "isPiece");
    d.isSpecified = json::requiredBool(json, "isSpecified");
    d.isWeight = json::requiredBool(json, "isWeight");
    d.measure = json::requiredString(json, "measure");
    d.submittedAt = json::maybeString(json, "submittedAt");
    d.readyAt = json::maybeString(json, "readyAt");
    // Only a dish reads nested lists, and readLines is called with the attachment kinds, so the
    // recursion ends one level down. Such keys inside a modifier or condition are ignored.
    if (kind == DishKind::dish) {
        d.modifiers = readLines(json, "modifiers", DishKind::modifier);
        d.conditions = readLines(json, "conditions", DishKind::condition);
        d.availableModifiers = readLines(json, "availableModifiers", DishKind::modifier);
        d.availableConditions = readLines(json, "availableConditions", DishKind::condition);
        d.allowModifierConditionCommentChanges =
            json::optionalBool(json, "allowModifierConditionCommentChanges", false);
        // A line without the key counts as saved; fromMenuDish is where a line starts out unsaved.
        d.isSaved = json::optionalBool(json, "isSaved", true);
        d.barcode = json::maybeString(json, "barcode");
    }
    return d;
}

Json OrderDish::toJson() const
{
    Json json = Json::object();
    json["name"] = name;
    json["guid"] = guid;
    json["guidNomenclature"] = guidNomenclature;
    json["guidIdentifier"] = guidIdentifier;
    json["guidOwner"] = json::orNull(guidOwner);
    json["quantity"] = quantity;
    json["price"] = price;
    json["sum"] = sum;
    json["orderOfSubmission"] = orderOfSubmission;
    json["clientsNumber"] = clientsNumber;
    json["takeaway"] = takeaway;
    json["comment"] = comment;
    json["cashReceiptPrinted"] = cashReceiptPrinted;
    json["printed"] = printed;
    // The kind checks here match the one in fromJson: an attachment is written without the keys
    // that only a dish reads.
    if (kind == DishKind::dish) {
        json["modifiers"] = writeLines(modifiers);
        json["conditions"] = writeLines(conditions);
        json["availableModifiers"] = writeLines(availableModifiers);
        json["availableConditions"] = writeLines(availableConditions);
    }
    // Written for the reader of the JSON; fromJson does not read it back and relies on the kind
    // its caller passes.
    json["nomenclatureType"] = nomenclatureType();
    json["isPiece"] = isPiece;
    json["isSpecified"] = isSpecified;
    json["isWeight"] = isWeight;
    json["measure"] = measure;
    if (kind == DishKind::dish) {
        json["isSaved"] = isSaved;
        json["allowModifierConditionCommentChanges"] = allowModifierConditionCommentChanges;
    }
    json["submittedAt"] = json::orNull(submittedAt);
    json["readyAt"] = json::orNull(readyAt);
    if (kind == DishKind::dish) {
        json["barcode"] = json::orNull(barcode);
    }
    return json;
}

QString OrderDish::toString() const
{
    return dumpJson(toJson());
}

OrderDish OrderDish::fromMenuDish(const MenuDish& menuDish, int guestNumber)
{
    OrderDish line = attachmentFrom(menuDish, DishKind::dish, QString(), guestNumber);
    // attachmentFrom stored an empty text as the owner. A dish has no owner, and operator== tells
    // an empty text from no value.
    line.guidOwner.reset();
    line.allowModifierConditionCommentChanges = true;
    line.isSaved = false;

    // A default attachment listed twice becomes one attachment of quantity 2.
    const auto addDefault = [&](std::vector<OrderDish>& list, const MenuDish& m, DishKind kind) {
        // Matches on guidNomenclature within one list, so a modifier and a condition are never
        // merged. The first entry's price stays: a modifier of price 5 chosen twice starts with
        // quantity 1 and sum 5, then becomes quantity 2 and sum 10.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const OrderDish& x) { return x.guidNomenclature == m.guidNomenclature; });
        if (same != list.end()) {
            same->quantity = money::plus(same->quantity, 1);
            same->sum = money::lineSum(same->price, same->quantity);
        } else {
            // The dish's guidIdentifier becomes the owner, so it must be final before the first
            // attachment is added.
            list.push_back(attachmentFrom(m, kind, line.guidIdentifier, guestNumber));
        }
    };
    for (const MenuDish& m : menuDish.chosenModifiers)
        addDefault(line.modifiers, m, DishKind::modifier);
    // The available lists are choices, not amounts: they are copied entry by entry without
    // merging, each with quantity 1.
    for (const MenuDish& m : menuDish.availableModifiers) {
        line.availableModifiers.push_back(attachmentFrom(m, DishKind::modifier, line.guidIdentifier, guestNumber));
    }
    for (const MenuDish& c : menuDish.chosenConditions)
        addDefault(line.conditions, c, DishKind::condition);
    for (const MenuDish& c : menuDish.availableConditions) {
        line.availableConditions.push_back(attachmentFrom(c, DishKind::condition, line.guidIdentifier, guestNumber));
    }
    return line;
}

OrderDish OrderDish::copy() const
{
    // The copy goes through JSON, so it carries just what toJson writes and fromJson reads for
    // this kind. A new field must be added to both, or copies silently lose it.
    OrderDish result = fromJson(toJson(), kind);
    // toJson writes isSaved for a dish only; without this line a copied attachment would come back
    // with the default true.
    result.isSaved = isSaved;
    // Set before the loop, which hands the new id to the attachments; with the old one they would
    // still point at the source line.
    result.guidIdentifier = platform::newUuid();
    for (auto* list :
         {&result.modifiers, &result.conditions, &result.availableModifiers, &result.availableConditions}) {
        for (OrderDish& attachment : *list)
            attachment.guidOwner = result.guidIdentifier;
    }
    return result;
}

OrderDiscount OrderDiscount::fromJson(const Json& json)
{
    json::requiredObject(json, "discount");
    OrderDiscount d;
    d.discountMarkupTypeGuid = json::optionalString(json, "discountMarkupTypeGuid", QString());
    d.isManual = json::trueOnly(json, "isManual");
    d.isAutomatic = json::trueOnly(json, "isAutomatic");
    d.sumDiscount = json::optionalDouble(json, "sumDiscount", 0);
    d.sumMarkup = json::optionalDouble(json, "sumMarkup", 0);
    return d;
}

Json OrderDiscount::toJson() const
{
    // Json turns a brace list into an object only when each element is a pair that starts with a
    // text, so keep the key first in every pair.
    return Json{{"discountMarkupTypeGuid", discountMarkupTypeGuid},
                {"isManual", isManual},
                {"isAutomatic", isAutomatic},
                {"sumDiscount", sumDiscount},
                {"sumMarkup", sumMarkup}};
}

OrderExciseMark OrderExciseMark::fromJson(const Json& json)
{
    json::requiredObject(json, "excise mark");
    // The values fill the struct in declaration order, markIdentifier then barcode. Both are
    // texts, so swapping them would still compile.
    return {json::optionalString(json, "markIdentifier", QString()), json::optionalString(json, "barcode", QString())};
}

Json OrderExciseMark::toJson() const
{
    return Json{{"markIdentifier", markIdentifier}, {"barcode", barcode}};
}

OrderDetails OrderDetails::createNew()
{
    OrderDetails o;
    o.id = -1;
    o.number = QStringLiteral("number");
    // One UUID serves both identifiers, so the order can be matched at once. If a later copy comes
    // with another guid but the same guidClient, sameOrderIdentity still recognises it.
    o.guid = platform::newUuid();
    o.guidClient = o.guid;
    o.createdDate = QDateTime::currentDateTime().toString(Qt::ISODate);
    o.numberOfClients = -1;
    o.table = OrderTable::placeholder();
    return o;
}

OrderDetails OrderDetails::fromJson(const Json& json)
{
    json::requiredObject(json, "order");
    OrderDetails o;
    o.id = json::requiredInt(json, "id");
    o.number = json::requiredString(json, "number");
    o.guid = json::requiredString(json, "guid");
    o.guidClient = json::maybeString(json, "guidClient");
    // The guid stands in for a missing client identifier, as in Order::fromJson, so the two forms
    // of one order get the same value.
    if (!o.guidClient) o.guidClient = o.guid;
    o.createdDate = json::requiredString(json, "createdDate");
    o.sum = json::requiredNumber(json, "sum");
    o.comment = json::maybeString(json, "comment");
    o.isComplete = json::requiredBool(json, "isComplete");
    o.isPrinted = json::maybeBool(json, "isPrinted");
    o.changed = json::maybeBool(json, "changed");
    o.numberOfClients = json::toInt32(json::requiredInt(json, "numberOfClients"), "numberOfClients");
    o.employee = readEntity<Employee>(json, "employee");
    o.table = readRequiredEntity<OrderTable>(json, "table");
    o.fullTableNumber = json::maybeString(json, "fullTableNumber");
    o.orderCategory = readEntity<OrderCategory>(json, "orderCategory");
    o.guestCategory = readEntity<GuestCategory>(json, "guestCategory");
    // Without this key the order has no lines, and the amounts code then takes the subtotal from
    // sum instead of adding up dishes.
    if (const Json* dishes = json::maybeArray(json, "dishes")) {
        o.dishes.reserve(static_cast<qsizetype>(dishes->size()));
        for (std::size_t i = 0; i < dishes->size(); ++i) {
            o.dishes.append(within(at("dishes", i), [&] { return OrderDish::fromJson((*dishes)[i]); }));
        }
    }
    o.orderExciseMarks = readList<OrderExciseMark>(json, "orderExciseMarks");
    o.orderDiscounts = readList<OrderDiscount>(json, "orderDiscounts");
    o.manualDiscountControl = json::trueOnly(json, "manualDiscountControl");
    o.servicePercent = json::optionalDouble(json, "servicePercent", 0);
    o.serviceFee = json::optionalDouble(json, "serviceFee", 0);
    o.amountDiscountDocument = json::requiredNumber(json, "amountDiscountDocument");
    o.amountMarkupDocument = json::requiredNumber(json, "amountMarkupDocument");
    o.backgroundColor = json::requiredString(json, "backgroundColor");
    o.version = json::maybeInt(json, "version");
    o.syncPending = json::maybeBool(json, "syncPending");
    o.pendingMutationId = json::maybeString(json, "pendingMutationId");
    o.lastActivityAt = json::maybeString(json, "lastActivityAt");
    o.markForDeletion = json::trueOnly(json, "markForDeletion");
    o.readPaymentFields(json);
    o.sourceOfAppeal = readEntity<SourceOfAppeal>(json, "sourceOfAppealDTO");
    // Either key may carry the source. The first one wins when it yields a value, and it is the
    // only one toJson writes.
    if (!o.sourceOfAppeal) o.sourceOfAppeal = readEntity<SourceOfAppeal>(json, "sourceOfAppeal");
    o.isSeparateChecks = json::trueOnly(json, "isSeparateChecks");
    return o;
}

Json OrderDetails::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["number"] = number;
    json["guid"] = guid;
    json["createdDate"] = createdDate;
    json["sum"] = sum;
    json["comment"] = json::orNull(comment);
    json["isComplete"] = isComplete;
    json["isPrinted"] = json::orNull(isPrinted);
    json["changed"] = json::orNull(changed);
    json["numberOfClients"] = numberOfClients;
    json["employee"] = entityOrNull(employee);
    json["table"] = table.toJson();
    json["fullTableNumber"] = json::orNull(fullTableNumber);
    json["orderCategory"] = entityOrNull(orderCategory);
    json["guestCategory"] = entityOrNull(guestCategory);
    // An order without dishes is written with an empty array, not null.
    Json lines = Json::array();
    for (const OrderDish& dish : dishes)
        lines.push_back(dish.toJson());
    json["dishes"] = std::move(lines);
    json["orderExciseMarks"] = writeList(orderExciseMarks);
    json["orderDiscounts"] = writeList(orderDiscounts);
    json["manualDiscountControl"] = manualDiscountControl;
    json["servicePercent"] = servicePercent;
    json["serviceFee"] = serviceFee;
    json["amountMarkupDocument"] = amountMarkupDocument;
    json["amountDiscountDocument"] = amountDiscountDocument;
    json["backgroundColor"] = backgroundColor;
    json["guidClient"] = json::orNull(guidClient);
    json["version"] = json::orNull(version);
    json["syncPending"] = json::orNull(syncPending);
    json["pendingMutationId"] = json::orNull(pendingMutationId);
    json["lastActivityAt"] = json::orNull(lastActivityAt);
    json["markForDeletion"] = markForDeletion;
    writePaymentFields(json);
    json["sourceOfAppealDTO"] = entityOrNull(sourceOfAppeal);
    json["isSeparateChecks"] = isSeparateChecks;
    return json;
}

OrderDetails OrderDetails::fromJsonString(const QString& text)
{
    return fromJson(parseJson(text));
}

QString OrderDetails::toJsonString() const
{
    return dumpJson(toJson());
}

Order OrderDetails::toOrder() const
{
    Order o;
    // Assigns the whole base part, so a new payment field comes along by itself. The other fields
    // are copied by hand, and a new one in Order needs its own line here.
    static_cast<PaymentFields&>(o) = *this;
    o.id = id;
    o.number = number;
    o.guid = guid;
    o.guidClient = guidClient;
    o.createdDate = createdDate;
    // The stored figure, as is serviceFee below; nothing is calculated from the lines here.
    // reconcileOrderSummaryAmounts is what puts calculated amounts into a list item.
    o.sum = sum;
    o.comment = comment;
    o.isComplete = isComplete;
    o.isPrinted = isPrinted;
    o.changed = changed;
    // The -1 of an order with no guests chosen is carried over as a value, not turned into an
    // empty optional.
    o.numberOfClients = numberOfClients;
    if (employee) o.employee = employee->name;
    // The full number wins whenever it is set; otherwise table number 12 becomes "12".
    o.table = fullTableNumber ? *fullTableNumber : QString::number(table.number);
    // One name per line, in line order: the same dish on two lines appears twice, and quantities
    // and attachments are left out.
    for (const OrderDish& dish : dishes)
        o.orderDishes.append(dish.name);
    // A list item made here gets this fixed colour; the document's own backgroundColor is not
    // carried over.
    o.backgroundColor = QStringLiteral("255, 0, 0");
    o.version = version;
    o.syncPending = syncPending;
    o.lastActivityAt = lastActivityAt;
    o.serviceFee = serviceFee;
    return o;
}

bool OrderDetails::autoDeferNewLines() const
{
    if (!orderCategory || !orderCategory->deferred) return false;
    // True for an empty list, so the first line of a deferred order is held back too. Lines with
    // orderOfSubmission 0 and 0, neither printed, keep it true; one printed line or one with 1
    // ends it for the whole order.
    return std::none_of(dishes.begin(), dishes.end(),
                        [](const OrderDish& d) { return d.printed || d.orderOfSubmission != 0; });
}

QString OrderDetails::identityKey() const
{
    // An empty client identifier is treated like a missing one. The result can still be empty when
    // guid is.
    if (guidClient && !guidClient->isEmpty()) return *guidClient;
    return guid;
}

bool sameOrderIdentity(const std::optional<QString>& guidClientA, const std::optional<QString>& guidA,
                       const std::optional<QString>& guidClientB, const std::optional<QString>& guidB)
{
    // The first pair present on both sides decides alone. Client identifiers "a" and "b" give
    // false even if the guids are equal; the guids are compared only when at least one client
    // identifier is missing or empty.
    const auto present = [](const std::optional<QString>& s) { return s && !s->isEmpty(); };
    if (present(guidClientA) && present(guidClientB)) return *guidClientA == *guidClientB;
    if (present(guidA) && present(guidB)) return *guidA == *guidB;
    // With no pair to compare the answer is no, so two orders without identifiers are never taken
    // for one.
    return false;
}

bool sameOrderIdentity(const OrderDetails& a, const OrderDetails& b)
{
    // guid is a plain text here and becomes an optional that is always set, so an empty guid is
    // ruled out by the emptiness check and not by a missing value.
    return sameOrderIdentity(a.guidClient, a.guid, b.guidClient, b.guid);
}

}  // namespace zarn
