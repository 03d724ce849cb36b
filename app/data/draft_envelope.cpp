/*
 * Turns an order draft into JSON text for the preferences and reads it back, using the same four
 * keys in both directions.
 */
#include "data/draft_envelope.h"

namespace zarn {

QString DraftEnvelope::key(qint64 employeeId)
{
    return kKeyPrefix + QLatin1Char('.') + QString::number(employeeId);
}

QString DraftEnvelope::timestamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json DraftEnvelope::toJson() const
{
    return Json{
        {"schemaVersion", schemaVersion}, {"employeeId", employeeId}, {"savedAt", savedAt}, {"order", order.toJson()}};
}

QString DraftEnvelope::toJsonString() const
{
    return dumpJson(toJson());
}

DraftEnvelope DraftEnvelope::fromJson(const Json& json)
{
    const Json& object = json::requiredObject(json, "draft");
    DraftEnvelope envelope;
    // The version is taken as stored and not compared with kSchemaVersion here.
    envelope.schemaVersion = json::requiredInt(object, "schemaVersion");
    envelope.employeeId = json::requiredInt(object, "employeeId");
    envelope.savedAt = json::requiredString(object, "savedAt");
    // A null pointer means there is no order to read. It becomes a JsonFormatError, so a caller
    // never gets an envelope holding a default, empty order.
    const Json* order = json::maybeObject(object, "order");
    if (!order) throw JsonFormatError(QStringLiteral("key \"order\" is required"));
    envelope.order = OrderDetails::fromJson(*order);
    return envelope;
}

} // namespace zarn
