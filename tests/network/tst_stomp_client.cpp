/*
 * Exercises StompClient against StompPeer, a scripted STOMP server on the loopback interface that
 * lives in the same thread. init() creates a peer, makeClient() a client that is configured but
 * idle, and connectClient() activates it and waits for the connected signal; most settings are
 * changed between those last two calls. The peer keeps the frames of all connections in one list,
 * so what a second connection sent is found by its index. Nothing arrives until the event loop
 * spins, which the tests do through QSignalSpy::wait() and the QTRY macros.
 */
#include "core/event_log.h"
#include "network/stomp_client.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using namespace zarn;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// An upper bound, not a pause: a wait ends as soon as its signal arrives, so a generous value
// costs time only when a test fails.
constexpr int kWaitMs = 5000;
// Also used as a lower bound for the reconnect, and spelled out in the log text "reconnect in 100
// ms", which has to change along with it.
constexpr int kReconnectMs = 100;

// The server side of the live channel, scripted by each test: it answers CONNECT and
// DISCONNECT by itself (unless told not to) and records every frame it receives.
class StompPeer : public QObject
{
    Q_OBJECT

public:
    StompPeer() : server_(s("stomp-peer"), QWebSocketServer::NonSecureMode)
    {
        // The system picks a free port, so parallel runs do not collide; url() reads it back.
        if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("peer cannot listen");
        connect(&server_, &QWebSocketServer::newConnection, this, &StompPeer::accept);
    }

    // The peer does not look at the path, so "/ws" only makes the address look like a real one.
    QUrl url() const { return QUrl(s("ws://127.0.0.1:%1/ws").arg(server_.serverPort())); }

    // Copies the matching frames of every connection so far, oldest first. With two subscriptions,
    // the second connection's SUBSCRIBEs are therefore at index 2 and 3.
    QList<StompFrame> framesWith(const QString& command) const
    {
        QList<StompFrame> out;
        for (const auto& frame : frames) {
            if (frame.command == command) out.append(frame);
        }
        return out;
    }

    void send(const StompFrame& frame) { sendRaw(frame.encode()); }
    void sendRaw(const QByteArray& data, bool binary = false)
    {
        // With no connection yet, or after its socket is gone, the data is dropped silently and
        // the test notices by its own wait.
        if (current_ == nullptr) return;
        if (binary) {
            current_->sendBinaryMessage(data);
        } else {
            // A text message passes through QString, which replaces bytes that are not valid
            // UTF-8; data that must arrive byte for byte is sent as binary.
            current_->sendTextMessage(QString::fromUtf8(data));
        }
    }
    void message(const QString& subscription, const QByteArray& body)
    {
        // The destination is fixed and matches none of the topics the tests subscribe to, so
        // delivery shows that the client dispatches by subscription id.
        send(StompFrame(StompCommand::message, {{s("subscription"), subscription}, {s("destination"), s("/topic/x")}},
                        body));
    }
    void drop()
    {
        // abort() skips the closing handshake, so the client sees its connection break off.
        if (current_ != nullptr) current_->abort();
    }

    // Read when a CONNECT or DISCONNECT arrives, so a test has to set these before the frame can
    // reach the peer.
    bool answerConnect = true;
    bool answerReceipt = true;
    // Sent back in CONNECTED: first the interval at which the server can send heart-beats, then
    // the one at which it wants them. Zero switches that direction off.
    QString heartBeat = s("0,0");
    QList<StompFrame> frames; // of every connection, in order
    int connections = 0;
    int heartBeats = 0;
    // Counts every ended socket, whether the client closed it or drop() cut it.
    int closedConnections = 0;

Q_SIGNALS:
    void frameReceived(const zarn::StompFrame& frame);

private:
    void accept()
    {
        QWebSocket* socket = server_.nextPendingConnection();
        // Takes the socket over from the server, so sockets of earlier connections also live as
        // long as the peer.
        socket->setParent(this);
        // Answers and scripted frames go to the newest connection only, although older ones may
        // still deliver frames while they close.
        current_ = socket;
        ++connections;
        // Each connection decodes its own stream; a frame cut off by a drop must not be completed
        // by bytes of the next connection.
        auto decoder = std::make_shared<StompFrameDecoder>();
        const auto onData = [this, decoder](const QByteArray& data) {
            // A heart-beat is a message made of line ends only: "\n" has 1 line end in 1 byte,
            // while a real frame always has other bytes. An empty message would satisfy the
            // equation with 0 == 0, so it is excluded first.
            if (!data.isEmpty() && data.count('\n') + data.count('\r') == data.size()) ++heartBeats;
            for (const StompFrame& frame : decoder->feed(data))
                handle(frame);
        };
        connect(socket, &QWebSocket::textMessageReceived, this,
                [onData](const QString& message) { onData(message.toUtf8()); });
        // Both message types share one decoder, so a test need not care which one the client
        // sends.
        connect(socket, &QWebSocket::binaryMessageReceived, this, onData);
        connect(socket, &QWebSocket::disconnected, this, [this] { ++closedConnections; });
    }

