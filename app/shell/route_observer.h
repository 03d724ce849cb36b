#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace zarn {

// A screen that wants to know when a route covers it and when it is uncovered again.
class RouteAware
{
public:
    virtual ~RouteAware() = default;
    virtual void didPushNext() {}
    virtual void didPopNext() {}
};

// Keeps, per page route, the subscribers to be told about routes pushed over and popped back to it.
class RouteObserver
{
public:
    void subscribe(RouteAware* subscriber, QWidget* page);
    void unsubscribe(RouteAware* subscriber);

    // Called by the navigator.
    void notifyPushedOver(QWidget* page);
    void notifyPoppedBackTo(QWidget* page);

private:
    QHash<QWidget*, QList<RouteAware*>> subscribers_;
};

RouteObserver& routeObserver();

}  // namespace zarn
