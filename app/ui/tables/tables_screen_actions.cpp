// The table actions of the tables screen: what a long press or a secondary click on a card offers,
// and what each action does to the order without opening it.

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/deferred_release_scheduler.h"
#include "data/order_repository.h"
#include "data/reference_repository.h"
#include "network/api_errors.h"
#include "platform/errors.h"
#include "shell/dialog_helpers.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/waiter_picker.h"
#include "ui/tables/table_comment_dialog.h"
#include "ui/tables/tables_dialogs.h"
#include "ui/tables/tables_drawer.h"
#include "ui/tables/tables_menu.h"
#include "ui/tables/tables_rules.h"
#include "ui/tables/tables_screen.h"

#include <QScopeGuard>
#include <QTimer>

namespace zarn {

namespace {

// An answer that carries no value, an invalid QVariant, converts to false, so callers can treat
// everything but an explicit true as a no.
QCoro::Task<bool> confirm(QString title, QString text)
{
    V2DialogOptions options;
    options.title = title;
    options.text = text;
    options.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("tables_confirm_no")},
                       {QStringLiteral("Так"), true, true, QStringLiteral("tables_confirm_yes")}};
    auto dialog = showV2Dialog(options);
    const QVariant answer = co_await std::move(dialog);
    co_return answer.toBool();
}

QCoro::Task<> okDialog(QString title, QString text)
{
    auto dialog = SimpleDialogHelper::showOkDialog(title, text);
    co_await std::move(dialog);
}

// The waiters on shift, the order's current one checked.
WaiterPickerView* waiterPicker(const std::optional<Employee>& current, const std::optional<QString>& name,
                               QWidget* parent)
{
    // The loader captures nothing and builds its DataManager inside its own coroutine frame, so a
    // load that is still running depends on neither the picker's creator nor the tables screen.
    auto* picker = new WaiterPickerView(
        []() -> QCoro::Task<QList<Employee>> {
            DataManager dm;
            auto task = dm.getOnShiftEmployees();
            const QList<Employee> employees = co_await std::move(task);
            co_return employees;
        },
        parent);
    // An id of zero or less is not handed on as an id. A waiter with id 0 and the name "Олена"
    // reaches the picker as no id plus "Олена", and a missing name becomes an empty string.
    picker->setCurrentWaiter(current && current->id > 0 ? std::optional<qint64>(current->id) : std::nullopt,
                             name.value_or(QString()));
    return picker;
}

// Clicks arrive in global coordinates, while menu anchors are given in those of the overlay host.
// Without a host the point goes through unchanged.
QPoint toHost(QPoint global)
{
    QWidget* host = overlayHost();
    return host ? host->mapFromGlobal(global) : global;
}

} // namespace

// In practice the result is true or an exception, never false. Callers therefore wrap the call in
// try and ignore the value.
QCoro::Task<bool> TablesScreen::editDocument(OrderDetails document, std::function<void(OrderDetails&)> edit)
{
    // The order screen's saves and the table actions take one path: the same mutation ids, the
    // same queue, the same conflict handling. Queued offline counts as saved: the queue delivers it.
    auto task = OrderRepository::instance().saveEdit(std::move(document), std::move(edit));
    const SaveResult result = co_await std::move(task);
    if (result.outcome == SaveOutcome::sentOnline || result.outcome == SaveOutcome::queuedOffline) co_return true;
    // Rethrowing the stored exception keeps its type, which saveTableComment needs: it chooses its
    // notice from the exception in flight. The generic error below only covers a failed result
    // that brought no exception.
    if (result.error) std::rethrow_exception(result.error);
    throw ZarnError(QStringLiteral("the order was not saved"));
}

