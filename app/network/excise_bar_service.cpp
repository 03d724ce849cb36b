/*
 * Lists the excise bar's orders and validates, adds and removes excise stamps on their lines. send
 * builds the headers for each try and repeats a request once after a 401; sendWrite wraps it for
 * adding and removing, with a mutation id from MutationTracker, and checkMutation turns a status
 * other than 200 into an exception. The server address is fixed when the service is constructed,
 * while the token is read again for each try. Answers are read leniently, so a missing or mistyped
 * text field becomes an empty string.
 */
#include "network/excise_bar_service.h"

#include "core/prefs.h"
#include "model/money.h"
#include "model/mutation_tracker.h"
#include "network/api_errors.h"
#include "network/auth_manager.h"
#include "network/http_transport.h"
#include "platform/uuid.h"

#include <cmath>

namespace zarn {

namespace {

// Given to each send separately: the repeat after a 401 starts with its own 15 seconds.
constexpr std::chrono::milliseconds kDeadline{15000};

// Tolerant readers: a value of another kind reads as absent.
std::optional<QString> asText(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> asInt(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    return json::truncatedInteger(*it);
}

std::optional<double> asDouble(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<bool> asBool(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Elements that are not objects are skipped one by one: [{...}, 5, null] gives a list of one. A
// missing key or a value that is no array gives an empty list.
template <typename T> QList<T> objectsOf(const Json& o, const char* key)
{
    QList<T> out;
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return out;
    for (const Json& element : *it) {
        if (element.is_object()) out.append(T::fromJson(element));
    }
    return out;
}

} // namespace

ExciseBarMark ExciseBarMark::fromJson(const Json& json)
{
    ExciseBarMark m;
    // Absent text turns into an empty string, so later code cannot tell a missing field from an
    // empty one.
    m.markIdentifier = asText(json, "markIdentifier").value_or(QString());
    m.barcode = asText(json, "barcode").value_or(QString());
    return m;
}

ExciseBarOrderLine ExciseBarOrderLine::fromJson(const Json& json)
{
    ExciseBarOrderLine l;
    l.name = asText(json, "name").value_or(QString());
    l.guidIdentifier = asText(json, "guidIdentifier").value_or(QString());
    l.nomenclatureName = asText(json, "nomenclatureName").value_or(QString());
    // This flag and the quantity stay optional, so "not sent" remains distinct from false and from
    // 0.
    l.requestExciseMarkBarcode = asBool(json, "requestExciseMarkBarcode");
    l.quantity = asDouble(json, "quantity");
    l.barcode = asText(json, "barcode").value_or(QString());
    l.marks = objectsOf<ExciseBarMark>(json, "marks");
    return l;
}

QList<ExciseBarMark> ExciseBarOrderLine::attachedMarks() const
{
    QList<ExciseBarMark> out;
    for (const auto& m : marks) {
        // The match is exact, letter case included: a mark for "AB-1" is not attached to the line
        // "ab-1".
        if (m.markIdentifier == guidIdentifier) out.append(m);
    }
    return out;
}

ExciseBarOrder ExciseBarOrder::fromJson(const Json& json)
{
    ExciseBarOrder o;
    // 0 stands for "no usable id"; getOrders leaves such orders out.
    o.id = asInt(json, "id").value_or(0);
    o.number = asText(json, "number").value_or(QString());
    o.guid = asText(json, "guid").value_or(QString());
    o.fullTableNumber = asText(json, "fullTableNumber").value_or(QString());
    o.tableName = asText(json, "tableName").value_or(QString());
    o.tableNumber = asDouble(json, "tableNumber");
    o.employeeName = asText(json, "employeeName").value_or(QString());
    o.createdDate = asText(json, "createdDate").value_or(QString());
    o.sum = money::checkedAmount(asDouble(json, "sum"), "sum");
    o.serviceFee = money::checkedAmount(asDouble(json, "serviceFee"), "serviceFee");
    o.lines = objectsOf<ExciseBarOrderLine>(json, "lines");
    return o;
}

ExciseBarHttpException ExciseBarHttpException::fromResponse(const ApiResponse& response)
{
    ExciseBarHttpException e;
    e.status = response.status;
    // The body only adds detail. If it is not JSON, or not an object, the exception still carries
    // the status, with code and message absent; a parse error must not hide the HTTP error.
    try {
        const Json j = parseJson(response.utf8Text());
        if (j.is_object()) {
            e.code = asText(j, "code");
            e.message = asText(j, "message");
        }
    } catch (const std::exception&) {
    }
    return e;
}

QString ExciseBarHttpException::toString() const
{
    // One arg call with three strings fills the places in a single pass, so a "%1" inside the
    // server's message stays as it is. Chained calls would treat it as another place to fill.
    return QStringLiteral("ExciseBarHttpException(http:%1 code:%2 msg:%3)")
        .arg(QString::number(status), code.value_or(QStringLiteral("null")), message.value_or(QStringLiteral("null")));
}

// A later change of the preference reaches only a service constructed after it. The default
// refresh goes through the shared AuthManager, so it joins a refresh started by other requests and
// respects the quiet period.
ExciseBarService::ExciseBarService()
    : baseUrl_(normaliseBaseUrl(Prefs::getString(PrefKeys::baseUrl))),
      refresh_([]() { return AuthManager::instance().refreshTokens(); })
{}

QString ExciseBarService::normaliseBaseUrl(const QString& preference)
{
    QString base = preference.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.endsWith(QLatin1String("/api"))) base += QStringLiteral("/api");
    return base + QLatin1Char('/');
}

QCoro::Task<ApiResponse> ExciseBarService::send(QByteArray method, QString path, QByteArray body, QString mutationId)
{
    // Called once per send, so the repeat carries the token stored by the refresh. The captured
    // mutationId is a parameter and lives in the coroutine's frame until send ends.
    auto headers = [&mutationId]() {
        HttpHeaders h{qMakePair(QByteArray("Content-Type"), QByteArray("application/json")),
                      qMakePair(QByteArray("Authorization"), Prefs::getString(PrefKeys::token).toUtf8())};
        if (!mutationId.isEmpty()) h.append(qMakePair(QByteArray("X-Mutation-Id"), mutationId.toUtf8()));
        return h;
    };
    const QString url = baseUrl_ + path;
    ApiResponse first = co_await HttpTransport::send(method, url, headers(), body, kDeadline);
    // An empty refresh function switches the repeat off, and the 401 goes to the caller.
    if (first.status != 401 || !refresh_) co_return first;
    // The coroutine is started from a local copy: setRefresh may replace refresh_ during the wait,
    // and a lambda coroutine must not lose the function object it runs from.
    const Refresh refresh = refresh_;
    const bool refreshed = co_await refresh();
    if (!refreshed) co_return first;
    ApiResponse second = co_await HttpTransport::send(method, url, headers(), body, kDeadline);
    co_return second;
}

QCoro::Task<ApiResponse> ExciseBarService::sendWrite(QString path, QByteArray body)
{
    // A stamp recorded by a request that got no answer is on the order all the same: the second
    // try carries the first one's mutation id, and the server answers instead of refusing the
    // stamp as used.
    const QString request = path + QLatin1Char('\n') + QString::fromUtf8(body);
    auto& tracker = MutationTracker::instance();
    // A pending id is looked up by path and body together, so the same stamp sent for order 7 and
    // for order 8 counts as two writes.
    const QString mutationId = tracker.idForWrite(request);
    ApiResponse r;
    try {
        r = co_await send("POST", path, body, mutationId);
    } catch (const TransportException&) {
        // Only a transport failure leaves the outcome unknown, so only then is the id kept for the
        // next identical write.
        tracker.writeUnanswered(request, mutationId);
        throw;
    }
    // A refusal is an answer too; checkMutation looks at the status after this.
    tracker.writeAnswered(request);
    co_return r;
}

// 400 and 409 have exception types of their own with details from the body. The rest, including a
// 401 that the refresh did not cure, becomes ExciseBarHttpException.
void ExciseBarService::checkMutation(const ApiResponse& response)
{
    if (response.status == 200) return;
    if (response.status == 400) throw ApiValidationException::fromBody(response.utf8Text());
    if (response.status == 409) throw VersionConflictException::fromBody(response.utf8Text());
    throw ExciseBarHttpException::fromResponse(response);
}

QCoro::Task<QList<ExciseBarOrder>> ExciseBarService::getOrders()
{
    const ApiResponse r = co_await send("GET", QStringLiteral("excise-bar/orders"), QByteArray(), QString());
    if (r.status != 200) throw ExciseBarHttpException::fromResponse(r);
    const Json j = parseJson(r.utf8Text());
    // Iterating a JSON object walks its values, so without this check {"orders": []} would pass as
    // a list with no orders.
    if (!j.is_array()) throw JsonFormatError(QStringLiteral("GET /excise-bar/orders: ожидался массив"));
    QList<ExciseBarOrder> orders;
    for (const Json& element : j) {
        if (!element.is_object()) continue;
        ExciseBarOrder order = ExciseBarOrder::fromJson(element);
        // Without an id of its own (none, 0, or a number no integer holds) an order would share
        // "order/0/…" with every other such order: the bar cannot act on it.
        if (order.id >= 1) orders.append(std::move(order));
    }
    co_return orders;
}

// Finishing without an exception means the stamp was accepted. The check goes through send with no
// mutation id, so MutationTracker does not follow it as a write.
QCoro::Task<> ExciseBarService::validateMark(QString barcode, QString guidIdentifier, qint64 orderId)
{
    Json body = Json::object();
    body["barcode"] = barcode.toStdString();
    body["orderId"] = orderId;
    body["guidIdentifier"] = guidIdentifier.toStdString();
    const ApiResponse r =
        co_await send("POST", QStringLiteral("excise-marks/validate"), dumpJsonBytes(body), QString());
    checkMutation(r);
}

QCoro::Task<> ExciseBarService::addMark(qint64 orderId, QString barcode, QString bottleBarcode, QString guidIdentifier)
{
    Json body = Json::object();
    body["guidIdentifier"] = guidIdentifier.toStdString();
    body["barcode"] = barcode.toStdString();
    // Left out when empty, so the server gets no bottle barcode instead of a blank one. The body
    // is part of the write's key: the same stamp with and without a bottle barcode makes two
    // different writes.
    if (!bottleBarcode.isEmpty()) body["bottleBarcode"] = bottleBarcode.toStdString();
    const ApiResponse r = co_await sendWrite(QStringLiteral("order/%1/excise-marks").arg(orderId), dumpJsonBytes(body));
    checkMutation(r);
}

// The body can equal that of addMark for the same stamp and line; the "/remove" in the path keeps
// the two writes apart in MutationTracker, so a removal does not take over the id of an unanswered
// addition.
QCoro::Task<> ExciseBarService::removeMark(qint64 orderId, QString barcode, QString guidIdentifier)
{
    Json body = Json::object();
    body["guidIdentifier"] = guidIdentifier.toStdString();
    body["barcode"] = barcode.toStdString();
    const ApiResponse r =
        co_await sendWrite(QStringLiteral("order/%1/excise-marks/remove").arg(orderId), dumpJsonBytes(body));
    checkMutation(r);
}

} // namespace zarn
