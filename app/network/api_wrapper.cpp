/*
 * Sends the terminal's authorised REST calls and answers a 401 with one token refresh and one
 * repeat. The GET, POST, PUT and DELETE helpers all go through sendWithRefresh, which builds the
 * headers anew for each try. commandPost adds a mutation id from MutationTracker, so that a
 * command repeated after a lost answer can be recognised. Statuses are handed back as they came;
 * checkOk, decodeOk and throwListMutation turn them into exceptions.
 */
#include "network/api_wrapper.h"

#include "core/prefs.h"
#include "network/api_errors.h"
#include "network/auth_manager.h"
#include "network/token_store.h"
#include "model/mutation_tracker.h"

#include <QCoroTimer>

namespace zarn {

QString ApiWrapper::baseUrl()
{
    // The address is stored as typed: "https://pos.example.ua/" must not become ".../" + "/api/".
    QString base = Prefs::getString(PrefKeys::baseUrl).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/api/");
}

HttpHeaders ApiWrapper::headers(const QString& mutationId)
{
    HttpHeaders h;
    h.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    h.append(qMakePair(QByteArray("Authorization"), Prefs::getString(PrefKeys::token).toUtf8()));
    if (!mutationId.isEmpty()) h.append(qMakePair(QByteArray("X-Mutation-Id"), mutationId.toUtf8()));
    return h;
}

QCoro::Task<ApiResponse> ApiWrapper::sendWithRefresh(QByteArray method, QString url, QByteArray body,
                                                     QString mutationId)
{
    // Taken before the send: another request may replace the token while this one is in flight,
    // and refreshTokensRejecting compares this value with the stored one to notice that.
    const QString sentAccess = TokenStore::access();
    ApiResponse first = co_await HttpTransport::send(method, url, headers(mutationId), body, kRequestDeadline);
    if (first.status != 401) co_return first;

    const bool refreshed = co_await AuthManager::instance().refreshTokensRejecting(sentAccess);
    if (!refreshed) co_return first;

    // headers() is called again because it reads the token anew. The mutation id stays the same,
    // so both tries name the same write.
    ApiResponse second = co_await HttpTransport::send(method, url, headers(mutationId), body, kRequestDeadline);
    if (second.status == 401) AuthManager::instance().reportRetryStill401();
    co_return second;
}

QCoro::Task<ApiResponse> ApiWrapper::authGet(QString url)
{
    ApiResponse r = co_await sendWithRefresh("GET", std::move(url), QByteArray(), QString());
    co_return r;
}

QCoro::Task<ApiResponse> ApiWrapper::authPost(QString url, QByteArray body, QString mutationId)
{
    ApiResponse r = co_await sendWithRefresh("POST", std::move(url), std::move(body), std::move(mutationId));
    co_return r;
}

QCoro::Task<ApiResponse> ApiWrapper::authPostJson(QString url, Json body, QString mutationId)
{
    ApiResponse r = co_await sendWithRefresh("POST", std::move(url), dumpJsonBytes(body), std::move(mutationId));
    co_return r;
}

QCoro::Task<ApiResponse> ApiWrapper::commandPost(QString url, Json body)
{
    const QByteArray bytes = dumpJsonBytes(body);
    // The URL is part of the key: the same body sent to another order's URL is a different
    // command.
    const QString request = url + QLatin1Char('\n') + QString::fromUtf8(bytes);
    auto& tracker = MutationTracker::instance();
    bool repeated = false;
    const QString mutationId = tracker.idForWrite(request, &repeated);
    ApiResponse r;
    // With kRepeatedCommandTries at 10, attempt runs from 0 to 10: at most 11 sends with 10 pauses
    // of one second between them.
    for (int attempt = 0;; ++attempt) {
        try {
            r = co_await sendWithRefresh("POST", url, bytes, mutationId);
        } catch (const TransportException&) {
            // Without an answer nobody knows whether the command was applied, so its id is kept
            // for the next identical request.
            tracker.writeUnanswered(request, mutationId);
            throw;
        }
        // The first try is still being applied: once it is, the server answers it as the first time.
        const bool stillApplying = repeated && r.status == 409 &&
                                   VersionConflictException::fromBody(r.utf8Text()).code ==
                                       QStringLiteral("DUPLICATE_SYNC");
        if (!stillApplying || attempt >= kRepeatedCommandTries) break;
        co_await QCoro::sleepFor(kRepeatedCommandPause);
    }
    tracker.writeAnswered(request);
    co_return r;
}

QCoro::Task<ApiResponse> ApiWrapper::authPut(QString url, Json body)
{
    ApiResponse r = co_await sendWithRefresh("PUT", std::move(url), dumpJsonBytes(body), QString());
    co_return r;
}

QCoro::Task<ApiResponse> ApiWrapper::authDelete(QString url)
{
    ApiResponse r = co_await sendWithRefresh("DELETE", std::move(url), QByteArray(), QString());
    co_return r;
}

void ApiWrapper::checkOk(const ApiResponse& response)
{
    if (response.status != 200) throw HttpStatusException(response.status, response.url);
}

Json ApiWrapper::decodeOk(const ApiResponse& response)
{
    // The status goes first: an error answer with a body that is not JSON must surface as an HTTP
    // error, not as a parse error.
    checkOk(response);
    return parseJson(response.text());
}

void ApiWrapper::throwListMutation(const ApiResponse& response)
{
    throw ListMutationException::fromBody(response.status, response.utf8Text());
}

} // namespace zarn