// Shows the order as pending at once, before any server answer: the flag is set on the cards in
// memory and redrawn, then the same flag is written to the cached document in a separate task.
// Callers start fetchData right after this and do not wait for the cache write.
void TablesScreen::markProcessing(qint64 orderId)
{
    for (Order& o : orders_) {
        if (o.id == orderId) o.syncPending = true;
    }
    rebuild();
    spawn(markProcessingCache(orderId), QStringLiteral("mark processing"));
}

// After its wait this coroutine uses only locals and a static call, no field of the screen, so it
// needs no QPointer check. Errors end in the log, because the caller has already moved on and
// nobody awaits the result.
QCoro::Task<> TablesScreen::markProcessingCache(qint64 orderId)
{
    try {
        DataManager dm;
        auto task = dm.getOrderDetailsList(true);
        const QList<OrderDetails> details = co_await std::move(task);
        // The loop variable is a copy on purpose: the list is const, and the changed document gets
        // back into the cache only through addToOrderDetailsLocalList.
        for (OrderDetails d : details) {
            if (d.id != orderId) continue;
            d.syncPending = true;
            DataManager::addToOrderDetailsLocalList(d);
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("mark processing cache error %1").arg(errorText(e)));
    }
}

// Resolves the key to an order, reads its document, builds the entries that fit both, waits for
// the menu and then runs the choice. The menu answers in one of two forms: an Employee picked in
// the expanded waiter list, or the key string of an action.
QCoro::Task<> TablesScreen::showTableActionsSheet(QString key, QPoint globalPosition)
{
    // The screen can be destroyed while this coroutine waits. The QPointer turns null then, so it
    // has to be tested after a wait before any field is used; the other flows here follow the same
    // pattern.
    QPointer<TablesScreen> self(this);
    if (actionsOpen_ || !employee_) co_return;
    const std::optional<Order> found = orderByKey(key);
    if (!found) co_return;
    // Taken before the first wait: a second click while the order's document is read would
    // otherwise open a second menu over the first.
    actionsOpen_ = true;
    // Releases actionsOpen_ on the early exits below, such as a lost employee or an empty list of
    // actions. Without it one such exit would block the menu for as long as the screen lives. The
    // screen is held by QPointer because the coroutine frame may outlast it.
    struct OpenReset
    {
        QPointer<TablesScreen> screen;
        bool armed = true;
        ~OpenReset()
        {
            if (screen && armed) screen->actionsOpen_ = false;
        }
    } openReset{self};
    // The rest of the flow works on this snapshot. Changes that reach orders_ while the menu is
    // open do not show up in it.
    const Order order = *found;
    std::optional<OrderDetails> document;
    // A failed read does not stop the menu: document stays empty, so the context says that nothing
    // is cached and that no deferred lines wait.
    try {
        auto task = documentFor(order);
        document = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("table actions current employee cache error %1").arg(errorText(e)));
    }
    // employee_ was tested before the wait but may have been reset during it, and it is
    // dereferenced just below.
    if (!self || !employee_) co_return;
    std::optional<Employee> currentWaiter = document ? document->employee : std::nullopt;
    TableActionContext context;
    context.employee = *employee_;
    context.order = order;
    context.documentCached = document.has_value();
    context.hasPendingDeferredLines = document && table_actions::hasPendingDeferredLines(*document);
    // The document's waiter goes before the name on the card. If the document has no employee and
    // the card says "Ірина", waiterName is "Ірина" while currentWaiter stays empty, so the picker
    // gets a name without an id.
    if (currentWaiter)
        context.waiterName = currentWaiter->name;
    else if (order.employee && !order.employee->isEmpty())
        context.waiterName = order.employee;
    const QList<TableActionItem> items = table_actions::buildTableActionItems(context);
    if (items.isEmpty()) co_return;

    TablesMenuOptions options;
    options.title = table_actions::headerTitle(order);
    options.subtitle = table_actions::headerSubtitle(order, context.waiterName);
    options.anchor = toHost(globalPosition);
    // Each entry carries its action's key, and the answer is matched against the same keys after
    // the menu closes. Two actions with one key would both run the first of them.
    for (const TableActionItem& item : items) {
        options.entries.append({table_actions::actionKey(item.action), item.icon, item.title, item.subtitle,
                                item.danger, true, table_actions::objectNameFor(item.action)});
    }
    options.expandableKey = table_actions::actionKey(TableAction::changeEmployee);
    const std::optional<QString> waiterName = context.waiterName;
    options.expansion = [currentWaiter, waiterName](QWidget* parent, std::function<void(QVariant)> finish) {
        auto* picker = waiterPicker(currentWaiter, waiterName, parent);
        // finish is captured by value because this builder returns long before a waiter is picked;
        // a reference to the parameter would dangle by then.
        QObject::connect(picker, &WaiterPickerView::employeePicked, picker,
                         [finish](const Employee& e) { finish(QVariant::fromValue(e)); });
        return picker;
    };
    auto menu = showTablesMenu(options);
    const QVariant answer = co_await std::move(menu);
    if (!self) co_return;
    // The chosen action runs on with the menu closed: a new menu may open meanwhile.
    openReset.armed = false;
    actionsOpen_ = false;
    // The type of the answer decides, not its content. An Employee goes straight to the change;
    // anything else is read as a key. An answer without a value becomes an empty string, which is
    // meant to match no action, and the flow ends.
    if (answer.metaType() == QMetaType::fromType<Employee>()) {
        auto change = applyEmployeeChange(order, answer.value<Employee>());
        co_await std::move(change);
        co_return;
    }
    const QString chosen = answer.toString();
    for (const TableActionItem& item : items) {
        if (table_actions::actionKey(item.action) != chosen) continue;
        auto run = runTableAction(item.action, order, globalPosition, currentWaiter);
        co_await std::move(run);
        co_return;
    }
}

