/*
 * Reads JSON, raises HTTP errors and rounds money. The readers in body are strict and throw an
 * HttpError that names the field, while textOf(), numberOf(), intOf() and boolOf() fall back
 * quietly on a missing or mistyped value. For money, scaled() turns a double into whole decimal
 * units, divide() rounds them and unscaled() turns them back, so that binary fractions do not
 * decide a rounding.
 */
#include "sim_json.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zarn::sim {

HttpError::HttpError(int status, const QString& code, const QString& message, Json extra)
    : status_(status), what_(QStringLiteral("HTTP %1 %2: %3").arg(status).arg(code, message).toStdString())
{
    body_ = Json::object();
    body_["code"] = str(code);
    body_["message"] = str(message);
    // Merged last, so a "code" or "message" in extra replaces the one set above. An extra that is
    // not an object is ignored.
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body_[it.key()] = it.value();
    }
}

// Never returns; callers rely on the throw and carry on without a return of their own.
void badRequest(const QString& code, const QString& message, Json extra)
{
    throw HttpError(400, code, message, std::move(extra));
}

void conflict(const QString& code, const QString& message, Json extra)
{
    throw HttpError(409, code, message, std::move(extra));
}

void notFound(const QString& code, const QString& message)
{
    throw HttpError(404, code, message);
}

void forbidden(const QString& message)
{
    throw HttpError(403, QStringLiteral("FORBIDDEN"), message);
}

namespace body {

namespace {
// As this never returns, the readers below can use their iterator right after the check.
[[noreturn]] void invalid(const char* key, const char* expected)
{
    badRequest(QStringLiteral("VALIDATION_ERROR"),
               QStringLiteral("field '%1' must be %2").arg(QLatin1String(key), QLatin1String(expected)),
               Json{{"field", key}});
}
} // namespace

// Counts open brackets outside strings in a plain loop, so depth is known before the parser runs.
// Whether the brackets pair up is left to the parser.
bool nestedDeeperThan(const QByteArray& bytes, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\') {
                ++i; // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Exactly limit levels are allowed: with a limit of 2, "[[" passes and the third
            // bracket returns true.
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            // Stops at zero, so stray closing brackets cannot make room for deeper nesting after
            // them.
            depth = std::max(0, depth - 1);
            break;
        default:
            break;
        }
    }
    return false;
}

Json parse(const QByteArray& bytes)
{
    // The size comes first, which also bounds the scan for depth.
    if (bytes.size() > kMaxBytes) {
        throw HttpError(413, QStringLiteral("TOO_LARGE"),
                        QStringLiteral("a JSON body is at most %1 bytes").arg(kMaxBytes));
    }
    if (nestedDeeperThan(bytes, kMaxDepth)) {
        badRequest(QStringLiteral("MALFORMED_BODY"),
                   QStringLiteral("body is nested deeper than %1 levels").arg(kMaxDepth));
    }
    // With exceptions turned off a syntax error gives a discarded value, which becomes a 400 here.
    Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded()) badRequest(QStringLiteral("MALFORMED_BODY"), QStringLiteral("body is not valid JSON"));
    return parsed;
}

Json parseObject(const QByteArray& bytes)
{
    Json parsed = parse(bytes);
    if (!parsed.is_object()) badRequest(QStringLiteral("MALFORMED_BODY"), QStringLiteral("body must be a JSON object"));
    return parsed;
}

QString requiredString(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) invalid(key, "a text");
    return qstr(it->get<std::string>());
}

// Null counts as missing, but a value of another type is still refused rather than replaced by the
// fallback.
QString optionalString(const Json& object, const char* key, const QString& fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string()) invalid(key, "a text");
    return qstr(it->get<std::string>());
}

double requiredNumber(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) invalid(key, "a number");
    const double value = it->get<double>();
    if (!std::isfinite(value)) invalid(key, "a finite number");
    return value;
}

std::optional<double> optionalNumber(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return requiredNumber(object, key);
}

qint64 requiredInt(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) invalid(key, "a whole number");
    // A whole number written with a fraction is accepted: 3.0 reads as 3, while 3.5 is refused.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!std::isfinite(value) || value != std::trunc(value)) invalid(key, "a whole number");
        return static_cast<qint64>(value);
    }
    return it->get<qint64>();
}

