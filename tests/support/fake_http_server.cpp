/*
 * Listens on a loopback port, records each request it handles and answers with what the test's
 * handler returns. handleRequest() stores the request first, then asks the handler, and then drops
 * the connection, answers at once or answers from a timer.
 */
#include "support/fake_http_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace zarn::test {

// The first match wins, whatever its case; a missing header and an empty one both give an empty
// array.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler))
{
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    port_ = listen(QHostAddress::LocalHost, 0);
}

int FakeHttpServer::countPath(const QString& path) const
{
    int n = 0;
    for (const auto& r : requests) n += r.path == path ? 1 : 0;
    return n;
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recorded;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: recorded.method = "GET"; break;
    case QHttpServerRequest::Method::Post: recorded.method = "POST"; break;
    case QHttpServerRequest::Method::Put: recorded.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: recorded.method = "DELETE"; break;
    default: recorded.method = "OTHER"; break;
    }
    // The query is left out, so countPath() counts requests that differ only in their query
    // together.
    recorded.path = request.url().path();
    recorded.body = request.body();
    recorded.headers = request.headers();
    requests.append(recorded);

    const ScriptedReply reply = handler_ ? handler_(recorded) : ScriptedReply{404, {}, {}, 0, false};
    if (reply.dropConnection) {
        socket->abort();
        return true;
    }
    // The responder can be moved but not copied; sharing it lets the timer's lambda hold a copy of
    // the answer.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto answer = [responder, reply]() {
        QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
        bool hasType = false;
        for (const auto& h : headers) hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        if (!hasType) headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        for (const auto& h : headers) responder->writeHeader(h.first, h.second);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
    };
    if (reply.delayMs > 0) {
        // The client may hang up during the delay; the answer is then skipped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [guard, answer]() {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) answer();
        });
    } else {
        answer();
    }
    return true;
}

void FakeHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    socket->abort();
}

}  // namespace zarn::test
