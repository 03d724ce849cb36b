#include "model/order_amounts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

namespace zarn {

namespace {

// Amounts are decimal: 373.20 is exactly 373.20 on the menu, on the server and on the receipt, but
// not in a double, and a sum of doubles lands on 142.49999999999997 where the fee is 142.50. So
// every amount is taken as the decimal its double stands for (the shortest text that reads back as
// the same double, which is what the JSON held) and all arithmetic is done on whole numbers of
// millionths; doubles come back only at the end, as the nearest double to the exact result.
using Wide = __int128;

constexpr int inputDecimals = 6; // prices to a ten-thousandth of a kopeck, weights to a milligram
constexpr Wide pow10(int n)
{
    Wide r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}
constexpr Wide inputScale = pow10(inputDecimals);
// No input above this (in units) is taken exactly; such figures are not a restaurant's, and the
// double arithmetic they fall back to cannot overflow.
constexpr double inputLimit = 1e15;

struct Exact
{
    Wide value = 0;
    int decimals = 0; // value / 10^decimals
};

// The decimal a double stands for, at `decimals` places. `inexact` tells whether nonzero digits
// were cut off (the value is then a little further from zero than `value`).
std::optional<Exact> decimalOf(double v, int decimals, bool* inexact = nullptr)
{
    if (!std::isfinite(v) || std::fabs(v) > inputLimit) return std::nullopt;
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    // "-d.ddddde±xx"
    const std::string text(buffer.data(), end);
    const auto ePos = text.find('e');
    if (ePos == std::string::npos) return std::nullopt;
    const bool negative = text.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    const int exponent = std::stoi(text.substr(ePos + 1));
    // digits d0 d1 d2 ... stand for d0.d1d2... × 10^exponent; digit i has weight 10^(exponent - i).
    Wide value = 0;
    bool cut = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int place = exponent - static_cast<int>(i) + decimals; // power of ten in the scaled value
        const int digit = digits[i] - '0';
        if (place < 0) {
            cut = cut || digit != 0;
            continue;
        }
        value += digit * pow10(place);
    }
    if (inexact) *inexact = cut;
    return Exact{negative ? -value : value, decimals};
}

// Input figures are taken at six places; rounded half away from zero when they carry more.
std::optional<Wide> inputOf(double v)
{
    bool inexact = false;
    const auto exact = decimalOf(v, inputDecimals + 1, &inexact);
    if (!exact) return std::nullopt;
    const Wide tenths = exact->value;
    const Wide magnitude = (tenths < 0 ? -tenths : tenths);
    Wide rounded = magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0);
    return tenths < 0 ? -rounded : rounded;
}

