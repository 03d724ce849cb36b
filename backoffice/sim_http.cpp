/*
 * Serves HTTP/1.x over plain TCP or TLS and passes WebSocket upgrades on the same port to a
 * WebSocket server. accept() registers a connection, process() peeks at its unread bytes,
 * parseRequestHead() judges the head, and a complete request goes to the handler, whose dispatch
 * asks for an answer, a delay or a cut. The connections_ entry of a socket carries its state
 * between signals, and its busy flag holds later requests back while a delayed answer is pending.
 * setTls() has to run before listen(), because it replaces the listening server.
 */
#include "sim_http.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace zarn::sim {

// The first match wins, whatever its letter case. A missing header and an empty one both give an
// empty array.
QByteArray SimRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

SimResponse SimResponse::json(const Json& value, int status)
{
    SimResponse response;
    response.status = status;
    response.body = QByteArray::fromStdString(value.dump());
    response.contentType = "application/json; charset=utf-8";
    return response;
}

SimResponse SimResponse::empty(int status)
{
    SimResponse response;
    response.status = status;
    // The default type is JSON; cleared, it makes writeResponse() leave the Content-Type header
    // out.
    response.contentType.clear();
    return response;
}

SimResponse SimResponse::bytes(const QByteArray& data, const QByteArray& contentType, int status)
{
    SimResponse response;
    response.status = status;
    response.body = data;
    response.contentType = contentType;
    return response;
}

SimResponse SimResponse::error(const HttpError& error)
{
    SimResponse response = json(error.body(), error.status());
    response.headers = error.headers;
    return response;
}

// Walks the body from delimiter to delimiter and returns the first part with the wanted name. A
// part counts only when another delimiter follows it, so a body cut short in the wanted part gives
// none.
std::optional<MultipartFile> multipartFile(const SimRequest& request, const QByteArray& fieldName)
{
    const QByteArray type = request.header("content-type");
    if (!type.toLower().startsWith("multipart/form-data")) return std::nullopt;
    QByteArray boundary;
    for (QByteArray param : type.split(';')) {
        param = param.trimmed();
        // Only the parameter name is compared in lower case; the boundary is case-sensitive and is
        // taken from the original text.
        if (param.toLower().startsWith("boundary=")) boundary = param.mid(9).trimmed();
    }
    // The size check keeps a single quote mark from passing as both the opening and the closing
    // one.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype partStart = pos + delimiter.size();
        // Two dashes right after a delimiter mark the end of the form.
        if (body.mid(partStart, 2) == "--") break;
        if (body.mid(partStart, 2) == "\r\n") partStart += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", partStart);
        if (headerEnd < 0) break;
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the file's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) break;
        const QByteArray headers = body.mid(partStart, headerEnd - partStart);
        MultipartFile file;
        QByteArray name;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        for (const QByteArray& line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const QByteArray lower = trimmed.toLower();
            if (lower.startsWith("content-type:")) file.contentType = trimmed.mid(13).trimmed();
            if (!lower.startsWith("content-disposition:")) continue;
            for (QByteArray param : trimmed.split(';')) {
                param = param.trimmed();
                const auto unquote = [](QByteArray v) {
                    v = v.trimmed();
                    if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
                    return v;
                };
                // "filename=" does not start with "name=", so the two tests cannot take each
                // other's parameter.
                if (param.toLower().startsWith("name=")) name = unquote(param.mid(5));
                if (param.toLower().startsWith("filename=")) file.fileName = QString::fromUtf8(unquote(param.mid(9)));
            }
        }
        if (name == fieldName) {
            // With headerEnd at 100 and next at 110 the data starts at 104 and is 6 bytes long.
            file.data = body.mid(headerEnd + 4, next - headerEnd - 4);
            return file;
        }
        // Skips the line break, so pos is on a delimiter again, as after the first search.
        pos = next + 2;
    }
    return std::nullopt;
}

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Checked against the declared Content-Length, so a larger body is refused before it is waited
// for.
constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // An injected fault may carry any status from 100 to 599, so the ones not listed need some
        // phrase too.
        return "Status";
    }
}

// Content-Length is sent even for an empty body: on a connection kept open it is how the client
// finds the end of the answer.
void writeResponse(QTcpSocket* socket, const SimResponse& response, bool closeAfter)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [key, value] : response.headers)
        out += key + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    // Unlike abort(), this lets the bytes already written go out before the connection closes.
    if (closeAfter) socket->disconnectFromHost();
}

SimResponse plainError(int status, const char* code, const char* message)
{
    return SimResponse::json(Json{{"code", code}, {"message", message}}, status);
}

} // namespace

