#pragma once

#include "data/draft_envelope.h"
#include "data/save_result.h"
#include "model/order_details.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace zarn {

// Saves orders for the order session and keeps a crash-safe draft of the order being edited.
// Draft writes and removals run one after another in a chain, so a removal can never be
// overtaken by an older write; a burst of edits becomes one write 800 ms after the last edit.
class OrderRepository : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDraftDebounce{800};

    // Starts a one-shot timer that calls fire after the delay; answers a function that cancels it.
    using OneShotTimer = std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)>;

    static OrderRepository& instance();

    explicit OrderRepository(QObject* parent = nullptr);
    ~OrderRepository() override;

    // Creates or updates the order on the server under mutationId (empty: one the data manager
    // draws). Without networkOnly an order that cannot be sent waits in the offline queue.
    QCoro::Task<SaveResult> save(OrderDetails order, bool networkOnly, QString mutationId = QString());
    // The server's current order (one request shared by concurrent callers).
    QCoro::Task<OrderDetails> fetchOrderDetails(qint64 id);
    // An edit of a stored order made outside the order screen (a table action): applied to the
    // document (its queued copy, else the cached one) and saved as a write of its own. After a
    // version conflict it is applied again to the server's version, with this terminal's unsaved
    // lines kept, and saved once more.
    QCoro::Task<SaveResult> saveEdit(OrderDetails document, std::function<void(OrderDetails&)> edit);

    // The preference key of an employee's draft.
    static QString draftKey(qint64 employeeId) { return DraftEnvelope::key(employeeId); }

    // Answers the order as it is now; none when there is nothing to keep any more.
    using DraftSource = std::function<std::optional<OrderDetails>()>;

    // Writes the draft 800 ms after the last call; a newer call replaces a pending one. The
    // order is taken from source when the write runs, so the last edits of a burst are in it.
    void scheduleDraftSave(DraftSource source, qint64 employeeId);
    // The same for a fixed copy of the order.
    void scheduleDraftSave(const OrderDetails& order, qint64 employeeId);
    // Writes the draft now, after the queued operations; answers whether the store took it.
    QCoro::Task<bool> flushDraft(OrderDetails order, qint64 employeeId);
    // Removes the draft, after the queued operations; answers whether the store removed it.
    QCoro::Task<bool> discardDraft(qint64 employeeId);
    // The employee's stored draft. One that is corrupted, of another version or of another
    // employee is deleted, never loaded.
    std::optional<OrderDetails> restoreDraft(qint64 employeeId);

    bool draftTimerPending() const { return static_cast<bool>(cancelTimer_); }
    bool draftChainIdle() const { return !chainRunning_ && queue_.empty(); }

    // Test hooks: a timer the test drives, and the time written into "savedAt".
    void setTimer(OneShotTimer timer);
    void setClock(std::function<QDateTime()> clock);

Q_SIGNALS:
    // One queued draft operation ended (seq counts from 1); ok is false when it failed.
    void draftOperationFinished(quint64 seq, bool ok);

private:
    struct DraftOp
    {
        quint64 seq = 0;
        std::function<QCoro::Task<bool>()> run;
        QString what;
        bool awaited = false;
    };

    void cancelDraftTimer();
    quint64 enqueue(std::function<QCoro::Task<bool>()> run, QString what, bool awaited);
    QCoro::Task<> runChain();
    QCoro::Task<bool> waitForOp(quint64 seq);
    QCoro::Task<bool> writeDraft(OrderDetails order, qint64 employeeId);
    QCoro::Task<bool> writeDraftFrom(DraftSource source, qint64 employeeId);
    static QCoro::Task<bool> removeDraft(qint64 employeeId);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    std::deque<DraftOp> queue_;
    bool chainRunning_ = false;
    quint64 nextSeq_ = 0;
    quint64 finishedSeq_ = 0;
    QHash<quint64, bool> results_; // of finished operations somebody waits for
    std::function<void()> cancelTimer_;
    OneShotTimer timer_;
    std::function<QDateTime()> clock_;
};

} // namespace zarn
