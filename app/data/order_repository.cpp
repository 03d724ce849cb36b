/*
 * Sends orders through DataManager, turning its answers and exceptions into a SaveResult, and
 * keeps each employee's draft in the preferences. Draft writes and removals enter queue_ through
 * enqueue, and a single runChain coroutine works them off in order; a caller that needs the
 * outcome waits in waitForOp for its sequence number. A debounced save sits in a timer first and
 * joins the queue when that fires, so flushing or discarding cancels the timer before queueing its
 * own operation. Nothing here locks, so one thread has to make the calls.
 */
#include "data/order_repository.h"

#include "data/data_manager.h"
#include "model/order_merge.h"
#include "model/order_save_guard.h"
#include "network/api_errors.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "platform/errors.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace zarn {

OrderRepository& OrderRepository::instance()
{
    static auto* repository = new OrderRepository; // lives for the process; never destroyed after Qt
    return *repository;
}

OrderRepository::OrderRepository(QObject* parent) : QObject(parent) {}

OrderRepository::~OrderRepository()
{
    cancelDraftTimer();
}

void OrderRepository::setTimer(OneShotTimer timer)
{
    // The stored cancel function belongs to the timer being replaced, so it is used while that
    // timer is still there.
    cancelDraftTimer();
    timer_ = std::move(timer);
}

void OrderRepository::setClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
}

void OrderRepository::cancelDraftTimer()
{
    if (!cancelTimer_) return;
    // Emptied before the call, so draftTimerPending() already answers false and a nested cancel
    // finds nothing to do.
    auto cancel = std::move(cancelTimer_);
    cancelTimer_ = nullptr;
    cancel();
}

void OrderRepository::scheduleDraftSave(const OrderDetails& order, qint64 employeeId)
{
    // The lambda owns a copy, so later changes to the caller's order do not reach this draft.
    scheduleDraftSave([order]() { return std::optional<OrderDetails>(order); }, employeeId);
}

void OrderRepository::scheduleDraftSave(DraftSource source, qint64 employeeId)
{
    cancelDraftTimer();
    auto fire = [this, source = std::move(source), employeeId]() {
        // A timer that has fired can no longer be cancelled; from here on the write is held by the
        // queue. It is queued as not awaited, so no result is stored that nobody would take.
        cancelTimer_ = nullptr;
        enqueue([this, source, employeeId]() { return writeDraftFrom(source, employeeId); },
                QStringLiteral("draft write emp=%1").arg(employeeId), false);
    };
    if (timer_) {
        cancelTimer_ = timer_(kDraftDebounce, std::move(fire));
        return;
    }
    // The timer is a child of this object and also deletes itself, while the cancel function may
    // live longer; the QPointer turns null instead of dangling.
    QPointer<QTimer> timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, fire]() {
        fire();
        if (timer) timer->deleteLater();
    });
    timer->start(kDraftDebounce);
    cancelTimer_ = [timer]() {
        if (!timer) return;
        timer->stop();
        timer->deleteLater();
    };
}

QCoro::Task<bool> OrderRepository::flushDraft(OrderDetails order, qint64 employeeId)
{
    cancelDraftTimer();
    // Queued as awaited, so runChain stores the result that waitForOp takes out below.
    const quint64 seq = enqueue([this, order, employeeId]() { return writeDraft(order, employeeId); },
                                QStringLiteral("draft flush emp=%1").arg(employeeId), true);
    auto wait = waitForOp(seq);
    const bool ok = co_await std::move(wait);
    co_return ok;
}

QCoro::Task<bool> OrderRepository::discardDraft(qint64 employeeId)
{
    cancelDraftTimer();
    const quint64 seq = enqueue([employeeId]() { return removeDraft(employeeId); },
                                QStringLiteral("draft discard emp=%1").arg(employeeId), true);
    auto wait = waitForOp(seq);
    const bool ok = co_await std::move(wait);
    co_return ok;
}

