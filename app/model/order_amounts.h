#pragma once

#include "model/order.h"
#include "model/order_details.h"

#include <QList>
#include <QString>

namespace zarn {

// What an order costs on the terminal; screens round for display. The figures are computed on
// the decimals the prices and quantities stand for, so each is the double nearest to the exact
// decimal amount (142.5, never 142.49999999999997).
struct OrderAmounts
{
    double subtotal = 0;
    double discount = 0;
    double markup = 0;
    double serviceFee = 0;

    // subtotal − discount + markup + serviceFee, on the same decimal terms.
    double total() const;

    bool operator==(const OrderAmounts&) const = default;
};

namespace service_rounding {
inline const QString floorWhole = QStringLiteral("БезКопеекЦелые");
inline const QString floorTenths = QStringLiteral("ДоДесятокКопеекЦелые");
inline const QString roundWhole = QStringLiteral("БезКопеекОкруглять");
inline const QString roundTenths = QStringLiteral("ДоДесятокКопеекОкруглять");
inline const QString none = QStringLiteral("НеОкруглять");
} // namespace service_rounding

// Sum of price × quantity over the dish lines and their modifiers and conditions; the order's own
// sum when it has no dish lines. The lines' stored sums are not used.
double orderLinesSubtotal(const OrderDetails& details);

// The service fee x rounded by the restaurant's method; unknown methods leave x unchanged. x is
// taken as the decimal it stands for (12.45 is twelve forty-five, whatever its binary form).
double roundServiceFee(const QString& method, double x);

// A stored positive service fee (the server's figure) wins unless forceServiceRecalculation. The
// rounding method is the terminal setting's (SettingsManager::getServiceRoundingMethod).
OrderAmounts calculateOrderAmounts(const OrderDetails& details, const QString& roundingMethod,
                                   bool forceServiceRecalculation = false);

// Corrects sum and serviceFee of each summary from the first cached document of the same order
// that is not older than it; summaries without such a document are left alone.
void reconcileOrderSummaryAmounts(QList<Order>& summaries, const QList<OrderDetails>& documents,
                                  const QString& roundingMethod);

} // namespace zarn
