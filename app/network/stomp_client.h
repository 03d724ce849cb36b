#pragma once

#include "network/stomp_frame.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>

class QWebSocket;

namespace zarn {

// A STOMP 1.2 session over one WebSocket that keeps itself alive: it reconnects after a loss for
// as long as it is active, re-subscribes after every CONNECTED, exchanges heart-beats and treats
// a silent server as lost. All callbacks and signals arrive on the thread that owns the client.
//
// Subscriptions belong to the client, not to one connection: subscribe once, and the
// subscription is renewed on every connection (also after deactivate() and activate()) until
// unsubscribe(), the end of its receiver or the end of the client. Subscribing again from a
// connected() slot would add a second subscription on every reconnect.
class StompClient : public QObject
{
    Q_OBJECT

public:
    // The largest WebSocket message taken in: one STOMP frame at its limit, plus room for its headers.
    static constexpr quint64 kMaxIncomingMessageBytes = StompFrameDecoder::kDefaultMaxFrameSize + 64 * 1024;

    enum class State {
        Inactive,           // not activated, or deactivated and closed
        Connecting,         // WebSocket opening or CONNECT sent, waiting for CONNECTED
        Connected,          // CONNECTED received
        Disconnecting,      // DISCONNECT sent, waiting briefly for its RECEIPT
        WaitingToReconnect, // lost while active; the next attempt starts after the reconnect delay
    };
    Q_ENUM(State)

    using MessageHandler = std::function<void(const StompFrame&)>;
    using HeadersProvider = std::function<StompHeaders()>;

    static constexpr int kDefaultReconnectDelayMs = 5000;
    static constexpr int kDefaultHeartbeatMs = 10000;
    static constexpr double kDefaultHeartbeatGrace = 2.0;
    static constexpr int kDefaultConnectTimeoutMs = 15000;
    static constexpr int kDefaultReceiptTimeoutMs = 2000;

    explicit StompClient(QObject* parent = nullptr);
    ~StompClient() override;

    // Configuration. Changes take effect at the next connection attempt.
    void setUrl(const QUrl& url) { url_ = url; }
    QUrl url() const { return url_; }
    // Extra CONNECT headers, e.g. "Authorization". One named "host", "accept-version" or
    // "heart-beat" replaces the client's own. Values are never logged.
    void setConnectHeaders(const StompHeaders& headers) { connectHeaders_ = headers; }
    StompHeaders connectHeaders() const { return connectHeaders_; }
    // Asked for the CONNECT headers before every attempt, so that a reconnect after hours uses
    // the current access token rather than the one of the first connect. Replaces
    // setConnectHeaders() while set; pass {} to go back to it.
    void setConnectHeadersProvider(HeadersProvider provider) { headersProvider_ = std::move(provider); }
    // The "host" header; the URL's host when empty.
    void setVirtualHost(const QString& host) { virtualHost_ = host; }
    // What the client offers: send a heart-beat every outgoingMs, expect one every incomingMs
    // (0 = none). The server's CONNECTED decides the real intervals.
    void setHeartbeat(int outgoingMs, int incomingMs);
    int heartbeatOutgoingMs() const { return heartbeatOutgoingMs_; }
    int heartbeatIncomingMs() const { return heartbeatIncomingMs_; }
    // How many negotiated incoming intervals may pass in silence before the server counts as dead.
    void setHeartbeatGrace(double factor) { heartbeatGrace_ = factor < 1.0 ? 1.0 : factor; }
    // Delay before reconnecting after a loss; 0 = never reconnect by itself (a loss then ends the
    // activation).
    void setReconnectDelay(int ms) { reconnectDelayMs_ = ms < 0 ? 0 : ms; }
    int reconnectDelay() const { return reconnectDelayMs_; }
    // Deadline for the WebSocket handshake plus CONNECTED; an attempt past it counts as lost.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms < 1 ? 1 : ms; }
    // How long deactivate() waits for the RECEIPT of its DISCONNECT before closing anyway.
    void setReceiptTimeout(int ms) { receiptTimeoutMs_ = ms < 0 ? 0 : ms; }
    // With ms > 0, every SUBSCRIBE sent after CONNECTED asks for a RECEIPT, and subscribed() waits
    // for all of them, or for ms to pass (a server that never answers receipts is not waited for
    // longer). 0, the default, asks for none: subscribed() follows connected() at once.
    void setSubscribeReceiptTimeout(int ms) { subscribeReceiptTimeoutMs_ = ms < 0 ? 0 : ms; }

    State state() const { return state_; }
    bool isActive() const { return active_; }
    bool isConnected() const { return state_ == State::Connected; }
    // Intervals agreed with the server for the current connection (0 = none).
    int negotiatedOutgoingMs() const { return negotiatedOutgoingMs_; }
    int negotiatedIncomingMs() const { return negotiatedIncomingMs_; }