// Each flow is awaited, so the menu's coroutine lasts as long as the action it started. There is
// no default branch: a new TableAction value does nothing here until it gets its own case.
QCoro::Task<> TablesScreen::runTableAction(TableAction action, Order order, QPoint globalPosition,
                                           std::optional<Employee> currentWaiter)
{
    switch (action) {
    case TableAction::changeEmployee: {
        auto task = changeWaiterFromPanel(order, currentWaiter);
        co_await std::move(task);
        break;
    }
    case TableAction::changeTable: {
        auto task = changeTableNumber(order);
        co_await std::move(task);
        break;
    }
    case TableAction::comment: {
        auto task = editTableComment(order);
        co_await std::move(task);
        break;
    }
    case TableAction::notify: {
        auto task = notifyForOrder(order);
        co_await std::move(task);
        break;
    }
    case TableAction::sendToKitchen: {
        auto task = sendTileDeferredToKitchen(order);
        co_await std::move(task);
        break;
    }
    case TableAction::changeCategory: {
        // This action opens a second menu at the place of the first click. The point is mapped
        // again here because the position is passed along in global coordinates.
        auto task = changeTileOrderCategory(order, toHost(globalPosition));
        co_await std::move(task);
        break;
    }
    case TableAction::delete_: {
        auto task = deleteTableWithReason(order);
        co_await std::move(task);
        break;
    }
    }
}

