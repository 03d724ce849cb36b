#pragma once

#include "model/order.h"
#include "model/order_details.h"
#include "model/reference_entities.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "platform/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace zarn {

// One order detail fetch that every concurrent caller for the same id waits on.
class SharedDetailFetch : public QObject
{
    Q_OBJECT

public:
    bool done = false;
    std::optional<OrderDetails> result;
    std::exception_ptr error;
    // The order's newest revision the terminal knew of when the request left: a caller who knows
    // of a newer one must not be answered with what this request brings.
    std::optional<qint64> knownRevision;

Q_SIGNALS:
    void finished();
};

struct OrderWriteOptions
{
    QString mutationId; // empty: the order's pendingMutationId, else a new one
    bool networkOnly = false;
};

// What became of a print request: printed, waiting in the resend queue (it got no answer and is
// sent again with the offline queue), or refused by the back office.
enum class PrintOutcome { printed, queued, refused };

// Why an offline edit left the queue without reaching the server.
enum class SetAsideKind { closed, deleted };

// An offline edit of an order that was paid or deleted elsewhere before it could be sent. It no
// longer waits to be sent (the server refuses it for good), but the waiter's dishes in it are not
// thrown away unseen: its card says what happened until the waiter opens or deletes it.
struct SetAsideOrder
{
    OrderDetails order;
    SetAsideKind kind = SetAsideKind::closed;
    QString reason; // the full text, for dialogs
    QString label;  // the card's short banner
};

struct CashDateAndConnection
{
    bool alive = false;
    QDateTime date;
};

// The facade through which screens and repositories reach the back office. Reads keep the last good
// answer and fall back to it; order writes that cannot reach the server wait in the offline queue
// (a preference, so they survive restarts) and are resent in order by sendUnsentData.
// Objects are light; the sending flag, the refused set and the in-flight fetches are process-wide.
class DataManager
{
public:
    using WriteOptions = OrderWriteOptions;

    // ---- Reads with a local fallback ----
    QCoro::Task<QList<Order>> getOrders(bool useLocalData = false);
    QCoro::Task<QList<OrderDetails>> getOrderDetailsList(bool useLocalData = false);
    QCoro::Task<QList<OrderTable>> getTables(bool useLocalData = false);
    QCoro::Task<QList<OrderCategory>> getOrderCategories();
    QCoro::Task<QList<GuestCategory>> getGuestCategories();
    QCoro::Task<QList<SourceOfAppeal>> getSourceOfAppeal(bool useLocalData = false);
    QCoro::Task<Employee> getCurrentEmployee();
    QCoro::Task<QString> getSettings();
    // getSettings on a fresh data manager: the source SettingsManager loads from.
    static QCoro::Task<QString> loadSettingsText();
    QCoro::Task<QString> getMenu();
    QCoro::Task<CashDateAndConnection> getCashDateAndConnection();

    // Local only.
    static QList<WhiteBlackListItem> getWhiteList();
    static QList<WhiteBlackListItem> getBlackList();
    // From the server into the preference; failures reach the caller.
    QCoro::Task<QList<WhiteBlackListItem>> refreshWhiteList();
    QCoro::Task<QList<WhiteBlackListItem>> refreshBlackList();

    // Concurrent callers for one id share one request and its outcome.
    QCoro::Task<OrderDetails> getOrderDetails(qint64 id);

    // ---- Order writes: nothing answered means the order is now local only (queued unless networkOnly) ----
    QCoro::Task<std::optional<OrderDetails>> createOrder(OrderDetails details, WriteOptions options = {});
    QCoro::Task<std::optional<OrderDetails>> updateOrder(OrderDetails details, WriteOptions options = {});

