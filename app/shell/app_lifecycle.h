#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zarn {

// The application's lifecycle as the screens see it, one per process. The host asks it whether
// the window may close (requestQuit); every screen that registered a quit handler finishes its
// work first (the order screen saves its draft), then the caches and the event log reach the
// disk, then the host is told that it may close. Changes of the application's state (active,
// inactive, hidden, suspended) are passed on to the screens.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    using QuitHandler = std::function<QCoro::Task<>()>;
    using QuitAction = std::function<void()>;

    // A handler that has not finished by then no longer holds the window open.
    static constexpr std::chrono::milliseconds kQuitDeadline{10000};

    static AppLifecycle& instance();

    // Runs when the application is asked to quit, while the window is still open; it ends with
    // its context object (or removeQuitHandler). Handlers run one after the other, in the order
    // they were added, each awaited before the next.
    int addQuitHandler(QObject* context, QuitHandler handler);
    int addQuitAction(QObject* context, QuitAction action);
    void removeQuitHandler(int id);

    // Runs the handlers, then writes what is pending (order caches, preferences, event log), then
    // calls answer. A request while one is running is answered when that one ends.
    void requestQuit(std::function<void()> answer);
    bool isQuitting() const { return running_; }

    Qt::ApplicationState applicationState() const { return state_; }
    // Publishes a state; the same state again is not told. The toolkit's changes arrive here once
    // watched; tests drive it directly.
    void setState(Qt::ApplicationState state);
    // Follows the toolkit's application state and writes the caches when the application quits
    // without asking (the shell calls it once at start).
    void watchApplication();

    void setQuitDeadlineForTest(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    // Forgets the handlers and any running request (tests).
    void resetForTest();

Q_SIGNALS:
    void applicationStateChanged(Qt::ApplicationState state);
    // A quit request starts: screens may stop taking input.
    void quitRequested();
    // The handlers have run and everything pending is written; the window may close.
    void quitFinished();

private:
    struct Entry
    {
        int id = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        QuitHandler handler;
    };

    AppLifecycle();

    int add(QObject* context, QuitHandler handler);
    QCoro::Task<> runHandlers(quint64 run);
    QCoro::Task<> finish(quint64 run);

    QList<Entry> entries_;
    int nextId_ = 1;
    bool running_ = false;
    quint64 run_ = 0;
    quint64 finishedRun_ = 0; // the request whose handlers are over (done or out of time)
    QList<std::function<void()>> waiting_;
    QTimer deadlineTimer_;
    std::chrono::milliseconds deadline_ = kQuitDeadline;
    Qt::ApplicationState state_ = Qt::ApplicationActive;
    bool watching_ = false;
};

} // namespace zarn
