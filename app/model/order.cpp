/*
 * Converts an order-list entry between JSON and Order, key by key. Reading separates required keys
 * from optional ones, so an entry lacking a required key is refused rather than half filled. The
 * payment keys are left to the PaymentFields base in both directions. A field added to Order needs
 * a line in both functions, or it is lost when the list is stored and read back.
 */
#include "model/order.h"

namespace zarn {

Order Order::fromJson(const Json& json)
{
    json::requiredObject(json, "order");
    Order o;
    o.id = json::requiredInt(json, "id");
    o.number = json::maybeString(json, "number");
    o.guid = json::maybeString(json, "guid");
    o.createdDate = json::requiredString(json, "createdDate");
    o.sum = json::maybeNumber(json, "sum");
    o.comment = json::maybeString(json, "comment");
    o.isComplete = json::maybeBool(json, "isComplete");
    o.isPrinted = json::maybeBool(json, "isPrinted");
    o.changed = json::maybeBool(json, "changed");
    o.numberOfClients = json::maybeNumber(json, "numberOfClients");
    o.employee = json::maybeString(json, "employee");
    o.table = json::optionalString(json, "table", QStringLiteral("0"));
    const Json& dishes = json::requiredArray(json, "orderDishes");
    o.orderDishes.reserve(static_cast<qsizetype>(dishes.size()));
    for (const Json& name : dishes) {
        // Checked before get_ref so that the error names the key; one element that is not text
        // rejects the whole order.
        if (!name.is_string()) throw JsonFormatError(QStringLiteral("key \"orderDishes\": expected a list of texts"));
        o.orderDishes.append(QString::fromStdString(name.get_ref<const std::string&>()));
    }
    o.backgroundColor = json::requiredString(json, "backgroundColor");
    o.guidClient = json::maybeString(json, "guidClient");
    // An entry with guid "A" and no guidClient gets "A" in both, and toJson then writes both. With
    // neither present, guidClient stays empty.
    if (!o.guidClient) o.guidClient = o.guid;
    o.version = json::maybeInt(json, "version");
    o.syncPending = json::maybeBool(json, "syncPending");
    o.lastActivityAt = json::maybeString(json, "lastActivityAt");
    o.serviceFee = json::optionalDouble(json, "serviceFee", 0);
    o.readPaymentFields(json);
    return o;
}

Json Order::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["number"] = json::orNull(number);
    json["guid"] = json::orNull(guid);
    json["createdDate"] = createdDate;
    json["sum"] = json::orNull(sum);
    json["comment"] = json::orNull(comment);
    json["isComplete"] = json::orNull(isComplete);
    json["isPrinted"] = json::orNull(isPrinted);
    json["changed"] = json::orNull(changed);
    json["numberOfClients"] = json::orNull(numberOfClients);
    json["employee"] = json::orNull(employee);
    json["table"] = table;
    // Started as an array, not a default null value, because fromJson requires an array even when
    // there are no dishes.
    Json dishes = Json::array();
    for (const QString& name : orderDishes)
        dishes.push_back(name.toStdString());
    json["orderDishes"] = std::move(dishes);
    json["backgroundColor"] = backgroundColor;
    json["guidClient"] = json::orNull(guidClient);
    json["version"] = json::orNull(version);
    json["syncPending"] = json::orNull(syncPending);
    json["lastActivityAt"] = json::orNull(lastActivityAt);
    json["serviceFee"] = serviceFee;
    writePaymentFields(json);
    return json;
}

}  // namespace zarn
