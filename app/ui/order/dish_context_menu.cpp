/*
 * Runs the actions a user can take on one order line: a menu offers what the line's state permits,
 * a sheet collects the answer, and the answer is written into the order. showDishActionsMenu waits
 * for the menu and hands over to runAction, which waits for the sheet or, for a deletion, calls
 * the host. The functions in dish_actions hold the rules and need only an order, no widgets; their
 * apply functions return an Effect that report turns into a host callback. The order may change
 * during any wait, so only the line's id and copies are carried across one, and the order is
 * fetched and checked again afterwards.
 */
#include "ui/order/dish_context_menu.h"

#include "core/spawn.h"
#include "model/order_dish_logic.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_widget.h"
#include "ui/order/modifier_sheet.h"
#include "ui/order/quantity_keypad_dialog.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace zarn {

namespace dish_actions {

namespace {

// Course 0 means deferred; applySubmission stores the same 0 when the picked action has no course.
bool isDeferred(const OrderDish& line)
{
    return line.orderOfSubmission == 0;
}

int courseNumber(const OrderDish& line)
{
    return int(line.orderOfSubmission);
}

V2Icon iconOf(DishAction action)
{
    switch (action) {
    case DishAction::comment:
        return V2Icon::more;
    case DishAction::guest:
        return V2Icon::user;
    case DishAction::submission:
        return V2Icon::table;
    case DishAction::repeat:
        return V2Icon::plus;
    case DishAction::deletePosition:
        return V2Icon::close;
    case DishAction::condition:
        return V2Icon::check;
    case DishAction::modifier:
        return V2Icon::plus;
    }
    return V2Icon::none;
}

// These keys travel through the menu as its values and are matched back to actions in
// showDishActionsMenu, so they must differ from each other. They also form the objectName of each
// entry.
QString keyOf(DishAction action)
{
    switch (action) {
    case DishAction::comment:
        return QStringLiteral("comment");
    case DishAction::guest:
        return QStringLiteral("guest");
    case DishAction::submission:
        return QStringLiteral("submission");
    case DishAction::repeat:
        return QStringLiteral("repeat");
    case DishAction::deletePosition:
        return QStringLiteral("delete");
    case DishAction::condition:
        return QStringLiteral("condition");
    case DishAction::modifier:
        return QStringLiteral("modifier");
    }
    return {};
}

// The action is still offered for the line as it is now (the line may have been saved, sent or
// changed by another terminal while its sheet was open).
bool stillAllowed(const OrderDish& line, DishAction action)
{
    // Passing true leaves the deletion permission out of this check; the apply functions ask only
    // about the other actions.
    return entriesFor(line, true).contains(action);
}

} // namespace

QString labelOf(DishAction action)
{
    switch (action) {
    case DishAction::comment:
        return QStringLiteral("Коментар до страви");
    case DishAction::guest:
        return QStringLiteral("Гість");
    case DishAction::submission:
        return QStringLiteral("Подача");
    case DishAction::repeat:
        return QStringLiteral("Повторити позицію");
    case DishAction::deletePosition:
        return QStringLiteral("Видалити позицію");
    case DishAction::condition:
        return QStringLiteral("Умова");
    case DishAction::modifier:
        return QStringLiteral("Модифікатор");
    }
    return {};
}

// The order of the appends is the order in the menu. Two flags decide: isSaved closes attachments
// and guest, printed swaps comment for repeat. A new, unprinted line without attachments gets
// comment, guest, submission; a saved and printed line in course 2 gets only repeat, plus deletion
// if permitted.
QList<DishAction> entriesFor(const OrderDish& line, bool canDeletePosition)
{
    QList<DishAction> entries;
    const bool saved = line.isSaved;
    if (!saved && !line.availableConditions.empty()) entries.append(DishAction::condition);
    if (!saved && !line.availableModifiers.empty()) entries.append(DishAction::modifier);
    if (!line.printed) entries.append(DishAction::comment);
    if (!saved) entries.append(DishAction::guest);
    // A saved line keeps this entry while it is deferred, so it can still be given a course; once
    // it has one, the entry goes.
    if (!saved || isDeferred(line)) entries.append(DishAction::submission);
    if (line.printed) entries.append(DishAction::repeat);
    if (canDeletePosition && saved) entries.append(DishAction::deletePosition);
    return entries;
}

QString titleFor(const OrderDish& line)
{
    return line.name;
}

// Takeaway is tested first, so a takeaway line shows that text even when it is deferred or has a
// course.
QString submissionText(const OrderDish& line)
{
    if (line.takeaway) return QStringLiteral("На виніс");
    if (isDeferred(line)) return QStringLiteral("Відкладено");
    return QStringLiteral("Подача %1").arg(courseNumber(line));
}

QString subtitleFor(const OrderDish& line)
{
    if (line.printed) {
        return QStringLiteral("Відправлено на кухню · %1 × %2")
            .arg(quantity_keypad::formatValue(line.quantity), menu_format::price(line.price));
    }
    return QStringLiteral("%1 · %2 · Гість %3")
        .arg(menu_format::price(line.price), submissionText(line))
        .arg(line.clientsNumber);
}

// Lines are found by id because an index may point to another line once the order has changed. An
// empty id is rejected up front, otherwise it would match the first line that has no id yet.
qsizetype lineIndex(const OrderDetails& order, const QString& guidIdentifier)
{
    if (guidIdentifier.isEmpty()) return -1;
    for (qsizetype i = 0; i < order.dishes.size(); ++i) {
        if (order.dishes.at(i).guidIdentifier == guidIdentifier) return i;
    }
    return -1;
}

// The empty select in the returned Effect makes report call changed and leave the selection alone.
// A default Effect, returned when the line is gone or no longer accepts a comment, reports
// nothing.
Effect applyComment(OrderDetails& order, const QString& lineId, const QString& text)
{
    const qsizetype i = lineIndex(order, lineId);
    if (i < 0 || !stillAllowed(order.dishes.at(i), DishAction::comment)) return {};
    order.dishes[i].comment = text;
    return {true, QString(), std::nullopt};
}

Effect applySubmission(OrderDetails& order, const QString& lineId, V2SubmissionAction action)
{
    const qsizetype i = lineIndex(order, lineId);
    if (i < 0 || !stillAllowed(order.dishes.at(i), DishAction::submission)) return {};
    // These two set only the takeaway flag and leave the course as it was, so a line in course 3
    // switched to takeaway and back is in course 3 again.
    if (action == V2SubmissionAction::takeaway || action == V2SubmissionAction::restaurant) {
        order.dishes[i].takeaway = action == V2SubmissionAction::takeaway;
        return {true, QString(), std::nullopt};
    }
    const int course = courseOf(action).value_or(0);
    // The size has to be read before changeCourse, since a shrinking list is the only sign used
    // here that the line was merged into another. With 4 lines before and 3 after, the id of the
    // line at the returned index is selected; with 4 and 4, select stays empty.
    const qsizetype before = order.dishes.size();
    const qsizetype result = changeCourse(order, i, course);
    const bool merged = order.dishes.size() < before;
    return {true, merged ? order.dishes.at(result).guidIdentifier : QString(), std::nullopt};
}

// Guest 0 is a valid target, so only negative numbers are refused. The effect always selects the
// line at the index moveLineToGuest returns, so the selection follows the moved units.
Effect applyGuestTransfer(OrderDetails& order, const QString& lineId, const GuestTransferResult& result)
{
    const qsizetype i = lineIndex(order, lineId);
    if (i < 0 || !stillAllowed(order.dishes.at(i), DishAction::guest)) return {};
    if (result.dishCount < 1 || result.guestNumber < 0) return {};
    const qsizetype moved =
        moveLineToGuest(order, i, result.dishCount, result.guestNumber, result.modifierCounts, result.conditionCounts);
    return {true, order.dishes.at(moved).guidIdentifier, std::nullopt};
}

Effect applyRepeat(OrderDetails& order, const QString& lineId, const RepeatDishResult& result, const MenuDish* menuDish,
                   bool requiresExciseMark)
{
    const qsizetype i = lineIndex(order, lineId);
    if (i < 0 || !stillAllowed(order.dishes.at(i), DishAction::repeat)) return {};
    if (result.dishCount < 1) return {};
    // The new line is a separate object, so it stays valid while mergeOrAppend changes the list it
    // was derived from.
    const OrderDish line = repeatedLine(order, order.dishes.at(i), result.dishCount, result.modifierCounts,
                                        result.conditionCounts, menuDish);
    // A dish that needs an excise mark is not put into the order here: the finished line goes back
    // in the Effect, and report passes it to repeatExciseAdd.
    if (requiresExciseMark) return {true, QString(), line};
    const qsizetype placed = mergeOrAppend(order, line);
    return {true, order.dishes.at(placed).guidIdentifier, std::nullopt};
}

// The entry from the sheet serves only as a key: its guidNomenclature is looked up in the line's
// present list, and that version is attached. If the list no longer has it, nothing changes.
Effect applyAttachment(OrderDetails& order, const QString& lineId, DishAction action, const OrderDish& entry)
{
    if (action != DishAction::condition && action != DishAction::modifier) return {};
    const qsizetype i = lineIndex(order, lineId);
    if (i < 0 || !stillAllowed(order.dishes.at(i), action)) return {};
    OrderDish& line = order.dishes[i];
    // The entry as the line offers it now.
    const auto& available = action == DishAction::condition ? line.availableConditions : line.availableModifiers;
    const auto it = std::find_if(available.begin(), available.end(),
                                 [&](const OrderDish& a) { return a.guidNomenclature == entry.guidNomenclature; });
    if (it == available.end()) return {};
    // Copied because the iterator points into a list owned by the same line that the attach
    // functions receive for changing.
    const OrderDish picked = *it;
    if (action == DishAction::condition) {
        attachCondition(line, picked);
    } else {
        attachModifier(line, picked);
    }
    return {true, QString(), std::nullopt};
}

} // namespace dish_actions

