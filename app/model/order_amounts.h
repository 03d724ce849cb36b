#pragma once

#include "model/money.h"
#include "model/order.h"
#include "model/order_details.h"

#include <QList>
#include <QString>

namespace zarn {

// What an order costs on the terminal, in whole kopecks. Every line (a dish, each of its modifiers
// and conditions) is price × quantity rounded once, half away from zero, to kopecks; the subtotal
// is the sum of those kopecks, the service fee is taken from the subtotal, and the total adds them
// up, so what a line shows, what the footer shows and what is sent always agree.
struct OrderAmounts
{
    money::Kopecks subtotalKopecks = 0;
    money::Kopecks discountKopecks = 0;
    money::Kopecks markupKopecks = 0;
    money::Kopecks serviceFeeKopecks = 0;

    // subtotal − discount + markup + service fee.
    money::Kopecks totalKopecks() const;
    // subtotal − discount + markup: the order's sum without the fee.
    money::Kopecks sumKopecks() const;

    bool operator==(const OrderAmounts&) const = default;
};

namespace service_rounding {
inline const QString floorWhole = QStringLiteral("БезКопеекЦелые");
inline const QString floorTenths = QStringLiteral("ДоДесятокКопеекЦелые");
inline const QString roundWhole = QStringLiteral("БезКопеекОкруглять");
inline const QString roundTenths = QStringLiteral("ДоДесятокКопеекОкруглять");
inline const QString none = QStringLiteral("НеОкруглять");
} // namespace service_rounding

// price × quantity of one line or attachment (a dish's attachments are not included), in kopecks.
money::Kopecks lineAmountKopecks(const OrderDish& line);

// Sum of the rounded amounts of the dish lines and their modifiers and conditions; the order's own
// sum when it has no dish lines. The lines' stored sums are not used.
money::Kopecks orderLinesSubtotalKopecks(const OrderDetails& details);

// The service fee x (in hryvnias, taken as the decimal it stands for) rounded by the restaurant's
// method: floored or rounded to whole hryvnias or tens of kopecks; any other method, "НеОкруглять"
// included, rounds to whole kopecks, halves away from zero.
money::Kopecks serviceFeeKopecks(const QString& method, double x);

// A stored positive service fee (the server's figure) wins unless forceServiceRecalculation. The
// rounding method is the terminal setting's (SettingsManager::getServiceRoundingMethod).
OrderAmounts calculateOrderAmounts(const OrderDetails& details, const QString& roundingMethod,
                                   bool forceServiceRecalculation = false);

// Corrects sum and serviceFee of each summary from the first cached document of the same order
// that is not older than it; summaries without such a document are left alone.
void reconcileOrderSummaryAmounts(QList<Order>& summaries, const QList<OrderDetails>& documents,
                                  const QString& roundingMethod);

} // namespace zarn
