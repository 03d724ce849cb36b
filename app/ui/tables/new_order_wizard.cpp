/*
 * Holds the navigation and lookup rules that the steps of the new-order wizard have in common. The
 * functions keep no state: they work on their arguments, or fetch the order session and the
 * navigator anew when called. The table helpers only read the list they are given. The navigation
 * helpers do nothing without a navigator, and those that move between steps also require the
 * calling screen to be the current page.
 */
#include "ui/tables/new_order_wizard.h"

#include "core/spawn.h"
#include "data/order_session.h"
#include "shell/navigator.h"
#include "shell/routes.h"

#include <algorithm>

namespace zarn {

void finishOrderCreation(const OrderDetails& order)
{
    Navigator* navigator = navigatorKey();
    if (!navigator) return;
    // The order is copied into the route argument, so the caller's object need not outlive the
    // call.
    navigator->pushNamedAndRemoveUntil(Routes::order, QVariant::fromValue(order), Routes::tables);
}

// Tests the gaps in the order of the steps, so the earliest one wins. A draft with id 0, a
// complete table, 2 guests and neither category resumes at the order type if that is asked for,
// else at the guest type if that is, else on the order screen.
QString resumedDraftRoute(const OrderDetails& order, bool needChooseDocumentCategory, bool needChooseGuestCategory)
{
    if (order.id > 0) return Routes::order;
    // A number alone is not enough: the table also needs a guid that is not blank.
    if (order.table.number <= 0 || !order.table.guid || order.table.guid->trimmed().isEmpty()) {
        return Routes::tableNumber;
    }
    // Only a negative count means the question is still open; 0 is an answer.
    if (order.numberOfClients < 0) return Routes::guestsAmount;
    if (needChooseDocumentCategory && !order.orderCategory) return Routes::orderType;
    if (needChooseGuestCategory && !order.guestCategory) return Routes::guestType;
    return Routes::order;
}

namespace new_order_wizard {

std::optional<OrderTable> tableByNumber(const QList<OrderTable>& tables, int number)
{
    for (const OrderTable& table : tables) {
        if (table.number == number) return table;
    }
    return std::nullopt;
}

std::optional<OrderTable> defaultTable(const QList<OrderTable>& tables, const QString& guid)
{
    for (const OrderTable& table : tables) {
        // The match is exact, including letter case, and a table without a guid is passed over.
        if (table.guid && *table.guid == guid) return table;
    }
    return std::nullopt;
}

int largestTableNumber(const QList<OrderTable>& tables)
{
    // Starting from 0 gives 0 for an empty list.
    int largest = 0;
    for (const OrderTable& table : tables)
        largest = std::max(largest, table.number);
    return largest;
}

// Sorts the positive numbers, drops duplicates and joins neighbours into runs. Tables 3, 1, 2, 2,
// 7 and 0 become 1, 2, 3, 7 and give "1–3, 7".
QString tableNumberRanges(const QList<OrderTable>& tables)
{
    QList<int> numbers;
    for (const OrderTable& table : tables) {
        if (table.number > 0) numbers.append(table.number);
    }
    std::sort(numbers.begin(), numbers.end());
    // std::unique removes only adjacent duplicates, so the sort must come first. A duplicate left
    // in would break a run, as it is not one more than its neighbour.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList runs;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype end = i;
        while (end + 1 < numbers.size() && numbers.at(end + 1) == numbers.at(end) + 1)
            ++end;
        runs.append(end == i ? QString::number(numbers.at(i))
                             : QStringLiteral("%1–%2").arg(numbers.at(i)).arg(numbers.at(end)));
        i = end + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// Surrounding spaces are ignored and a sign is accepted; a value too large for int yields nothing.
// The range is left to the caller.
std::optional<int> parseWholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QString stepSubtitle(int step)
{
    const auto& active = OrderSession::instance().active();
    const QString table =
        active && active->table.number > 0 ? QString::number(active->table.number) : QStringLiteral("—");
    return QStringLiteral("Стіл %1 · крок %2 з 4").arg(table).arg(step);
}

void returnToTables()
{
    Navigator* navigator = navigatorKey();
    if (!navigator) return;
    // The route name is tested before each pop, so the tables screen itself stays on the stack.
    while (navigator->canPop() && navigator->currentRouteName() != Routes::tables) {
        navigator->maybePop();
    }
}

void discardEmptyOrderWhenLeftToTables(QWidget* step)
{
    Navigator* navigator = navigatorKey();
    if (!navigator || !step) return;
    // The step leaves the stack before it is deleted: the stack tells where the waiter went.
    QObject::connect(navigator, &Navigator::stackChanged, step, [step]() {
        Navigator* now = navigatorKey();
        // Acts only when the step has left the stack and the tables are on top; moving on to a
        // later step or to the order screen leaves the order alone.
        if (!now || now->indexOf(step) >= 0 || now->currentRouteName() != Routes::tables) return;
        OrderSession& session = OrderSession::instance();
        const auto& active = session.active();
        // An order with a server id, one with dishes and one being saved are all kept.
        if (!active || active->id > 0 || !active->dishes.isEmpty() || session.isSaving()) return;
        spawn(session.discard(), QStringLiteral("OrderSession.discard"));
    });
}

void replaceStep(QWidget* screen, const QString& route)
{
    Navigator* navigator = navigatorKey();
    // The skip reaches this from a queued timer, and by then another page may be on top; that page
    // must not be replaced.
    if (!navigator || navigator->currentPage() != screen) return;
    navigator->pushReplacementNamed(route, QVariant());
}

void pushStep(QWidget* screen, const QString& route)
{
    Navigator* navigator = navigatorKey();
    if (!navigator || navigator->currentPage() != screen) return;
    navigator->pushNamed(route, QVariant());
}

} // namespace new_order_wizard

} // namespace zarn
