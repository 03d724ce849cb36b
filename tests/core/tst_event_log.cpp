/*
 * Follows logged lines from the in-memory buffer of the shared EventLog into its file. log() adds
 * a line to the buffer, initFileLogger() starts a new file with a banner, and a delayed flush
 * hands the waiting lines as one batch to an appender coroutine, which some tests replace to
 * count, hold or fail the batches. Flushes and appends need a running event loop, so the tests
 * wait with waitFor(), qWait() or the QTRY macros.
 */
#include "core/event_log.h"
#include "support/gate.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;
using test::Gate;

namespace {

// Each logged line ends in a line feed, so the split leaves one empty element at the end: "a\nb\n"
// gives "a", "b" and "", and the last is dropped. Just one is removed, so a stray blank line still
// changes the count.
QStringList batchLines(const QByteArray& batch)
{
    QStringList lines = QString::fromUtf8(batch).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString messageOf(const QString& line)
{
    return line.section(QLatin1Char(' '), 1);
}

} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The log outlives each test, so lines left by one would be counted by the next.
    void init() { EventLog::instance().resetForTest(); }
    void cleanup() { EventLog::instance().resetForTest(); }

    void timestampHasIsoFormWithMilliseconds()
    {
        // The small numbers test the padding: 45 ms must come out as .045, not .45.
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 2, 45));
        QCOMPARE(EventLog::timestamp(when), QStringLiteral("2026-03-07T09:05:02.045"));
    }

    void linesHaveTimestampSpaceMessage()
    {
        log(QStringLiteral("order/update 200"));
        const QStringList lines = EventLog::instance().bufferedLines();
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} order/update 200\\n$"));
        QVERIFY2(form.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void bufferKeepsNewest3000BeforeTheFileExists()
    {
        test::TempDataDir dir;
        QList<QByteArray> batches;
        // The appender takes its arguments by value because a coroutine may suspend, and a
        // reference could then outlive what it points to.
        EventLog::instance().setAppender([&batches](QString, QByteArray data) -> QCoro::Task<bool> {
            batches.append(data);
            co_return true;
        });
        for (int i = 0; i <= EventLog::kMaxBufferedLines; ++i)
            log(QStringLiteral("line %1").arg(i));
        QCOMPARE(EventLog::instance().bufferedLines().size(), EventLog::kMaxBufferedLines);
        QCOMPARE(messageOf(EventLog::instance().bufferedLines().first()), QStringLiteral("line 1\n"));
        QVERIFY(batches.isEmpty());

        test::waitFor(initFileLogger());
        // The backlog must go out without another log() call. The batch holds exactly the buffered
        // lines, so the banner does not pass through the appender.
        QTRY_COMPARE(batches.size(), 1);
        const QStringList lines = batchLines(batches.first());
        QCOMPARE(lines.size(), EventLog::kMaxBufferedLines);
        QCOMPARE(messageOf(lines.first()), QStringLiteral("line 1"));
        QCOMPARE(messageOf(lines.last()), QStringLiteral("line 3000"));
    }

    void burstReachesTheFileInOneAppend()
    {
        test::TempDataDir dir;
        int appends = 0;
        EventLog::instance().setAppender([&appends](QString path, QByteArray data) -> QCoro::Task<bool> {
            ++appends;
            QFile f(path);
            co_return f.open(QIODevice::Append) && f.write(data) == data.size();
        });
        test::waitFor(initFileLogger());
        log(QStringLiteral("first"));
        QTest::qWait(10);
        log(QStringLiteral("second"));
        // writeInProgress() is also false while lines still wait for their flush, so it counts
        // only together with an empty buffer.
        QTRY_VERIFY(EventLog::instance().bufferedLines().isEmpty() && !EventLog::instance().writeInProgress());
        QCOMPARE(appends, 1);

        const QString text = test::readTextFile(dir.filePath(EventLog::kFileName));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("=== ZARN log started ")));
        QVERIFY(lines[0].endsWith(QStringLiteral(" ===")));
        QCOMPARE(messageOf(lines[1]), QStringLiteral("first"));
        QCOMPARE(messageOf(lines[2]), QStringLiteral("second"));
    }

    // The new file is written away from the caller's thread; what is logged meanwhile, even with a
    // flush due, follows the banner instead of being wiped by it.
    void linesLoggedWhileTheFileIsStartedFollowTheBanner()
    {
        test::TempDataDir dir;
        {
            // The inner scope closes the old file before the logger starts. Its line would make
            // four lines at the end instead of three.
            QFile previous(dir.filePath(EventLog::kFileName));
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("=== the last run ===\n");
        }
        log(QStringLiteral("before"));
        // The task is kept instead of awaited, so the next line is logged before the test has
        // waited for the start to finish. The wait after it outlasts the flush delay, which makes
        // a flush fall due.
        auto starting = initFileLogger();
        log(QStringLiteral("meanwhile"));
        QTest::qWait(EventLog::kFlushDelayMs + 50);
        test::waitFor(std::move(starting));
        QTRY_VERIFY(EventLog::instance().bufferedLines().isEmpty() && !EventLog::instance().writeInProgress());

        const QStringList lines =
            test::readTextFile(dir.filePath(EventLog::kFileName)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("=== ZARN log started ")));
        QCOMPARE(messageOf(lines[1]), QStringLiteral("before"));
        QCOMPARE(messageOf(lines[2]), QStringLiteral("meanwhile"));
    }

    void lineLoggedDuringAppendGoesInTheNextBatch()
    {
        test::TempDataDir dir;
        Gate gate;
        QList<QByteArray> batches;
        EventLog::instance().setAppender([&gate, &batches](QString, QByteArray data) -> QCoro::Task<bool> {
            batches.append(data);
            // Only the first append stops at the gate. Its batch is recorded before that, so the
            // test can count it while the write is still in progress.
            if (batches.size() == 1) co_await qCoro(&gate, &Gate::opened);
            co_return true;
        });
        test::waitFor(initFileLogger());
        log(QStringLiteral("a"));
        QTRY_VERIFY(EventLog::instance().writeInProgress());
        log(QStringLiteral("b"));
        // Waits past the flush delay, so a second append that overlapped the first would have
        // shown itself by now.
        QTest::qWait(EventLog::kFlushDelayMs + 100);
        QCOMPARE(batches.size(), 1); // the second batch waits for the first append
        gate.open();
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(batchLines(batches[0]).size(), 1);
        QCOMPARE(messageOf(batchLines(batches[0]).first()), QStringLiteral("a"));
        QCOMPARE(messageOf(batchLines(batches[1]).first()), QStringLiteral("b"));
    }

    void failedAppendDropsOnlyThatBatch()
    {
        test::TempDataDir dir;
        QList<QByteArray> batches;
        EventLog::instance().setAppender([&batches](QString, QByteArray data) -> QCoro::Task<bool> {
            batches.append(data);
            // The exception leaves through the task. The logger has to catch it and end the write,
            // or the wait for writeInProgress() to turn false would time out.
            if (batches.size() == 1) throw std::runtime_error("disk full");
            co_return true;
        });
        test::waitFor(initFileLogger());
        log(QStringLiteral("lost"));
        QTRY_COMPARE(batches.size(), 1);
        QTRY_VERIFY(!EventLog::instance().writeInProgress());
        log(QStringLiteral("kept"));
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(messageOf(batchLines(batches[1]).first()), QStringLiteral("kept"));
    }

    void restartEmptiesTheFileAndWritesANewBanner()
    {
        test::TempDataDir dir;
        test::waitFor(initFileLogger());
        log(QStringLiteral("from the first run"));
        // The line must be on disk before the restart, otherwise its absence afterwards would
        // prove nothing.
        QTRY_VERIFY(
            test::readTextFile(dir.filePath(EventLog::kFileName)).contains(QStringLiteral("from the first run")));

        EventLog::instance().resetForTest();
        test::waitFor(initFileLogger());
        const QString text = test::readTextFile(dir.filePath(EventLog::kFileName));
        QVERIFY(text.startsWith(QStringLiteral("=== ZARN log started ")));
        QVERIFY(!text.contains(QStringLiteral("from the first run")));
        // One line feed means the banner stands alone.
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
    }

    void messagesWithLineFeedsAndAnyScriptAreWrittenUnchanged()
    {
        test::TempDataDir dir;
        test::waitFor(initFileLogger());
        // Covers Cyrillic, an emoji that takes two UTF-16 units, and a line feed. The second line
        // of the message gets no timestamp of its own, since the file must contain the text
        // unbroken.
        const QString message = QStringLiteral("Ошибка: замовлення 🍕\n  at frame 1");
        log(message);
        QTRY_VERIFY(test::readTextFile(dir.filePath(EventLog::kFileName)).contains(message));
    }
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_event_log.moc"
