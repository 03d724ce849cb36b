#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

namespace zarn::sim {

using Json = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

inline std::string str(const QString& text)
{
    return text.toStdString();
}
inline QString qstr(const std::string& text)
{
    return QString::fromStdString(text);
}

// A refusal that travels up to the router and becomes an HTTP answer with a {"code", "message", ...} body.
class HttpError : public std::exception
{
public:
    HttpError(int status, const QString& code, const QString& message, Json extra = Json::object());

    int status() const { return status_; }
    const Json& body() const { return body_; }
    HeaderList headers;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int status_;
    Json body_;
    std::string what_;
};

[[noreturn]] void badRequest(const QString& code, const QString& message, Json extra = Json::object());
[[noreturn]] void conflict(const QString& code, const QString& message, Json extra = Json::object());
[[noreturn]] void notFound(const QString& code, const QString& message);
[[noreturn]] void forbidden(const QString& message);

// Readers of request bodies: a missing key or a wrong kind of value is a 400 naming the key.
namespace body {
// Far above any real order or menu; what lies deeper is refused before anything is built from it, since
// copying and writing out JSON recurse once per level.
constexpr int kMaxDepth = 64;
// Larger than any real order, reference list or menu; photos travel as multipart, not JSON.
constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;

// True when an array or object in the text lies more than limit levels deep. Counts without recursion, so
// any input is safe to ask about.
bool nestedDeeperThan(const QByteArray& bytes, int limit);
// Any JSON value; 400 MALFORMED_BODY when it is not JSON or too deep, 413 TOO_LARGE when too long.
Json parse(const QByteArray& bytes);
Json parseObject(const QByteArray& bytes);
QString requiredString(const Json& object, const char* key);
QString optionalString(const Json& object, const char* key, const QString& fallback = {});
double requiredNumber(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
qint64 requiredInt(const Json& object, const char* key);
std::optional<qint64> optionalInt(const Json& object, const char* key);
bool optionalBool(const Json& object, const char* key, bool fallback = false);
const Json& requiredArray(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);
} // namespace body

// Tolerant readers of stored records (which the simulator wrote itself).
QString textOf(const Json& object, const char* key);
double numberOf(const Json& object, const char* key, double fallback = 0.0);
qint64 intOf(const Json& object, const char* key, qint64 fallback = 0);
bool boolOf(const Json& object, const char* key, bool fallback = false);

QString newUuid();
// Local time stamp as the back office writes it: 2026-12-15T14:03:11.
QString nowStamp();
// Money as the back office's database keeps it: numeric, not binary. A JSON number is the decimal its
// shortest text says (29.00 × 0.345 is 10.005, not 10.004999999999999), and amounts are rounded to
// kopecks half away from zero.
double round2(double value);
// price × quantity in whole kopecks.
double lineSum(double price, double quantity);
// percent % of the amount, unrounded to any place; `places` decimals of it kept by the caller's rule:
// floor or half away from zero at whole hryvnias (0), tens of kopecks (1) or kopecks (2).
double percentOf(double amount, double percent, int places, bool floor);

} // namespace zarn::sim
