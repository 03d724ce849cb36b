/*
 * Enrols terminals and signs employees in through a chain of secrets: the registration key earns a
 * device key, the device key with a PIN earns an access/refresh pair, and the refresh token earns
 * the next pair. Device keys and tokens are looked up in the store by their hash, while an
 * employee is found by trying the PIN against each record. Wrong PINs are counted in attempts_,
 * which lives in memory only, per device at sign-in and per employee at a PIN change.
 * initRegistrationKey() has to run before registerDevice() has a key to compare with.
 */
#include "sim_auth.h"

#include "sim_demo_data.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace zarn::sim {

namespace {

// Store collections owned by sign-in. None of the four is listed in restaurantCollections(), so
// clearing the collections named there leaves staff, enrolled devices and tokens in place.
const QString kEmployees = QStringLiteral("employees");
const QString kTokens = QStringLiteral("tokens");
const QString kDevices = QStringLiteral("devices");
const QString kMeta = QStringLiteral("meta");

// Base64url without padding gives 4 characters per 3 bytes: 32 bytes become 43 characters, 48
// become 64. The alphabet has no '+', '/' or '=', so a token fits in a header or a URL unescaped.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Unsalted, unlike hashSecret(): the same token has to give the same hash each time, because the
// hash is the record's key in the store. A random token is long enough to do without a salt.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The header carries the token exactly as it was issued; with a scheme word in front ("Bearer ...") it is
// not a token this server issued, and a terminal that adds one must find out here, not in production.
QString accessTokenOf(const SimRequest& request)
{
    return QString::fromUtf8(request.header("authorization")).trimmed();
}

// Compares with ASCII '0' to '9' because QChar::isDigit() would also accept digits of other
// scripts. "0412" passes; "123", "1234567" and "12a4" do not.
bool isPinFormat(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 6) return false;
    return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Milliseconds since the epoch, the unit of every "expiresAt" here; the token lifetime setting is
// in seconds and is multiplied by 1000 in issuePair().
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

SimAuth::SimAuth(SimStore& store, int tokenTtlSeconds) : store_(store), tokenTtlSeconds_(tokenTtlSeconds) {}

void SimAuth::initRegistrationKey(const QString& fromOption)
{
    // A key from the option overwrites the stored one, so it stays in force on later starts
    // without the option. A blank option counts as not given.
    if (!fromOption.trimmed().isEmpty()) {
        store_.put(kMeta, QStringLiteral("registrationKey"), str(fromOption.trimmed()));
        return;
    }
    if (!registrationKey().isEmpty()) return;
    // Nine bytes encode to 12 characters, which make three groups of four, as in
    // ZARN-XXXX-XXXX-XXXX. Each '-' or '_' removed shortens the text and the loop takes whole
    // groups only, so 11 characters give two groups.
    const QString raw = randomToken(9).toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    QString key = QStringLiteral("ZARN");
    for (int i = 0; i + 4 <= raw.size() && i < 12; i += 4)
        key += QLatin1Char('-') + raw.mid(i, 4);
    store_.put(kMeta, QStringLiteral("registrationKey"), str(key));
}

// Returns an empty string when no key is stored, which is how initRegistrationKey() knows that it
// must make one.
QString SimAuth::registrationKey() const
{
    const Json key = store_.get(kMeta, QStringLiteral("registrationKey"));
    return key.is_string() ? qstr(key.get<std::string>()) : QString();
}

SimResponse SimAuth::registerDevice(const SimRequest& request)
{
    const Json in = body::parseObject(request.body);
    const QString key = body::requiredString(in, "apiKeyForReg");
    const Json device =
        in.contains("mobileDevice") && in["mobileDevice"].is_object() ? in["mobileDevice"] : Json::object();
    // A wrong key is an answer, not a failure: the terminal tells "wrong key" from "no connection" this way.
    if (key.trimmed() != registrationKey()) {
        return SimResponse::json(Json{{"message", nullptr}, {"code", "INVALID_REGISTRATION_KEY"}});
    }
    // The plain device key exists only in this answer. The store gets its hash, so a terminal that
    // loses the key has to enrol again.
    const QString apiKey = randomToken(32);
    const QString uniqueId = textOf(device, "uniqueId");
    // A terminal that enrols again replaces its earlier key.
    for (const auto& [hash, record] : store_.list(kDevices)) {
        // Devices that send no uniqueId are kept side by side; without the empty check each of
        // them would push out the others.
        if (!uniqueId.isEmpty() && textOf(record, "uniqueId") == uniqueId) store_.remove(kDevices, hash);
    }
    store_.put(kDevices, tokenHash(apiKey),
               Json{{"name", str(textOf(device, "name"))},
                    {"model", str(textOf(device, "model"))},
                    {"uniqueId", str(uniqueId)},
                    {"guid", str(newUuid())},
                    {"registeredAt", str(nowStamp())}});
    return SimResponse::json(Json{{"message", str(apiKey)}});
}

// Throws 429 while the lock runs and otherwise returns. An entry without a valid lockedUntil is
// still counting failures and is left alone; an entry whose lock has run out is erased, so
// counting starts from zero.
void SimAuth::checkLock(const QString& who)
{
    auto it = attempts_.find(who);
    if (it == attempts_.end() || !it->lockedUntil.isValid()) return;
    // Whole seconds: the last fraction of a second counts as 0 and opens the lock, so a refused
    // caller is told to wait at least 1 second.
    const qint64 left = QDateTime::currentDateTime().secsTo(it->lockedUntil);
    if (left <= 0) {
        attempts_.erase(it);
        return;
    }
    HttpError error(429, QStringLiteral("TOO_MANY_ATTEMPTS"), QStringLiteral("too many PIN attempts"),
                    Json{{"retryAfter", left}});
    error.headers.append(qMakePair(QByteArray("retry-after"), QByteArray::number(left)));
    throw error;
}

// Counts one wrong PIN and starts the lock at the limit. With the defaults the fifth failure locks
// for 30 seconds. It does not throw, so callers run checkLock() right after it to turn that fifth
// failure into a 429.
void SimAuth::noteFailure(const QString& who)
{
    Attempts& attempts = attempts_[who];
    if (++attempts.failures >= maxAttempts_) {
        attempts.failures = 0;
        attempts.lockedUntil = QDateTime::currentDateTime().addSecs(lockSeconds_);
    }
}

// Both values are raised to at least 1. Clearing attempts_ also lifts locks that are running, so
// the new limit applies to everyone from zero.
void SimAuth::setPinLimit(int attempts, int lockSeconds)
{
    maxAttempts_ = std::max(1, attempts);
    lockSeconds_ = std::max(1, lockSeconds);
    attempts_.clear();
}

// Each employee has a salt of their own, so a PIN cannot be looked up by hash and is hashed once
// per record until one matches. The first match wins, which is why changePin() keeps PINs unique.
std::optional<QString> SimAuth::employeeGuidByPin(const QString& pin) const
{
    for (const auto& [guid, record] : store_.list(kEmployees)) {
        if (hashSecret(textOf(record, "pinSalt"), pin) == textOf(record, "pinHash")) return guid;
    }
    return std::nullopt;
}

SimResponse SimAuth::login(const SimRequest& request)
{
    const Json in = body::parseObject(request.body);
    const QString pin = body::requiredString(in, "pin");
    const QString apiKey = body::requiredString(in, "apikey");
    const QString device = tokenHash(apiKey);
    // Checked before the lock, so attempts_ gets sign-in entries for enrolled devices only and
    // made-up keys cannot fill it.
    if (!store_.contains(kDevices, device)) {
        throw HttpError(401, QStringLiteral("DEVICE_NOT_REGISTERED"), QStringLiteral("unknown device key"));
    }
    // Comes before the PIN is looked at: during a lock even the right PIN is refused.
    checkLock(device);
    const auto guid = employeeGuidByPin(pin);
    if (!guid) {
        noteFailure(device);
        checkLock(device);
        throw HttpError(401, QStringLiteral("INVALID_PIN"), QStringLiteral("wrong PIN"));
    }
    attempts_.remove(device);
    Json pair = issuePair(*guid, device);
    pair["employee"] = store_.get(kEmployees, *guid)["employee"];
    return SimResponse::json(pair);
}

// Trades a refresh token for a new pair. The record must be of kind "refresh", unexpired, and
// belong to an employee who still exists; a record that is found but fails one of these tests is
// removed before the 401.
SimResponse SimAuth::refresh(const SimRequest& request)
{
    const Json in = body::parseObject(request.body);
    const QString token = body::requiredString(in, "refreshToken");
    const QString hash = tokenHash(token);
    const Json record = store_.get(kTokens, hash);
    if (!record.is_object() || textOf(record, "kind") != QLatin1String("refresh") ||
        intOf(record, "expiresAt") < nowMs() || !store_.contains(kEmployees, textOf(record, "employee"))) {
        if (record.is_object()) revokeRefresh(hash);
        throw HttpError(401, QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("refresh token is not valid"));
    }
    // Rotation: the old pair dies with this answer, so a stolen refresh token works at most once.
    revokeRefresh(hash);
    return SimResponse::json(issuePair(textOf(record, "employee"), textOf(record, "device")));
}

// Answers OK with or without a token, so a client can repeat a logout. Revoking the refresh token
// takes its access token along.
SimResponse SimAuth::logout(const SimRequest& request)
{
    const Json in = body::parseObject(request.body);
    const QString token = body::optionalString(in, "refreshToken");
    if (!token.isEmpty()) revokeRefresh(tokenHash(token));
    return SimResponse::json(Json{{"status", "OK"}});
}

// Needs a valid access token and the old PIN. The new PIN is checked for format and uniqueness
// only after the old one matched, so PIN_TAKEN is not told to a caller who does not know the
// current PIN.
SimResponse SimAuth::changePin(const SimRequest& request)
{
    const QString access = accessTokenOf(request);
    const Json record = store_.get(kTokens, tokenHash(access));
    if (!employeeForAccessToken(access)) {
        throw HttpError(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("missing or expired access token"));
    }
    const QString guid = textOf(record, "employee");
    // The prefix keeps these failures apart from those of login(), which are counted under the
    // device hash.
    const QString who = QStringLiteral("pin-change:") + guid;
    checkLock(who);
    const Json in = body::parseObject(request.body);
    const QString oldPin = body::requiredString(in, "oldPin");
    const QString newPin = body::requiredString(in, "newPin");
    Json employee = store_.get(kEmployees, guid);
    if (hashSecret(textOf(employee, "pinSalt"), oldPin) != textOf(employee, "pinHash")) {
        noteFailure(who);
        checkLock(who);
        throw HttpError(401, QStringLiteral("INVALID_PIN"), QStringLiteral("wrong PIN"));
    }
    if (!isPinFormat(newPin))
        badRequest(QStringLiteral("INVALID_PIN_FORMAT"), QStringLiteral("PIN must be 4 to 6 digits"));
    // Finding the employee's own guid here means the new PIN equals the old one, which is allowed.
    const auto holder = employeeGuidByPin(newPin);
    // Sign-in is by PIN alone, so two employees can never share one.
    if (holder && *holder != guid) badRequest(QStringLiteral("PIN_TAKEN"), QStringLiteral("choose another PIN"));
    attempts_.remove(who);
    // Writes a whole new record with a new salt; passing false drops the readable demoPin.
    storeEmployee(store_, employee["employee"], newPin, false);
    revokeRefresh(textOf(record, "refresh"));
    return SimResponse::json(issuePair(guid, textOf(record, "device")));
}

// Stores two records, refresh for 30 days and access for tokenTtlSeconds_. The access record holds
// the hash of its refresh token, and revokeRefresh() follows that link to remove both. The plain
// tokens leave only in the returned JSON.
Json SimAuth::issuePair(const QString& employeeGuid, const QString& device)
{
    const QString access = randomToken(32);
    const QString refresh = randomToken(48);
    const QString refreshHash = tokenHash(refresh);
    const qint64 now = nowMs();
    // The LL is needed: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    store_.put(kTokens, refreshHash,
               Json{{"kind", "refresh"},
                    {"employee", str(employeeGuid)},
                    {"device", str(device)},
                    {"expiresAt", now + 30LL * 24 * 3600 * 1000}});
    store_.put(kTokens, tokenHash(access),
               Json{{"kind", "access"},
                    {"employee", str(employeeGuid)},
                    {"device", str(device)},
                    {"refresh", str(refreshHash)},
                    {"expiresAt", now + 1000LL * tokenTtlSeconds_}});
    return Json{{"token", str(access)}, {"refreshToken", str(refresh)}, {"expiresIn", tokenTtlSeconds_}};
}