// The panel version of the waiter change, reached when the menu answers with the changeEmployee
// key instead of an Employee. Both ways end in applyEmployeeChange.
QCoro::Task<> TablesScreen::changeWaiterFromPanel(Order order, std::optional<Employee> currentWaiter)
{
    QPointer<TablesScreen> self(this);
    const std::optional<QString> waiterName =
        currentWaiter ? std::optional<QString>(currentWaiter->name) : order.employee;
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Змінити офіціанта");
    options.subtitle = QStringLiteral("Стіл %1").arg(order.table);
    options.maxWidth = 520;
    options.contentBuilder = [currentWaiter, waiterName]() -> QWidget* {
        // The picker loads its list as soon as it is shown.
        auto* picker = waiterPicker(currentWaiter, waiterName, nullptr);
        // The picker is also the context object of the connection, so the handler cannot run after
        // the picker is gone. The employee passed to closeEnclosing comes back as the answer of
        // the awaited panel.
        QObject::connect(picker, &WaiterPickerView::employeePicked, picker, [picker](const Employee& e) {
            V2DialogOverlay::closeEnclosing(picker, QVariant::fromValue(e));
        });
        return picker;
    };
    auto panel = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(panel);
    // A panel closed without a pick answers with something other than an Employee, and the order
    // stays as it is.
    if (!self || answer.metaType() != QMetaType::fromType<Employee>()) co_return;
    auto change = applyEmployeeChange(order, answer.value<Employee>());
    co_await std::move(change);
}

// Unlike the table, comment and category changes, this one does not go through editDocument: it
// sends the order id and the employee's guid in a request of its own, so it needs no document.
QCoro::Task<> TablesScreen::applyEmployeeChange(Order order, Employee employee)
{
    QPointer<TablesScreen> self(this);
    try {
        auto task = dataManager_.changeOrderEmployee(order.id, employee.guid);
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("change-employee error %1").arg(errorText(e)));
        showV2Notice(QStringLiteral("Не вдалося змінити офіціанта"));
        co_return;
    }
    // The notice does not depend on the screen, so it is shown even when the screen has gone
    // during the request. The check comes before the calls that do use it.
    showV2Notice(QStringLiteral("Стіл передано: %1 (в обробці)").arg(employee.name));
    if (!self) co_return;
    markProcessing(order.id);
    fetchData();
}

// Four waits follow one another: the document, the number, the list of tables and the save. Until
// the save nothing has been changed, so leaving at any earlier step has no effect on the order.
QCoro::Task<> TablesScreen::changeTableNumber(Order order)
{
    QPointer<TablesScreen> self(this);
    auto find = documentFor(order);
    std::optional<OrderDetails> document = co_await std::move(find);
    if (!self) co_return;
    if (!document) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    // The dialog starts from the document's present number. An empty optional means that no number
    // was given, and the flow ends without a message.
    auto ask = tables_dialogs::askTableNumber(document->table.number);
    const std::optional<int> number = co_await std::move(ask);
    if (!self || !number) co_return;
    auto tablesTask = dataManager_.getTables(true);
    const QList<OrderTable> tables = co_await std::move(tablesTask);
    if (!self) co_return;
    // The typed number has to be turned into a whole table record, since that is what the document
    // stores. If 12 is typed and the list holds 1 to 10, the search returns cend and the dialog
    // below ends the flow; the iterator is dereferenced only after that test.
    const auto table =
        std::find_if(tables.cbegin(), tables.cend(), [&](const OrderTable& t) { return t.number == *number; });
    if (table == tables.cend()) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Стіл з таким номером не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    const OrderTable chosen = *table;
    try {
        // The edit may run more than once, so it holds the table by value and touches only the
        // table fields. Other changes in the version it is applied to are kept.
        auto save = editDocument(*document, [chosen](OrderDetails& d) {
            d.table = chosen;
            // The displayed number follows the new table; the server sets its own on saving.
            d.fullTableNumber.reset();
        });
        co_await std::move(save);
    } catch (const std::exception& e) {
        log(QStringLiteral("change table number error %1").arg(errorText(e)));
        showV2Notice(QStringLiteral("Не вдалося змінити стіл"));
        co_return;
    }
    showV2Notice(QStringLiteral("Стіл змінено"));
    if (self) fetchData();
}

