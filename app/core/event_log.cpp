#include "core/event_log.h"

#include "core/on_pool.h"
#include "platform/app_support_dir.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace zarn {

Q_LOGGING_CATEGORY(lcLogger, "logger")

namespace {

QString lineOf(const EventLog::Entry& entry)
{
    return EventLog::timestamp(QDateTime::fromMSecsSinceEpoch(entry.msecsSinceEpoch)) + QLatin1Char(' ') +
           entry.message + QLatin1Char('\n');
}

QByteArray batchOf(const std::vector<EventLog::Entry>& entries)
{
    QString text;
    for (const auto& entry : entries)
        text += lineOf(entry);
    return text.toUtf8();
}

void sendToDebugLog(const std::vector<EventLog::Entry>& entries)
{
    for (const auto& entry : entries)
        qDebug().noquote() << entry.message;
}

bool appendToFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    return file.write(data) == data.size();
}

// The lines are made, sent to the debug log and appended on a pool thread, so that neither the
// formatting nor a slow disk or console stalls the screen; the write-in-progress mark keeps
// batches in order.
QCoro::Task<bool> appendInBackground(QString path, std::vector<EventLog::Entry> entries, std::size_t forwarded)
{
    // Named, not a temporary inside the co_await: g++ 12 mishandles temporaries that live
    // across a suspension.
    QFuture<bool> future = QtConcurrent::run([path, entries = std::move(entries), forwarded]() {
        sendToDebugLog({entries.begin() + static_cast<std::ptrdiff_t>(forwarded), entries.end()});
        return appendToFile(path, batchOf(entries));
    });
    const bool ok = co_await future;
    co_return ok;
}

} // namespace

void log(const QString& message)
{
    EventLog::instance().log(message);
}

QString logExcerpt(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) return text;
    return text.left(limit) + QStringLiteral("… [%1 chars]").arg(text.size());
}

QCoro::Task<> initFileLogger()
{
    return EventLog::instance().initFileLogger();
}

EventLog& EventLog::instance()
{
    static auto* eventLog = new EventLog; // lives for the process; never destroyed after Qt
    return *eventLog;
}

QString EventLog::timestamp(const QDateTime& when)
{
    // QDateTime carries milliseconds only, so the microseconds are always zero here.
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

void EventLog::log(const QString& message)
{
    try {
        buffer_.push_back(Entry{QDateTime::currentMSecsSinceEpoch(), message});
        if (buffer_.size() > static_cast<std::size_t>(kMaxBufferedLines)) {
            buffer_.pop_front();
            if (forwarded_ > 0) --forwarded_;
        }
        // Before the file exists the lines still reach the debug log, in batches, once there is an
        // event loop to run the timer.
        if (QCoreApplication::instance() != nullptr) scheduleFlush();
    } catch (...) {
        // Logging must never disturb its caller.
    }
}

QStringList EventLog::bufferedLines() const
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(buffer_.size()));
    for (const auto& entry : buffer_)
        lines.append(lineOf(entry));
    return lines;
}

void EventLog::forwardToDebugLog()
{
    if (forwarded_ >= buffer_.size()) return;
    sendToDebugLog({buffer_.begin() + static_cast<std::ptrdiff_t>(forwarded_), buffer_.end()});
    forwarded_ = buffer_.size();
}

void EventLog::scheduleFlush()
{
    if (flushPending_) {
        return;
    }
    flushPending_ = true;
    const quint64 generation = generation_;
    QTimer::singleShot(kFlushDelayMs, this, [this, generation]() {
        if (generation != generation_) {
            return;
        }
        flushLog();
    });
}

QCoro::Task<> EventLog::flushLog()
{
    flushPending_ = false;
    if (filePath_.isEmpty()) {
        forwardToDebugLog();
        co_return;
    }
    if (buffer_.empty() || writing_) {
        co_return;
    }
    writing_ = true;
    const quint64 generation = generation_;
    std::vector<Entry> entries(std::make_move_iterator(buffer_.begin()), std::make_move_iterator(buffer_.end()));
    const std::size_t forwarded = forwarded_;
    buffer_.clear();
    forwarded_ = 0;
    const QString path = filePath_;
    try {
        if (appender_) {
            sendToDebugLog({entries.begin() + static_cast<std::ptrdiff_t>(forwarded), entries.end()});
            auto append = appender_(path, batchOf(entries));
            co_await append;
        } else {
            auto append = appendInBackground(path, std::move(entries), forwarded);
            co_await append;
        }
    } catch (...) {
        // The batch is lost; later batches are tried again.
    }
    if (generation != generation_) {
        Q_EMIT batchWritten();
        co_return;
    }
    writing_ = false;
    Q_EMIT batchWritten();
    if (!buffer_.empty()) {
        scheduleFlush();
    }
}

QCoro::Task<> EventLog::flush()
{
    // A batch on its way goes first, so that the lines stay in order.
    while (writing_) {
        co_await qCoro(this, &EventLog::batchWritten);
    }
    co_await flushLog();
}

QCoro::Task<> EventLog::initFileLogger()
{
    try {
        const QString path = platform::applicationSupportFile(kFileName);
        if (path.isEmpty()) {
            qCDebug(lcLogger).noquote() << "initFileLogger failed: no application-support folder";
            co_return;
        }
        // A new file for the run, written through and synced: on a terminal's slow flash card that
        // takes milliseconds the start must not wait for. Lines logged meanwhile stay in the buffer
        // until the file is there, so none is written before the banner replaces the old file.
        const QByteArray banner =
            QStringLiteral("=== ZARN log started %1 ===\n").arg(timestamp(QDateTime::currentDateTime())).toUtf8();
        const quint64 generation = generation_;
        auto writing = onPool([path, banner]() {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(banner);
            return file.commit();
        });
        co_await writing;
        if (generation != generation_) co_return;
        filePath_ = path;
        qCDebug(lcLogger).noquote() << QStringLiteral("file log → %1").arg(path);
        if (!buffer_.empty()) {
            scheduleFlush();
        }
    } catch (const std::exception& e) {
        qCDebug(lcLogger).noquote() << QStringLiteral("initFileLogger failed: %1").arg(QString::fromUtf8(e.what()));
    }
    co_return;
}

void EventLog::setAppender(Appender appender)
{
    appender_ = std::move(appender);
}

void EventLog::resetForTest()
{
    ++generation_;
    buffer_.clear();
    forwarded_ = 0;
    filePath_.clear();
    flushPending_ = false;
    writing_ = false;
    appender_ = nullptr;
}

} // namespace zarn
