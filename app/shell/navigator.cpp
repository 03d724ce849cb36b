/*
 * Runs the application's pages as a stack on top of QStackedWidget: the last index is the top, and
 * covered pages stay alive below it. Named pages come out of the route table through build, which
 * tags them with name and argument as dynamic properties; pages handed in ready-made carry no tags
 * and read back an empty name. Pages leave through discard, which settles a pending result slot
 * first, so a coroutine waiting on a page is woken when that page goes. Pushes and pops end in
 * stackChanged, once the stack has its new shape.
 */
#include "shell/navigator.h"

#include "core/event_log.h"
#include "shell/route_observer.h"
#include "ui/design/v2_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

namespace {

const char* const kRouteNameProperty = "zarnRouteName";
const char* const kRouteArgumentProperty = "zarnRouteArgument";
const char* const kResultSlotProperty = "zarnResultSlot";

// The slot through which a page pushed for a result answers its awaiter, if it was.
ResultSlot* resultSlotOf(const QWidget* page)
{
    // A page without the property yields a null QObject, so callers get null for pages that nobody
    // awaits.
    return page ? qobject_cast<ResultSlot*>(page->property(kResultSlotProperty).value<QObject*>()) : nullptr;
}

} // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("rootNavigator"));
    // The minimum size depends on the page on show, so the parent layout must ask again whenever
    // that page changes.
    connect(this, &QStackedWidget::currentChanged, this, [this]() { updateGeometry(); });
}

QSize Navigator::minimumSizeHint() const
{
    const QWidget* page = currentWidget();
    if (!page) return QStackedWidget::minimumSizeHint();
    // A widget without a layout hints (-1, -1), which becomes (0, 0) here. An explicit minimum
    // then wins per axis: a hint of 500x300 with minimumWidth 360 gives 360x300.
    QSize hint = page->minimumSizeHint().expandedTo(QSize(0, 0));
    if (page->minimumWidth() > 0) hint.setWidth(page->minimumWidth());
    if (page->minimumHeight() > 0) hint.setHeight(page->minimumHeight());
    return hint;
}

QWidget* Navigator::build(const QString& name, const QVariant& argument)
{
    QWidget* page = nullptr;
    const auto it = routes_.constFind(name);
    if (it != routes_.constEnd()) {
        page = (*it)(argument);
    }
    // Reached for an unknown name and also when a factory returns null, so callers always get a
    // page they can add.
    if (!page) {
        log(QStringLiteral("unknown route %1").arg(name));
        auto* placeholder = new QWidget;
        auto* layout = new QVBoxLayout(placeholder);
        layout->addWidget(new QLabel(name), 0, Qt::AlignCenter);
        page = placeholder;
    }
    page->setProperty(kRouteNameProperty, name);
    page->setProperty(kRouteArgumentProperty, argument);
    return page;
}

void Navigator::showTop(QWidget* previousTop, bool pushed)
{
    QWidget* top = count() > 0 ? widget(count() - 1) : nullptr;
    if (top) setCurrentWidget(top);
    // On a pop previousTop has already left the stack and serves only for comparison. The first
    // page pushed has no previous top, so nobody is notified.
    if (observer_ && previousTop && top != previousTop) {
        if (pushed && indexOf(previousTop) >= 0) {
            observer_->notifyPushedOver(previousTop);
        } else if (!pushed && top) {
            observer_->notifyPoppedBackTo(top);
        }
    }
    Q_EMIT stackChanged();
}

void Navigator::discard(QWidget* page)
{
    // Settled before removal, so leaving by back or by replacement still answers the awaiter, with
    // an empty value.
    if (ResultSlot* slot = resultSlotOf(page)) slot->resolve(QVariant());
    removeWidget(page);
    page->hide();
    // Deferred because the page may own the button whose click led here, and maybePop still
    // compares the pointer afterwards.
    page->deleteLater();
}