QCoro::Task<> TablesScreen::editTableComment(Order order)
{
    QPointer<TablesScreen> self(this);
    auto find = documentFor(order);
    std::optional<OrderDetails> document = co_await std::move(find);
    if (!self) co_return;
    if (!document) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    auto dialog = showTableCommentDialog(document->comment.value_or(QString()));
    const std::optional<QString> text = co_await std::move(dialog);
    // The test is for a missing text, not an empty one: a dismissed dialog stops here, while an
    // empty string goes on and is saved, which is how a comment gets cleared.
    if (!self || !text) co_return;
    auto save = saveTableComment(*document, *text);
    co_await std::move(save);
}

QCoro::Task<> TablesScreen::saveTableComment(OrderDetails document, QString comment)
{
    QPointer<TablesScreen> self(this);
    try {
        auto save = editDocument(std::move(document), [comment](OrderDetails& d) { d.comment = comment; });
        co_await std::move(save);
    } catch (const std::exception& e) {
        log(QStringLiteral("save comment error %1").arg(errorText(e)));
        // std::current_exception is only filled while the exception is being handled, so this call
        // has to stay inside the catch block.
        showV2Notice(table_actions::commentSaveErrorText(std::current_exception()));
        co_return;
    }
    showV2Notice(QStringLiteral("Коментар збережено"));
    if (self) fetchData();
}

// Sends the lines that still wait, as the cached or queued document lists them. The outer try
// covers reading, releasing and cancelling, so a failure in any of them gives the same notice
// asking to try again.
QCoro::Task<> TablesScreen::sendTileDeferredToKitchen(Order order)
{
    QPointer<TablesScreen> self(this);
    const QString failed = QStringLiteral("Не вдалося відправити. Спробуйте ще раз");
    try {
        auto find = documentFor(order);
        const std::optional<OrderDetails> document = co_await std::move(find);
        if (!document) {
            showV2Notice(QStringLiteral("Замовлення не знайдено"));
            co_return;
        }
        const QStringList ids = table_actions::pendingDeferredLineIdentifiers(*document);
        if (ids.isEmpty()) {
            showV2Notice(QStringLiteral("Немає позицій, що очікують відправлення"));
            co_return;
        }
        auto& scheduler = DeferredReleaseScheduler::instance();
        auto release = scheduler.releaseNow(ids, order.id);
        const bool ok = co_await std::move(release);
        // The order's planned releases are cancelled only after releaseNow has answered true.
        // After a false answer this branch is skipped, and neither the cancelling nor the refetch
        // takes place.
        if (ok) {
            auto cancel = scheduler.cancelForOrder(order.id);
            co_await std::move(cancel);
            // The refetch has its own try because the lines have already gone out by now. If its
            // error reached the outer catch, the waiter would be told that sending failed and
            // would be invited to send again.
            try {
                DataManager dm;
                auto refetch = dm.getOrderDetails(order.id);
                const OrderDetails fresh = co_await std::move(refetch);
                DataManager::addToOrderDetailsLocalList(fresh);
            } catch (const std::exception& e) {
                log(QStringLiteral("send deferred to kitchen (tile) refresh error %1").arg(errorText(e)));
            }
        }
        showV2Notice(ok ? QStringLiteral("Позиції відправлено на кухню") : failed);
        if (ok && self) fetchData();
    } catch (const std::exception& e) {
        log(QStringLiteral("send deferred to kitchen (tile) error %1").arg(errorText(e)));
        showV2Notice(failed);
    }
}

