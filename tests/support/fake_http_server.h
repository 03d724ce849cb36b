#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace zarn::test {

struct RecordedRequest
{
    QByteArray method;
    QString path;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
};

struct ScriptedReply
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;       // answer later
    bool dropConnection = false;  // close the socket without an answer
};

// A scripted HTTP peer on 127.0.0.1 for unit tests of the REST client: records every request
// and answers what the test's handler says.
class FakeHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit FakeHttpServer(Handler handler = nullptr);

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    QList<RecordedRequest> requests;
    int countPath(const QString& path) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler handler_;
    quint16 port_ = 0;
};

}  // namespace zarn::test
