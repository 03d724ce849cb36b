#include "sim_http.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>


namespace zarn::sim {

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

std::optional<MultipartFile> multipartFile(const SimRequest& request, const QByteArray& fieldName)
{
    const QByteArray type = request.header("content-type");
    if (!type.toLower().startsWith("multipart/form-data")) return std::nullopt;
    QByteArray boundary;
    for (QByteArray param : type.split(';')) {
        param = param.trimmed();
        if (param.toLower().startsWith("boundary=")) boundary = param.mid(9).trimmed();
    }
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2) boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype partStart = pos + delimiter.size();
        if (body.mid(partStart, 2) == "--") break;
        if (body.mid(partStart, 2) == "\r\n") partStart += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", partStart);
        if (headerEnd < 0) break;
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) break;
        const QByteArray headers = body.mid(partStart, headerEnd - partStart);
        MultipartFile file;
        QByteArray name;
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
                if (param.toLower().startsWith("name=")) name = unquote(param.mid(5));
                if (param.toLower().startsWith("filename=")) file.fileName = QString::fromUtf8(unquote(param.mid(9)));
            }
        }
        if (name == fieldName) {
            file.data = body.mid(headerEnd + 4, next - headerEnd - 4);
            return file;
        }
        pos = next + 2;
    }
    return std::nullopt;
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// The answer is written by hand: a delayed answer outlives Qt's request object, which its responder
// would still refer to.
void writeResponse(QTcpSocket* socket, const SimResponse& response, bool closeAfter)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [key, value] : response.headers) out += key + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (closeAfter) out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    if (closeAfter) socket->disconnectFromHost();
}

}  // namespace

SimHttpServer::SimHttpServer(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent)
    , handler_(std::move(handler))
{
}

bool SimHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The WebSocket side takes over upgrades on "/ws"; answering here would break the handshake.
    if (!request.value("upgrade").isEmpty()) return request.url().path() == QLatin1String("/ws");

    SimRequest copy;
    copy.method = methodName(request.method());
    copy.path = request.url().path(QUrl::FullyDecoded);
    copy.query = request.query();
    copy.headers = request.headers();
    copy.body = request.body();
    copy.remoteAddress = request.remoteAddress();

    const SimDispatch dispatch = handler_(copy);
    if (dispatch.dropConnection) {
        if (dispatch.delayMs <= 0) {
            socket->abort();
        } else {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(dispatch.delayMs, socket, [guard] {
                if (guard) guard->abort();
            });
        }
        return true;
    }
    const bool closeAfter = copy.header("connection").compare("close", Qt::CaseInsensitive) == 0;
    if (dispatch.delayMs <= 0) {
        writeResponse(socket, dispatch.response, closeAfter);
        return true;
    }
    QPointer<QTcpSocket> guard(socket);
    const SimResponse response = dispatch.response;
    QTimer::singleShot(dispatch.delayMs, socket, [guard, response, closeAfter] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState) writeResponse(guard, response, closeAfter);
    });
    return true;
}

void SimHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Q_UNUSED(request)
    writeResponse(socket, SimResponse::json(Json{{"code", "NOT_FOUND"}, {"message", "no such path"}}, 404), false);
}

}  // namespace zarn::sim
