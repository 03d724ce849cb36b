#pragma once

#include "data/order_merge_summary.h"
#include "data/save_result.h"
#include "model/order_details.h"
#include "model/order_merge.h"
#include "model/reference_entities.h"
#include "network/socket_events.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// What became of the order on the server when the waiter's edits go on as a new order.
enum class GoneOnServer {
    deleted, // the order is no more: everything the waiter holds goes on, sent lines stay sent
    closed,  // paid: only what the server never had goes on; the rest was billed and cooked
};

// Holds the order the waiter is editing. Screens read and change it only through here. It knows
// whether there are unsaved changes, keeps their draft, saves through the order repository,
// follows the live channel for the same order and folds newer server versions into the local
// copy without losing the waiter's edits. Every change screens must see is told by changed().
class OrderSession : public QObject
{
    Q_OBJECT

public:
    using Fetch = std::function<QCoro::Task<OrderDetails>(qint64 id)>;
    using Save = std::function<QCoro::Task<SaveResult>(OrderDetails order, bool networkOnly)>;

    static OrderSession& instance();

    // ---- State ----
    const std::optional<OrderDetails>& active() const { return active_; }
    OrderDetails* activeOrder() { return active_ ? &*active_ : nullptr; }
    std::optional<QString> baseline() const { return baseline_; }
    bool isDirty() const { return dirty_; }
    bool isSaving() const { return saving_; }
    bool isReconciling() const { return reconciling_; }
    bool isWatching() const { return static_cast<bool>(watching_); }
    std::optional<Employee> editor() const { return editor_; }
    RemoteConflictKind remoteConflict() const { return remoteConflict_; }

    // ---- Starting and ending ----
    bool begin(const Employee& employee);
    bool openExisting(const OrderDetails& order, const std::optional<Employee>& editor = std::nullopt);
    // An order that waits in the offline queue: its edits are not on the server yet, so it opens
    // with unsaved changes against the server's version (when one is known), and another
    // terminal's change is merged into it rather than copied over it.
    bool openUnsent(const OrderDetails& queued, const std::optional<OrderDetails>& serverVersion,
                    const std::optional<Employee>& editor = std::nullopt);
    void adopt(const OrderDetails& order, const std::optional<Employee>& employee);
    bool restoreDraftFor(const Employee& employee);
    QCoro::Task<> suspend();
    // The waiter throws the edits away: the session ends and its draft is removed.
    QCoro::Task<> discard();
    // The signed-in session ends without the waiter's word (sign-out, idle sign-out, a lost
    // sign-in): the edits are written to the draft first, then the session ends and the draft
    // stays for the next sign-in.
    QCoro::Task<> endWithDraftKept();
    // The active order as a new local order (nothing changes here); see rebornAsNew.
    std::optional<OrderDetails> asNewOrder(GoneOnServer gone) const;
    // Turns the active order into a new local order that saves as a create: a deleted order's
    // lines all go on (those sent to the kitchen keep their marks, so they are not cooked again);
    // a paid order leaves only the lines the server never had, with their stamps, and no payment
    // or discounts of the paid bill.
    void rebornAsNew(GoneOnServer gone = GoneOnServer::deleted);

    // ---- Editing ----
    void markDirty();
    void touch();
    void setTable(const OrderTable& table);
    void setGuests(int count);
    void setGuestCategory(const std::optional<GuestCategory>& category);
    void setOrderCategory(const std::optional<OrderCategory>& category);
    void applyServicePercentFromCategory();
    void recomputeServiceFee();

    // ---- Saving and server echoes ----
    QCoro::Task<SaveResult> save(bool clearDirtyOnAccepted = false, bool networkOnly = false);
    void applyCommandEcho(const OrderDetails& order);
    bool consumeMergeNotice();
    bool consumePrecheckLock();
    // What the merges since the last call changed in the order, and who changed it when the
    // live channel said so; empty when nothing was merged. Cleared with the merge notice.
    OrderMergeSummary consumeMergeSummary();

