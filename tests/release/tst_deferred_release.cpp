/*
 * Checks how the deferred release scheduler stores, runs, retries and cancels jobs that send held
 * order lines at a planned time. A fake server and a hand-moved clock replace the network and the
 * wall clock, so a test schedules a job, moves the clock past its time, runs a pass, and then
 * looks at the remaining jobs, the stored JSON and the recorded saves. The fake server keeps the
 * orders it accepts, so a later pass sees what an earlier one released. Preferences and the event
 * log are shared by the whole process, so both are emptied before each test, which then builds its
 * own scheduler on first use.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/deferred_release_scheduler.h"
#include "network/api_errors.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroSignal>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <deque>
#include <memory>

using namespace zarn;

namespace {

// Holds a fetch of the fake server until the test opens it.
class Gate : public QObject
{
    Q_OBJECT

public:
    bool isOpen = false;
    void open()
    {
        // The flag is set before the signal goes out. A fetch that starts after this point skips
        // the wait; otherwise it would wait for a signal that has already passed.
        isOpen = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

// One save as the scheduler asked for it, kept whatever the answer was, so that refused attempts
// can be counted and compared too.
struct SavedCall
{
    OrderDetails order;
    bool networkOnly = false;
    QString mutationId;
};

// The server as the scheduler sees it through the repository: orders to fetch and the answers
// of the next saves (sentOnline once the list runs out).
struct FakeServer
{
    QHash<qint64, OrderDetails> orders;
    // Taken from the front, one per save: {conflict, sentOnline} refuses the first save and
    // accepts the second.
    std::deque<SaveOutcome> outcomes;
    // How many of the next fetches fail with a transport error; each failure lowers it by one, so
    // the fetch after the last failure works again.
    int fetchFailures = 0;
    int fetches = 0;
    QList<SavedCall> saves;
    // The gate is a local object of the test while the server lives longer. QPointer turns null
    // when the gate is destroyed, and a null gate lets fetches straight through.
    QPointer<Gate> gate;
};

// The server is taken by value, so the coroutine keeps it alive while suspended at the gate.
// Failures are checked before the order is looked up, and an unknown order gives a 404 rather than
// an empty order.
QCoro::Task<OrderDetails> fakeFetch(std::shared_ptr<FakeServer> server, qint64 orderId)
{
    // Counted before the gate, so a test can see that a fetch has begun while it is still held up.
    ++server->fetches;
    if (server->gate && !server->gate->isOpen) {
        auto opened = qCoro(server->gate.data(), &Gate::opened);
        co_await opened;
    }
    if (server->fetchFailures > 0) {
        --server->fetchFailures;
        throw TransportException(QStringLiteral("connection refused"));
    }
    if (!server->orders.contains(orderId)) throw HttpStatusException(404, QStringLiteral("order/byId"));
    co_return server->orders.value(orderId);
}

// Answers with the next listed outcome. The networkOnly flag and the mutation id are only recorded
// here and do not change the answer.
QCoro::Task<SaveResult> fakeSave(std::shared_ptr<FakeServer> server, OrderDetails order, bool networkOnly,
                                 QString mutationId)
{
    server->saves.append({order, networkOnly, mutationId});
    SaveResult result;
    result.outcome = SaveOutcome::sentOnline;
    if (!server->outcomes.empty()) {
        result.outcome = server->outcomes.front();
        server->outcomes.pop_front();
    }
    if (result.outcome == SaveOutcome::sentOnline) {
        // An accepted order replaces the stored one, so the next fetch returns its lines with
        // their new course numbers. Any other outcome leaves the server's order untouched, as a
        // refused save should.
        server->orders[order.id] = order;
        result.order = order;
    }
    co_return result;
}

// A line with the given course number. In these tests 0 marks a line still waiting to be released,
// and a positive number one that has already gone out.
OrderDish line(const QString& identifier, double orderOfSubmission)
{
    OrderDish dish;
    dish.name = QStringLiteral("Борщ");
    dish.guidIdentifier = identifier;
    dish.quantity = 1;
    dish.orderOfSubmission = orderOfSubmission;
    return dish;
}

// The id is overwritten after createNew() because the scheduler accepts only orders with a
// positive id, which stands for an order already saved on the server.
OrderDetails orderWith(qint64 id, QList<OrderDish> dishes)
{
    OrderDetails order = OrderDetails::createNew();
    order.id = id;
    order.dishes = std::move(dishes);
    return order;
}

// Counts buffered log lines that contain the text. Tests pass only the fixed start of a message,
// up to its opening bracket, so the details after it may vary. The count covers one test, since
// init() resets the log.
int countLogLines(const QString& text)
{
    const QStringList lines = EventLog::instance().bufferedLines();
    return static_cast<int>(
        std::count_if(lines.cbegin(), lines.cend(), [&text](const QString& l) { return l.contains(text); }));
}

// The raw stored text, read past the scheduler, so tests can tell what was written from what is
// only in memory.
QString storedJobs()
{
    return Prefs::getString(PrefKeys::deferredReleaseJobs);
}

} // namespace

class TestDeferredRelease : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Null until scheduler() is first called in a test.
    std::unique_ptr<DeferredReleaseScheduler> scheduler_;
    std::shared_ptr<FakeServer> server_;
    // The scheduler's idea of the current time; it moves only when a test assigns it.
    QDateTime now_;

    // A scheduler on the fake server whose clock reads now_.
    DeferredReleaseScheduler& scheduler()
    {
        // Built on first use rather than in init(), so a test can put its own text into the store
        // before the scheduler exists.
        if (!scheduler_) {
            scheduler_ = std::make_unique<DeferredReleaseScheduler>();
            // The clock reads the member at each call instead of copying it, so moving now_ takes
            // effect on the existing scheduler.
            scheduler_->setClock([this]() { return now_; });
            auto server = server_;
            scheduler_->setFetch([server](qint64 id) { return fakeFetch(server, id); });
            scheduler_->setSave([server](OrderDetails order, bool networkOnly, QString mutationId) {
                return fakeSave(server, std::move(order), networkOnly, std::move(mutationId));
            });
        }
        return *scheduler_;
    }

    // A job for order 7 due in a minute, and the clock moved past it.
    DeferredReleaseJob scheduleDueJob(const QStringList& ids = {QStringLiteral("a")})
    {
        // The job must be scheduled before the clock moves, because a release time that is not in
        // the future is refused. Due at +60 s with the clock then at +61 s, it is one second
        // overdue.
        test::waitFor(scheduler().schedule(ids, 7, now_.addSecs(60)));
        // A new job goes to the end of the list, so last() is the one just added. The copy keeps
        // its mutation id available after the job itself has been removed.
        const DeferredReleaseJob job = scheduler().jobs().last();
        now_ = now_.addSecs(61);
        return job;
    }

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
    }

    // The stored jobs are removed and the old scheduler dropped, so the next one starts from an
    // empty list.
    void init()
    {
        EventLog::instance().resetForTest();
        test::waitFor(Prefs::removeAsync(PrefKeys::deferredReleaseJobs));
        scheduler_.reset();
        server_ = std::make_shared<FakeServer>();
        // The 250 ms are there to show that milliseconds survive storing: 18:30:00.250 plus 1200 s
        // must be written as 18:50:00.250.
        now_ = QDateTime(QDate(2026, 12, 15), QTime(18, 30, 0, 250));
    }

    void cleanupTestCase() { Prefs::resetForTest(); }

    void scheduleReplacesTheOrdersPreviousJob()
    {
        auto& s = scheduler();
        QSignalSpy changed(&s, &DeferredReleaseScheduler::jobsChanged);
        test::waitFor(s.schedule({QStringLiteral("a"), QStringLiteral("b")}, 7, now_.addSecs(600)));
        test::waitFor(s.schedule({QStringLiteral("x")}, 8, now_.addSecs(900)));
        const QString firstMutation = s.jobs().first().mutationId;
        // Repeated and empty identifiers are dropped, so {c, c, empty} is kept as {c}. The new job
        // replaces the whole earlier one for order 7 instead of merging with its lines a and b.
        test::waitFor(s.schedule({QStringLiteral("c"), QStringLiteral("c"), QString()}, 7, now_.addSecs(1200)));

        const auto jobs = s.jobs();
        QCOMPARE(jobs.size(), 2);
        // Order 8 now comes first: the old job of order 7 was taken out and its replacement
        // appended.
        QCOMPARE(jobs.at(0).orderId, 8);
        QCOMPARE(jobs.at(1).orderId, 7);
        QCOMPARE(jobs.at(1).lineIdentifiers, QStringList{QStringLiteral("c")});
        QVERIFY(!jobs.at(1).mutationId.isEmpty());
        // A replacement is a different change to the order, so it must not reuse the id of the job
        // it replaces.
        QVERIFY(jobs.at(1).mutationId != firstMutation);
        QVERIFY(changed.count() >= 3);

        // Stored with the four keys, local time without a zone.
        const Json stored = parseJson(storedJobs());
        QCOMPARE(stored.size(), std::size_t{2});
        const Json& last = stored.at(1);
        QCOMPARE(last.size(), std::size_t{4});
        QCOMPARE(last.at("orderId").get<qint64>(), 7);
        QCOMPARE(toQString(last.at("releaseAt").get<std::string>()), QStringLiteral("2026-12-15T18:50:00.250"));
        QCOMPARE(toQString(last.at("mutationId").get<std::string>()), jobs.at(1).mutationId);

        // A new run reads the same jobs back.
        DeferredReleaseScheduler again;
        QCOMPARE(again.jobs(), jobs);
    }

    void scheduleRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("message");
        const QString needOrder = QStringLiteral("Для расписания нужен сохранённый заказ и позиции");
        const QString needFuture = QStringLiteral("Время выпуска должно быть в будущем");
        QTest::newRow("unsaved order") << QStringList{QStringLiteral("a")} << qint64(-1) << 60 << needOrder;
        QTest::newRow("order 0") << QStringList{QStringLiteral("a")} << qint64(0) << 60 << needOrder;
        QTest::newRow("no lines") << QStringList{} << qint64(7) << 60 << needOrder;
        // Empty identifiers are dropped before the check, so a list holding nothing else counts as
        // no lines.
        QTest::newRow("only empty lines") << QStringList{QString(), QString()} << qint64(7) << 60 << needOrder;
        // An offset of 0 is refused as well: the release time has to be strictly later than the
        // clock.
        QTest::newRow("now") << QStringList{QStringLiteral("a")} << qint64(7) << 0 << needFuture;
        QTest::newRow("past") << QStringList{QStringLiteral("a")} << qint64(7) << -1 << needFuture;
    }

    void scheduleRefusesBadArguments()
    {
        QFETCH(QStringList, ids);
        QFETCH(qint64, orderId);
        QFETCH(int, offsetSeconds);
        QFETCH(QString, message);
        auto& s = scheduler();
        try {
            test::waitFor(s.schedule(ids, orderId, now_.addSecs(offsetSeconds)));
            QFAIL("expected an argument error");
        } catch (const ArgumentException& e) {
            QCOMPARE(e.toString(), message);
        }
        // A refused call must leave no trace, neither in memory nor in the store.
        QVERIFY(s.jobs().isEmpty());
        QCOMPARE(storedJobs(), QStringLiteral("[]"));
    }

    // One row is broken JSON; the other two parse correctly but are not a list, and must be
    // handled the same way.
    void unreadableStoreIsClearedAndLoggedOnce_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << QStringLiteral("[{\"orderId\": 7,");
        QTest::newRow("object") << QStringLiteral("{\"orderId\": 7}");
        QTest::newRow("number") << QStringLiteral("42");
    }

    void unreadableStoreIsClearedAndLoggedOnce()
    {
        QFETCH(QString, stored);
        Prefs::saveString(PrefKeys::deferredReleaseJobs, stored);
        auto& s = scheduler();
        QVERIFY(s.jobs().isEmpty());
        test::waitFor(s.processDue());
        test::waitFor(s.cancelForOrder(7));
        QVERIFY(s.jobs().isEmpty());
        QCOMPARE(storedJobs(), QStringLiteral("[]"));
        // Several calls touch the list after the damage is found, yet it is logged once, because
        // the store has been replaced with an empty list by then.
        QCOMPARE(countLogLines(QStringLiteral("DeferredReleaseScheduler: повреждённое хранилище очищено (")), 1);
        QCOMPARE(server_->fetches, 0);
    }

    // Nine entries are stored and two survive. The seven dropped ones are a bare number, a text
    // order id, missing lines, an unreadable time, an empty mutation id, order id 0, and a list
    // with no usable line identifier.
    void damagedEntriesAreSkippedAndTheListRewritten()
    {
        const QString good = QStringLiteral(
            R"({"orderId":7,"lineIdentifiers":["a","b"],"releaseAt":"2026-12-15T19:00:00.000","mutationId":"m-7"})");
        const QString stored = QStringLiteral("[") + good + QStringLiteral(R"(,
            5,
            {"orderId":"8","lineIdentifiers":["a"],"releaseAt":"2026-12-15T19:00:00.000","mutationId":"m"},
            {"orderId":9,"releaseAt":"2026-12-15T19:00:00.000","mutationId":"m"},
            {"orderId":10,"lineIdentifiers":["a"],"releaseAt":"tomorrow","mutationId":"m"},
            {"orderId":11,"lineIdentifiers":["a"],"releaseAt":"2026-12-15T19:00:00.000","mutationId":""},
            {"orderId":0,"lineIdentifiers":["a"],"releaseAt":"2026-12-15T19:00:00.000","mutationId":"m"},
            {"orderId":12,"lineIdentifiers":["",3,null],"releaseAt":"2026-12-15T19:00:00.000","mutationId":"m"},
            {"orderId":13.7,"lineIdentifiers":["c",4,"c","d"],"releaseAt":"2026-12-15T19:00:00.123456","mutationId":"m-13"}
        ])");
        Prefs::saveString(PrefKeys::deferredReleaseJobs, stored);

        const auto jobs = scheduler().jobs();
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.at(0).orderId, 7);
        QCOMPARE(jobs.at(0).lineIdentifiers, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(jobs.at(0).releaseAt, QDateTime(QDate(2026, 12, 15), QTime(19, 0)));
        // The last entry is repaired rather than dropped: 13.7 is cut to 13, the lines {c, 4, c,
        // d} become {c, d}, and .123456 s is cut to 123 ms.
        QCOMPARE(jobs.at(1).orderId, 13);
        QCOMPARE(jobs.at(1).lineIdentifiers, (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
        QCOMPARE(jobs.at(1).releaseAt, QDateTime(QDate(2026, 12, 15), QTime(19, 0, 0, 123)));
        QCOMPARE(countLogLines(QStringLiteral("DeferredReleaseScheduler: пропущено повреждённое задание (")), 7);

        const Json rewritten = parseJson(storedJobs());
        QCOMPARE(rewritten.size(), std::size_t{2});
        QVERIFY(rewritten.at(0) == parseJson(good));
        QCOMPARE(toQString(rewritten.at(1).at("mutationId").get<std::string>()), QStringLiteral("m-13"));
    }

    void jobAlreadyReleasedElsewhereIsRemovedWithoutSaving()
    {
        // Line a is already at course 1 and "gone" is not in the order, so the job has nothing to
        // release. Line b is still at 0 but does not belong to the job, so it must not cause a
        // save.
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 1), line(QStringLiteral("b"), 0)});
        scheduleDueJob({QStringLiteral("a"), QStringLiteral("gone")});
        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->fetches, 1);
        QVERIFY(server_->saves.isEmpty());
        QVERIFY(scheduler().jobs().isEmpty());
        QCOMPARE(storedJobs(), QStringLiteral("[]"));
    }

    void jobNotYetDueIsLeftAlone()
    {
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        test::waitFor(scheduler().schedule({QStringLiteral("a")}, 7, now_.addSecs(60)));
        now_ = now_.addSecs(59);
        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->fetches, 0);
        QCOMPARE(scheduler().jobs().size(), 1);
        now_ = now_.addSecs(1); // exactly at the planned time
        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->saves.size(), 1);
        QVERIFY(scheduler().jobs().isEmpty());
    }

    // A conflict is tried once more within the same pass, hence two saves in both conflict rows.
    // Only sentOnline finishes a job; queuedOffline keeps it just as a failure does. With no
    // network the fetch throws, so no save is made.
    void releaseOutcomes_data()
    {
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<int>("fetchFailures");
        QTest::addColumn<int>("expectedSaves");
        QTest::addColumn<bool>("kept");
        const auto o = [](SaveOutcome x) { return static_cast<int>(x); };
        QTest::newRow("sent") << QList<int>{o(SaveOutcome::sentOnline)} << 0 << 1 << false;
        QTest::newRow("conflict, then sent")
            << QList<int>{o(SaveOutcome::conflict), o(SaveOutcome::sentOnline)} << 0 << 2 << false;
        QTest::newRow("conflict twice") << QList<int>{o(SaveOutcome::conflict), o(SaveOutcome::conflict)} << 0 << 2
                                        << true;
        QTest::newRow("failed") << QList<int>{o(SaveOutcome::failed)} << 0 << 1 << true;
        QTest::newRow("queued offline") << QList<int>{o(SaveOutcome::queuedOffline)} << 0 << 1 << true;
        QTest::newRow("no network") << QList<int>{} << 1 << 0 << true;
    }

    void releaseOutcomes()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(int, fetchFailures);
        QFETCH(int, expectedSaves);
        QFETCH(bool, kept);
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        for (int x : outcomes)
            server_->outcomes.push_back(static_cast<SaveOutcome>(x));
        server_->fetchFailures = fetchFailures;
        const DeferredReleaseJob job = scheduleDueJob();

        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->saves.size(), expectedSaves);
        QCOMPARE(scheduler().jobs().size(), kept ? 1 : 0);
        QCOMPARE(parseJson(storedJobs()).size(), std::size_t(kept ? 1 : 0));
        QVERIFY(!scheduler().isProcessing());
        // A pass that keeps the job logs one failure for it, even when it made two attempts.
        QCOMPARE(countLogLines(QStringLiteral("DeferredReleaseScheduler: выпуск order=7 не удался (")), kept ? 1 : 0);
        if (!kept) return;

        // The kept job goes out at the next pass once the server takes it.
        server_->outcomes.clear();
        // With the list empty the fake server accepts saves again, and the single fetch failure
        // has been used up. The clock has not moved: a kept job stays due, and it goes out under
        // its original mutation id.
        test::waitFor(scheduler().processDue());
        QVERIFY(scheduler().jobs().isEmpty());
        QCOMPARE(server_->orders.value(7).dishes.first().orderOfSubmission, 1.0);
        QCOMPARE(server_->saves.last().mutationId, job.mutationId);
    }

    // Two passes of two attempts each: conflict, conflict, then conflict, sent. Each attempt
    // fetches the order afresh, which gives four fetches for four saves. The constant id is what
    // lets a server recognise the repeats as one change.
    void everySaveOfAJobCarriesItsMutationId()
    {
        OrderDish target = line(QStringLiteral("a"), 0);
        target.modifiers.push_back(line(QStringLiteral("mod-new"), 0));
        target.modifiers.push_back(line(QStringLiteral("mod-sent"), 2));
        target.conditions.push_back(line(QStringLiteral("cond"), 0));
        server_->orders[7] = orderWith(7, {target, line(QStringLiteral("other"), 0), line(QStringLiteral("b"), 0)});
        server_->outcomes = {SaveOutcome::conflict, SaveOutcome::conflict, SaveOutcome::conflict,
                             SaveOutcome::sentOnline};
        const DeferredReleaseJob job = scheduleDueJob({QStringLiteral("a"), QStringLiteral("b")});

        test::waitFor(scheduler().processDue());
        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->saves.size(), 4);
        QCOMPARE(server_->fetches, 4);
        for (const SavedCall& call : std::as_const(server_->saves)) {
            QCOMPARE(call.mutationId, job.mutationId);
            QVERIFY(call.networkOnly);
        }
        const OrderDetails sent = server_->saves.last().order;
        QCOMPARE(sent.dishes.at(0).orderOfSubmission, 1.0);
        QCOMPARE(sent.dishes.at(0).modifiers.at(0).orderOfSubmission, 1.0);
        // Release reaches into modifiers and conditions, but raises only those still at 0. The
        // modifier already at 2 keeps its number, and the line "other", which the job does not
        // name, stays at 0.
        QCOMPARE(sent.dishes.at(0).modifiers.at(1).orderOfSubmission, 2.0);
        QCOMPARE(sent.dishes.at(0).conditions.at(0).orderOfSubmission, 1.0);
        QCOMPARE(sent.dishes.at(1).orderOfSubmission, 0.0);
        QCOMPARE(sent.dishes.at(2).orderOfSubmission, 1.0);
        QVERIFY(scheduler().jobs().isEmpty());
    }

    void releaseNowNeedsASavedOrderAndLines_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("orderId");
        QTest::newRow("unsaved order") << QStringList{QStringLiteral("a")} << qint64(-1);
        QTest::newRow("order 0") << QStringList{QStringLiteral("a")} << qint64(0);
        QTest::newRow("no lines") << QStringList{QString()} << qint64(7);
    }

    // The refusal is reported as false, not as an exception as in schedule(), and comes before any
    // request is made.
    void releaseNowNeedsASavedOrderAndLines()
    {
        QFETCH(QStringList, ids);
        QFETCH(qint64, orderId);
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        QVERIFY(!test::waitFor(scheduler().releaseNow(ids, orderId)));
        QCOMPARE(server_->fetches, 0);
        QVERIFY(server_->saves.isEmpty());
    }

    void releaseNowSendsWithoutStoringAJob()
    {
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        test::waitFor(scheduler().schedule({QStringLiteral("a")}, 7, now_.addSecs(600)));
        const QString planned = scheduler().jobs().first().mutationId;
        QVERIFY(test::waitFor(scheduler().releaseNow({QStringLiteral("a")}, 7)));
        QCOMPARE(server_->saves.size(), 1);
        QVERIFY(!server_->saves.first().mutationId.isEmpty());
        // An immediate release is a change of its own, so it must not go out under the planned
        // job's id.
        QVERIFY(server_->saves.first().mutationId != planned);
        QCOMPARE(scheduler().jobs().size(), 1); // the caller cancels it

        // The planned job finds nothing left at course 0 and goes without a save.
        now_ = now_.addSecs(600);
        // The clock is now exactly at the planned time, so the job runs, but the fetch returns the
        // order as releaseNow() left it, with line a at course 1.
        test::waitFor(scheduler().processDue());
        QCOMPARE(server_->saves.size(), 1);
        QVERIFY(scheduler().jobs().isEmpty());
    }

    void overlappingPassesArePrevented()
    {
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        Gate gate;
        server_->gate = &gate;
        scheduleDueJob();

        // The pass runs up to the closed gate before control comes back here, so it is already
        // marked as processing with one fetch counted. The task is kept to be awaited after the
        // gate opens.
        auto first = scheduler().processDue();
        QVERIFY(scheduler().isProcessing());
        QCOMPARE(server_->fetches, 1);
        test::waitFor(scheduler().processDue()); // returns at once
        QCOMPARE(server_->fetches, 1);
        QVERIFY(scheduler().isProcessing());

        gate.open();
        test::waitFor(std::move(first));
        QVERIFY(!scheduler().isProcessing());
        QCOMPARE(server_->fetches, 1);
        QCOMPARE(server_->saves.size(), 1);
        QVERIFY(scheduler().jobs().isEmpty());
    }

    // The pass is held in the fetch for order 7 when order 8 is cancelled. One fetch in total
    // shows that the pass checks that a job is still listed before starting it, rather than
    // trusting the list it began with.
    void jobCancelledDuringAPassIsNotReleased()
    {
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        server_->orders[8] = orderWith(8, {line(QStringLiteral("b"), 0)});
        Gate gate;
        server_->gate = &gate;
        test::waitFor(scheduler().schedule({QStringLiteral("a")}, 7, now_.addSecs(60)));
        test::waitFor(scheduler().schedule({QStringLiteral("b")}, 8, now_.addSecs(60)));
        now_ = now_.addSecs(61);

        auto pass = scheduler().processDue();
        test::waitFor(scheduler().cancelForOrder(8));
        gate.open();
        test::waitFor(std::move(pass));
        QCOMPARE(server_->fetches, 1);
        QCOMPARE(server_->saves.size(), 1);
        QCOMPARE(server_->saves.first().order.id, 7);
        QVERIFY(scheduler().jobs().isEmpty());
    }

    void cancelForOrderDropsOnlyThatOrder()
    {
        auto& s = scheduler();
        test::waitFor(s.schedule({QStringLiteral("a")}, 7, now_.addSecs(60)));
        test::waitFor(s.schedule({QStringLiteral("b")}, 8, now_.addSecs(60)));
        QSignalSpy changed(&s, &DeferredReleaseScheduler::jobsChanged);
        test::waitFor(s.cancelForOrder(9));
        // Cancelling an order that has no job changes nothing, so no signal is sent.
        QCOMPARE(changed.count(), 0);
        test::waitFor(s.cancelForOrder(7));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.jobs().size(), 1);
        QCOMPARE(s.jobs().first().orderId, 8);
        QCOMPARE(parseJson(storedJobs()).size(), std::size_t{1});
    }

    void startRunsAPassNowAndThenOnTheTimer()
    {
        auto& s = scheduler();
        // A short interval set before start(), so that the timer passes come within the test's
        // waiting time.
        s.setInterval(std::chrono::milliseconds(20));
        server_->orders[7] = orderWith(7, {line(QStringLiteral("a"), 0)});
        server_->orders[8] = orderWith(8, {line(QStringLiteral("b"), 0)});
        test::waitFor(s.schedule({QStringLiteral("a")}, 7, now_.addSecs(60)));
        test::waitFor(s.schedule({QStringLiteral("b")}, 8, now_.addSecs(120)));
        // Order 7 is due exactly now and order 8 a minute later, so the first pass may release
        // only one of them.
        now_ = now_.addSecs(60);

        s.start();
        QVERIFY(s.timerRunning());
        QTRY_COMPARE(s.jobs().size(), 1);
        QCOMPARE(s.jobs().first().orderId, 8);
        s.start(); // a second start keeps the one timer
        // Nothing calls processDue() after the clock moves, so order 8 has to go out on a timer
        // pass.
        now_ = now_.addSecs(60);
        QTRY_VERIFY(s.jobs().isEmpty());
        QCOMPARE(server_->saves.size(), 2);
    }

    void processWideInstanceIsOne()
    {
        QCOMPARE(&DeferredReleaseScheduler::instance(), &DeferredReleaseScheduler::instance());
        // The tests use schedulers of their own, so the shared instance has never been started;
        // merely asking for it must not start its timer.
        QVERIFY(!DeferredReleaseScheduler::instance().timerRunning());
    }
};

// Runs with a QCoreApplication and no GUI, which still gives the timers and coroutines an event
// loop. The moc file is included below because the Q_OBJECT classes are defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDeferredRelease)
#include "tst_deferred_release.moc"
