/*
 * Keeps the app's reference data (tables, categories, restriction lists, cash date, menu and
 * settings revisions) in memory and refreshes it from the server. ensurePrimed fills the lists
 * from the preferences; start subscribes to the live channel, where a topic event passes through
 * that topic's debounce timer into refreshTopic, and a connect event refreshes everything. The
 * black and white lists must not share a dish guid, so their refreshes and edits look at both
 * lists. reset raises generation_, so a refreshTopic run that ends later leaves the new
 * bookkeeping alone. BlackWhiteListService asks the server first and then applies the answer to
 * the repository.
 */
#include "data/reference_repository.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/menu_store.h"
#include "data/nomenclature_barcodes_store.h"
#include "model/json_lists.h"
#include "network/order_socket_service.h"
#include "network/socket_events.h"
#include "platform/errors.h"

#include <QPointer>
#include <QSet>

#include <utility>
#include <vector>

namespace zarn {

namespace {

// All or nothing: one element that fails to parse leaves the loop through the exception, so the
// caller gets an empty list and not a partial one. An absent or empty text also gives an empty
// list, but without a log entry.
template <typename T> QList<T> primeList(const QString& key)
{
    try {
        const QString text = Prefs::getString(key);
        if (text.isEmpty()) return {};
        const Json array = parseJson(text);
        if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
        QList<T> out;
        for (const Json& element : array)
            out.append(T::fromJson(element));
        return out;
    } catch (const std::exception& e) {
        log(QStringLiteral("ReferenceRepository prime error (%1): %2").arg(key, errorText(e)));
        return {};
    }
}

// Empty guids are left out, so two entries without a guid do not count as the same dish in the
// overlap check, and withoutGuids keeps them.
QSet<QString> guidsOf(const QList<WhiteBlackListItem>& items)
{
    QSet<QString> out;
    for (const auto& item : items) {
        if (!item.guidNomenclature.isEmpty()) out.insert(item.guidNomenclature);
    }
    return out;
}

// Works on its own copy, so ensurePrimed can still compare the result's size with the untouched
// list.
QList<WhiteBlackListItem> withoutGuids(QList<WhiteBlackListItem> items, const QSet<QString>& guids)
{
    items.removeIf([&](const WhiteBlackListItem& i) { return guids.contains(i.guidNomenclature); });
    return items;
}

QString dumpItems(const QList<WhiteBlackListItem>& items)
{
    return dumpJson(json_lists::writeList(items));
}

// Key and text are taken by value: the coroutine frame owns them while the write is pending, after
// the caller's temporaries are gone.
QCoro::Task<> writePreference(QString key, QString value)
{
    co_await Prefs::setStringAsync(key, value);
}

NomenclatureRestrictionList other(NomenclatureRestrictionList kind)
{
    return kind == NomenclatureRestrictionList::black ? NomenclatureRestrictionList::white
                                                      : NomenclatureRestrictionList::black;
}

} // namespace

// refreshAll walks this list. A topic added here also needs a branch in runTopicAction, or its
// refresh only logs an unknown topic.
const QStringList& ReferenceRepository::topics()
{
    static const QStringList list = {topicTables,    topicGuestCategories, topicOrderCategories,
                                     topicBlackList, topicWhiteList,       topicBarcodes,
                                     topicMenu,      topicSettings,        topicCash};
    return list;
}

ReferenceRepository& ReferenceRepository::instance()
{
    static ReferenceRepository repository;
    return repository;
}

// Signals go out only after all the fields are set, so a slot that reacts to one list can already
// read the others.
void ReferenceRepository::ensurePrimed()
{
    tables_ = primeList<OrderTable>(PrefKeys::tables);
    guestCategories_ = primeList<GuestCategory>(PrefKeys::guestCategories);
    orderCategories_ = primeList<OrderCategory>(PrefKeys::orderCategories);
    blackList_ = primeList<WhiteBlackListItem>(PrefKeys::blackList);
    const QList<WhiteBlackListItem> white = primeList<WhiteBlackListItem>(PrefKeys::whiteList);
    // Black wins when stored lists overlap: black {A} and white {A, B} leave white {B}. The sizes
    // 1 and 2 then differ, so the corrected white list is written back to the preferences.
    whiteList_ = withoutGuids(white, guidsOf(blackList_));
    if (whiteList_.size() != white.size()) {
        spawn(writePreference(PrefKeys::whiteList, dumpItems(whiteList_)), QStringLiteral("whiteList prime write"));
    }
    const QString cashDate = Prefs::getString(PrefKeys::cashDate);
    // A date that does not parse leaves cash_ as it was. The leading false stays until fetchCash
    // replaces the whole value.
    if (const auto date = DataManager::parseCashDate(cashDate)) cash_ = CashDateAndConnection{false, *date};
    Q_EMIT tablesChanged();
    Q_EMIT guestCategoriesChanged();
    Q_EMIT orderCategoriesChanged();
    Q_EMIT blackListChanged();
    Q_EMIT whiteListChanged();
    Q_EMIT cashChanged();
}

void ReferenceRepository::start()
{
    // Without this guard a second call would connect the slots twice and handle each event twice.
    // reset clears the flag, so the store can be started again.
    if (started_) return;
    started_ = true;
    auto& channel = OrderSocketService::instance();
    refConnection_ = connect(&channel, &OrderSocketService::refEvent, this, &ReferenceRepository::onRefEvent);
    orderConnection_ = connect(&channel, &OrderSocketService::orderEvent, this, &ReferenceRepository::onOrderEvent);
}

void ReferenceRepository::onOrderEvent(const OrderSocketEvent& event)
{
    // Refreshing on each connect also picks up changes made while the channel was down; other
    // order events are ignored here.
    if (event.type == OrderSocketEventType::connected) spawn(refreshAll(), QStringLiteral("reference refreshAll"));
}

// Each event restarts its topic's timer, so a burst ends in one refresh. With a debounce of 300
// ms, events at 0, 100 and 250 ms give a single refresh at 550 ms. Topics have separate timers and
// do not delay one another.
void ReferenceRepository::onRefEvent(const RefSocketEvent& event)
{
    const QString topic = event.topic;
    std::shared_ptr<QTimer>& timer = timers_[topic];
    if (!timer) {
        timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        // A coarse timer may fire 5 % early; the debounce promises the full interval after the last event.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer.get(), &QTimer::timeout, this,
                [this, topic] { spawn(refreshTopic(topic), QStringLiteral("reference refresh %1").arg(topic)); });
    }
    timer->start(debounce_);
}

