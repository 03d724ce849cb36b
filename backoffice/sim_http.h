#pragma once

#include "sim_json.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

namespace zarn::sim {

// One HTTP request, copied out of Qt's request object so handlers can keep it past the event.
struct SimRequest
{
    QByteArray method; // "GET", "POST", ...
    QString path;      // decoded path, e.g. "/api/order/update"
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QHostAddress remoteAddress;

    QByteArray header(const QByteArray& name) const;
    QString queryValue(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct SimResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    HeaderList headers;

    static SimResponse json(const Json& value, int status = 200);
    static SimResponse empty(int status);
    static SimResponse bytes(const QByteArray& data, const QByteArray& contentType, int status = 200);
    static SimResponse error(const HttpError& error);
};

struct MultipartFile
{
    QByteArray data;
    QString fileName;
    QByteArray contentType;
};

// The part named fieldName of a multipart/form-data body; none when the body is not such a form or
// has no such part.
std::optional<MultipartFile> multipartFile(const SimRequest& request, const QByteArray& fieldName);

// The head of an HTTP/1.x request read from the start of a connection's unread bytes: not all there
// yet, refused (the answer to send before closing), a WebSocket upgrade, or complete with the length
// of the body that follows it.
struct RequestHead
{
    enum class State { incomplete, refused, upgrade, complete };
    State state = State::incomplete;
    SimResponse refusal;
    SimRequest request; // method, path, query and headers; body and address are the caller's
    qsizetype headerBytes = 0;
    qsizetype bodyBytes = 0;
    bool closeAfter = false;
};

RequestHead parseRequestHead(const QByteArray& data);

// What the router decides for a request: an answer now, an answer after a delay, or a cut connection.
struct SimDispatch
{
    SimResponse response;
    int delayMs = 0;
    bool dropConnection = false;
};

// The simulator's own HTTP/1.1 server with the WebSocket endpoint "/ws" on the same port. Qt's HTTP server
// hands upgrades to a WebSocket server that cannot negotiate a subprotocol, and common STOMP clients
// (which ask for "v12.stomp") give up without one; so requests are parsed here and upgrades go to a
// WebSocket server that agrees on the STOMP subprotocols.
class SimHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<SimDispatch(const SimRequest&)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    SimHttpServer(Handler handler, WebSocketHandler webSocketHandler, QObject* parent = nullptr);

    // Serves HTTPS and WSS with this certificate (PEM, with any intermediates after it) and its
    // private key (PEM, unencrypted) from the next listen() on; false with error when they cannot
    // be used.
    bool setTls(const QString& certificateFile, const QString& keyFile, QString* error);
    bool isTls() const { return tls_; }

    // The port listened on, 0 when listening failed.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    struct Connection
    {
        bool busy = false; // an answer is still to be written; later requests wait for it
        bool continueSent = false;
        qsizetype needBytes = 0; // a request whose body is still arriving
    };

    void accept();
    void process(QTcpSocket* socket);
    void finishAnswer(QTcpSocket* socket, const SimResponse& response, bool closeAfter);

    Handler handler_;
    WebSocketHandler webSocketHandler_;
    QTcpServer* tcp_;
    bool tls_ = false;
    QWebSocketServer* webSockets_;
    QHash<QTcpSocket*, Connection> connections_;
};

} // namespace zarn::sim