    // ---- Offline queue ----
    static QList<OrderDetails> getUnsentOrdersDetailsList();
    static void addToUnsentOrderDetailsList(const OrderDetails& details);
    static void removeUnsentOrderDetails(const OrderDetails& details);
    static void removeLocalUnsentOrder(const QString& guid, const std::optional<QString>& guidClient);
    static std::optional<QString> getUnsentRejectReason(const QString& guid, const std::optional<QString>& guidClient);
    static QHash<QString, QString> getUnsentRejectReasonsMap();
    static bool isDataSent();
    static bool isSending();
    // Whether a resend now could deliver anything: a queued order not refused in this run, or a
    // waiting print job. Orders the server refused wait for the waiter, not for the network.
    static bool hasWorkToSend();
    // How many orders wait in the queue (refused ones included).
    static int unsentCount();
    // Whether a create or update of the order is waiting for the server's answer right now.
    static bool isWriteInFlight(const QString& guid, const std::optional<QString>& guidClient);

    // ---- Offline edits set aside (paid or deleted elsewhere) ----
    static QList<SetAsideOrder> setAsideOrders();
    // Takes the edit out of the queue (with its reject reason) and keeps it aside.
    static void setAsideOrder(const OrderDetails& edit, SetAsideKind kind);
    static void removeSetAside(const QString& guid, const std::optional<QString>& guidClient);
    static QString setAsideReason(SetAsideKind kind);
    static QString setAsideLabel(SetAsideKind kind);

    // The server's list item of the order, or none when the server does not list it. Throws when
    // the server cannot be asked (never answers from the local copy).
    QCoro::Task<std::optional<Order>> findOnServer(QString guid, std::optional<QString> guidClient);
    // Stores what the server confirmed since the queue was last stored (shutdown, end of a resend).
    static void flushUnsentQueue();
    // Reads the stored queue on a pool thread, so the first screen that asks for it waits for the
    // rest of the read at most. Called at start, once the preferences are open.
    static void startReadingQueue();
    QCoro::Task<bool> sendUnsentData();
    QCoro::Task<bool> sendUnsentOrdersDetails();

    // ---- Cache maintenance ----
    static void addToOrderDetailsLocalList(const OrderDetails& details);
    static void removeOrderDetailsFromCache(qint64 id);

    // ---- Calls with their own small rules ----
    QCoro::Task<int> checkAuth();
    QCoro::Task<QList<Printer>> getPrinters(OrderDetails details);
    QCoro::Task<QList<Printer>> getPrintersMessage(OrderDetails details);
    QCoro::Task<QList<Printer>> getPrintersPrechek(OrderDetails details);
    QCoro::Task<bool> printMessage(PrintingData data);
    QCoro::Task<PrintOutcome> printOrQueue(PrintingData data);
    // Print requests waiting in the resend queue.
    static int pendingPrintCount();

