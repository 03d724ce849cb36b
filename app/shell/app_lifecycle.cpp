#include "shell/app_lifecycle.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace zarn {

namespace {

// What a quick stop must not lose, written without waiting.
void writePendingNow()
{
    OrderCacheStore::flush();
    DataManager::flushUnsentQueue();
    Prefs::sync();
}

// A coroutine of its own, taking the action by value: a coroutine lambda would refer to captures
// that live only as long as the lambda object.
QCoro::Task<> runAction(AppLifecycle::QuitAction action)
{
    action();
    co_return;
}

} // namespace

AppLifecycle& AppLifecycle::instance()
{
    static auto* lifecycle = new AppLifecycle; // lives for the process; never destroyed after Qt
    return *lifecycle;
}

AppLifecycle::AppLifecycle()
{
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, [this]() {
        if (!running_ || finishedRun_ == run_) return;
        log(QStringLiteral("quit: handlers still running after %1 ms, closing anyway").arg(deadline_.count()));
        spawn(finish(run_), QStringLiteral("quit"));
    });
}

int AppLifecycle::add(QObject* context, QuitHandler handler)
{
    Entry entry;
    entry.id = nextId_++;
    entry.context = context;
    entry.hasContext = context != nullptr;
    entry.handler = std::move(handler);
    entries_.append(std::move(entry));
    return entries_.last().id;
}

int AppLifecycle::addQuitHandler(QObject* context, QuitHandler handler)
{
    return add(context, std::move(handler));
}

int AppLifecycle::addQuitAction(QObject* context, QuitAction action)
{
    return add(context, [action = std::move(action)]() { return runAction(action); });
}

void AppLifecycle::removeQuitHandler(int id)
{
    entries_.removeIf([id](const Entry& entry) { return entry.id == id; });
}

void AppLifecycle::requestQuit(std::function<void()> answer)
{
    if (answer) waiting_.append(std::move(answer));
    if (running_) return;
    running_ = true;
    const quint64 run = ++run_;
    log(QStringLiteral("quit requested"));
    Q_EMIT quitRequested();
    if (run != run_) return;
    deadlineTimer_.start(deadline_);
    // From the event loop, so that the caller is never answered from inside its own call.
    QTimer::singleShot(0, this, [this, run]() { spawn(runHandlers(run), QStringLiteral("quit")); });
}

QCoro::Task<> AppLifecycle::runHandlers(quint64 run)
{
    // Dead contexts are dropped first; the copy lets a handler add or remove handlers safely.
    entries_.removeIf([](const Entry& entry) { return entry.hasContext && entry.context.isNull(); });
    const QList<Entry> entries = entries_;
    for (const Entry& entry : entries) {
        if (run != run_ || finishedRun_ == run) co_return;
        if (entry.hasContext && entry.context.isNull()) continue;
        try {
            // Named before the await: a temporary task inside co_await is a known compiler trap.
            QCoro::Task<> task = entry.handler();
            co_await std::move(task);
        } catch (const std::exception& e) {
            log(QStringLiteral("quit: handler failed: %1").arg(errorText(e)));
        } catch (...) {
            log(QStringLiteral("quit: handler failed"));
        }
    }
    if (run != run_ || finishedRun_ == run) co_return;
    co_await finish(run);
}

QCoro::Task<> AppLifecycle::finish(quint64 run)
{
    if (run != run_ || finishedRun_ == run) co_return;
    finishedRun_ = run;
    deadlineTimer_.stop();
    writePendingNow();
    log(QStringLiteral("quit: ready to close"));
    co_await EventLog::instance().flush();
    if (run != run_) co_return;
    running_ = false;
    const QList<std::function<void()>> answers = std::exchange(waiting_, {});
    Q_EMIT quitFinished();
    for (const auto& answer : answers)
        answer();
}

void AppLifecycle::setState(Qt::ApplicationState state)
{
    if (state == state_) return;
    state_ = state;
    Q_EMIT applicationStateChanged(state);
}

void AppLifecycle::watchApplication()
{
    if (watching_) return;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    watching_ = true;
    state_ = QGuiApplication::applicationState();
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setState(state); });
    // Quitting without a request (the session manager, a quit() from elsewhere) gives no time to
    // wait for anything; the caches are written all the same.
    connect(application, &QCoreApplication::aboutToQuit, this, []() { writePendingNow(); });
}

void AppLifecycle::resetForTest()
{
    entries_.clear();
    waiting_.clear();
    deadlineTimer_.stop();
    running_ = false;
    ++run_;
    deadline_ = kQuitDeadline;
}

} // namespace zarn
