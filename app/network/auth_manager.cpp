/*
 * Signs in and out, changes the PIN and renews the token pair. login, changePin and the refresh
 * store a new pair through applyPair; a refused login, a refused refresh and logout clear it. One
 * refresh runs at a time under the flag refreshing_, and callers that arrive meanwhile wait for
 * the signal refreshFinished and share its result. quietUntil_ holds off new refreshes after a 429
 * or after a repeated request met 401 again. Requests go straight to HttpTransport, because
 * ApiWrapper's helpers would answer a 401 by calling back into this class.
 */
#include "network/auth_manager.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/http_transport.h"
#include "network/token_store.h"
#include "platform/json.h"

#include <QCoroSignal>

namespace zarn {

namespace {

HttpHeaders jsonHeaders()
{
    return {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
}

} // namespace

AuthManager& AuthManager::instance()
{
    // Created at first use and never deleted, so no destructor runs at exit while a coroutine or
    // callback may still refer to it.
    static auto* manager = new AuthManager;
    return *manager;
}

int AuthManager::retryAfter(const ApiResponse& response)
{
    bool ok = false;
    // The header may also carry an HTTP date; that fails toInt and gives the default too.
    const int seconds = QString::fromLatin1(response.header("retry-after")).trimmed().toInt(&ok);
    return ok ? seconds : kDefaultRetryAfterSeconds;
}

// Both tokens are read and checked before either is stored, so a broken answer throws and leaves
// the old pair in place. The result tells whether the access token changed, not whether storing
// worked. The response is taken by reference and must outlive the coroutine, so callers await it
// at once.
QCoro::Task<bool> AuthManager::applyPair(const ApiResponse& response)
{
    const Json pair = parseJson(response.text());
    const QString access = json::requiredString(pair, "token");
    const QString refresh = json::requiredString(pair, "refreshToken");
    // Stored, a blank token would count as signed in and every request after it would be refused;
    // it is a broken answer, and nothing of it is kept.
    if (access.trimmed().isEmpty() || refresh.trimmed().isEmpty())
        throw JsonFormatError(QStringLiteral("token pair with a blank token"));
    // Compared before saveAccess overwrites the stored token; after it the two would be equal.
    const bool changed = access != TokenStore::access();
    TokenStore::saveAccess(access);
    co_await TokenStore::saveRefresh(refresh);
    co_return changed;
}

QCoro::Task<bool> AuthManager::login(QString pin)
{
    const QString url = ApiWrapper::url(QStringLiteral("v2/auth/login"));
    try {
        Json body = Json::object();
        body["pin"] = pin.toStdString();
        body["apikey"] = Prefs::getString(PrefKeys::apiKey).toStdString();
        const ApiResponse response =
            co_await HttpTransport::send("POST", url, jsonHeaders(), dumpJsonBytes(body), kAuthDeadline);
        log(QStringLiteral("auth login: %1").arg(response.status));
        if (response.status == 200) {
            co_await applyPair(response);
            co_return true;
        }
        // A refused PIN also drops the pair stored before, so the terminal is left without a
        // session. onSessionLost is not called here: the caller learns of it from the false
        // result.
        if (response.status == 401) {
            TokenStore::clearAccess();
            co_await TokenStore::clearRefresh();
            co_return false;
        }
        if (response.status == 429) throw RateLimitedException(retryAfter(response));
        throw HttpStatusException(response.status, url);
    } catch (const std::exception& e) {
        log(QStringLiteral("auth login error %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<bool> AuthManager::refreshTokens()
{
    // Within the quiet period no request is sent, and the caller is left with the 401 it already
    // has.
    if (quietUntil_ && now() < *quietUntil_) {
        log(QStringLiteral("auth refresh: 429-cooldown до %1 — пропуск").arg(EventLog::timestamp(*quietUntil_)));
        co_return false;
    }
    // Joining the running refresh keeps two requests from spending the same refresh token.
    if (refreshing_) {
        const bool shared = co_await qCoro(this, &AuthManager::refreshFinished);
        co_return shared;
    }
    refreshing_ = true;
    const bool ok = co_await runRefresh();
    // Lowered before the signal: a waiter that resumes and asks for another refresh would
    // otherwise find the flag up and wait for a signal that has already gone out.
    refreshing_ = false;
    Q_EMIT refreshFinished(ok);
    co_return ok;
}

QCoro::Task<bool> AuthManager::runRefresh()
{
    try {
        const std::optional<QString> refresh = co_await TokenStore::readRefresh();
        // With no refresh token stored nothing can renew the session, so it ends just as after a
        // refusal by the server.
        if (!refresh) {
            co_await die();
            co_return false;
        }
        Json body = Json::object();
        body["refreshToken"] = refresh->toStdString();
        const QString url = ApiWrapper::url(QStringLiteral("v2/auth/refresh"));
        const ApiResponse response =
            co_await HttpTransport::send("POST", url, jsonHeaders(), dumpJsonBytes(body), kAuthDeadline);
        log(QStringLiteral("auth refresh: %1").arg(response.status));
        if (response.status == 200) {
            // Clears a quiet period that has run out, or one that reportRetryStill401 set while
            // this request was under way.
            quietUntil_.reset();
            const bool changed = co_await applyPair(response);
            // Called once the pair is stored, so the callback can read the new token. An answer
            // that repeats the same access token does not trigger it.
            if (changed && onTokensRefreshed) onTokensRefreshed();
            co_return true;
        }
        if (response.status == 401) {
            co_await die();
            co_return false;
        }
        if (response.status == 429) {
            const int seconds = retryAfter(response);
            // A "retry-after" of 30 received at 12:00:00 holds refreshes off until 12:00:30.
            quietUntil_ = now().addSecs(seconds);
            log(QStringLiteral("auth refresh 429: cooldown %1с").arg(seconds));
            co_return false;
        }
        // Another status, such as 500, fails this refresh only: the tokens stay and no quiet
        // period starts, so the next call may try again.
        co_return false;
    } catch (const std::exception& e) {
        // Errors end as false here. An exception passing through refreshTokens would leave
        // refreshing_ set and the waiters without their signal.
        log(QStringLiteral("auth refresh error %1").arg(errorText(e)));
        co_return false;
    }
}

QCoro::Task<> AuthManager::die()
{
    // The tokens are cleared before the callback, so onSessionLost runs with the session already
    // gone.
    TokenStore::clearAccess();
    co_await TokenStore::clearRefresh();
    if (onSessionLost) onSessionLost();
}

QCoro::Task<bool> AuthManager::refreshTokensRejecting(QString rejectedAccess)
{
    const QString current = TokenStore::access();
    // A request sent with token A may get its 401 when B is already stored: the answer is true at
    // once and the caller repeats with B. While a refresh runs this shortcut is off, since
    // applyPair stores the access token before the refresh token is saved; the caller joins that
    // refresh instead.
    if (!refreshing_ && !current.isEmpty() && current != rejectedAccess) co_return true;
    const bool refreshed = co_await refreshTokens();
    co_return refreshed;
}

void AuthManager::reportRetryStill401()
{
    quietUntil_ = now().addSecs(kRetryStill401QuietSeconds);
    log(QStringLiteral("auth: retry после refresh снова 401 — cooldown 25с"));
}

// The refresh token is read before it is cleared, as the server needs it to end the session.
// Telling the server is best effort: its status is not looked at, an error is only logged, and the
// local tokens are cleared either way.
QCoro::Task<> AuthManager::logout()
{
    try {
        const std::optional<QString> refresh = co_await TokenStore::readRefresh();
        if (refresh) {
            Json body = Json::object();
            body["refreshToken"] = refresh->toStdString();
            const QString url = ApiWrapper::url(QStringLiteral("v2/auth/logout"));
            co_await HttpTransport::send("POST", url, jsonHeaders(), dumpJsonBytes(body), kLogoutDeadline);
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("auth logout error %1").arg(errorText(e)));
    }
    TokenStore::clearAccess();
    co_await TokenStore::clearRefresh();
}

QCoro::Task<bool> AuthManager::changePin(QString oldPin, QString newPin)
{
    const QString url = ApiWrapper::url(QStringLiteral("v2/auth/pin"));
    try {
        Json body = Json::object();
        body["oldPin"] = oldPin.toStdString();
        body["newPin"] = newPin.toStdString();
        HttpHeaders headers = jsonHeaders();
        headers.append(qMakePair(QByteArray("Authorization"), TokenStore::access().toUtf8()));
        const ApiResponse response =
            co_await HttpTransport::send("PUT", url, headers, dumpJsonBytes(body), kAuthDeadline);
        log(QStringLiteral("auth changePin: %1").arg(response.status));
        if (response.status == 200) {
            co_await applyPair(response);
            co_return true;
        }
        // A 401 is read as a refused old PIN, so unlike in login the stored tokens stay, and no
        // refresh is tried.
        if (response.status == 401) co_return false;
        if (response.status == 429) throw RateLimitedException(retryAfter(response));
        if (response.status == 400) throw ApiValidationException::fromBody(response.utf8Text());
        throw HttpStatusException(response.status, url);
    } catch (const std::exception& e) {
        log(QStringLiteral("auth changePin error %1").arg(errorText(e)));
        throw;
    }
}

void AuthManager::resetForTest()
{
    // The manager lives as long as the process, so this state would leak from one test into the
    // next. The callbacks and the stored tokens are not touched.
    refreshing_ = false;
    quietUntil_.reset();
    clock_ = nullptr;
}

} // namespace zarn
