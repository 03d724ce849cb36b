/*
 * Turns the JSON text of channel messages into typed order and photo events, and renders those
 * events as one-line text for the log. The order reader is strict: it gives nothing for a type it
 * does not know and throws when a field has the wrong JSON type. The photo reader gives nothing
 * for whatever it cannot use, so its caller can treat the text as an ordinary menu change.
 */
#include "network/socket_events.h"

namespace zarn {

namespace {

QString orNull(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

QString orNull(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString orNull(const std::optional<bool>& v)
{
    // The outer test asks whether a value is present, the inner one what it is, so a known false
    // prints "false" and an absent one "null".
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// A missing key and an explicit null both give nullopt; a value of another type throws, which
// makes the whole message fail rather than lose one field.
std::optional<QString> maybeText(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw JsonFormatError(QStringLiteral("key \"%1\": expected a text").arg(QString::fromUtf8(key)));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> maybeInt(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    // A number written with a fraction, such as 5.0, is stored as floating point and is refused
    // here even though its value is whole.
    if (!it->is_number_integer()) {
        throw JsonFormatError(QStringLiteral("key \"%1\": expected an integer").arg(QString::fromUtf8(key)));
    }
    const auto n = json::exactInteger(*it);
    if (!n) {
        throw JsonFormatError(QStringLiteral("key \"%1\": the number is out of range").arg(QString::fromUtf8(key)));
    }
    return *n;
}

std::optional<bool> maybeBool(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw JsonFormatError(QStringLiteral("key \"%1\": expected true or false").arg(QString::fromUtf8(key)));
    return it->get<bool>();
}

}  // namespace

QString orderSocketEventTypeName(OrderSocketEventType type)
{
    switch (type) {
    case OrderSocketEventType::connected: return QStringLiteral("connected");
    case OrderSocketEventType::created: return QStringLiteral("created");
    case OrderSocketEventType::updated: return QStringLiteral("updated");
    case OrderSocketEventType::deleted: return QStringLiteral("deleted");
    }
    return {};
}

QString OrderSocketEvent::toString() const
{
    // The first arg call fills %1 to %9; the second takes the lowest markers left, %10 and %11.
    return QStringLiteral("OrderSocketEvent(%1, id:%2, guid:%3, guidClient:%4, rev:%5, activity:%6, mut:%7, by:%8, "
                          "complete:%9 printed:%10 sync:%11)")
        .arg(orderSocketEventTypeName(type), orNull(id), orNull(guid), orNull(guidClient), orNull(revision),
             orNull(lastActivityAt), orNull(mutationId), orNull(initiator), orNull(isComplete))
        .arg(orNull(isPrinted), orNull(syncPending));
}

std::optional<OrderSocketEvent> orderSocketEventFromJson(const Json& message)
{
    json::requiredObject(message, "order message");
    const std::optional<QString> type = maybeText(message, "type");
    OrderSocketEvent e;
    if (type == QStringLiteral("CREATED")) {
        e.type = OrderSocketEventType::created;
    } else if (type == QStringLiteral("UPDATED")) {
        e.type = OrderSocketEventType::updated;
    } else if (type == QStringLiteral("DELETED")) {
        e.type = OrderSocketEventType::deleted;
    } else {
        // A missing or null type ends here too. The other fields have not been read yet, so a
        // malformed one in a message of unknown type does not throw.
        return std::nullopt;
    }
    e.id = maybeInt(message, "id");
    e.guid = maybeText(message, "guid");
    e.guidClient = maybeText(message, "guidClient");
    e.revision = maybeInt(message, "revision");
    e.lastActivityAt = maybeText(message, "lastActivityAt");
    e.mutationId = maybeText(message, "mutationId");
    e.initiator = maybeText(message, "initiator");
    e.isComplete = maybeBool(message, "isComplete");
    e.isPrinted = maybeBool(message, "isPrinted");
    e.syncPending = maybeBool(message, "syncPending");
    return e;
}

QString PhotoUpdateEvent::toString() const
{
    return QStringLiteral("PhotoUpdateEvent(guid:%1, hash:%2)").arg(guid, orNull(hash));
}

std::optional<PhotoUpdateEvent> tryParsePhotoUpdate(const QString& text)
{
    try {
        const Json j = parseJson(text);
        if (!j.is_object()) return std::nullopt;
        const auto type = j.find("type");
        // The type must be checked as a string first: get<std::string>() throws on any other JSON
        // type.
        if (type == j.end() || !type->is_string() || type->get<std::string>() != "PHOTO_UPDATED") return std::nullopt;
        const auto guid = j.find("nomenclatureGuid");
        if (guid == j.end() || !guid->is_string()) return std::nullopt;
        PhotoUpdateEvent e;
        e.guid = QString::fromStdString(guid->get<std::string>());
        const auto hash = j.find("photoHash");
        // The hash is optional: when it is missing or not a string the event is still delivered,
        // without one.
        if (hash != j.end() && hash->is_string()) e.hash = QString::fromStdString(hash->get<std::string>());
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zarn