// The nearest double to value / 10^decimals.
double toDouble(Wide value, int decimals)
{
    const bool negative = value < 0;
    Wide magnitude = negative ? -value : value;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text = negative ? "-" : "";
    text += digits + 'e' + std::to_string(-decimals);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

Wide floorDiv(Wide a, Wide b)
{
    Wide q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

Wide roundHalfAwayDiv(Wide a, Wide b)
{
    const Wide magnitude = a < 0 ? -a : a;
    const Wide q = (magnitude + b / 2) / b;
    return a < 0 ? -q : q;
}

// value × 10^-decimals rounded by the method to whole units or tenths; nullopt for "no rounding".
std::optional<double> roundExact(const QString& method, const Exact& x, bool inexact)
{
    const bool floorWhole = method == service_rounding::floorWhole;
    const bool floorTenths = method == service_rounding::floorTenths;
    const bool roundWhole = method == service_rounding::roundWhole;
    const bool roundTenths = method == service_rounding::roundTenths;
    if (!floorWhole && !floorTenths && !roundWhole && !roundTenths) return std::nullopt;
    const int places = (floorTenths || roundTenths) ? 1 : 0;
    const Wide unit = pow10(x.decimals - places);
    if (floorWhole || floorTenths) {
        // A cut-off tail makes a negative value a little lower than x.value says.
        const Wide v = (inexact && x.value < 0) ? x.value - 1 : x.value;
        return toDouble(floorDiv(v, unit), places);
    }
    // Digits cut off below the last place cannot move a half: they only push it further away.
    return toDouble(roundHalfAwayDiv(x.value, unit), places);
}

// Overflow is not expected from a restaurant's figures; when it happens anyway, the caller falls
// back to plain doubles rather than answer garbage.
std::optional<Wide> times(std::optional<Wide> a, std::optional<Wide> b)
{
    Wide out = 0;
    if (!a || !b || __builtin_mul_overflow(*a, *b, &out)) return std::nullopt;
    return out;
}

std::optional<Wide> plus(std::optional<Wide> a, std::optional<Wide> b)
{
    Wide out = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
    return out;
}

// price × quantity at twice the input places.
std::optional<Wide> lineCost(const OrderDish& line)
{
    return times(inputOf(line.price), inputOf(line.quantity));
}

std::optional<Wide> linesCost(const std::vector<OrderDish>& lines)
{
    std::optional<Wide> total = 0;
    for (const OrderDish& line : lines)
        total = plus(total, lineCost(line));
    return total;
}

// The subtotal at twice the input places.
std::optional<Wide> exactSubtotal(const OrderDetails& details)
{
    if (details.dishes.isEmpty()) return times(inputOf(details.sum), inputScale);
    std::optional<Wide> total = 0;
    for (const OrderDish& dish : details.dishes)
        total = plus(plus(plus(total, lineCost(dish)), linesCost(dish.modifiers)), linesCost(dish.conditions));
    return total;
}

double plainLinesCost(const std::vector<OrderDish>& lines)
{
    double total = 0;
    for (const OrderDish& line : lines)
        total += line.price * line.quantity;
    return total;
}

double plainSubtotal(const OrderDetails& details)
{
    if (details.dishes.isEmpty()) return details.sum;
    double total = 0;
    for (const OrderDish& dish : details.dishes)
        total += dish.price * dish.quantity + plainLinesCost(dish.modifiers) + plainLinesCost(dish.conditions);
    return total;
}

double plainRound(const QString& method, double x)
{
    // std::round takes halves away from zero, as the restaurant's rule wants.
    if (method == service_rounding::floorWhole) return std::floor(x);
    if (method == service_rounding::floorTenths) return std::floor(x * 10) / 10;
    if (method == service_rounding::roundWhole) return std::round(x);
    if (method == service_rounding::roundTenths) return std::round(x * 10) / 10;
    return x;
}

// percent × subtotal / 100 exactly: subtotal at 2 × 6 places, percent at 6, the division by 100
// two more places.
double serviceFeeOf(const QString& method, double percent, const OrderDetails& details)
{
    const auto product = times(exactSubtotal(details), inputOf(percent));
    if (!product) return plainRound(method, percent * plainSubtotal(details) / 100);
    const Exact x{*product, 3 * inputDecimals + 2};
    if (const auto rounded = roundExact(method, x, false)) return *rounded;
    return toDouble(x.value, x.decimals);
}

// a − b + c + d on the decimals the doubles stand for.
double exactSum(double a, double b, double c, double d)
{
    const auto ea = decimalOf(a, 2 * inputDecimals);
    const auto eb = decimalOf(b, 2 * inputDecimals);
    const auto ec = decimalOf(c, 2 * inputDecimals);
    const auto ed = decimalOf(d, 2 * inputDecimals);
    if (!ea || !eb || !ec || !ed) return a - b + c + d;
    // Each is below 10^27, far from the limits of the wide type.
    return toDouble(ea->value - eb->value + ec->value + ed->value, 2 * inputDecimals);
}

bool belongsTo(const OrderDetails& document, const Order& summary)
{
    // Every order the server has not accepted yet carries id -1: only a real id says "the same order".
    const bool sameServerId = document.id > 0 && document.id == summary.id;
    return sameServerId || sameOrderIdentity(document.guidClient, document.guid, summary.guidClient, summary.guid);
}

} // namespace

double OrderAmounts::total() const
{
    return exactSum(subtotal, discount, markup, serviceFee);
}

double orderLinesSubtotal(const OrderDetails& details)
{
    const auto exact = exactSubtotal(details);
    if (!exact) return plainSubtotal(details);
    return toDouble(*exact, 2 * inputDecimals);
}

double roundServiceFee(const QString& method, double x)
{
    // A double below 10^15 has at most 17 significant digits, so 24 places hold it whole down to
    // 10^-7; below that only the sign of what was cut off matters, and it is carried along.
    constexpr int places = 24;
    bool inexact = false;
    const auto exact = std::fabs(x) < 1e13 ? decimalOf(x, places, &inexact) : std::nullopt;
    if (!exact) return plainRound(method, x);
    if (const auto rounded = roundExact(method, *exact, inexact)) return *rounded;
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
        a.serviceFee = serviceFeeOf(roundingMethod, details.servicePercent, details);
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
        summary.sum = exactSum(a.subtotal, a.discount, a.markup, 0);
        summary.serviceFee = a.serviceFee;
    }
}

} // namespace zarn
