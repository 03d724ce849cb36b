/*
 * Does decimal arithmetic on amounts and quantities held in doubles. A double enters through
 * scaledWide, which reads the digits of its shortest decimal text into a 128-bit whole number;
 * sums, products and divisions are done on such numbers, and fromScaledWide turns a result back
 * into a double through decimal text. The scales must match: amounts become kopecks at two places,
 * while factors and terms are taken at six. Input is clamped or refused before it is multiplied,
 * and results are held within 64 bits where they leave as integers.
 */
#include "model/money.h"

#include "model/money_wide.h"
#include "platform/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace zarn::money {

namespace detail {

// Ten to the power n; zero or a negative n gives 1. The type holds powers up to 10^38, and
// scaledWide asks for 10^36 at most.
Wide pow10(int n)
{
    Wide r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

std::optional<Wide> scaledWide(double value, int places)
{
    if (!std::isfinite(value) || places < 0 || places > kMaxPlaces) return std::nullopt;
    if (value == 0) return Wide(0);
    // Below 10^19 at up to 18 places the result stays under 10^37, inside the wide type.
    if (std::fabs(value) >= 1e19) return std::nullopt;
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    // The shortest text that reads back as the value: "-d.dddde±xx".
    const std::string text(buffer.data(), end);
    const auto ePos = text.find('e');
    if (ePos == std::string::npos) return std::nullopt;
    const bool negative = text.front() == '-';
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so "e+01" is entered after the plus and
    // "e-03" at the minus.
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    Wide magnitude = 0;
    bool roundUp = false;
    int index = 0;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] == '.') continue;
        const int digit = text[i] - '0';
        // Digit `index` has the weight 10^(exponent - index); scaled, 10^(exponent - index + places).
        const int place = exponent - index + places;
        if (place >= 0) {
            // Digits below place -1 fall through both branches: 0.0005 at two places is "5e-04",
            // its 5 lands at place -2, and the result is 0.
            magnitude += digit * pow10(place);
        } else if (place == -1) {
            // The text is the exact decimal: what is cut off is half a unit or more exactly when
            // its first digit is 5 or more.
            roundUp = digit >= 5;
        }
        ++index;
    }
    if (roundUp) ++magnitude;
    return negative ? -magnitude : magnitude;
}

Wide roundHalfAwayDiv(Wide value, Wide divisor)
{
    // Integer division cuts towards zero, so the rounding is done on the magnitude and the sign
    // put back: -15 by 10 becomes (15 + 5) / 10 = 2, then -2. The divisor must be positive.
    const Wide magnitude = value < 0 ? -value : value;
    const Wide q = (magnitude + divisor / 2) / divisor;
    return value < 0 ? -q : q;
}

Wide floorDiv(Wide value, Wide divisor)
{
    Wide q = value / divisor;
    // Division has already cut towards zero, which is one too high for a negative value with a
    // remainder: -7 by 2 gives -3, corrected to -4. This too expects a positive divisor.
    if (value % divisor != 0 && value < 0) --q;
    return q;
}

qint64 saturated(Wide value)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    if (value > Wide(top)) return top;
    // The lower bound is -top, not the type's minimum, so a result can always be negated without
    // overflow.
    if (value < -Wide(top)) return -top;
    return static_cast<qint64>(value);
}

QString digitsOf(Wide value)
{
    const bool negative = value < 0;
    Wide magnitude = negative ? -value : value;
    std::string digits;
    // The body runs once even for zero, which gives "0" rather than an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits.insert(digits.begin(), '-');
    return QString::fromStdString(digits);
}

double fromScaledWide(Wide units, int places)
{
    // 1230 at two places is parsed as "1230e-2", so the double nearest to 12.30 comes out in a
    // single rounding, even for units too large for a double to hold exactly.
    const std::string text = (digitsOf(units) + QStringLiteral("e-%1").arg(places)).toStdString();
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

Wide lineCostWide(double price, double quantity)
{
    // Held inside the ranges, the product stays far inside the wide type whatever came in.
    const double p = std::isfinite(price) ? std::clamp(price, -kMaxAmount, kMaxAmount) : 0;
    const double q = std::isfinite(quantity) ? std::clamp(quantity, -kMaxQuantity, kMaxQuantity) : 0;
    // At most 10^19 times 10^15, so 10^34. A price or quantity that is not finite counts as zero.
    return scaledWide(p, 6).value_or(0) * scaledWide(q, 6).value_or(0);
}

Wide lineKopecksWide(double price, double quantity)
{
    // price and quantity at six places each: the product is at twelve, kopecks at two.
    return roundHalfAwayDiv(lineCostWide(price, quantity), pow10(10));
}

} // namespace detail

using namespace detail;

bool isAmountInRange(double amount)
{
    return std::isfinite(amount) && std::fabs(amount) <= kMaxAmount;
}

bool isQuantityInRange(double quantity)
{
    return std::isfinite(quantity) && std::fabs(quantity) <= kMaxQuantity;
}