// Tickets tell which requests a run satisfies. Say request 1 is fetching when requests 2 and 3
// arrive: both set pending_ and wait. When run 1 ends, completed_ is 1, which is too low for them,
// and one more run starts with ticket 4. Once that ends, completed_ is 4 and both return.
QCoro::Task<> ReferenceRepository::refreshTopic(QString topic)
{
    const quint64 ticket = ++requested_[topic];
    if (refreshing_.value(topic)) {
        // The running fetch may have left before what this caller wants to see was changed: the caller
        // waits for the one more run it queues, which starts after this request.
        pending_[topic] = true;
        const quint64 generation = generation_;
        // The waiter list is shared by all topics, so a wake-up may belong to another topic's run;
        // hence the loop checks again. The generation test lets the waiter out after reset.
        while (generation == generation_ && completed_.value(topic) < ticket)
            co_await NextRunEnd{runWaiters_};
        co_return;
    }
    // Must be set before the first suspension, or a second call could start an overlapping fetch.
    refreshing_[topic] = true;
    const quint64 generation = generation_;
    const quint64 covers = ticket;
    // A failed run still counts as completed: completed_ advances and topicRefreshed is emitted,
    // so waiters are not left hanging. Callers learn of the failure only from the log.
    try {
        auto action = runTopicAction(topic);
        co_await action;
    } catch (const std::exception& e) {
        log(QStringLiteral("ReferenceRepository refresh error (%1): %2").arg(topic, errorText(e)));
    }
    if (generation != generation_) co_return; // reset() meanwhile: its maps are fresh
    refreshing_[topic] = false;
    // Records the ticket taken at the start, not the latest one in requested_: requests that came
    // during the fetch are not covered by it.
    completed_[topic] = covers;
    Q_EMIT topicRefreshed(topic);
    wakeRunWaiters();
    // One flag stands for however many callers queued, so they share one extra run. refreshing_
    // has to be false by now, otherwise the spawned call would queue itself instead of fetching.
    if (pending_.value(topic)) {
        pending_[topic] = false;
        spawn(refreshTopic(topic), QStringLiteral("reference refresh %1").arg(topic));
    }
}

