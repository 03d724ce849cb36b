/*
 * Lets a coroutine wait for an overlay's result, and keeps the process-wide overlay host along
 * with the test hook's queued answers and its record of presented overlays.
 */
#include "ui/design/presentation.h"

#include <QCoroSignal>

#include <deque>

namespace zarn {

namespace {

struct HookState
{
    std::deque<QVariant> answers;
    QList<PresentedOverlay> presented;
};

HookState& hooks()
{
    static HookState s;
    return s;
}

} // namespace

QPointer<QWidget>& overlayHost()
{
    static QPointer<QWidget> host;
    return host;
}

QCoro::Task<QVariant> awaitResult(ResultSlot* slot)
{
    QPointer<ResultSlot> guard(slot);
    QVariant value;
    if (!slot->isResolved()) {
        value = co_await qCoro(slot, &ResultSlot::resolvedWith);
    }
    // The slot may have been destroyed during the wait, hence the guard. Deletion is deferred
    // because the coroutine can resume from inside the slot's own signal.
    if (guard) guard->deleteLater();
    co_return value;
}

void PresentationTestHook::answerNext(const QVariant& value)
{
    hooks().answers.push_back(value);
}

bool PresentationTestHook::hasQueuedAnswer()
{
    return !hooks().answers.empty();
}

// Answers leave in the order queued. An empty queue gives an invalid QVariant; hasQueuedAnswer()
// tells that from a queued invalid one.
QVariant PresentationTestHook::takeAnswer()
{
    auto& q = hooks().answers;
    if (q.empty()) return {};
    QVariant v = q.front();
    q.pop_front();
    return v;
}

void PresentationTestHook::record(const PresentedOverlay& overlay)
{
    hooks().presented.append(overlay);
}

QList<PresentedOverlay> PresentationTestHook::presented()
{
    return hooks().presented;
}

void PresentationTestHook::reset()
{
    hooks().answers.clear();
    hooks().presented.clear();
}

} // namespace zarn
