/*
 * Checks requests, sign-in, token refresh, print resending and live order events by driving the
 * client's real singletons and provoking server behaviour through the simulator's control
 * interface. One setup step registers the device, signs in and picks a table and a dish, from
 * which the tests build their orders. Logs, injected faults and the sign-in manager are reset
 * before each test, but preferences, stored tokens and the simulator's orders carry over. A test
 * that gives up the session or changes shared server state therefore has to put it back before it
 * ends.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "support/fake_platform.h"
#include "support/menu_fixtures.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Matches by substring, so the length of the text sets how strict the count is: "auth refresh: "
// counts an attempt with whatever status, "auth refresh: 200" only the successful ones. Counts
// start from zero in each test because init() empties the buffer.
int countLogLines(const QString& text)
{
    const QStringList lines = EventLog::instance().bufferedLines();
    return static_cast<int>(
        std::count_if(lines.cbegin(), lines.cend(), [&text](const QString& l) { return l.contains(text); }));
}

} // namespace

// The terminal's server client against the back-office simulator over real HTTP and WebSocket.
class TestNetworkIntegration : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{SimulatorLauncher::Options{900, 100, 10000, {}, {}, {}}};
    std::unique_ptr<test::TempDataDir> dir_;
    // Both come from the server in initTestCase() and stay unchanged afterwards; newOrder() is
    // only valid once they are filled.
    OrderTable table_;
    MenuDish dish_;
    // Raised by the onSessionLost callback and zeroed in init(), so a test sees only its own
    // losses.
    int sessionLost_ = 0;

    // Every order shares the same dish, so putting that dish on the stop list affects all later
    // calls that create one.
    OrderDetails newOrder()
    {
        OrderDetails order = OrderDetails::createNew();
        order.table = table_;
        order.numberOfClients = 2;
        order.dishes.append(OrderDish::fromMenuDish(dish_, 1));
        return order;
    }

    // A failed check here returns from this helper only; the test is marked failed, yet the caller
    // carries on with its next line.
    void signIn() { QVERIFY(test::waitFor(AuthManager::instance().login(sim_.pinFor(QStringLiteral("WAITER"))))); }

private Q_SLOTS:
    // The order matters: the data directory and fake platform come before preferences, the
    // simulator must be running before its address is saved, and registration needs that address.
    // Sign-in follows registration, and the table and menu requests come after sign-in.
    void initTestCase()
    {
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, sim_.baseUrl());
        QVERIFY(test::waitFor(ApiWrapper().registerDevice(sim_.registrationKey())));
        // The callback captures this test object while AuthManager is a singleton, so
        // cleanupTestCase() clears it before the object goes away. It is set only once, so the
        // reset in init() has to leave it in place.
        AuthManager::instance().onSessionLost = [this]() { ++sessionLost_; };
        signIn();

        ApiWrapper api;
        const auto tables = test::waitFor(api.getTables());
        QVERIFY(!tables.isEmpty());
        table_ = tables.first();
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        const MenuItem* dish = test::findDish(*menu);
        QVERIFY(dish);
        dish_ = dish->toMenuDish();
        OrderSocketService::instance().setTimingForTest(300, 5000);
    }

    void init()
    {
        EventLog::instance().resetForTest();
        sim_.control().clearFaults();
        // Keeps the quiet period started by the 429 test from holding back the refresh that the
        // 401 test needs to reach the server.
        AuthManager::instance().resetForTest();
        sessionLost_ = 0;
    }

    void cleanupTestCase()
    {
        OrderSocketService::instance().resetForTest();
        AuthManager::instance().onSessionLost = nullptr;
        Prefs::resetForTest();
    }

    void wrongKeyAndWrongPinAreRefused()
    {
        QVERIFY(!test::waitFor(ApiWrapper().registerDevice(QStringLiteral("not-the-key"))));
        QVERIFY(!Prefs::getString(PrefKeys::apiKey).isEmpty()); // the earlier key stays
        QVERIFY(!test::waitFor(AuthManager::instance().login(QStringLiteral("000000"))));
        // Leaves a valid session for the following tests, whatever the refused login did to the
        // old one.
        signIn();
    }

    // Follows one order through three answers: the create reply, the fetch by id and the list. The
    // client guid has to come back unchanged, which ties the server's order to the one built here.
    void ordersRoundTripThroughTheServer()
    {
        ApiWrapper api;
        const OrderDetails sent = newOrder();
        const OrderDetails created = test::waitFor(api.createOrder(sent, QStringLiteral("mut-roundtrip")));
        QVERIFY(created.id > 0);
        QCOMPARE(created.guidClient, sent.guidClient);
        QCOMPARE(created.dishes.size(), 1);
        QCOMPARE(created.dishes.first().guidNomenclature, dish_.guidNomenclature);
        const OrderDetails fetched = test::waitFor(api.getOrderDetails(created.id));
        QCOMPARE(fetched.id, created.id);
        QCOMPARE(fetched.table.guid, table_.guid);
        const auto list = test::waitFor(api.getOrders());
        // Searches by id instead of checking the list's size, since the simulator may also hold
        // orders from other tests.
        QVERIFY(std::any_of(list.cbegin(), list.cend(), [&](const Order& o) { return o.id == created.id; }));
    }

    void expiredTokenRefreshesOnceAndRepeatsWithTheSameMutationId()
    {
        auto& socket = OrderSocketService::instance();
        QSignalSpy events(&socket, &OrderSocketService::orderEvent);
        socket.startSession(TokenStore::access());
        // The channel must be up before the order is created, or its announcement could go out
        // before anyone listens.
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 5000); // connected

        // Kept for comparison: a changed access token afterwards shows that the create call itself
        // led to a refresh, as the test never asks for one.
        const QString before = TokenStore::access();
        QVERIFY(sim_.control().expireAccessTokens());
        ApiWrapper api;
        const OrderDetails created = test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-after-refresh")));
        QVERIFY(created.id > 0);
        QVERIFY(TokenStore::access() != before);
        QCOMPARE(countLogLines(QStringLiteral("auth refresh: 200")), 1);
        // The server saw the repeat with the same mutation id, and the echo says so.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.cbegin(), events.cend(),
                                             [](const QList<QVariant>& args) {
                                                 // The spy stores each emission as a list of
                                                 // QVariant, one per signal argument; the event is
                                                 // the first.
                                                 return args.first().value<OrderSocketEvent>().mutationId ==
                                                        QStringLiteral("mut-after-refresh");
                                             }),
                                 5000);
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("mut-after-refresh")));
        // The service is a singleton, so an open channel would carry over into the next tests.
        socket.stopSession();
    }

    // All three calls are started before the first wait. Waiting for each in turn would let the
    // first one's refresh finish, and the others would then leave with the new token and prove
    // nothing about sharing a refresh.
    void threeConcurrent401sMakeOneRefresh()
    {
        QVERIFY(sim_.control().expireAccessTokens());
        ApiWrapper api;
        auto a = api.getTables();
        auto b = api.getOrderCategories();
        auto c = api.getGuestCategories();
        QVERIFY(!test::waitFor(std::move(a)).isEmpty());
        QVERIFY(!test::waitFor(std::move(b)).isEmpty());
        QVERIFY(!test::waitFor(std::move(c)).isEmpty());
        // The prefix carries no status, so a second attempt would break the count even if it had
        // failed.
        QCOMPARE(countLogLines(QStringLiteral("auth refresh: ")), 1);
    }

    // Two refreshes are asked for but only the first gets the server's 429. The second must fail
    // locally inside the quiet period, leaving one line for the answer and one for the cooldown.
    void refreshAnswered429StartsTheQuietPeriod()
    {
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("v2/auth/refresh")}, {QStringLiteral("status"), 429}});
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        QVERIFY(AuthManager::instance().quietPeriodEnd().has_value());
        // secsTo() gives whole seconds, so this needs at least 26 left; the end time must lie well
        // ahead, not merely in the future.
        QVERIFY(QDateTime::currentDateTime().secsTo(*AuthManager::instance().quietPeriodEnd()) > 25);
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        // The newline limits the match to lines where the status ends the line, so text running on
        // as "429-cooldown" is not counted here.
        QCOMPARE(countLogLines(QStringLiteral("auth refresh: 429\n")), 1);
        QCOMPARE(countLogLines(QStringLiteral("429-cooldown")), 1);
    }

    // A 401 on the refresh itself is final: the callback fires exactly once and both tokens are
    // gone from the store.
    void refreshRefusedWith401LosesTheSession()
    {
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("v2/auth/refresh")}, {QStringLiteral("status"), 401}});
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        QCOMPARE(sessionLost_, 1);
        QCOMPARE(TokenStore::access(), QString());
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>());
        // The store is empty now and init() does not sign in, so the next test would start without
        // a session.
        signIn();
    }

    // Provokes one failure after another and expects a distinct exception for each, so callers can
    // tell a version conflict, a stop-listed dish, invalid data, an HTTP error and a lost
    // connection apart.
    void statusFamiliesMapToTheirErrors()
    {
        ApiWrapper api;
        OrderDetails created = test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-family")));
        // Another terminal changes it: our version is now old.
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("orders/%1/change").arg(created.id),
                           {{QStringLiteral("comment"), QStringLiteral("інший термінал")}})
                     .status,
                 200);
        QVERIFY_THROWS_EXCEPTION(VersionConflictException,
                                 test::waitFor(api.updateOrder(created, QStringLiteral("mut-old"))));

        // The dish runs out.
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), dish_.guidNomenclature}})
                     .status,
                 200);
        // A plain try block instead of the macro, because the exception's fields are checked as
        // well as its type.
        try {
            test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-stop")));
            QFAIL("expected an availability conflict");
        } catch (const AvailabilityConflictException& e) {
            QVERIFY(e.isStopListed());
            QCOMPARE(e.guidNomenclature, dish_.guidNomenclature);
        }
        // Without this, later tests could not create orders, as newOrder() always uses this dish.
        sim_.control().del(QStringLiteral("stop-list/%1").arg(dish_.guidNomenclature));

        // Only the table's guid differs from an order the server accepts, so the refusal must come
        // from the table.
        OrderDetails unknownTable = newOrder();
        unknownTable.table.guid = QStringLiteral("00000000-0000-4000-8000-000000000000");
        QVERIFY_THROWS_EXCEPTION(ApiValidationException,
                                 test::waitFor(api.createOrder(unknownTable, QStringLiteral("mut-bad-table"))));

        // Here an answer does arrive, with status 500, which gives HttpStatusException; the drop
        // below gives no answer at all and so TransportException.
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("tables/getAll")}, {QStringLiteral("status"), 500}});
        QVERIFY_THROWS_EXCEPTION(HttpStatusException, test::waitFor(api.getTables()));
        // Qt resends once by itself when a kept-alive connection closes before any answer, so the
        // network has to fail twice in a row to reach the caller.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("tables/getAll")},
                                    {QStringLiteral("drop"), true},
                                    {QStringLiteral("times"), 2}});
        QVERIFY_THROWS_EXCEPTION(TransportException, test::waitFor(api.getTables()));
        // Expects tables again, so the 500 and both drops must be used up by the earlier two
        // calls.
        QVERIFY(!test::waitFor(api.getTables()).isEmpty());
    }

    // A print request that fails in transport must both throw to its caller and stay queued, so
    // that a later resend prints it exactly once.
    void printLostInTransportIsResent()
    {
        ApiWrapper api;
        OrderDetails created = test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-print")));
        // Starts from an empty queue, so the size of 1 below can only be this test's message.
        ApiWrapper::saveScheduledRequestList({});
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("printing/create")},
                                    {QStringLiteral("drop"), true},
                                    {QStringLiteral("times"), 2}});
        // Still succeeds with the fault in place, because the fault names only the printing/create
        // path.
        const auto printers = test::waitFor(api.getPrintersByOrder(QString::number(table_.operatingModeId)));
        const auto kitchen = std::find_if(printers.cbegin(), printers.cend(),
                                          [](const Printer& p) { return p.type == Printer::typeOncoming; });
        QVERIFY(kitchen != printers.cend());
        PrintingData data;
        data.workStationGuid = kitchen->guid;
        data.orderGuid = created.guid;
        data.typeOfPrint = PrintingData::printMessage;
        data.message = QStringLiteral("Гості просять рахунок");
        // Earlier jobs may exist in the simulator, so the check at the end is on the difference.
        const int jobsBefore = static_cast<int>(sim_.control().printJobs().size());
        QVERIFY_THROWS_EXCEPTION(TransportException, test::waitFor(api.printMessage(data)));
        QCOMPARE(ApiWrapper::getScheduledRequestList().size(), 1);
        QVERIFY(!Prefs::getString(PrefKeys::scheduledRequestList).contains(TokenStore::access()));

        // The failed call has used up both drops, so the resend gets through.
        QVERIFY(test::waitFor(api.sendAllScheduledRequests()));
        QVERIFY(ApiWrapper::getScheduledRequestList().isEmpty());
        // Exactly one more job: the two dropped sends must not have printed, and the queue must
        // not send twice.
        QCOMPARE(static_cast<int>(sim_.control().printJobs().size()), jobsBefore + 1);
    }

    // Takes one channel through connecting, an own order, a stale change by someone else, a
    // dropped socket and a stop. The steps build on each other, as the spy keeps all events from
    // the start.
    void liveChannelFollowsOrdersAndReconnects()
    {
        auto& socket = OrderSocketService::instance();
        QSignalSpy events(&socket, &OrderSocketService::orderEvent);
        // Far beyond the waits below: "connected" can only come from the server's receipts.
        socket.setSubscribeReceiptTimeoutForTest(60000);
        socket.startSession(TokenStore::access());
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 5000);
        QCOMPARE(events.first().first().value<OrderSocketEvent>().type, OrderSocketEventType::connected);
        // The server has taken the subscriptions: an order made at once, on another connection,
        // is announced to this channel.

        ApiWrapper api;
        OrderDetails created = test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-live-1")));
        // Reads the spy by reference, so each poll sees events that have arrived since. Returns
        // the first match, or nothing while the event is still on its way.
        auto eventWith = [&events](const QString& mutationId) -> std::optional<OrderSocketEvent> {
            for (const auto& args : events) {
                const auto e = args.first().value<OrderSocketEvent>();
                if (e.mutationId == mutationId) return e;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(eventWith(QStringLiteral("mut-live-1")).has_value(), 5000);
        const OrderSocketEvent createdEvent = *eventWith(QStringLiteral("mut-live-1"));
        QCOMPARE(createdEvent.type, OrderSocketEventType::created);
        QCOMPARE(createdEvent.id, std::optional<qint64>(created.id));
        QVERIFY(!createdEvent.stale);

        // An announcement older than what was applied is marked stale.
        RevisionStore::instance().markApplied(created.id, 100);
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("orders/%1/change").arg(created.id),
                           {{QStringLiteral("comment"), QStringLiteral("змінено")},
                            {QStringLiteral("mutationId"), QStringLiteral("mut-other")}})
                     .status,
                 200);
        QTRY_VERIFY_WITH_TIMEOUT(eventWith(QStringLiteral("mut-other")).has_value(), 5000);
        QVERIFY(eventWith(QStringLiteral("mut-other"))->stale);
        // This id was given to the simulator directly and never passed through the terminal's own
        // API calls, so the tracker must not claim it.
        QVERIFY(!MutationTracker::instance().isMine(QStringLiteral("mut-other")));

        // The server drops the socket: the channel comes back by itself.
        const int connectedBefore = static_cast<int>(std::count_if(events.cbegin(), events.cend(), [](const auto& a) {
            // The parameter's type is deduced, so the compiler needs the template keyword to read
            // value<...> as a template call.
            return a.first().template value<OrderSocketEvent>().type == OrderSocketEventType::connected;
        }));
        QCOMPARE(sim_.control().post(QStringLiteral("live/drop")).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(events.cbegin(), events.cend(),
                                               [](const auto& a) {
                                                   return a.first().template value<OrderSocketEvent>().type ==
                                                          OrderSocketEventType::connected;
                                               }) > connectedBefore,
                                 8000);
        // A connected event alone does not show that orders are announced again; receiving this
        // one does.
        test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-live-2")));
        QTRY_VERIFY_WITH_TIMEOUT(eventWith(QStringLiteral("mut-live-2")).has_value(), 5000);

        // Stopping closes cleanly; what the terminal remembers of its writes belongs to the
        // signed-in session, which outlives the channel.
        socket.stopSession();
        QVERIFY(!socket.isOpen());
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("mut-live-2")));
        const int seen = static_cast<int>(events.size());
        test::waitFor(api.createOrder(newOrder(), QStringLiteral("mut-after-stop")));
        // Silence cannot be polled for, so this waits a fixed time with the event loop running,
        // which lets a late event arrive and break the count.
        QTest::qWait(300);
        QCOMPARE(static_cast<int>(events.size()), seen);
    }

    // Signs in and refreshes first, because init() has emptied the log and the search needs lines
    // from both exchanges. The tokens are read after the refresh, so the search is for the current
    // values.
    void secretsNeverReachTheLog()
    {
        const QString pin = sim_.pinFor(QStringLiteral("WAITER"));
        signIn();
        test::waitFor(AuthManager::instance().refreshTokens());
        const QString access = TokenStore::access();
        const auto refresh = test::waitFor(TokenStore::readRefresh());
        const QString apiKey = Prefs::getString(PrefKeys::apiKey);
        for (const QString& line : EventLog::instance().bufferedLines()) {
            QVERIFY2(!line.contains(access) && !line.contains(apiKey), qPrintable(line));
            // The refresh token is optional; when none is stored there is nothing to look for.
            QVERIFY2(!refresh || !line.contains(*refresh), qPrintable(line));
            // Looks for the quoted JSON key, so a logged body with a pin field is found whatever
            // its digits.
            QVERIFY2(!line.contains(QStringLiteral("\"pin\"")), qPrintable(line));
        }
        QVERIFY(!pin.isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop that sockets and waits
// need. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestNetworkIntegration)
#include "tst_network_integration.moc"
