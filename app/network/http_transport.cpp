#include "network/http_transport.h"

#include "network/api_errors.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace zarn {

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        if (reply) reply->deleteLater();
    }
};

QNetworkRequest makeRequest(const QString& url, const HttpHeaders& headers)
{
    QNetworkRequest request{QUrl(url)};
    // Redirects would silently turn a POST into a GET; the server never redirects the API.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& h : headers) request.setRawHeader(h.first, h.second);
    return request;
}

QCoro::Task<ApiResponse> await(QNetworkReply* rawReply, QString url, std::chrono::milliseconds deadline)
{
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(rawReply);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, rawReply, [rawReply, &timedOut]() {
        timedOut = true;
        rawReply->abort();
    });
    timer.start(deadline);
    if (!rawReply->isFinished()) {
        co_await rawReply;
    }
    timer.stop();
    if (timedOut) throw TimeoutException(url);

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw TransportException(QStringLiteral("TransportException: %1 (%2)").arg(rawReply->errorString(), url));
    }
    ApiResponse response;
    response.status = status.toInt();
    response.url = url;
    response.body = rawReply->readAll();
    for (const auto& pair : rawReply->rawHeaderPairs()) response.headers.append(pair);
    co_return response;
}

}  // namespace

QNetworkAccessManager& HttpTransport::manager()
{
    // One manager for the process (it pools connections); it lives until the process ends.
    static auto* nam = new QNetworkAccessManager;
    return *nam;
}

QCoro::Task<ApiResponse> HttpTransport::send(QByteArray method, QString url, HttpHeaders headers, QByteArray body,
                                             std::chrono::milliseconds deadline)
{
    const QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = manager().get(request);
    } else if (method == "DELETE" && body.isEmpty()) {
        reply = manager().deleteResource(request);
    } else {
        reply = manager().sendCustomRequest(request, method, body);
    }
    ApiResponse response = co_await await(reply, url, deadline);
    co_return response;
}

QCoro::Task<ApiResponse> HttpTransport::sendMultipart(QByteArray method, QString url, HttpHeaders headers,
                                                      QHttpMultiPart* multipart, std::chrono::milliseconds deadline)
{
    const QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = manager().sendCustomRequest(request, method, multipart);
    multipart->setParent(reply);
    ApiResponse response = co_await await(reply, url, deadline);
    co_return response;
}

}  // namespace zarn