    // Records the frame before answering it. Once the client has seen CONNECTED, its CONNECT is
    // therefore already in the list, and tests may count it without a further wait.
    void handle(const StompFrame& frame)
    {
        frames.append(frame);
        if (frame.command == StompCommand::connect && answerConnect) {
            send(StompFrame(StompCommand::connected, {{s("version"), s("1.2")}, {s("heart-beat"), heartBeat}}));
        }
        // Without a receipt header there is nothing to confirm, and the DISCONNECT is only
        // recorded.
        if (frame.command == StompCommand::disconnect && answerReceipt && frame.hasHeader(s("receipt"))) {
            send(StompFrame(StompCommand::receipt, {{s("receipt-id"), frame.header(s("receipt"))}}));
        }
        Q_EMIT frameReceived(frame);
    }

    QWebSocketServer server_;
    // Turns null when the socket is destroyed, which send() and drop() check for.
    QPointer<QWebSocket> current_;
};

} // namespace

class TestStompClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StompPeer> peer_;
    // Declared after the peer and so destroyed before it, the same order that cleanup() uses.
    std::unique_ptr<StompClient> client_;

    // Returns an idle client with heart-beats off, so no silence timer interferes unless a test
    // asks for one. The reference is valid until client_ is reset or makeClient() runs again.
    StompClient& makeClient()
    {
        client_ = std::make_unique<StompClient>();
        client_->setUrl(peer_->url());
        client_->setHeartbeat(0, 0);
        client_->setReconnectDelay(kReconnectMs);
        // As long as the waits themselves, so that the client does not give up an attempt before
        // the test does; tests of the deadline shorten it.
        client_->setConnectTimeout(kWaitMs);
        return *client_;
    }

    // Needs makeClient() first. The spy is created before activate(), so the signal cannot be
    // missed, and the result is false if it does not come in time.
    bool connectClient()
    {
        QSignalSpy connected(client_.get(), &StompClient::connected);
        client_->activate();
        return connected.wait(kWaitMs);
    }

    QStringList logLines() const { return EventLog::instance().bufferedLines(); }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        peer_ = std::make_unique<StompPeer>();
    }

    void cleanup()
    {
        // The client ends while its peer still exists, and the log is reset last, after anything
        // the two may write on their way out.
        client_.reset();
        peer_.reset();
        EventLog::instance().resetForTest();
    }

    void connectCarriesVersionHostHeartBeatAndConnectHeaders()
    {
        auto& client = makeClient();
        client.setHeartbeat(3000, 4000);
        client.setConnectHeaders({{s("Authorization"), s("Bearer tok-secret-1")}, {s("X-Device"), s("pos-1")}});
        // Created before connecting, so that the step to Connecting is recorded too.
        QSignalSpy states(&client, &StompClient::stateChanged);
        QVERIFY(connectClient());

        const QList<StompFrame> connects = peer_->framesWith(StompCommand::connect);
        QCOMPARE(connects.size(), 1);
        const StompFrame& connect = connects.first();
        // Only version 1.2 is offered.
        QCOMPARE(connect.header(s("accept-version")), s("1.2"));
        // The host name alone, without the port that the URL contains.
        QCOMPARE(connect.header(s("host")), s("127.0.0.1"));
        // The client's own two numbers, outgoing first, in the order setHeartbeat() takes them.
        QCOMPARE(connect.header(s("heart-beat")), s("3000,4000"));
        QCOMPARE(connect.header(s("Authorization")), s("Bearer tok-secret-1"));
        QCOMPARE(connect.header(s("X-Device")), s("pos-1"));
        QVERIFY(client.isConnected());
        // Exactly Connecting and then Connected, with no state in between or repeated.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0).value<StompClient::State>(), StompClient::State::Connecting);
        QCOMPARE(states.at(1).at(0).value<StompClient::State>(), StompClient::State::Connected);
    }

    void heartBeatNegotiation_data()
    {
        QTest::addColumn<int>("clientOut");
        QTest::addColumn<int>("clientIn");
        QTest::addColumn<QString>("serverHeader");
        QTest::addColumn<int>("expectedOut");
        QTest::addColumn<int>("expectedIn");

        // Each direction takes the larger interval of the two sides, crosswise: out = max(5000,
        // 3000) = 5000 with the server's second number, in = max(7000, 9000) = 9000 with its
        // first.
        QTest::newRow("larger of both sides") << 5000 << 7000 << s("9000,3000") << 5000 << 9000;
        // Here the other side wins in each direction: out = max(5000, 8000) = 8000, in = max(7000,
        // 4000) = 7000.
        QTest::newRow("server wants them slower") << 5000 << 7000 << s("4000,8000") << 8000 << 7000;
        // A zero on either side switches the direction off; it does not take part in the maximum.
        QTest::newRow("server offers none") << 5000 << 7000 << s("0,0") << 0 << 0;
        QTest::newRow("client offers none") << 0 << 0 << s("4000,4000") << 0 << 0;
        QTest::newRow("only incoming") << 0 << 7000 << s("6000,6000") << 0 << 7000;
        // A header that cannot be parsed turns heart-beats off in both directions, and the
        // connection still has to succeed.
        QTest::newRow("unreadable header") << 5000 << 7000 << s("soon") << 0 << 0;
    }

    void heartBeatNegotiation()
    {
        QFETCH(int, clientOut);
        QFETCH(int, clientIn);
        QFETCH(QString, serverHeader);
        QFETCH(int, expectedOut);
        QFETCH(int, expectedIn);
        // Must be set before connecting, since the peer puts it into its CONNECTED answer.
        peer_->heartBeat = serverHeader;
        auto& client = makeClient();
        client.setHeartbeat(clientOut, clientIn);
        QVERIFY(connectClient());
        QCOMPARE(client.negotiatedOutgoingMs(), expectedOut);
        QCOMPARE(client.negotiatedIncomingMs(), expectedIn);
    }

    void sendsHeartBeatsAtTheNegotiatedInterval()
    {
        // The server sends none itself but accepts one every 40 ms, slower than the 20 ms the
        // client offers, so 40 is the result.
        peer_->heartBeat = s("0,40");
        auto& client = makeClient();
        client.setHeartbeat(20, 0);
        QVERIFY(connectClient());
        QCOMPARE(client.negotiatedOutgoingMs(), 40);
        // Three beats rather than one show that the timer repeats.
        QTRY_VERIFY_WITH_TIMEOUT(peer_->heartBeats >= 3, kWaitMs);
    }

    void subscriptionsReceiveTheirMessages()
    {
        auto& client = makeClient();
        QList<QByteArray> orders;
        QList<QByteArray> menu;
        // Declared after the lists that the handlers fill by reference, so it is destroyed before
        // them and takes its subscriptions along; the client itself lives on until cleanup().
        QObject receiver;
        // Subscribing before activation already yields an id; the SUBSCRIBE frame follows once the
        // session is up.
        const QString ordersId =
            client.subscribe(s("/topic/orders"), &receiver, [&orders](const StompFrame& f) { orders.append(f.body); });
        QCOMPARE(ordersId, s("sub-0"));
        QVERIFY(connectClient());
        const QString menuId =
            client.subscribe(s("/topic/menu"), &receiver, [&menu](const StompFrame& f) { menu.append(f.body); },
                             {{s("ack"), s("auto")}, {s("id"), s("forged")}});
        QCOMPARE(menuId, s("sub-1"));
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), 2, kWaitMs);
        const QList<StompFrame> subscribes = peer_->framesWith(StompCommand::subscribe);
        // The full header list is compared, which also shows that no receipt is requested unless a
        // receipt timeout was set.
        QCOMPARE(subscribes.at(0).headers,
                 (StompHeaders{{s("id"), s("sub-0")}, {s("destination"), s("/topic/orders")}}));
        // Extra headers are added, but cannot replace the id the client dispatches by.
        QCOMPARE(subscribes.at(1).headers,
                 (StompHeaders{{s("id"), s("sub-1")}, {s("destination"), s("/topic/menu")}, {s("ack"), s("auto")}}));

        QSignalSpy unhandled(&client, &StompClient::unhandledMessage);
        peer_->message(s("sub-1"), "{\"type\":\"PHOTO_UPDATED\"}");
        peer_->message(s("sub-0"), "{\"type\":\"UPDATED\",\"id\":1}");
        // No subscription has this id, so the frame has to surface as unhandledMessage and not
        // vanish.
        peer_->message(s("sub-9"), "lost");
        // Two frames in one WebSocket message, the second one binary with NUL in its body.
        const QByteArray coalesced =
            StompFrame(StompCommand::message, {{s("subscription"), s("sub-0")}}, "second").encode() +
            StompFrame(StompCommand::message, {{s("subscription"), s("sub-0")}}, QByteArray("a\0b", 3)).encode();
        // Binary delivery takes a different path into the client than text, and both have to end
        // in the same handlers.
        peer_->sendRaw(coalesced, true);

        QTRY_COMPARE_WITH_TIMEOUT(orders.size(), 3, kWaitMs);
        // Two frames from the binary message and one from the text message, in sending order. The
        // explicit length of 3 is needed because a QByteArray built from a plain char pointer
        // would stop at the NUL.
        QCOMPARE(orders, (QList<QByteArray>{"{\"type\":\"UPDATED\",\"id\":1}", "second", QByteArray("a\0b", 3)}));
        QCOMPARE(menu, QList<QByteArray>{"{\"type\":\"PHOTO_UPDATED\"}"});
        QCOMPARE(unhandled.size(), 1);
        QCOMPARE(unhandled.first().first().value<StompFrame>().body, QByteArray("lost"));
    }

    void unsubscribeStopsDelivery()
    {
        auto& client = makeClient();
        int delivered = 0;
        auto receiver = std::make_unique<QObject>();
        // With no receiver object the subscription lasts until it is cancelled by its id.
        const QString first =
            client.subscribe(s("/topic/a"), nullptr, [&delivered](const StompFrame&) { ++delivered; });
        const QString second =
            client.subscribe(s("/topic/b"), receiver.get(), [&delivered](const StompFrame&) { ++delivered; });
        QVERIFY(connectClient());

        client.unsubscribe(first);
        receiver.reset(); // its subscription ends with it
        // Both ways of ending a subscription must tell the server, in the order they happened.
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::unsubscribe).size(), 2, kWaitMs);
        QCOMPARE(peer_->framesWith(StompCommand::unsubscribe).at(0).header(s("id")), first);
        QCOMPARE(peer_->framesWith(StompCommand::unsubscribe).at(1).header(s("id")), second);
        QVERIFY(client.subscriptionIds().isEmpty());

        QSignalSpy unhandled(&client, &StompClient::unhandledMessage);
        // The server may still send for an id that was just cancelled. Such messages go to
        // unhandledMessage and must not reach the old handler.
        peer_->message(first, "x");
        peer_->message(second, "y");
        QTRY_COMPARE_WITH_TIMEOUT(unhandled.size(), 2, kWaitMs);
        QCOMPARE(delivered, 0);
    }

    void destroyingAClientWhoseReceiverIsItselfOrAChild_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("never connected") << false;
    }

    // The receivers are the client and its own children, so their destroyed() signals arrive while
    // the client is being torn down. Handling them must not touch subscription data that no longer
    // exists.
    void destroyingAClientWhoseReceiverIsItselfOrAChild()
    {
        QFETCH(bool, connected);
        auto& client = makeClient();
        // Many subscriptions, so that a use of the destroyed list would not go unnoticed.
        QList<QObject*> children;
        for (int i = 0; i < 20; ++i) {
            children.append(new QObject(&client));
            client.subscribe(s("/topic/own-%1").arg(i), &client, [](const StompFrame&) {});
            client.subscribe(s("/topic/child-%1").arg(i), children.last(), [](const StompFrame&) {});
        }
        if (connected) QVERIFY(connectClient());
        QSignalSpy gone(&client, &QObject::destroyed);
        client_.reset(); // the receivers' destroyed() come from ~QObject, after the members are gone
        QCOMPARE(gone.size(), 1);
        // Destroying a connected client also has to close its socket, which the peer sees only
        // once the event loop runs.
        if (connected) QTRY_COMPARE_WITH_TIMEOUT(peer_->closedConnections, 1, kWaitMs);
    }

    void droppedConnectionReconnectsAndResubscribes()
    {
        auto& client = makeClient();
        QList<QByteArray> received;
        client.subscribe(s("/topic/orders"), nullptr, [&received](const StompFrame& f) { received.append(f.body); });
        client.subscribe(s("/topic/menu"), nullptr, [](const StompFrame&) {});
        QVERIFY(connectClient());
        // Both frames of the first connection must be in before the drop, or the indexes 2 and 3
        // used below would not belong to the second one.
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), 2, kWaitMs);

        QSignalSpy connected(&client, &StompClient::connected);
        QSignalSpy disconnected(&client, &StompClient::disconnected);
        QSignalSpy lost(&client, &StompClient::connectionLost);
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        peer_->drop();
        QVERIFY(lost.wait(kWaitMs));
        QCOMPARE(disconnected.size(), 1);
        // By the time the loss is reported, the reconnect is already scheduled.
        QCOMPARE(client.state(), StompClient::State::WaitingToReconnect);

        QVERIFY(connected.wait(kWaitMs));
        // Qt's coarse timers may fire up to 5% early, so 100 ms can turn into about 95; the 10 ms
        // of slack allows for that.
        QVERIFY2(sinceDrop.elapsed() >= kReconnectMs - 10, "reconnected before the reconnect delay");
        QCOMPARE(peer_->connections, 2);
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), 4, kWaitMs);
        const QList<StompFrame> subscribes = peer_->framesWith(StompCommand::subscribe);
        // The renewed subscriptions keep their ids and their order, so ids held by callers stay
        // valid over a reconnect.
        QCOMPARE(subscribes.at(2).header(s("id")), s("sub-0"));
        QCOMPARE(subscribes.at(2).header(s("destination")), s("/topic/orders"));
        QCOMPARE(subscribes.at(3).header(s("id")), s("sub-1"));

        // The handler given before the loss has to receive messages of the new connection without
        // being registered again.
        peer_->message(s("sub-0"), "after reconnect");
        QTRY_COMPARE_WITH_TIMEOUT(received, QList<QByteArray>{"after reconnect"}, kWaitMs);
    }

    // With receipts asked for, subscribed() comes only once the server has confirmed every
    // SUBSCRIBE of the connection, and again for the subscriptions renewed after a reconnect.
    void subscribedWaitsForTheReceiptsOfEveryConnection()
    {
        auto& client = makeClient();
        // Also makes the client ask for receipts. A minute is longer than the test's waits, so the
        // timeout cannot stand in for a missing receipt.
        client.setSubscribeReceiptTimeout(60000);
        client.subscribe(s("/topic/orders"), nullptr, [](const StompFrame&) {});
        client.subscribe(s("/topic/menu"), nullptr, [](const StompFrame&) {});
        QSignalSpy subscribed(&client, &StompClient::subscribed);
        // Answers the SUBSCRIBE at this index in the list of all connections, using the receipt id
        // the client chose for it.
        const auto confirm = [this](int index) {
            const StompFrame frame = peer_->framesWith(StompCommand::subscribe).at(index);
            peer_->send(StompFrame(StompCommand::receipt, {{s("receipt-id"), frame.header(s("receipt"))}}));
        };
        for (int connection = 0; connection < 2; ++connection) {
            if (connection == 0) {
                QVERIFY(connectClient());
            } else {
                QSignalSpy connected(&client, &StompClient::connected);
                peer_->drop();
                QVERIFY(connected.wait(kWaitMs));
            }
            // The first connection has its SUBSCRIBEs at 0 and 1, the second at 2 and 3.
            const int first = 2 * connection;
            QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), first + 2, kWaitMs);
            const QList<StompFrame> subscribes = peer_->framesWith(StompCommand::subscribe);
            QVERIFY(!subscribes.at(first).header(s("receipt")).isEmpty());
            // Equal receipt ids would let one answer confirm both subscriptions.
            QVERIFY(subscribes.at(first).header(s("receipt")) != subscribes.at(first + 1).header(s("receipt")));
            // Confirmed in reverse order, since receipts may be matched only by id. One of two is
            // not enough.
            confirm(first + 1);
            QVERIFY(!subscribed.wait(200));
            // Still 0 in the first round and 1 in the second: the signal of the earlier connection
            // does not count for this one.
            QCOMPARE(subscribed.size(), connection);
            confirm(first);
            QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), connection + 1, kWaitMs);
        }
    }

    void errorFrameIsReportedAndTheConnectionRenewedWithFreshHeaders()
    {
        auto& client = makeClient();
        QString token = s("Bearer tok-old-1");
        // The provider is asked again for every CONNECT, and its lambda reads "token" by
        // reference, so a change takes effect with the next attempt.
        client.setConnectHeadersProvider([&token] { return StompHeaders{{s("Authorization"), token}}; });
        QVERIFY(connectClient());

        QSignalSpy errors(&client, &StompClient::stompError);
        QSignalSpy lost(&client, &StompClient::connectionLost);
        QSignalSpy connected(&client, &StompClient::connected);
        // Changed while connected; the running session is untouched, and only the reconnect
        // presents it.
        token = s("Bearer tok-new-2");
        peer_->send(StompFrame(StompCommand::error, {{s("message"), s("Access denied")}}, "token expired"));
        QVERIFY(errors.wait(kWaitMs));
        QCOMPARE(errors.first().first().value<StompFrame>().bodyText(), s("token expired"));
        QCOMPARE(errors.first().first().value<StompFrame>().header(s("message")), s("Access denied"));
        // Reported as a loss just once, although the ERROR frame and the closing of the socket
        // could each count as one.
        QCOMPARE(lost.size(), 1);
        QVERIFY(lost.first().first().toString().contains(s("Access denied")));

        QVERIFY(connected.wait(kWaitMs));
        const QList<StompFrame> connects = peer_->framesWith(StompCommand::connect);
        QCOMPARE(connects.size(), 2);
        QCOMPARE(connects.at(1).header(s("Authorization")), s("Bearer tok-new-2"));

        // Ends the activation before "token", which the provider holds by reference, goes out of
        // scope; an inactive client makes no further attempts.
        client.deactivate();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), StompClient::State::Inactive, kWaitMs);
        const QString log = logLines().join(QString());
        QVERIFY2(log.contains(s("STOMP: connected")), qPrintable(log));
        QVERIFY2(log.contains(s("STOMP: connection lost: ERROR frame: Access denied")), qPrintable(log));
        QVERIFY2(log.contains(s("STOMP: reconnect in 100 ms")), qPrintable(log));
        // Credentials must not get into the log, neither the old nor the new ones, whatever else
        // is logged about the connection.
        QVERIFY2(!log.contains(s("tok-old-1")) && !log.contains(s("tok-new-2")), qPrintable(log));
    }

    void reconnectNowUsesTheReplacedHeaders()
    {
        auto& client = makeClient();
        client.setConnectHeaders({{s("Authorization"), s("Bearer a")}});
        client.subscribe(s("/topic/orders"), nullptr, [](const StompFrame&) {});
        QVERIFY(connectClient());

        QSignalSpy connected(&client, &StompClient::connected);
        QSignalSpy disconnected(&client, &StompClient::disconnected);
        // Replacing the headers does not affect the open session; they are used by the CONNECT
        // that reconnectNow() leads to.
        client.setConnectHeaders({{s("Authorization"), s("Bearer b")}});
        client.reconnectNow();
        QVERIFY(connected.wait(kWaitMs));
        // The planned change reports the end of the old session once, even though its socket
        // finishes closing later.
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(peer_->connections, 2);
        QCOMPARE(peer_->framesWith(StompCommand::connect).at(1).header(s("Authorization")), s("Bearer b"));
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), 2, kWaitMs);
        // The old session was closed politely, after what had been sent on it.
        QTRY_COMPARE_WITH_TIMEOUT(peer_->closedConnections, 1, kWaitMs);
        // Only the first session sent a DISCONNECT; the second is still open.
        QCOMPARE(peer_->framesWith(StompCommand::disconnect).size(), 1);
    }

    void silentServerCountsAsLost()
    {
        // The server promises a heart-beat every 50 ms, but the peer never sends one by itself.
        peer_->heartBeat = s("50,0");
        auto& client = makeClient();
        client.setHeartbeat(0, 50);
        // 50 ms times 2.0 allows 100 ms of silence. The check below uses 90, because timers may
        // fire slightly early.
        client.setHeartbeatGrace(2.0);
        QVERIFY(connectClient());
        QCOMPARE(client.negotiatedIncomingMs(), 50);

        QSignalSpy lost(&client, &StompClient::connectionLost);
        QSignalSpy connected(&client, &StompClient::connected);
        QElapsedTimer silence;
        silence.start();
        QVERIFY(lost.wait(kWaitMs));
        QVERIFY2(silence.elapsed() >= 90, "declared dead before the grace period");
        QVERIFY(lost.first().first().toString().contains(s("nothing received")));
        QVERIFY(connected.wait(kWaitMs));
        // A silent server is treated like any other loss: the client connects again.
        QCOMPARE(peer_->connections, 2);
    }

    void serverHeartBeatsKeepTheConnection()
    {
        peer_->heartBeat = s("50,0");
        auto& client = makeClient();
        client.setHeartbeat(0, 50);
        // Allows 150 ms of silence (50 times 3.0). The beats come every 20 ms, which leaves room
        // for several late ones on a busy machine.
        client.setHeartbeatGrace(3.0);
        QVERIFY(connectClient());

        QSignalSpy lost(&client, &StompClient::connectionLost);
        QTimer beats;
        // A lone line end carries no frame, yet it has to restart the client's silence timer.
        connect(&beats, &QTimer::timeout, peer_.get(), [this] { peer_->sendRaw(QByteArray("\n")); });
        beats.start(20);
        // Ten negotiated intervals: without the heart-beats the client would have given up.
        QVERIFY(!lost.wait(500));
        QVERIFY(client.isConnected());
        QCOMPARE(peer_->connections, 1);
    }

    void connectAttemptsHaveADeadline_data()
    {
        QTest::addColumn<bool>("handshakeHangs");
        QTest::newRow("no CONNECTED answer") << false;
        QTest::newRow("WebSocket handshake never answered") << true;
    }

    void connectAttemptsHaveADeadline()
    {
        QFETCH(bool, handshakeHangs);
        // Accepts TCP connections but never answers the WebSocket upgrade, so the attempt hangs
        // before STOMP begins.
        QTcpServer mute;
        QList<QTcpSocket*> accepted;
        auto& client = makeClient();
        if (handshakeHangs) {
            QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
            connect(&mute, &QTcpServer::newConnection, this,
                    [&mute, &accepted] { accepted.append(mute.nextPendingConnection()); });
            client.setUrl(QUrl(s("ws://127.0.0.1:%1/ws").arg(mute.serverPort())));
        } else {
            // Here the WebSocket opens and CONNECT arrives, but no CONNECTED follows. One deadline
            // covers both stages, which is why both rows expect the same reason.
            peer_->answerConnect = false;
        }
        // Replaces the long timeout of makeClient(), so that two attempts fit well into the waits.
        client.setConnectTimeout(150);
        QSignalSpy lost(&client, &StompClient::connectionLost);
        QSignalSpy connected(&client, &StompClient::connected);
        client.activate();
        QVERIFY(lost.wait(kWaitMs));
        QVERIFY2(lost.first().first().toString().contains(s("no CONNECTED")),
                 qPrintable(lost.first().first().toString()));
        // The attempt is retried after the reconnect delay, and times out again.
        QVERIFY(lost.wait(kWaitMs));
        QVERIFY(connected.isEmpty());
        if (handshakeHangs) {
            // Each retry has to be a new TCP connection.
            QVERIFY(accepted.size() >= 2);
        } else {
            QVERIFY(peer_->framesWith(StompCommand::connect).size() >= 2);
        }
        client.deactivate();
        // There is no session to close politely, so the client is inactive at once, without
        // passing through Disconnecting.
        QCOMPARE(client.state(), StompClient::State::Inactive);
    }

    void refusedConnectionIsReportedAndRetried()
    {
        // Borrows a free port from the system and gives it back, which yields a local address that
        // refuses connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there any more
        auto& client = makeClient();
        client.setUrl(QUrl(s("ws://127.0.0.1:%1/ws").arg(port)));
        QSignalSpy wsErrors(&client, &StompClient::webSocketError);
        QSignalSpy lost(&client, &StompClient::connectionLost);
        client.activate();
        QVERIFY(lost.wait(kWaitMs));
        // A refusal is reported twice: as the socket's own error and as a lost connection, the
        // latter driving the retry.
        QVERIFY(!wsErrors.isEmpty());
        QCOMPARE(client.state(), StompClient::State::WaitingToReconnect);
        QVERIFY(lost.wait(kWaitMs)); // the retry fails the same way
    }

    void protocolErrorDropsTheConnection()
    {
        auto& client = makeClient();
        QList<QByteArray> received;
        client.subscribe(s("/topic/orders"), nullptr, [&received](const StompFrame& f) { received.append(f.body); });
        QVERIFY(connectClient());
        QSignalSpy lost(&client, &StompClient::connectionLost);
        QSignalSpy connected(&client, &StompClient::connected);
        // The good frame before the broken one is still delivered.
        peer_->sendRaw(StompFrame(StompCommand::message, {{s("subscription"), s("sub-0")}}, "good").encode() +
                       QByteArray("MESSAGE\nsubscription:sub-0\nbad\\t:1\n\n", 36) + QByteArray(1, '\0'));
        QVERIFY(lost.wait(kWaitMs));
        // The header name contains a backslash followed by "t", which STOMP 1.2 does not define as
        // an escape, so the frame is rejected and the reason says so.
        QVERIFY2(lost.first().first().toString().contains(s("escape")), qPrintable(lost.first().first().toString()));
        QCOMPARE(received, QList<QByteArray>{"good"});
        // The bad input costs only this connection; the client starts over with a new one.
        QVERIFY(connected.wait(kWaitMs));
    }

    // A message over the cap is refused while it arrives, by the WebSocket, not buffered whole first.
    void oversizedMessageDropsTheConnectionBeforeItIsWhole()
    {
        auto& client = makeClient();
        QVERIFY(connectClient());
        QSignalSpy lost(&client, &StompClient::connectionLost);
        QSignalSpy connected(&client, &StompClient::connected);
        QByteArray huge = StompFrame(StompCommand::message, {{s("subscription"), s("sub-0")}}, "x").encode();
        // The padding alone is as long as the cap, so together with the frame in front of it the
        // message exceeds the limit by exactly the length of that frame.
        huge.append(QByteArray(qsizetype(StompClient::kMaxIncomingMessageBytes), 'x'));
        peer_->sendRaw(huge, true);
        QVERIFY(lost.wait(kWaitMs));
        const QString reason = lost.first().first().toString();
        // The reason must come from the WebSocket layer. One that mentions STOMP would mean the
        // message had got as far as the client's own decoder.
        QVERIFY2(!reason.contains(s("STOMP")), qPrintable(reason));
        QVERIFY(connected.wait(kWaitMs));
    }

    void handlerMayThrowOrDeactivate()
    {
        auto& client = makeClient();
        QList<QByteArray> received;
        // The handler runs inside the client's own frame loop, so the client has to cope with an
        // exception and with a change of its state in the middle of it.
        client.subscribe(s("/topic/orders"), nullptr, [&received, &client](const StompFrame& f) {
            received.append(f.body);
            if (f.body == "throw") throw ZarnError(s("handler broke"));
            if (f.body == "stop") client.deactivate();
        });
        QVERIFY(connectClient());
        peer_->message(s("sub-0"), "throw");
        peer_->message(s("sub-0"), "next");
        // The second message arrives, so the exception neither ended the connection nor the
        // subscription; it is only logged.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, kWaitMs);
        QVERIFY(logLines().join(QString()).contains(s("handler broke")));

        QSignalSpy disconnected(&client, &StompClient::disconnected);
        const auto one = [](const char* body) {
            return StompFrame(StompCommand::message, {{s("subscription"), s("sub-0")}}, body).encode();
        };
        // The frame after "stop" in the same message must not reach a deactivated client's handler.
        peer_->sendRaw(one("stop") + one("late"));
        QVERIFY(disconnected.wait(kWaitMs));
        // "late" is missing although it was in the same WebSocket message as "stop": the client
        // checks again between frames whether it may still deliver.
        QCOMPARE(received, (QList<QByteArray>{"throw", "next", "stop"}));
    }

    void deactivateSendsDisconnectAndWaitsForTheReceipt()
    {
        auto& client = makeClient();
        client.setReceiptTimeout(60000); // only the RECEIPT can end the wait within the test
        QVERIFY(connectClient());

        QSignalSpy disconnected(&client, &StompClient::disconnected);
        QSignalSpy lost(&client, &StompClient::connectionLost);
        client.deactivate();
        // deactivate() returns at once; the session ends later, from the event loop.
        QCOMPARE(client.state(), StompClient::State::Disconnecting);
        QVERIFY(disconnected.wait(kWaitMs));
        QCOMPARE(client.state(), StompClient::State::Inactive);
        const QList<StompFrame> disconnects = peer_->framesWith(StompCommand::disconnect);
        QCOMPARE(disconnects.size(), 1);
        // Without a receipt id the server would have nothing to confirm, and the wait would run to
        // its timeout.
        QVERIFY(!disconnects.first().header(s("receipt")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(peer_->closedConnections, 1, kWaitMs);
        // An end that was asked for is reported as disconnected only, never as a loss.
        QVERIFY(lost.isEmpty());

        // Deactivated means no reconnect, however long one waits.
        QSignalSpy connected(&client, &StompClient::connected);
        // Four reconnect delays, 400 ms, without a new connection.
        QVERIFY(!connected.wait(kReconnectMs * 4));
        QCOMPARE(peer_->connections, 1);
    }

    void deactivateClosesWhenTheReceiptNeverComes()
    {
        peer_->answerReceipt = false;
        auto& client = makeClient();
        // The peer records the DISCONNECT but stays silent, so this timeout alone ends the wait.
        // Closing is then completed as if the receipt had come.
        client.setReceiptTimeout(100);
        QVERIFY(connectClient());
        QSignalSpy disconnected(&client, &StompClient::disconnected);
        client.deactivate();
        QVERIFY(disconnected.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(peer_->closedConnections, 1, kWaitMs);
        QCOMPARE(client.state(), StompClient::State::Inactive);
    }

    void deactivateDuringTheReconnectDelayCancelsIt()
    {
        auto& client = makeClient();
        // Longer than usual, so that deactivate() falls well inside the delay even on a slow
        // machine.
        client.setReconnectDelay(300);
        QVERIFY(connectClient());
        QSignalSpy lost(&client, &StompClient::connectionLost);
        peer_->drop();
        QVERIFY(lost.wait(kWaitMs));
        QCOMPARE(client.state(), StompClient::State::WaitingToReconnect);
        client.deactivate();
        QCOMPARE(client.state(), StompClient::State::Inactive);
        QSignalSpy states(&client, &StompClient::stateChanged);
        // Three times the delay: a timer left running would show up as a change to Connecting.
        QVERIFY(!states.wait(900));
        QCOMPARE(peer_->connections, 1);
    }

    void withoutReconnectDelayALossEndsTheActivation()
    {
        auto& client = makeClient();
        // Zero means no reconnect at all, not an immediate one.
        client.setReconnectDelay(0);
        QVERIFY(connectClient());
        QSignalSpy lost(&client, &StompClient::connectionLost);
        peer_->drop();
        QVERIFY(lost.wait(kWaitMs));
        // Goes straight to Inactive, because there is nothing to wait for.
        QCOMPARE(client.state(), StompClient::State::Inactive);
        QVERIFY(!client.isActive());
        // The same client object can be used again, and the peer counts a second connection.
        QVERIFY(connectClient()); // activate() starts again
        QCOMPARE(peer_->connections, 2);
    }

    void activateAfterDeactivateStartsAFreshSession()
    {
        auto& client = makeClient();
        // Together with the peer's refusal to answer receipts, this keeps the old session waiting
        // for a minute unless activate() cuts the wait short.
        client.setReceiptTimeout(60000);
        client.subscribe(s("/topic/orders"), nullptr, [](const StompFrame&) {});
        peer_->answerReceipt = false;
        QVERIFY(connectClient());
        client.deactivate();
        QCOMPARE(client.state(), StompClient::State::Disconnecting);
        // Activating again must not wait for the old session's receipt.
        QVERIFY(connectClient());
        QCOMPARE(peer_->connections, 2);
        // One SUBSCRIBE per session: the subscription survives deactivate() and is sent again
        // without the caller doing anything.
        QTRY_COMPARE_WITH_TIMEOUT(peer_->framesWith(StompCommand::subscribe).size(), 2, kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestStompClient)
#include "tst_stomp_client.moc"
