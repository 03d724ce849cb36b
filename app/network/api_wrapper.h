#pragma once

#include "model/menu_item.h"
#include "model/order.h"
#include "model/order_details.h"
#include "model/reference_entities.h"
#include "model/server_records.h"
#include "network/api_response.h"
#include "network/http_transport.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zarn {

// The terminal's client of the back-office REST API. It holds no state: each request reads the
// server address and the access token at the moment it is sent, so a request repeated after a
// token refresh carries the new token.
class ApiWrapper
{
public:
    static constexpr std::chrono::milliseconds kRequestDeadline{15000};
    // A command sent again after it got no answer, while the server still applies the first try.
    static constexpr int kRepeatedCommandTries = 10;
    static constexpr std::chrono::milliseconds kRepeatedCommandPause{1000};
    // Photo uploads and deletions carry no total deadline (a large photo on a slow line takes its
    // time); they are given up when no byte has moved either way for this long.
    static constexpr std::chrono::milliseconds kTransferStallLimit{30000};
    static std::chrono::milliseconds& transferStallLimit();

    // The preference baseUrl followed by "/api/".
    static QString baseUrl();
    // baseUrl() followed by the endpoint's path, with no further normalisation.
    static QString url(const QString& path) { return baseUrl() + path; }

    // The request helpers: send, and on 401 refresh the tokens once and repeat with fresh headers
    // (the same mutation id). They answer the last answer, whatever its status.
    QCoro::Task<ApiResponse> authGet(QString url);
    QCoro::Task<ApiResponse> authPost(QString url, QByteArray body, QString mutationId = QString());
    QCoro::Task<ApiResponse> authPostJson(QString url, Json body, QString mutationId = QString());
    // A command on an order: its mutation id is the one of the same command that got no answer
    // before (so a second tap after a time-out is not applied twice), else a new one.
    QCoro::Task<ApiResponse> commandPost(QString url, Json body);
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
    // The order document echoed by a command, when the answer is a server order record.
    static std::optional<OrderDetails> parseCommandEcho(const QString& text);

    // ---- Orders ----
    QCoro::Task<QList<OrderDetails>> getOrderDetailsList();
    QCoro::Task<OrderDetails> getOrderDetails(qint64 id);
    QCoro::Task<QList<Order>> getOrders();
    QCoro::Task<OrderDetails> createOrder(OrderDetails order, QString mutationId);
    QCoro::Task<OrderDetails> updateOrder(OrderDetails order, QString mutationId);
    QCoro::Task<> deletePositions(qint64 id, Json lines, QString reasonGuid);
    QCoro::Task<> deleteOrderWithReason(qint64 id, std::optional<QString> reasonGuid);
    struct MoveTarget
    {
        std::optional<QString> targetOrderGuid;
        std::optional<QString> targetTableGuid;
        std::optional<bool> isNewOrder;
        std::optional<int> targetNumberOfClients;
        std::optional<int> sourceNumberOfClients;
    };
    QCoro::Task<> movePositions(qint64 id, Json lines, MoveTarget target);
    QCoro::Task<> changeOrderEmployee(qint64 id, QString employeeGuid);
    QCoro::Task<> reprintOncoming(qint64 id, QString oncomingTime);
    QCoro::Task<> cancelPrecheck(qint64 id, QString reasonGuid);

    // ---- Discounts and service ----
    QCoro::Task<std::optional<OrderDetails>> applyDiscount(qint64 id, QString discountMarkupTypeGuid);
    QCoro::Task<std::optional<OrderDetails>> applyManualDiscount(qint64 id, bool isMarkup, std::optional<double> percent,
                                                                QString reasonGuid, std::optional<double> sum);
    QCoro::Task<std::optional<OrderDetails>> setServicePercent(qint64 id, double percent);
    QCoro::Task<std::optional<OrderDetails>> deleteDiscount(qint64 id, QString discountMarkupTypeGuid, bool manual);
    QCoro::Task<QList<DiscountMarkupType>> getDiscountMarkupTypes();
    QCoro::Task<QList<RefusalReason>> getManualDiscountReasons();

    // ---- Reference data ----
    QCoro::Task<QString> getSettings();
    QCoro::Task<QString> getCashDate();
    // The status of an authorised request, without refresh or retry.
    QCoro::Task<int> checkAuth();
    QCoro::Task<Employee> getCurrentEmployee();
    QCoro::Task<QList<Employee>> getOnShiftEmployees();
    QCoro::Task<QList<OrderTable>> getTables();
    QCoro::Task<QList<OrderCategory>> getOrderCategories();
    QCoro::Task<QList<GuestCategory>> getGuestCategories();
    QCoro::Task<QList<SourceOfAppeal>> getSourceOfAppeal();
    QCoro::Task<QList<RefusalReason>> getRefusalReasons();
    QCoro::Task<QString> getMenu();
    QCoro::Task<QString> getNomenclatureBarcodes();
    QCoro::Task<QList<WhiteBlackListItem>> getWhiteList();
    QCoro::Task<QList<WhiteBlackListItem>> getBlackList();
    QCoro::Task<QList<Printer>> getPrintersByOrder(QString operatingModeId);
    QCoro::Task<std::optional<Restaurant>> getRestaurant();

    // ---- Restriction lists ----
    QCoro::Task<WhiteBlackListItem> createRestrictionListEntry(NomenclatureRestrictionList list, QString guidNomenclature,
                                                              std::optional<double> quantity);
    QCoro::Task<WhiteBlackListItem> updateRestrictionListEntry(qint64 id, double quantity);
    QCoro::Task<ListDeleteAcceptedResponse> deleteRestrictionListEntry(NomenclatureRestrictionList list, qint64 id);
    // Throws ArgumentException unless the quantity is > 0 with at most three decimals.
    static void validateWhiteListQuantity(double quantity);

    // ---- Printing, photos, logo, excise, registration ----
    QCoro::Task<bool> printMessage(PrintingData data);
    QCoro::Task<std::optional<QByteArray>> fetchPhotoBytes(QString guidNomenclature, bool master);
    // Both end when nothing moves for transferStallLimit(), or at once when `cancel` fires.
    QCoro::Task<QString> uploadDishPhoto(QString guidNomenclature, QByteArray bytes,
                                         std::shared_ptr<TransferCancel> cancel = nullptr);
    QCoro::Task<> deleteDishPhoto(QString guidNomenclature, std::shared_ptr<TransferCancel> cancel = nullptr);
    QCoro::Task<std::optional<QByteArray>> getRestaurantLogo();
    QCoro::Task<bool> uploadRestaurantLogo(QByteArray bytes, QString fileName);
    QCoro::Task<> validateExciseMark(QString barcode, std::optional<QString> guidIdentifier, std::optional<qint64> orderId);
    // Enrols the device with a registration key; true when the server answered an API key.
    QCoro::Task<bool> registerDevice(QString key);

    // ---- Resend queue ----
    static QList<Json> getScheduledRequestList();
    static void saveScheduledRequestList(const QList<Json>& list);
    static void addToScheduledRequestList(const Json& request);
    QCoro::Task<bool> sendAllScheduledRequests();

private:
    QCoro::Task<ApiResponse> sendMultipartWithRefresh(QByteArray method, QString url, QByteArray bytes,
                                                      QString fileName, std::shared_ptr<TransferCancel> cancel);
    QCoro::Task<OrderDetails> writeOrder(bool create, OrderDetails order, QString mutationId);

    QCoro::Task<ApiResponse> sendWithRefresh(QByteArray method, QString url, QByteArray body, QString mutationId);
};

}  // namespace zarn
