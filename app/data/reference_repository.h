#pragma once

#include "data/data_manager.h"
#include "model/reference_entities.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <vector>
#include <memory>
#include <optional>

namespace zarn {

struct RefSocketEvent;
struct OrderSocketEvent;

// The process-wide reference data the screens filter by: primed from the local copies at once,
// refreshed from the server when the live channel connects and, debounced per topic, whenever the
// server announces a change. No nomenclature is ever in both restriction lists.
class ReferenceRepository : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{1200};
    static inline const QString topicTables = QStringLiteral("/topic/tables");
    static inline const QString topicGuestCategories = QStringLiteral("/topic/categoriesOfGuests");
    static inline const QString topicOrderCategories = QStringLiteral("/topic/documentCategories");
    static inline const QString topicBlackList = QStringLiteral("/topic/blackList");
    static inline const QString topicWhiteList = QStringLiteral("/topic/whiteList");
    static inline const QString topicBarcodes = QStringLiteral("/topic/nomenclatureBarcodes");
    static inline const QString topicMenu = QStringLiteral("/topic/menu");
    static inline const QString topicSettings = QStringLiteral("/topic/settings");
    static inline const QString topicCash = QStringLiteral("/topic/cash");
    static const QStringList& topics();

    static ReferenceRepository& instance();

    void ensurePrimed();
    void start();
    bool isStarted() const { return started_; }
    QCoro::Task<> refreshAll();
    QCoro::Task<> fetchCash();
    void reset();
    QCoro::Task<> refreshRestrictionLists();
    QCoro::Task<> replaceRestrictionList(NomenclatureRestrictionList kind, QList<WhiteBlackListItem> items);
    QCoro::Task<> upsertRestrictionListItem(NomenclatureRestrictionList kind, WhiteBlackListItem item);
    QCoro::Task<> removeRestrictionListItem(NomenclatureRestrictionList kind, qint64 id);

    // The single-topic refresh the debounce ends in; at most one runs per topic.
    QCoro::Task<> refreshTopic(QString topic);

    const QList<OrderTable>& tables() const { return tables_; }
    const QList<GuestCategory>& guestCategories() const { return guestCategories_; }
    const QList<OrderCategory>& orderCategories() const { return orderCategories_; }
    const QList<WhiteBlackListItem>& blackList() const { return blackList_; }
    const QList<WhiteBlackListItem>& whiteList() const { return whiteList_; }
    const QList<WhiteBlackListItem>& restrictionList(NomenclatureRestrictionList kind) const
    {
        return kind == NomenclatureRestrictionList::black ? blackList_ : whiteList_;
    }
    int menuRevision() const { return menuRevision_; }
    int settingsRevision() const { return settingsRevision_; }
    const std::optional<CashDateAndConnection>& cash() const { return cash_; }

    static bool restrictionListsOverlap(const QList<WhiteBlackListItem>& black, const QList<WhiteBlackListItem>& white);

    void setDebounceForTest(std::chrono::milliseconds interval) { debounce_ = interval; }

Q_SIGNALS:
    void tablesChanged();
    void guestCategoriesChanged();
    void orderCategoriesChanged();
    void blackListChanged();
    void whiteListChanged();
    void menuRevisionChanged();
    void settingsRevisionChanged();
    void cashChanged();
    // A single-topic refresh has run to its end (whatever it found).
    void topicRefreshed(const QString& topic);

private:
    ReferenceRepository() = default;

    void onRefEvent(const RefSocketEvent& event);
    void onOrderEvent(const OrderSocketEvent& event);
    QCoro::Task<> runTopicAction(QString topic);
    void wakeRunWaiters();

    // Suspends a refreshTopic() caller until some refresh run ends or reset() drops them all.
    struct NextRunEnd
    {
        std::vector<std::coroutine_handle<>>& waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller) { waiters.push_back(caller); }
        void await_resume() const noexcept {}
    };
    QCoro::Task<> refreshSingleList(NomenclatureRestrictionList kind);
    QCoro::Task<> persistRestrictionLists();
    void setList(NomenclatureRestrictionList kind, QList<WhiteBlackListItem> items);

    QList<OrderTable> tables_;
    QList<GuestCategory> guestCategories_;
    QList<OrderCategory> orderCategories_;
    QList<WhiteBlackListItem> blackList_;
    QList<WhiteBlackListItem> whiteList_;
    int menuRevision_ = 0;
    int settingsRevision_ = 0;
    std::optional<CashDateAndConnection> cash_;

    bool started_ = false;
    QMetaObject::Connection refConnection_;
    QMetaObject::Connection orderConnection_;
    QHash<QString, std::shared_ptr<QTimer>> timers_;
    QHash<QString, bool> refreshing_;
    QHash<QString, bool> pending_;
    QHash<QString, quint64> requested_; // refreshTopic() calls per topic, numbered from 1
    QHash<QString, quint64> completed_; // the highest call number whose wish a finished run covered
    std::vector<std::coroutine_handle<>> runWaiters_;
    std::chrono::milliseconds debounce_ = kDebounce;
    quint64 generation_ = 0; // bumped by reset(): refreshes started before it leave the values alone
};

// The write path of the restriction lists: the server first, then the confirmed result locally.
class BlackWhiteListService
{
public:
    BlackWhiteListService(DataManager dataManager, ReferenceRepository& repository)
        : dataManager_(dataManager), repository_(repository)
    {}

    QCoro::Task<QList<WhiteBlackListItem>> refresh(NomenclatureRestrictionList kind);
    QCoro::Task<WhiteBlackListItem> create(NomenclatureRestrictionList kind, QString guidNomenclature,
                                           std::optional<double> quantity);
    QCoro::Task<WhiteBlackListItem> update(NomenclatureRestrictionList kind, qint64 id, double quantity);
    // `delete` is the operation's name; it is a keyword here.
    QCoro::Task<ListDeleteAcceptedResponse> deleteEntry(NomenclatureRestrictionList kind, qint64 id);

private:
    DataManager dataManager_;
    ReferenceRepository& repository_;
};

} // namespace zarn