QCoro::Task<> TablesScreen::changeTileOrderCategory(Order order, std::optional<QPoint> anchor)
{
    QPointer<TablesScreen> self(this);
    auto find = documentFor(order);
    std::optional<OrderDetails> document = co_await std::move(find);
    if (!self) co_return;
    if (!document) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    // The list is held by value across the menu's wait, so the iterator found in it afterwards
    // stays valid whatever happens to the repository meanwhile.
    const QList<OrderCategory> categories = ReferenceRepository::instance().orderCategories();
    if (categories.isEmpty()) {
        showV2Notice(QStringLiteral("Категорії замовлення не завантажені"));
        co_return;
    }
    TablesMenuOptions options;
    options.title = QStringLiteral("Категорія замовлення");
    options.subtitle = QStringLiteral("Зміна категорії не відправляє позиції на кухню автоматично");
    // A given anchor wins; otherwise the menu goes to the centre of the overlay host. With
    // neither, the anchor is left unset.
    if (anchor) {
        options.anchor = anchor;
    } else if (QWidget* host = overlayHost()) {
        options.anchor = host->rect().center();
    }
    const QString currentGuid = document->orderCategory ? document->orderCategory->guid : QString();
    for (const OrderCategory& category : categories) {
        // An order without a category gives an empty currentGuid, and then no entry counts as
        // current, not even one whose own guid is empty.
        const bool current = !currentGuid.isEmpty() && category.guid == currentGuid;
        options.entries.append({category.guid, category.deferred ? TableIcon::categoryDeferred : TableIcon::category,
                                category.name,
                                current ? std::optional<QString>(QStringLiteral("Обрано")) : std::nullopt, false,
                                !current, QStringLiteral("order_category:") + category.guid});
    }
    auto menu = showTablesMenu(options);
    const QString chosen = (co_await std::move(menu)).toString();
    // An empty key means the menu was closed without a choice, and the current guid means there is
    // nothing to change. Neither may cause a save.
    if (!self || chosen.isEmpty() || chosen == currentGuid) co_return;
    const auto category = std::find_if(categories.cbegin(), categories.cend(),
                                       [&chosen](const OrderCategory& c) { return c.guid == chosen; });
    if (category == categories.cend()) co_return;
    // Only these fields are taken into the order. A field added to OrderCategory that orders need
    // has to be copied here as well.
    OrderCategory copy;
    copy.id = category->id;
    copy.name = category->name;
    copy.guid = category->guid;
    copy.takeaway = category->takeaway;
    copy.deferred = category->deferred;
    copy.useServicePercent = category->useServicePercent;
    try {
        auto save = editDocument(*document, [copy](OrderDetails& d) { d.orderCategory = copy; });
        co_await std::move(save);
    } catch (const std::exception& e) {
        log(QStringLiteral("change category error %1").arg(errorText(e)));
        showV2Notice(QStringLiteral("Не вдалося змінити категорію"));
        co_return;
    }
    showV2Notice(QStringLiteral("Категорію замовлення змінено"));
    if (!self) co_return;
    markProcessing(order.id);
    fetchData();
}

// One notification flow runs at a time: a second call returns at once while the first is still in
// a dialog or waiting for printers. The guard is separate from actionsOpen_, which is already free
// when an action runs.
QCoro::Task<> TablesScreen::notifyForOrder(Order order)
{
    QPointer<TablesScreen> self(this);
    if (notifyRunning_) co_return;
    notifyRunning_ = true;
    // The guard is cleared however the flow ends.
    auto clear = qScopeGuard([self]() {
        // The guard may fire when the screen no longer exists, for the frame can end after it;
        // hence the test.
        if (self) self->notifyRunning_ = false;
    });
    // Both parts are needed: a positive id and at least one non-empty guid. An order with id 57
    // and only guidClient passes; id -3 with a guid does not, nor does id 57 with both guids
    // empty.
    const bool onServer =
        order.id > 0 && (!order.guid.value_or(QString()).isEmpty() || !order.guidClient.value_or(QString()).isEmpty());
    if (!onServer) {
        auto dialog = okDialog(QStringLiteral("Повідомити"), QStringLiteral("Спочатку збережіть замовлення"));
        co_await std::move(dialog);
        co_return;
    }
    auto find = documentFor(order);
    const std::optional<OrderDetails> document = co_await std::move(find);
    if (!self) co_return;
    if (!document) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    auto ask = tables_dialogs::askMessage(QStringLiteral("Стіл № %1").arg(order.table));
    const std::optional<QString> text = co_await std::move(ask);
    if (!self || !text) co_return;
    auto printersTask = dataManager_.getPrintersMessage(*document);
    const QList<Printer> printers = co_await std::move(printersTask);
    if (!self) co_return;
    if (printers.isEmpty()) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Принтери не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    PrintingData data;
    data.workStationGuid = QString();
    data.orderGuid = document->guid;
    data.typeOfPrint = PrintingData::printMessage;
    data.message = *text;
    data.sourceOfAppealGuid = QString();
    data.isSeparateChecks = false;
    // The callback captures nothing and owns its DataManager, so sending does not need the screen.
    // That is also why no check of self stands between printing and the notice.
    auto send = [](PrintingData request) -> QCoro::Task<bool> {
        DataManager dm;
        auto task = dm.printMessage(request);
        const bool ok = co_await std::move(task);
        co_return ok;
    };
    auto print = tables_dialogs::print(printers, data, send);
    const bool printed = co_await std::move(print);
    if (printed) showV2Notice(QStringLiteral("Повідомлення надіслано"));
}

