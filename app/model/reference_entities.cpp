/*
 * Converts the reference records that orders rely on between JSON and structs, and answers role
 * and permission questions about an employee. Each fromJson runs the object check first and then
 * reads key by key, with required reads for what a record cannot do without and defaults for the
 * rest. Some toJson methods write fewer keys than fromJson reads, so a record restored from its
 * own output can come back without its id, guid or parent.
 */
#include "model/reference_entities.h"

namespace zarn {

namespace {

// Roles are compared as exact text, case included: "admin" matches neither constant and brings no
// extra rights.
const QString kAdmin = QStringLiteral("ADMIN");
const QString kManager = QStringLiteral("MANAGER");

}  // namespace

Employee Employee::fromJson(const Json& json)
{
    json::requiredObject(json, "employee");
    Employee e;
    // With these defaults an empty object still gives an employee: id 0, empty name and guid, no
    // role and no permissions.
    e.id = json::optionalInt(json, "id", 0);
    e.name = json::optionalString(json, "name", QString());
    e.guid = json::optionalString(json, "guid", QString());
    e.userId = json::maybeTruncatedInt(json, "userId");
    e.role = json::maybeString(json, "role");
    if (const Json* map = json::maybeObject(json, "permissions")) {
        // Refused entries are kept as well, so {"a": true, "b": "true", "c": 1} gives three
        // entries with only a granted. The kind is tested before get<bool>, which throws on a
        // value that is not a boolean.
        for (auto it = map->begin(); it != map->end(); ++it) {
            // A text "true" is not a grant: only JSON true counts.
            e.permissions.append({QString::fromStdString(it.key()), it.value().is_boolean() && it.value().get<bool>()});
        }
    }
    // Without this key the member keeps its initial empty object, so groupSettings is written back
    // as {} and not as null.
    if (const Json* settings = json::maybeObject(json, "groupSettings")) {
        e.groupSettings = *settings;
    }
    return e;
}

Json Employee::toJson() const
{
    // Starts as an object so that an employee without permissions writes {} here; an untouched
    // Json would be null.
    Json perms = Json::object();
    for (const auto& [key, granted] : permissions) {
        perms[key.toStdString()] = granted;
    }
    return Json{{"id", id},
                {"name", name},
                {"guid", guid},
                {"userId", json::orNull(userId)},
                {"role", json::orNull(role)},
                {"permissions", perms},
                {"groupSettings", groupSettings}};
}

// Searches the list from the front and the first entry with this key decides. A permission that is
// not listed counts as refused. The role plays no part here; mayPerform adds it.
bool Employee::can(const QString& permission) const
{
    for (const auto& [key, granted] : permissions) {
        if (key == permission) return granted;
    }
    return false;
}

bool Employee::isStrictAdmin() const
{
    // An employee without a role fails this test, since an empty optional never equals a text.
    return role == kAdmin;
}

// Wider than isStrictAdmin, as managers pass too. mayPerform does not use it, so a manager still
// needs each permission granted by name.
bool Employee::isAdminAccess() const
{
    return role == kAdmin || role == kManager;
}

QString Employee::roleTitle() const
{
    // The titles are Ukrainian for administrator, cashier and waiter. MANAGER is shown as cashier,
    // and an unknown or absent role falls through to waiter.
    if (role == kAdmin) return QStringLiteral("Адміністратор");
    if (role == kManager) return QStringLiteral("Касир");
    return QStringLiteral("Офіціант");
}

OrderTable OrderTable::fromJson(const Json& json)
{
    json::requiredObject(json, "table");
    OrderTable t;
    t.id = json::requiredInt(json, "id");
    t.name = json::requiredString(json, "name");
    t.guid = json::maybeString(json, "guid");
    // Two steps: the JSON number is first cut to a whole number, then narrowed to the 32-bit
    // member, with the key passed along as a label.
    t.number = json::toInt32(json::requiredTruncatedInt(json, "number"), "number");
    t.operatingModeGuid = json::requiredString(json, "operatingModeGuid");
    t.operatingModeId = json::requiredTruncatedInt(json, "operatingModeId");
    return t;
}

Json OrderTable::toJson() const
{
    return Json{{"id", id},
                {"name", name},
                {"guid", json::orNull(guid)},
                {"number", number},
                {"operatingModeGuid", operatingModeGuid},
                {"operatingModeId", operatingModeId}};
}

OrderCategory OrderCategory::fromJson(const Json& json)
{
    json::requiredObject(json, "orderCategory");
    OrderCategory c;
    c.id = json::requiredInt(json, "id");
    c.name = json::requiredString(json, "name");
    c.guid = json::requiredString(json, "guid");
    // Unlike the two flags after it, takeaway has to be present in the record.
    c.takeaway = json::requiredBool(json, "takeaway");
    c.deferred = json::trueOnly(json, "deferred");
    c.useServicePercent = json::optionalBool(json, "useServicePercent", false);
    return c;
}

Json OrderCategory::toJson() const
{
    return Json{{"id", id},
                {"name", name},
                {"guid", guid},
                {"takeaway", takeaway},
                {"deferred", deferred},
                {"useServicePercent", useServicePercent}};
}

OrderTable OrderTable::placeholder()
{
    OrderTable t;
    // Sets a guid that is present but empty. A default OrderTable has no guid at all, so the two
    // compare unequal.
    t.guid = QString();
    return t;
}

GuestCategory GuestCategory::fromJson(const Json& json)
{
    json::requiredObject(json, "guestCategory");
    // The values fill the struct by position, so their order must match the declaration: id, name,
    // guid. Name and guid are both texts, and swapping them would still compile.
    return {json::requiredInt(json, "id"), json::requiredString(json, "name"), json::requiredString(json, "guid")};
}

Json GuestCategory::toJson() const
{
    return Json{{"id", id}, {"name", name}, {"guid", guid}};
}

SourceOfAppeal SourceOfAppeal::fromJson(const Json& json)
{
    json::requiredObject(json, "sourceOfAppeal");
    // Positional as in GuestCategory: reordering the members of the struct would silently mix up
    // name and guid.
    return {json::requiredInt(json, "id"), json::requiredString(json, "name"), json::requiredString(json, "guid")};
}

Json SourceOfAppeal::toJson() const
{
    return Json{{"id", id}, {"name", name}, {"guid", guid}};
}

DiscountMarkupType DiscountMarkupType::fromJson(const Json& json)
{
    json::requiredObject(json, "discountMarkupType");
    DiscountMarkupType d;
    d.id = json::optionalInt(json, "id", 0);
    d.name = json::optionalString(json, "name", QString());
    d.guid = json::optionalString(json, "guid", QString());
    d.percent = json::optionalDouble(json, "percent", 0);
    d.isFolder = json::trueOnly(json, "isFolder");
    d.condition = json::maybeString(json, "condition");
    d.parentGuid = json::maybeString(json, "parentGuid");
    d.isSumDiscount = json::trueOnly(json, "isSumDiscount");
    d.isAdjustable = json::trueOnly(json, "isAdjustable");
    d.hideInPicker = json::trueOnly(json, "hideInPicker");
    // The one flag here that defaults to true: a record that does not mention isActual counts as
    // current.
    d.isActual = json::optionalBool(json, "isActual", true);
    return d;
}

Json DiscountMarkupType::toJson() const
{
    // id and parentGuid are left out, so a record read back from this has id 0 and no parent and
    // may compare unequal to the one it came from.
    return Json{{"name", name},
                {"guid", guid},
                {"percent", percent},
                {"isFolder", isFolder},
                {"condition", json::orNull(condition)},
                {"isSumDiscount", isSumDiscount},
                {"isAdjustable", isAdjustable},
                {"hideInPicker", hideInPicker},
                {"isActual", isActual}};
}

bool DiscountMarkupType::isMarkup() const
{
    // The condition must be exactly this Russian word for "markup". Any other text, or no
    // condition, means the entry is not a markup.
    return condition == QStringLiteral("Наценка");
}

RefusalReason RefusalReason::fromJson(const Json& json)
{
    json::requiredObject(json, "refusalReason");
    RefusalReason r;
    r.id = json::optionalInt(json, "id", 0);
    r.name = json::optionalString(json, "name", QString());
    r.guid = json::optionalString(json, "guid", QString());
    r.parentGuid = json::maybeString(json, "parentGuid");
    return r;
}

Json RefusalReason::toJson() const
{
    // Only name and guid are written; fromJson fills the missing id with 0 and leaves the parent
    // empty, so this output can be read back.
    return Json{{"name", name}, {"guid", guid}};
}

WhiteBlackListItem WhiteBlackListItem::fromJson(const Json& json)
{
    json::requiredObject(json, "restriction list item");
    WhiteBlackListItem item;
    item.id = json::requiredInt(json, "id");
    item.name = json::requiredString(json, "name");
    // A missing guidNomenclature or quantity is tolerated and becomes an empty text or 0, while id
    // and name are required.
    item.guidNomenclature = json::optionalString(json, "guidNomenclature", QString());
    item.quantity = json::optionalDouble(json, "quantity", 0);
    return item;
}

Json WhiteBlackListItem::toJson() const
{
    return Json{{"id", id}, {"name", name}, {"guidNomenclature", guidNomenclature}, {"quantity", quantity}};
}

Restaurant Restaurant::fromJson(const Json& json)
{
    json::requiredObject(json, "restaurant");
    Restaurant r;
    r.id = json::optionalInt(json, "id", 0);
    r.name = json::optionalString(json, "name", QString());
    r.guid = json::optionalString(json, "guid", QString());
    return r;
}

Json Restaurant::toJson() const
{
    // Reading this back gives id 0 and an empty guid, which fromJson accepts because all three of
    // its reads have defaults.
    return Json{{"name", name}};
}

Printer Printer::fromJson(const Json& json)
{
    json::requiredObject(json, "printer");
    Printer p;
    p.id = json::requiredInt(json, "id");
    p.name = json::requiredString(json, "name");
    p.guid = json::requiredString(json, "guid");
    p.relevance = json::requiredBool(json, "relevance");
    p.operatingModeGuid = json::requiredString(json, "operatingModeGuid");
    p.type = json::requiredString(json, "type");
    return p;
}

Printer Printer::fromStoredJson(const Json& json)
{
    json::requiredObject(json, "printer");
    // id, relevance and operatingModeGuid keep their initial values 0, false and empty, so a
    // stored printer usually differs from the server's copy under operator==.
    Printer p;
    p.name = json::requiredString(json, "name");
    p.guid = json::requiredString(json, "guid");
    p.type = json::requiredString(json, "type");
    return p;
}

Json Printer::toJson() const
{
    // The counterpart of fromStoredJson. fromJson asks for three keys that are not written here.
    return Json{{"name", name}, {"guid", guid}, {"type", type}};
}

Json PrintingData::toJson() const
{
    // Written in one direction only: PrintingData has no matching fromJson.
    return Json{{"workStationGuid", workStationGuid},
                {"orderGuid", orderGuid},
                {"typeOfPrint", typeOfPrint},
                {"message", message},
                {"sourceOfAppealGuid", sourceOfAppealGuid},
                {"isSeparateChecks", isSeparateChecks}};
}

}  // namespace zarn
