#pragma once

#include "network/socket_events.h"
#include "network/stomp_client.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace zarn {

// The live channel of a signed-in session: a STOMP session over WebSocket that turns the server's
// announcements into order events and reference events. Events older than what the terminal
// already applied are marked stale but still delivered.
class OrderSocketService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReconnectDelayMs = 5000;
    static constexpr int kHeartbeatMs = 5000;
    static constexpr qint64 kRestartThrottleMs = 10000;
    // How long the channel waits for the server to confirm its subscriptions before it counts as
    // connected all the same (a server that does not answer receipts).
    static constexpr int kSubscribeReceiptTimeoutMs = 5000;

    static inline const QStringList kReferenceTopics = {QStringLiteral("/topic/tables"),
                                                        QStringLiteral("/topic/documentCategories"),
                                                        QStringLiteral("/topic/categoriesOfGuests"),
                                                        QStringLiteral("/topic/blackList"),
                                                        QStringLiteral("/topic/whiteList"),
                                                        QStringLiteral("/topic/settings"),
                                                        QStringLiteral("/topic/cash"),
                                                        QStringLiteral("/topic/nomenclatureBarcodes")};

    static OrderSocketService& instance();

    // The channel URL for a server address: its scheme http or https (in any case) becomes ws or
    // wss, then "/ws".
    static QString channelUrl(const QString& baseUrl);

    // Opens the channel; every connection attempt presents the access token stored at that moment
    // (the given one until a token is stored).
    void startSession(const QString& token);
    // Closes the channel. What the terminal remembers of its own writes and of applied revisions
    // stays: it belongs to the signed-in session, which the shell ends.
    void stopSession();
    void restartWithFreshToken();

    bool isOpen() const { return client_ != nullptr; }
    QString sessionToken() const { return token_; }
    StompClient* client() const { return client_; }

    // Reconnect delay and heart-beats for tests (the real ones are 5 s).
    void setTimingForTest(int reconnectDelayMs, int heartbeatMs);
    void setSubscribeReceiptTimeoutForTest(int ms) { subscribeReceiptTimeoutMs_ = ms; }
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // Closes the channel and forgets the session's memory (mutation ids, revisions) and the test
    // settings.
    void resetForTest();

    // The two readers, public for tests.
    void handleOrderMessage(const QString& body);
    void handleMenuMessage(const QString& body);

Q_SIGNALS:
    // The order event stream.
    void orderEvent(const zarn::OrderSocketEvent& event);
    // The reference event stream.
    void refEvent(const zarn::RefSocketEvent& event);
    // A dish photo changed; the photo store listens.
    void photoUpdated(const zarn::PhotoUpdateEvent& event);

private:
    OrderSocketService() = default;

    void onConnect();
    void emitOrder(const OrderSocketEvent& event);
    void emitRef(const RefSocketEvent& event);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    QPointer<StompClient> client_;
    QString token_;
    std::optional<QDateTime> lastRestart_;
    std::function<QDateTime()> clock_;
    int reconnectDelayMs_ = kReconnectDelayMs;
    int heartbeatMs_ = kHeartbeatMs;
    int subscribeReceiptTimeoutMs_ = kSubscribeReceiptTimeoutMs;
};

} // namespace zarn
