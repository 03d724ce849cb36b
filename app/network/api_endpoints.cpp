// The back-office operations of ApiWrapper: orders, discounts, reference data, restriction
// lists, printing, photos, excise marks and registration.

#include "core/event_log.h"
#include "core/on_pool.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/token_store.h"
#include "platform/platform_services.h"
#include "platform/uuid.h"

#include <QHttpMultiPart>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace zarn {

namespace {

// The array check comes first because iterating a JSON object would walk its values and quietly
// yield records from the wrong shape. One element that T::fromJson rejects by throwing fails the
// whole list, so a caller gets a complete list or an exception, never a shortened one. The label
// ends up in the error text.
template <typename T> QList<T> readArray(const Json& array, const char* what)
{
    if (!array.is_array()) throw JsonFormatError(QStringLiteral("%1: expected an array").arg(QString::fromUtf8(what)));
    QList<T> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array)
        out.append(T::fromJson(element));
    return out;
}

// An order the server has not numbered (an id below 1) cannot be told apart from another such
// order, and every call about it would go to "order/0": a list leaves it out, a single answer
// carrying one is broken.
template <typename T> QList<T> numberedOrders(QList<T> records, qsizetype* dropped)
{
    // The size is taken before the removal so that the difference gives the number left out.
    // Records with ids 5, 0 and 7 come back as 5 and 7, in the same order, with dropped set to 1.
    // The pointer is written without a check and must not be null.
    const qsizetype before = records.size();
    records.removeIf([](const T& record) { return record.id < 1; });
    *dropped = before - records.size();
    return records;
}

// Reads the server's record and converts it to the app's order before testing the id, so the check
// covers whatever id the conversion produced. Throwing, rather than returning an order with id 0,
// keeps the callers from addressing later requests to an order that has no number.
OrderDetails numberedOrder(const Json& json)
{
    OrderDetails order = OrderDetailsApi::fromJson(json).toOrderDetails();
    if (order.id < 1) throw JsonFormatError(QStringLiteral("key \"id\": an order's id must be 1 or more"));
    return order;
}

// The two order lists decode on the pool and hand the count back beside the records; this runs
// afterwards in the awaiting coroutine. A count of 0 writes nothing, so a line in the log means
// that the screen shows fewer orders than the server sent.
void logDropped(const QString& what, qsizetype dropped)
{
    if (dropped > 0) log(QStringLiteral("%1: пропущено заказов без id: %2").arg(what).arg(dropped));
}

// GET of a reference list: logs "{text}: {status}, {length} bytes" and on failure "{text} error {error}".
template <typename T> QCoro::Task<QList<T>> getList(ApiWrapper& api, QString path, QString logText)
{
    // The path and the label are by-value parameters, so they live in the coroutine frame and are
    // still valid after the suspension. The ApiWrapper is held by reference and must outlive the
    // request.
    try {
        const ApiResponse r = co_await api.authGet(ApiWrapper::url(path));
        const QString text = r.text();
        log(QStringLiteral("%1: %2, %3 bytes").arg(logText).arg(r.status).arg(text.size()));
        ApiWrapper::checkOk(r);
        // Parsing stays inside the try block, so an answer of the wrong shape is logged under the
        // same label as a failed request. The path doubles as the name in the array error.
        co_return readArray<T>(parseJson(text), path.toUtf8().constData());
    } catch (const std::exception& e) {
        log(QStringLiteral("%1 error %2").arg(logText, errorText(e)));
        // A bare throw passes on the same exception object. Throwing e instead would slice it to
        // std::exception, and callers could no longer catch the specific types.
        throw;
    }
}

Json idBody(const char* key, const QString& value)
{
    // Builds the one-field body that several order commands share. Even an empty value is sent as
    // an empty string; leaving a key out or sending null has to be done by the caller.
    Json body = Json::object();
    body[key] = value.toStdString();
    return body;
}

// The refusals of the order commands, by family. The body's code tells a refusal apart from a
// failure (a discount refused while a manual one is active, an order being processed).
void refuseOrderLines(const ApiResponse& r, bool notFoundIsValidation)
{
    // The flag exists because 404 differs by command: deletePositions passes true and gets a
    // validation error with the server's text, while moving lines and the discount commands pass
    // false and leave 404 to checkOk. These tests must precede checkOk, which would otherwise
    // handle 400 and 409 before their bodies were turned into typed exceptions.
    if (r.status == 400 || (notFoundIsValidation && r.status == 404))
        throw ApiValidationException::fromBody(r.utf8Text());
    if (r.status == 409) throw VersionConflictException::fromBody(r.utf8Text());
    ApiWrapper::checkOk(r);
}

// Picks the type from the first bytes and not from the file name, so a PNG named photo.jpg is
// still sent as image/png. Whatever does not start with the PNG mark is labelled JPEG, including
// an empty array.
QByteArray imageContentType(const QByteArray& bytes)
{
    static const QByteArray pngMagic("\x89PNG", 4);
    return bytes.startsWith(pngMagic) ? QByteArray("image/png") : QByteArray("image/jpeg");
}

// The part header of an uploaded file. The name comes from the user's file system: a quote or a
// line break in it would end the header early and let the rest pass for headers of its own, so
// those are percent-encoded as browsers do; everything else goes as UTF-8.
QByteArray fileDisposition(const QString& fileName)
{
    QByteArray escaped;
    for (const char c : fileName.toUtf8()) {
        // Comparing byte by byte is sound in UTF-8, because the bytes of a multi-byte character
        // are all above 0x7F and cannot equal a quote or a line break. A name such as a"b.png
        // becomes a%22b.png, while Cyrillic letters pass through unchanged.
        if (c == '"') {
            escaped += "%22";
        } else if (c == '\r') {
            escaped += "%0D";
        } else if (c == '\n') {
            escaped += "%0A";
        } else {
            escaped += c;
        }
    }
    return "form-data; name=\"file\"; filename=\"" + escaped + '"';
}

// The word used in log lines. It is kept apart from listPath, whose result goes into the request
// address, so rewording the log cannot change a URL.
QString listName(NomenclatureRestrictionList list)
{
    return list == NomenclatureRestrictionList::black ? QStringLiteral("black") : QStringLiteral("white");
}

