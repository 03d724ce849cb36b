/*
 * Runs a STOMP session over a QWebSocket as a state machine driven by socket signals and timers.
 * openConnection() creates a socket, onSocketOpen() sends CONNECT, and the server's CONNECTED
 * moves the client to Connected and renews the stored subscriptions. Incoming data goes through
 * onData() and the decoder to handleFrame(), which picks the action by state and command.
 * Unexpected ends meet in handleLoss(), which schedules the next attempt or goes inactive, while
 * requested ends go through finishDisconnect(). Signals run slots that may stop, restart or delete
 * the client, so code that continues after emitting often checks a QPointer and generation_ first.
 */
#include "network/stomp_client.h"

#include "core/event_log.h"
#include "network/tls_trust.h"
#include "platform/errors.h"

#include <QSslError>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace zarn {

namespace {

// The three CONNECT headers the client fills in itself; buildConnectHeaders() compares extra
// headers with these names to decide between replacing and appending.
const QString kAcceptVersion = QStringLiteral("accept-version");
const QString kHost = QStringLiteral("host");
const QString kHeartBeat = QStringLiteral("heart-beat");

// "cx,cy" of a heart-beat header; {0, 0} when it is missing or unreadable.
std::pair<int, int> parseHeartBeat(const QString& text)
{
    // "10000, 5000" gives {10000, 5000}, since each part is trimmed. "10000", "a,5" and "-1,5" all
    // give {0, 0}: one bad half switches off heart-beats in both directions.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2) return {0, 0};
    bool okFirst = false;
    bool okSecond = false;
    const int first = parts.at(0).trimmed().toInt(&okFirst);
    const int second = parts.at(1).trimmed().toInt(&okSecond);
    if (!okFirst || !okSecond || first < 0 || second < 0) return {0, 0};
    return {first, second};
}

} // namespace

// Sets up the timers once for the life of the client; connections only start and stop them.
// heartbeatOutTimer_ is left repeating because it has to fire for as long as the session lasts,
// while the others are deadlines or delays that end once.
StompClient::StompClient(QObject* parent) : QObject(parent)
{
    connectTimer_.setSingleShot(true);
    reconnectTimer_.setSingleShot(true);
    heartbeatInTimer_.setSingleShot(true);
    receiptTimer_.setSingleShot(true);
    subscribeReceiptTimer_.setSingleShot(true);

    connect(&connectTimer_, &QTimer::timeout, this,
            [this] { handleLoss(QStringLiteral("no CONNECTED within %1 ms").arg(connectTimeoutMs_)); });
    connect(&reconnectTimer_, &QTimer::timeout, this, [this] {
        // Only a client that is still waiting may start an attempt here; in another state the
        // timer has nothing left to do.
        if (!active_ || state_ != State::WaitingToReconnect) return;
        log(QStringLiteral("STOMP: reconnecting"));
        openConnection();
    });
    connect(&heartbeatOutTimer_, &QTimer::timeout, this, [this] {
        // A heart-beat is a bare line feed, not a frame, so it bypasses sendFrame() and the
        // encoder.
        if (socket_ != nullptr && state_ == State::Connected) socket_->sendTextMessage(QStringLiteral("\n"));
    });
    connect(&heartbeatInTimer_, &QTimer::timeout, this, [this] {
        // The interval is the negotiated one already multiplied by the grace factor, so the logged
        // time is the silence that was really allowed.
        handleLoss(QStringLiteral("nothing received from the server for %1 ms").arg(heartbeatInTimer_.interval()));
    });
    connect(&receiptTimer_, &QTimer::timeout, this,
            [this] { finishDisconnect(QStringLiteral("no RECEIPT for DISCONNECT, closing")); });
    connect(&subscribeReceiptTimer_, &QTimer::timeout, this, [this] {
        if (!subscribedPending_) return;
        // A server that ignores receipts must not keep the session from counting as up for good.
        log(QStringLiteral("STOMP: no RECEIPT for %1 SUBSCRIBE within %2 ms, the subscriptions count as taken")
                .arg(subscribeReceipts_.size())
                .arg(subscribeReceiptTimeoutMs_));
        announceSubscribed();
    });
}