void SimAuth::revokeRefresh(const QString& refreshHash)
{
    // An empty hash names no pair, and refresh records carry no "refresh" link, so it must not get
    // as far as the comparison below.
    if (refreshHash.isEmpty()) return;
    const qint64 now = nowMs();
    for (const auto& [hash, record] : store_.list(kTokens)) {
        // Expired tokens are swept on the way.
        if (hash == refreshHash || textOf(record, "refresh") == refreshHash || intOf(record, "expiresAt") < now) {
            store_.remove(kTokens, hash);
        }
    }
}

// Gives nullopt for each kind of failure and leaves the choice of error to the caller. The kind
// test stops a refresh token from being used as an access token. The result is the inner
// "employee" object, without the salt and the PIN hash.
std::optional<Json> SimAuth::employeeForAccessToken(const QString& token)
{
    if (token.isEmpty()) return std::nullopt;
    const Json record = store_.get(kTokens, tokenHash(token));
    if (!record.is_object() || textOf(record, "kind") != QLatin1String("access")) return std::nullopt;
    if (intOf(record, "expiresAt") < nowMs()) return std::nullopt;
    const Json employee = store_.get(kEmployees, textOf(record, "employee"));
    if (!employee.is_object()) return std::nullopt;
    return employee["employee"];
}