// Both helpers test for black and treat everything else as white. A further value in the enum
// would therefore be sent to the white list until both are extended.
QString listPath(NomenclatureRestrictionList list)
{
    return list == NomenclatureRestrictionList::black ? QStringLiteral("blackList") : QStringLiteral("whiteList");
}

} // namespace

// Turns the answer to an accepted command into an order if it carries one. An empty result does
// not mean that the command failed: callers run refuseOrderLines first, so by then the change has
// been accepted and only the fresh copy of the order is missing.
std::optional<OrderDetails> ApiWrapper::parseCommandEcho(const QString& text)
{
    try {
        const Json j = parseJson(text);
        // The orderNomenclature key is what marks an answer as a full order. Without this test, a
        // short acknowledgement object would go on to the order reader.
        if (!j.is_object() || !j.contains("orderNomenclature")) return std::nullopt;
        // An order with an id below 1 makes numberedOrder throw, and the catch below turns that
        // into an empty result. The accepted command is thus not reported as an error because of a
        // poor echo.
        return numberedOrder(j);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Orders ----

QCoro::Task<QList<OrderDetails>> ApiWrapper::getOrderDetailsList()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("order/getAll")));
        const QString text = r.text();
        log(QStringLiteral("get_order_details_list: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        // Hundreds of documents on a busy floor: read off the UI thread so that the screen keeps answering.
        auto decode = onPool([text] {
            // The lambda owns its copy of the text and touches neither the wrapper nor the
            // response, so the pool thread shares no mutable state with the coroutine. Unnumbered
            // records are removed before conversion, so no work is spent on them.
            qsizetype dropped = 0;
            const QList<OrderDetailsApi> records =
                numberedOrders(readArray<OrderDetailsApi>(parseJson(text), "order/getAll"), &dropped);
            QList<OrderDetails> out;
            out.reserve(records.size());
            for (const auto& record : records)
                out.append(record.toOrderDetails());
            return std::pair{out, dropped};
        });
        // An exception from parsing on the pool is expected here, at the await, inside the try
        // block. The count travels back in the pair, which lets the logging take place after the
        // decoding has finished.
        const auto decoded = co_await decode;
        logDropped(QStringLiteral("get_order_details_list"), decoded.second);
        co_return decoded.first;
    } catch (const std::exception& e) {
        log(QStringLiteral("get_order_details_list error %1").arg(errorText(e)));
        throw;
    }
}

