#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace zarn {

// Records one event as a line of the terminal's log file "{timestamp} {message}".
// Never throws, never waits on disk: lines are buffered and appended in batches.
void log(const QString& message);

// What a line shows of a long text (a body, a list, a document): its start and its length, so that
// the log never holds whole order lists or menus.
QString logExcerpt(const QString& text, qsizetype limit = 300);

// Starts the log file for this run (a new banner replaces the previous content). Called once at
// start without being awaited; lines logged before it are kept and written afterwards.
QCoro::Task<> initFileLogger();

class EventLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxBufferedLines = 3000;
    static constexpr int kFlushDelayMs = 400;
    static inline const QString kFileName = QStringLiteral("zarn_log.txt");

    // Appends bytes to the file at path; answers whether it worked. Replaceable for tests.
    using Appender = std::function<QCoro::Task<bool>(QString path, QByteArray data)>;

    static EventLog& instance();

    void log(const QString& message);
    QCoro::Task<> initFileLogger();

    // "2026-12-15T01:48:54.123", with three more digits only when the microseconds are not zero.
    static QString timestamp(const QDateTime& when);

    // Writes every buffered line now, after a batch already being written; completes when they
    // are in the file (quit).
    QCoro::Task<> flush();

    QString filePath() const { return filePath_; }
    QStringList bufferedLines() const;
    bool writeInProgress() const { return writing_; }
    bool flushPending() const { return flushPending_; }

    void setAppender(Appender appender);
    // Forgets the file, the buffer and any replaced appender (tests).
    void resetForTest();

Q_SIGNALS:
    // A batch has been appended (or given up).
    void batchWritten();

public:
    // A logged message and when, made into a line only when it is written: the caller's thread does
    // no more than take the time and keep the message.
    struct Entry
    {
        qint64 msecsSinceEpoch;
        QString message;
    };

private:
    EventLog() = default;

    void scheduleFlush();
    QCoro::Task<> flushLog();
    void forwardToDebugLog();

    std::deque<Entry> buffer_;
    // Leading entries of the buffer already sent to the debug log (before the file exists).
    std::size_t forwarded_ = 0;
    QString filePath_;
    bool flushPending_ = false;
    bool writing_ = false;
    Appender appender_;
    quint64 generation_ = 0;
};

} // namespace zarn
