/*
 * Runs ApiWrapper, AuthManager, TokenStore and HttpTransport against a scripted local HTTP server
 * and checks both the results and the requests that arrived. A test installs its handler with
 * useServer(), which also points the base URL preference at that server, then usually calls
 * signedIn() to plant a pair of tokens before it makes the call. Prefs, AuthManager and the token
 * store are shared by the whole process, so init() and cleanup() reset them around each test and
 * each data row. AuthManager takes the time from now_, which lets quiet periods pass without
 * waiting, and its callbacks are counted in sessionLost_ and tokensRefreshed_.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/http_transport.h"
#include "network/token_store.h"
#include "support/fake_http_server.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace zarn;
using test::RecordedRequest;
using test::ScriptedReply;

namespace {

// Fills the reply in field order: status, body, no extra headers, no delay, and the connection is
// not dropped. Tests change single fields of the returned value when they need more.
ScriptedReply answer(int status, const QByteArray& body)
{
    return ScriptedReply{status, body, {}, 0, false};
}

// The JSON is joined from raw bytes without escaping, so the tokens passed in must not contain
// quotes or backslashes.
QByteArray pair(const QByteArray& access, const QByteArray& refresh)
{
    return "{\"token\":\"" + access + "\",\"refreshToken\":\"" + refresh + "\"}";
}

// A server whose data endpoints want the access token "fresh"; refresh hands it out.
struct TokenServer
{
    // Counts every refresh request that arrives, the refused ones too.
    int refreshes = 0;
    // Any value other than 200 makes the refresh endpoint refuse with that status and an empty
    // object. Tests may change it while the server is running, because the handler refers to this
    // same object.
    int refreshStatus = 200;
    // Sent as the retry-after header of a refused refresh; when empty, the header is left out
    // altogether.
    QByteArray retryAfter;

    // Plays both sides of the token exchange. A data request carrying "stale" gets 401, a refresh
    // hands out "fresh" with "refresh-2", and the repeated data request then gets 200. The refresh
    // token sent by the client is not looked at here.
    ScriptedReply operator()(const RecordedRequest& r)
    {
        if (r.path == QLatin1String("/api/v2/auth/refresh")) {
            ++refreshes;
            if (refreshStatus != 200) {
                ScriptedReply reply = answer(refreshStatus, "{}");
                if (!retryAfter.isEmpty()) reply.headers.append(qMakePair(QByteArray("retry-after"), retryAfter));
                return reply;
            }
            // Answer late, so concurrent callers really meet a refresh in flight.
            ScriptedReply reply = answer(200, pair("fresh", "refresh-2"));
            reply.delayMs = 50;
            return reply;
        }
        // The Authorization header holds the bare token with no scheme word in front, so the whole
        // value is compared.
        if (r.header("Authorization") == "fresh") return answer(200, "{\"ok\":true}");
        return answer(401, "{}");
    }
};

} // namespace

class TestApiWrapper : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Points at the fake storage returned by installFakePlatform() and is set again in each
    // init(). Tests use it to look at the stored refresh token directly, past TokenStore.
    test::FakeSecureStorage* storage_ = nullptr;
    std::unique_ptr<test::FakeHttpServer> server_;
    int sessionLost_ = 0;
    int tokensRefreshed_ = 0;
    // The time AuthManager sees. It stands still until a test assigns a new value.
    QDateTime now_;

    // Must run before a test builds a URL, since ApiWrapper::url() reads the base URL from the
    // preferences at that moment.
    void useServer(test::FakeHttpServer::Handler handler)
    {
        server_ = std::make_unique<test::FakeHttpServer>(std::move(handler));
        Prefs::saveString(PrefKeys::baseUrl, server_->baseUrl());
    }

    // Plants the access token in the preferences and "refresh-1" in secure storage, the two places
    // the code under test reads them from. No login request is made, so the server's request list
    // starts empty.
    void signedIn(const QString& access = QStringLiteral("stale"))
    {
        Prefs::saveString(PrefKeys::token, access);
        storage_->values.insert(TokenStore::kRefreshKey, QStringLiteral("refresh-1"));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The data directory and the
    // fake platform are put in place before Prefs is loaded and AuthManager is set up, so that
    // neither starts from what an earlier test left behind.
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        storage_ = &test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        TokenStore::resetForTest();
        auto& auth = AuthManager::instance();
        auth.resetForTest();
        now_ = QDateTime(QDate(2026, 12, 15), QTime(12, 0));
        // The lambda reads now_ at each call instead of copying it, so assigning now_ later in a
        // test moves the clock at once.
        auth.setClock([this]() { return now_; });
        sessionLost_ = 0;
        tokensRefreshed_ = 0;
        auth.onSessionLost = [this]() { ++sessionLost_; };
        auth.onTokensRefreshed = [this]() { ++tokensRefreshed_; };
    }

    // Runs after each test, failed ones included. The server goes first so that nothing more is
    // answered, then the singletons are reset, and the data directory is removed last.
    void cleanup()
    {
        server_.reset();
        AuthManager::instance().resetForTest();
        // The callbacks capture this test object, so they are taken off the singleton before they
        // could be called outside a test.
        AuthManager::instance().onSessionLost = nullptr;
        AuthManager::instance().onTokensRefreshed = nullptr;
        Prefs::resetForTest();
        dir_.reset();
    }

    void urlsAndHeaders()
    {
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://10.0.0.2:8080"));
        Prefs::saveString(PrefKeys::token, QStringLiteral("abc"));
        QCOMPARE(ApiWrapper::url(QStringLiteral("order/update")),
                 QStringLiteral("http://10.0.0.2:8080/api/order/update"));
        const HttpHeaders h = ApiWrapper::headers(QStringLiteral("m-1"));
        // The count is checked along with the entries, so an extra header would fail here even if
        // the three expected ones are in place.
        QCOMPARE(h.size(), 3);
        QCOMPARE(h[0], qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        QCOMPARE(h[1], qMakePair(QByteArray("Authorization"), QByteArray("abc")));
        QCOMPARE(h[2], qMakePair(QByteArray("X-Mutation-Id"), QByteArray("m-1")));
        // Without a mutation id the header is missing rather than sent empty.
        QCOMPARE(ApiWrapper::headers().size(), 2);
        // The address is stored as typed, a trailing slash too.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("https://pos.example.ua/ "));
        // The slash and the space after it are both dropped when the path is joined; otherwise the
        // result would have "//api" or a space in the middle.
        QCOMPARE(ApiWrapper::url(QStringLiteral("order/update")),
                 QStringLiteral("https://pos.example.ua/api/order/update"));
    }

    // Follows one write through the whole cycle: refused with "stale", one refresh, then the same
    // request again with "fresh". The caller sees only the final 200.
    void expiredTokenIsRefreshedAndTheRequestRepeated()
    {
        TokenServer logic;
        useServer([&logic](const RecordedRequest& r) { return logic(r); });
        signedIn();
        ApiWrapper api;
        const ApiResponse r = test::waitFor(api.authPostJson(ApiWrapper::url(QStringLiteral("order/update")),
                                                             Json{{"id", 5}}, QStringLiteral("mut-7")));
        QCOMPARE(r.status, 200);
        QCOMPARE(logic.refreshes, 1);
        // Three requests arrived: the write, the refresh and the repeated write. The first and the
        // last are therefore the two attempts to compare.
        const auto writes = server_->requests;
        QCOMPARE(server_->countPath(QStringLiteral("/api/order/update")), 2);
        QCOMPARE(writes.first().header("Authorization"), QByteArray("stale"));
        QCOMPARE(writes.last().header("Authorization"), QByteArray("fresh"));
        QCOMPARE(writes.first().header("X-Mutation-Id"), QByteArray("mut-7"));
        // The repeat must carry the same mutation id, since both attempts stand for one change; a
        // new id would make it look like a second write.
        QCOMPARE(writes.last().header("X-Mutation-Id"), QByteArray("mut-7"));
        QCOMPARE(writes.last().body, QByteArray("{\"id\":5}"));
        // Both halves of the new pair have to be stored. Keeping "refresh-1" would leave the
        // client with the token that the refresh has just replaced.
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("fresh"));
        QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("refresh-2"));
        QCOMPARE(tokensRefreshed_, 1);
    }

    // The three calls are started before any of them is awaited, so all are sent with "stale". The
    // refresh takes 50 ms to be answered, and the later refusals meet it in flight and wait for
    // it.
    void concurrent401sShareOneRefresh()
    {
        TokenServer logic;
        useServer([&logic](const RecordedRequest& r) { return logic(r); });
        signedIn();
        ApiWrapper api;
        auto a = api.authGet(ApiWrapper::url(QStringLiteral("order/getAll")));
        auto b = api.authGet(ApiWrapper::url(QStringLiteral("tables/getAll")));
        auto c = api.authGet(ApiWrapper::url(QStringLiteral("menu/getAll")));
        QCOMPARE(test::waitFor(std::move(a)).status, 200);
        QCOMPARE(test::waitFor(std::move(b)).status, 200);
        QCOMPARE(test::waitFor(std::move(c)).status, 200);
        QCOMPARE(logic.refreshes, 1);
    }

    // Covers a refusal that belongs to the old token but arrives when a new one is already stored.
    // The refresh ends after roughly 50 ms and the slow 401 comes at 400 ms; the client must
    // notice that the token has changed and simply repeat.
    void a401ArrivingAfterTheRefreshRepeatsWithoutAnother()
    {
        TokenServer logic;
        useServer([&logic](const RecordedRequest& r) {
            ScriptedReply reply = logic(r);
            // The slow request's refusal comes back only after the other request's refresh ended.
            if (r.path == QLatin1String("/api/menu/getAll") && reply.status == 401) reply.delayMs = 400;
            return reply;
        });
        signedIn();
        ApiWrapper api;
        auto slow = api.authGet(ApiWrapper::url(QStringLiteral("menu/getAll")));
        auto fast = api.authGet(ApiWrapper::url(QStringLiteral("order/getAll")));
        QCOMPARE(test::waitFor(std::move(fast)).status, 200);
        // Checked before the slow call is awaited, to show that the single refresh came from the
        // fast one.
        QCOMPARE(logic.refreshes, 1);
        QCOMPARE(test::waitFor(std::move(slow)).status, 200);
        QCOMPARE(logic.refreshes, 1);
        // Two requests for the slow path: the one refused with "stale" and the repeat that
        // succeeded.
        QCOMPARE(server_->countPath(QStringLiteral("/api/menu/getAll")), 2);
    }

    // When the refresh fails there is no new token to repeat with, so the caller gets the first
    // 401 back as an ordinary response.
    void failedRefreshLeavesTheFirst401AndSendsNothingMore()
    {
        TokenServer logic;
        logic.refreshStatus = 500;
        useServer([&logic](const RecordedRequest& r) { return logic(r); });
        signedIn();
        ApiWrapper api;
        const ApiResponse r = test::waitFor(api.authGet(ApiWrapper::url(QStringLiteral("order/getAll"))));
        QCOMPARE(r.status, 401);
        QCOMPARE(server_->countPath(QStringLiteral("/api/order/getAll")), 1);
        // A 500 says nothing about the refresh token itself, so the session is kept. Compare
        // refreshRefusedWith401LosesTheSession, where the server rejects the token.
        QCOMPARE(sessionLost_, 0);
        // The wrapper returns the refusal without throwing; checkOk() is the step that turns a bad
        // status into an exception.
        QVERIFY_THROWS_EXCEPTION(HttpStatusException, ApiWrapper::checkOk(r));
    }

    // The refresh succeeds but its token is refused too. Without a pause each further request
    // would start another refresh that cannot help, so AuthManager stops refreshing for 25
    // seconds.
    void repeatStill401StartsTheQuietPeriod()
    {
        int refreshes = 0;
        useServer([&refreshes](const RecordedRequest& r) {
            if (r.path == QLatin1String("/api/v2/auth/refresh")) {
                ++refreshes;
                return answer(200, pair("also-refused", "refresh-2"));
            }
            return answer(401, "{}");
        });
        signedIn();
        ApiWrapper api;
        QCOMPARE(test::waitFor(api.authGet(ApiWrapper::url(QStringLiteral("x")))).status, 401);
        QCOMPARE(refreshes, 1);
        QVERIFY(AuthManager::instance().quietPeriodEnd().has_value());
        // The comparison can be exact because now_ has not moved since the request was made.
        QCOMPARE(*AuthManager::instance().quietPeriodEnd(), now_.addSecs(25));
        // Within the quiet period a new 401 does not refresh.
        QCOMPARE(test::waitFor(api.authGet(ApiWrapper::url(QStringLiteral("x")))).status, 401);
        QCOMPARE(refreshes, 1);
        // One second past the 25 second limit, so the next 401 may refresh again.
        now_ = now_.addSecs(26);
        // The status is ignored because this server refuses everything; what counts is that the
        // refresh counter goes from 1 to 2.
        test::waitFor(api.authGet(ApiWrapper::url(QStringLiteral("x"))));
        QCOMPARE(refreshes, 2);
    }

    void refresh429QuietPeriod_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("seconds");
        QTest::newRow("30") << QByteArray("30") << 30;
        // With no header the wait falls back to 60 seconds.
        QTest::newRow("absent") << QByteArray() << 60;
        // 2.5 is not a whole number of seconds, so it is treated like a missing header and not
        // rounded.
        QTest::newRow("not whole") << QByteArray("2.5") << 60;
    }

    // Checks both edges of the wait after a 429. For the row with 30 the clock goes to 29 seconds,
    // where nothing may be sent, and then to 31, where the refresh goes out.
    void refresh429QuietPeriod()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, seconds);
        TokenServer logic;
        logic.refreshStatus = 429;
        logic.retryAfter = retryAfter;
        useServer([&logic](const RecordedRequest& r) { return logic(r); });
        signedIn();
        auto& auth = AuthManager::instance();
        QVERIFY(!test::waitFor(auth.refreshTokens()));
        QCOMPARE(logic.refreshes, 1);
        now_ = now_.addSecs(seconds - 1);
        QVERIFY(!test::waitFor(auth.refreshTokens()));
        // Still one: the second call returned false without asking the server.
        QCOMPARE(logic.refreshes, 1);
        now_ = now_.addSecs(2);
        // The handler refers to logic, so the server starts to accept from here on without being
        // replaced.
        logic.refreshStatus = 200;
        QVERIFY(test::waitFor(auth.refreshTokens()));
        QCOMPARE(logic.refreshes, 2);
        // A successful refresh also clears the end of the quiet period.
        QVERIFY(!auth.quietPeriodEnd().has_value());
    }

    // The server repeats the access token already in use and changes only the refresh token.
    // onTokensRefreshed is not called then, but the new refresh token still has to be stored.
    void refreshWithTheSameAccessTokenDoesNotRestartTheChannel()
    {
        useServer([](const RecordedRequest&) { return answer(200, pair("same", "refresh-2")); });
        signedIn(QStringLiteral("same"));
        QVERIFY(test::waitFor(AuthManager::instance().refreshTokens()));
        QCOMPARE(tokensRefreshed_, 0);
        QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("refresh-2"));
    }

    // The session is given up locally: with no refresh token there is nothing to send, and the
    // access token is removed as well.
    void refreshWithoutARefreshTokenLosesTheSession()
    {
        // This server would hand out a valid pair, so the empty request list below shows that the
        // client really did not ask.
        useServer([](const RecordedRequest&) { return answer(200, pair("a", "b")); });
        Prefs::saveString(PrefKeys::token, QStringLiteral("stale"));
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        QCOMPARE(sessionLost_, 1);
        QVERIFY(server_->requests.isEmpty());
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
    }

    // A 401 from the refresh endpoint means that the refresh token itself is refused. Both tokens
    // are removed and onSessionLost is called once.
    void refreshRefusedWith401LosesTheSession()
    {
        TokenServer logic;
        logic.refreshStatus = 401;
        useServer([&logic](const RecordedRequest& r) { return logic(r); });
        signedIn();
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        QCOMPARE(sessionLost_, 1);
        QVERIFY(!storage_->values.contains(TokenStore::kRefreshKey));
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
    }

    void login_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("outcome"); // 1 true, 0 false, -1 rate limited, -2 general error
        QTest::newRow("signed in") << 200 << 1;
        QTest::newRow("wrong PIN") << 401 << 0;
        QTest::newRow("too many attempts") << 429 << -1;
        QTest::newRow("server error") << 500 << -2;
    }

    void login()
    {
        QFETCH(int, status);
        QFETCH(int, outcome);
        useServer([status](const RecordedRequest&) {
            // Only the 200 row gets a token pair; the refusals carry an empty object.
            ScriptedReply r = answer(status, status == 200 ? pair("acc", "ref") : QByteArray("{}"));
            if (status == 429) r.headers.append(qMakePair(QByteArray("retry-after"), QByteArray("30")));
            return r;
        });
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("device-key"));
        // An older refresh token is present beforehand, so that the checks can tell whether login
        // replaced it or removed it.
        storage_->values.insert(TokenStore::kRefreshKey, QStringLiteral("old-refresh"));
        auto& auth = AuthManager::instance();
        switch (outcome) {
        case 1:
            QVERIFY(test::waitFor(auth.login(QStringLiteral("1234"))));
            QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("acc"));
            QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("ref"));
            // A login is not reported through onTokensRefreshed; that callback is for a token
            // replaced during a session.
            QCOMPARE(tokensRefreshed_, 0);
            break;
        case 0:
            QVERIFY(!test::waitFor(auth.login(QStringLiteral("1234"))));
            // A wrong PIN also removes the refresh token of the earlier session, so that it cannot
            // be used to get back in.
            QVERIFY(!storage_->values.contains(TokenStore::kRefreshKey));
            break;
        case -1:
            // A plain try block is used because the exception's retryAfter value has to be read,
            // which QVERIFY_THROWS_EXCEPTION does not allow.
            try {
                test::waitFor(auth.login(QStringLiteral("1234")));
                QFAIL("expected RateLimitedException");
            } catch (const RateLimitedException& e) {
                QCOMPARE(e.retryAfter, 30);
            }
            break;
        default:
            QVERIFY_THROWS_EXCEPTION(HttpStatusException, test::waitFor(auth.login(QStringLiteral("1234"))));
        }
        // From here on the checks hold for each of the four outcomes, since the request is the
        // same whatever the answer.
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.path, QStringLiteral("/api/v2/auth/login"));
        QCOMPARE(sent.body, QByteArray("{\"pin\":\"1234\",\"apikey\":\"device-key\"}"));
        // Neither the PIN nor the device key may appear in the event log, on success or on
        // failure. The offending line is printed when the check fails.
        for (const QString& line : EventLog::instance().bufferedLines()) {
            QVERIFY2(!line.contains(QStringLiteral("1234")) && !line.contains(QStringLiteral("device-key")),
                     qPrintable(line));
        }
    }

    // A pair with an empty or blank token would sign the waiter in with a token every request is
    // refused with: it is a broken answer, and the tokens held before stay as they were.
    void pairWithABlankTokenIsABrokenAnswer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        // Three operations with three bodies each give nine rows. The operation name is part of
        // the row name because row names should be distinct.
        for (const QString& operation :
             {QStringLiteral("login"), QStringLiteral("refresh"), QStringLiteral("changePin")}) {
            QTest::newRow(qPrintable(operation + QStringLiteral(", empty token"))) << operation << pair("", "r-new");
            QTest::newRow(qPrintable(operation + QStringLiteral(", blank token"))) << operation << pair("   ", "r-new");
            QTest::newRow(qPrintable(operation + QStringLiteral(", blank refresh token")))
                << operation << pair("a-new", "  ");
        }
    }

    void pairWithABlankTokenIsABrokenAnswer()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        useServer([body](const RecordedRequest&) { return answer(200, body); });
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("device-key"));
        // Uses "current" and "refresh-1" as the pair that must still be there after the broken
        // answer.
        signedIn(QStringLiteral("current"));
        auto& auth = AuthManager::instance();
        if (operation == QLatin1String("login")) {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(auth.login(QStringLiteral("1234"))));
        } else if (operation == QLatin1String("refresh")) {
            // login and changePin throw on a broken answer, while a refresh reports false. The
            // session is not lost, because the server did not refuse the refresh token.
            QVERIFY(!test::waitFor(auth.refreshTokens()));
            QCOMPARE(sessionLost_, 0);
            QCOMPARE(tokensRefreshed_, 0);
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                     test::waitFor(auth.changePin(QStringLiteral("1111"), QStringLiteral("2222"))));
        }
        // The broken answer is not asked for again, and it does not set off a refresh either.
        QCOMPARE(server_->requests.size(), 1);
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("current"));
        QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("refresh-1"));
    }

    // Here a 401 means that the old PIN was refused, not that the token expired. This server also
    // answers 401 to a refresh, so treating it as an expired token would end the session and wipe
    // both tokens.
    void changePinRefusedKeepsTheTokens()
    {
        useServer([](const RecordedRequest&) { return answer(401, "{}"); });
        signedIn(QStringLiteral("current"));
        QVERIFY(!test::waitFor(AuthManager::instance().changePin(QStringLiteral("1111"), QStringLiteral("2222"))));
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("current"));
        QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("refresh-1"));
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.header("Authorization"), QByteArray("current"));
    }

    void logoutClearsBothTokensEvenWhenTheServerIsGone()
    {
        // Nothing is expected to listen on port 1, so the connection fails. The logout has to
        // finish without an exception all the same.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        signedIn();
        test::waitFor(AuthManager::instance().logout());
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
        QVERIFY(!storage_->values.contains(TokenStore::kRefreshKey));
        // Signing out by choice is not reported as a lost session.
        QCOMPARE(sessionLost_, 0);
    }

    void refreshTokenFallsBackToMemoryWhenSecureStorageFails()
    {
        storage_->failWrites = true;
        test::waitFor(TokenStore::saveRefresh(QStringLiteral("kept-in-memory")));
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(QStringLiteral("kept-in-memory")));
        // The token is kept in memory only and is not written to the preferences, where it would
        // sit in a plain file.
        QVERIFY(!Prefs::contains(PrefKeys::refreshTokenFallback));
        storage_->failWrites = false;
        // Has to clear the copy in memory too; otherwise the next read would return the token of a
        // finished session.
        test::waitFor(TokenStore::clearRefresh());
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>());
    }

    void memoryRefreshTokenWinsOverTheKeyring()
    {
        // The server rotates refresh tokens and accepts only the newest one.
        QString valid = QStringLiteral("refresh-1");
        int issued = 1;
        useServer([&valid, &issued](const RecordedRequest& r) {
            if (r.path != QLatin1String("/api/v2/auth/refresh")) return answer(404, "{}");
            if (!r.body.contains(valid.toUtf8())) return answer(401, "{}");
            // Accepting a token makes it invalid at once. The first refresh turns "refresh-1" into
            // "refresh-2" with "access-2", the second gives "refresh-3" with "access-3".
            valid = QStringLiteral("refresh-%1").arg(++issued);
            return answer(200, pair(QStringLiteral("access-%1").arg(issued).toUtf8(), valid.toUtf8()));
        });
        signedIn();
        auto& auth = AuthManager::instance();
        storage_->failWrites = true; // the keyring keeps "refresh-1", the newer tokens live in memory
        QVERIFY(test::waitFor(auth.refreshTokens()));
        QCOMPARE(storage_->values.value(TokenStore::kRefreshKey), QStringLiteral("refresh-1"));
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(QStringLiteral("refresh-2")));
        // The deciding step: reading the keyring first would send the used-up "refresh-1", get 401
        // and lose the session.
        QVERIFY(test::waitFor(auth.refreshTokens()));
        QCOMPARE(sessionLost_, 0);
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("access-3"));
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(QStringLiteral("refresh-3")));
    }

    // The preference key is read when neither memory nor secure storage holds a token, and saving
    // a new token deletes it. That moves an old installation over on its first save.
    void legacyFallbackIsReadLastAndRemovedOnSave()
    {
        Prefs::saveString(PrefKeys::refreshTokenFallback, QStringLiteral("legacy"));
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(QStringLiteral("legacy")));
        test::waitFor(TokenStore::saveRefresh(QStringLiteral("new")));
        QVERIFY(!Prefs::contains(PrefKeys::refreshTokenFallback));
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(QStringLiteral("new")));
    }

    // Three ways to get no answer: a reply later than the 200 ms limit, a connection closed by the
    // server, and an address where nothing listens. The first has its own type, and the other two
    // are TransportException.
    void transportFailuresAreTyped()
    {
        useServer([](const RecordedRequest& r) {
            ScriptedReply reply = answer(200, "{}");
            if (r.path.endsWith(QLatin1String("slow"))) reply.delayMs = 2000;
            if (r.path.endsWith(QLatin1String("drop"))) reply.dropConnection = true;
            return reply;
        });
        QVERIFY_THROWS_EXCEPTION(TimeoutException,
                                 test::waitFor(HttpTransport::send("GET", server_->baseUrl() + QStringLiteral("/slow"),
                                                                   {}, {}, std::chrono::milliseconds(200))));
        QVERIFY_THROWS_EXCEPTION(TransportException,
                                 test::waitFor(HttpTransport::send("GET", server_->baseUrl() + QStringLiteral("/drop"),
                                                                   {}, {}, std::chrono::milliseconds(2000))));
        QVERIFY_THROWS_EXCEPTION(TransportException,
                                 test::waitFor(HttpTransport::send("GET", QStringLiteral("http://127.0.0.1:1/x"), {},
                                                                   {}, std::chrono::milliseconds(2000))));
    }

    // A transfer with no total deadline (a photo on a slow line) still ends once nothing has moved
    // for its stall limit: a server that takes the request and never answers does not hold it.
    void transferThatStallsIsGivenUp()
    {
        useServer([](const RecordedRequest&) {
            ScriptedReply reply = answer(200, "{}");
            // Far longer than the 300 ms stall limit, so the reply cannot arrive before the client
            // gives up.
            reply.delayMs = 60000;
            return reply;
        });
        QElapsedTimer clock;
        clock.start();
        // The first member is the stall limit, the second the cancel handle; null means that
        // nobody can cancel this transfer.
        const TransferOptions options{std::chrono::milliseconds(300), nullptr};
        // The total limit of 24 hours cannot be what ends the call, so the exception must come
        // from the stall limit.
        QVERIFY_THROWS_EXCEPTION(TimeoutException, test::waitFor(HttpTransport::send(
                                                       "PUT", server_->baseUrl() + QStringLiteral("/photo"), {},
                                                       QByteArray(64 * 1024, 'x'), std::chrono::hours(24), options)));
        // The bound of 10 seconds leaves plenty of room for a slow machine and is still well below
        // the 60 seconds the server would take.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // The request did reach the server, and it was not sent a second time after the stall.
        QCOMPARE(server_->countPath(QStringLiteral("/photo")), 1);
    }

    // An answer that comes within the stall limit is taken as usual.
    void transferThatMovesIsAnswered()
    {
        useServer([](const RecordedRequest&) {
            ScriptedReply reply = answer(200, "{\"ok\":true}");
            reply.delayMs = 100;
            return reply;
        });
        // The reply comes after 100 ms, well inside the 5 second limit. A cancel object that is
        // never triggered is passed too, to show that its presence does not disturb the transfer.
        const TransferOptions options{std::chrono::milliseconds(5000), std::make_shared<TransferCancel>()};
        const ApiResponse r =
            test::waitFor(HttpTransport::send("PUT", server_->baseUrl() + QStringLiteral("/photo"), {},
                                              QByteArray(64 * 1024, 'x'), std::chrono::hours(24), options));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{\"ok\":true}"));
    }

    // Whoever started a transfer may give it up: it ends at once, and a request that would follow
    // it (the repeat after a token refresh) is not sent at all.
    void cancelledTransferEndsAtOnceAndSendsNothingMore()
    {
        useServer([](const RecordedRequest&) {
            ScriptedReply reply = answer(200, "{}");
            reply.delayMs = 60000;
            return reply;
        });
        const auto cancel = std::make_shared<TransferCancel>();
        const TransferOptions options{std::chrono::milliseconds(60000), cancel};
        const QString url = server_->baseUrl() + QStringLiteral("/photo");
        // The timer fires while waitFor() runs the event loop, so the cancel arrives in the middle
        // of the transfer. The cancel object is also the timer's context, so the call is dropped
        // if that object is gone.
        QTimer::singleShot(200, cancel.get(), &TransferCancel::cancel);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(
            TransferCancelledException,
            test::waitFor(HttpTransport::send("DELETE", url, {}, {}, std::chrono::hours(24), options)));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server_->countPath(QStringLiteral("/photo")), 1);
        QVERIFY(cancel->isCancelled());
        // The same handle is already cancelled, so this call must fail before it sends anything.
        // The request count checked next stays at 1.
        QVERIFY_THROWS_EXCEPTION(
            TransferCancelledException,
            test::waitFor(HttpTransport::send("DELETE", url, {}, {}, std::chrono::hours(24), options)));
        QCOMPARE(server_->countPath(QStringLiteral("/photo")), 1);
    }
};

// A QCoreApplication is enough here: the server, the sockets and the timers need an event loop but
// no display.
QTEST_GUILESS_MAIN(TestApiWrapper)
#include "tst_api_wrapper.moc"
