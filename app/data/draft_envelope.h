#pragma once

#include "model/order_details.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

namespace zarn {

// The stored form of a draft: the order being edited by one employee, kept in the preferences
// so that it survives a crash. One per employee; writing replaces it.
struct DraftEnvelope
{
    static constexpr qint64 kSchemaVersion = 1;
    // Never rename: stored drafts are found by it.
    static inline const QString kKeyPrefix = QStringLiteral("orderDraft");

    qint64 schemaVersion = kSchemaVersion;
    qint64 employeeId = 0;
    QString savedAt; // local time, ISO 8601 with milliseconds, no zone
    OrderDetails order;

    // "orderDraft." followed by the employee id in decimal.
    static QString key(qint64 employeeId);
    static QString timestamp(const QDateTime& when);

    Json toJson() const;
    QString toJsonString() const;
    // Throws JsonFormatError naming the key when a field is missing or of another kind.
    static DraftEnvelope fromJson(const Json& json);
};

} // namespace zarn