// Fetches a single order. The status is checked before parsing, so an error page is reported by
// its status and not as broken JSON. An order without a usable id is an exception here, where the
// list calls would just leave it out.
QCoro::Task<OrderDetails> ApiWrapper::getOrderDetails(qint64 id)
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("order/byId/%1").arg(id)));
        const QString text = r.text();
        log(QStringLiteral("get order details: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        co_return numberedOrder(parseJson(text));
    } catch (const std::exception& e) {
        log(QStringLiteral("get order details error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QList<Order>> ApiWrapper::getOrders()
{
    try {
        const QString u = url(QStringLiteral("order/getList"));
        log(QStringLiteral("get_orders_url %1").arg(u));
        const ApiResponse r = co_await authGet(u);
        const QString text = r.text();
        log(QStringLiteral("get orders: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        // The same route as getOrderDetailsList, but through the lighter OrderApi record.
        // Filtering, converting and counting happen in one pool job, and the result is a pair so
        // that the dropped records can be logged after the await.
        auto decode = onPool([text] {
            qsizetype dropped = 0;
            const QList<OrderApi> records =
                numberedOrders(readArray<OrderApi>(parseJson(text), "order/getList"), &dropped);
            QList<Order> out;
            out.reserve(records.size());
            for (const auto& record : records)
                out.append(record.toOrder());
            return std::pair{out, dropped};
        });
        const auto decoded = co_await decode;
        logDropped(QStringLiteral("get orders"), decoded.second);
        co_return decoded.first;
    } catch (const std::exception& e) {
        log(QStringLiteral("get orders error %1").arg(errorText(e)));
        throw;
    }
}

// The shared body of createOrder and updateOrder. It turns the order into the server's record,
// posts it under the given mutation id, and returns the order as the server now holds it. Callers
// should go on with the returned order, since the one passed in lacks whatever the server
// assigned.
QCoro::Task<OrderDetails> ApiWrapper::writeOrder(bool create, OrderDetails order, QString mutationId)
{
    try {
        const QString u = url(create ? QStringLiteral("order/create") : QStringLiteral("order/update"));
        const QString body = dumpJson(OrderDetailsApi::fromOrderDetails(order).toJson());
        // Must come before the post. The coroutine suspends while the request is under way, and
        // the server can act on the mutation in that time; registering afterwards would leave a
        // gap in which the tracker does not know the id.
        MutationTracker::instance().registerMine(mutationId);
        // The order itself stays out of the log: its identity, its size and the answer's start.
        const QString sent = QStringLiteral("%1, %2 dishes, mutation %3, %4 chars")
                                 .arg(order.identityKey())
                                 .arg(order.dishes.size())
                                 .arg(mutationId)
                                 .arg(body.size());
        // A create is logged before sending as well as after, so an attempt that ends without an
        // answer still leaves the order's identity and mutation id in the log. An update is logged
        // once the answer is in.
        if (create) log(QStringLiteral("add order request body %1").arg(sent));
        const ApiResponse r = co_await authPost(u, body.toUtf8(), mutationId);
        // An accepted order is the order again; a refusal's text is what support needs to read.
        const QString reply = r.status >= 200 && r.status < 300 ? QStringLiteral("%1 bytes").arg(r.body.size())
                                                                : logExcerpt(r.utf8Text());
        if (create) {
            log(QStringLiteral("add order request %1 %2").arg(u, sent));
            log(QStringLiteral("add order response %1 %2").arg(r.status).arg(reply));
        } else {
            log(QStringLiteral("update order request %1 %2").arg(u, sent));
            log(QStringLiteral("update order response %1 %2").arg(r.status).arg(reply));
        }
        // A 409 has two meanings. The body is first tried as an availability conflict, and if it
        // does not read as one, it is reported as a version conflict. Swapping the two would
        // report every 409 as a version conflict, as that branch throws unconditionally.
        if (r.status == 409) {
            const QString text = r.utf8Text();
            if (auto availability = AvailabilityConflictException::tryFromBody(text)) throw *availability;
            throw VersionConflictException::fromBody(text);
        }
        if (r.status == 400) throw ApiValidationException::fromBody(r.utf8Text());
        // By this point 400 and 409 have left with their own exception types, so decodeOk deals
        // with the remaining statuses and parses the body. An accepted write whose answer has no
        // usable id still ends in an exception, and a caller must not read that as proof that
        // nothing was saved.
        const Json answer = decodeOk(r);
        co_return numberedOrder(answer);
    } catch (const std::exception& e) {
        log(create ? QStringLiteral("add order error %1\n").arg(errorText(e))
                   : QStringLiteral("update order error %1 ").arg(errorText(e)));
        throw;
    }
}

// The flag true selects order/create. The order and the mutation id are taken by value and moved
// on, so the caller's own variables can change or go away while the request is running.
QCoro::Task<OrderDetails> ApiWrapper::createOrder(OrderDetails order, QString mutationId)
{
    OrderDetails result = co_await writeOrder(true, std::move(order), std::move(mutationId));
    co_return result;
}

// The counterpart of createOrder for an order the server already has; false selects order/update.
// A 409 from a competing change reaches the caller as an exception out of writeOrder, with no
// retry here.
QCoro::Task<OrderDetails> ApiWrapper::updateOrder(OrderDetails order, QString mutationId)
{
    OrderDetails result = co_await writeOrder(false, std::move(order), std::move(mutationId));
    co_return result;
}

QCoro::Task<> ApiWrapper::deletePositions(qint64 id, Json lines, QString reasonGuid)
{
    try {
        Json body = Json::object();
        // The caller builds the lines in the shape the server expects; they are moved into the
        // body without being inspected. The parameter is empty after this line and must not be
        // used again below.
        body["lines"] = std::move(lines);
        body["reasonGuid"] = reasonGuid.toStdString();
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/delete-positions").arg(id)), body);
        log(QStringLiteral("delete-positions %1: %2").arg(id).arg(r.status));
        // Passing true makes a 404 a validation error with the server's explanation, like a 400.
        refuseOrderLines(r, true);
    } catch (const std::exception& e) {
        log(QStringLiteral("delete-positions error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ApiWrapper::deleteOrderWithReason(qint64 id, std::optional<QString> reasonGuid)
{
    try {
        Json body = Json::object();
        // The key is present in both cases: a missing reason is sent as an explicit null, not left
        // out. An empty string would be different from null, as it counts as a given reason here.
        body["reasonGuid"] = reasonGuid ? Json(reasonGuid->toStdString()) : Json(nullptr);
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/delete-with-reason").arg(id)), body);
        // A conflict is handled ahead of the ordinary log line so that an excerpt of its body is
        // recorded before the exception takes over. Other refusals, 400 and 404 among them, have
        // no branch of their own and go to checkOk.
        if (r.status == 409) {
            log(QStringLiteral("delete-with-reason 409 body: %1").arg(logExcerpt(r.utf8Text())));
            throw VersionConflictException::fromBody(r.utf8Text());
        }
        log(QStringLiteral("delete-with-reason %1 (reason=%2): %3")
                .arg(id)
                .arg(reasonGuid.value_or(QStringLiteral("null")))
                .arg(r.status));
        checkOk(r);
    } catch (const std::exception& e) {
        log(QStringLiteral("delete-with-reason error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ApiWrapper::movePositions(qint64 id, Json lines, MoveTarget target)
{
    try {
        Json body = Json::object();
        body["lines"] = std::move(lines);
        // Each target field is sent only if the caller set it. A move to a new order at a table
        // may carry just lines, targetTableGuid and isNewOrder. The tests ask whether a value is
        // present, not what it is, so an isNewOrder of false and a guest count of 0 are still
        // sent.
        if (target.targetOrderGuid) body["targetOrderGuid"] = target.targetOrderGuid->toStdString();
        if (target.targetTableGuid) body["targetTableGuid"] = target.targetTableGuid->toStdString();
        if (target.isNewOrder) body["isNewOrder"] = *target.isNewOrder;
        if (target.targetNumberOfClients) body["targetNumberOfClients"] = *target.targetNumberOfClients;
        if (target.sourceNumberOfClients) body["sourceNumberOfClients"] = *target.sourceNumberOfClients;
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/move-positions").arg(id)), body);
        log(QStringLiteral("move-positions %1: %2").arg(id).arg(r.status));
        // With false, a 404 is left to checkOk, unlike in deletePositions. A 409 still becomes a
        // version conflict, which tells the caller that the lines it chose may be out of date.
        refuseOrderLines(r, false);
    } catch (const std::exception& e) {
        log(QStringLiteral("move-positions error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ApiWrapper::changeOrderEmployee(qint64 id, QString employeeGuid)
{
    try {
        const ApiResponse r = co_await commandPost(url(QStringLiteral("order/%1/change-employee").arg(id)),
                                                    idBody("employeeGuid", employeeGuid));
        log(QStringLiteral("change-employee %1 → %2: %3").arg(id).arg(employeeGuid).arg(r.status));
        // There are no typed refusals in this command: 400 and 409 get no branch here, so a caller
        // that needs the server's text for them would have to have one added before this check.
        checkOk(r);
    } catch (const std::exception& e) {
        log(QStringLiteral("change-employee error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ApiWrapper::reprintOncoming(qint64 id, QString oncomingTime)
{
    try {
        // Reprinting goes through authPostJson, while the commands around it use commandPost. The
        // time is passed on as the caller formatted it, with no parsing or check.
        const ApiResponse r = co_await authPostJson(url(QStringLiteral("order/%1/reprint-oncoming").arg(id)),
                                                    idBody("oncomingTime", oncomingTime));
        log(QStringLiteral("reprint-oncoming %1 (time=%2): %3").arg(id).arg(oncomingTime).arg(r.status));
        checkOk(r);
    } catch (const std::exception& e) {
        log(QStringLiteral("reprint-oncoming error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ApiWrapper::cancelPrecheck(qint64 id, QString reasonGuid)
{
    try {
        const ApiResponse r = co_await commandPost(url(QStringLiteral("order/%1/precheck-cancel").arg(id)),
                                                    idBody("reasonGuid", reasonGuid));
        log(QStringLiteral("precheck-cancel %1 (reason=%2): %3").arg(id).arg(reasonGuid).arg(r.status));
        // Completing without an exception is the whole answer: the body is not read, so a caller
        // that shows the order has to fetch it again to see the change.
        checkOk(r);
    } catch (const std::exception& e) {
        log(QStringLiteral("precheck-cancel error %1").arg(errorText(e)));
        throw;
    }
}

// ---- Discounts and service ----

QCoro::Task<std::optional<OrderDetails>> ApiWrapper::applyDiscount(qint64 id, QString discountMarkupTypeGuid)
{
    try {
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/apply-discount").arg(id)),
                                  idBody("discountMarkupTypeGuid", discountMarkupTypeGuid));
        log(QStringLiteral("apply-discount %1 → %2: %3").arg(id).arg(discountMarkupTypeGuid).arg(r.status));
        // Refusals must be sorted out before the echo is read. parseCommandEcho swallows its own
        // errors, so a refused discount that got that far would come back as an empty result and
        // look like an accepted one.
        refuseOrderLines(r, false);
        co_return parseCommandEcho(r.utf8Text());
    } catch (const std::exception& e) {
        log(QStringLiteral("apply-discount error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<std::optional<OrderDetails>> ApiWrapper::applyManualDiscount(qint64 id, bool isMarkup,
                                                                         std::optional<double> percent,
                                                                         QString reasonGuid, std::optional<double> sum)
{
    // A value counts as given only when it is above zero, so a form may pass 0 for the field that
    // is not in use. NaN fails the comparison too and counts as not given.
    const bool hasPercent = percent && *percent > 0;
    const bool hasSum = sum && *sum > 0;
    // Equal flags mean both or neither. Percent 10 with no sum passes; percent 0 with sum 50
    // passes and sends just the sum; percent 10 with sum 50 throws, as does leaving both out. The
    // check is made before the request, so a wrong call never reaches the server.
    if (hasPercent == hasSum) {
        throw ArgumentException(
            QStringLiteral("applyManualDiscount: должно быть задано ровно одно из percent/sum (>0)"));
    }
    // The reason is trimmed for this test alone, which catches a string of blanks; the body below
    // carries the text as it was given.
    if (reasonGuid.trimmed().isEmpty()) {
        throw ArgumentException(QStringLiteral("applyManualDiscount: причина ручной скидки обязательна"));
    }
    // Built outside the try block so that it is still there for the log line after the answer. A
    // markup goes to the same address as a discount and differs by the isMarkup flag, not by a
    // negative amount.
    Json body = Json::object();
    if (hasPercent) body["percent"] = *percent;
    if (hasSum) body["sum"] = *sum;
    body["isMarkup"] = isMarkup;
    body["reasonGuid"] = reasonGuid.toStdString();
    try {
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/apply-manual-discount").arg(id)), body);
        log(QStringLiteral("apply-manual-discount %1 (%2): %3").arg(id).arg(dumpJson(body)).arg(r.status));
        refuseOrderLines(r, false);
        co_return parseCommandEcho(r.utf8Text());
    } catch (const std::exception& e) {
        log(QStringLiteral("apply-manual-discount error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<std::optional<OrderDetails>> ApiWrapper::setServicePercent(qint64 id, double percent)
{
    try {
        Json body = Json::object();
        body["percent"] = percent;
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/service-percent").arg(id)), body);
        log(QStringLiteral("service-percent %1 → %2: %3").arg(id).arg(percent).arg(r.status));
        // A 400 or 409 leaves as a typed exception before the echo is read. An empty result after
        // this line therefore means that the percent was accepted and the order should be fetched
        // again.
        refuseOrderLines(r, false);
        co_return parseCommandEcho(r.utf8Text());
    } catch (const std::exception& e) {
        log(QStringLiteral("service-percent error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<std::optional<OrderDetails>> ApiWrapper::deleteDiscount(qint64 id, QString discountMarkupTypeGuid,
                                                                    bool manual)
{
    // Rejects a call that names both modes or neither. An empty guid with manual false gives true
    // == true and throws; a guid together with manual true gives false == false and throws. An
    // empty guid with manual true, or a guid with manual false, goes on.
    if (discountMarkupTypeGuid.isEmpty() == !manual) {
        throw ArgumentException(QStringLiteral("deleteDiscount: ровно один режим — discountMarkupTypeGuid ИЛИ manual"));
    }
    Json body = Json::object();
    // The check above leaves exactly one mode, so the body holds a single key. In manual mode the
    // guid is known to be empty and is not sent at all.
    if (manual) {
        body["manual"] = true;
    } else {
        body["discountMarkupTypeGuid"] = discountMarkupTypeGuid.toStdString();
    }
    try {
        const ApiResponse r =
            co_await commandPost(url(QStringLiteral("order/%1/delete-discount").arg(id)), body);
        log(QStringLiteral("delete-discount %1 (%2): %3").arg(id).arg(dumpJson(body)).arg(r.status));
        refuseOrderLines(r, false);
        co_return parseCommandEcho(r.utf8Text());
    } catch (const std::exception& e) {
        log(QStringLiteral("delete-discount error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QList<DiscountMarkupType>> ApiWrapper::getDiscountMarkupTypes()
{
    // The wrapper is passed on by reference, and awaiting the inner task here keeps this coroutine
    // alive until the list is complete. Errors arrive already logged by getList, so there is no
    // second try block.
    auto list = co_await getList<DiscountMarkupType>(*this, QStringLiteral("discount-markup-type/getAll"),
                                                     QStringLiteral("get discount types"));
    co_return list;
}

QCoro::Task<QList<RefusalReason>> ApiWrapper::getManualDiscountReasons()
{
    auto list = co_await getList<RefusalReason>(*this, QStringLiteral("manual-discount-reason/getAll"),
                                                QStringLiteral("get discount reasons"));
    co_return list;
}

// ---- Reference data ----

QCoro::Task<QString> ApiWrapper::getSettings()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("settings/getAll")));
        const QString text = r.text();
        log(QStringLiteral("get settings: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        // The settings are handed over as unparsed text. A broken document is therefore not
        // noticed here, and the caller has to deal with the parse error.
        co_return text;
    } catch (const std::exception& e) {
        log(QStringLiteral("get settings error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QString> ApiWrapper::getCashDate()
{
    try {
        const QString u = url(QStringLiteral("settings/getCashDate"));
        log(QStringLiteral("get CashDate request: %1").arg(u));
        const ApiResponse r = co_await authGet(u);
        const QString text = r.text();
        log(QStringLiteral("get CashDate response: %1 '%2'").arg(r.status).arg(text));
        checkOk(r);
        QString date = text;
        // Turns an ISO-style value into one with a blank: 2024-01-31T00:00:00 becomes 2024-01-31
        // 00:00:00. The replacement covers every capital T in the text, and nothing checks that
        // the answer is a date.
        date.replace(QLatin1Char('T'), QLatin1Char(' '));
        co_return date;
    } catch (const std::exception& e) {
        log(QStringLiteral("get CashDate error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<int> ApiWrapper::checkAuth()
{
    try {
        // Sends straight through HttpTransport with the current headers instead of authGet,
        // because the caller wants the bare status: a 401 comes back as the number 401. An
        // exception here means that no answer was obtained, which says nothing about the sign-in.
        const ApiResponse r = co_await HttpTransport::send("GET", url(QStringLiteral("settings/getCashDate")),
                                                           headers(), QByteArray(), kRequestDeadline);
        co_return r.status;
    } catch (const std::exception& e) {
        log(QStringLiteral("check auth error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<Employee> ApiWrapper::getCurrentEmployee()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("employee/current")));
        const QString text = r.text();
        log(QStringLiteral("get employee: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        co_return Employee::fromJson(parseJson(text));
    } catch (const std::exception& e) {
        log(QStringLiteral("get employee error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QList<Employee>> ApiWrapper::getOnShiftEmployees()
{
    auto list = co_await getList<Employee>(*this, QStringLiteral("employee/on-shift"), QStringLiteral("get on-shift"));
    co_return list;
}

QCoro::Task<QList<OrderTable>> ApiWrapper::getTables()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("tables/getAll")));
        log(QStringLiteral("get tables "));
        // decodeOk does the status check and the parsing in one step, so the array reader below
        // sees the body of an accepted answer only.
        const Json j = decodeOk(r);
        co_return readArray<OrderTable>(j, "tables/getAll");
    } catch (const std::exception& e) {
        log(QStringLiteral("get tables error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QList<OrderCategory>> ApiWrapper::getOrderCategories()
{
    auto list = co_await getList<OrderCategory>(*this, QStringLiteral("document-categories/getAll"),
                                                QStringLiteral("get OrderCategories"));
    co_return list;
}

QCoro::Task<QList<GuestCategory>> ApiWrapper::getGuestCategories()
{
    auto list = co_await getList<GuestCategory>(*this, QStringLiteral("categories-of-guests/getAll"),
                                                QStringLiteral("get GuestCategories"));
    co_return list;
}

QCoro::Task<QList<SourceOfAppeal>> ApiWrapper::getSourceOfAppeal()
{
    auto list = co_await getList<SourceOfAppeal>(*this, QStringLiteral("source-of-appeal/getAll"),
                                                 QStringLiteral("get SourceOfAppeal"));
    co_return list;
}

QCoro::Task<QList<RefusalReason>> ApiWrapper::getRefusalReasons()
{
    auto list = co_await getList<RefusalReason>(*this, QStringLiteral("refusal-reason/getAll"),
                                                QStringLiteral("get refusal reasons"));
    co_return list;
}

QCoro::Task<QString> ApiWrapper::getMenu()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("nomenclature-menu/getAll")));
        const QString text = r.text();
        log(QStringLiteral("get menu: %1, %2 bytes").arg(r.status).arg(text.size()));
        checkOk(r);
        // Like the settings, the menu is returned as text, and parsing it is the caller's task. A
        // normal return promises an accepted status, not valid JSON.
        co_return text;
    } catch (const std::exception& e) {
        log(QStringLiteral("get menu error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QString> ApiWrapper::getNomenclatureBarcodes()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("nomenclature-barcodes/getAll")));
        // The size is taken from the raw body, and the text is decoded only after the status
        // check, so a refused answer is not converted for nothing.
        log(QStringLiteral("get nomenclature barcodes: %1, %2 bytes").arg(r.status).arg(r.body.size()));
        checkOk(r);
        co_return r.utf8Text();
    } catch (const std::exception& e) {
        log(QStringLiteral("get nomenclature barcodes error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<QList<WhiteBlackListItem>> ApiWrapper::getWhiteList()
{
    auto list = co_await getList<WhiteBlackListItem>(*this, QStringLiteral("whiteList/getAll"),
                                                     QStringLiteral("get white list"));
    co_return list;
}

QCoro::Task<QList<WhiteBlackListItem>> ApiWrapper::getBlackList()
{
    auto list = co_await getList<WhiteBlackListItem>(*this, QStringLiteral("blackList/getAll"),
                                                     QStringLiteral("get black list"));
    co_return list;
}

QCoro::Task<QList<Printer>> ApiWrapper::getPrintersByOrder(QString operatingModeId)
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("workStation/byOMid/%1").arg(operatingModeId)));
        log(QStringLiteral("printers %1").arg(r.status));
        const Json j = decodeOk(r);
        // The label leaves out the mode id, so a format error reads the same for every operating
        // mode; the id is in the request address alone.
        co_return readArray<Printer>(j, "workStation/byOMid");
    } catch (const std::exception& e) {
        log(QStringLiteral("get printers error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<std::optional<Restaurant>> ApiWrapper::getRestaurant()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("restaurant/getAll")));
        const QString text = r.utf8Text();
        log(QStringLiteral("get restaurant: %1, %2 bytes").arg(r.status).arg(text.size()));
        // An empty result stands for a refusal, an empty list and a failed request alike, so this
        // call does not throw for them and the caller cannot tell them apart without the log.
        if (r.status != 200) co_return std::nullopt;
        const Json j = parseJson(text);
        // The emptiness test has to come before front(), which has no valid result on an empty
        // array. If the server lists several restaurants, the first one is used.
        if (!j.is_array() || j.empty()) co_return std::nullopt;
        co_return Restaurant::fromJson(j.front());
    } catch (const std::exception& e) {
        log(QStringLiteral("get restaurant error %1").arg(errorText(e)));
        co_return std::nullopt;
    }
}

// ---- Restriction lists ----

void ApiWrapper::validateWhiteListQuantity(double quantity)
{
    // Checked on the decimal text the number stands for (the shortest that reads back as it):
    // quantity × 1000 in doubles misses a whole number by more than any tolerance once the
    // quantity has eight digits (68472490.752).
    bool ok = std::isfinite(quantity) && quantity > 0 && quantity < 1e12;
    // The range test runs first, so the conversion sees a finite positive number below 1e12: at
    // most 12 digits before the point, which with 3 after it makes the 15 of decimal(15,3).
    if (ok) {
        std::array<char, 64> buffer{};
        // Without a precision argument, to_chars writes the shortest digits that read back as the
        // same double, and the fixed format rules out an exponent that would hide decimals. A tiny
        // value such as 1e-100 does not fit into 64 characters and is reported through ec.
        const auto written =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), quantity, std::chars_format::fixed);
        const std::string_view text(buffer.data(), written.ptr);
        const std::size_t point = text.find('.');
        // Counts the digits after the point. For 68472490.752 the text has 12 characters with the
        // point at index 8, so 12 - 8 - 1 = 3 and it passes; 0.0005 gives 6 - 1 - 1 = 4 and is
        // refused. A whole number has no point and passes.
        ok = written.ec == std::errc() && (point == std::string_view::npos || text.size() - point - 1 <= 3);
    }
    if (!ok) {
        throw ArgumentException(
            QStringLiteral("quantity: White-list quantity must be > 0 and fit decimal(15,3) (%1)").arg(quantity));
    }
}

QCoro::Task<WhiteBlackListItem> ApiWrapper::createRestrictionListEntry(NomenclatureRestrictionList list,
                                                                       QString guidNomenclature,
                                                                       std::optional<double> quantity)
{
    Json body = Json::object();
    body["guidNomenclature"] = guidNomenclature.toStdString();
    if (list == NomenclatureRestrictionList::white) {
        // A missing quantity is checked as 0 and so refused, which is what makes the dereference
        // on the next line valid. For the black list a quantity is neither checked nor sent, even
        // if the caller passed one.
        validateWhiteListQuantity(quantity.value_or(0));
        body["quantity"] = *quantity;
    }
    const ApiResponse r = co_await authPostJson(url(listPath(list)), body);
    log(QStringLiteral("create %1 list entry: %2").arg(listName(list)).arg(r.status));
    // Success is exactly 202 here; a 200 or 201 is handled as a refusal too. The entry is read
    // from the answer, so the caller gets the server's version of it with its id.
    if (r.status != 202) throwListMutation(r);
    co_return WhiteBlackListItem::fromJson(parseJson(r.utf8Text()));
}

QCoro::Task<WhiteBlackListItem> ApiWrapper::updateRestrictionListEntry(qint64 id, double quantity)
{
    // The path below is fixed to the white list, since that is the list whose entries carry a
    // quantity. The check runs before the request, as it does on creation, so both ways of setting
    // a quantity keep the same limits.
    validateWhiteListQuantity(quantity);
    Json body = Json::object();
    body["quantity"] = quantity;
    const ApiResponse r = co_await authPut(url(QStringLiteral("whiteList/%1").arg(id)), body);
    log(QStringLiteral("update white list entry %1: %2").arg(id).arg(r.status));
    if (r.status != 202) throwListMutation(r);
    co_return WhiteBlackListItem::fromJson(parseJson(r.utf8Text()));
}

QCoro::Task<ListDeleteAcceptedResponse> ApiWrapper::deleteRestrictionListEntry(NomenclatureRestrictionList list,
                                                                               qint64 id)
{
    // The id alone does not say which list it belongs to; the path does. The list argument must be
    // the one the entry was read from, or the request is addressed to the other list.
    const ApiResponse r = co_await authDelete(url(QStringLiteral("%1/%2").arg(listPath(list)).arg(id)));
    log(QStringLiteral("delete %1 list entry %2: %3").arg(listName(list)).arg(id).arg(r.status));
    if (r.status != 202) throwListMutation(r);
    co_return ListDeleteAcceptedResponse::fromJson(parseJson(r.utf8Text()));
}

// ---- Printing, photos, logo, excise, registration ----

QCoro::Task<bool> ApiWrapper::printMessage(PrintingData data)
{
    const QString u = url(QStringLiteral("printing/create"));
    const QByteArray body = dumpJsonBytes(data.toJson());
    // Declared outside the try block so that the status is examined after it. This separates the
    // two failures: an exception while sending puts the job in the queue, while an answer other
    // than 200 is reported as an error and is not queued.
    ApiResponse r;
    try {
        r = co_await authPost(u, body);
    } catch (const std::exception& e) {
        // Not lost: it waits in the resend queue until sendAllScheduledRequests delivers it.
        log(QStringLiteral("printMessage network err %1").arg(errorText(e)));
        Json headersJson = Json::object();
        for (const auto& h : headers()) {
            // The token is left out of the stored entry, because it may have been replaced by the
            // time the job is resent. Header names are compared without regard to case, as HTTP
            // treats them.
            if (h.first.compare("Authorization", Qt::CaseInsensitive) == 0) continue;
            headersJson[h.first.toStdString()] = h.second.toStdString();
        }
        Json entry = Json::object();
        entry["type"] = "post";
        entry["url"] = u.toStdString();
        // The headers are stored as JSON text inside a string field, not as a nested object, so a
        // reader of the queue has to parse them a second time. The body is the same serialized
        // text that was posted.
        entry["headers"] = headersJson.dump();
        entry["body"] = body.toStdString();
        entry["error"] = (errorText(e) + QStringLiteral(" ")).toStdString();
        entry["time"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        addToScheduledRequestList(entry);
        // A separate exception type tells the caller that the job is waiting in the queue.
        // Printing it again by hand on this error could produce it twice.
        throw PrintQueuedException(errorText(e));
    }
    log(QStringLiteral("printMessage %1 %2").arg(r.status).arg(logExcerpt(r.utf8Text())));
    if (r.status != 200) throw ZarnError(QStringLiteral("Response status code is %1").arg(r.status));
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> ApiWrapper::fetchPhotoBytes(QString guidNomenclature, bool master)
{
    const QString size = master ? QStringLiteral("master") : QStringLiteral("tile");
    ApiResponse r;
    try {
        // There are three outcomes: the bytes on 200, PhotoNotFoundException on 404, and an empty
        // result on other statuses or a failed request. This lets a caller remember that a dish
        // has no photo, yet try again after a passing failure.
        r = co_await authGet(url(QStringLiteral("nomenclature/%1/photo?size=%2").arg(guidNomenclature, size)));
    } catch (const std::exception& e) {
        log(QStringLiteral("fetchPhotoBytes error %1 (%2): %3").arg(guidNomenclature, size, errorText(e)));
        co_return std::nullopt;
    }
    if (r.status == 200) co_return r.body;
    if (r.status == 404) throw PhotoNotFoundException();
    log(QStringLiteral("fetchPhotoBytes %1 (%2): %3").arg(guidNomenclature, size).arg(r.status));
    co_return std::nullopt;
}

// Returns a reference to one process-wide value, so assigning through it changes the limit for
// later uploads and deletions. A transfer already started keeps the value it copied into its
// options.
std::chrono::milliseconds& ApiWrapper::transferStallLimit()
{
    static std::chrono::milliseconds limit = kTransferStallLimit;
    return limit;
}

QCoro::Task<ApiResponse> ApiWrapper::sendMultipartWithRefresh(QByteArray method, QString url, QByteArray bytes,
                                                              QString fileName, std::shared_ptr<TransferCancel> cancel)
{
    // Builds a new multipart for each attempt, so the retry does not depend on an object already
    // handed to the first send. The references point at parameters kept in the coroutine frame,
    // which stay valid across the awaits.
    auto build = [&bytes, &fileName]() {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, imageContentType(bytes));
        part.setRawHeader("Content-Disposition", fileDisposition(fileName));
        part.setBody(bytes);
        multipart->append(part);
        return multipart;
    };
    auto authOnly = []() {
        // The token is read when the lambda is called, so the second attempt picks up the
        // refreshed one. Content-Type is left out because a multipart type must name the boundary,
        // which belongs to the multipart object.
        return HttpHeaders{qMakePair(QByteArray("Authorization"), Prefs::getString(PrefKeys::token).toUtf8())};
    };
    // Uploads carry no total deadline (a large photo on a slow line may take its time), only the
    // stall limit: a server that takes the request and never answers does not hold it for ever.
    const std::chrono::milliseconds noDeadline{24 * 3600 * 1000};
    const TransferOptions options{transferStallLimit(), cancel};
    // Remembered before sending, because the stored token can change during a long upload. The
    // refresh is then told which token was refused, not whichever one happens to be stored when
    // the 401 arrives.
    const QString sentAccess = TokenStore::access();
    ApiResponse first = co_await HttpTransport::sendMultipart(method, url, authOnly(), build(), noDeadline, options);
    if (first.status != 401) co_return first;
    const bool refreshed = co_await AuthManager::instance().refreshTokensRejecting(sentAccess);
    // If the refresh fails, the original 401 goes back to the caller as an ordinary answer. After
    // a successful one there is a single retry, and its result is returned even if it is a 401
    // again, so this cannot loop.
    if (!refreshed) co_return first;
    ApiResponse second = co_await HttpTransport::sendMultipart(method, url, authOnly(), build(), noDeadline, options);
    co_return second;
}

QCoro::Task<QString> ApiWrapper::uploadDishPhoto(QString guidNomenclature, QByteArray bytes,
                                                 std::shared_ptr<TransferCancel> cancel)
{
    const QString u = url(QStringLiteral("nomenclature/%1/photo").arg(guidNomenclature));
    const ApiResponse r = co_await sendMultipartWithRefresh("PUT", u, bytes, QStringLiteral("photo.jpg"), cancel);
    log(QStringLiteral("uploadDishPhoto %1: %2").arg(guidNomenclature).arg(r.status));
    // A 400 and a 403 both carry a text for the user and become validation errors. Other statuses,
    // including a 401 left after the failed refresh, are reported by number with the address.
    if (r.status == 400 || r.status == 403) throw ApiValidationException::fromBody(r.utf8Text());
    if (r.status != 200) throw HttpStatusException(r.status, u);
    QString hash;
    // A body that does not parse is deliberately ignored here: the hash stays empty, and the test
    // below reports a broken body, a missing key, a wrong type and an empty string with one and
    // the same error.
    try {
        const Json j = parseJson(r.utf8Text());
        // The checks run from the outside in: an object, then the key, then its type. The key must
        // be known to exist before j["photoHash"], since a const Json cannot insert a missing one.
        if (j.is_object() && j.contains("photoHash") && j["photoHash"].is_string()) {
            hash = QString::fromStdString(j["photoHash"].get<std::string>());
        }
    } catch (const std::exception&) {
    }
    if (hash.isEmpty()) throw ZarnError(QStringLiteral("uploadDishPhoto: пустой photoHash в ответе"));
    co_return hash;
}

QCoro::Task<> ApiWrapper::deleteDishPhoto(QString guidNomenclature, std::shared_ptr<TransferCancel> cancel)
{
    const QString u = url(QStringLiteral("nomenclature/%1/photo").arg(guidNomenclature));
    const QString sentAccess = TokenStore::access();
    // Built from the very token kept in sentAccess, so the one sent and the one reported as
    // refused are the same. The retry below makes new headers, as these still hold the old value.
    const HttpHeaders authOnly{qMakePair(QByteArray("Authorization"), sentAccess.toUtf8())};
    // As an upload: no total deadline, the stall limit.
    const std::chrono::milliseconds noDeadline{24 * 3600 * 1000};
    const TransferOptions options{transferStallLimit(), cancel};
    ApiResponse r = co_await HttpTransport::send("DELETE", u, authOnly, QByteArray(), noDeadline, options);
    if (r.status == 401) {
        const bool refreshed = co_await AuthManager::instance().refreshTokensRejecting(sentAccess);
        // Without a refresh, r keeps the 401 and ends in the HttpStatusException at the bottom.
        // With one, r is replaced by the second answer, so the log and the status checks below see
        // the final outcome.
        if (refreshed) {
            const HttpHeaders fresh{qMakePair(QByteArray("Authorization"), Prefs::getString(PrefKeys::token).toUtf8())};
            r = co_await HttpTransport::send("DELETE", u, fresh, QByteArray(), noDeadline, options);
        }
    }
    log(QStringLiteral("deleteDishPhoto %1: %2").arg(guidNomenclature).arg(r.status));
    // Success is 204 alone; a 200 would fall through to the last throw. A 404 for a photo that is
    // already gone is likewise an exception, so a caller that does not mind has to catch it.
    if (r.status == 204) co_return;
    if (r.status == 400 || r.status == 403) throw ApiValidationException::fromBody(r.utf8Text());
    throw HttpStatusException(r.status, u);
}

QCoro::Task<std::optional<QByteArray>> ApiWrapper::getRestaurantLogo()
{
    try {
        const ApiResponse r = co_await authGet(url(QStringLiteral("restaurant/logo")));
        log(QStringLiteral("get restaurant logo: %1, %2 bytes").arg(r.status).arg(r.body.size()));
        // An empty result covers both a missing logo and a failed request, so the caller can go on
        // without a logo; the log keeps the difference.
        if (r.status != 200) co_return std::nullopt;
        co_return r.body;
    } catch (const std::exception& e) {
        log(QStringLiteral("get restaurant logo error %1").arg(errorText(e)));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ApiWrapper::uploadRestaurantLogo(QByteArray bytes, QString fileName)
{
    try {
        const ApiResponse r =
            co_await sendMultipartWithRefresh("POST", url(QStringLiteral("restaurant/logo")), bytes, fileName, nullptr);
        log(QStringLiteral("upload restaurant logo: %1, sent %2 bytes, resp: %3")
                .arg(r.status)
                .arg(bytes.size())
                .arg(r.utf8Text()));
        // The result is true for 200 alone. Refusals and exceptions both give false, so the caller
        // needs no try block but must test the value. The null cancel handle above means that this
        // upload offers its caller no way to stop it.
        co_return r.status == 200;
    } catch (const std::exception& e) {
        log(QStringLiteral("upload restaurant logo error %1").arg(errorText(e)));
        co_return false;
    }
}

QCoro::Task<> ApiWrapper::validateExciseMark(QString barcode, std::optional<QString> guidIdentifier,
                                             std::optional<qint64> orderId)
{
    try {
        Json body = Json::object();
        body["barcode"] = barcode.toStdString();
        // The order and the line are optional context: a key is left out when its value is absent,
        // so a mark can be checked by its barcode alone.
        if (orderId) body["orderId"] = *orderId;
        if (guidIdentifier) body["guidIdentifier"] = guidIdentifier->toStdString();
        const ApiResponse r = co_await authPostJson(url(QStringLiteral("excise-marks/validate")), body);
        log(QStringLiteral("excise-marks validate (%1): %2").arg(dumpJson(body)).arg(r.status));
        // A 400 carries the server's reason for refusing the mark and must be taken before
        // checkOk. Returning normally is the sign that the mark was accepted, so a caller must not
        // swallow the exception.
        if (r.status == 400) throw ApiValidationException::fromBody(r.utf8Text());
        checkOk(r);
    } catch (const std::exception& e) {
        log(QStringLiteral("excise-marks validate error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<bool> ApiWrapper::registerDevice(QString key)
{
    try {
        const auto& device = platform::PlatformServices::instance().deviceInfo();
        const QString name = device.computerName();
        const QString u = url(QStringLiteral("keysjournal/regkey"));
        log(QStringLiteral("reg request url %1").arg(u));
        Json mobileDevice = Json::object();
        mobileDevice["name"] = name.toStdString();
        mobileDevice["model"] = name.toStdString();
        mobileDevice["uniqueId"] = device.machineId().toStdString();
        mobileDevice["guid"] = nullptr;
        Json body = Json::object();
        body["apiKeyForReg"] = key.toStdString();
        body["mobileDevice"] = mobileDevice;
        // The terminal is not enrolled yet, so the request carries just the content type and goes
        // straight through HttpTransport, past the authorized helpers.
        const HttpHeaders onlyType{qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
        const ApiResponse r = co_await HttpTransport::send("POST", u, onlyType, dumpJsonBytes(body), kRequestDeadline);
        log(QStringLiteral("reg request %1").arg(u));
        log(QStringLiteral("reg response status %1").arg(r.status));
        const Json answer = decodeOk(r);
        if (!answer.is_object()) throw JsonFormatError(QStringLiteral("keysjournal/regkey: expected an object"));
        const auto message = answer.find("message");
        // A missing or null message is a refusal and gives false, while a message of another type
        // is a broken answer and throws. A caller can thus tell a rejected key from a server that
        // answers in an unexpected form.
        if (message == answer.end() || message->is_null()) co_return false;
        if (!message->is_string()) throw JsonFormatError(QStringLiteral("key \"message\": expected a text"));
        const QString apiKey = QString::fromStdString(message->get<std::string>());
        // An empty key signs nobody in: storing it would pass for a registration and leave the
        // terminal enrolled with nothing. It is a refusal like a missing one.
        if (apiKey.trimmed().isEmpty()) {
            log(QStringLiteral("reg response without an API key"));
            co_return false;
        }
        // Awaited before returning, so true is reported only once the call that stores the key has
        // completed. If it throws, the registration is reported as an error and not as a success.
        co_await Prefs::setStringAsync(PrefKeys::apiKey, apiKey);
        co_return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("register error %1").arg(errorText(e)));
        throw;
    }
}

} // namespace zarn
