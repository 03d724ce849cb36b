#pragma once

#include "network/api_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace zarn {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Sends one HTTP request and answers the server's answer whatever its status. Throws
// TransportException when no answer came, TimeoutException when none came before the deadline
// (a total deadline: the request is aborted when it passes, however busy the transfer was).
class HttpTransport
{
public:
    static QNetworkAccessManager& manager();

    static QCoro::Task<ApiResponse> send(QByteArray method, QString url, HttpHeaders headers, QByteArray body,
                                         std::chrono::milliseconds deadline);
    // A multipart/form-data upload; the multipart object is consumed.
    static QCoro::Task<ApiResponse> sendMultipart(QByteArray method, QString url, HttpHeaders headers,
                                                  QHttpMultiPart* multipart, std::chrono::milliseconds deadline);
};

}  // namespace zarn
