#include "platform/json.h"

#include <cmath>

namespace zarn {

Json parseJson(const QByteArray& bytes)
{
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonFormatError(QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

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
    throw JsonFormatError(QStringLiteral("key \"%1\": expected %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) {
        throw JsonFormatError(QStringLiteral("key \"%1\": the value is not an object").arg(QString::fromUtf8(key)));
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

qint64 toInt(const Json& v, const char* key)
{
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) wrongKind(key, "a number");
        return static_cast<qint64>(std::trunc(d));
    }
    wrongKind(key, "a number");
}

}  // namespace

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
    if (!v->is_number_integer()) wrongKind(key, "an integer");
    return v->get<qint64>();
}

qint64 optionalInt(const Json& object, const char* key, qint64 fallback)
{
    const Json* v = find(object, key);
    if (!v || v->is_null()) return fallback;
    return toInt(*v, key);
}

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

bool trueOnly(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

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
    if (!v->is_number_integer()) wrongKind(key, "an integer");
    return v->get<qint64>();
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

const Json& requiredArray(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    if (!v->is_array()) wrongKind(key, "a list");
    return *v;
}

}  // namespace json

}  // namespace zarn

void to_json(nlohmann::ordered_json& j, const QString& s) { j = s.toStdString(); }
void from_json(const nlohmann::ordered_json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
void to_json(nlohmann::json& j, const QString& s) { j = s.toStdString(); }
void from_json(const nlohmann::json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
