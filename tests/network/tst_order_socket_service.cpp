/*
 * Drives the OrderSocketService singleton, partly by handing it message bodies directly and partly
 * over a real WebSocket to a STOMP peer on the loopback interface. ConnectPeer records the frames
 * it gets and withholds receipts until confirm() is called, so a test chooses when the channel may
 * count as connected. The service shares process-wide state with the prefs, the event log, the
 * revision store and the mutation tracker, so init() resets all of it before each test and each
 * data row. Peer and service run in one thread: nothing travels between them until a QTRY macro or
 * QSignalSpy::wait() spins the event loop.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/order_socket_service.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using namespace zarn;

namespace {

// A live-channel server that answers CONNECT and remembers the token each attempt presented. It
// holds the RECEIPTs its SUBSCRIBE frames ask for until the test releases them (or never).
class ConnectPeer : public QObject
{
public:
    ConnectPeer() : server_(QStringLiteral("peer"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free port, which baseUrl() reads back. Without a
        // listening peer the tests could only run into their timeouts, so a failure aborts the
        // run.
        if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("peer cannot listen");
        connect(&server_, &QWebSocketServer::newConnection, this, [this]() {
            QWebSocket* socket = server_.nextPendingConnection();
            // The socket starts out as a child of the server. Under the peer it stays alive, even
            // after a drop, until the peer itself is destroyed.
            socket->setParent(this);
            // The newest connection becomes the target of drop() and confirm(); older sockets stay
            // connected to the lambda below and keep feeding the same lists.
            current_ = socket;
            // One decoder per connection, kept alive by the lambda that captures it, so bytes left
            // over from a dropped connection cannot run into the next one.
            auto decoder = std::make_shared<StompFrameDecoder>();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, decoder](const QString& text) {
                for (const StompFrame& frame : decoder->feed(text.toUtf8())) {
                    if (frame.command == StompCommand::subscribe) {
                        subscribes.append(frame);
                        continue;
                    }
                    // Anything else, DISCONNECT included, is ignored: a session that closes
                    // politely gets no receipt from this peer.
                    if (frame.command != StompCommand::connect) continue;
                    // One entry per CONNECT across all connections, in order of arrival, so the
                    // list is the full history of tokens presented.
                    authorizations.append(frame.header(QStringLiteral("Authorization")));
                    socket->sendTextMessage(QString::fromUtf8(
                        StompFrame(StompCommand::connected, {{QStringLiteral("version"), QStringLiteral("1.2")}})
                            .encode()));
                }
            });
        });
    }

    // An http address rather than ws, because the service takes the REST base URL and derives the
    // channel address from it.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void drop()
    {
        // abort() cuts the TCP connection without a WebSocket closing handshake, so the service
        // sees a loss and not an orderly end.
        if (current_) current_->abort();
    }
    // Answers the receipts of the SUBSCRIBE frames to these destinations received so far.
    void confirm(const QStringList& destinations)
    {
        // The list is never emptied, so a second call answers the same frames again, and frames of
        // an earlier connection are answered on the current one. Destinations that were not
        // subscribed to are passed over silently.
        for (const StompFrame& frame : std::as_const(subscribes)) {
            if (!destinations.contains(frame.header(QStringLiteral("destination"))) || !current_) continue;
            current_->sendTextMessage(
                QString::fromUtf8(StompFrame(StompCommand::receipt,
                                             {{QStringLiteral("receipt-id"), frame.header(QStringLiteral("receipt"))}})
                                      .encode()));
        }
    }

    QStringList authorizations;
    QList<StompFrame> subscribes;

private:
    QWebSocketServer server_;
    // Null before the first connection and again once the socket is destroyed, hence the checks
    // before each use.
    QPointer<QWebSocket> current_;
};

} // namespace

class TestOrderSocketService : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;

    // Matches a fragment anywhere in a buffered line. The buffer is reset in init(), so a hit
    // comes from the running test.
    static bool logged(const QString& text)
    {
        const QStringList lines = EventLog::instance().bufferedLines();
        return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString& l) { return l.contains(text); });
    }

private Q_SLOTS:
    // The data directory and the fake platform are in place before the prefs are initialised, and
    // that initialisation is waited for because tests write prefs at once. The service is reset
    // before the two stores, which then start empty.
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        OrderSocketService::instance().resetForTest();
        RevisionStore::instance().clear();
        MutationTracker::instance().clear();
    }

    void cleanup()
    {
        // The session goes first, while the prefs and the data directory it was started with still
        // exist; the directory goes last.
        OrderSocketService::instance().resetForTest();
        Prefs::resetForTest();
        dir_.reset();
    }

    void channelUrl_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http") << QStringLiteral("http://10.0.0.5:8080") << QStringLiteral("ws://10.0.0.5:8080/ws");
        QTest::newRow("https") << QStringLiteral("https://pos.example.ua") << QStringLiteral("wss://pos.example.ua/ws");
        // Replacing every "http" would turn the host into "ws-gw"; only the scheme may change.
        QTest::newRow("only the first http")
            << QStringLiteral("http://http-gw:80") << QStringLiteral("ws://http-gw:80/ws");
        // The scheme is case-insensitive: the REST API is reached through these, so the channel must be too.
        QTest::newRow("HTTPS in capitals")
            << QStringLiteral("HTTPS://pos.example.ua:8443") << QStringLiteral("wss://pos.example.ua:8443/ws");
        QTest::newRow("Http mixed") << QStringLiteral("Http://10.0.0.5:8080")
                                    << QStringLiteral("ws://10.0.0.5:8080/ws");
        QTest::newRow("a path is kept") << QStringLiteral("https://pos.example.ua/zarn")
                                        << QStringLiteral("wss://pos.example.ua/zarn/ws");
        // The slash must not be doubled: the result ends in "/ws", not "//ws".
        QTest::newRow("a trailing slash")
            << QStringLiteral("https://pos.example.ua/") << QStringLiteral("wss://pos.example.ua/ws");
        QTest::newRow("a path with a trailing slash")
            << QStringLiteral("http://10.0.0.5:8080/zarn/") << QStringLiteral("ws://10.0.0.5:8080/zarn/ws");
        QTest::newRow("blanks around it")
            << QStringLiteral(" https://pos.example.ua ") << QStringLiteral("wss://pos.example.ua/ws");
    }

    void channelUrl()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, expected);
        QCOMPARE(OrderSocketService::channelUrl(baseUrl), expected);
    }

    // "emitted" is the number of orderEvent signals a body causes. The revisions are to be read
    // against revision 4, which orderMessages() records for order 7 first: 5 is newer, 3 and 4 are
    // stale.
    void orderMessages_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<bool>("stale");
        QTest::newRow("updated")
            << QStringLiteral(
                   R"({"type":"UPDATED","id":7,"guid":"g","revision":5,"mutationId":"m","syncPending":false})")
            << 1 << false;
        QTest::newRow("unknown type") << QStringLiteral(R"({"type":"RENAMED","id":7,"revision":6})") << 0 << false;
        QTest::newRow("not JSON") << QStringLiteral("garbage") << 0 << false;
        QTest::newRow("empty") << QString() << 0 << false;
        // A stale message is still emitted, only flagged, so listeners can decide for themselves.
        QTest::newRow("older revision") << QStringLiteral(R"({"type":"UPDATED","id":7,"revision":3})") << 1 << true;
        // Equality counts as stale: a revision has to exceed the applied one to be news.
        QTest::newRow("same revision") << QStringLiteral(R"({"type":"UPDATED","id":7,"revision":4})") << 1 << true;
    }

    void orderMessages()
    {
        QFETCH(QString, body);
        QFETCH(int, emitted);
        QFETCH(bool, stale);
        auto& service = OrderSocketService::instance();
        RevisionStore::instance().markApplied(7, 4);
        QSignalSpy spy(&service, &OrderSocketService::orderEvent);
        service.handleOrderMessage(body);
        QCOMPARE(spy.size(), emitted);
        // The rows without an event end here, since there is no first element to read from the
        // spy.
        if (emitted == 0) return;
        const auto event = spy.first().first().value<OrderSocketEvent>();
        QCOMPARE(event.stale, stale);
        // A fresh event moves the applied revision from 4 to 5; a stale one leaves it at 4 and
        // never lowers it to 3.
        QCOMPARE(RevisionStore::instance().appliedRevision(7), std::optional<qint64>(stale ? 4 : 5));
        if (!stale) {
            // Comparing the whole text also checks the fields missing from the body: they must
            // show up as null and not as zero or an empty string.
            QCOMPARE(event.toString(),
                     QStringLiteral("OrderSocketEvent(updated, id:7, guid:g, guidClient:null, rev:5, "
                                    "activity:null, mut:m, by:null, complete:null printed:null sync:false)"));
        }
    }

    void unknownTypeIsLogged()
    {
        // The body has no id or revision, so the type alone has to be enough for the log line.
        OrderSocketService::instance().handleOrderMessage(QStringLiteral(R"({"type":"RENAMED"})"));
        QVERIFY(logged(QStringLiteral("OrderSocket: неизвестный тип события")));
    }

    // "photo" tells which of two signals is expected: photoUpdated when true, a general refEvent
    // for the menu topic when false.
    void menuMessages_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("photo");
        QTest::newRow("photo") << QStringLiteral(
                                      R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"dish","photoHash":"h"})")
                               << true;
        // A null hash is still a photo event, because the dish is known; the row below shows that
        // a missing dish makes it a general one.
        QTest::newRow("photo removed") << QStringLiteral(
                                              R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"dish","photoHash":null})")
                                       << true;
        QTest::newRow("photo without dish") << QStringLiteral(R"({"type":"PHOTO_UPDATED","photoHash":"h"})") << false;
        QTest::newRow("menu changed") << QStringLiteral(R"({"type":"MENU_CHANGED"})") << false;
        // Unlike an order message, an unreadable menu message is not dropped: it still leads to a
        // refEvent.
        QTest::newRow("unreadable") << QStringLiteral("{") << false;
    }

    void menuMessages()
    {
        QFETCH(QString, body);
        QFETCH(bool, photo);
        auto& service = OrderSocketService::instance();
        QSignalSpy photos(&service, &OrderSocketService::photoUpdated);
        QSignalSpy refs(&service, &OrderSocketService::refEvent);
        service.handleMenuMessage(body);
        // The two signals exclude each other, so a body that caused both would fail here or on the
        // next line.
        QCOMPARE(photos.size(), photo ? 1 : 0);
        QCOMPARE(refs.size(), photo ? 0 : 1);
        if (!photo) QCOMPARE(refs.first().first().value<RefSocketEvent>().topic, QStringLiteral("/topic/menu"));
    }

    void startTwiceWithTheSameTokenOpensOneSession()
    {
        // No server is needed: isOpen() is expected to be true right after startSession(), before
        // any connection could be made.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        auto& service = OrderSocketService::instance();
        service.startSession(QStringLiteral("t1"));
        QVERIFY(service.isOpen());
        auto* first = service.client();
        service.startSession(QStringLiteral("t1"));
        QCOMPARE(service.client(), first);
        service.startSession(QStringLiteral("t2"));
        // Only the address is compared; the old client is not dereferenced after the token has
        // changed.
        QVERIFY(service.client() != first);
        QCOMPARE(service.sessionToken(), QStringLiteral("t2"));
    }

    void startWithoutTokenOrAddressDoesNothing()
    {
        auto& service = OrderSocketService::instance();
        // The token is checked before the address: neither is given here, and the log line names
        // the token. The second call has a token, so it gets as far as the base URL, which init()
        // left unset.
        service.startSession(QString());
        QVERIFY(!service.isOpen());
        QVERIFY(logged(QStringLiteral("OrderSocket: пустой токен — пропуск")));
        service.startSession(QStringLiteral("t"));
        QVERIFY(!service.isOpen());
        QVERIFY(logged(QStringLiteral("OrderSocket: пустой baseUrl — пропуск")));
    }

    void restartAfterARefreshKeepsTheSessionMemory()
    {
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        auto& service = OrderSocketService::instance();
        service.startSession(QStringLiteral("t1"));
        MutationTracker::instance().registerMine(QStringLiteral("m"));
        RevisionStore::instance().markApplied(1, 2);
        Prefs::saveString(PrefKeys::token, QStringLiteral("t2"));
        // The call takes no argument and reads the token from the prefs, so the new one must be
        // stored first.
        service.restartWithFreshToken();
        QCOMPARE(service.sessionToken(), QStringLiteral("t2"));
        // The echo of a write retried with the new token is still recognised as this terminal's.
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("m")));
        QCOMPARE(RevisionStore::instance().appliedRevision(1), std::optional<qint64>(2));
        service.stopSession();
        QVERIFY(!service.isOpen());
        // Stopping the session does not clear the tracker either; in these tests that takes an
        // explicit clear().
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("m")));
    }

    void everyReconnectPresentsTheStoredToken()
    {
        ConnectPeer peer;
        Prefs::saveString(PrefKeys::baseUrl, peer.baseUrl());
        Prefs::saveString(PrefKeys::token, QStringLiteral("t1"));
        auto& service = OrderSocketService::instance();
        service.setTimingForTest(50, 0);
        service.startSession(QStringLiteral("t1"));
        // The first CONNECT must have arrived before the stored token changes, or it could already
        // carry "t2".
        QTRY_COMPARE_WITH_TIMEOUT(peer.authorizations, QStringList{QStringLiteral("t1")}, 5000);
        // A refresh whose channel restart was throttled, or an expiry: the store has moved on.
        Prefs::saveString(PrefKeys::token, QStringLiteral("t2"));
        peer.drop();
        // An exact list, so a retry that presented "t1" again would fail the test. The extra
        // parentheses keep the comma inside the braces from splitting the macro argument.
        QTRY_COMPARE_WITH_TIMEOUT(peer.authorizations, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}), 5000);
    }

    // "Connected" sends the listeners to fetch and resend: until the server has taken every
    // subscription, a change it announces reaches nobody, so the event waits for its receipts.
    void connectedWaitsForTheServerToTakeTheSubscriptions()
    {
        ConnectPeer peer;
        Prefs::saveString(PrefKeys::baseUrl, peer.baseUrl());
        auto& service = OrderSocketService::instance();
        service.setTimingForTest(50, 0);
        // A minute is far beyond the waits below, so only receipts can bring the event about
        // within the test.
        service.setSubscribeReceiptTimeoutForTest(60000);
        QSignalSpy events(&service, &OrderSocketService::orderEvent);
        service.startSession(QStringLiteral("t1"));
        // The two added topics are /topic/orders and /topic/menu, which the confirmations below
        // name.
        const int topics = 2 + int(OrderSocketService::kReferenceTopics.size());
        QTRY_COMPARE_WITH_TIMEOUT(int(peer.subscribes.size()), topics, 5000);
        for (const StompFrame& frame : std::as_const(peer.subscribes))
            QVERIFY2(!frame.header(QStringLiteral("receipt")).isEmpty(),
                     qPrintable(frame.header(QStringLiteral("destination"))));
        // CONNECTED was answered long ago, since the subscriptions have arrived; that alone must
        // not raise the event.
        QCOMPARE(events.size(), 0);

        QStringList allButOrders = OrderSocketService::kReferenceTopics;
        allButOrders.append(QStringLiteral("/topic/menu"));
        // All receipts but one: the last outstanding subscription is enough to hold the event
        // back.
        peer.confirm(allButOrders);
        // wait() returns true as soon as the signal comes, so its negation means 300 ms of
        // silence.
        QVERIFY(!events.wait(300));

        peer.confirm({QStringLiteral("/topic/orders")});
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
        QCOMPARE(events.first().first().value<OrderSocketEvent>().type, OrderSocketEventType::connected);
        QVERIFY(logged(QStringLiteral("OrderSocket: соединение установлено")));
    }

    // A server that never answers receipts is not waited for beyond the deadline.
    void withoutReceiptsTheChannelCountsAsConnectedAfterTheDeadline()
    {
        ConnectPeer peer;
        Prefs::saveString(PrefKeys::baseUrl, peer.baseUrl());
        auto& service = OrderSocketService::instance();
        service.setTimingForTest(50, 0);
        // Short enough to expire within the wait below; the peer answers no receipt until
        // confirm() is called at the end.
        service.setSubscribeReceiptTimeoutForTest(200);
        QSignalSpy events(&service, &OrderSocketService::orderEvent);
        service.startSession(QStringLiteral("t1"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
        QCOMPARE(events.first().first().value<OrderSocketEvent>().type, OrderSocketEventType::connected);
        QVERIFY(logged(QStringLiteral("STOMP: no RECEIPT for")));
        // Once per connection: a late receipt does not announce the channel again.
        peer.confirm({QStringLiteral("/topic/orders")});
        QVERIFY(!events.wait(200));
    }

    void restartsAreThrottledToOnePerTenSeconds()
    {
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        QDateTime now(QDate(2026, 12, 15), QTime(12, 0));
        auto& service = OrderSocketService::instance();
        // The lambda captures "now" by reference, so each assignment below moves the service's
        // clock without real waiting.
        service.setClock([&now]() { return now; });
        service.startSession(QStringLiteral("t1"));
        Prefs::saveString(PrefKeys::token, QStringLiteral("t2"));
        // At 12:00:00, the same moment as startSession(), and accepted: opening a session does not
        // use up the restart allowance.
        service.restartWithFreshToken();
        QCOMPARE(service.sessionToken(), QStringLiteral("t2"));
        now = now.addSecs(3);
        Prefs::saveString(PrefKeys::token, QStringLiteral("t3"));
        service.restartWithFreshToken();
        QCOMPARE(service.sessionToken(), QStringLiteral("t2"));
        QVERIFY(logged(QStringLiteral("OrderSocket: restartWithFreshToken — троттлинг, пропуск")));
        // Now 12:00:11, 11 s after the accepted restart but only 8 s after the skipped one. The
        // restart goes through, so a skipped attempt must not prolong the window.
        now = now.addSecs(8);
        service.restartWithFreshToken();
        QCOMPARE(service.sessionToken(), QStringLiteral("t3"));
    }

    void restartWithoutASessionDoesNothing()
    {
        Prefs::saveString(PrefKeys::token, QStringLiteral("t"));
        // A token is stored but no session was started, and a restart must not open one by itself.
        OrderSocketService::instance().restartWithFreshToken();
        QVERIFY(!OrderSocketService::instance().isOpen());
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestOrderSocketService)
#include "tst_order_socket_service.moc"
