#pragma once

#include "sim_http.h"
#include "sim_store.h"

#include <QDateTime>
#include <QHash>

#include <optional>

namespace zarn::sim {

struct DemoEmployee;

// Device enrolment, PIN sign-in with rate limiting, and the access/refresh token pairs.
// Tokens are random and opaque; the store keeps only their hashes, so a stolen database signs
// nobody in.
class SimAuth
{
public:
    SimAuth(SimStore& store, int tokenTtlSeconds);

    // The key an administrator gives to a new terminal: from the option when given, else the one kept
    // in the database, else a new random one (kept from then on).
    void initRegistrationKey(const QString& fromOption);
    QString registrationKey() const;

    SimResponse registerDevice(const SimRequest& request);
    SimResponse login(const SimRequest& request);
    SimResponse refresh(const SimRequest& request);
    SimResponse logout(const SimRequest& request);
    SimResponse changePin(const SimRequest& request);

    // The signed-in employee of a request ("Authorization" holds the access token); throws 401.
    Json requireEmployee(const SimRequest& request);
    std::optional<Json> employeeForAccessToken(const QString& token);

    void setTokenTtl(int seconds) { tokenTtlSeconds_ = seconds; }
    int tokenTtl() const { return tokenTtlSeconds_; }
    void expireAccessTokens();
    void setPinLimit(int attempts, int lockSeconds);

    QList<DemoEmployee> demoEmployees() const;

    // Stores an employee with a hashed PIN; the demo staff also keep the PIN as a hint for the banner.
    static void storeEmployee(SimStore& store, const Json& employee, const QString& pin, bool demo);
    static QString hashSecret(const QString& salt, const QString& secret);

private:
    struct Attempts
    {
        int failures = 0;
        QDateTime lockedUntil;
    };

    Json issuePair(const QString& employeeGuid, const QString& device);
    void revokeRefresh(const QString& refreshHash);
    std::optional<QString> employeeGuidByPin(const QString& pin) const;
    void checkLock(const QString& who);
    void noteFailure(const QString& who);

    SimStore& store_;
    int tokenTtlSeconds_;
    int maxAttempts_ = 5;
    int lockSeconds_ = 30;
    QHash<QString, Attempts> attempts_;
};

} // namespace zarn::sim