// Deletes an order that has a local copy waiting. It stops if a write is under way, asks the
// server about orders that were not set aside, hands an order found there to deleteServerOrder,
// and otherwise removes the local copy after a confirmation.
QCoro::Task<> TablesScreen::deleteLocalOrder(Order order)
{
    QPointer<TablesScreen> self(this);
    const QString guid = order.guid.value_or(QString());
    const QString busy = QStringLiteral("Замовлення саме надсилається на сервер. Спробуйте за кілька секунд.");
    // A create on its way may yet make the order on the server: deleting only the local copy now
    // would leave a live order the kitchen cooks.
    if (DataManager::isWriteInFlight(guid, order.guidClient)) {
        showV2Notice(busy);
        co_return;
    }
    bool setAside = false;
    std::optional<QString> reason = DataManager::getUnsentRejectReason(guid, order.guidClient);
    // A match replaces the queue's reject reason with the one stored at setting aside. The loop
    // does not stop at a match, so with several the last one gives the reason.
    for (const SetAsideOrder& entry : DataManager::setAsideOrders()) {
        if (!tables::sameOrder(entry.order, order)) continue;
        setAside = true;
        reason = entry.reason;
    }
    // An earlier create whose answer was lost may have made it on the server: ask the server.
    std::optional<Order> onServer;
    // Separates "the server does not have it" from "the server could not be asked": onServer is
    // empty in both cases. The difference decides the warning in the question and the wording of
    // the final notice.
    bool serverAnswered = false;
    if (!setAside) {
        try {
            auto find = dataManager_.findOnServer(guid, order.guidClient);
            onServer = co_await std::move(find);
            serverAnswered = true;
        } catch (const std::exception& e) {
            log(QStringLiteral("delete local order: server list error %1").arg(errorText(e)));
        }
        if (!self) co_return;
    }
    if (onServer && onServer->id > 0) {
        // It is on the server (and maybe in the kitchen): it goes the way every server order goes,
        // with a reason, and the local copy leaves the queue once the server took the deletion.
        auto remove = deleteServerOrder(onServer->id, order.table);
        const bool accepted = co_await std::move(remove);
        // Without an accepted deletion, whether cancelled or failed, the local copy stays where it
        // is and can still be dealt with later.
        if (!self || !accepted) co_return;
        DataManager::removeLocalUnsentOrder(guid, order.guidClient);
        // The server's id is used here, as the local order may carry another one: with -5 locally
        // and 812 on the server, 812 is the one to mark.
        markProcessing(onServer->id);
        fetchData();
        co_return;
    }
    QString text = setAside ? QStringLiteral("Зміни цього замовлення не потрапили на сервер і буде видалено безповоротно.")
                            : QStringLiteral("Замовлення ще не потрапило на сервер і буде видалено безповоротно.");
    if (!setAside && !serverAnswered) {
        text += QStringLiteral("\nСервер зараз не відповідає: якщо замовлення встигло потрапити на нього, воно "
                               "з'явиться знову, коли зв'язок відновиться.");
    }
    if (reason) text += QStringLiteral("\nПричина: %1").arg(*reason);
    auto ask = confirm(QStringLiteral("Видалити невідправлене замовлення?"), text);
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    // The question took time: a resend may have picked the order up meanwhile.
    if (DataManager::isWriteInFlight(guid, order.guidClient)) {
        showV2Notice(busy);
        co_return;
    }
    DataManager::removeLocalUnsentOrder(guid, order.guidClient);
    // The condition groups as (serverAnswered || setAside). Only when the server could not be
    // asked does the notice limit itself to this terminal.
    showV2Notice(serverAnswered || setAside ? QStringLiteral("Замовлення видалено")
                                            : QStringLiteral("Замовлення видалено з цього термінала"));
    fetchData();
}

