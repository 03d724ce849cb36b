#include "model/order_amounts.h"

#include <cmath>

namespace zarn {

namespace {

double linesCost(const std::vector<OrderDish>& lines)
{
    double total = 0;
    for (const OrderDish& line : lines)
        total += line.price * line.quantity;
    return total;
}

bool belongsTo(const OrderDetails& document, const Order& summary)
{
    return document.id == summary.id ||
           sameOrderIdentity(document.guidClient, document.guid, summary.guidClient, summary.guid);
}

} // namespace

double orderLinesSubtotal(const OrderDetails& details)
{
    if (details.dishes.isEmpty()) return details.sum;
    double total = 0;
    for (const OrderDish& dish : details.dishes) {
        total += dish.price * dish.quantity + linesCost(dish.modifiers) + linesCost(dish.conditions);
    }
    return total;
}

double roundServiceFee(const QString& method, double x)
{
    // std::round takes halves away from zero, as the restaurant's rule wants.
    if (method == service_rounding::floorWhole) return std::floor(x);
    if (method == service_rounding::floorTenths) return std::floor(x * 10) / 10;
    if (method == service_rounding::roundWhole) return std::round(x);
    if (method == service_rounding::roundTenths) return std::round(x * 10) / 10;
    return x;
}

OrderAmounts calculateOrderAmounts(const OrderDetails& details, const QString& roundingMethod,
                                   bool forceServiceRecalculation)
{
    OrderAmounts a;
    a.subtotal = orderLinesSubtotal(details);
    if (details.servicePercent <= 0) {
        a.serviceFee = 0;
    } else if (forceServiceRecalculation || details.serviceFee <= 0) {
        a.serviceFee = roundServiceFee(roundingMethod, details.servicePercent * a.subtotal / 100);
    } else {
        a.serviceFee = details.serviceFee;
    }
    a.discount = details.amountDiscountDocument;
    a.markup = details.amountMarkupDocument;
    return a;
}

void reconcileOrderSummaryAmounts(QList<Order>& summaries, const QList<OrderDetails>& documents,
                                  const QString& roundingMethod)
{
    if (documents.isEmpty()) return;
    for (Order& summary : summaries) {
        const OrderDetails* taken = nullptr;
        for (const OrderDetails& document : documents) {
            if (!belongsTo(document, summary)) continue;
            if (summary.version) {
                // A cached copy older than the list's own figures must not overwrite them.
                if (!document.version || *document.version < *summary.version) continue;
            }
            taken = &document;
            break;
        }
        if (!taken) continue;
        const OrderAmounts a = calculateOrderAmounts(*taken, roundingMethod);
        summary.sum = a.subtotal - a.discount + a.markup;
        summary.serviceFee = a.serviceFee;
    }
}

} // namespace zarn