void Navigator::pushNamed(const QString& name, const QVariant& argument)
{
    // Read before addWidget, which makes the first page of an empty stack current by itself.
    QWidget* previous = currentWidget();
    addWidget(build(name, argument));
    showTop(previous, true);
}

void Navigator::pushPage(QWidget* page)
{
    if (!page) return;
    QWidget* previous = currentWidget();
    addWidget(page);
    showTop(previous, true);
}

QCoro::Task<QVariant> Navigator::pushPageForResult(QWidget* page)
{
    auto* slot = new ResultSlot;
    if (!page) {
        // With no page to wait for, the slot is settled at once so that the awaiter does not hang.
        slot->resolve(QVariant());
        return awaitResult(slot);
    }
    page->setProperty(kResultSlotProperty, QVariant::fromValue(static_cast<QObject*>(slot)));
    // A page destroyed by its parent, not by the stack, still wakes its awaiter.
    connect(page, &QObject::destroyed, slot, [slot]() { slot->resolve(QVariant()); });
    pushPage(page);
    return awaitResult(slot);
}

bool Navigator::popWithResult(const QVariant& result)
{
    if (!canPop()) return false;
    // The result must go in before maybePop, whose discard resolves the same slot again with an
    // empty value.
    if (ResultSlot* slot = resultSlotOf(widget(count() - 1))) slot->resolve(result);
    return maybePop();
}

void Navigator::pushReplacementNamed(const QString& name, const QVariant& argument)
{
    QWidget* previous = currentWidget();
    QWidget* page = build(name, argument);
    addWidget(page);
    // The new page is shown before the old one goes, so the page beneath never flashes up: [A, B]
    // becomes [A, B, C], then [A, C].
    setCurrentWidget(page);
    if (previous) discard(previous);
    Q_EMIT stackChanged();
}

void Navigator::pushNamedAndRemoveUntil(const QString& name, const QVariant& argument, const QString& untilName)
{
    // An untilName that is not on the stack counts as replacing everything. It is looked up before
    // the new page is added, so the new page cannot match itself.
    const bool wholeStack = untilName.isEmpty() || !routeNames().contains(untilName);
    // Dialogs, sheets, menus and notices belong to the screens that go: none may stay, buttons
    // live, over the new stack (a "Помилка" over the PIN screen after the session was lost).
    if (wholeStack) closeAllV2Overlays();
    QWidget* previous = currentWidget();
    QWidget* page = build(name, argument);
    addWidget(page);
    setCurrentWidget(page);
    // Remove from just below the new page down to the route named untilName.
    for (int i = count() - 2; i >= 0; --i) {
        // Walking downwards keeps the remaining indices valid while pages are removed. With
        // [tables, order, pay], pushing receipt until tables discards pay, then order, and leaves
        // [tables, receipt].
        QWidget* w = widget(i);
        if (!untilName.isEmpty() && routeName(w) == untilName) {
            // Only the former top is newly covered; routes below it were covered already.
            if (observer_ && w == previous) observer_->notifyPushedOver(w);
            break;
        }
        discard(w);
    }
    Q_EMIT stackChanged();
}

bool Navigator::maybePop()
{
    if (!canPop()) return false;
    QWidget* top = widget(count() - 1);
    // The page goes first, so that showTop finds the one below at the last index.
    discard(top);
    showTop(top, false);
    return true;
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names.append(routeName(widget(i)));
    return names;
}

QString Navigator::currentRouteName() const
{
    return currentWidget() ? routeName(currentWidget()) : QString();
}

QVariant Navigator::routeArgument(const QWidget* page)
{
    return page ? page->property(kRouteArgumentProperty) : QVariant();
}

QString Navigator::routeName(const QWidget* page)
{
    return page ? page->property(kRouteNameProperty).toString() : QString();
}

QPointer<Navigator>& navigatorKey()
{
    // The QPointer turns null by itself when the navigator is destroyed; it is returned by
    // reference so that it can be assigned.
    static QPointer<Navigator> key;
    return key;
}

} // namespace zarn
