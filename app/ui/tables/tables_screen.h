#pragma once

#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "model/order.h"
#include "model/order_details.h"
#include "model/reference_entities.h"
#include "network/socket_events.h"
#include "shell/route_observer.h"
#include "ui/tables/table_actions.h"
#include "ui/tables/tables_rules.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QTimer;

namespace zarn {

class TablesDrawer;
class TablesOrderView;
class V2BrandLoader;
class V2IconSegmentedSelector;
class V2SearchInput;
class HeaderButton;
class StatusDot;
class PrintQueueChip;

// "/tables": the home of a signed-in waiter. The open orders of the shift as live cards, kept
// current from the server, the live channel and the offline queue; the drawer to the other
// screens; the table actions; idle sign-out and the return from the background.
class TablesScreen : public QWidget, public RouteAware
{
    Q_OBJECT

public:
    // Time in milliseconds since the epoch; tests put a clock of their own here.
    using Clock = std::function<qint64()>;
    static Clock& clock();
    // The periodic timer's interval (60 s); tests shorten it and drive idleness with the clock.
    static int& periodicIntervalMillis();
    // How often the screen asks whether the server answers again while orders wait to be sent (3 s).
    static int& resendProbeMillis();
    static constexpr int kLogoMaxWidth = 1024;

    explicit TablesScreen(QWidget* parent = nullptr);
    ~TablesScreen() override;

    // What the screen shows, for tests and screenshots.
    const QList<Order>& orders() const { return orders_; }
    const std::optional<Employee>& currentEmployee() const { return employee_; }
    bool isLoading() const { return loading_; }
    TablesOrderView* orderView() const { return view_; }
    TablesDrawer* drawer() const;
    int fetchesStarted() const { return fetchesStarted_; }
    bool isFetchRunning() const { return fetchRunning_; }
    bool isEventChainRunning() const { return eventChainRunning_; }

    // RouteAware
    void didPushNext() override;
    void didPopNext() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // ---- Building ----
    void buildUi();
    void rebuild();
    void renderHeader();
    void renderBody();
    void updateColumns();
    QList<Order> visibleOrders() const;

    // ---- Opening and closing ----
    void openScreen();
    void onCashChanged();
    void onSocketEvent(const OrderSocketEvent& event);
    void startTimer(const QString& reason);
    void stopTimer();
    void onTick();
    void onLifecycle(Qt::ApplicationState state);
    bool isTopRoute() const;

    // ---- Fetching ----
    void fetchData();
    QCoro::Task<> runFetches();
    QCoro::Task<> fetchDataInternal();
    QCoro::Task<> fullRefresh();
    QCoro::Task<> loadRestaurant();
    QCoro::Task<> refreshOrderDetailsCache();
    QCoro::Task<> checkAuthOnTick();
    QList<Order> composeOrderList(QList<Order> fetched, const QList<OrderDetails>* details);
    void scheduleDraftResume();
    QCoro::Task<> autoSendUnsent();
    QCoro::Task<> sendAndFetch();
    void onResendProbe();
    QCoro::Task<> probeAndResend();
    static bool applyTransientFlags(QList<Order>& orders, const OrderSocketEvent& event);

    // ---- Live events ----
    QCoro::Task<> runEventChain();
    QCoro::Task<> applyOrderEvent(OrderSocketEvent event);

    // ---- Waiter, opening, new orders ----
    QCoro::Task<> addOrder();
    QCoro::Task<> openOrder(QString key);
    // unsent: the document waits in the offline queue or was set aside (serverVersion is the
    // server's copy, when cached).
    QCoro::Task<> openOrderOrResolveBlocked(OrderDetails details, bool unsent = false,
                                            std::optional<OrderDetails> serverVersion = std::nullopt);
    QCoro::Task<> chooseWaiterFilter();
    QCoro::Task<> applyWaiterFilter(Employee waiter);
    QCoro::Task<> uploadLogo();
    void onDrawerEntry(int entry);

