#pragma once

#include "network/api_response.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zarn {

// Signs waiters in and keeps the session alive: sign-in with the device key and a PIN, the shared
// token refresh (one in flight at a time, throttled after refusals), sign-out and PIN change.
class AuthManager : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAuthDeadline{10000};
    static constexpr std::chrono::milliseconds kLogoutDeadline{5000};
    static constexpr int kRetryStill401QuietSeconds = 25;
    static constexpr int kDefaultRetryAfterSeconds = 60;

    static AuthManager& instance();

    // The server refused to continue the session: the terminal must return to the PIN screen.
    std::function<void()> onSessionLost;
    // A refresh changed the access token: the live channel reconnects with it.
    std::function<void()> onTokensRefreshed;

    // True when signed in, false when the PIN is refused; RateLimitedException on 429.
    QCoro::Task<bool> login(QString pin);
    // True when a new pair was stored. Every caller during a running refresh shares its result.
    QCoro::Task<bool> refreshTokens();
    // For a request refused with the access token it carried: when a refresh has replaced that token
    // meanwhile (its 401 came back after the refresh ended), the request only needs repeating.
    QCoro::Task<bool> refreshTokensRejecting(QString rejectedAccess);
    QCoro::Task<> logout();
    // True when changed, false when the old PIN is refused.
    QCoro::Task<bool> changePin(QString oldPin, QString newPin);
    // The request repeated after a refresh met 401 again: no refresh for a while.
    void reportRetryStill401();

    // The "retry-after" header in whole seconds; 60 when absent or not a whole number.
    static int retryAfter(const ApiResponse& response);

    std::optional<QDateTime> quietPeriodEnd() const { return quietUntil_; }
    bool refreshInFlight() const { return refreshing_; }

    // Time source, replaceable by tests.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    void resetForTest();

Q_SIGNALS:
    void refreshFinished(bool ok);

private:
    AuthManager() = default;

    QCoro::Task<bool> runRefresh();
    QCoro::Task<bool> applyPair(const ApiResponse& response);
    QCoro::Task<> die();
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    bool refreshing_ = false;
    std::optional<QDateTime> quietUntil_;
    std::function<QDateTime()> clock_;
};

} // namespace zarn
