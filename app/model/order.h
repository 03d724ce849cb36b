#pragma once

#include "model/payment_fields.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// An order as a card of the tables screen or a row of the completed orders: the local order-list
// cache holds these.
struct Order : PaymentFields
{
    qint64 id = 0;
    std::optional<QString> number;
    std::optional<QString> guid;
    QString createdDate;
    std::optional<double> sum;
    std::optional<QString> comment;
    std::optional<bool> isComplete;
    std::optional<bool> isPrinted;
    std::optional<bool> changed;
    std::optional<double> numberOfClients;
    std::optional<QString> employee;     // the waiter's name
    QString table = QStringLiteral("0"); // the table number as displayed
    QStringList orderDishes;
    QString backgroundColor;
    std::optional<QString> guidClient;
    std::optional<qint64> version;
    std::optional<bool> syncPending;
    std::optional<QString> lastActivityAt;
    double serviceFee = 0;

    static Order fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const Order&) const = default;
};

}  // namespace zarn
