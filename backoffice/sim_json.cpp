#include "sim_json.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace zarn::sim {

HttpError::HttpError(int status, const QString& code, const QString& message, Json extra)
    : status_(status), what_(QStringLiteral("HTTP %1 %2: %3").arg(status).arg(code, message).toStdString())
{
    body_ = Json::object();
    body_["code"] = str(code);
    body_["message"] = str(message);
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body_[it.key()] = it.value();
    }
}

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
[[noreturn]] void invalid(const char* key, const char* expected)
{
    badRequest(QStringLiteral("VALIDATION_ERROR"),
               QStringLiteral("field '%1' must be %2").arg(QLatin1String(key), QLatin1String(expected)),
               Json{{"field", key}});
}
} // namespace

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
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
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
    if (bytes.size() > kMaxBytes) {
        throw HttpError(413, QStringLiteral("TOO_LARGE"),
                        QStringLiteral("a JSON body is at most %1 bytes").arg(kMaxBytes));
    }
    if (nestedDeeperThan(bytes, kMaxDepth)) {
        badRequest(QStringLiteral("MALFORMED_BODY"),
                   QStringLiteral("body is nested deeper than %1 levels").arg(kMaxDepth));
    }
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

QString nowStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace zarn::sim