StompClient::~StompClient()
{
    // A receiver may be this client or one of its children: their destroyed() comes from ~QObject,
    // after the members are gone, and must not reach unsubscribe() any more.
    for (const auto& subscription : std::as_const(subscriptions_))
        QObject::disconnect(subscription.receiverGone);
    if (socket_ != nullptr) {
        // Its death must not call back into a half-destroyed client.
        socket_->disconnect(this);
        // Closes without a closing handshake, as no event loop turn can be awaited here. The
        // socket object itself is a child and is deleted by ~QObject.
        socket_->abort();
    }
}

void StompClient::setHeartbeat(int outgoingMs, int incomingMs)
{
    // Negative values become 0, which offers no heart-beat in that direction.
    heartbeatOutgoingMs_ = std::max(0, outgoingMs);
    heartbeatIncomingMs_ = std::max(0, incomingMs);
}

QStringList StompClient::subscriptionIds() const
{
    QStringList ids;
    for (const auto& subscription : subscriptions_)
        ids.append(subscription.id);
    return ids;
}

// Stores the state before emitting, so a slot that asks state() sees the new value. Setting the
// same state again emits nothing.
void StompClient::setState(State state)
{
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void StompClient::activate()
{
    if (active_) return;
    active_ = true;
    log(QStringLiteral("STOMP: activate"));
    if (state_ == State::Disconnecting) {
        // A new session must not wait for the old one's receipt.
        QPointer<StompClient> self(this);
        // This emits stateChanged() and disconnected(), and a slot of either may delete the client
        // or deactivate it again, hence the check that follows.
        finishDisconnect(QStringLiteral("closing the previous session at once"));
        if (!self || !active_) return;
    }
    // A slot run by finishDisconnect() may already have started a connection; the state is then no
    // longer Inactive and a second attempt would throw that one away.
    if (state_ == State::Inactive) openConnection();
}

void StompClient::deactivate()
{
    const bool wasActive = active_;
    // Cleared before anything else, so that a loss reported during the steps below cannot schedule
    // a reconnect.
    active_ = false;
    reconnectTimer_.stop();
    switch (state_) {
    case State::Connected: {
        log(QStringLiteral("STOMP: deactivate, sending DISCONNECT"));
        heartbeatOutTimer_.stop();
        heartbeatInTimer_.stop();
        // The counter is shared with the SUBSCRIBE receipts and is not reset per connection: after
        // "subscribe-0" and "subscribe-1" the next id here is "disconnect-2". A late receipt can
        // therefore not be taken for another request's.
        disconnectReceipt_ = QStringLiteral("disconnect-%1").arg(receiptCounter_++);
        // Set before sending, so that a close reported from here on is taken by handleLoss() as
        // the normal end and not as a loss.
        setState(State::Disconnecting);
        if (!sendFrame(StompFrame(StompCommand::disconnect, {{QStringLiteral("receipt"), disconnectReceipt_}}))) {
            finishDisconnect(QStringLiteral("DISCONNECT could not be sent"));
            return;
        }
        receiptTimer_.start(receiptTimeoutMs_);
        return;
    }
    case State::Connecting:
        log(QStringLiteral("STOMP: deactivate, abandoning the connection attempt"));
        // No session has been confirmed yet, so there is no DISCONNECT to send and no
        // disconnected() to emit; the attempt is simply cut off.
        dropSocket();
        stopConnectionTimers();
        setState(State::Inactive);
        return;
    case State::WaitingToReconnect:
        log(QStringLiteral("STOMP: deactivate, reconnect cancelled"));
        setState(State::Inactive);
        return;
    case State::Disconnecting:
    case State::Inactive:
        if (wasActive) log(QStringLiteral("STOMP: deactivate"));
        return;
    }
}

void StompClient::reconnectNow()
{
    // An inactive client stays inactive: only activate() may begin a session.
    if (!active_) return;
    log(QStringLiteral("STOMP: reconnecting at once"));
    QPointer<StompClient> self(this);
    if (state_ == State::Connected || state_ == State::Disconnecting) {
        // Tell the server, so that it does not keep the old session's subscriptions around.
        if (state_ == State::Connected) sendFrame(StompFrame(StompCommand::disconnect));
        retireSocket();
        stopConnectionTimers();
        setState(State::Inactive);
        Q_EMIT disconnected();
        if (!self || !active_) return;
    }
    // From WaitingToReconnect this cancels the rest of the delay. From Connecting,
    // openConnection() drops the running attempt and begins anew.
    reconnectTimer_.stop();
    openConnection();
}

// Starts one attempt from a clean slate: the old socket, half-decoded data, timers and negotiated
// intervals of the previous connection are gone before the new socket exists.
void StompClient::openConnection()
{
    dropSocket();
    stopConnectionTimers();
    negotiatedOutgoingMs_ = 0;
    negotiatedIncomingMs_ = 0;

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    // A message is held whole before it reaches the frame decoder: without this cap a broken or
    // hostile server could make the terminal buffer gigabytes before the decoder's own limit refused it.
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    // Each handler compares its captured socket with socket_, so a signal from a socket that has
    // been replaced does not touch the current connection.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == socket_) onSocketOpen();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != socket_) return;
        // A refused or broken connection may report its error only after this signal, when the
        // socket is no longer listened to: report it here.
        if (socket->error() != QAbstractSocket::UnknownSocketError) {
            QPointer<StompClient> self(this);
            reportSocketError(socket->errorString());
            if (!self || socket != socket_) return;
        }
        // The reason text is optional in a WebSocket close, so an empty one is replaced by the
        // numeric code, e.g. "WebSocket closed (code 1001)".
        const QString reason = socket->closeReason();
        handleLoss(reason.isEmpty()
                       ? QStringLiteral("WebSocket closed (code %1)").arg(static_cast<int>(socket->closeCode()))
                       : QStringLiteral("WebSocket closed: %1").arg(reason));
    });
    // The decoder works on bytes, so text is turned back into UTF-8 and both message kinds share
    // one path.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
        if (socket == socket_) onData(message.toUtf8());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& message) {
        if (socket == socket_) onData(message);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket != socket_) return;
                // Copied before the signal goes out, because a slot may delete the client and the
                // socket with it. handleLoss() then disconnects this socket, so its later
                // disconnected() does not report the same loss twice.
                const QString error = socket->errorString();
                QPointer<StompClient> self(this);
                reportSocketError(error);
                if (!self || socket != socket_) return;
                handleLoss(error);
            });

    // The reasons of a refused certificate arrive before the error that ends the attempt. They are
    // only told: the handshake is never continued past them.
    connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
        if (socket == socket_)
            reportSocketError(QStringLiteral("certificate refused: %1").arg(TlsTrust::describe(errors)));
    });

    // Must come before open(): handleLoss() ignores failures outside Connecting and Connected, so
    // an early error would otherwise end the attempt without a reconnect.
    setState(State::Connecting);
    connectTimer_.start(connectTimeoutMs_);
    log(QStringLiteral("STOMP: connecting to %1").arg(urlForLog()));
    // A TLS configuration that cannot be built ends the attempt before any connection is opened.
    // It counts as an ordinary loss, so with a reconnect delay the next attempt asks for the
    // configuration again.
    try {
        socket->setSslConfiguration(TlsTrust::configurationFor(url_.toString()));
    } catch (const CertificateException& e) {
        QPointer<StompClient> self(this);
        reportSocketError(e.reason());
        if (!self || socket != socket_) return;
        handleLoss(e.reason());
        return;
    }
    socket->open(url_);
}