    // ---- Watching the live channel ----
    void startWatching();
    void stopWatching();
    // The live channel's order events (connected to OrderSocketService while watching).
    void onWsEvent(const OrderSocketEvent& event);

    // The order's content as compared by reconcile: fields that are not content (versions,
    // flags, printed marks, sums) do not count.
    static QString canonical(const OrderDetails& order);
    static bool contentEquals(const OrderDetails& order, const QString& baselineText);

    // Seams for tests (default: the order repository).
    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }
    void setSave(Save save) { save_ = std::move(save); }
    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    OrderSession() = default;

    void notify() { Q_EMIT changed(); }
    void clearNotices();
    // Makes order the active one with its own state as the baseline, and follows it.
    void activate(const OrderDetails& order, bool dirty);
    // Forgets the order, its editor and every flag; the draft is not touched.
    void drop();
    // What the debounced draft write takes when it runs: the order as it is then, while it is
    // still this one and unsaved.
    std::function<std::optional<OrderDetails>()> currentDraft();
    void resetConflict() { remoteConflict_ = RemoteConflictKind::none; }
    void setBaselineFrom(const OrderDetails& order) { baseline_ = order.toJsonString(); }
    void startReconcile(OrderSocketEvent event);
    QCoro::Task<> reconcileWithServer(OrderSocketEvent event);
    QCoro::Task<bool> loadConflictAndMerge();
    QCoro::Task<> applyPrintedSaveConflict();
    // tell: the waiter is told what changed (not for the echo of this terminal's own write).
    void mergeServerIntoActive(const OrderDetails& server, bool tell = true);
    void applyFetchedRemote(const OrderDetails& server, bool own = false);
    // The live channel's echo of a write of this terminal, fetched: never "someone changed it".
    void applyOwnEcho(const OrderDetails& server, const QString& mutationId);
    void markRemoteDeleted();
    void applyServerStatuses(const OrderDetails& server);
    bool matchesActive(const OrderSocketEvent& event) const;
    QCoro::Task<OrderDetails> fetch(qint64 id);
    QCoro::Task<SaveResult> callSave(OrderDetails order, bool networkOnly);
    QCoro::Task<> discardDraftOf(std::optional<Employee> editor);

    std::optional<OrderDetails> active_;
    std::optional<QString> baseline_;
    bool dirty_ = false;
    bool saving_ = false;
    std::optional<Employee> editor_;
    RemoteConflictKind remoteConflict_ = RemoteConflictKind::none;
    bool mergeNotice_ = false;
    OrderMergeSummary mergeSummary_;
    // Who made the server change being applied, while a live event is reconciled.
    std::optional<QString> reconcileInitiator_;
    bool precheckLock_ = false;
    QMetaObject::Connection watching_;
    std::optional<OrderSocketEvent> deferredEvent_;
    bool reconciling_ = false;
    std::optional<OrderSocketEvent> pendingEvent_;
    // Counts the orders made active; a result that comes back for an older one is dropped.
    quint64 activeGeneration_ = 0;
    // Counts the saves started and the sessions dropped: the end of a save touches the saving
    // state only while no newer save owns it.
    quint64 saveGeneration_ = 0;
    // Counts the saves the server or the offline queue accepted: a version fetched before one of
    // them is older than what the session holds.
    quint64 acceptedSaves_ = 0;
    // A save that got no answer: the server may have applied it. Its echo is recognised by the
    // mutation id, and a retry of the unchanged order sends the same id again.
    struct UnconfirmedSave
    {
        QString mutationId;
        OrderDetails sent;
    };
    std::optional<UnconfirmedSave> unconfirmed_;
    // This terminal's own echo that came while a save waited: the save's answer may still be lost.
    std::optional<OrderSocketEvent> ownEchoDuringSave_;
    Fetch fetch_;
    Save save_;
};

} // namespace zarn