// Chooses the way of deletion. A negative id means a local order, but the sign is not enough: an
// order that was set aside can have a positive id, so the set-aside list is searched too.
QCoro::Task<> TablesScreen::deleteTableWithReason(Order order)
{
    QPointer<TablesScreen> self(this);
    // The list is kept in a variable so that both iterators below come from the same container.
    const QList<SetAsideOrder> setAside = DataManager::setAsideOrders();
    const bool local = order.id < 0 || std::any_of(setAside.cbegin(), setAside.cend(), [&order](const SetAsideOrder& e) {
                           return tables::sameOrder(e.order, order);
                       });
    if (local) {
        auto remove = deleteLocalOrder(order);
        co_await std::move(remove);
        co_return;
    }
    auto remove = deleteServerOrder(order.id, order.table);
    const bool accepted = co_await std::move(remove);
    if (!self || !accepted) co_return;
    markProcessing(order.id);
    fetchData();
}

// Answers true only when the request went through without an exception. A dismissed reason, a no,
// a failed load of the reasons and a failed request all answer false, after their own message
// where there is one. Marking the card and fetching are left to the callers, since
// deleteLocalOrder first has to remove its copy.
QCoro::Task<bool> TablesScreen::deleteServerOrder(qint64 id, QString table)
{
    QPointer<TablesScreen> self(this);
    QList<RefusalReason> reasons;
    bool failed = false;
    try {
        auto task = dataManager_.getRefusalReasons();
        reasons = co_await std::move(task);
    } catch (const std::exception& e) {
        if (!self) co_return false;
        log(QStringLiteral("delete: load reasons error %1").arg(errorText(e)));
        // The failure is only noted here, because co_await is not allowed inside a catch handler;
        // the dialog is awaited after it.
        failed = true;
    }
    if (!self) co_return false;
    if (failed) {
        auto dialog = okDialog(QStringLiteral("Помилка"), QStringLiteral("Не вдалося завантажити причини"));
        co_await std::move(dialog);
        co_return false;
    }
    auto pick = tables_dialogs::pickRefusalReason(reasons, QStringLiteral("Причина видалення (Стіл №%1)").arg(table));
    const std::optional<RefusalReason> reason = co_await std::move(pick);
    if (!self || !reason) co_return false;
    auto ask = confirm(QStringLiteral("Видалити стіл?"),
                       QStringLiteral("Видалити стіл та всі позиції?\nПричина: %1").arg(reason->name));
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return false;
    try {
        auto task = dataManager_.deleteOrderWithReason(id, reason->guid);
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("delete-with-reason error %1").arg(errorText(e)));
        showV2Notice(table_actions::deleteErrorText(std::current_exception()));
        co_return false;
    }
    // The deletion is queued at this point, not carried out, which is why callers mark the order
    // as processing instead of taking its card away.
    showV2Notice(QStringLiteral("Видалення поставлено в чергу (1С)"));
    co_return true;
}

} // namespace zarn
