/*
 * Tests how order drafts are debounced, written, discarded and restored, mostly without waiting
 * for real time. The repository gets hand-driven timers and a fixed clock. An edit is scheduled,
 * advance() fires the timer, and the write then runs on an asynchronous chain that the tests wait
 * for before they read the preferences or call restoreDraft(). Each test starts with a new
 * directory, store, timer set and repository, and only the last one uses the default timer.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/draft_envelope.h"
#include "data/order_repository.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace zarn;

namespace {

// One-shot timers driven by hand: time moves only when the test says so.
class ManualTimers
{
public:
    // The due time is absolute on the manual clock, while delay keeps the value that was asked
    // for. An entry can still run as long as it is not cancelled and its callback is not empty.
    struct Entry
    {
        qint64 due = 0;
        std::function<void()> fire;
        bool cancelled = false;
        qint64 delay = 0;
    };

    // The returned function keeps a pointer to this object, which must therefore outlive any
    // repository that may still start a timer through it.
    OrderRepository::OneShotTimer factory()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            auto entry = std::make_shared<Entry>(Entry{now_ + delay.count(), std::move(fire), false, delay.count()});
            entries_.append(entry);
            // The cancel function shares ownership of the entry, so calling it stays valid after
            // the timer has run or the list has been dropped.
            return std::function<void()>([entry]() { entry->cancelled = true; });
        };
    }

    // Moves the clock forward and runs what falls due on the way, earliest first. Before each
    // callback the clock stands at that timer's due time, so a timer started inside it counts from
    // there and also runs in this call if it still fits.
    void advance(qint64 ms)
    {
        const qint64 until = now_ + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& e : std::as_const(entries_)) {
                // The strict comparison lets the timer that was started first win when two are due
                // at the same time.
                if (!e->cancelled && e->fire && e->due <= until && (!next || e->due < next->due)) next = e;
            }
            if (!next) break;
            now_ = next->due;
            // The callback is taken out before it is called, so the entry cannot fire twice. The
            // list is scanned afresh on the next pass, which allows the callback to add timers.
            auto fire = std::move(next->fire);
            next->fire = nullptr;
            fire();
        }
        // The full span counts as elapsed even if no timer was due.
        now_ = until;
    }

    int started() const { return static_cast<int>(entries_.size()); }
    // With no timer started yet the result is -1, which no real delay would give.
    qint64 lastDelay() const { return entries_.isEmpty() ? -1 : entries_.last()->delay; }

private:
    qint64 now_ = 0;
    QList<std::shared_ptr<Entry>> entries_;
};

// The guid is the same each time, so the comment alone tells which of several writes was kept.
OrderDetails orderWithComment(const QString& comment)
{
    OrderDetails order = OrderDetails::createNew();
    order.guid = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    order.guidClient = order.guid;
    order.comment = comment;
    return order;
}

// A file that cannot be read gives an empty string, which the caller has to check for.
QString readFixture(const QString& name)
{
    QFile file(QStringLiteral(DATA_DIR "/datalayer2/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Matches part of a line, so a test can leave out details that vary, such as the text of a parser
// error.
bool logContains(const QString& fragment)
{
    const QStringList lines = EventLog::instance().bufferedLines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(fragment); });
}

} // namespace

// Drafts of the order being edited: the debounce, the serial chain, and what restore accepts.
class TestOrderRepository : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<OrderRepository> repo_;
    ManualTimers timers_;

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        // Drops the timers of the previous test and sets the manual clock back to zero.
        timers_ = ManualTimers();
        repo_ = std::make_unique<OrderRepository>();
        repo_->setTimer(timers_.factory());
        // A fixed time, down to the millisecond, lets the saved timestamp be compared exactly.
        repo_->setClock([]() { return QDateTime(QDate(2026, 12, 15), QTime(3, 4, 5, 678)); });
    }

    void cleanup()
    {
        // The repository goes first, since it uses both the timers and the preferences. The
        // preferences are then closed before their directory is removed.
        repo_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    void draftKeyEndsInPointAndEmployeeId()
    {
        // Drafts are found again by this key, so changing its form would leave those already
        // stored out of reach.
        QCOMPARE(OrderRepository::draftKey(7), QStringLiteral("orderDraft.7"));
        QCOMPARE(OrderRepository::draftKey(1234), QStringLiteral("orderDraft.1234"));
    }

    // Nine steps of 100 ms put the last edit at 900, so its timer is due at 1700. Advancing by 799
    // stops at 1699 with nothing written, and one more millisecond fires it.
    void burstOfEditsGivesOneWriteAfterTheLast()
    {
        QSignalSpy ops(repo_.get(), &OrderRepository::draftOperationFinished);
        for (int i = 0; i < 10; ++i) {
            repo_->scheduleDraftSave(orderWithComment(QStringLiteral("edit %1").arg(i)), 7);
            if (i < 9) timers_.advance(100);
        }
        QCOMPARE(timers_.lastDelay(), 800);
        timers_.advance(799);
        QCOMPARE(ops.count(), 0);
        QVERIFY(!Prefs::contains(OrderRepository::draftKey(7)));
        timers_.advance(1);
        // The timer only starts the write, which finishes later in the event loop, hence the
        // retry.
        QTRY_COMPARE(ops.count(), 1);
        QVERIFY(repo_->draftChainIdle());
        QVERIFY(!repo_->draftTimerPending());

        const Json stored = parseJson(Prefs::getString(OrderRepository::draftKey(7)));
        QCOMPARE(stored["schemaVersion"].get<int>(), 1);
        QCOMPARE(stored["employeeId"].get<int>(), 7);
        QCOMPARE(toQString(stored["savedAt"].get<std::string>()), QStringLiteral("2026-12-15T03:04:05.678"));
        QCOMPARE((OrderDetails::fromJson(stored["order"]).comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("edit 9")));
        QCOMPARE((repo_->restoreDraft(7)->comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("edit 9")));
    }

    void scheduledDraftTakesTheOrderWhenTheWriteRuns()
    {
        OrderDetails order = orderWithComment(QStringLiteral("first"));
        bool nothingToKeep = false;
        // Captures by reference, so the repository sees the order as it is when the function is
        // called and not as it was at scheduling.
        const auto current = [&]() -> std::optional<OrderDetails> {
            if (nothingToKeep) return std::nullopt;
            return order;
        };
        repo_->scheduleDraftSave(current, 7);
        order.comment = QStringLiteral("edited after the schedule");
        timers_.advance(800);
        QTRY_VERIFY(repo_->draftChainIdle());
        QCOMPARE((repo_->restoreDraft(7)->comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("edited after the schedule")));

        // A source with nothing left to keep writes nothing and leaves the stored draft.
        QSignalSpy ops(repo_.get(), &OrderRepository::draftOperationFinished);
        nothingToKeep = true;
        repo_->scheduleDraftSave(current, 7);
        timers_.advance(800);
        QTRY_COMPARE(ops.count(), 1);
        // Having nothing to keep counts as success: the operation still reports its end, with
        // true.
        QVERIFY(ops.first().at(1).toBool());
        QCOMPARE((repo_->restoreDraft(7)->comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("edited after the schedule")));
    }

    void discardRightAfterScheduleLeavesNoDraft()
    {
        // Stores a draft first, so the discard has to remove an existing one as well as stop the
        // pending write.
        QVERIFY(test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("older")), 7)));
        repo_->scheduleDraftSave(orderWithComment(QStringLiteral("newer")), 7);
        QVERIFY(test::waitFor(repo_->discardDraft(7)));
        QVERIFY(!repo_->draftTimerPending());
        // Far beyond the 800 ms delay, so a timer that had not been cancelled would fire here and
        // bring the draft back.
        timers_.advance(5000);
        QTRY_VERIFY(repo_->draftChainIdle());
        QVERIFY(!Prefs::contains(OrderRepository::draftKey(7)));
        QVERIFY(!repo_->restoreDraft(7).has_value());
    }

    void flushWritesAtOnceAndCancelsTheTimer()
    {
        repo_->scheduleDraftSave(orderWithComment(QStringLiteral("debounced")), 3);
        // The flushed order replaces the scheduled one, whose timer must not fire afterwards.
        QVERIFY(test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("flushed")), 3)));
        QCOMPARE((repo_->restoreDraft(3)->comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("flushed")));
        timers_.advance(5000);
        QTRY_VERIFY(repo_->draftChainIdle());
        // The late debounced write must not overwrite the flushed state.
        QCOMPARE((repo_->restoreDraft(3)->comment).value_or(QStringLiteral("<none>")),
                 QString(QStringLiteral("flushed")));
    }

    void draftsAreKeptPerEmployee()
    {
        QVERIFY(test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("of 3")), 3)));
        QVERIFY(test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("of 4")), 4)));
        // Discarding the draft of 3 must leave that of 4 alone.
        QVERIFY(test::waitFor(repo_->discardDraft(3)));
        QVERIFY(!repo_->restoreDraft(3).has_value());
        QCOMPARE((repo_->restoreDraft(4)->comment).value_or(QStringLiteral("<none>")), QString(QStringLiteral("of 4")));
    }

    void failedWriteIsLoggedAndTheChainGoesOn()
    {
        // A closed store refuses every change.
        Prefs::resetForTest();
        // The failure arrives as false and a log line, not as an exception out of the wait.
        QVERIFY(!test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("lost")), 7)));
        QVERIFY(logContains(QStringLiteral("OrderRepository draft op error: ")));
        test::waitFor(Prefs::init());
        // The failed write must not block the chain: the next one has to run and succeed.
        QVERIFY(test::waitFor(repo_->flushDraft(orderWithComment(QStringLiteral("kept")), 7)));
        QCOMPARE((repo_->restoreDraft(7)->comment).value_or(QStringLiteral("<none>")), QString(QStringLiteral("kept")));
    }

    // The change column names the damage that restoreValidates() does to a good envelope, with an
    // empty string for none. The logged column holds the expected part of the log line. For
    // damaged drafts it stops at the opening bracket, because the reason that follows differs from
    // case to case.
    void restoreValidates_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("asEmployee");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("logged");
        QTest::newRow("valid") << QString() << qint64(7) << true << QString();
        QTest::newRow("foreign employee")
            << QStringLiteral("employee5") << qint64(7) << false
            << QStringLiteral("OrderRepository: черновик под чужим employeeId (key=7, envelope=5) — удаляю");
        QTest::newRow("schema version 2")
            << QStringLiteral("version2") << qint64(7) << false
            << QStringLiteral("OrderRepository: несовместимая версия черновика (2) — удаляю");
        QTest::newRow("truncated text") << QStringLiteral("truncate") << qint64(7) << false
                                        << QStringLiteral("OrderRepository: повреждённый черновик emp=7 — удаляю (");
        QTest::newRow("order not an object")
            << QStringLiteral("orderText") << qint64(7) << false
            << QStringLiteral("OrderRepository: повреждённый черновик emp=7 — удаляю (");
        QTest::newRow("order without its table")
            << QStringLiteral("orderNoTable") << qint64(7) << false
            << QStringLiteral("OrderRepository: повреждённый черновик emp=7 — удаляю (");
        QTest::newRow("no schema version") << QStringLiteral("noVersion") << qint64(7) << false
                                           << QStringLiteral("OrderRepository: повреждённый черновик emp=7 — удаляю (");
        QTest::newRow("JSON array") << QStringLiteral("array") << qint64(7) << false
                                    << QStringLiteral("OrderRepository: повреждённый черновик emp=7 — удаляю (");
    }

    void restoreValidates()
    {
        QFETCH(QString, change);
        QFETCH(qint64, asEmployee);
        QFETCH(bool, restored);
        QFETCH(QString, logged);

        const QString fixture = readFixture(QStringLiteral("draft_envelope_emp7.json"));
        QVERIFY(!fixture.isEmpty());
        Json envelope = parseJson(fixture);
        QString text = dumpJson(envelope);
        if (change == QLatin1String("employee5")) envelope["employeeId"] = 5;
        if (change == QLatin1String("version2")) envelope["schemaVersion"] = 2;
        // A string that merely looks like an object, so the envelope itself stays valid JSON and
        // only the order has the wrong type.
        if (change == QLatin1String("orderText")) envelope["order"] = "{}";
        if (change == QLatin1String("orderNoTable")) envelope["order"].erase("table");
        if (change == QLatin1String("noVersion")) envelope.erase("schemaVersion");
        // The edits above change the parsed envelope, so the text has to be produced again. The
        // two cases below work on the raw fixture instead and replace the text outright.
        if (!change.isEmpty()) text = dumpJson(envelope);
        if (change == QLatin1String("truncate")) text = fixture.left(fixture.size() / 2);
        // Still valid JSON with a good envelope inside, but the top level is no longer an object.
        if (change == QLatin1String("array")) text = QStringLiteral("[") + fixture + QStringLiteral("]");
        const QString key = OrderRepository::draftKey(asEmployee);
        Prefs::saveString(key, text);

        const auto order = repo_->restoreDraft(asEmployee);
        QCOMPARE(order.has_value(), restored);
        if (restored) {
            QCOMPARE(order->id, qint64(42));
            QCOMPARE(order->number, QStringLiteral("A-17"));
            QCOMPARE((order->comment).value_or(QStringLiteral("<none>")), QString(QStringLiteral("Без цибулі 🍕")));
            QVERIFY(*order == OrderDetails::fromJson(envelope["order"]));
            // A successful restore does not use the draft up: it stays stored.
            QVERIFY(Prefs::contains(key));
            return;
        }
        QVERIFY2(logContains(logged), qPrintable(EventLog::instance().bufferedLines().join(QLatin1Char('\n'))));
        // The rejected draft is deleted through the same chain as the writes, so the key may still
        // be there when restoreDraft() returns.
        QTRY_VERIFY(repo_->draftChainIdle());
        QVERIFY(!Prefs::contains(key));
        // Deleted on the first attempt: a second one finds nothing and logs nothing new.
        const auto before = EventLog::instance().bufferedLines().size();
        QVERIFY(!repo_->restoreDraft(asEmployee).has_value());
        QCOMPARE(EventLog::instance().bufferedLines().size(), before);
    }

    void realTimerWritesAfterTheDelay()
    {
        // Gets neither the manual timers nor the fixed clock, so the delay passes in real time.
        OrderRepository repo; // the default timer
        QSignalSpy ops(&repo, &OrderRepository::draftOperationFinished);
        repo.scheduleDraftSave(orderWithComment(QStringLiteral("real")), 9);
        QVERIFY(repo.draftTimerPending());
        QVERIFY(!Prefs::contains(OrderRepository::draftKey(9)));
        // Runs the event loop, which the real timer needs in order to fire, and gives up after
        // three seconds.
        QVERIFY(ops.wait(3000));
        QCOMPARE((repo.restoreDraft(9)->comment).value_or(QStringLiteral("<none>")), QString(QStringLiteral("real")));
    }
};

QTEST_GUILESS_MAIN(TestOrderRepository)
#include "tst_order_repository.moc"