namespace {

// The screen is still there and shown; without a screen (a test of the flow) it always is.
bool hostAlive(const DishActionsHost& host, bool hadScreen)
{
    // A screen pointer that has become null looks the same as one never set, so the caller has to
    // remember from the start whether there was a screen.
    if (!hadScreen) return true;
    return host.screen && host.screen->isVisible();
}

// Call this after each wait and use the pointer before the next one. It gives null when there is
// no order or it is read-only; a host without isReadOnly counts as editable.
OrderDetails* editableOrder(const DishActionsHost& host)
{
    OrderDetails* order = host.order ? host.order() : nullptr;
    if (!order) return nullptr;
    if (host.isReadOnly && host.isReadOnly()) return nullptr;
    return order;
}

// At most one callback runs: an excise line comes first, then a selection, then the plain change
// notice. When a line is to be selected, changed is not called as well.
void report(const DishActionsHost& host, const dish_actions::Effect& effect)
{
    if (!effect.applied) return;
    if (effect.exciseLine) {
        if (host.repeatExciseAdd) host.repeatExciseAdd(*effect.exciseLine);
        return;
    }
    if (!effect.select.isEmpty()) {
        if (host.selectLine) host.selectLine(effect.select);
        return;
    }
    if (host.changed) host.changed();
}

// The parameters are taken by value so that the coroutine owns them while it is suspended. The
// line is a snapshot that fills the sheets; the apply functions look up the real one by lineId.
QCoro::Task<> runAction(DishActionsHost host, QString lineId, OrderDish line, DishAction action, bool hadScreen)
{
    using namespace dish_actions;
    // On narrow screens the back step of a sheet shows the actions of the same line again.
    const std::function<void()> onBack = [host, lineId, hadScreen]() {
        if (!hostAlive(host, hadScreen)) return;
        // onBack is a plain function and cannot wait, so the menu is started as a task of its own.
        // It gets just the id and therefore reads the line afresh.
        spawn(showDishActionsMenu(host, lineId), QStringLiteral("dish actions"));
    };
    switch (action) {
    case DishAction::comment: {
        auto sheet = showV2DishCommentSheet(line.comment, line.name, onBack);
        const std::optional<QString> text = co_await std::move(sheet);
        if (!text || !hostAlive(host, hadScreen)) co_return;
        if (OrderDetails* order = editableOrder(host)) report(host, applyComment(*order, lineId, *text));
        co_return;
    }
    case DishAction::guest: {
        // Without an order the sheet is told 0 guests; the check that the order can be edited
        // comes after the answer.
        const int guests = host.order && host.order() ? host.order()->numberOfClients : 0;
        auto sheet = showV2GuestTransferSheet(line, onBack, guests);
        const std::optional<GuestTransferResult> result = co_await std::move(sheet);
        if (!result || !hostAlive(host, hadScreen)) co_return;
        if (OrderDetails* order = editableOrder(host)) report(host, applyGuestTransfer(*order, lineId, *result));
        co_return;
    }
    case DishAction::submission: {
        auto sheet = showV2SubmissionSheet(int(line.orderOfSubmission), line.name, onBack, line.takeaway);
        const std::optional<V2SubmissionAction> picked = co_await std::move(sheet);
        if (!picked || !hostAlive(host, hadScreen)) co_return;
        if (OrderDetails* order = editableOrder(host)) report(host, applySubmission(*order, lineId, *picked));
        co_return;
    }
    case DishAction::repeat: {
        auto sheet = showV2RepeatDishSheet(line, onBack);
        const std::optional<RepeatDishResult> result = co_await std::move(sheet);
        if (!result || !hostAlive(host, hadScreen)) co_return;
        OrderDetails* order = editableOrder(host);
        if (!order) co_return;
        // The optional stays in this scope so that the pointer handed to applyRepeat is valid for
        // the whole call; a dish that is not found becomes a null pointer.
        const std::optional<MenuDish> menuDish =
            host.menuRefByNomenclature ? host.menuRefByNomenclature(line.guidNomenclature) : std::nullopt;
        const bool stamped = host.requiresExciseMark && host.requiresExciseMark(line.guidNomenclature);
        report(host, applyRepeat(*order, lineId, *result, menuDish ? &*menuDish : nullptr, stamped));
        co_return;
    }
    case DishAction::deletePosition:
        // Deletion has no sheet and no Effect: the host gets the id and carries it out.
        if (host.onDeletePosition) host.onDeletePosition(lineId);
        co_return;
    case DishAction::condition:
    case DishAction::modifier: {
        const bool condition = action == DishAction::condition;
        auto sheet =
            showV2DishAttachmentSheet(line.name, onBack, condition ? line.availableConditions : line.availableModifiers,
                                      condition ? QStringLiteral("Умова") : QStringLiteral("Модифікатор"));
        const std::optional<OrderDish> entry = co_await std::move(sheet);
        if (!entry || !hostAlive(host, hadScreen)) co_return;
        if (OrderDetails* order = editableOrder(host)) report(host, applyAttachment(*order, lineId, action, *entry));
        co_return;
    }
    }
}

} // namespace

