#pragma once

#include "network/api_response.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

struct ExciseBarMark
{
    QString markIdentifier;
    QString barcode;
    static ExciseBarMark fromJson(const Json& json);
    bool operator==(const ExciseBarMark&) const = default;
};

struct ExciseBarOrderLine
{
    QString name;
    QString guidIdentifier;
    QString nomenclatureName;
    std::optional<bool> requestExciseMarkBarcode;
    std::optional<double> quantity;
    QString barcode;
    QList<ExciseBarMark> marks;

    static ExciseBarOrderLine fromJson(const Json& json);
    // The stamps that belong to this line: marks whose identifier is the line's.
    QList<ExciseBarMark> attachedMarks() const;
    bool operator==(const ExciseBarOrderLine&) const = default;
};

struct ExciseBarOrder
{
    qint64 id = 0;
    QString number;
    QString guid;
    QString fullTableNumber;
    QString tableName;
    std::optional<double> tableNumber;
    QString employeeName;
    QString createdDate;
    std::optional<double> sum;
    std::optional<double> serviceFee;
    QList<ExciseBarOrderLine> lines;

    static ExciseBarOrder fromJson(const Json& json);
    bool operator==(const ExciseBarOrder&) const = default;
};

class ExciseBarHttpException : public ZarnError
{
public:
    int status = 0;
    std::optional<QString> code;
    std::optional<QString> message;

    static ExciseBarHttpException fromResponse(const ApiResponse& response);
    QString toString() const override;
};

// The excise bar's own small client: the order list with excise lines, stamp validation, and
// adding and removing a stamp on an order line.
class ExciseBarService
{
public:
    using Refresh = std::function<QCoro::Task<bool>()>;

    // Takes the server address from the preference "baseUrl" once, normalised.
    ExciseBarService();

    // Trim, drop trailing "/", make it end in "/api", then "/".
    static QString normaliseBaseUrl(const QString& preference);
    QString baseUrl() const { return baseUrl_; }
    void setRefresh(Refresh refresh) { refresh_ = std::move(refresh); }

    QCoro::Task<QList<ExciseBarOrder>> getOrders();
    QCoro::Task<> validateMark(QString barcode, QString guidIdentifier, qint64 orderId);
    QCoro::Task<> addMark(qint64 orderId, QString barcode, QString bottleBarcode, QString guidIdentifier);
    QCoro::Task<> removeMark(qint64 orderId, QString barcode, QString guidIdentifier);

private:
    QCoro::Task<ApiResponse> send(QByteArray method, QString path, QByteArray body, QString mutationId);
    // A write of this terminal: see MutationTracker::idForWrite.
    QCoro::Task<ApiResponse> sendWrite(QString path, QByteArray body);
    static void checkMutation(const ApiResponse& response);

    QString baseUrl_;
    Refresh refresh_;
};

}  // namespace zarn