// The WebSocket server never listens on a port of its own; process() feeds it the sockets that ask
// for an upgrade.
SimHttpServer::SimHttpServer(Handler handler, WebSocketHandler webSocketHandler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), webSocketHandler_(std::move(webSocketHandler)),
      tcp_(new QTcpServer(this)),
      webSockets_(new QWebSocketServer(QStringLiteral("backoffice-sim"), QWebSocketServer::NonSecureMode, this))
{
    webSockets_->setSupportedSubprotocols(
        {QStringLiteral("v12.stomp"), QStringLiteral("v11.stomp"), QStringLiteral("v10.stomp")});
    QObject::connect(tcp_, &QTcpServer::newConnection, this, &SimHttpServer::accept);
    QObject::connect(webSockets_, &QWebSocketServer::newConnection, this, [this] {
        while (webSockets_->hasPendingConnections()) {
            std::unique_ptr<QWebSocket> socket(webSockets_->nextPendingConnection());
            // Qt makes the socket a child of its server. Without the parent the unique_ptr is the
            // only owner, and the socket is not deleted twice.
            socket->setParent(nullptr);
            webSocketHandler_(std::move(socket));
        }
    });
}

// The plain server is replaced only after certificate and key have both loaded, so a failure
// leaves the object as it was. error must point to a string, as each failure writes to it.
bool SimHttpServer::setTls(const QString& certificateFile, const QString& keyFile, QString* error)
{
    QFile certFile(certificateFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate %1: %2").arg(certificateFile, certFile.errorString());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("no PEM certificate in %1").arg(certificateFile);
        return false;
    }
    QFile privateKeyFile(keyFile);
    if (!privateKeyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key %1: %2").arg(keyFile, privateKeyFile.errorString());
        return false;
    }
    const QByteArray keyBytes = privateKeyFile.readAll();
    // The key type has to be named to Qt, so RSA is tried first and EC when that gives no key.
    QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("no unencrypted RSA or EC private key in %1").arg(keyFile);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Terminals do not present certificates of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto* server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    QObject::connect(server, &QSslServer::sslErrors, this,
                     [](QSslSocket* socket, const QList<QSslError>&) { socket->abort(); });
    QObject::connect(server, &QSslServer::errorOccurred, this,
                     [](QSslSocket* socket, QAbstractSocket::SocketError) { socket->abort(); });
    // The plain server never listened; the TLS one takes its place.
    std::exchange(tcp_, server)->deleteLater();
    // A TLS connection is announced when it is accepted but queued only after its handshake.
    QObject::connect(tcp_, &QTcpServer::pendingConnectionAvailable, this, &SimHttpServer::accept);
    tls_ = true;
    return true;
}

quint16 SimHttpServer::listen(const QHostAddress& address, quint16 port)
{
    // Port 0 lets the system pick a free port, and serverPort() then tells which one it was.
    if (!tcp_->listen(address, port)) return 0;
    return tcp_->serverPort();
}

void SimHttpServer::accept()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        // The entry has to exist before process() can run, because its loop stops at once for a
        // socket that is not in connections_.
        connections_.insert(socket, Connection{});
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            // Deleted later, since the socket is still in the middle of emitting this signal.
            socket->deleteLater();
        });
        // A request that came with the end of a TLS handshake is already waiting.
        if (socket->bytesAvailable() > 0) process(socket);
    }
}

// Works on a copy of the unread bytes and consumes nothing, so process() can call it again from
// the start when more has arrived. The state stays incomplete until the blank line that ends the
// headers is there.
RequestHead parseRequestHead(const QByteArray& data)
{
    RequestHead head;
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Without this limit a head that never ends would be collected without bound.
        if (data.size() > kMaxHeaderBytes) {
            head.state = RequestHead::State::refused;
            head.refusal = plainError(431, "HEADERS_TOO_LARGE", "request headers too large");
        }
        return head;
    }
    // The four bytes are the blank line, so headerBytes is also the offset of the body.
    head.headerBytes = headerEnd + 4;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three parts with single spaces between them: method, target and version.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        head.state = RequestHead::State::refused;
        head.refusal = plainError(400, "MALFORMED_REQUEST", "not an HTTP/1.x request");
        return head;
    }
    SimRequest& request = head.request;
    request.method = requestLine[0];
    const QUrl url = QUrl::fromEncoded(requestLine[1]);
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, is skipped rather than refused.
        if (colon > 0) request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    const bool http10 = requestLine[2] == "HTTP/1.0";
    const QByteArray connectionHeader = request.header("connection").toLower();
    // HTTP/1.1 stays open unless the client says "close"; HTTP/1.0 closes unless it says
    // "keep-alive".
    head.closeAfter = connectionHeader.contains("close") || (http10 && !connectionHeader.contains("keep-alive"));

    if (request.header("upgrade").toLower() == "websocket") {
        head.state = RequestHead::State::upgrade;
        return head;
    }
    // The body is read by a length known in advance, which a chunked one does not have.
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        head.state = RequestHead::State::refused;
        head.refusal = plainError(411, "LENGTH_REQUIRED", "send the body with Content-Length");
        return head;
    }
    bool ok = true;
    const QByteArray lengthText = request.header("content-length");
    // No Content-Length means no body. Text that is not a number clears ok and is refused below,
    // as is a negative length.
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        head.state = RequestHead::State::refused;
        head.refusal = plainError(413, "TOO_LARGE", "body missing a valid length or too large");
        return head;
    }
    head.bodyBytes = length;
    head.state = RequestHead::State::complete;
    return head;
}

