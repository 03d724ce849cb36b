#include "network/order_socket_service.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/stomp_client.h"

#include <QUrl>

namespace zarn {

OrderSocketService& OrderSocketService::instance()
{
    static auto* service = new OrderSocketService;
    return *service;
}

QString OrderSocketService::channelUrl(const QString& baseUrl)
{
    // A scheme is case-insensitive: "HTTPS://" reaches the REST API, so it must reach the channel
    // too. QUrl reads it as a scheme (in lower case) rather than as text somewhere in the address.
    QUrl url(baseUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        url.setScheme(QStringLiteral("wss"));
    } else if (scheme == QLatin1String("http")) {
        url.setScheme(QStringLiteral("ws"));
    }
    // As typed, the address may end in "/": the channel is ".../ws", never "...//ws".
    QString text = url.toString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text + QStringLiteral("/ws");
}

void OrderSocketService::setTimingForTest(int reconnectDelayMs, int heartbeatMs)
{
    reconnectDelayMs_ = reconnectDelayMs;
    heartbeatMs_ = heartbeatMs;
}

void OrderSocketService::startSession(const QString& token)
{
    if (token.isEmpty()) {
        log(QStringLiteral("OrderSocket: пустой токен — пропуск"));
        return;
    }
    if (client_) {
        if (token_ == token) return;
        stopSession();
    }
    const QString baseUrl = Prefs::getString(PrefKeys::baseUrl);
    if (baseUrl.isEmpty()) {
        log(QStringLiteral("OrderSocket: пустой baseUrl — пропуск"));
        return;
    }
    const QString url = channelUrl(baseUrl);
    token_ = token;
    log(QStringLiteral("OrderSocket: подключение к %1").arg(url));

    auto* client = new StompClient(this);
    client_ = client;
    client->setUrl(QUrl(url));
    // Asked again before every attempt: a reconnect after the token expired, or after a refresh
    // whose restart was throttled, must present the token stored now, not the one of the first
    // connect. Before anything is stored the session's own token is all there is.
    client->setConnectHeadersProvider([token]() {
        const QString current = Prefs::getString(PrefKeys::token);
        return StompHeaders{{QStringLiteral("Authorization"), current.isEmpty() ? token : current}};
    });
    client->setReconnectDelay(reconnectDelayMs_);
    client->setHeartbeat(heartbeatMs_, heartbeatMs_);
    // "Connected" tells listeners to fetch what they may have missed and to resend: a change made
    // before the server has taken the subscriptions would reach no card, so it waits for them.
    client->setSubscribeReceiptTimeout(subscribeReceiptTimeoutMs_);
    connect(client, &StompClient::subscribed, this, [this, client]() {
        if (client == client_) onConnect();
    });
    connect(client, &StompClient::stompError, this, [](const StompFrame& frame) {
        log(QStringLiteral("OrderSocket stomp error: %1").arg(logExcerpt(frame.bodyText())));
    });
    connect(client, &StompClient::disconnected, this, []() { log(QStringLiteral("OrderSocket: отключено")); });
    connect(client, &StompClient::unhandledMessage, this, [](const StompFrame& frame) {
        log(QStringLiteral("OrderSocket unhandled: dest=%1 body=%2")
                .arg(frame.header(QStringLiteral("destination")), logExcerpt(frame.bodyText())));
    });
    connect(client, &StompClient::webSocketError, this,
            [](const QString& error) { log(QStringLiteral("OrderSocket ws error: %1").arg(error)); });

    // The client keeps its subscriptions and renews them after every CONNECTED, so they are made
    // once here; subscribing again on each connection would duplicate them.
    client->subscribe(QStringLiteral("/topic/orders"), this,
                      [this](const StompFrame& frame) { handleOrderMessage(frame.bodyText()); });
    client->subscribe(QStringLiteral("/topic/menu"), this,
                      [this](const StompFrame& frame) { handleMenuMessage(frame.bodyText()); });
    for (const QString& topic : kReferenceTopics) {
        client->subscribe(topic, this, [this, topic](const StompFrame&) { emitRef(RefSocketEvent{topic}); });
    }
    try {
        client->activate();
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderSocket activate error: %1").arg(errorText(e)));
    }
}

void OrderSocketService::onConnect()
{
    log(QStringLiteral("OrderSocket: соединение установлено"));
    emitOrder(OrderSocketEvent{});
}

void OrderSocketService::handleOrderMessage(const QString& body)
{
    if (body.isEmpty()) return;
    try {
        const Json message = parseJson(body);
        std::optional<OrderSocketEvent> event = orderSocketEventFromJson(message);
        if (!event) {
            const auto type = message.find("type");
            log(QStringLiteral("OrderSocket: неизвестный тип события %1")
                    .arg(type == message.end() ? QStringLiteral("null") : dumpJson(*type)));
            return;
        }
        auto& revisions = RevisionStore::instance();
        if (revisions.shouldApply(event->id, event->revision)) {
            revisions.markApplied(event->id, event->revision);
        } else {
            event->stale = true;
            log(QStringLiteral("OrderSocket: stale rev=%1, emit invalidation (type=%2, sync=%3, complete=%4)")
                    .arg(event->revision ? QString::number(*event->revision) : QStringLiteral("null"),
                         orderSocketEventTypeName(event->type),
                         event->syncPending ? (*event->syncPending ? QStringLiteral("true") : QStringLiteral("false"))
                                            : QStringLiteral("null"),
                         event->isComplete ? (*event->isComplete ? QStringLiteral("true") : QStringLiteral("false"))
                                           : QStringLiteral("null")));
        }
        emitOrder(*event);
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderSocket message parse error: %1").arg(errorText(e)));
    }
}

void OrderSocketService::handleMenuMessage(const QString& body)
{
    if (const auto photo = tryParsePhotoUpdate(body)) {
        log(QStringLiteral("OrderSocket: PHOTO_UPDATED %1").arg(photo->toString()));
        Q_EMIT photoUpdated(*photo);
        return;
    }
    emitRef(RefSocketEvent{QStringLiteral("/topic/menu")});
}

void OrderSocketService::emitOrder(const OrderSocketEvent& event)
{
    log(QStringLiteral("OrderSocket emit: %1").arg(event.toString()));
    Q_EMIT orderEvent(event);
}

void OrderSocketService::emitRef(const RefSocketEvent& event)
{
    log(QStringLiteral("OrderSocket emitRef: %1").arg(event.toString()));
    Q_EMIT refEvent(event);
}

void OrderSocketService::stopSession()
{
    log(QStringLiteral("OrderSocket: stopSession"));
    if (StompClient* client = client_) {
        try {
            client->deactivate();
        } catch (const std::exception& e) {
            log(QStringLiteral("OrderSocket deactivate error: %1").arg(errorText(e)));
        }
        // It finishes its DISCONNECT on its own; its events no longer reach anyone.
        client->disconnect(this);
        QObject::connect(client, &StompClient::stateChanged, client, [client](StompClient::State state) {
            if (state == StompClient::State::Inactive) client->deleteLater();
        });
        if (client->state() == StompClient::State::Inactive) client->deleteLater();
    }
    client_ = nullptr;
    token_.clear();
    // The mutation tracker and the revision store are kept: a restart after a token refresh is not
    // the end of the signed-in session, and the echo of a write retried with the new token still
    // carries this terminal's mutation id. The shell clears them when the session really ends.
}

void OrderSocketService::restartWithFreshToken()
{
    if (!client_) return;
    const QString token = Prefs::getString(PrefKeys::token);
    if (token.isEmpty()) {
        log(QStringLiteral("OrderSocket: restartWithFreshToken — пустой токен, пропуск"));
        return;
    }
    const QDateTime current = now();
    if (lastRestart_ && lastRestart_->msecsTo(current) < kRestartThrottleMs) {
        log(QStringLiteral("OrderSocket: restartWithFreshToken — троттлинг, пропуск"));
        return;
    }
    lastRestart_ = current;
    log(QStringLiteral("OrderSocket: restartWithFreshToken"));
    stopSession();
    startSession(token);
}

void OrderSocketService::resetForTest()
{
    if (client_) stopSession();
    // A test's session ends here, with what it remembered.
    RevisionStore::instance().clear();
    MutationTracker::instance().clear();
    lastRestart_.reset();
    clock_ = nullptr;
    reconnectDelayMs_ = kReconnectDelayMs;
    heartbeatMs_ = kHeartbeatMs;
    subscribeReceiptTimeoutMs_ = kSubscribeReceiptTimeoutMs;
}

} // namespace zarn
