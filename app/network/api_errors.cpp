/*
 * Turns the JSON body of a refused request into exception objects, and those objects into one-line
 * text. The factories return the exception instead of throwing it, so raising it is left to the
 * caller. They read the body through shared helpers that report a bad shape as an empty optional.
 * Availability conflicts are matched strictly and yield nothing on a mismatch, while the other
 * kinds always yield an object, perhaps with empty fields.
 */
#include "network/api_errors.h"

#include "platform/json.h"

#include <cmath>

namespace zarn {

namespace {

QString orNull(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

QString orNull(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// A real as the server's numbers print: whole values with ".0", others as they are.
QString realText(double v)
{
    // Whole values beyond 2^53 print in exponent form as they are; casting them to an integer
    // would be undefined past the 64-bit range.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
        // 3.0 prints as "3.0"; the integer cast is exact below the 2^53 limit.
        return QString::number(static_cast<qint64>(v)) + QStringLiteral(".0");
    }
    // Takes fractions, huge values, NaN and infinities; 17 significant digits are enough to tell
    // any two doubles apart.
    return QString::number(v, 'g', 17);
}

// Malformed text and valid JSON that is not an object, such as an array, end the same way:
// nullopt, with no parse error reaching the caller.
std::optional<Json> objectOf(const QString& text)
{
    try {
        Json j = parseJson(text);
        if (j.is_object()) return j;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A missing key, a null and a value of another type all give nullopt; an empty string still counts
// as a value.
std::optional<QString> textAt(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> intAt(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    return json::exactInteger(*it);
}

}  // namespace

// The URL goes in last, so percent escapes in it are not taken for placeholders. The base is built
// before url_, so the message has its copy before the move.
HttpStatusException::HttpStatusException(int status, QString url)
    : ZarnError(QStringLiteral("HTTP %1: %2").arg(status).arg(url)), status_(status), url_(std::move(url))
{
}

VersionConflictException VersionConflictException::fromBody(const QString& text)
{
    VersionConflictException e;
    const auto o = objectOf(text);
    if (!o) return e;
    // A value of another kind makes the whole body unreadable: all fields stay empty.
    const char* texts[] = {"code", "message"};
    const char* ints[] = {"orderId", "expectedVersion", "currentVersion"};
    for (const char* k : texts) {
        const auto it = o->find(k);
        if (it != o->end() && !it->is_null() && !it->is_string()) return e;
    }
    // Both loops finish before any field is set, so {"code":"X","orderId":"7"} loses its code too.
    // A null passes, as an absent key does.
    for (const char* k : ints) {
        const auto it = o->find(k);
        if (it != o->end() && !it->is_null() && !it->is_number_integer()) return e;
    }
    e.code = textAt(*o, "code");
    e.message = textAt(*o, "message");
    e.orderId = intAt(*o, "orderId");
    e.expectedVersion = intAt(*o, "expectedVersion");
    e.currentVersion = intAt(*o, "currentVersion");
    return e;
}

bool VersionConflictException::isSyncPending() const
{
    // An empty code equals neither string, so an unreadable body is not sync pending.
    return code == QStringLiteral("ORDER_SYNC_PENDING") || code == QStringLiteral("DUPLICATE_SYNC");
}

QString VersionConflictException::toString() const
{
    // One call fills all the placeholders in a single pass, so a "%1" inside the server's message
    // stays as it is.
    return QStringLiteral("VersionConflictException(code:%1 order:%2 exp:%3 cur:%4 msg:%5)")
        .arg(orNull(code), orNull(orderId), orNull(expectedVersion), orNull(currentVersion), orNull(message));
}

std::optional<AvailabilityConflictException> AvailabilityConflictException::tryFromBody(const QString& text)
{
    const auto o = objectOf(text);
    if (!o) return std::nullopt;
    const auto code = textAt(*o, "code");
    if (!code || (*code != QLatin1String("DISH_STOP_LISTED") && *code != QLatin1String("INSUFFICIENT_WHITE_LIST_QUANTITY"))) {
        return std::nullopt;
    }
    const auto guid = textAt(*o, "guidNomenclature");
    if (!guid || guid->isEmpty()) return std::nullopt;
    const auto requested = o->find("requested");
    const auto available = o->find("available");
    // Both amounts must be JSON numbers, since zero is a real quantity and cannot stand for a
    // missing one.
    if (requested == o->end() || !requested->is_number() || available == o->end() || !available->is_number()) {
        return std::nullopt;
    }
    AvailabilityConflictException e;
    e.code = *code;
    e.guidNomenclature = *guid;
    e.requested = requested->get<double>();
    e.available = available->get<double>();
    return e;
}

QString AvailabilityConflictException::toString() const
{
    return QStringLiteral("AvailabilityConflictException(code:%1 guid:%2 requested:%3 available:%4)")
        .arg(code, guidNomenclature, realText(requested), realText(available));
}

ApiValidationException ApiValidationException::fromBody(const QString& text)
{
    ApiValidationException e;
    const auto o = objectOf(text);
    if (!o) return e;
    // Unlike in a version conflict, a field of the wrong type is dropped alone and the other is
    // kept.
    e.code = textAt(*o, "code");
    e.message = textAt(*o, "message");
    return e;
}

QString ApiValidationException::toString() const
{
    return QStringLiteral("ApiValidationException(code:%1 msg:%2)").arg(orNull(code), orNull(message));
}

ListMutationException ListMutationException::fromBody(int status, const QString& text)
{
    ListMutationException e;
    // Set before parsing, so the status survives an unreadable body.
    e.statusCode = status;
    const auto o = objectOf(text);
    if (!o) return e;
    e.code = textAt(*o, "code");
    e.message = textAt(*o, "message");
    // Field errors are read from the top level of the body, under these two keys; empty texts are
    // skipped.
    for (const char* field : {"guidNomenclature", "quantity"}) {
        const auto v = textAt(*o, field);
        if (v && !v->isEmpty()) e.fieldErrors.insert(QString::fromLatin1(field), *v);
    }
    return e;
}

QString ListMutationException::toString() const
{
    QStringList fields;
    // QMap iterates in key order, so the text does not depend on insertion order.
    for (auto it = fieldErrors.cbegin(); it != fieldErrors.cend(); ++it) {
        fields.append(QStringLiteral("%1: %2").arg(it.key(), it.value()));
    }
    return QStringLiteral("ListMutationException(http:%1 code:%2 msg:%3 fields:{%4})")
        .arg(QString::number(statusCode), orNull(code), orNull(message), fields.join(QStringLiteral(", ")));
}

}  // namespace zarn