    // Starts connecting and keeps the session up until deactivate(). Idempotent.
    void activate();
    // Stops reconnecting; a connected session sends DISCONNECT with a receipt and closes when the
    // RECEIPT arrives or the receipt time-out passes. Idempotent.
    void deactivate();
    // Drops the current connection (if any) and connects again at once, e.g. with new CONNECT
    // headers. Only while active.
    void reconnectNow();

    // Subscribes to destination under a new id "sub-0", "sub-1", ... and answers the id. The
    // SUBSCRIBE goes out now when connected and again after every CONNECTED. Frames of this
    // subscription go to handler; with a receiver, only while it lives (its destruction
    // unsubscribes). An exception thrown by the handler is logged, not passed on.
    QString subscribe(const QString& destination, QObject* receiver, MessageHandler handler,
                      const StompHeaders& extraHeaders = {});
    // Forgets the subscription and sends UNSUBSCRIBE when connected. Unknown ids are ignored.
    void unsubscribe(const QString& id);
    QStringList subscriptionIds() const;

    // Sends a SEND frame; answers false when not connected (nothing is queued).
    // Throws StompProtocolError for headers that cannot be written.
    bool send(const QString& destination, const QByteArray& body, const StompHeaders& headers = {});

Q_SIGNALS:
    void stateChanged(zarn::StompClient::State state);
    // A session is up (after the subscriptions were renewed). frame is the server's CONNECTED.
    void connected(const zarn::StompFrame& frame);
    // The subscriptions renewed on this connection are in force: the server has confirmed each of
    // them, or did not within the subscribe receipt time-out, or no receipts were asked for.
    // Follows connected() once per connection.
    void subscribed();
    // A session that had been connected ended, whatever the reason (loss or deactivate).
    void disconnected();
    // An attempt or a session ended unexpectedly (refused, dropped, ERROR frame, dead peer,
    // protocol error, connect deadline). A reconnect follows while active.
    void connectionLost(const QString& reason);
    // The server sent an ERROR frame; the connection is then treated as lost.
    void stompError(const zarn::StompFrame& frame);
    void webSocketError(const QString& error);
    // A MESSAGE whose "subscription" matches no live subscription.
    void unhandledMessage(const zarn::StompFrame& frame);

private:
    struct Subscription
    {
        QString id;
        QString destination;
        StompHeaders headers;
        QPointer<QObject> receiver;
        bool hasReceiver = false;
        MessageHandler handler;
        QMetaObject::Connection receiverGone; // the receiver's destroyed() to unsubscribe()
    };

    void setState(State state);
    void openConnection();
    void reportSocketError(const QString& error);
    void dropSocket();
    void retireSocket();
    void stopConnectionTimers();
    void handleLoss(const QString& reason);
    void finishDisconnect(const QString& why);

    void onSocketOpen();
    void onData(const QByteArray& data);
    void handleFrame(const StompFrame& frame);
    void onConnectedFrame(const StompFrame& frame);
    void onErrorFrame(const StompFrame& frame);
    void dispatchMessage(const StompFrame& frame);

    bool sendFrame(const StompFrame& frame);
    void sendSubscribe(const Subscription& subscription, const QString& receipt = QString());
    void onSubscribeReceipt(const QString& receiptId);
    void announceSubscribed();
    StompHeaders buildConnectHeaders() const;
    QString urlForLog() const;

    QUrl url_;
    StompHeaders connectHeaders_;
    HeadersProvider headersProvider_;
    QString virtualHost_;
    int heartbeatOutgoingMs_ = kDefaultHeartbeatMs;
    int heartbeatIncomingMs_ = kDefaultHeartbeatMs;
    double heartbeatGrace_ = kDefaultHeartbeatGrace;
    int reconnectDelayMs_ = kDefaultReconnectDelayMs;
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    int receiptTimeoutMs_ = kDefaultReceiptTimeoutMs;
    int subscribeReceiptTimeoutMs_ = 0;

    bool active_ = false;
    State state_ = State::Inactive;
    QWebSocket* socket_ = nullptr; // child; a new one per attempt
    StompFrameDecoder decoder_;
    quint64 generation_ = 0; // changes whenever the current socket is dropped
    int negotiatedOutgoingMs_ = 0;
    int negotiatedIncomingMs_ = 0;
    QString disconnectReceipt_;
    int receiptCounter_ = 0;
    QSet<QString> subscribeReceipts_; // asked for on this connection, not yet answered
    bool subscribedPending_ = false;  // subscribed() is still to come for this connection

    QList<Subscription> subscriptions_;
    int nextSubscriptionId_ = 0;

    QTimer connectTimer_;
    QTimer reconnectTimer_;
    QTimer heartbeatOutTimer_;
    QTimer heartbeatInTimer_;
    QTimer receiptTimer_;
    QTimer subscribeReceiptTimer_;
};

} // namespace zarn
