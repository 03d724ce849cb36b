#pragma once

#include "network/api_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace zarn {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Lets whoever started a transfer give it up: cancel() aborts it at once and it fails with
// TransferCancelledException. Once cancelled it stays so: a request that would follow (the repeat
// after a token refresh) is not sent at all.
class TransferCancel : public QObject
{
    Q_OBJECT

public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

Q_SIGNALS:
    void cancelled();

private:
    bool cancelled_ = false;
};

// What may end a request besides its total deadline.
struct TransferOptions
{
    // Given up with a TimeoutException when no byte has moved either way for this long; zero for
    // no such limit. Suits transfers whose size makes any total deadline wrong.
    std::chrono::milliseconds stall{0};
    std::shared_ptr<TransferCancel> cancel;
};

// Sends one HTTP request and answers the server's answer whatever its status. Throws
// TransportException when no answer came, TimeoutException when none came before the deadline
// (a total deadline: the request is aborted when it passes, however busy the transfer was) or
// when it stalled past options.stall, TransferCancelledException when options.cancel fired.
class HttpTransport
{
public:
    static QNetworkAccessManager& manager();

    static QCoro::Task<ApiResponse> send(QByteArray method, QString url, HttpHeaders headers, QByteArray body,
                                         std::chrono::milliseconds deadline, TransferOptions options = {});
    // A multipart/form-data upload; the multipart object is consumed.
    static QCoro::Task<ApiResponse> sendMultipart(QByteArray method, QString url, HttpHeaders headers,
                                                  QHttpMultiPart* multipart, std::chrono::milliseconds deadline,
                                                  TransferOptions options = {});
};

}  // namespace zarn
