/*
 * Drives the OrderSession singleton through opening, editing, saving, merging and recovery, with a
 * scripted server in place of the network. fakeFetch answers with server_ and fakeSave with
 * saveResult_, and the hold flags and gates keep either one pending so that events, saves and
 * discards can be made to overlap. A typical test opens server_, edits the active order, changes
 * server_, sends a socket event and waits until the session is idle. The counters fetches_ and
 * saves_ show whether the session went to the server at all. init() resets the singletons and the
 * scripted state before each test, since both outlive a single test.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "model/mutation_tracker.h"
#include "network/api_errors.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroSignal>
#include <QTest>

using namespace zarn;
using test::Gate;

namespace {

// The identifier serves as the line's guid too, so two lines of the same dish stay distinct.
OrderDish line(const QString& nomenclature, const QString& identifier, double quantity = 1)
{
    OrderDish d;
    d.name = nomenclature;
    d.guid = identifier;
    d.guidNomenclature = nomenclature;
    d.guidIdentifier = identifier;
    d.quantity = quantity;
    d.price = 100;
    d.sum = 100 * quantity;
    d.orderOfSubmission = 1;
    return d;
}

// The common starting point: order 42 at version 3, not printed, with the single line l1. Tests
// count lines and versions from here.
OrderDetails serverOrder()
{
    OrderDetails o = OrderDetails::createNew();
    o.id = 42;
    o.version = 3;
    o.numberOfClients = 2;
    o.isPrinted = false;
    o.dishes = {line(QStringLiteral("borscht"), QStringLiteral("l1"))};
    return o;
}

// The id matches serverOrder(). The revision belongs to the event and is separate from the order's
// version: many tests send revision 6 while server_ is at version 4. Without a mutation id the
// event names no change as its source.
OrderSocketEvent updated(std::optional<QString> mutationId = std::nullopt, qint64 revision = 5)
{
    OrderSocketEvent e;
    e.type = OrderSocketEventType::updated;
    e.id = 42;
    e.revision = revision;
    e.mutationId = std::move(mutationId);
    return e;
}

Employee waiter()
{
    Employee e;
    e.id = 7;
    e.name = QStringLiteral("Оксана");
    return e;
}

} // namespace

class TestOrderSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // What the scripted server holds now. Changing it does not touch the session until a fetch
    // brings it over.
    OrderDetails server_;
    int fetches_ = 0;
    QList<qint64> fetchedIds_;
    Gate fetchGate_;
    // Read once, when a fetch starts. Clearing it lets later fetches through, but one already
    // waiting goes on only when fetchGate_ opens.
    bool holdFetch_ = false;
    int saves_ = 0;
    Gate saveGate_;
    bool holdSave_ = false;
    // How many held saves may end so far. A save waits until this count reaches its own number.
    int releasedSaves_ = 0;
    // The answer for the next saves. With sentOnline and no order set, fakeSave fills in the order
    // it was given.
    SaveResult saveResult_;
    // Makes a successful save behave like a server that stores the order under the next version.
    bool bumpVersionOnSave_ = false;
    std::optional<OrderDetails> lastSaved_;
    std::function<void()> draftTimer_; // the pending draft write, when the test holds the timer

    OrderSession& session() { return OrderSession::instance(); }

    // Fetch and save through members of the test, so each test scripts the server.
    // The server answers with the order as it held it when the request arrived.
    static QCoro::Task<OrderDetails> fakeFetch(TestOrderSession* self, qint64 id)
    {
        ++self->fetches_;
        self->fetchedIds_.append(id);
        // Copied before the wait, so edits to server_ while the gate is shut do not leak into an
        // answer already on its way.
        const OrderDetails answer = self->server_;
        if (self->holdFetch_) co_await qCoro(&self->fetchGate_, &Gate::opened);
        co_return answer;
    }

    // Held saves end one at a time, in the order they started (releaseSave()).
    static QCoro::Task<SaveResult> fakeSave(TestOrderSession* self, OrderDetails order)
    {
        // The number of this save, fixed at its start, decides its turn: save 2 stays held while
        // releasedSaves_ is 1.
        const int mine = ++self->saves_;
        self->lastSaved_ = order;
        if (self->holdSave_) {
            // The signal wakes every waiting save, so each one checks its turn again and goes back
            // to waiting if it has not come.
            while (self->releasedSaves_ < mine)
                co_await qCoro(&self->saveGate_, &Gate::opened);
        }
        SaveResult r = self->saveResult_;
        // Other outcomes go back just as the test set them, with no order filled in.
        if (r.outcome == SaveOutcome::sentOnline && !r.order) {
            r.order = order;
            if (self->bumpVersionOnSave_) {
                // Version 3 becomes 4, and a missing version counts as 0 and becomes 1. server_
                // takes the saved order too, so a later fetch agrees with the save.
                r.order->version = order.version.value_or(0) + 1;
                self->server_ = *r.order;
            }
        }
        co_return r;
    }

    void releaseSave()
    {
        // The count has to rise before the gate opens, or the woken save would find its turn not
        // yet come and wait again.
        ++releasedSaves_;
        saveGate_.open();
    }

    bool reconcileIdle() const { return !OrderSession::instance().isReconciling(); }

    // Leaves the session with l1 from the server and an unsaved l2. The session must have no
    // unsaved edits beforehand, as openExisting() refuses to replace them; a test that calls this
    // twice discards in between.
    void openDirty()
    {
        QVERIFY(session().openExisting(server_, waiter()));
        OrderDish added = line(QStringLiteral("varenyky"), QStringLiteral("l2"));
        added.isSaved = false; // the waiter's new line, as the menu makes it
        session().activeOrder()->dishes.append(added);
        session().markDirty();
        QVERIFY(session().isDirty());
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        MutationTracker::instance().clear();
        session().resetForTest();
        server_ = serverOrder();
        // Qt Test runs all test functions on one object, so counters and flags would otherwise
        // carry over from the test before.
        fetches_ = 0;
        fetchedIds_.clear();
        holdFetch_ = false;
        saves_ = 0;
        holdSave_ = false;
        releasedSaves_ = 0;
        bumpVersionOnSave_ = false;
        lastSaved_.reset();
        // The default is a save that reaches the server; tests that need a conflict or an offline
        // queue replace it.
        saveResult_ = SaveResult{SaveOutcome::sentOnline, std::nullopt, nullptr};
        session().setFetch([this](qint64 id) { return fakeFetch(this, id); });
        // The second argument is dropped, so the fake treats every kind of save alike.
        session().setSave([this](OrderDetails order, bool) { return fakeSave(this, std::move(order)); });
    }

    void cleanup()
    {
        session().resetForTest();
        // The timer set by the draft test captures this object, so it is taken out of the
        // repository singleton before the next test.
        OrderRepository::instance().setTimer({});
        draftTimer_ = nullptr;
        Prefs::resetForTest();
        dir_.reset();
    }

    // Both ways of opening an order must refuse while there are unsaved edits, and the refusal
    // must leave the active order as it was, which the JSON comparison checks in full.
    void beginWhileDirtyIsRefused()
    {
        openDirty();
        const QString before = session().active()->toJsonString();
        QVERIFY(!session().begin(waiter()));
        QVERIFY(!session().openExisting(serverOrder()));
        QCOMPARE(session().active()->toJsonString(), before);
    }

    // A local order has id -1 until the server knows it, and its client guid equals its own guid.
    // The guest count also starts at -1. The order is watched from the start but is not dirty
    // until something is edited.
    void beginMakesANewLocalOrder()
    {
        QVERIFY(session().begin(waiter()));
        const OrderDetails& o = *session().active();
        QCOMPARE(o.id, -1);
        QCOMPARE(o.guidClient, std::optional<QString>(o.guid));
        QCOMPARE(o.numberOfClients, -1);
        QCOMPARE(o.employee->id, 7);
        QVERIFY(!session().isDirty());
        QVERIFY(session().isWatching());
    }

    void normalSaveStopsFollowingSoDeferredEventsAreDropped()
    {
        openDirty();
        holdSave_ = true;
        auto saving = session().save();
        QVERIFY(session().isSaving());
        session().onWsEvent(updated(QStringLiteral("other-1"), 5));
        session().onWsEvent(updated(QStringLiteral("other-2"), 6));
        // While the save runs, events are put aside instead of fetched, so neither revision 5 nor
        // 6 has led to a request.
        QCOMPARE(fetches_, 0);
        releaseSave();
        const SaveResult result = test::waitFor(std::move(saving));
        QCOMPARE(result.outcome, SaveOutcome::sentOnline);
        QVERIFY(!session().isDirty());
        // A normal save stops following the order: the deferred event is dropped with the watching.
        QTest::qWait(20);
        QCOMPARE(fetches_, 0);
    }

    void foreignEventDuringANetworkOnlySaveIsReconciledAfterIt()
    {
        openDirty();
        holdSave_ = true;
        // The second flag asks for a network-only save, after which the session goes on following
        // the order. That is why the deferred event survives here, unlike after a normal save.
        auto saving = session().save(false, true);
        session().onWsEvent(updated(QStringLiteral("other-1"), 5));
        session().onWsEvent(updated(QStringLiteral("other-2"), 6));
        releaseSave();
        test::waitFor(std::move(saving));
        QTRY_COMPARE(fetches_, 1); // one reconcile, with the later event
        // Gives a second fetch time to show up, since QTRY_COMPARE stops as soon as the count
        // reaches 1.
        QTest::qWait(20);
        QCOMPARE(fetches_, 1);
    }

    void ownEchoDuringASaveIsIgnored()
    {
        openDirty();
        // Registering the id marks the coming event as the echo of this terminal's own change,
        // which needs no fetch.
        MutationTracker::instance().registerMine(QStringLiteral("mine-1"));
        holdSave_ = true;
        auto saving = session().save(false, true);
        session().onWsEvent(updated(QStringLiteral("mine-1")));
        releaseSave();
        test::waitFor(std::move(saving));
        QTest::qWait(20);
        QCOMPARE(fetches_, 0);
        // After the save the same kind of event is reconciled like any other.
        session().onWsEvent(updated(QStringLiteral("mine-1"), 9));
        QTRY_COMPARE(fetches_, 1);
    }

    // The first event starts a fetch that is held. The next two arrive meanwhile and start none,
    // and when the first ends a single further fetch serves them both, so three events cost two
    // fetches.
    void reconcilesDoNotOverlapAndRunTheLatestPendingEvent()
    {
        QVERIFY(session().openExisting(server_, waiter()));
        holdFetch_ = true;
        session().onWsEvent(updated(QStringLiteral("a"), 5));
        QTRY_VERIFY(session().isReconciling());
        OrderSocketEvent second = updated(QStringLiteral("b"), 6);
        OrderSocketEvent third = updated(QStringLiteral("c"), 7);
        third.id = 42;
        session().onWsEvent(second);
        session().onWsEvent(third);
        QCOMPARE(fetches_, 1);
        // Cleared before the gate opens, so the follow-up fetch that starts right after does not
        // get held as well.
        holdFetch_ = false;
        fetchGate_.open();
        QTRY_COMPARE(fetches_, 2); // the pending (latest) one, once
        QTRY_VERIFY(!session().isReconciling());
        QTest::qWait(20);
        QCOMPARE(fetches_, 2);
    }

    // The order is marked dirty though its content matches the server's. The session then takes
    // version 4 and the printed mark, stays dirty, and gives no notice because nothing the waiter
    // would see as a change was merged.
    void dirtyWithSameContentTakesOnlyVersionAndKitchenMarks()
    {
        QVERIFY(session().openExisting(server_, waiter()));
        session().activeOrder()->dishes.first().comment = QString(); // edit nothing of content
        session().markDirty();
        server_.version = 4;
        server_.dishes.first().printed = true;
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_COMPARE(session().active()->version, std::optional<qint64>(4));
        QVERIFY(session().active()->dishes.first().printed);
        QVERIFY(session().isDirty());
        QVERIFY(!session().consumeMergeNotice());
    }

    // Each side added a line the other does not have, so the result holds l1, l9 and l2. The order
    // stays dirty because l2 is still unsaved, and the notice can be read once.
    void dirtyWithOtherContentIsMergedWithTheNotice()
    {
        openDirty(); // local line l2 added
        server_.version = 4;
        server_.dishes.append(line(QStringLiteral("uzvar"), QStringLiteral("l9"))); // another terminal's line
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        // QTRY_* evaluates its expression more than once, so wait on a state without side effects.
        QTRY_VERIFY(!session().isReconciling() && session().active()->version == std::optional<qint64>(4));
        QVERIFY(session().consumeMergeNotice());
        QStringList ids;
        for (const auto& d : session().active()->dishes)
            ids.append(d.guidIdentifier);
        QVERIFY(ids.contains(QStringLiteral("l1")));
        QVERIFY(ids.contains(QStringLiteral("l9")));
        QVERIFY(ids.contains(QStringLiteral("l2")));
        QVERIFY(session().isDirty());
        QVERIFY(!session().consumeMergeNotice()); // one-shot
    }

    // Each row is a change by another terminal that the content comparison does not count. It must
    // still reach the waiter's order, though without a notice.
    void dirtySessionTakesWhatAnotherTerminalChangedOutsideTheContent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("line released to the kitchen") << QStringLiteral("release");
        QTest::newRow("line packed to take away") << QStringLiteral("takeaway");
        QTest::newRow("line moved to a guest") << QStringLiteral("guest");
        QTest::newRow("excise stamp entered") << QStringLiteral("stamp");
        QTest::newRow("service percent set") << QStringLiteral("service");
        QTest::newRow("modifier sent to the kitchen") << QStringLiteral("modifier");
    }

    void dirtySessionTakesWhatAnotherTerminalChangedOutsideTheContent()
    {
        QFETCH(QString, change);
        OrderDish& held = server_.dishes.first();
        // The line and its modifier are set up before openDirty(), so the session and the server
        // start from the same state and each row differs in its own change alone.
        held.orderOfSubmission = 0; // deferred
        OrderDish sourCream = line(QStringLiteral("smetana"), QStringLiteral("m1"));
        sourCream.kind = DishKind::modifier;
        sourCream.guidOwner = held.guidIdentifier;
        held.modifiers.push_back(sourCream);
        openDirty(); // the waiter adds l2 and has not saved yet

        // Copied from server_, which never received the waiter's l2, so the other terminal's
        // version has only l1.
        OrderDetails other = server_;
        other.version = 4;
        OrderDish& l1 = other.dishes.first();
        if (change == QLatin1String("release")) {
            l1.orderOfSubmission = 1;
            l1.printed = true;
        } else if (change == QLatin1String("takeaway")) {
            l1.takeaway = true;
        } else if (change == QLatin1String("guest")) {
            l1.clientsNumber = 3;
        } else if (change == QLatin1String("stamp")) {
            other.orderExciseMarks.append({l1.guidIdentifier, QStringLiteral("STAMP-1")});
        } else if (change == QLatin1String("service")) {
            other.servicePercent = 10;
            other.serviceFee = 10;
        } else if (change == QLatin1String("modifier")) {
            l1.modifiers[0].printed = true;
        }
        server_ = other;
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_VERIFY(reconcileIdle() && session().active()->version == std::optional<qint64>(4));
        QVERIFY(session().isDirty());
        QVERIFY(!session().consumeMergeNotice());

        // The next save carries the other terminal's change next to the waiter's new line.
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        QVERIFY(lastSaved_);
        // The save must carry version 4, the one just taken over, and not version 3 that the order
        // was opened with.
        QCOMPARE(lastSaved_->version, std::optional<qint64>(4));
        QCOMPARE(lastSaved_->dishes.size(), 2);
        // Compares the whole text of the line, so a lost mark, guest number or modifier state
        // shows up whichever row is running.
        QCOMPARE(lastSaved_->dishes[0].toString(), other.dishes[0].toString());
        QCOMPARE(lastSaved_->dishes[1].guidIdentifier, QStringLiteral("l2"));
        QCOMPARE(lastSaved_->orderExciseMarks, other.orderExciseMarks);
        QCOMPARE(lastSaved_->servicePercent, other.servicePercent);
        QCOMPARE(lastSaved_->serviceFee, other.serviceFee);
    }

    // The fields are merged one by one against the state the order was opened with. Both sides
    // changed the guest, and the waiter's 2 wins over 3. Just the server changed the submission
    // order and the printed mark, so those are taken from it.
    void waitersOwnChangeOfAFieldOutsideTheContentWins()
    {
        server_.dishes.first().orderOfSubmission = 0;
        QVERIFY(session().openExisting(server_, waiter()));
        session().activeOrder()->dishes.first().clientsNumber = 2; // moved to guest 2 here
        session().markDirty();

        server_.version = 4;
        server_.dishes.first().clientsNumber = 3; // and to guest 3 on another terminal
        server_.dishes.first().orderOfSubmission = 1;
        server_.dishes.first().printed = true;
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_VERIFY(reconcileIdle() && session().active()->version == std::optional<qint64>(4));
        const OrderDish& l1 = session().active()->dishes.first();
        QCOMPARE(l1.clientsNumber, 2);
        QCOMPARE(l1.orderOfSubmission, 1.0);
        QVERIFY(l1.printed);
        QVERIFY(session().isDirty());
    }

    // The late answer must be dropped whether the save leaves the session following the order,
    // ends the following, or only puts the order in the offline queue.
    void reconcileFetchedBeforeASaveIsNotAppliedAfterIt_data()
    {
        QTest::addColumn<bool>("networkOnly");
        QTest::addColumn<int>("outcome");
        QTest::newRow("sent, still following") << true << static_cast<int>(SaveOutcome::sentOnline);
        QTest::newRow("sent, normal save") << false << static_cast<int>(SaveOutcome::sentOnline);
        QTest::newRow("queued offline") << false << static_cast<int>(SaveOutcome::queuedOffline);
    }

    void reconcileFetchedBeforeASaveIsNotAppliedAfterIt()
    {
        QFETCH(bool, networkOnly);
        QFETCH(int, outcome);
        QVERIFY(session().openExisting(server_, waiter()));
        holdFetch_ = true;
        // The held fetch has already copied version 3 without l2. If it were applied after the
        // save, it would undo the saved line.
        session().onWsEvent(updated(QStringLiteral("other"), 5));
        QTRY_VERIFY(session().isReconciling()); // the answer (version 3, one line) is on its way

        session().activeOrder()->dishes.append(line(QStringLiteral("varenyky"), QStringLiteral("l2")));
        session().markDirty();
        // A save that is sent moves the order to version 4, ahead of the held answer.
        bumpVersionOnSave_ = true;
        saveResult_ = SaveResult{static_cast<SaveOutcome>(outcome), std::nullopt, nullptr};
        // fakeSave fills in an order for sentOnline only, so the queued case has to bring its own.
        if (saveResult_.outcome == SaveOutcome::queuedOffline) saveResult_.order = *session().active();
        QCOMPARE(static_cast<int>(test::waitFor(session().save(false, networkOnly)).outcome), outcome);
        const QString saved = session().active()->toJsonString();

        fetchGate_.open();
        QTRY_VERIFY(reconcileIdle());
        QCOMPARE(session().active()->toJsonString(), saved);
        QCOMPARE(session().active()->dishes.size(), 2);
    }

    // A command's answer can be older than what the session holds. Version 4 against an active 5
    // is ignored as a whole, so its comment does not get in either.
    void fetchedVersionOlderThanTheActiveOneIsDropped()
    {
        server_.version = 5;
        QVERIFY(session().openExisting(server_, waiter()));
        OrderDetails older = server_;
        older.version = 4;
        older.comment = QStringLiteral("old");
        session().applyCommandEcho(older);
        QCOMPARE(session().active()->version, std::optional<qint64>(5));
        QCOMPARE(session().active()->comment, server_.comment);
    }

    // Discarding does not stop a save that is already running, so the first save ends while the
    // second is in flight. Its end must not clear the second save's state or release the second
    // save's deferred event.
    void discardDuringASaveLeavesTheNextSaveItsState()
    {
        openDirty();
        holdSave_ = true;
        auto first = session().save(false, true);
        QVERIFY(session().isSaving());
        test::waitFor(session().discard());
        openDirty();
        auto second = session().save(false, true);
        QVERIFY(session().isSaving());
        QCOMPARE(saves_, 2);
        session().onWsEvent(updated(QStringLiteral("other"), 7)); // deferred until the second save ends

        // Raises releasedSaves_ to 1, which frees save 1; save 2 wakes, finds its turn not come
        // and waits on.
        releaseSave(); // the discarded save ends first
        test::waitFor(std::move(first));
        QVERIFY(session().isSaving());
        // The second save is still running, so this one is refused with failed and never reaches
        // fakeSave.
        auto third = session().save();
        QCOMPARE(saves_, 2); // no third save overlaps the second
        QCOMPARE(test::waitFor(std::move(third)).outcome, SaveOutcome::failed);
        QTest::qWait(20);
        QCOMPARE(fetches_, 0); // the second save's deferred event is still its own

        releaseSave();
        QCOMPARE(test::waitFor(std::move(second)).outcome, SaveOutcome::sentOnline);
        QVERIFY(!session().isSaving());
        // With the second save over, its deferred event is reconciled at last.
        QTRY_COMPARE(fetches_, 1);
    }

    void draftTakesTheOrderAsItIsWhenWritten()
    {
        // Replaces the repository's timer: the write is kept in draftTimer_ so the test decides
        // when it fires, and the returned function is the cancel, which forgets the write.
        OrderRepository::instance().setTimer([this](std::chrono::milliseconds, std::function<void()> fire) {
            draftTimer_ = std::move(fire);
            return std::function<void()>([this]() { draftTimer_ = nullptr; });
        });
        openDirty(); // the draft write is now scheduled
        QVERIFY(draftTimer_);
        // Another terminal's line comes in after the waiter's last edit.
        server_.version = 4;
        server_.dishes.append(line(QStringLiteral("uzvar"), QStringLiteral("l9")));
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_VERIFY(reconcileIdle() && session().active()->version == std::optional<qint64>(4));

        // Takes the write out of the member before running it, so draftTimer_ is empty while it
        // runs.
        auto write = std::exchange(draftTimer_, nullptr);
        write();
        QTRY_VERIFY(OrderRepository::instance().draftChainIdle());
        const std::optional<OrderDetails> draft = OrderRepository::instance().restoreDraft(waiter().id);
        QVERIFY(draft);
        QCOMPARE(draft->toJsonString(), session().active()->toJsonString());
        // The draft holds l1, l2 and the late l9. A copy made when the write was scheduled would
        // have two lines.
        QCOMPARE(draft->dishes.size(), 3);
    }

    // Once the bill is printed the server's version wins outright: the unsaved l2 is dropped, the
    // order is no longer dirty, and the lock is reported. The version stays at 3 here, so the wait
    // looks at isPrinted instead.
    void printedServerVersionDropsEditsAndLocks()
    {
        openDirty();
        server_.isPrinted = true;
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_VERIFY(!session().isReconciling() && session().active()->isPrinted.value_or(false));
        QVERIFY(session().consumePrecheckLock());
        QVERIFY(!session().isDirty());
        QCOMPARE(session().active()->dishes.size(), 1);
        QVERIFY(session().active()->isPrinted.value_or(false));
    }

    void staleEvents_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("stale deleted still marks deletion") << true;
        QTest::newRow("stale updated changes only flags") << false;
    }

    // A stale event causes no fetch, but its syncPending flag is still taken over. Deletion is the
    // one further thing it can tell: a stale deleted event marks the conflict, a stale updated one
    // leaves it at none.
    void staleEvents()
    {
        QFETCH(bool, deleted);
        QVERIFY(session().openExisting(server_, waiter()));
        OrderSocketEvent e = updated(QStringLiteral("other"), 1);
        e.stale = true;
        e.syncPending = true;
        if (deleted) e.type = OrderSocketEventType::deleted;
        session().onWsEvent(e);
        QTest::qWait(20);
        QCOMPARE(fetches_, 0);
        QCOMPARE(session().active()->syncPending, std::optional<bool>(true));
        QCOMPARE(session().remoteConflict(), deleted ? RemoteConflictKind::deleted : RemoteConflictKind::none);
    }

    void deletedOrderIsNotSavedUntilRebornAsNew()
    {
        openDirty();
        OrderSocketEvent e = updated();
        e.type = OrderSocketEventType::deleted;
        session().onWsEvent(e);
        QTRY_COMPARE(session().remoteConflict(), RemoteConflictKind::deleted);
        // Refused before the save function is called, so saves_ stays at 0.
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::failed);
        QCOMPARE(saves_, 0);
        const QString oldGuid = session().active()->guid;
        session().activeOrder()->dishes.first().printed = true;
        session().activeOrder()->dishes.first().submittedAt = QStringLiteral("2026-03-01T12:05:10");
        // The order becomes a new local one with id -1 and a fresh guid, and the conflict is
        // cleared, so the save that was refused above now goes through.
        session().rebornAsNew();
        QCOMPARE(session().active()->id, -1);
        QVERIFY(session().active()->guid != oldGuid);
        // Every line goes on, and the one the kitchen already had stays sent: it is not cooked again.
        QCOMPARE(session().active()->dishes.size(), 2);
        QVERIFY(session().active()->dishes.first().printed);
        QCOMPARE(session().active()->dishes.first().submittedAt,
                 std::optional<QString>(QStringLiteral("2026-03-01T12:05:10")));
        QCOMPARE(session().remoteConflict(), RemoteConflictKind::none);
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        QCOMPARE(saves_, 1);
    }

    // The held fetch was asked for by order 42, while the active order has since become a local
    // one with id -1. Its answer must change nothing and raise no notice.
    void versionOfTheOldOrderDoesNotLandOnTheRebornOne()
    {
        openDirty();
        // The paid version is on its way when the waiter saves the edits as a new order.
        holdFetch_ = true;
        server_.isComplete = true;
        server_.version = 4;
        server_.comment = QStringLiteral("оплачено");
        session().onWsEvent(updated(QStringLiteral("other"), 6));
        QTRY_VERIFY(session().isReconciling());
        session().rebornAsNew();
        const OrderDetails reborn = *session().active();
        holdFetch_ = false;
        fetchGate_.open();
        QTRY_VERIFY(!session().isReconciling());
        QCOMPARE(session().active()->toJsonString(), reborn.toJsonString());
        QVERIFY(!session().consumeMergeNotice());
        QCOMPARE(session().active()->id, qint64(-1));
    }

    // Unlike a deleted order, which is reborn with all its lines, a paid one leaves behind what
    // was already billed. Only l2 and its own stamp go on, while l1, its stamp, the discount and
    // the payment fields stay with the closed bill.
    void paidOrderGoesOnAsNewWithOnlyTheWaitersLines()
    {
        // The paid bill: a dish sent to the kitchen, its stamp, a discount and the payment.
        server_.dishes.first().printed = true;
        server_.orderExciseMarks = {{QStringLiteral("l1"), QStringLiteral("AAAA000001")}};
        server_.amountDiscountDocument = 50;
        server_.orderDiscounts = {OrderDiscount{QStringLiteral("d1"), true, false, 50, 0}};
        server_.paidAt = QStringLiteral("2026-03-01T13:00:00");
        server_.receiptNumber = QStringLiteral("Ч-17");
        QVERIFY(session().openExisting(server_, waiter()));
        OrderDish mine = line(QStringLiteral("varenyky"), QStringLiteral("l2"));
        mine.isSaved = false;
        session().activeOrder()->dishes.append(mine);
        session().activeOrder()->orderExciseMarks.append({QStringLiteral("l2"), QStringLiteral("BBBB000002")});
        session().markDirty();
        session().activeOrder()->isComplete = true; // the live channel says it was paid

        // asNewOrder() gives the order as it would become, without l1, before rebornAsNew() makes
        // it the active one.
        QCOMPARE(session().asNewOrder(GoneOnServer::closed)->dishes.size(), 1);
        session().rebornAsNew(GoneOnServer::closed);
        const OrderDetails& o = *session().active();
        QCOMPARE(o.id, qint64(-1));
        QVERIFY(o.guid != server_.guid);
        QCOMPARE(o.dishes.size(), 1);
        QCOMPARE(o.dishes.first().guidIdentifier, QStringLiteral("l2"));
        QCOMPARE(o.orderExciseMarks, (QList<OrderExciseMark>{{QStringLiteral("l2"), QStringLiteral("BBBB000002")}}));
        QVERIFY(!o.isComplete);
        QVERIFY(!o.paidAt);
        QVERIFY(!o.receiptNumber);
        QVERIFY(o.orderDiscounts.isEmpty());
        QCOMPARE(o.amountDiscountDocument, 0.0);
        QVERIFY(!o.pendingMutationId);
        // The new order exists only on this terminal, so it must count as unsaved.
        QVERIFY(session().isDirty());
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        QCOMPARE(lastSaved_->dishes.size(), 1);
        QCOMPARE(lastSaved_->dishes.first().guidIdentifier, QStringLiteral("l2"));
    }

    // The same conflict exception ends in different outcomes depending on its code: a pending sync
    // or a closed order is reported as a conflict, a printed one fails the save, and a version
    // conflict is settled by merging with the server's order.
    void saveConflicts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("outcome");
        QTest::newRow("sync pending") << QStringLiteral("ORDER_SYNC_PENDING")
                                      << static_cast<int>(SaveOutcome::conflict);
        QTest::newRow("closed") << QStringLiteral("ORDER_CLOSED") << static_cast<int>(SaveOutcome::conflict);
        QTest::newRow("printed") << QStringLiteral("ORDER_PRINTED") << static_cast<int>(SaveOutcome::failed);
        QTest::newRow("version") << QStringLiteral("VERSION_CONFLICT")
                                 << static_cast<int>(SaveOutcome::mergedFromServer);
    }

    void saveConflicts()
    {
        QFETCH(QString, code);
        QFETCH(int, outcome);
        openDirty();
        VersionConflictException conflict;
        conflict.code = code;
        saveResult_ = SaveResult{SaveOutcome::conflict, std::nullopt, std::make_exception_ptr(conflict)};
        // Set after openDirty(), so the session opened an unprinted order and learns of the
        // printing through the failed save.
        server_.isPrinted = code == QLatin1String("ORDER_PRINTED");
        const SaveResult result = test::waitFor(session().save());
        QCOMPARE(static_cast<int>(result.outcome), outcome);
        const OrderDetails& o = *session().active();
        if (code == QLatin1String("ORDER_SYNC_PENDING")) QCOMPARE(o.syncPending, std::optional<bool>(true));
        if (code == QLatin1String("ORDER_CLOSED")) QVERIFY(o.isComplete);
        if (code == QLatin1String("ORDER_PRINTED")) {
            QVERIFY(session().consumePrecheckLock());
            QVERIFY(!session().isDirty());
        }
        // A version conflict keeps the waiter's edits: the order stays dirty so it can be saved
        // again, and the notice tells of the merge.
        if (code == QLatin1String("VERSION_CONFLICT")) {
            QVERIFY(session().consumeMergeNotice());
            QVERIFY(session().isDirty());
        }
        // Whatever the code, a save that ended must not leave the session marked as saving, or the
        // next save would be refused.
        QVERIFY(!session().isSaving());
    }

    void serviceFeeUsesTheSettingsRoundingMethod()
    {
        // The settings are static and init() does not reset them, so the test clears them at both
        // ends.
        SettingsManager::resetForTest();
        QVERIFY(session().openExisting(server_, waiter()));
        OrderDetails& o = *session().activeOrder();
        o.dishes = {line(QStringLiteral("borscht"), QStringLiteral("l1"))};
        // The price changes but the line's sum stays at 100. The fee of 12.46 is 10 percent of
        // 124.6, so it is worked out from the price and quantity, not from the stored sum.
        o.dishes[0].price = 124.6;
        o.servicePercent = 10;
        session().recomputeServiceFee();
        QCOMPARE(o.serviceFee, 12.46); // no settings: not rounded
        // With the rounding method set, the same 12.46 becomes 12.
        SettingsManager::settings() = SettingsManager::parseList(
            QStringLiteral(R"([{"id":1,"guid":"s","name":"n","code":"0004000090","otherValue":"БезКопеекЦелые"}])"));
        session().recomputeServiceFee();
        QCOMPARE(o.serviceFee, 12.0);
        SettingsManager::resetForTest();
    }

    // A new order has no lines, so the save fails with its own exception type and does not reach
    // the save function.
    void emptyOrderIsNotSaved()
    {
        QVERIFY(session().begin(waiter()));
        const SaveResult result = test::waitFor(session().save());
        QCOMPARE(result.outcome, SaveOutcome::failed);
        QVERIFY(result.errorAs<EmptyOrderSaveException>());
        QCOMPARE(saves_, 0);
    }

    // The canonical text leaves out the version, the printed flags and the totals, so two orders
    // that differ only in those count as equal. A quantity going from 1 to 2 is content and makes
    // them differ.
    void canonicalIgnoresWhatIsNotContent()
    {
        OrderDetails a = serverOrder();
        OrderDetails b = a;
        b.version = 99;
        b.isPrinted = true;
        b.sum = 12345;
        b.serviceFee = 10;
        b.dishes.first().printed = true;
        QCOMPARE(OrderSession::canonical(a), OrderSession::canonical(b));
        QVERIFY(OrderSession::contentEquals(b, a.toJsonString()));
        b.dishes.first().quantity = 2;
        QVERIFY(!OrderSession::contentEquals(b, a.toJsonString()));
        QVERIFY(OrderSession::canonical(a).startsWith(QStringLiteral("{\"comment\":")));
    }

    // suspend() writes the draft, and resetForTest() then empties the session, so the two lines
    // that come back can only be from the stored draft. discard() removes that draft as well,
    // which is why the second restore finds nothing.
    void draftSurvivesAndIsRestoredForTheSameEmployee()
    {
        openDirty();
        test::waitFor(session().suspend());
        session().resetForTest();
        QVERIFY(session().restoreDraftFor(waiter()));
        QVERIFY(session().isDirty());
        QCOMPARE(session().active()->dishes.size(), 2);
        test::waitFor(session().discard());
        QVERIFY(!session().active());
        QVERIFY(!session().restoreDraftFor(waiter()));
    }
};

// Runs the tests with a core application and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestOrderSession)
#include "tst_order_session.moc"