// Reads the preferences directly, not the queue, so a write that is still waiting is not seen.
// Each rejected draft goes through drop, so the next start does not meet it again.
std::optional<OrderDetails> OrderRepository::restoreDraft(qint64 employeeId)
{
    const QString text = Prefs::getString(draftKey(employeeId));
    if (text.isEmpty()) return std::nullopt;
    // Removed without waiting; a pending write must not bring it back either.
    auto drop = [this, employeeId]() {
        // The timer goes first: a write firing after the removal was queued would land behind it
        // and store the draft again.
        cancelDraftTimer();
        enqueue([employeeId]() { return removeDraft(employeeId); },
                QStringLiteral("draft discard emp=%1").arg(employeeId), false);
    };
    DraftEnvelope envelope;
    try {
        const Json parsed = parseJson(text);
        // The version decides how the rest reads, so it is looked at first.
        const qint64 version = json::requiredInt(json::requiredObject(parsed, "draft"), "schemaVersion");
        if (version != DraftEnvelope::kSchemaVersion) {
            log(QStringLiteral("OrderRepository: несовместимая версия черновика (%1) — удаляю").arg(version));
            drop();
            return std::nullopt;
        }
        envelope = DraftEnvelope::fromJson(parsed);
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderRepository: повреждённый черновик emp=%1 — удаляю (%2)")
                .arg(employeeId)
                .arg(errorText(e)));
        drop();
        return std::nullopt;
    }
    // The key and the envelope must name the same employee, or one waiter would open another's
    // order.
    if (envelope.employeeId != employeeId) {
        log(QStringLiteral("OrderRepository: черновик под чужим employeeId (key=%1, envelope=%2) — удаляю")
                .arg(employeeId)
                .arg(envelope.employeeId));
        drop();
        return std::nullopt;
    }
    return envelope.order;
}

quint64 OrderRepository::enqueue(std::function<QCoro::Task<bool>()> run, QString what, bool awaited)
{
    // Numbers start at 1, so the initial finishedSeq_ of 0 means that nothing has finished.
    const quint64 seq = ++nextSeq_;
    queue_.push_back(DraftOp{seq, std::move(run), std::move(what), awaited});
    // One chain at a time keeps the order; an operation added while it runs is picked up by its
    // loop.
    if (!chainRunning_) spawn(runChain(), QStringLiteral("OrderRepository draft chain"));
    return seq;
}

