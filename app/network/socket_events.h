#pragma once

#include "platform/json.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace zarn {

enum class OrderSocketEventType { connected, created, updated, deleted };

// One change of an order announced on the live channel (or the channel's own "connected").
struct OrderSocketEvent
{
    OrderSocketEventType type = OrderSocketEventType::connected;
    std::optional<qint64> id;
    std::optional<QString> guid;
    std::optional<QString> guidClient;
    std::optional<qint64> revision;
    std::optional<QString> lastActivityAt;
    std::optional<QString> mutationId;
    std::optional<QString> initiator;
    std::optional<bool> isComplete;
    std::optional<bool> isPrinted;
    std::optional<bool> syncPending;
    // Older than what this terminal already applied; still tells listeners something happened.
    bool stale = false;

    QString toString() const;
    bool operator==(const OrderSocketEvent&) const = default;
};

// Reads an order message; std::nullopt for an unknown "type". Throws JsonFormatError when the
// message is not an object or a key holds another kind of value.
std::optional<OrderSocketEvent> orderSocketEventFromJson(const Json& message);

// A change of reference data: the topic that changed.
struct RefSocketEvent
{
    QString topic;
    QString toString() const { return QStringLiteral("RefSocketEvent(%1)").arg(topic); }
    bool operator==(const RefSocketEvent&) const = default;
};

struct PhotoUpdateEvent
{
    QString guid;
    std::optional<QString> hash;
    QString toString() const;
    bool operator==(const PhotoUpdateEvent&) const = default;
};

// A "/topic/menu" body of type "PHOTO_UPDATED" with a nomenclature identifier; else std::nullopt.
std::optional<PhotoUpdateEvent> tryParsePhotoUpdate(const QString& text);

QString orderSocketEventTypeName(OrderSocketEventType type);

}  // namespace zarn

Q_DECLARE_METATYPE(zarn::OrderSocketEvent)
Q_DECLARE_METATYPE(zarn::RefSocketEvent)
Q_DECLARE_METATYPE(zarn::PhotoUpdateEvent)
