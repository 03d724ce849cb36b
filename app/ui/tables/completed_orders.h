#pragma once

#include "model/order.h"
#include "model/order_details.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zarn {

enum class CompletedOrdersSearchMode { table, number, sum };

enum class CompletedOrdersPaymentFilter { cash, cashless, paymentSystem };

struct CompletedPaymentTypeOption
{
    QString key; // the payment type's guid
    QString displayName;
    int count = 0;

    bool operator==(const CompletedPaymentTypeOption&) const = default;
};

// The payment type's guid, trimmed; nothing when empty.
std::optional<QString> completedPaymentIdentity(const Order& order);
// paymentTypeName, else paymentType, trimmed (may be empty).
QString completedPaymentDisplayName(const Order& order);
// Cash, cashless or a payment system, told from the display name; nothing when it says none of them.
std::optional<CompletedOrdersPaymentFilter> completedPaymentKind(const Order& order);
// A time stamp of the server read leniently ("2026-05-04T12:30:00", with a space, with seconds'
// fractions or an offset); nothing when it is not one.
std::optional<QDateTime> parseCompletedTime(const QString& text);
// When it was paid, else when it was created, else the epoch: what the orders are sorted by.
QDateTime completedSortKey(const Order& order);
// What the guest paid: the sum (0 when absent) and the service fee, in kopecks.
qint64 completedOrderTotalKopecks(const Order& order);
qint64 completedOrdersTotalKopecks(const QList<Order>& orders);

// Groups of thousands split by spaces, two decimals; compact drops ".00". -999.5 → "-999.50".
QString formatCompletedAmount(double amount, bool compact = false);
QString formatCompletedKopecks(qint64 kopecks, bool compact = false);

// Orders of one payment type together, newest first; the groups by name, unnamed ones last.
QList<Order> sortCompletedOrdersByPayment(QList<Order> orders);
// The paid orders of the cash shift's day (every paid order without a cash date), with their
// amounts taken from the cached documents, sorted by payment.
QList<Order> prepareCompletedOrdersForShift(QList<Order> orders, const QList<OrderDetails>& details,
                                            const std::optional<QDateTime>& cashDate,
                                            const QString& roundingMethod = QString());
QList<Order> filterCompletedOrders(const QList<Order>& orders, const QString& selectedPaymentTypeGuid,
                                   const QString& query, CompletedOrdersSearchMode mode);
// One chip per payment type, named as its newest order names it, with the number of orders.
QList<CompletedPaymentTypeOption> completedPaymentTypeOptions(const QList<Order>& orders);

} // namespace zarn
