#pragma once

#include "sim_json.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace zarn::sim {

// One HTTP request, copied out of Qt's request object so handlers can keep it past the event.
struct SimRequest
{
    QByteArray method;  // "GET", "POST", ...
    QString path;       // decoded path, e.g. "/api/order/update"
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

// What the router decides for a request: an answer now, an answer after a delay, or a cut connection.
struct SimDispatch
{
    SimResponse response;
    int delayMs = 0;
    bool dropConnection = false;
};

// The HTTP side of the simulator. QHttpServer's router refuses WebSocket upgrades on paths it does not
// route, so the simulator routes by itself and hands "/ws" upgrades to the WebSocket side.
class SimHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<SimDispatch(const SimRequest&)>;

    explicit SimHttpServer(Handler handler, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler handler_;
};

}  // namespace zarn::sim