Json SimAuth::requireEmployee(const SimRequest& request)
{
    const QString token = accessTokenOf(request);
    // Two codes for one status: UNAUTHORIZED when no token came, TOKEN_EXPIRED when one came but
    // does not work, which a client can answer with a refresh.
    if (token.isEmpty()) throw HttpError(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("access token required"));
    const auto employee = employeeForAccessToken(token);
    if (!employee) {
        throw HttpError(401, QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("access token is unknown or expired"));
    }
    return *employee;
}

// Refresh tokens stay, so clients get TOKEN_EXPIRED on their next call and can go through
// refresh() without a new PIN.
void SimAuth::expireAccessTokens()
{
    for (const auto& [hash, record] : store_.list(kTokens)) {
        if (textOf(record, "kind") == QLatin1String("access")) store_.remove(kTokens, hash);
    }
}

// Sorted by employee id, because the store is keyed by guid. The pin is empty for an employee
// whose record has no demoPin, such as after changePin().
QList<DemoEmployee> SimAuth::demoEmployees() const
{
    QList<DemoEmployee> out;
    std::vector<std::pair<qint64, DemoEmployee>> sorted;
    for (const auto& [guid, record] : store_.list(kEmployees)) {
        const Json& employee = record["employee"];
        sorted.push_back({intOf(employee, "id"),
                          DemoEmployee{textOf(employee, "name"), textOf(employee, "role"), textOf(record, "demoPin")}});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, employee] : sorted)
        out.append(employee);
    return out;
}

// Replaces the record under the employee's guid as a whole. It is static, so seeding can call it
// with just a store and no SimAuth.
void SimAuth::storeEmployee(SimStore& store, const Json& employee, const QString& pin, bool demo)
{
    const QString salt = randomToken(12);
    Json record{
        {"employee", employee}, {"pinSalt", str(salt)}, {"pinHash", str(hashSecret(salt, pin))}, {"onShift", true}};
    // Only the seeded demo staff keep their PIN readable, to print it for whoever tries the terminal;
    // a PIN that someone chose is kept as a hash only.
    if (demo) record["demoPin"] = str(pin);
    store.put(kEmployees, textOf(employee, "guid"), record);
}

// SHA-256 over "salt:secret", in hex. Stored PIN hashes depend on this exact layout, so changing
// it locks out each employee already in the database.
QString SimAuth::hashSecret(const QString& salt, const QString& secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + secret).toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace zarn::sim
