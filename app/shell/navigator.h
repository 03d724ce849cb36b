#pragma once

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace zarn {

class RouteObserver;

// The root navigator: a stack of routes, the top one shown. Named routes are built from the route
// table; unnamed page routes (order transfer, discounts, photo viewer) are pushed as widgets and
// keep their state while covered.
class Navigator : public QStackedWidget
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget*(const QVariant& argument)>;

    explicit Navigator(QWidget* parent = nullptr);

    // Only the page on show may hold the window wide: the pages below keep the layout of the size they
    // were last shown at, and a stack's usual minimum (the largest of all pages) would keep a window
    // from narrowing for a page nobody sees.
    QSize minimumSizeHint() const override;

    void setRoutes(QMap<QString, Factory> routes) { routes_ = std::move(routes); }
    bool hasRoute(const QString& name) const { return routes_.contains(name); }
    void setObserver(RouteObserver* observer) { observer_ = observer; }

    void pushNamed(const QString& name, const QVariant& argument = QVariant());
    // Replaces the top route with a new one.
    void pushReplacementNamed(const QString& name, const QVariant& argument = QVariant());
    // Pushes, then removes every route below the new one down to (not including) the route named
    // untilName; an empty untilName removes them all, leaving only the new route. Replacing the
    // whole stack closes every overlay first.
    void pushNamedAndRemoveUntil(const QString& name, const QVariant& argument, const QString& untilName = QString());
    void pushPage(QWidget* page);
    // Pushes an unnamed page and waits until it leaves the stack: answers the value it was popped
    // with by popWithResult, nothing when it left otherwise (back, Escape, the stack replaced).
    QCoro::Task<QVariant> pushPageForResult(QWidget* page);
    // Pops the top route and hands its awaiter the result; answers whether it popped.
    bool popWithResult(const QVariant& result);

    bool canPop() const { return count() > 1; }
    // Pops the top route when there is one below it; answers whether it did.
    bool maybePop();

    QStringList routeNames() const;
    QString currentRouteName() const;
    QWidget* currentPage() const { return currentWidget(); }

    // The argument the route was opened with (an order document, say).
    static QVariant routeArgument(const QWidget* page);
    static QString routeName(const QWidget* page);

Q_SIGNALS:
    void stackChanged();

private:
    QWidget* build(const QString& name, const QVariant& argument);
    void showTop(QWidget* previousTop, bool pushed);
    void discard(QWidget* page);

    QMap<QString, Factory> routes_;
    RouteObserver* observer_ = nullptr;
};

// The application's root navigator; null before the root exists (and after it is gone).
QPointer<Navigator>& navigatorKey();

} // namespace zarn
