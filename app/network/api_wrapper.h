#pragma once

#include "network/api_response.h"
#include "network/http_transport.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace zarn {

// The terminal's client of the back-office REST API. It holds no state: each request reads the
// server address and the access token at the moment it is sent, so a request repeated after a
// token refresh carries the new token.
class ApiWrapper
{
public:
    static constexpr std::chrono::milliseconds kRequestDeadline{15000};

    // The preference baseUrl followed by "/api/".
    static QString baseUrl();
    // baseUrl() followed by the endpoint's path, with no further normalisation.
    static QString url(const QString& path) { return baseUrl() + path; }

    // The request helpers: send, and on 401 refresh the tokens once and repeat with fresh headers
    // (the same mutation id). They answer the last answer, whatever its status.
    QCoro::Task<ApiResponse> authGet(QString url);
    QCoro::Task<ApiResponse> authPost(QString url, QByteArray body, QString mutationId = QString());
    QCoro::Task<ApiResponse> authPostJson(QString url, Json body, QString mutationId = QString());
    QCoro::Task<ApiResponse> authPut(QString url, Json body);
    QCoro::Task<ApiResponse> authDelete(QString url);

    // "Content-Type", "Authorization" (the token as stored, no scheme word) and, for a write with
    // one, "X-Mutation-Id".
    static HttpHeaders headers(const QString& mutationId = QString());

    // Throws the general error "HTTP {status}: {url}" unless the status is 200.
    static void checkOk(const ApiResponse& response);
    // The JSON body of a 200 answer; the general error otherwise.
    static Json decodeOk(const ApiResponse& response);
    [[noreturn]] static void throwListMutation(const ApiResponse& response);

private:
    QCoro::Task<ApiResponse> sendWithRefresh(QByteArray method, QString url, QByteArray body, QString mutationId);
};

}  // namespace zarn