// Handles the requests waiting on a connection one by one, in order. It returns when bytes are
// missing or an answer is delayed, and readyRead or finishAnswer() starts it again.
void SimHttpServer::process(QTcpSocket* socket)
{
    // Checked anew each round, because the answer just written may have closed the socket and the
    // disconnected slot removes its entry.
    while (connections_.contains(socket) && !connections_[socket].busy &&
           socket->state() == QAbstractSocket::ConnectedState) {
        // Saves copying and parsing everything again for each piece of a body: with a head of 200
        // bytes and a body of 1000000, nothing is done until 1000200 are there.
        if (socket->bytesAvailable() < connections_[socket].needBytes) return; // a large body still arriving
        // Peek rather than read: an upgrade is handed to the WebSocket server with its handshake unread.
        const QByteArray data = socket->peek(socket->bytesAvailable());
        RequestHead head = parseRequestHead(data);
        switch (head.state) {
        case RequestHead::State::incomplete:
            return;
        case RequestHead::State::refused:
            // After a refused head there is no telling where the next request starts, so all that
            // has arrived is thrown away and the connection closes.
            socket->readAll();
            writeResponse(socket, head.refusal, true);
            return;
        case RequestHead::State::upgrade:
            if (head.request.path != QLatin1String("/ws")) {
                socket->read(head.headerBytes);
                writeResponse(socket, plainError(404, "NOT_FOUND", "the live channel is at /ws"), true);
                return;
            }
            // The entry and the signal connections go before the handover; otherwise readyRead
            // would bring WebSocket frames back here to be parsed as HTTP.
            connections_.remove(socket);
            QObject::disconnect(socket, nullptr, this, nullptr);
            webSockets_->handleConnection(socket);
            // The handshake arrived before the WebSocket server was listening to this socket, so
            // the signal is repeated by hand to make it read.
            Q_EMIT socket->readyRead();
            return;
        case RequestHead::State::complete:
            break;
        }
        SimRequest& request = head.request;
        request.remoteAddress = socket->peerAddress();
        const bool closeAfter = head.closeAfter;
        if (data.size() < head.headerBytes + head.bodyBytes) {
            Connection& connection = connections_[socket];
            connection.needBytes = head.headerBytes + head.bodyBytes;
            // Such a client holds its body back until it is told to go on. The flag keeps the line
            // from being sent twice when the same head is parsed again.
            if (!connection.continueSent && request.header("expect").toLower() == "100-continue") {
                connection.continueSent = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        // Takes exactly one request out of the buffer; bytes of a following one stay for the next
        // round.
        socket->read(head.headerBytes);
        request.body = socket->read(head.bodyBytes);
        connections_[socket].continueSent = false;
        connections_[socket].needBytes = 0;

        const SimDispatch dispatch = handler_(request);
        if (dispatch.dropConnection) {
            if (dispatch.delayMs <= 0) {
                // abort() can emit disconnected at once and remove the entry, so
                // connections_[socket] must not be used after it: operator[] would insert a new
                // one.
                socket->abort();
                return;
            }
            connections_[socket].busy = true;
            // The client may leave before the timer fires, and the socket is then deleted; the
            // QPointer turns null in that case.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(dispatch.delayMs, this, [guard] {
                if (guard) guard->abort();
            });
            return;
        }
        if (dispatch.delayMs <= 0) {
            writeResponse(socket, dispatch.response, closeAfter);
            if (closeAfter) return;
            // The next request may already be in the buffer, and no further readyRead would
            // announce it.
            continue;
        }
        // While this is set, readyRead leads to a process() that does nothing, so answers keep the
        // order of their requests.
        connections_[socket].busy = true;
        QPointer<QTcpSocket> guard(socket);
        // The timer runs after this round's dispatch is gone, so the lambda needs a copy of its
        // own.
        const SimResponse response = dispatch.response;
        QTimer::singleShot(dispatch.delayMs, this, [this, guard, response, closeAfter] {
            if (guard) finishAnswer(guard, response, closeAfter);
        });
        return;
    }
}

void SimHttpServer::finishAnswer(QTcpSocket* socket, const SimResponse& response, bool closeAfter)
{
    // The connection may have closed during the delay.
    if (!connections_.contains(socket) || socket->state() != QAbstractSocket::ConnectedState) return;
    // Has to be cleared before process() is called below, whose loop stops at a busy connection.
    connections_[socket].busy = false;
    writeResponse(socket, response, closeAfter);
    // Requests that came during the delay have had their readyRead already, so they are picked up
    // here.
    if (!closeAfter && socket->bytesAvailable() > 0) process(socket);
}

} // namespace zarn::sim