    // ---- Pass-through ----
    QCoro::Task<> reprintOncoming(qint64 id, QString oncomingTime);
    QCoro::Task<> deletePositions(qint64 id, Json lines, QString reasonGuid);
    QCoro::Task<std::optional<QByteArray>> fetchDishPhoto(QString guidNomenclature, bool master);
    QCoro::Task<> deleteOrderWithReason(qint64 id, std::optional<QString> reasonGuid);
    QCoro::Task<QList<RefusalReason>> getRefusalReasons();
    QCoro::Task<QString> getNomenclatureBarcodes();
    QCoro::Task<QList<Employee>> getOnShiftEmployees();
    QCoro::Task<> validateExciseMark(QString barcode, std::optional<QString> guidIdentifier,
                                     std::optional<qint64> orderId);
    QCoro::Task<WhiteBlackListItem> createRestrictionListEntry(NomenclatureRestrictionList list,
                                                               QString guidNomenclature,
                                                               std::optional<double> quantity);
    QCoro::Task<WhiteBlackListItem> updateRestrictionListEntry(qint64 id, double quantity);
    QCoro::Task<ListDeleteAcceptedResponse> deleteRestrictionListEntry(NomenclatureRestrictionList list, qint64 id);
    QCoro::Task<> changeOrderEmployee(qint64 id, QString employeeGuid);
    // Both may be given up through `cancel` (TransferCancelledException).
    QCoro::Task<> deleteDishPhoto(QString guidNomenclature, std::shared_ptr<TransferCancel> cancel = nullptr);
    QCoro::Task<QString> uploadDishPhoto(QString guidNomenclature, QByteArray bytes,
                                         std::shared_ptr<TransferCancel> cancel = nullptr);
    QCoro::Task<std::optional<OrderDetails>> applyManualDiscount(qint64 id, bool isMarkup,
                                                                 std::optional<double> percent, QString reasonGuid,
                                                                 std::optional<double> sum);
    QCoro::Task<std::optional<OrderDetails>> applyDiscount(qint64 id, QString discountMarkupTypeGuid);
    QCoro::Task<std::optional<OrderDetails>> setServicePercent(qint64 id, double percent);
    QCoro::Task<std::optional<OrderDetails>> deleteDiscount(qint64 id, QString discountMarkupTypeGuid,
                                                            bool manual = false);
    QCoro::Task<QList<RefusalReason>> getManualDiscountReasons();
    QCoro::Task<QList<DiscountMarkupType>> getDiscountMarkupTypes();
    QCoro::Task<> movePositions(qint64 id, Json lines, ApiWrapper::MoveTarget target);
    QCoro::Task<> cancelPrecheck(qint64 id, QString reasonGuid);
    QCoro::Task<std::optional<QByteArray>> getRestaurantLogo();
    QCoro::Task<std::optional<Restaurant>> getRestaurant();
    QCoro::Task<bool> uploadRestaurantLogo(QByteArray bytes, QString fileName);

    // The reason shown for an availability refusal.
    static QString availabilityRejectMessage(const AvailabilityConflictException& e);
    // Lenient parse of the stored cash date ("2026-12-15 10:00:00", with or without "T" or seconds).
    static std::optional<QDateTime> parseCashDate(const QString& text);

    // Forgets the sending flag, the refused set and the in-flight fetches (tests of a restart).
    static void resetForTest();

private:
    // resend: the document is the offline queue's own element, which a failure leaves in place
    // rather than writing it over a newer version.
    // unanswered (when given) tells whether a failure got no answer from the server at all.
    QCoro::Task<std::optional<OrderDetails>> writeOrder(bool create, OrderDetails details, WriteOptions options,
                                                        bool resend = false, bool* unanswered = nullptr);
    enum class Resent { sent, kept, unreachable };
    QCoro::Task<Resent> resendEntry(OrderDetails entry);
    // A queued edit the server already holds under a newer version: merged with it and sent again
    // under the same mutation id.
    QCoro::Task<Resent> resendMerged(OrderDetails asQueued, qint64 serverId, QString mutationId);
    // Whether the queue still holds exactly this document for the order.
    static bool isQueuedStill(const OrderDetails& document);
    // Answers whether the element was reported now (the first time in this run of the program).
    static bool setAside(const Json& element, const QString& error);
    // Writes replacement (at the end) only when the queue still holds exactly expected for the order.
    static bool replaceQueuedIfStill(const OrderDetails& expected, const OrderDetails& replacement);
    // Removes the order's element when it is the sent document or still what was queued when the
    // write began; a version queued meanwhile is newer and stays.
    static void removeQueuedIfStill(const OrderDetails& sent, const std::optional<Json>& queuedBefore);
    static void dropRejectReason(const QString& key);
    static QCoro::Task<OrderDetails> refetchAfterMutation(OrderDetails returned);
    static QCoro::Task<> runDetailFetch(std::shared_ptr<SharedDetailFetch> fetch, qint64 id);
    static void reject(const QString& key, const QString& reason);
    static void saveRejectReasons(const QHash<QString, QString>& reasons);
};

} // namespace zarn
