#pragma once

#include "platform/errors.h"

#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace zarn {

// A status the endpoint does not accept: "HTTP {status}: {url}".
class HttpStatusException : public ZarnError
{
public:
    HttpStatusException(int status, QString url);
    int status() const { return status_; }
    QString url() const { return url_; }

private:
    int status_;
    QString url_;
};

// The request never got an answer: no connection, refused, reset, unreadable.
class TransportException : public ZarnError
{
public:
    using ZarnError::ZarnError;
};

// A print request that got no answer: it now waits in the resend queue, so the caller must not
// send it a second time.
class PrintQueuedException : public TransportException
{
public:
    using TransportException::TransportException;
};

// The answer did not come within the request's deadline.
class TimeoutException : public TransportException
{
public:
    explicit TimeoutException(const QString& url)
        : TransportException(QStringLiteral("TimeoutException: no answer in time from %1").arg(url))
    {
    }
    // A transfer that stopped moving: no byte went either way for `stalled`.
    TimeoutException(const QString& url, std::chrono::milliseconds stalled)
        : TransportException(
              QStringLiteral("TimeoutException: nothing moved for %1 ms (%2)").arg(qint64(stalled.count())).arg(url))
    {}
};

// The one who started the request gave up on it before an answer came (TransferCancel).
class TransferCancelledException : public ZarnError
{
public:
    explicit TransferCancelledException(const QString& url)
        : ZarnError(QStringLiteral("TransferCancelledException: given up before an answer (%1)").arg(url))
    {}
};

// The caller passed values the request forbids; nothing was sent.
class ArgumentException : public ZarnError
{
public:
    using ZarnError::ZarnError;
};

// A write refused because the order is in another version or state.
class VersionConflictException : public ZarnError
{
public:
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<qint64> orderId;
    std::optional<qint64> expectedVersion;
    std::optional<qint64> currentVersion;

    static VersionConflictException fromBody(const QString& text);
    bool isSyncPending() const;
    QString toString() const override;
};

// A write refused because a dish is stop-listed or short on the list of limited quantities.
class AvailabilityConflictException : public ZarnError
{
public:
    QString code;
    QString guidNomenclature;
    double requested = 0;
    double available = 0;

    static std::optional<AvailabilityConflictException> tryFromBody(const QString& text);
    bool isStopListed() const { return code == QLatin1String("DISH_STOP_LISTED"); }
    QString toString() const override;
};

// The server refused the request's content.
class ApiValidationException : public ZarnError
{
public:
    std::optional<QString> code;
    std::optional<QString> message;

    static ApiValidationException fromBody(const QString& text);
    QString toString() const override;
};

// A change of a restriction list was refused.
class ListMutationException : public ZarnError
{
public:
    int statusCode = 0;
    std::optional<QString> code;
    std::optional<QString> message;
    QMap<QString, QString> fieldErrors;

    static ListMutationException fromBody(int status, const QString& text);
    bool isDuplicate() const { return statusCode == 409 && code == QStringLiteral("DUPLICATE_ENTRY"); }
    QString toString() const override;
};

class PhotoNotFoundException : public ZarnError
{
public:
    QString toString() const override { return QStringLiteral("PhotoNotFoundException"); }
};

class RateLimitedException : public ZarnError
{
public:
    explicit RateLimitedException(int retryAfterSeconds) : retryAfter(retryAfterSeconds) {}
    int retryAfter;
    QString toString() const override
    {
        return QStringLiteral("RateLimitedException(retryAfter:%1s)").arg(retryAfter);
    }
};

class EmptyOrderSaveException : public ZarnError
{
public:
    QString toString() const override { return QStringLiteral("EmptyOrderSaveException: order has no dishes"); }
};

}  // namespace zarn
