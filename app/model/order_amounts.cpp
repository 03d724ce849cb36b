#include "model/order_amounts.h"

#include "model/money_wide.h"

#include <algorithm>

namespace zarn {

using namespace money::detail;

namespace {

Wide linesKopecks(const std::vector<OrderDish>& lines)
{
    Wide total = 0;
    for (const OrderDish& line : lines)
        total += lineKopecksWide(line.price, line.quantity);
    return total;
}

// Lines are few and each is held within its range: the sum cannot leave the wide type.
Wide subtotalWide(const OrderDetails& details)
{
    if (details.dishes.isEmpty()) return money::kopecksOf(details.sum);
    Wide total = 0;
    for (const OrderDish& dish : details.dishes)
        total +=
            lineKopecksWide(dish.price, dish.quantity) + linesKopecks(dish.modifiers) + linesKopecks(dish.conditions);
    return total;
}

// x kopecks = numerator / 10^places kopecks, rounded by the method.
money::Kopecks roundFee(const QString& method, Wide numerator, int places)
{
    // Whole hryvnias are 10^(places + 2) units, tens of kopecks 10^(places + 1), kopecks 10^places.
    if (method == service_rounding::floorWhole) return saturated(floorDiv(numerator, pow10(places + 2)) * 100);
    if (method == service_rounding::floorTenths) return saturated(floorDiv(numerator, pow10(places + 1)) * 10);
    if (method == service_rounding::roundWhole) return saturated(roundHalfAwayDiv(numerator, pow10(places + 2)) * 100);
    if (method == service_rounding::roundTenths) return saturated(roundHalfAwayDiv(numerator, pow10(places + 1)) * 10);
    return saturated(roundHalfAwayDiv(numerator, pow10(places)));
}

bool belongsTo(const OrderDetails& document, const Order& summary)
{
    // Every order the server has not accepted yet carries id -1: only a real id says "the same order".
    const bool sameServerId = document.id > 0 && document.id == summary.id;
    return sameServerId || sameOrderIdentity(document.guidClient, document.guid, summary.guidClient, summary.guid);
}

} // namespace

money::Kopecks OrderAmounts::totalKopecks() const
{
    return saturated(Wide(subtotalKopecks) - discountKopecks + markupKopecks + serviceFeeKopecks);
}

money::Kopecks OrderAmounts::sumKopecks() const
{
    return saturated(Wide(subtotalKopecks) - discountKopecks + markupKopecks);
}

money::Kopecks lineAmountKopecks(const OrderDish& line)
{
    return money::lineKopecks(line.price, line.quantity);
}

money::Kopecks orderLinesSubtotalKopecks(const OrderDetails& details)
{
    return saturated(subtotalWide(details));
}

money::Kopecks serviceFeeKopecks(const QString& method, double x)
{
    // A double below 10^13 has no digit beyond the 18th place that matters here.
    const double held = std::isfinite(x) ? std::clamp(x, -money::kMaxAmount, money::kMaxAmount) : 0;
    const Wide scaled = scaledWide(held, kMaxPlaces).value_or(0); // hryvnias at 18 places
    return roundFee(method, scaled, kMaxPlaces - 2);
}

OrderAmounts calculateOrderAmounts(const OrderDetails& details, const QString& roundingMethod,
                                   bool forceServiceRecalculation)
{
    OrderAmounts a;
    const Wide subtotal = subtotalWide(details);
    a.subtotalKopecks = saturated(subtotal);
    if (details.servicePercent <= 0) {
        a.serviceFeeKopecks = 0;
    } else if (forceServiceRecalculation || details.serviceFee <= 0) {
        // x = percent × subtotal / 100: the percent at six places times kopecks is x in kopecks at
        // eight places. A percent beyond a trillion is nobody's, and is held there.
        const double percent = std::min(details.servicePercent, 1e12);
        const Wide numerator = scaledWide(percent, 6).value_or(0) * Wide(a.subtotalKopecks);
        a.serviceFeeKopecks = roundFee(roundingMethod, numerator, 8);
    } else {
        a.serviceFeeKopecks = money::kopecksOf(details.serviceFee);
    }
    a.discountKopecks = money::kopecksOf(details.amountDiscountDocument);
    a.markupKopecks = money::kopecksOf(details.amountMarkupDocument);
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
        summary.sum = money::fromKopecks(a.sumKopecks());
        summary.serviceFee = money::fromKopecks(a.serviceFeeKopecks);
    }
}

} // namespace zarn
