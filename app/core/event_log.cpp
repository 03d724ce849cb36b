#include "core/event_log.h"

#include "platform/app_support_dir.h"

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

// The append runs on a pool thread so that a slow disk never stalls the screen; the
// write-in-progress mark keeps batches in order.
QCoro::Task<bool> appendInBackground(QString path, QByteArray data)
{
    // Named, not a temporary inside the co_await: g++ 12 mishandles temporaries that live
    // across a suspension.
    QFuture<bool> future = QtConcurrent::run([path, data]() {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
        return file.write(data) == data.size();
    });
    const bool ok = co_await future;
    co_return ok;
}

} // namespace

void log(const QString& message)
{
    EventLog::instance().log(message);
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
    qDebug().noquote() << message;
    try {
        buffer_.append(timestamp(QDateTime::currentDateTime()) + QLatin1Char(' ') + message + QLatin1Char('\n'));
        if (buffer_.size() > kMaxBufferedLines) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + (buffer_.size() - kMaxBufferedLines));
        }
        if (!filePath_.isEmpty()) {
            scheduleFlush();
        }
    } catch (...) {
        // Logging must never disturb its caller.
    }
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
    if (filePath_.isEmpty() || buffer_.isEmpty() || writing_) {
        co_return;
    }
    writing_ = true;
    const quint64 generation = generation_;
    const QByteArray batch = buffer_.join(QString()).toUtf8();
    buffer_.clear();
    const QString path = filePath_;
    try {
        const Appender append = appender_ ? appender_ : Appender(appendInBackground);
        co_await append(path, batch);
    } catch (...) {
        // The batch is lost; later batches are tried again.
    }
    if (generation != generation_) {
        Q_EMIT batchWritten();
        co_return;
    }
    writing_ = false;
    Q_EMIT batchWritten();
    if (!buffer_.isEmpty()) {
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
        filePath_ = path;
        QSaveFile banner(path);
        if (banner.open(QIODevice::WriteOnly)) {
            banner.write(
                QStringLiteral("=== ZARN log started %1 ===\n").arg(timestamp(QDateTime::currentDateTime())).toUtf8());
            banner.commit();
        }
        qCDebug(lcLogger).noquote() << QStringLiteral("file log → %1").arg(path);
        if (!buffer_.isEmpty()) {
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
    filePath_.clear();
    flushPending_ = false;
    writing_ = false;
    appender_ = nullptr;
}

} // namespace zarn
