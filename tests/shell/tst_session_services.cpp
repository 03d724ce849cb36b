#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "shell/session_services.h"
#include "support/fake_http_server.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QTest>

using namespace zarn;
using test::RecordedRequest;
using test::ScriptedReply;

// The session callbacks exactly as the application wires them, against a scripted server.
class TestSessionServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<test::FakeHttpServer> server_;

    // Writes want the access token "fresh"; the refresh hands it out.
    static ScriptedReply serve(const RecordedRequest& r)
    {
        if (r.path == QLatin1String("/api/v2/auth/refresh")) {
            return ScriptedReply{200, "{\"token\":\"fresh\",\"refreshToken\":\"refresh-2\"}", {}, 0, false};
        }
        if (r.header("Authorization") == "fresh") return ScriptedReply{200, "{}", {}, 0, false};
        return ScriptedReply{401, "{}", {}, 0, false};
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::FakeSecureStorage& storage = test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        TokenStore::resetForTest();
        AuthManager::instance().resetForTest();
        OrderSocketService::instance().resetForTest();
        // No reconnect within a test: the scripted server speaks no WebSocket.
        OrderSocketService::instance().setTimingForTest(60000, 0);
        MutationTracker::instance().clear();
        RevisionStore::instance().clear();
        SessionServices::hooks() = {};
        // Only the order session and the reference repository are left out; the channel and the
        // trackers are the real ones.
        SessionServices::hooks().endOrderSession = []() {};
        SessionServices::hooks().resetReferences = []() {};
        SessionServices::wireAuthCallbacks();

        server_ = std::make_unique<test::FakeHttpServer>(&serve);
        Prefs::saveString(PrefKeys::baseUrl, server_->baseUrl());
        Prefs::saveString(PrefKeys::token, QStringLiteral("stale"));
        storage.values.insert(TokenStore::kRefreshKey, QStringLiteral("refresh-1"));
        OrderSocketService::instance().startSession(QStringLiteral("stale"));
    }

    void cleanup()
    {
        OrderSocketService::instance().resetForTest();
        AuthManager::instance().onSessionLost = nullptr;
        AuthManager::instance().onTokensRefreshed = nullptr;
        AuthManager::instance().resetForTest();
        SessionServices::hooks() = {};
        server_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    void tokenRefreshKeepsTheTerminalsOwnMutationIds()
    {
        // A write meets 401; the refresh restarts the live channel; the write is repeated with the
        // same mutation id, whose echo must still be told from another terminal's change.
        MutationTracker::instance().registerMine(QStringLiteral("mut-7"));
        RevisionStore::instance().markApplied(5, 3);
        const ApiResponse r = test::waitFor(ApiWrapper().authPostJson(ApiWrapper::url(QStringLiteral("order/update")),
                                                                      Json{{"id", 5}}, QStringLiteral("mut-7")));
        QCOMPARE(r.status, 200);
        QCOMPARE(OrderSocketService::instance().sessionToken(), QStringLiteral("fresh"));
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("mut-7")));
        QCOMPARE(RevisionStore::instance().appliedRevision(5), std::optional<qint64>(3));
    }

    void endingTheSessionForgetsThem()
    {
        MutationTracker::instance().registerMine(QStringLiteral("mut-7"));
        RevisionStore::instance().markApplied(5, 3);
        AuthManager::instance().onSessionLost();
        QVERIFY(!OrderSocketService::instance().isOpen());
        QVERIFY(!MutationTracker::instance().isMine(QStringLiteral("mut-7")));
        QCOMPARE(RevisionStore::instance().appliedRevision(5), std::optional<qint64>());
    }
};

QTEST_MAIN(TestSessionServices)
#include "tst_session_services.moc"