    // ---- Table actions ----
    QCoro::Task<> showTableActionsSheet(QString key, QPoint globalPosition);
    QCoro::Task<> runTableAction(TableAction action, Order order, QPoint globalPosition,
                                 std::optional<Employee> chosenWaiter);
    QCoro::Task<> changeWaiterFromPanel(Order order, std::optional<Employee> currentWaiter);
    QCoro::Task<> applyEmployeeChange(Order order, Employee employee);
    QCoro::Task<> changeTableNumber(Order order);
    QCoro::Task<> editTableComment(Order order);
    QCoro::Task<> saveTableComment(OrderDetails document, QString comment);
    QCoro::Task<> sendTileDeferredToKitchen(Order order);
    QCoro::Task<> changeTileOrderCategory(Order order, std::optional<QPoint> anchor);
    QCoro::Task<> notifyForOrder(Order order);
    QCoro::Task<> deleteTableWithReason(Order order);
    QCoro::Task<> deleteLocalOrder(Order order);
    // A server order deleted with a reason the waiter picks; answers whether it was accepted.
    QCoro::Task<bool> deleteServerOrder(qint64 id, QString table);
    void markProcessing(qint64 orderId);
    std::optional<Order> orderByKey(const QString& key) const;
    // The order's document: its queued copy (the freshest), else the cached one.
    static QCoro::Task<std::optional<OrderDetails>> documentFor(Order order);
    // Edits a stored order (its queued copy, else the cached one) through the order repository,
    // as the order screen's saves go; the edit is applied again on the server's version after a
    // version conflict. Answers whether the edit was sent or queued; failures are thrown.
    QCoro::Task<bool> editDocument(OrderDetails document, std::function<void(OrderDetails&)> edit);
    QCoro::Task<> markProcessingCache(qint64 orderId);

    // ---- Signing out ----
    void logoutToPin(const QString& reason);
    QCoro::Task<> drawerLogout();
    void backgroundLogout();

    // ---- State ----
    DataManager dataManager_;
    SettingsManager settings_;
    QList<Order> orders_;
    std::optional<Employee> employee_;
    QString restaurantName_;
    QByteArray logo_;
    std::optional<Employee> waiterFilter_;
    QSet<qint64> waiterIds_;
    QString query_;
    tables::SearchMode searchMode_ = tables::SearchMode::byTable;
    bool alive_ = false;
    QDateTime cashDate_;
    bool loading_ = true;
    bool dataSent_ = true;
    bool fetchRunning_ = false;
    bool fetchAgain_ = false;
    // Order list requests by their start: an answer older than the one shown is not applied.
    quint64 listRequested_ = 0;
    quint64 listApplied_ = 0;
    // The server's list last shown, before the queued orders were put over it.
    QList<Order> serverList_;
    bool probeRunning_ = false;
    QTimer* resendProbe_ = nullptr;
    int fetchesStarted_ = 0;
    bool notifyRunning_ = false;
    bool actionsOpen_ = false;
    bool draftResumeScheduled_ = false;
    std::optional<qint64> draftCheckDoneFor_;
    std::deque<OrderSocketEvent> eventQueue_;
    bool eventChainRunning_ = false;
    Qt::ApplicationState previousLifecycle_ = Qt::ApplicationActive;
    bool covered_ = false;
    bool signedOut_ = false;
    QString timerReason_;
    QTimer* timer_ = nullptr;

    // ---- Widgets ----
    QStackedLayout* stack_ = nullptr;
    V2BrandLoader* loader_ = nullptr;
    HeaderButton* menuButton_ = nullptr;
    StatusDot* statusDot_ = nullptr;
    PrintQueueChip* printQueue_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* cashLabel_ = nullptr;
    HeaderButton* exciseButton_ = nullptr;
    HeaderButton* settingsButton_ = nullptr;
    QWidget* searchBar_ = nullptr;
    V2IconSegmentedSelector* searchMode_w_ = nullptr;
    V2SearchInput* searchInput_ = nullptr;
    QWidget* filterBanner_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    TablesOrderView* view_ = nullptr;
    QWidget* addButton_ = nullptr;
    QPointer<TablesDrawer> drawer_;
};

} // namespace zarn