void StompClient::reportSocketError(const QString& error)
{
    log(QStringLiteral("STOMP: WebSocket error: %1").arg(error));
    Q_EMIT webSocketError(error);
}

// Cuts the current connection off at once. The new generation makes a running onData() loop stop,
// and the decoder reset keeps bytes of the old connection from being joined with those of the
// next. The signals are disconnected before abort() so that it cannot report a loss, and
// deleteLater() is used because the call may come from one of the socket's own signals.
void StompClient::dropSocket()
{
    ++generation_;
    decoder_.reset();
    if (socket_ == nullptr) return;
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Lets go of the socket like dropSocket(), but gives it time to close properly. The client stops
// listening at once, so whatever still arrives on it is not decoded, and a new socket may be
// opened while this one is finishing.
void StompClient::retireSocket()
{
    ++generation_;
    decoder_.reset();
    QWebSocket* socket = std::exchange(socket_, nullptr);
    if (socket == nullptr) return;
    socket->disconnect(this);
    // A polite close lets what was sent and the close frame reach the server; the socket goes when
    // it is done, or after a second if the server never answers the close.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context object: if it is deleted earlier, the timer does not fire
    // on a dangling pointer.
    QTimer::singleShot(1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close();
}

// Also forgets outstanding SUBSCRIBE receipts, since they belong to the connection that is ending.
// reconnectTimer_ is left alone because it runs between connections; deactivate() and
// reconnectNow() stop it themselves.
void StompClient::stopConnectionTimers()
{
    connectTimer_.stop();
    heartbeatOutTimer_.stop();
    heartbeatInTimer_.stop();
    receiptTimer_.stop();
    subscribeReceiptTimer_.stop();
    subscribeReceipts_.clear();
    subscribedPending_ = false;
}

void StompClient::handleLoss(const QString& reason)
{
    if (state_ == State::Disconnecting) {
        // The server closing after DISCONNECT is the normal end, not a loss.
        finishDisconnect(QStringLiteral("closed by the server"));
        return;
    }
    // With no attempt or session under way there is nothing to lose, so a second report of the
    // same failure ends here.
    if (state_ != State::Connecting && state_ != State::Connected) return;
    // Read now because setState() below overwrites it; it decides whether disconnected() follows.
    const bool wasConnected = state_ == State::Connected;
    dropSocket();
    stopConnectionTimers();
    log(QStringLiteral("STOMP: connection lost: %1").arg(reason));
    if (active_ && reconnectDelayMs_ > 0) {
        setState(State::WaitingToReconnect);
        reconnectTimer_.start(reconnectDelayMs_);
        log(QStringLiteral("STOMP: reconnect in %1 ms").arg(reconnectDelayMs_));
    } else {
        // Without automatic reconnects a loss ends the activation, so that activate() works again.
        active_ = false;
        setState(State::Inactive);
    }
    QPointer<StompClient> self(this);
    Q_EMIT connectionLost(reason);
    // An attempt that never reached Connected gives connectionLost() alone; a session that was up
    // gives both, in this order.
    if (self && wasConnected) Q_EMIT disconnected();
}

void StompClient::finishDisconnect(const QString& why)
{
    // The RECEIPT, the receipt time-out and the server's close can each lead here; the first one
    // leaves Disconnecting and the others then do nothing.
    if (state_ != State::Disconnecting) return;
    receiptTimer_.stop();
    retireSocket();
    stopConnectionTimers();
    setState(State::Inactive);
    log(QStringLiteral("STOMP: disconnected (%1)").arg(why));
    // Emitted last, since a slot may delete the client and no member is used afterwards.
    Q_EMIT disconnected();
}

void StompClient::onSocketOpen()
{
    log(QStringLiteral("STOMP: WebSocket open, sending CONNECT"));
    StompFrame frame(StompCommand::connect, buildConnectHeaders());
    try {
        // Sent directly rather than through sendFrame(), which would only log an encoding error
        // and answer false; here the error must end the attempt. The state stays Connecting and
        // connectTimer_ keeps running until CONNECTED arrives.
        socket_->sendTextMessage(QString::fromUtf8(frame.encode()));
    } catch (const StompProtocolError& e) {
        handleLoss(e.toString());
    }
}

StompHeaders StompClient::buildConnectHeaders() const
{
    StompFrame frame;
    frame.headers = {
        {kAcceptVersion, QStringLiteral("1.2")},
        {kHost, virtualHost_.isEmpty() ? url_.host() : virtualHost_},
        {kHeartBeat, QStringLiteral("%1,%2").arg(heartbeatOutgoingMs_).arg(heartbeatIncomingMs_)},
    };
    // A provider, when set, fully replaces the fixed headers; the two sets are not merged.
    const StompHeaders extra = headersProvider_ ? headersProvider_() : connectHeaders_;
    for (const auto& [name, value] : extra) {
        // The client's own entry is replaced, not followed by a second one: STOMP lets the first
        // of repeated headers count, so an appended value would be ignored.
        if (name == kAcceptVersion || name == kHost || name == kHeartBeat) {
            frame.setHeader(name, value);
        } else {
            frame.headers.append({name, value});
        }
    }
    return frame.headers;
}

void StompClient::onData(const QByteArray& data)
{
    // Any byte, heart-beat or frame, proves that the server is alive.
    if (heartbeatInTimer_.isActive()) heartbeatInTimer_.start();
    decoder_.append(data);
    QPointer<StompClient> self(this);
    // One message may complete several frames, so the loop drains the decoder; the generation
    // noted here tells whether the connection is still the same after each frame.
    const quint64 generation = generation_;
    while (true) {
        std::optional<StompFrame> frame;
        try {
            frame = decoder_.next();
        } catch (const StompProtocolError& e) {
            log(QStringLiteral("STOMP: protocol error: %1").arg(e.toString()));
            handleLoss(e.toString());
            return;
        }
        // An incomplete frame stays in the decoder until a later message brings the rest.
        if (!frame) return;
        handleFrame(*frame);
        // A handler may have deactivated, reconnected or destroyed the client: the rest of this
        // message belongs to a connection that is gone.
        if (!self || generation != generation_) return;
    }
}

void StompClient::handleFrame(const StompFrame& frame)
{
    // Before the session exists only CONNECTED or ERROR is acceptable; another frame ends the
    // attempt.
    if (state_ == State::Connecting) {
        if (frame.command == StompCommand::connected) {
            onConnectedFrame(frame);
        } else if (frame.command == StompCommand::error) {
            onErrorFrame(frame);
        } else {
            handleLoss(QStringLiteral("%1 frame before CONNECTED").arg(frame.command));
        }
        return;
    }
    if (frame.command == StompCommand::message) {
        // After deactivate() nobody expects messages any more, even those already on the way.
        if (state_ == State::Connected) dispatchMessage(frame);
    } else if (frame.command == StompCommand::receipt) {
        // While disconnecting only the DISCONNECT's own receipt ends the session; a late one for a
        // SUBSCRIBE does not match and is dropped.
        const QString receiptId = frame.header(QStringLiteral("receipt-id"));
        if (state_ == State::Disconnecting && receiptId == disconnectReceipt_) {
            finishDisconnect(QStringLiteral("RECEIPT received"));
        } else if (state_ == State::Connected) {
            onSubscribeReceipt(receiptId);
        }
    } else if (frame.command == StompCommand::error) {
        onErrorFrame(frame);
    } else {
        log(QStringLiteral("STOMP: ignored %1 frame").arg(frame.command));
    }
}

void StompClient::onConnectedFrame(const StompFrame& frame)
{
    connectTimer_.stop();
    // The server's first number is what it can send, the second what it wants to receive. Each
    // direction needs both sides to be non-zero and then takes the slower interval: with
    // 10000,10000 offered and "5000,20000" answered, the client sends every 20000 ms and expects
    // data every 10000 ms.
    const auto [serverSends, serverWants] = parseHeartBeat(frame.header(kHeartBeat));
    negotiatedOutgoingMs_ =
        heartbeatOutgoingMs_ > 0 && serverWants > 0 ? std::max(heartbeatOutgoingMs_, serverWants) : 0;
    negotiatedIncomingMs_ =
        heartbeatIncomingMs_ > 0 && serverSends > 0 ? std::max(heartbeatIncomingMs_, serverSends) : 0;
    if (negotiatedOutgoingMs_ > 0) heartbeatOutTimer_.start(negotiatedOutgoingMs_);
    if (negotiatedIncomingMs_ > 0) {
        // With a grace of 2.0, an agreed 10000 ms allows 20000 ms of silence. The cap keeps the
        // product within int before the cast.
        heartbeatInTimer_.start(static_cast<int>(std::min(negotiatedIncomingMs_ * heartbeatGrace_, 2.0e9)));
    }
    setState(State::Connected);
    log(QStringLiteral("STOMP: connected to %1 (version %2, heart-beat out %3 ms, in %4 ms)")
            .arg(urlForLog(), frame.header(QStringLiteral("version"), QStringLiteral("?")))
            .arg(negotiatedOutgoingMs_)
            .arg(negotiatedIncomingMs_));

    const quint64 generation = generation_;
    // A copy: sending cannot change the list, but a later edit by a slot must not matter here.
    const QList<Subscription> subscriptions = subscriptions_;
    subscribeReceipts_.clear();
    for (const auto& subscription : subscriptions) {
        // Until the server has taken a SUBSCRIBE, what it publishes on that topic reaches nobody.
        QString receipt;
        if (subscribeReceiptTimeoutMs_ > 0) {
            receipt = QStringLiteral("subscribe-%1").arg(receiptCounter_++);
            // Noted before sending. If the SUBSCRIBE then cannot be sent, the id stays in the set
            // and subscribeReceiptTimer_ ends the wait.
            subscribeReceipts_.insert(receipt);
        }
        sendSubscribe(subscription, receipt);
    }
    if (generation != generation_) return;
    // Set before connected() is emitted, so that receipts handled while a slot runs can already
    // complete the set. announceSubscribed() below then finds the flag cleared and does not emit
    // twice.
    subscribedPending_ = true;
    if (!subscribeReceipts_.isEmpty()) subscribeReceiptTimer_.start(subscribeReceiptTimeoutMs_);
    QPointer<StompClient> self(this);
    Q_EMIT connected(frame);
    if (!self || generation != generation_) return;
    if (subscribeReceipts_.isEmpty()) announceSubscribed();
}

void StompClient::onSubscribeReceipt(const QString& receiptId)
{
    // Ids that were not asked for are ignored. With "subscribe-0" and "subscribe-1" outstanding,
    // the first receipt leaves one in the set and only the second goes on to announce.
    if (!subscribeReceipts_.remove(receiptId) || !subscribeReceipts_.isEmpty()) return;
    log(QStringLiteral("STOMP: the server confirmed the subscriptions"));
    announceSubscribed();
}

void StompClient::announceSubscribed()
{
    if (!subscribedPending_) return;
    // Cleared before the signal, so that neither a late receipt nor the time-out can announce the
    // same connection again.
    subscribedPending_ = false;
    subscribeReceiptTimer_.stop();
    subscribeReceipts_.clear();
    Q_EMIT subscribed();
}

void StompClient::onErrorFrame(const StompFrame& frame)
{
    const QString message = frame.header(QStringLiteral("message"));
    log(QStringLiteral("STOMP: ERROR frame: %1").arg(message.isEmpty() ? QStringLiteral("(no message)") : message));
    QPointer<StompClient> self(this);
    const quint64 generation = generation_;
    Q_EMIT stompError(frame);
    // If a stompError() slot has already dropped or replaced the connection, the loss below would
    // hit the wrong one.
    if (!self || generation != generation_) return;
    handleLoss(message.isEmpty() ? QStringLiteral("ERROR frame") : QStringLiteral("ERROR frame: %1").arg(message));
}

void StompClient::dispatchMessage(const StompFrame& frame)
{
    const QString id = frame.header(QStringLiteral("subscription"));
    const auto it = std::find_if(subscriptions_.cbegin(), subscriptions_.cend(),
                                 [&id](const Subscription& s) { return s.id == id; });
    // A QPointer is null both when no receiver was given and when it has died; hasReceiver tells
    // the two apart, so handlers without a receiver still run.
    if (it == subscriptions_.cend() || (it->hasReceiver && it->receiver.isNull())) {
        Q_EMIT unhandledMessage(frame);
        return;
    }
    // A copy: the handler may unsubscribe itself, which would destroy the function it runs in.
    const MessageHandler handler = it->handler;
    // Qt does not support exceptions passing through its signal delivery, so they stop here, and
    // the remaining frames of the message are still handled.
    try {
        handler(frame);
    } catch (const std::exception& e) {
        log(QStringLiteral("STOMP: handler of %1 failed: %2")
                .arg(frame.header(QStringLiteral("destination")), errorText(e)));
    } catch (...) {
        log(QStringLiteral("STOMP: handler of %1 failed").arg(frame.header(QStringLiteral("destination"))));
    }
}

QString StompClient::subscribe(const QString& destination, QObject* receiver, MessageHandler handler,
                               const StompHeaders& extraHeaders)
{
    Subscription subscription;
    subscription.id = QStringLiteral("sub-%1").arg(nextSubscriptionId_++);
    subscription.destination = destination;
    subscription.headers = extraHeaders;
    subscription.receiver = receiver;
    subscription.hasReceiver = receiver != nullptr;
    subscription.handler = std::move(handler);
    if (receiver != nullptr) {
        const QString id = subscription.id;
        // Captures the id, not a position or pointer, because the list may have changed by the
        // time the receiver dies.
        subscription.receiverGone = connect(receiver, &QObject::destroyed, this, [this, id] { unsubscribe(id); });
    }
    subscriptions_.append(subscription);
    // No receipt is requested here, so a subscription added to a running session does not delay
    // subscribed().
    if (state_ == State::Connected) sendSubscribe(subscription);
    return subscription.id;
}

void StompClient::unsubscribe(const QString& id)
{
    const auto removed = subscriptions_.removeIf([&id](const Subscription& subscription) {
        if (subscription.id != id) return false;
        // Otherwise the receiver's later destruction would call unsubscribe() for an id that is
        // gone.
        QObject::disconnect(subscription.receiverGone);
        return true;
    });
    // Without a session, removal from the list is enough: the next CONNECTED renews only what is
    // still in it.
    if (removed == 0 || state_ != State::Connected) return;
    sendFrame(StompFrame(StompCommand::unsubscribe, {{QStringLiteral("id"), id}}));
}

bool StompClient::send(const QString& destination, const QByteArray& body, const StompHeaders& headers)
{
    StompFrame frame(StompCommand::send, headers, body);
    // The argument wins over a "destination" among the given headers.
    frame.setHeader(QStringLiteral("destination"), destination);
    frame.encode(); // throws for headers that cannot be written, before anything is decided
    if (state_ != State::Connected) return false;
    return sendFrame(frame);
}

void StompClient::sendSubscribe(const Subscription& subscription, const QString& receipt)
{
    StompFrame frame(StompCommand::subscribe, {{QStringLiteral("id"), subscription.id},
                                               {QStringLiteral("destination"), subscription.destination}});
    if (!receipt.isEmpty()) frame.headers.append({QStringLiteral("receipt"), receipt});
    for (const auto& [name, value] : subscription.headers) {
        // The reverse of CONNECT: extra headers cannot replace the id, destination or receipt,
        // because dispatchMessage() and onSubscribeReceipt() rely on the client's own values.
        if (!frame.hasHeader(name)) frame.headers.append({name, value});
    }
    if (!sendFrame(frame)) {
        log(QStringLiteral("STOMP: SUBSCRIBE to %1 failed").arg(subscription.destination));
    }
}

// Answers false when the socket is not open, the frame cannot be encoded or nothing was written.
// Encoding errors are logged instead of thrown, so callers within the session logic need no try
// block.
bool StompClient::sendFrame(const StompFrame& frame)
{
    if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) return false;
    QByteArray bytes;
    try {
        bytes = frame.encode();
    } catch (const StompProtocolError& e) {
        log(QStringLiteral("STOMP: %1 not sent: %2").arg(frame.command, e.toString()));
        return false;
    }
    // Text frames are what STOMP-over-WebSocket servers expect; a body that is not UTF-8 can
    // only travel as a binary message.
    const qint64 written =
        bytes.isValidUtf8() ? socket_->sendTextMessage(QString::fromUtf8(bytes)) : socket_->sendBinaryMessage(bytes);
    // Says only that the socket took the bytes; whether the server received the frame is known
    // only from a RECEIPT.
    return written > 0;
}

QString StompClient::urlForLog() const
{
    // Whatever credentials a URL may carry stay out of the log.
    return url_.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace zarn
