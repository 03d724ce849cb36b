#pragma once

#include "sim_json.h"

#include <QObject>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace zarn::sim {

struct StompFrame
{
    QByteArray command;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // the first occurrence wins, as STOMP 1.2 says
    bool hasHeader(const QByteArray& name) const;
};

namespace stomp {

enum class ParseStatus { Incomplete, Frame, Error };

struct ParseResult
{
    ParseStatus status = ParseStatus::Incomplete;
    StompFrame frame;
    QString error;
    int heartbeats = 0; // end-of-line heart-beats skipped before the frame
};

// Takes one client frame (or the heart-beats before it) off the front of buffer.
ParseResult parseFrame(QByteArray& buffer);
QByteArray serialize(const StompFrame& frame);
QByteArray escapeHeader(const QByteArray& value);

} // namespace stomp

class StompSession;

// The live channel: STOMP 1.2 sessions over WebSocket, topics by destination, no queues.
class SimStompBroker : public QObject
{
    Q_OBJECT
public:
    using TokenCheck = std::function<bool(const QString& token)>;

    SimStompBroker(TokenCheck tokenCheck, int heartbeatMs, QObject* parent = nullptr);
    ~SimStompBroker() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    void publish(const QString& destination, const Json& body);
    int connectedSessions() const;
    void closeAll();

private:
    friend class StompSession;
    void forget(StompSession* session);

    TokenCheck tokenCheck_;
    int heartbeatMs_;
    qint64 messageCounter_ = 0;
    QList<StompSession*> sessions_; // children of the broker
};

} // namespace zarn::sim