QCoro::Task<> OrderRepository::runChain()
{
    // The object may be destroyed during a suspension or by a slot, so self is checked before
    // members are touched again.
    QPointer<OrderRepository> self(this);
    chainRunning_ = true;
    while (!queue_.empty()) {
        DraftOp op = std::move(queue_.front());
        queue_.pop_front();
        bool ok = false;
        QString error;
        // A failing operation must not end the chain, or those queued behind it would never run.
        // It is logged and reported as not ok.
        try {
            auto task = op.run();
            ok = co_await std::move(task);
            if (!ok) error = QStringLiteral("the preference store refused the change");
        } catch (const std::exception& e) {
            error = errorText(e);
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (!self) co_return;
        // No stack trace in C++: the operation stands in for it.
        if (!ok) log(QStringLiteral("OrderRepository draft op error: %1\n%2").arg(error, op.what));
        // The number and the result are stored before the signal, because waiters resume on the
        // signal and read both.
        finishedSeq_ = op.seq;
        if (op.awaited) results_.insert(op.seq, ok);
        Q_EMIT draftOperationFinished(op.seq, ok);
        if (!self) co_return;
    }
    // There is no suspension between the empty check and this line, so no operation can slip in
    // and be left without a chain.
    chainRunning_ = false;
}

QCoro::Task<bool> OrderRepository::waitForOp(quint64 seq)
{
    QPointer<OrderRepository> self(this);
    // The signal comes for every operation: a waiter for 5 may wake for 3 and 4 and must go on
    // waiting. An operation finished before this call skips the loop.
    while (self && finishedSeq_ < seq) {
        co_await qCoro(this, &OrderRepository::draftOperationFinished);
    }
    if (!self) co_return false;
    // Taking the entry out keeps results_ from growing, and it means one waiter per awaited
    // operation.
    co_return results_.take(seq);
}

QCoro::Task<bool> OrderRepository::writeDraft(OrderDetails order, qint64 employeeId)
{
    DraftEnvelope envelope;
    envelope.employeeId = employeeId;
    // The stamp is the time of the write, not of the edit that scheduled it.
    envelope.savedAt = DraftEnvelope::timestamp(now());
    envelope.order = std::move(order);
    auto write = Prefs::setStringAsync(draftKey(employeeId), envelope.toJsonString());
    const bool ok = co_await std::move(write);
    co_return ok;
}

QCoro::Task<bool> OrderRepository::writeDraftFrom(DraftSource source, qint64 employeeId)
{
    std::optional<OrderDetails> order = source();
    if (!order) co_return true; // nothing left to keep: not a failure
    auto write = writeDraft(std::move(*order), employeeId);
    const bool ok = co_await std::move(write);
    co_return ok;
}

QCoro::Task<bool> OrderRepository::removeDraft(qint64 employeeId)
{
    auto remove = Prefs::removeAsync(draftKey(employeeId));
    const bool ok = co_await std::move(remove);
    co_return ok;
}

QCoro::Task<SaveResult> OrderRepository::save(OrderDetails order, bool networkOnly, QString mutationId)
{
    // Refused before any request; the exception travels inside the result and is not thrown.
    if (isEmptyOrder(order)) {
        co_return SaveResult{SaveOutcome::failed, std::nullopt, std::make_exception_ptr(EmptyOrderSaveException())};
    }
    try {
        DataManager data;
        OrderWriteOptions options;
        options.mutationId = mutationId;
        options.networkOnly = networkOnly;
        std::optional<OrderDetails> saved;
        // A positive id was given by the server; a new order has none, such as the -1 of
        // OrderSession::asNewOrder, and is created.
        if (order.id > 0) {
            saved = co_await data.updateOrder(order, options);
        } else {
            saved = co_await data.createOrder(order, options);
        }
        if (saved) co_return SaveResult{SaveOutcome::sentOnline, std::move(saved), nullptr};
        // Failed without an error means no answer came; OrderSession::save relies on this to tell
        // it from a refusal.
        if (networkOnly) co_return SaveResult{SaveOutcome::failed, std::nullopt, nullptr};
        co_return SaveResult{SaveOutcome::queuedOffline, order, nullptr};
    } catch (const ApiValidationException&) {
        co_return SaveResult{SaveOutcome::failed, std::nullopt, std::current_exception()};
    } catch (const AvailabilityConflictException&) {
        co_return SaveResult{SaveOutcome::failed, std::nullopt, std::current_exception()};
    } catch (const VersionConflictException&) {
        // The only exception with an outcome of its own, since callers can fetch the server's
        // version and merge.
        co_return SaveResult{SaveOutcome::conflict, std::nullopt, std::current_exception()};
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderRepository.save error: %1\nsave order id=%2").arg(errorText(e)).arg(order.id));
        co_return SaveResult{SaveOutcome::failed, std::nullopt, std::current_exception()};
    }
}

QCoro::Task<SaveResult> OrderRepository::saveEdit(OrderDetails document, std::function<void(OrderDetails&)> edit)
{
    // The document itself stays unedited, because a retry applies the edit to a fresh merge of it.
    OrderDetails edited = document;
    edit(edited);
    // A new edit is a new write: under the old pending id the server would answer with the state
    // it made of the old write, and the edit would be reported saved while lost.
    edited.pendingMutationId.reset();
    auto first = save(edited, false);
    SaveResult result = co_await std::move(first);
    if (result.outcome != SaveOutcome::conflict || edited.id <= 0) co_return result;
    const auto* conflict = result.errorAs<VersionConflictException>();
    const QString code = conflict && conflict->code ? *conflict->code : QString();
    // Under these codes, or while a sync is pending, the edit is not tried again and the caller
    // gets the conflict.
    if (!conflict || conflict->isSyncPending() || code == QLatin1String("ORDER_CLOSED") ||
        code == QLatin1String("ORDER_PRINTED") || code == QLatin1String("ORDER_DELETED") ||
        code == QLatin1String("DUPLICATE_SYNC")) {
        co_return result;
    }
    try {
        auto fetch = fetchOrderDetails(edited.id);
        const OrderDetails server = co_await std::move(fetch);
        // Merging the unedited document lets the edit apply once. With the edited one, an edit
        // that adds a line could add it twice. When fetch or merge throws, the first conflict is
        // still the result.
        OrderDetails again = mergeOrderConflict(server, document);
        edit(again);
        again.pendingMutationId.reset();
        auto second = save(again, false);
        result = co_await std::move(second);
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderRepository.saveEdit: повтор после конфликта не удался: %1").arg(errorText(e)));
    }
    co_return result;
}

QCoro::Task<OrderDetails> OrderRepository::fetchOrderDetails(qint64 id)
{
    DataManager data;
    OrderDetails order = co_await data.getOrderDetails(id);
    co_return order;
}

} // namespace zarn