// The list is emptied before the waiters resume, so one that has to wait again registers in the
// fresh list.
void ReferenceRepository::wakeRunWaiters()
{
    // Resumed from the event loop, never inside the run that ends: a waiter may start the next run.
    for (const std::coroutine_handle<> waiter : std::exchange(runWaiters_, {}))
        QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// For topics with a stored text, that text is read before the fetch and compared afterwards, so an
// unchanged answer causes no signal and no redraw. The generation is also taken before the first
// wait, so an answer arriving after reset is not put into memory by those branches.
QCoro::Task<> ReferenceRepository::runTopicAction(QString topic)
{
    DataManager dm;
    const quint64 generation = generation_;
    if (topic == topicTables) {
        const QString before = Prefs::getString(PrefKeys::tables);
        auto task = dm.getTables();
        auto list = co_await task;
        if (generation == generation_ && Prefs::getString(PrefKeys::tables) != before) {
            tables_ = std::move(list);
            Q_EMIT tablesChanged();
        }
    } else if (topic == topicGuestCategories) {
        const QString before = Prefs::getString(PrefKeys::guestCategories);
        auto task = dm.getGuestCategories();
        auto list = co_await task;
        if (generation == generation_ && Prefs::getString(PrefKeys::guestCategories) != before) {
            guestCategories_ = std::move(list);
            Q_EMIT guestCategoriesChanged();
        }
    } else if (topic == topicOrderCategories) {
        const QString before = Prefs::getString(PrefKeys::orderCategories);
        auto task = dm.getOrderCategories();
        auto list = co_await task;
        if (generation == generation_ && Prefs::getString(PrefKeys::orderCategories) != before) {
            orderCategories_ = std::move(list);
            Q_EMIT orderCategoriesChanged();
        }
    } else if (topic == topicBlackList) {
        // The restriction lists have no such comparison: a successful refresh emits even when the
        // content is the same.
        auto task = refreshSingleList(NomenclatureRestrictionList::black);
        co_await task;
    } else if (topic == topicWhiteList) {
        auto task = refreshSingleList(NomenclatureRestrictionList::white);
        co_await task;
    } else if (topic == topicBarcodes) {
        auto task = NomenclatureBarcodesStore::instance().refresh();
        co_await task;
    } else if (topic == topicMenu) {
        // The menu itself is not kept here; a changed text only raises the revision. The old text
        // must be read to the end before getMenu starts, or there would be nothing to compare
        // with.
        auto read = MenuStore::read();
        const QString before = co_await read;
        auto task = dm.getMenu();
        co_await task;
        if (generation == generation_ && MenuStore::text() != before) {
            ++menuRevision_;
            Q_EMIT menuRevisionChanged();
        }
    } else if (topic == topicSettings) {
        const QString before = Prefs::getString(PrefKeys::settings);
        auto task = dm.getSettings();
        co_await task;
        if (generation == generation_ && Prefs::getString(PrefKeys::settings) != before) {
            // Reloaded before the signal, so slots that read settings in response find the new
            // ones.
            SettingsManager().reload();
            ++settingsRevision_;
            Q_EMIT settingsRevisionChanged();
        }
    } else if (topic == topicCash) {
        auto task = fetchCash();
        co_await task;
    } else {
        // An unknown topic still ends as a completed run, so its waiters are released.
        log(QStringLiteral("ReferenceRepository: неизвестный топик %1").arg(topic));
    }
}

// Each successful answer replaces cash_ and emits, changed or not. A failed fetch throws before
// the assignment, so the last known value stays.
QCoro::Task<> ReferenceRepository::fetchCash()
{
    const quint64 generation = generation_;
    DataManager dm;
    auto task = dm.getCashDateAndConnection();
    const CashDateAndConnection cash = co_await task;
    if (generation != generation_) co_return;
    cash_ = cash;
    Q_EMIT cashChanged();
}

// QCoro tasks start when they are called, so the first loop sets the topics running side by side
// and the second only waits for them.
QCoro::Task<> ReferenceRepository::refreshAll()
{
    std::vector<QCoro::Task<>> running;
    for (const QString& topic : topics()) {
        // Refreshed separately, a dish moved from black to white could appear in the new white
        // list while the old black list still holds it. The two are therefore fetched as a pair
        // below.
        if (topic == topicBlackList || topic == topicWhiteList) continue;
        running.push_back(refreshTopic(topic));
    }
    for (auto& task : running)
        co_await task;
    // The pair bypasses refreshTopic, so topicRefreshed is not emitted for these two topics here,
    // and errors have to be caught on the spot.
    try {
        auto pair = refreshRestrictionLists();
        co_await pair;
    } catch (const std::exception& e) {
        log(QStringLiteral("ReferenceRepository restriction pair refresh error: %1").arg(errorText(e)));
    }
}

bool ReferenceRepository::restrictionListsOverlap(const QList<WhiteBlackListItem>& black,
                                                  const QList<WhiteBlackListItem>& white)
{
    const QSet<QString> blackGuids = guidsOf(black);
    for (const auto& item : white) {
        if (blackGuids.contains(item.guidNomenclature)) return true;
    }
    return false;
}

// Changes memory and emits only; writing to the preferences is left to the caller.
void ReferenceRepository::setList(NomenclatureRestrictionList kind, QList<WhiteBlackListItem> items)
{
    if (kind == NomenclatureRestrictionList::black) {
        blackList_ = std::move(items);
        Q_EMIT blackListChanged();
    } else {
        whiteList_ = std::move(items);
        Q_EMIT whiteListChanged();
    }
}

// Both texts are built before the first wait, so the stored pair reflects one moment even if the
// lists change while the writes are pending.
QCoro::Task<> ReferenceRepository::persistRestrictionLists()
{
    auto black = Prefs::setStringAsync(PrefKeys::blackList, dumpItems(blackList_));
    auto white = Prefs::setStringAsync(PrefKeys::whiteList, dumpItems(whiteList_));
    co_await black;
    co_await white;
}

QCoro::Task<> ReferenceRepository::refreshRestrictionLists()
{
    QPointer<ReferenceRepository> self(this);
    try {
        DataManager dm;
        auto blackTask = dm.refreshBlackList();
        auto whiteTask = dm.refreshWhiteList();
        QList<WhiteBlackListItem> black = co_await blackTask;
        QList<WhiteBlackListItem> white = co_await whiteTask;
        // The two answers come from separate requests, so an edit between them can put one guid in
        // both. One repeat settles that case; a second overlap is treated as an error, and memory
        // keeps the old pair.
        if (restrictionListsOverlap(black, white)) {
            auto blackAgain = dm.refreshBlackList();
            auto whiteAgain = dm.refreshWhiteList();
            black = co_await blackAgain;
            white = co_await whiteAgain;
            if (restrictionListsOverlap(black, white)) {
                throw ZarnError(QStringLiteral("blackList/whiteList contain the same GUID"));
            }
        }
        // Both lists are assigned before either signal, so a slot cannot see a new list next to an
        // old one.
        blackList_ = black;
        whiteList_ = white;
        Q_EMIT blackListChanged();
        Q_EMIT whiteListChanged();
        auto persist = persistRestrictionLists();
        co_await persist;
    } catch (...) {
        // The fetches stored what the server said; put back what the screens are showing.
        Prefs::saveString(PrefKeys::blackList, dumpItems(blackList_));
        // A failed persist also lands here. Memory then already holds the new pair, so the new
        // lists are written, not the old ones.
        Prefs::saveString(PrefKeys::whiteList, dumpItems(whiteList_));
        throw;
    }
}

// Fetches one list and checks it against the other list in memory. On overlap the fetched copy is
// dropped, because the list in memory may be the outdated one, and both are fetched again.
QCoro::Task<> ReferenceRepository::refreshSingleList(NomenclatureRestrictionList kind)
{
    DataManager dm;
    QList<WhiteBlackListItem> fetched;
    if (kind == NomenclatureRestrictionList::black) {
        auto task = dm.refreshBlackList();
        fetched = co_await task;
    } else {
        auto task = dm.refreshWhiteList();
        fetched = co_await task;
    }
    const bool overlap = kind == NomenclatureRestrictionList::black ? restrictionListsOverlap(fetched, whiteList_)
                                                                    : restrictionListsOverlap(blackList_, fetched);
    if (overlap) {
        auto pair = refreshRestrictionLists();
        co_await pair;
        co_return;
    }
    // No write is needed here, as the fetch has already stored the list.
    setList(kind, fetched);
}

// The incoming list wins. With white {A, B}, replacing black by {B, C} leaves white {A} and black
// {B, C}.
QCoro::Task<> ReferenceRepository::replaceRestrictionList(NomenclatureRestrictionList kind,
                                                          QList<WhiteBlackListItem> items)
{
    const QSet<QString> guids = guidsOf(items);
    // The opposite list shrinks first, so slots of its signal do not find a dish in both lists.
    setList(other(kind), withoutGuids(restrictionList(other(kind)), guids));
    setList(kind, items);
    auto persist = persistRestrictionLists();
    co_await persist;
}

// An entry matches by id or by dish guid, and the first match is replaced in place. In the list
// (1, A), (2, B), an item (3, B) takes the second position; an item (3, C) is appended. The dish
// is also removed from the opposite list.
QCoro::Task<> ReferenceRepository::upsertRestrictionListItem(NomenclatureRestrictionList kind, WhiteBlackListItem item)
{
    QList<WhiteBlackListItem> list = restrictionList(kind);
    bool replaced = false;
    for (auto& existing : list) {
        if (existing.id == item.id || existing.guidNomenclature == item.guidNomenclature) {
            existing = item;
            replaced = true;
            break;
        }
    }
    if (!replaced) list.append(item);
    QList<WhiteBlackListItem> rest = restrictionList(other(kind));
    rest.removeIf([&](const WhiteBlackListItem& i) { return i.guidNomenclature == item.guidNomenclature; });
    setList(other(kind), rest);
    setList(kind, list);
    auto persist = persistRestrictionLists();
    co_await persist;
}

// The opposite list needs no check, since a removal cannot create an overlap. An id that is not in
// the list changes nothing, but the signal and the write still happen.
QCoro::Task<> ReferenceRepository::removeRestrictionListItem(NomenclatureRestrictionList kind, qint64 id)
{
    QList<WhiteBlackListItem> list = restrictionList(kind);
    list.removeIf([id](const WhiteBlackListItem& i) { return i.id == id; });
    setList(kind, list);
    auto persist = persistRestrictionLists();
    co_await persist;
}

// Disconnects first, so no channel event restarts work during the clean-up, and emits last, when
// all fields are already empty. The stored preferences are not touched.
void ReferenceRepository::reset()
{
    disconnect(refConnection_);
    disconnect(orderConnection_);
    started_ = false;
    for (auto& timer : timers_)
        timer->stop();
    timers_.clear();
    refreshing_.clear();
    pending_.clear();
    requested_.clear();
    completed_.clear();
    // This is what releases the waiters: completed_ was just cleared and reads 0, so the ticket
    // test alone would keep them waiting.
    ++generation_;
    wakeRunWaiters(); // callers waiting for a run that reset() dropped stop waiting
    tables_.clear();
    guestCategories_.clear();
    orderCategories_.clear();
    blackList_.clear();
    whiteList_.clear();
    cash_.reset();
    menuRevision_ = 0;
    settingsRevision_ = 0;
    Q_EMIT tablesChanged();
    Q_EMIT guestCategoriesChanged();
    Q_EMIT orderCategoriesChanged();
    Q_EMIT blackListChanged();
    Q_EMIT whiteListChanged();
    Q_EMIT cashChanged();
    Q_EMIT menuRevisionChanged();
    Q_EMIT settingsRevisionChanged();
}

// ---------------------------------------------------------------- BlackWhiteListService

QCoro::Task<QList<WhiteBlackListItem>> BlackWhiteListService::refresh(NomenclatureRestrictionList kind)
{
    // Unlike refreshSingleList, an overlap does not cause a second fetch: the fetched list wins
    // and its dishes are dropped from the opposite one.
    QList<WhiteBlackListItem> list;
    if (kind == NomenclatureRestrictionList::black) {
        auto task = dataManager_.refreshBlackList();
        list = co_await task;
    } else {
        auto task = dataManager_.refreshWhiteList();
        list = co_await task;
    }
    auto apply = repository_.replaceRestrictionList(kind, list);
    co_await apply;
    co_return list;
}

// The server's answer, not the arguments, goes into the repository, so a failed request leaves
// both lists unchanged. Adding a dish to one list also takes it off the other.
QCoro::Task<WhiteBlackListItem> BlackWhiteListService::create(NomenclatureRestrictionList kind,
                                                              QString guidNomenclature, std::optional<double> quantity)
{
    auto task = dataManager_.createRestrictionListEntry(kind, guidNomenclature, quantity);
    const WhiteBlackListItem item = co_await task;
    auto apply = repository_.upsertRestrictionListItem(kind, item);
    co_await apply;
    co_return item;
}

QCoro::Task<WhiteBlackListItem> BlackWhiteListService::update(NomenclatureRestrictionList kind, qint64 id,
                                                              double quantity)
{
    // Thrown before any request is sent. Inside a coroutine the exception reaches the caller when
    // the task is awaited, not at the call. Past this point the kind is white, which is why the
    // request below takes no kind.
    if (kind == NomenclatureRestrictionList::black) {
        throw ArgumentException(QStringLiteral("У чорного списку немає кількості та операції редагування"));
    }
    auto task = dataManager_.updateRestrictionListEntry(id, quantity);
    const WhiteBlackListItem item = co_await task;
    auto apply = repository_.upsertRestrictionListItem(kind, item);
    co_await apply;
    co_return item;
}

QCoro::Task<ListDeleteAcceptedResponse> BlackWhiteListService::deleteEntry(NomenclatureRestrictionList kind, qint64 id)
{
    auto task = dataManager_.deleteRestrictionListEntry(kind, id);
    const ListDeleteAcceptedResponse response = co_await task;
    // Removes the id the server confirmed, not the one passed in, and only after the deletion was
    // accepted.
    auto apply = repository_.removeRestrictionListItem(kind, response.id);
    co_await apply;
    co_return response;
}

} // namespace zarn
