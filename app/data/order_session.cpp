/*
 * Holds the order being edited, active_, beside baseline_, the server state its edits are measured
 * against. An edit sets dirty_ and schedules a draft; save sends the order and then takes over the
 * answer or handles the conflict. Live-channel events pass through onWsEvent to
 * reconcileWithServer, which fetches the server's order and lets applyFetchedRemote replace,
 * merge, lock or ask. Events arriving during a save or a reconcile are held, the latest one only,
 * and handled afterwards. Coroutines note activeGeneration_ and saveGeneration_ before waiting and
 * compare them after, because the order may have been replaced or dropped meanwhile.
 */
#include "data/order_session.h"

#include "core/event_log.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/order_repository.h"
#include "model/mutation_tracker.h"
#include "model/order_amounts.h"
#include "model/order_dish_logic.h"
#include "network/api_errors.h"
#include "network/order_socket_service.h"
#include "platform/uuid.h"

#include <QDateTime>
#include <QPointer>

#include <utility>

namespace zarn {

namespace {

QString serviceRoundingMethod()
{
    // One manager for the process: constructing one logs and may start a load, which must not
    // happen on every edit. It reads the current list on every call.
    static const SettingsManager manager;
    return manager.getServiceRoundingMethod();
}

QString flag(const std::optional<bool>& v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

QString num(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// Modifiers and conditions are compared by article, quantity and price only; their guidIdentifier
// is left out, unlike that of the dish lines in canonical.
Json canonicalLine(const OrderDish& line)
{
    Json out = Json::object();
    out["g"] = line.guidNomenclature.toStdString();
    out["q"] = line.quantity;
    out["p"] = line.price;
    return out;
}

// The server says the order is gone: a read of it answers "not found".
bool isNotFound(const std::exception& e)
{
    // Only these two statuses count. A timeout or a 500 says nothing about the order and must not
    // raise the question of a deleted one.
    const auto* status = dynamic_cast<const HttpStatusException*>(&e);
    return status && (status->status() == 404 || status->status() == 410);
}

} // namespace

OrderSession& OrderSession::instance()
{
    // Never destroyed, so the lambdas that capture the session stay valid for the whole process.
    static auto* session = new OrderSession;
    return *session;
}

void OrderSession::clearNotices()
{
    mergeNotice_ = false;
    mergeSummary_ = {};
    precheckLock_ = false;
}

// ---- Starting and ending ----

void OrderSession::activate(const OrderDetails& order, bool dirty)
{
    // A save without an answer belonged to the previous order; its late echo must not be applied
    // to this one.
    unconfirmed_.reset();
    active_ = order;
    // From here on, a fetch, save or draft source started for the previous order sees another
    // number and leaves this one alone.
    ++activeGeneration_;
    deferredEvent_.reset(); // it was about the previous order
    setBaselineFrom(order);
    dirty_ = dirty;
    resetConflict();
    startWatching();
    notify();
}

bool OrderSession::begin(const Employee& employee)
{
    // Unsaved edits are never replaced here: the caller has to save, discard or suspend them with
    // the draft first.
    if (dirty_) {
        log(QStringLiteral("OrderSession.begin отклонён: есть несохранённые изменения"));
        return false;
    }
    clearNotices();
    editor_ = employee;
    OrderDetails order = OrderDetails::createNew();
    order.createdDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    order.employee = employee;
    order.comment = QString();
    order.isPrinted = false;
    order.changed = false;
    order.backgroundColor = QStringLiteral("255, 255, 255");
    activate(order, false);
    return true;
}

bool OrderSession::openExisting(const OrderDetails& order, const std::optional<Employee>& editor)
{
    if (dirty_) {
        log(QStringLiteral("OrderSession.openExisting отклонён: есть несохранённые изменения"));
        return false;
    }
    clearNotices();
    // The editor decides under whose id drafts are kept, so the order's own employee stands in
    // when none is given.
    editor_ = editor ? editor : order.employee;
    activate(order, false);
    return true;
}

bool OrderSession::openUnsent(const OrderDetails& queued, const std::optional<OrderDetails>& serverVersion,
                              const std::optional<Employee>& editor)
{
    if (dirty_) {
        log(QStringLiteral("OrderSession.openExisting отклонён: есть несохранённые изменения"));
        return false;
    }
    clearNotices();
    editor_ = editor ? editor : queued.employee;
    // Marked dirty because the queued edits have not reached the server. activate takes the queued
    // order as the baseline, which is corrected just below.
    activate(queued, true);
    // The edits start from the server's version; with none known every server version differs from
    // the baseline and is merged.
    if (serverVersion) {
        setBaselineFrom(*serverVersion);
    } else {
        baseline_.reset();
    }
    if (active_->markForDeletion) {
        // An edit of an order deleted elsewhere: the waiter is asked what becomes of it.
        active_->markForDeletion = false;
        // The order's own deletion mark was cleared so it does not travel with a later save; the
        // open question lives here instead, and save refuses to send until it is settled.
        remoteConflict_ = RemoteConflictKind::deleted;
        notify();
    }
    return true;
}

// Unlike begin and openExisting this does not look at dirty_, so the active order is replaced
// whatever its state.
void OrderSession::adopt(const OrderDetails& order, const std::optional<Employee>& employee)
{
    clearNotices();
    editor_ = employee ? employee : order.employee;
    activate(order, false);
}

bool OrderSession::restoreDraftFor(const Employee& employee)
{
    // A draft may only fill an empty session; otherwise it would push out an order that is open or
    // being saved.
    if (active_ || dirty_ || saving_) {
        log(QStringLiteral("OrderSession.restoreDraftFor отклонён: активная сессия занята"));
        return false;
    }
    std::optional<OrderDetails> draft = OrderRepository::instance().restoreDraft(employee.id);
    if (!draft) return false;
    clearNotices();
    editor_ = employee;
    // A draft is by nature unsaved, so the session starts dirty and a server version is merged
    // into it, not put over it.
    activate(*draft, true);
    return true;
}

QCoro::Task<> OrderSession::suspend()
{
    // Waits until the draft is written. A clean order has nothing to keep, and without an editor
    // there is no key to write under.
    if (active_ && editor_ && dirty_) {
        co_await OrderRepository::instance().flushDraft(*active_, editor_->id);
    }
}

// Takes the editor by value, so the id survives in the coroutine when drop clears editor_ during
// the wait.
QCoro::Task<> OrderSession::discardDraftOf(std::optional<Employee> editor)
{
    if (editor) co_await OrderRepository::instance().discardDraft(editor->id);
}

// Clears the session without notifying, which is left to the callers. Raising both generations
// makes a save or fetch still under way leave the empty session alone.
void OrderSession::drop()
{
    clearNotices();
    unconfirmed_.reset();
    active_.reset();
    ++activeGeneration_;
    ++saveGeneration_;
    baseline_.reset();
    dirty_ = false;
    saving_ = false;
    resetConflict();
    stopWatching();
    editor_.reset();
}

QCoro::Task<> OrderSession::discard()
{
    // Copied first, because drop clears editor_ and the draft is filed under that id.
    const std::optional<Employee> previous = editor_;
    drop();
    co_await discardDraftOf(previous);
    notify();
}

QCoro::Task<> OrderSession::endWithDraftKept()
{
    // Nothing from the live channel may change the order while its draft is being written.
    stopWatching();
    const quint64 generation = activeGeneration_;
    co_await suspend();
    // If another order was opened while the draft was written, the session is no longer this one's
    // to drop.
    if (generation == activeGeneration_) drop();
    notify();
}

// Builds the new order from a copy and leaves active_ as it is. Assigning through the
// PaymentFields reference resets just that base part to its defaults; the rest of the order stays.
std::optional<OrderDetails> OrderSession::asNewOrder(GoneOnServer gone) const
{
    if (!active_) return std::nullopt;
    OrderDetails o = *active_;
    if (gone == GoneOnServer::closed) {
        // What the server holds is the paid bill; the baseline is its last known state.
        std::optional<OrderDetails> server;
        // An unreadable baseline is logged and counts as unknown: keepUnsavedPart then gets a null
        // pointer instead of the paid bill.
        try {
            if (baseline_) server = OrderDetails::fromJsonString(*baseline_);
        } catch (const std::exception& e) {
            log(QStringLiteral("OrderSession: базовая версия не читается (%1)").arg(errorText(e)));
        }
        keepUnsavedPart(o, server ? &*server : nullptr);
        // Document discounts and markups stay behind with the paid bill; an order gone for another
        // reason keeps them.
        o.orderDiscounts.clear();
        o.manualDiscountControl = false;
        o.amountDiscountDocument = 0;
        o.amountMarkupDocument = 0;
    }
    // Lines sent to the kitchen keep their marks: the server then sends only the new ones.
    static_cast<PaymentFields&>(o) = PaymentFields{};
    // An id that is not positive makes OrderRepository::save create the order instead of updating
    // the old one.
    o.id = -1;
    o.guid = platform::newUuid();
    // Both identifiers are the same new value, so events about the old order no longer match this
    // one.
    o.guidClient = o.guid;
    o.number = QStringLiteral("number");
    o.createdDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    o.isComplete = false;
    o.isPrinted = false;
    o.changed = false;
    o.markForDeletion = false;
    o.syncPending.reset();
    // A new order is a new write: the old order's mutation id would be answered with the old order.
    o.pendingMutationId.reset();
    return o;
}

void OrderSession::rebornAsNew(GoneOnServer gone)
{
    std::optional<OrderDetails> reborn = asNewOrder(gone);
    if (!reborn) return;
    active_ = std::move(*reborn);
    // Another order now: a version of the old one still on its way must not land on it.
    ++activeGeneration_;
    deferredEvent_.reset();
    pendingEvent_.reset();
    // A save of the old order that got no answer is not this order's.
    unconfirmed_.reset();
    ownEchoDuringSave_.reset();
    // The server does not know this order yet, so it is its own baseline, and dirty_ marks that it
    // still has to be saved.
    setBaselineFrom(*active_);
    dirty_ = true;
    resetConflict();
    notify();
}

// ---- Editing ----

void OrderSession::markDirty()
{
    dirty_ = true;
    if (!active_) return;
    active_->pendingMutationId.reset();
    // Passes a source, not a copy, so a write fired 800 ms after the last edit stores the order as
    // it is then.
    if (editor_) OrderRepository::instance().scheduleDraftSave(currentDraft(), editor_->id);
}

std::function<std::optional<OrderDetails>()> OrderSession::currentDraft()
{
    // Answers none once the order was replaced, dropped or saved; writeDraftFrom then writes
    // nothing, so a late timer cannot bring back an old draft.
    return [this, generation = activeGeneration_]() -> std::optional<OrderDetails> {
        if (generation != activeGeneration_ || !active_ || !dirty_) return std::nullopt;
        return *active_;
    };
}

void OrderSession::touch()
{
    markDirty();
    notify();
}

void OrderSession::setTable(const OrderTable& table)
{
    if (!active_) return;
    active_->table = table;
    touch();
}

void OrderSession::setGuests(int count)
{
    if (!active_) return;
    active_->numberOfClients = count;
    touch();
}

void OrderSession::setGuestCategory(const std::optional<GuestCategory>& category)
{
    if (!active_) return;
    active_->guestCategory = category;
    touch();
}

void OrderSession::setOrderCategory(const std::optional<OrderCategory>& category)
{
    if (!active_) return;
    active_->orderCategory = category;
    // Done before touch, so listeners and the draft see the new category together with its service
    // fee.
    applyServicePercentFromCategory();
    touch();
}

void OrderSession::applyServicePercentFromCategory()
{
    if (!active_) return;
    const bool uses = active_->orderCategory && active_->orderCategory->useServicePercent;
    // No category, or one without service percent, gives 0, which also takes back a percent set by
    // the previous category.
    active_->servicePercent = uses ? static_cast<double>(SettingsManager().getServicePercent()) : 0.0;
    recomputeServiceFee();
}

void OrderSession::recomputeServiceFee()
{
    if (!active_) return;
    // Computed in whole kopecks and turned back into the order's unit. It reads servicePercent, so
    // that has to be set first.
    active_->serviceFee =
        money::fromKopecks(calculateOrderAmounts(*active_, serviceRoundingMethod(), true).serviceFeeKopecks);
}

// ---- Saving ----

QCoro::Task<OrderDetails> OrderSession::fetch(qint64 id)
{
    if (fetch_) {
        // The hook is copied into the coroutine, because the member can be replaced or cleared
        // while its task waits.
        const Fetch f = fetch_;
        OrderDetails order = co_await f(id);
        co_return order;
    }
    OrderDetails order = co_await OrderRepository::instance().fetchOrderDetails(id);
    co_return order;
}

QCoro::Task<SaveResult> OrderSession::callSave(OrderDetails order, bool networkOnly)
{
    if (save_) {
        const Save s = save_;
        SaveResult r = co_await s(std::move(order), networkOnly);
        co_return r;
    }
    SaveResult r = co_await OrderRepository::instance().save(std::move(order), networkOnly);
    co_return r;
}

QCoro::Task<SaveResult> OrderSession::save(bool clearDirtyOnAccepted, bool networkOnly)
{
    // One save at a time: a second call during the first gets an empty result and sends nothing.
    if (!active_ || saving_) co_return SaveResult{};
    if (active_->dishes.isEmpty()) {
        co_return SaveResult{SaveOutcome::failed, std::nullopt, std::make_exception_ptr(EmptyOrderSaveException())};
    }
    if (remoteConflict_ == RemoteConflictKind::deleted) co_return SaveResult{};

    // An edit takes a new mutation id (markDirty drops the old one); a save of the same content
    // again keeps it, so a server that applied the first try answers the second with what it made.
    if (!active_->pendingMutationId || active_->pendingMutationId->isEmpty()) {
        active_->pendingMutationId = platform::newUuid();
    }
    const QString mutationId = *active_->pendingMutationId;
    // Kept as it was sent, because the waiter may go on editing; applyOwnEcho later uses it to
    // tell those edits from what was saved.
    const OrderDetails sent = *active_;
    unconfirmed_.reset();
    ownEchoDuringSave_.reset();

    saving_ = true;
    deferredEvent_.reset();
    notify();
    // Two numbers for two questions: generation tells whether the same order is still active, run
    // whether this save still owns saving_ and the held events.
    const quint64 generation = activeGeneration_;
    const quint64 run = ++saveGeneration_;
    // The order may be discarded, replaced or saved anew while this save waits.
    const auto sameOrder = [this, generation]() { return generation == activeGeneration_ && active_; };

    SaveResult result;
    try {
        result = co_await callSave(*active_, networkOnly);
        const bool accepted = result.outcome == SaveOutcome::sentOnline || result.outcome == SaveOutcome::queuedOffline;
        if (sameOrder() && accepted) {
            // Lets a reconcile notice that the version it is fetching was read before this save.
            ++acceptedSaves_;
            if (result.order) active_ = *result.order;
            setBaselineFrom(*active_);
            // A network-only save goes on watching the order, and it stays dirty unless the caller
            // asked to clear it.
            if (networkOnly) {
                if (clearDirtyOnAccepted) {
                    dirty_ = false;
                    co_await discardDraftOf(editor_);
                }
            } else {
                dirty_ = false;
                co_await discardDraftOf(editor_);
                // Asked again because discarding the draft waits too, and another order may have
                // been opened in that time.
                if (sameOrder()) {
                    resetConflict();
                    // After a normal save the session no longer follows the order until it is opened again.
                    stopWatching();
                }
            }
        } else if (sameOrder() && result.outcome == SaveOutcome::conflict) {
            const auto* conflict = result.errorAs<VersionConflictException>();
            const QString code = conflict && conflict->code ? *conflict->code : QString();
            // These branches only mark what the server said; the edits and dirty_ stay, and the
            // outcome remains a conflict.
            if (conflict && conflict->isSyncPending()) {
                active_->syncPending = true;
                notify();
            } else if (code == QLatin1String("ORDER_CLOSED")) {
                active_->isComplete = true;
                notify();
            } else if (code == QLatin1String("ORDER_DELETED")) {
                // Deleted while the live channel was away: the waiter decides what becomes of the edits.
                markRemoteDeleted();
            } else if (code == QLatin1String("ORDER_PRINTED")) {
                // The server's printed order replaces the edits, so nothing is left to merge or
                // send again; the result therefore reads failed, not conflict.
                co_await applyPrintedSaveConflict();
                result.outcome = SaveOutcome::failed;
            } else {
                // Named before it is awaited: g++ 12 resumes a task awaited as a temporary inside a
                // condition into freed memory once the task really waits.
                auto merge = loadConflictAndMerge();
                const bool merged = co_await std::move(merge);
                // Nothing was saved in this case: the merged order is dirty and has to be sent by
                // another save. If the merge did not happen, the outcome stays a conflict.
                if (merged) result = SaveResult{SaveOutcome::mergedFromServer, active_, nullptr};
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderSession.save error: %1").arg(errorText(e)));
        result = SaveResult{SaveOutcome::failed, std::nullopt, std::current_exception()};
    }
    // No answer (a network-only save that could not be sent, or a transport failure): the server
    // may have applied it all the same.
    const bool unanswered = result.outcome == SaveOutcome::failed &&
                            (!result.error || result.errorAs<TransportException>() != nullptr);
    // The id and the sent content are kept so that an echo on the live channel can still confirm
    // the save. A refusal such as a validation error is an answer and leaves nothing here.
    if (unanswered && sameOrder()) unconfirmed_ = UnconfirmedSave{mutationId, sent};

    // Dropped or followed by a newer save meanwhile: the saving state and the deferred event are
    // that one's now.
    if (run != saveGeneration_) co_return result;
    saving_ = false;
    notify();
    // Taken out whether it is used or not, so that it is not mistaken for the echo of a later
    // save.
    const std::optional<OrderSocketEvent> ownEcho = std::exchange(ownEchoDuringSave_, std::nullopt);
    if (unconfirmed_ && ownEcho && ownEcho->mutationId == unconfirmed_->mutationId && isWatching() && active_) {
        // The server applied the save whose answer was lost: its echo came while the save waited.
        startReconcile(*ownEcho);
        // The own echo is handled first; another terminal's event waits in pendingEvent_, which
        // reconcileWithServer starts at its end.
        if (deferredEvent_) {
            pendingEvent_ = std::exchange(deferredEvent_, std::nullopt);
        }
    } else if (deferredEvent_ && isWatching() && active_) {
        // Copied and cleared before the start, so the event is not handled a second time.
        const OrderSocketEvent event = *deferredEvent_;
        deferredEvent_.reset();
        startReconcile(event);
    }
    co_return result;
}

// Answers true only when the server's version was merged. On false the order may have been
// replaced, found deleted, or left unchanged because the fetch failed.
QCoro::Task<bool> OrderSession::loadConflictAndMerge()
{
    if (!active_) co_return false;
    const quint64 generation = activeGeneration_;
    try {
        const OrderDetails server = co_await fetch(active_->id);
        if (generation != activeGeneration_ || !active_) co_return false;
        mergeServerIntoActive(server);
        co_return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderSession: не вдалося підтянути версію при 409 (%1)").arg(errorText(e)));
        // The order is gone, so there is nothing to merge with; the waiter is asked. After other
        // errors the edits simply stay.
        if (isNotFound(e) && generation == activeGeneration_ && active_) {
            markRemoteDeleted();
            co_return false;
        }
        notify();
        co_return false;
    }
}

// Gives up the local edits for the server's printed order and raises precheckLock_, which the
// screen reads through consumePrecheckLock.
QCoro::Task<> OrderSession::applyPrintedSaveConflict()
{
    if (!active_) co_return;
    // Remembered because replacing active_ would lose the sync state last reported for the order.
    const std::optional<bool> sync = active_->syncPending;
    const quint64 generation = activeGeneration_;
    try {
        const OrderDetails server = co_await fetch(active_->id);
        if (generation != activeGeneration_ || !active_) co_return;
        active_ = server;
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderSession: не вдалося підтянути версію при 409 ORDER_PRINTED (%1)").arg(errorText(e)));
        // Without a fresh version the baseline, the last known server state, is used and marked as
        // printed. With no baseline either, the order stays as it is.
        if (generation != activeGeneration_ || !active_ || !baseline_) co_return;
        OrderDetails copy = OrderDetails::fromJsonString(*baseline_);
        copy.isPrinted = true;
        active_ = copy;
    }
    if (sync) active_->syncPending = sync;
    setBaselineFrom(*active_);
    dirty_ = false;
    precheckLock_ = true;
    resetConflict();
    notify();
}

void OrderSession::markRemoteDeleted()
{
    remoteConflict_ = RemoteConflictKind::deleted;
    notify();
}

// The baseline becomes the server's version, not the merged order, so the waiter's own changes
// still count as unsaved. With tell false the merge leaves no notice, as for a change this
// terminal made itself.
void OrderSession::mergeServerIntoActive(const OrderDetails& server, bool tell)
{
    const std::optional<bool> sync = active_->syncPending;
    const OrderDetails before = *active_;
    active_ = mergeOrderConflict(server, *active_);
    if (!tell) {
        if (sync) active_->syncPending = sync;
        setBaselineFrom(server);
        dirty_ = true;
        resetConflict();
        notify();
        return;
    }
    OrderMergeSummary summary = summarizeOrderMerge(before, *active_);
    // Set only while reconcileWithServer applies an event, so a merge after a save conflict names
    // nobody.
    if (reconcileInitiator_ && !reconcileInitiator_->trimmed().isEmpty()) {
        summary.initiators.append(reconcileInitiator_->trimmed());
    }
    // Merges the waiter has not been told about yet add up.
    if (mergeNotice_) {
        mergeSummary_.append(summary);
    } else {
        mergeSummary_ = summary;
    }
    if (sync) active_->syncPending = sync;
    setBaselineFrom(server);
    dirty_ = true;
    mergeNotice_ = true;
    resetConflict();
    notify();
}

// Applies the order that came back from a command. Two different server ids mean it is about
// another order; when either has none yet, it is let through.
void OrderSession::applyCommandEcho(const OrderDetails& order)
{
    if (!active_) return;
    if (order.id > 0 && active_->id > 0 && order.id != active_->id) return;
    // Set first, because applyFetchedRemote keeps the sync state of active_ over the fetched one.
    active_->syncPending = order.syncPending;
    applyFetchedRemote(order);
}

// Reading clears the notice, so it is shown once. The summary has its own call and stays until
// that is made.
bool OrderSession::consumeMergeNotice()
{
    const bool v = mergeNotice_;
    mergeNotice_ = false;
    return v;
}

OrderMergeSummary OrderSession::consumeMergeSummary()
{
    OrderMergeSummary out = mergeSummary_;
    mergeSummary_ = {};
    return out;
}

bool OrderSession::consumePrecheckLock()
{
    const bool v = precheckLock_;
    precheckLock_ = false;
    return v;
}

// ---- Watching ----

void OrderSession::startWatching()
{
    // A second connection would handle each event twice.
    if (watching_) return;
    watching_ = connect(&OrderSocketService::instance(), &OrderSocketService::orderEvent, this,
                        [this](const OrderSocketEvent& event) { onWsEvent(event); });
}

// The held event goes as well, or it would start a reconcile after the session stopped following
// the order.
void OrderSession::stopWatching()
{
    if (watching_) disconnect(watching_);
    watching_ = {};
    deferredEvent_.reset();
}

bool OrderSession::matchesActive(const OrderSocketEvent& event) const
{
    if (!active_) return false;
    // Server ids decide when both sides have one. An order not yet saved has none, so its events
    // are recognised by the guids instead.
    if (active_->id > 0 && event.id && *event.id > 0) return active_->id == *event.id;
    return sameOrderIdentity(active_->guidClient, std::optional<QString>(active_->guid), event.guidClient, event.guid);
}

void OrderSession::onWsEvent(const OrderSocketEvent& event)
{
    if (!active_) return;
    // Events may have been missed while the channel was down, so a reconnect acts like an update
    // and fetches the order. An order without a server id has nothing to fetch, and during a save
    // the answer brings the state.
    if (event.type == OrderSocketEventType::connected) {
        if (active_->id > 0 && !saving_) {
            OrderSocketEvent synthetic;
            synthetic.type = OrderSocketEventType::updated;
            synthetic.id = active_->id;
            startReconcile(synthetic);
        }
        return;
    }
    const bool matches = matchesActive(event);
    const bool mine = MutationTracker::instance().isMine(event.mutationId);
    log(QStringLiteral("OrderSession: WS %1 id=%2 rev=%3 mine=%4 matches=%5 stale=%6 evSync=%7 activeId=%8 saving=%9 "
                       "reconciling=%10")
            .arg(orderSocketEventTypeName(event.type), num(event.id), num(event.revision),
                 mine ? QStringLiteral("true") : QStringLiteral("false"),
                 matches ? QStringLiteral("true") : QStringLiteral("false"),
                 event.stale ? QStringLiteral("true") : QStringLiteral("false"), flag(event.syncPending),
                 QString::number(active_->id), saving_ ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(reconciling_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (!matches) return;

    // These two flags are taken from the event itself, before the stale and saving checks, so a
    // payment shows at once even when the content has to wait.
    bool flagsChanged = false;
    if (event.syncPending && active_->syncPending != event.syncPending) {
        active_->syncPending = event.syncPending;
        flagsChanged = true;
    }
    if (event.isComplete && active_->isComplete != *event.isComplete) {
        active_->isComplete = *event.isComplete;
        flagsChanged = true;
    }
    if (flagsChanged) {
        log(QStringLiteral("OrderSession: флаги применены id=%1 syncPending=%2 isComplete=%3")
                .arg(QString::number(active_->id), flag(active_->syncPending), flag(active_->isComplete)));
        notify();
    }

    // A stale event brings its flags but starts no fetch. A deletion still counts.
    if (event.stale) {
        if (event.type == OrderSocketEventType::deleted) {
            remoteConflict_ = RemoteConflictKind::deleted;
            notify();
        }
        return;
    }
    if (saving_) {
        // The save's own echo: nothing to do, unless the save's answer turns out lost.
        if (mine) {
            ownEchoDuringSave_ = event;
            return;
        }
        // Keeping only the last event is enough, since a reconcile fetches the whole current order
        // and not a single change.
        deferredEvent_ = event;
        return;
    }
    startReconcile(event);
}

void OrderSession::startReconcile(OrderSocketEvent event)
{
    spawn(reconcileWithServer(std::move(event)), QStringLiteral("OrderSession reconcile"));
}

QCoro::Task<> OrderSession::reconcileWithServer(OrderSocketEvent event)
{
    log(QStringLiteral("OrderSession: reconcile вход id=%1 rev=%2 type=%3 reconciling=%4")
            .arg(num(event.id), num(event.revision), orderSocketEventTypeName(event.type),
                 reconciling_ ? QStringLiteral("true") : QStringLiteral("false")));
    // Two reconciles at once could apply their answers in the wrong order. The waiting event
    // replaces an earlier one and runs when the current one ends.
    if (reconciling_) {
        pendingEvent_ = event;
        log(QStringLiteral("OrderSession: reconcile гейт-busy, событие в очередь id=%1 rev=%2")
                .arg(num(event.id), num(event.revision)));
        co_return;
    }
    reconciling_ = true;
    if (!active_) {
        reconciling_ = false;
        pendingEvent_.reset();
        co_return;
    }
    const quint64 generation = activeGeneration_;
    // If this is 4 now and 5 after the fetch, a save was accepted in between and the fetched
    // version is skipped as older.
    const quint64 accepted = acceptedSaves_;
    if (event.type == OrderSocketEventType::deleted) {
        remoteConflict_ = RemoteConflictKind::deleted;
        notify();
    } else {
        const qint64 id = event.id.value_or(active_->id);
        try {
            const OrderDetails server = co_await fetch(id);
            // Another order is active now, so the answer is dropped. The gate has to be opened
            // here too, or no later event would ever be reconciled.
            if (generation != activeGeneration_ || !active_) {
                reconciling_ = false;
                pendingEvent_.reset();
                co_return;
            }
            if (accepted != acceptedSaves_) {
                // Fetched before a save the server took: the session already holds a newer state.
                log(QStringLiteral("OrderSession: reconcile — версия получена до сохранения, пропуск id=%1 version=%2")
                        .arg(QString::number(server.id), num(server.version)));
            } else if (event.mutationId && MutationTracker::instance().isMine(event.mutationId)) {
                applyOwnEcho(server, *event.mutationId);
            } else {
                // Set only around this call, which does not suspend, so no other merge can pick up
                // the wrong name.
                reconcileInitiator_ = event.initiator;
                applyFetchedRemote(server);
                reconcileInitiator_.reset();
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("OrderSession: свежая версия по WS недоступна (%1) — пропуск").arg(errorText(e)));
            // Only "not found" means deleted; after any other failure the order stays as it is
            // until the next event.
            if (isNotFound(e) && generation == activeGeneration_ && active_) markRemoteDeleted();
        }
    }
    // Opened before the next start, which would otherwise find the gate closed and queue its event
    // again.
    reconciling_ = false;
    if (pendingEvent_ && active_) {
        const OrderSocketEvent next = *pendingEvent_;
        pendingEvent_.reset();
        log(QStringLiteral("OrderSession: reconcile finally — запуск отложенного события id=%1 rev=%2")
                .arg(num(next.id), num(next.revision)));
        startReconcile(next);
    }
}

// Handles the server's version after a write of this terminal. It confirms an unanswered save only
// when the mutation ids match; any other own change is applied like a remote one, but without a
// merge notice.
void OrderSession::applyOwnEcho(const OrderDetails& server, const QString& mutationId)
{
    if (!active_) return;
    if (!unconfirmed_ || unconfirmed_->mutationId != mutationId) {
        // A command of this terminal, or a save whose answer already came.
        applyFetchedRemote(server, true);
        return;
    }
    const OrderDetails sent = unconfirmed_->sent;
    unconfirmed_.reset();
    // The session already holds a newer version than the echo brought, so only the unanswered mark
    // is cleared.
    if (server.version && active_->version && *server.version < *active_->version) return;
    const std::optional<bool> sync = active_->syncPending;
    log(QStringLiteral("OrderSession: эхо своего сохранения без ответа id=%1 version=%2")
            .arg(QString::number(server.id), num(server.version)));
    // markDirty drops the id, so an id that is still there proves that no edit followed the save.
    if (active_->pendingMutationId == mutationId) {
        // Nothing changed since that save: what the server made of it is the saved order.
        active_ = server;
        if (sync) active_->syncPending = sync;
        setBaselineFrom(server);
        dirty_ = false;
        resetConflict();
        spawn(discardDraftOf(editor_), QStringLiteral("OrderSession draft discard"));
        notify();
        return;
    }
    // The waiter went on editing: those edits stay, everything else is what the server made of
    // the save.
    active_ = mergeUnchangedFields(sent, *active_, server);
    // The remaining edits are a new write, so the next save must draw an id of its own.
    active_->pendingMutationId.reset();
    if (sync) active_->syncPending = sync;
    setBaselineFrom(server);
    dirty_ = true;
    resetConflict();
    notify();
}

// The checks run from strongest to weakest and the first that fits ends the call: older version,
// deletion, payment during edits, new print, then content. The own flag changes nothing but the
// merge notice.
void OrderSession::applyFetchedRemote(const OrderDetails& server, bool own)
{
    if (!active_) return;
    // Version 7 against an active 8 is skipped, while 8 against 8 goes on, since statuses may
    // differ. If either version is unknown, the check is passed.
    if (server.version && active_->version && *server.version < *active_->version) {
        log(QStringLiteral("OrderSession: applyFetchedRemote — устаревшая версия %1 < %2, пропуск")
                .arg(*server.version)
                .arg(*active_->version));
        return;
    }
    const std::optional<bool> sync = active_->syncPending;
    if (server.markForDeletion) {
        remoteConflict_ = RemoteConflictKind::deleted;
        notify();
        return;
    }
    if (server.isComplete && dirty_) {
        // Paid elsewhere while the waiter edits: the screen asks what becomes of the edits, and asks
        // over them, so they stay; the paid bill is what a new order is cut from.
        active_->isComplete = true;
        active_->isPrinted = server.isPrinted;
        active_->version = server.version;
        if (sync) active_->syncPending = sync;
        // asNewOrder compares the edits with this baseline, so it has to be the paid bill.
        setBaselineFrom(server);
        notify();
        return;
    }
    // Only the step from unprinted to printed lands here. The server's order wins even over
    // unsaved edits, and precheckLock_ tells the screen.
    if (server.isPrinted.value_or(false) && !active_->isPrinted.value_or(false)) {
        active_ = server;
        if (sync) active_->syncPending = sync;
        setBaselineFrom(*active_);
        dirty_ = false;
        precheckLock_ = true;
        resetConflict();
        notify();
        return;
    }
    // Without a baseline the content counts as different, so a dirty order is merged.
    const bool contentSame = baseline_ && contentEquals(server, *baseline_);
    const QString branch =
        dirty_ ? (contentSame ? QStringLiteral("dirty-contentSame-statuses") : QStringLiteral("dirty-merge"))
               : QStringLiteral("clean");
    log(QStringLiteral("OrderSession: applyFetchedRemote ветка=%1 contentSame=%2 dirty=%3 remoteSync=%4 activeSync=%5")
            .arg(branch, contentSame ? QStringLiteral("true") : QStringLiteral("false"),
                 dirty_ ? QStringLiteral("true") : QStringLiteral("false"), flag(server.syncPending),
                 flag(active_->syncPending)));
    // Nothing the waiter would recognise as a change has moved, so the statuses are taken over
    // without a merge notice.
    if (dirty_ && contentSame) {
        applyServerStatuses(server);
        return;
    }
    if (dirty_) {
        mergeServerIntoActive(server, !own);
        return;
    }
    // With no local edits there is nothing to lose, and the server's order is taken whole.
    active_ = server;
    if (sync) active_->syncPending = sync;
    setBaselineFrom(*active_);
    resetConflict();
    notify();
}

// Needs a readable baseline_. The caller reaches this only after contentEquals has decoded it.
void OrderSession::applyServerStatuses(const OrderDetails& server)
{
    // The server's version differs from the baseline only outside the compared content (kitchen
    // marks, courses, guests, takeaway, stamps, service...). Keeping the local copy of those
    // fields would write another terminal's changes back with the next save, so every field the
    // waiter has not touched since the baseline takes the server's value.
    const OrderDetails base = OrderDetails::fromJsonString(*baseline_);
    const std::optional<bool> sync = active_->syncPending;
    // No edit was made here, so a repeated save keeps its id and the server can still recognise
    // it.
    const std::optional<QString> pending = active_->pendingMutationId;
    active_ = mergeUnchangedFields(base, *active_, server);
    active_->syncPending = sync;
    active_->pendingMutationId = pending;
    setBaselineFrom(server);
    notify();
}

// Gives the content that decides between taking statuses and merging. Fields left out here, such
// as courses or kitchen marks, can differ without causing a merge, so adding one changes when the
// waiter is told.
QString OrderSession::canonical(const OrderDetails& order)
{
    Json out = Json::object();
    out["comment"] = order.comment ? Json(order.comment->toStdString()) : Json(nullptr);
    out["clients"] = order.numberOfClients;
    out["table"] = order.table.id;
    out["cat"] = order.orderCategory ? Json(order.orderCategory->id) : Json(nullptr);
    out["guest"] = order.guestCategory ? Json(order.guestCategory->id) : Json(nullptr);
    out["markup"] = order.amountMarkupDocument;
    out["discount"] = order.amountDiscountDocument;
    Json dishes = Json::array();
    // Lines are written in their order on the bill, so two swapped lines make a different text.
    for (const OrderDish& line : order.dishes) {
        Json d = Json::object();
        d["g"] = line.guidNomenclature.toStdString();
        d["i"] = line.guidIdentifier.toStdString();
        d["q"] = line.quantity;
        d["p"] = line.price;
        d["c"] = line.comment.toStdString();
        Json m = Json::array();
        for (const OrderDish& x : line.modifiers)
            m.push_back(canonicalLine(x));
        Json k = Json::array();
        for (const OrderDish& x : line.conditions)
            k.push_back(canonicalLine(x));
        d["m"] = m;
        d["k"] = k;
        dishes.push_back(d);
    }
    out["dishes"] = dishes;
    return dumpJson(out);
}

// The baseline is decoded and put through canonical as well, since its stored text also holds
// fields that are not compared. If it cannot be read, the answer is false and a dirty order is
// merged.
bool OrderSession::contentEquals(const OrderDetails& order, const QString& baselineText)
{
    try {
        return canonical(order) == canonical(OrderDetails::fromJsonString(baselineText));
    } catch (const std::exception&) {
        return false;
    }
}

void OrderSession::resetForTest()
{
    stopWatching();
    active_.reset();
    baseline_.reset();
    dirty_ = false;
    saving_ = false;
    editor_.reset();
    remoteConflict_ = RemoteConflictKind::none;
    clearNotices();
    reconcileInitiator_.reset();
    reconciling_ = false;
    pendingEvent_.reset();
    deferredEvent_.reset();
    // Raised, not set back to 0, so a coroutine still waiting from an earlier test cannot meet its
    // own number again.
    ++activeGeneration_;
    ++saveGeneration_;
    unconfirmed_.reset();
    ownEchoDuringSave_.reset();
    fetch_ = nullptr;
    save_ = nullptr;
}

} // namespace zarn
