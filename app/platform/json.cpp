/*
 * Turns text into JSON values and back, and reads typed fields out of them, reporting bad text or
 * a badly typed field as JsonFormatError. Both parseJson overloads end in the byte version, which
 * checks the nesting before the parser builds a value. The field readers share one path: find
 * looks the key up, the reader decides what absent and null mean, and a kind check comes before
 * the value is taken. Integers then go through exactInteger or truncatedInteger, so a number that
 * does not fit qint64 is refused instead of wrapped.
 */
#include "platform/json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zarn {

namespace {

// Brackets inside strings do not count; the scan stops at the first level too deep, so a hostile
// text costs no more than its length.
bool nestedTooDeep(const QByteArray& bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            // The byte after a backslash is skipped whatever it is, so the middle quote in "a\"["
            // does not end the string and the bracket stays uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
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
            // With a limit of 128, the 128th open bracket still passes and the 129th ends the
            // scan.
            if (++depth > kMaxJsonDepth) return true;
            break;
        case ']':
        case '}':
            // A stray closing bracket can take depth below zero; that does no harm, because the
            // parser refuses such a text at that bracket.
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

Json parseJson(const QByteArray& bytes)
{
    // Writing, comparing and walking a value all recurse once per level: a value nested deeper than
    // any order or menu is refused before it exists, so none of them can run out of stack.
    if (nestedTooDeep(bytes)) {
        throw JsonFormatError(QStringLiteral("invalid JSON: nested deeper than %1 levels").arg(kMaxJsonDepth));
    }
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception& e) {
        // The library's exception type is shared by its ordered and unordered values, so this
        // catch also sees what Json::parse throws.
        throw JsonFormatError(QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Positions in the error message count UTF-8 bytes, not QString characters, since the text is
// converted first.
Json parseJson(const QString& text)
{
    return parseJson(text.toUtf8());
}

QString dumpJson(const Json& value)
{
    // Replace broken UTF-8 rather than throw: a log line or cache must never fail on it.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray dumpJsonBytes(const Json& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace json {

namespace {

[[noreturn]] void wrongKind(const char* key, const char* expected)
{
    throw JsonFormatError(
        QStringLiteral("key \"%1\": expected %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

// Answers nullptr only for an absent key; a key holding null gives a pointer to that null, so
// callers test for it themselves. The pointer leads into object and is good only while object
// lives unchanged.
const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) {
        throw JsonFormatError(QStringLiteral("key \"%1\": the value is not an object").arg(QString::fromUtf8(key)));
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void outOfRange(const char* key)
{
    throw JsonFormatError(QStringLiteral("key \"%1\": the number is out of range").arg(QString::fromUtf8(key)));
}

// The kind is checked first, so an empty result from truncatedInteger can only mean out of range.
// 12.9 gives 12 and -12.9 gives -12.
qint64 toInt(const Json& v, const char* key)
{
    if (!v.is_number()) wrongKind(key, "a number");
    const auto n = truncatedInteger(v);
    if (!n) outOfRange(key);
    return *n;
}

// A number written as 12.0 is stored as a real and refused here, although its value is whole.
qint64 toExactInt(const Json& v, const char* key)
{
    if (!v.is_number_integer()) wrongKind(key, "an integer");
    const auto n = exactInteger(v);
    if (!n) outOfRange(key);
    return *n;
}

} // namespace

// A key holding null counts as present, so it fails as "expected a text" rather than as "is
// required".
QString requiredString(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    if (!v->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

QString optionalString(const Json& object, const char* key, const QString& fallback)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

qint64 requiredInt(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    return toExactInt(*v, key);
}

// Unlike requiredInt and maybeInt, this one cuts reals: 12.5 is read as 12 here and throws there.
qint64 optionalInt(const Json& object, const char* key, qint64 fallback)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return fallback;
    return toInt(*v, key);
}

// Integers are accepted too and converted; beyond 2^53 the result may be rounded.
double optionalDouble(const Json& object, const char* key, double fallback)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) wrongKind(key, "a number");
    return v->get<double>();
}

bool optionalBool(const Json& object, const char* key, bool fallback)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) wrongKind(key, "true or false");
    return v->get<bool>();
}

// A wrong kind under key is simply false, but find still throws when object itself is not an
// object.
bool trueOnly(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Checks the value itself rather than a key in it; what is just the label for the message. The
// result is the same reference that came in, so it must not outlive the argument.
const Json& requiredObject(const Json& value, const char* what)
{
    if (!value.is_object()) {
        throw JsonFormatError(QStringLiteral("%1: expected an object").arg(QString::fromUtf8(what)));
    }
    return value;
}

bool requiredBool(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    if (!v->is_boolean()) wrongKind(key, "true or false");
    return v->get<bool>();
}

double requiredNumber(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    if (!v->is_number()) wrongKind(key, "a number");
    return v->get<double>();
}

qint64 requiredTruncatedInt(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    return toInt(*v, key);
}

std::optional<QString> maybeString(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) wrongKind(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<qint64> maybeInt(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return toExactInt(*v, key);
}

std::optional<qint64> maybeTruncatedInt(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return toInt(*v, key);
}

std::optional<double> maybeNumber(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) wrongKind(key, "a number");
    return v->get<double>();
}

std::optional<bool> maybeBool(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) wrongKind(key, "true or false");
    return v->get<bool>();
}

// Absent and null both give nullptr, while an empty object gives a valid pointer. The pointer
// leads into object and must not outlive it.
const Json* maybeObject(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) wrongKind(key, "an object");
    return v;
}

const Json* maybeArray(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_array()) wrongKind(key, "a list");
    return v;
}

// An empty list passes; null is refused as the wrong kind.
const Json& requiredArray(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    if (!v->is_array()) wrongKind(key, "a list");
    return *v;
}

std::optional<qint64> exactInteger(const Json& v)
{
    // The unsigned case must come first: is_number_integer is also true for unsigned values, and
    // reading those straight as qint64 would wrap. 9223372036854775807 passes, 9223372036854775808
    // gives nullopt.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer()) return v.get<qint64>();
    return std::nullopt;
}

std::optional<qint64> truncatedInteger(const Json& v)
{
    // Integers skip the double below, which would round large ones: 9007199254740993 would come
    // back as 9007199254740992.
    if (v.is_number_integer()) return exactInteger(v);
    if (!v.is_number_float()) return std::nullopt;
    const double d = std::trunc(v.get<double>());
    // 2^63 is exact in a double; the cast is defined only strictly inside these bounds.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is allowed because -2^63 fits in qint64; the upper is not, because the
    // largest qint64 is 2^63 - 1.
    if (!std::isfinite(d) || d < -limit || d >= limit) return std::nullopt;
    return static_cast<qint64>(d);
}

// 2147483647 passes and 2147483648 throws, where a bare cast would change the value.
int toInt32(qint64 value, const char* key)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) outOfRange(key);
    return static_cast<int>(value);
}

} // namespace json

} // namespace zarn

// nlohmann finds these conversions through the namespace of QString, so they must stay outside
// zarn. The ordered and the plain JSON value are different types, hence a pair for each.
void to_json(nlohmann::ordered_json& j, const QString& s)
{
    j = s.toStdString();
}
// A value that is not a string throws nlohmann's own type error here, not JsonFormatError.
void from_json(const nlohmann::ordered_json& j, QString& s)
{
    s = QString::fromStdString(j.get<std::string>());
}
void to_json(nlohmann::json& j, const QString& s)
{
    j = s.toStdString();
}
void from_json(const nlohmann::json& j, QString& s)
{
    s = QString::fromStdString(j.get<std::string>());
}