std::optional<qint64> optionalInt(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return requiredInt(object, key);
}

bool optionalBool(const Json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) invalid(key, "true or false");
    return it->get<bool>();
}

// Returns a reference into object, which has to outlive its use.
const Json& requiredArray(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) invalid(key, "an array");
    return *it;
}

const Json& requiredObject(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_object()) invalid(key, "an object");
    return *it;
}

} // namespace body

QString textOf(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

double numberOf(const Json& object, const char* key, double fallback)
{
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Drops the fraction toward zero, so 2.9 reads as 2 where requiredInt() would refuse it.
qint64 intOf(const Json& object, const char* key, qint64 fallback)
{
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? static_cast<qint64>(it->get<double>()) : fallback;
}

bool boolOf(const Json& object, const char* key, bool fallback)
{
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Local time to the second, with no zone in the text.
QString nowStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

namespace {

using Wide = __int128;

Wide pow10(int n)
{
    Wide r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// value × 10^places, half away from zero, from the shortest text that reads back as the value. Amounts
// and quantities of a restaurant stay far below the 10^18 this is exact for.
Wide scaled(double value, int places)
{
    // Zero has no digits to scale; NaN, infinity and sizes from 10^18 up give 0 as well.
    if (!std::isfinite(value) || value == 0 || std::fabs(value) >= 1e18) return 0;
    std::array<char, 64> buffer{};
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double: 1.005 becomes "1.005e+00".
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string text(buffer.data(), written.ptr);
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    const int exponent = std::stoi(text.substr(e + 1));
    Wide magnitude = 0;
    bool up = false;
    int index = 0;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (text[i] == '.') continue;
        // The power of ten this digit stands for after scaling. For 1.005 at two places the digits
        // 1, 0, 0, 5 get 2, 1, 0 and -1: the first three make 100 and the 5 rounds it up to 101.
        const int place = exponent - index + places;
        if (place >= 0) magnitude += (text[i] - '0') * pow10(place);
        // The first digit dropped settles half away from zero alone; those after it cannot change
        // the result.
        if (place == -1) up = text[i] >= '5';
        ++index;
    }
    if (up) ++magnitude;
    return negative ? -magnitude : magnitude;
}

// Expects a positive divisor. C++ division cuts toward zero, so floor takes one more off a
// negative value with a remainder: -7 by 2 gives -4. Otherwise half goes away from zero: -5 by 2
// gives -(5 + 1) / 2, which is -3.
Wide divide(Wide value, Wide divisor, bool floor)
{
    if (floor) return value / divisor - ((value % divisor != 0 && value < 0) ? 1 : 0);
    const Wide magnitude = (value < 0 ? -value : value) + divisor / 2;
    return value < 0 ? -(magnitude / divisor) : magnitude / divisor;
}

// Writes the units as text and lets strtod() find the nearest double: 101 at two places is
// "101e-2", read as 1.01. The text has no decimal point, so the locale's choice of one does not
// matter.
double unscaled(Wide units, int places)
{
    const bool negative = units < 0;
    Wide magnitude = negative ? -units : units;
    std::string digits;
    // Runs at least once, so that zero still gets a digit.
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    const std::string text = (negative ? "-" : "") + digits + "e-" + std::to_string(places);
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

// Goes by the decimal text: 1.005 gives 1.01, although the double itself lies slightly below
// 1.005.
double round2(double value)
{
    return unscaled(scaled(value, 2), 2);
}

// 12.5 times 1.5 is 12500000 * 1500000 = 18750000000000, which divided by 10^10 is 1875 kopecks,
// or 18.75.
double lineSum(double price, double quantity)
{
    // Six places each: the product is at twelve, kopecks at two.
    return unscaled(divide(scaled(price, 6) * scaled(quantity, 6), pow10(10), false), 2);
}

// For 0.99 at 5 percent and two places x is 99 * 5000000 = 495000000. Divided by 10^8 that is
// 4.95, so floor gives 0.04 and rounding 0.05. places may be at most 10, as pow10() returns 1 for
// a negative power.
double percentOf(double amount, double percent, int places, bool floor)
{
    // Kopecks times the percent at six places is the result at eight places of a kopeck.
    const Wide x = scaled(amount, 2) * scaled(percent, 6);
    return unscaled(divide(x, pow10(10 - places), floor), places);
}

} // namespace zarn::sim
