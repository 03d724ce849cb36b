#include "network/http_transport.h"

#include "network/api_errors.h"
#include "network/tls_trust.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QSslError>

#include <memory>

namespace zarn {

namespace {

// The largest answer read; a longer one is cut off and fails as a TransportException. Far above
// the largest menu or photo a restaurant serves.
constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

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
    request.setSslConfiguration(TlsTrust::configurationFor(url));
    // Redirects would silently turn a POST into a GET; the server never redirects the API.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    return request;
}

QCoro::Task<ApiResponse> await(QNetworkReply* rawReply, QString url, std::chrono::milliseconds deadline,
                               TransferOptions options)
{
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(rawReply);
    // The context of every connection below that reaches into this frame: destroyed with the
    // frame, it cuts them before anything they point at is gone.
    QObject frame;
    bool timedOut = false;
    bool stalled = false;
    bool tooLarge = false;
    bool cancelled = false;
    // An answer is held whole in memory and then parsed: a server that sends without end must not
    // take the terminal's memory with it.
    QObject::connect(rawReply, &QNetworkReply::downloadProgress, &frame,
                     [rawReply, &tooLarge](qint64 received, qint64 total) {
                         if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
                             tooLarge = true;
                             rawReply->abort();
                         }
                     });
    // A refused certificate ends the reply with a bare "handshake failed"; the reasons come
    // before it. They are only recorded: the connection is never continued past them.
    auto sslErrors = std::make_shared<QList<QSslError>>();
    QObject::connect(rawReply, &QNetworkReply::sslErrors, rawReply,
                     [sslErrors](const QList<QSslError>& errors) { *sslErrors += errors; });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, rawReply, [rawReply, &timedOut]() {
        timedOut = true;
        rawReply->abort();
    });
    timer.start(deadline);
    // Every byte that moves, either way, starts the stall limit again.
    QTimer stall;
    if (options.stall.count() > 0) {
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, rawReply, [rawReply, &stalled]() {
            stalled = true;
            rawReply->abort();
        });
        const auto moved = [&stall]() { stall.start(); };
        QObject::connect(rawReply, &QNetworkReply::uploadProgress, &frame, moved);
        QObject::connect(rawReply, &QNetworkReply::downloadProgress, &frame, moved);
        QObject::connect(rawReply, &QNetworkReply::metaDataChanged, &frame, moved);
        stall.start(options.stall);
    }
    if (options.cancel) {
        QObject::connect(options.cancel.get(), &TransferCancel::cancelled, &frame, [rawReply, &cancelled]() {
            cancelled = true;
            rawReply->abort();
        });
    }
    if (!rawReply->isFinished()) {
        co_await rawReply;
    }
    timer.stop();
    stall.stop();
    if (cancelled) throw TransferCancelledException(url);
    if (timedOut) throw TimeoutException(url);
    if (stalled) throw TimeoutException(url, options.stall);
    if (tooLarge) {
        throw TransportException(QStringLiteral("TransportException: the answer is larger than %1 MiB (%2)")
                                     .arg(kMaxAnswerBytes / (1024 * 1024))
                                     .arg(url));
    }

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (!sslErrors->isEmpty() || rawReply->error() == QNetworkReply::SslHandshakeFailedError)
            throw CertificateException(TlsTrust::describe(*sslErrors), url);
        throw TransportException(QStringLiteral("TransportException: %1 (%2)").arg(rawReply->errorString(), url));
    }
    ApiResponse response;
    response.status = status.toInt();
    response.url = url;
    response.body = rawReply->readAll();
    for (const auto& pair : rawReply->rawHeaderPairs())
        response.headers.append(pair);
    co_return response;
}

void throwIfCancelled(const TransferOptions& options, const QString& url)
{
    if (options.cancel && options.cancel->isCancelled()) throw TransferCancelledException(url);
}

} // namespace

void TransferCancel::cancel()
{
    if (cancelled_) return;
    cancelled_ = true;
    Q_EMIT cancelled();
}

QNetworkAccessManager& HttpTransport::manager()
{
    // One manager for the process (it pools connections); it lives until the process ends.
    static auto* nam = new QNetworkAccessManager;
    return *nam;
}

QCoro::Task<ApiResponse> HttpTransport::send(QByteArray method, QString url, HttpHeaders headers, QByteArray body,
                                             std::chrono::milliseconds deadline, TransferOptions options)
{
    throwIfCancelled(options, url);
    const QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = manager().get(request);
    } else if (method == "DELETE" && body.isEmpty()) {
        reply = manager().deleteResource(request);
    } else {
        reply = manager().sendCustomRequest(request, method, body);
    }
    ApiResponse response = co_await await(reply, url, deadline, std::move(options));
    co_return response;
}

QCoro::Task<ApiResponse> HttpTransport::sendMultipart(QByteArray method, QString url, HttpHeaders headers,
                                                      QHttpMultiPart* multipart, std::chrono::milliseconds deadline,
                                                      TransferOptions options)
{
    std::unique_ptr<QHttpMultiPart> owned(multipart);
    throwIfCancelled(options, url);
    const QNetworkRequest request = makeRequest(url, headers);
    QNetworkReply* reply = manager().sendCustomRequest(request, method, owned.release());
    multipart->setParent(reply);
    ApiResponse response = co_await await(reply, url, deadline, std::move(options));
    co_return response;
}

} // namespace zarn