std::optional<Kopecks> toKopecks(double amount)
{
    if (!isAmountInRange(amount)) return std::nullopt;
    const auto kopecks = scaledWide(amount, 2);
    if (!kopecks) return std::nullopt;
    return static_cast<Kopecks>(*kopecks);
}

Kopecks kopecksOf(double amount)
{
    // Must come before the last line: NaN is not below zero and would otherwise turn into the
    // largest amount.
    if (std::isnan(amount)) return 0;
    if (const auto kopecks = toKopecks(amount)) return *kopecks;
    return amount < 0 ? -kMaxKopecks : kMaxKopecks;
}

double fromKopecks(Kopecks kopecks)
{
    return fromScaledWide(kopecks, 2);
}

double roundedToKopecks(double amount)
{
    return fromKopecks(kopecksOf(amount));
}

QString formatKopecks(Kopecks kopecks)
{
    const bool negative = kopecks < 0;
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing. The sign is written
    // separately because -5 has no whole hryvnias to carry it: "-0.05".
    const quint64 magnitude = negative ? quint64(-(kopecks + 1)) + 1 : quint64(kopecks);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

Kopecks lineKopecks(double price, double quantity)
{
    // Extreme factors that are each in range can still reach 10^24 kopecks, hence the saturation.
    return saturated(lineKopecksWide(price, quantity));
}

double lineSum(double price, double quantity)
{
    return fromKopecks(lineKopecks(price, quantity));
}

Kopecks shareKopecks(double amount, double part, double whole)
{
    const Wide w = scaledWide(std::isfinite(whole) ? std::clamp(whole, -kMaxQuantity, kMaxQuantity) : 0, 6).value_or(0);
    // Tested after scaling, so a whole that rounds to zero millionths is caught as well and never
    // becomes a divisor.
    if (w <= 0) return 0;
    const Wide p = scaledWide(std::isfinite(part) ? std::clamp(part, -kMaxQuantity, kMaxQuantity) : 0, 6).value_or(0);
    // Part and whole carry the same scale, which cancels out and leaves kopecks. Each share is
    // rounded on its own: a third of 100.00 is 33.33, and three of them make 99.99, so a caller
    // splitting an amount has to place the remainder.
    return saturated(roundHalfAwayDiv(Wide(kopecksOf(amount)) * p, w));
}

std::optional<qint64> toScaled(double value, int places)
{
    const auto scaled = scaledWide(value, places);
    if (!scaled) return std::nullopt;
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    // Refuses where saturated would clamp, so a caller can tell an oversized value from a real
    // one.
    if (*scaled > Wide(top) || *scaled < -Wide(top)) return std::nullopt;
    return static_cast<qint64>(*scaled);
}

double fromScaled(qint64 units, int places)
{
    return fromScaledWide(units, places);
}

double roundedTo(double value, int places)
{
    const auto scaled = scaledWide(value, places);
    return scaled ? fromScaledWide(*scaled, places) : value;
}

double plus(double a, double b)
{
    const auto x = scaledWide(a, 6);
    const auto y = scaledWide(b, 6);
    // When either term cannot be scaled the plain double sum is returned, so NaN and infinity
    // carry through.
    if (!x || !y) return a + b;
    return fromScaledWide(*x + *y, 6);
}

double minus(double a, double b)
{
    const auto x = scaledWide(a, 6);
    const auto y = scaledWide(b, 6);
    if (!x || !y) return a - b;
    return fromScaledWide(*x - *y, 6);
}

QString decimalText(double value, int maxPlaces)
{
    const auto scaled = scaledWide(value, maxPlaces);
    if (!scaled) return QString::number(value, 'g', 17);
    // The sign is left off until the end so that it does not count in the padding.
    QString text = digitsOf(*scaled < 0 ? -*scaled : *scaled);
    if (maxPlaces > 0) {
        // Padding guarantees a digit before the point: 0.05 at three places is "50", then "0050",
        // "0.050" and finally "0.05".
        text = text.rightJustified(maxPlaces + 1, QLatin1Char('0'));
        text.insert(text.size() - maxPlaces, QLatin1Char('.'));
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // Looks at the scaled number, so -0.0004 at three places gives "0" and not "-0".
    if (*scaled < 0) text.prepend(QLatin1Char('-'));
    return text;
}

double checkedAmount(double amount, const char* key)
{
    if (!isAmountInRange(amount)) {
        throw JsonFormatError(QStringLiteral("key \"%1\": the amount is out of range").arg(QString::fromUtf8(key)));
    }
    return amount;
}

std::optional<double> checkedAmount(const std::optional<double>& amount, const char* key)
{
    // An absent amount passes through unchecked and stays absent.
    if (amount) checkedAmount(*amount, key);
    return amount;
}

double checkedQuantity(double quantity, const char* key)
{
    // Only the size is limited; a negative quantity within the range is accepted.
    if (!isQuantityInRange(quantity)) {
        throw JsonFormatError(QStringLiteral("key \"%1\": the quantity is out of range").arg(QString::fromUtf8(key)));
    }
    return quantity;
}

} // namespace zarn::money