QCoro::Task<> showDishActionsMenu(DishActionsHost host, QString lineId, std::optional<QPoint> anchorPosition,
                                  std::optional<QRect> anchorRect)
{
    using namespace dish_actions;
    // Recorded before the first wait, while a null pointer still means that no screen was given
    // and not that it has been destroyed.
    const bool hadScreen = !host.screen.isNull();
    const OrderDetails* order = editableOrder(host);
    if (!order) co_return;
    const qsizetype index = lineIndex(*order, lineId);
    if (index < 0) co_return;
    // A copy, because a reference into the order could dangle while the menu is open.
    const OrderDish line = order->dishes.at(index);
    const QList<DishAction> entries = entriesFor(line, host.canDeletePosition);
    if (entries.isEmpty()) co_return;

    V2ActionMenuOptions options;
    options.title = titleFor(line);
    options.subtitle = subtitleFor(line);
    options.anchorPosition = anchorPosition;
    options.anchorRect = anchorRect;
    for (const DishAction action : entries) {
        V2AdaptiveAction entry;
        entry.value = keyOf(action);
        entry.icon = iconOf(action);
        entry.label = labelOf(action);
        entry.objectName = QStringLiteral("dish_action_%1").arg(keyOf(action));
        if (action == DishAction::deletePosition) entry.color = v2Colors().error;
        options.actions.append(entry);
    }
    auto menu = showV2AdaptiveActionMenu(options);
    const QVariant picked = co_await std::move(menu);
    // An invalid value means that nothing was picked.
    if (!picked.isValid() || !hostAlive(host, hadScreen)) co_return;
    std::optional<DishAction> action;
    for (const DishAction a : entries) {
        if (keyOf(a) == picked.toString()) action = a;
    }
    if (!action) co_return;
    // The sheet opens once the menu has gone, after the current frame.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!hostAlive(host, hadScreen)) co_return;
    // The line as it is now: the order may have changed while the menu was open.
    const OrderDetails* current = editableOrder(host);
    if (!current) co_return;
    const qsizetype now = lineIndex(*current, lineId);
    // The entries are computed again with the host's real deletion permission. If the line was
    // printed while the menu was open and comment was picked, comment is no longer among them and
    // the flow ends here without opening a sheet.
    if (now < 0 || !entriesFor(current->dishes.at(now), host.canDeletePosition).contains(*action)) co_return;
    const OrderDish fresh = current->dishes.at(now);
    auto run = runAction(host, lineId, fresh, *action, hadScreen);
    co_await std::move(run);
}

} // namespace zarn
