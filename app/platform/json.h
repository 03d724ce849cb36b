#pragma once

#include "platform/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace zarn {

// All JSON in the terminal keeps key order as written.
using Json = nlohmann::ordered_json;

// nlohmann's own QString bridge is not there; these keep the UTF-8 conversions in one place.
inline QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}
inline std::string toStd(const QString& s)
{
    return s.toStdString();
}

// Deepest nesting of arrays and objects that parseJson accepts; real orders and menus stay far below.
inline constexpr int kMaxJsonDepth = 128;

// Parses a JSON text; throws JsonFormatError with the parser's position on bad input, and on a text
// nested deeper than kMaxJsonDepth.
Json parseJson(const QString& text);
Json parseJson(const QByteArray& bytes);
// Compact text of a JSON value (broken UTF-8 inside strings is replaced, never thrown).
QString dumpJson(const Json& value);
QByteArray dumpJsonBytes(const Json& value);

namespace json {

// Readers used by the fromJson functions. "required" ones throw JsonFormatError naming the key
// when the key is absent or holds another kind of value; "optional" ones answer the fallback when
// the key is absent or null, and throw when it holds another kind of value.
QString requiredString(const Json& object, const char* key);
QString optionalString(const Json& object, const char* key, const QString& fallback = QString());
qint64 requiredInt(const Json& object, const char* key);
qint64 optionalInt(const Json& object, const char* key, qint64 fallback);
double optionalDouble(const Json& object, const char* key, double fallback);
bool optionalBool(const Json& object, const char* key, bool fallback);
// True only when the key holds JSON true; anything else (absent, null, "true", 1) is false.
bool trueOnly(const Json& object, const char* key);
const Json& requiredObject(const Json& value, const char* what);

// More readers in the same spirit. "Number" ones accept any JSON number; "truncated" ones cut a
// real towards zero. The "maybe" ones answer std::nullopt for an absent or null key.
bool requiredBool(const Json& object, const char* key);
double requiredNumber(const Json& object, const char* key);
qint64 requiredTruncatedInt(const Json& object, const char* key);
std::optional<QString> maybeString(const Json& object, const char* key);
std::optional<qint64> maybeInt(const Json& object, const char* key);
std::optional<qint64> maybeTruncatedInt(const Json& object, const char* key);
std::optional<double> maybeNumber(const Json& object, const char* key);
std::optional<bool> maybeBool(const Json& object, const char* key);
// The value under key when it is present and not null; throws when it is not an object / array.
const Json* maybeObject(const Json& object, const char* key);
const Json* maybeArray(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);

// A JSON number as a 64-bit integer, or nullopt when it is of another kind or does not fit (an
// unsigned above the signed range, a real such as 1e300). "exact" takes integers only; "truncated"
// also takes reals, cut towards zero.
std::optional<qint64> exactInteger(const Json& v);
std::optional<qint64> truncatedInteger(const Json& v);
// An integer read from JSON narrowed to int; throws JsonFormatError naming the key when it does not fit.
int toInt32(qint64 value, const char* key);

// An absent optional is written as null. (A double keeps its fractional part in the text: 12.0.)
template <typename T> Json orNull(const std::optional<T>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

} // namespace json

} // namespace zarn

// nlohmann conversions for QString, so Json values can be built from and read into QString.
void to_json(nlohmann::ordered_json& j, const QString& s);
void from_json(const nlohmann::ordered_json& j, QString& s);
void to_json(nlohmann::json& j, const QString& s);
void from_json(const nlohmann::json& j, QString& s);
