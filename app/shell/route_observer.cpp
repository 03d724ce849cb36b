/*
 * Keeps a list of subscribers per page and tells them, in the order they subscribed, when that
 * page is covered or uncovered.
 */
#include "shell/route_observer.h"

namespace zarn {

void RouteObserver::subscribe(RouteAware* subscriber, QWidget* page)
{
    if (!subscriber || !page) return;
    auto& list = subscribers_[page];
    if (!list.contains(subscriber)) list.append(subscriber);
}

void RouteObserver::unsubscribe(RouteAware* subscriber)
{
    // Searches the lists of all pages, because one subscriber may watch several; a page left with
    // none is dropped.
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        it->removeAll(subscriber);
        if (it->isEmpty()) {
            it = subscribers_.erase(it);
        } else {
            ++it;
        }
    }
}

void RouteObserver::notifyPushedOver(QWidget* page)
{
    const auto list = subscribers_.value(page);  // a subscriber may unsubscribe while told
    for (RouteAware* s : list) s->didPushNext();
}

void RouteObserver::notifyPoppedBackTo(QWidget* page)
{
    const auto list = subscribers_.value(page);
    for (RouteAware* s : list) s->didPopNext();
}

RouteObserver& routeObserver()
{
    // Never deleted, so it can still be used during shutdown.
    static auto* observer = new RouteObserver;
    return *observer;
}

}  // namespace zarn
