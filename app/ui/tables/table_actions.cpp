/*
 * Decides which actions a table's menu offers without opening the order, and builds the texts
 * around that menu: comment preview, header and refusal messages. buildTableActionItems judges
 * only the context it is handed, so the caller works out documentCached and
 * hasPendingDeferredLines beforehand; the latter has a helper here that runs on the order's
 * document. The functions keep no state between calls. Both refusal texts go through conflictText,
 * which turns a stored exception into a sentence for the waiter.
 */
#include "ui/tables/table_actions.h"

#include "network/api_errors.h"
#include "ui/tables/tables_rules.h"

namespace zarn::table_actions {

QString actionKey(TableAction action)
{
    // There is no default case, so a compiler can warn when a new action lacks a key; a value
    // outside the enum falls through to the empty string below.
    switch (action) {
    case TableAction::changeEmployee:
        return QStringLiteral("changeEmployee");
    case TableAction::changeTable:
        return QStringLiteral("changeTable");
    case TableAction::comment:
        return QStringLiteral("comment");
    case TableAction::notify:
        return QStringLiteral("notify");
    case TableAction::sendToKitchen:
        return QStringLiteral("sendToKitchen");
    case TableAction::changeCategory:
        return QStringLiteral("changeCategory");
    case TableAction::delete_:
        return QStringLiteral("delete");
    }
    return {};
}

QString objectNameFor(TableAction action)
{
    // Built on the key, so delete_ gives "table_action_delete"; changing a key renames the menu
    // item's object as well.
    return QStringLiteral("table_action_") + actionKey(action);
}

QList<TableActionItem> buildTableActionItems(const TableActionContext& context)
{
    const Employee& employee = context.employee;
    const Order& order = context.order;
    const bool admin = employee.isAdminAccess();
    // Flags that are not set count as false. Locked (complete or waiting for sync) is stricter
    // than printed: a printed order is no longer editable, yet it is not locked.
    const bool locked = order.isComplete.value_or(false) || order.syncPending.value_or(false);
    const bool editable = !locked && !order.isPrinted.value_or(false);
    QList<TableActionItem> items;
    // Without administrative access a printed order yields nothing at all, even for an employee
    // who may change the waiter. The looser !locked tests below therefore matter only to
    // administrators.
    if (!admin && !editable) return items;

    if (!locked && employee.mayPerform(permission::changeOrderEmployee)) {
        items.append({TableAction::changeEmployee, TableIcon::user, QStringLiteral("Змінити офіціанта"),
                      context.waiterName, false});
    }
    // Neither locked nor editable is asked here or for the notification, so an administrator keeps
    // both on a completed order.
    if (admin) {
        items.append({TableAction::changeTable, TableIcon::table, QStringLiteral("Номер столу"), order.table, false});
    }
    if (editable) {
        items.append({TableAction::comment, TableIcon::comment, QStringLiteral("Коментар"),
                      commentPreview(order.comment), false});
    }
    if (admin) {
        items.append({TableAction::notify, TableIcon::bell, QStringLiteral("Повідомити"), std::nullopt, false});
    }
    if (!locked && order.id >= 1 && context.documentCached && context.hasPendingDeferredLines) {
        items.append({TableAction::sendToKitchen, TableIcon::kitchen, QStringLiteral("Відправити на кухню"),
                      std::nullopt, false});
    }
    if (admin && !locked && order.id >= 1) {
        items.append({TableAction::changeCategory, TableIcon::category, QStringLiteral("Змінити категорію"),
                      std::nullopt, false});
    }
    // The one item marked as dangerous, and it needs both an editable order and the permission;
    // administrative access is not tested here.
    if (editable && employee.mayPerform(permission::deleteOrders)) {
        items.append({TableAction::delete_, TableIcon::trash, QStringLiteral("Видалити стіл"), std::nullopt, true});
    }
    return items;
}

std::optional<QString> commentPreview(const std::optional<QString>& comment)
{
    if (!comment) return std::nullopt;
    const QString text = comment->trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Counted in characters, not UTF-16 units, so an emoji is never cut in half.
    const QList<uint> chars = text.toUcs4();
    // Exactly 24 characters stay whole; 25 become the first 24 plus the ellipsis.
    if (chars.size() <= 24) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 24) + QStringLiteral("…");
}

QStringList pendingDeferredLineIdentifiers(const OrderDetails& document)
{
    QStringList ids;
    // An order with no category, or one that is not deferred, holds nothing back, whatever its
    // lines say.
    if (!document.orderCategory || !document.orderCategory->deferred) return ids;
    for (const OrderDish& line : document.dishes) {
        // Lines without an identifier are passed over, so an order whose only course 0 lines lack
        // one counts as having nothing pending.
        if (line.orderOfSubmission == 0 && !line.guidIdentifier.isEmpty()) ids.append(line.guidIdentifier);
    }
    return ids;
}

bool hasPendingDeferredLines(const OrderDetails& document)
{
    return !pendingDeferredLineIdentifiers(document).isEmpty();
}

QString headerTitle(const Order& order)
{
    return QStringLiteral("Стіл %1").arg(order.table);
}

QString headerSubtitle(const Order& order, const std::optional<QString>& waiterName)
{
    // Both values go into one arg call, so a percent sign inside the number is not taken for a
    // placeholder.
    const QString number = tables::displayedNumber(order).value_or(QStringLiteral("-"));
    QString text = QStringLiteral("№ %1 · %2").arg(number, tables::amountText(order));
    if (waiterName && !waiterName->isEmpty()) text += QStringLiteral(" · ") + *waiterName;
    return text;
}

namespace {

QString conflictText(std::exception_ptr error, const QString& printedText, const QString& fallback)
{
    // Rethrowing a null exception_ptr is undefined, so this check has to come first.
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const VersionConflictException& e) {
        // A conflict without a code matches none of the three below and goes on to its own
        // message.
        const QString code = e.code.value_or(QString());
        if (code == QLatin1String("ORDER_PRINTED")) return printedText;
        if (code == QLatin1String("ORDER_CLOSED")) return QStringLiteral("Замовлення вже оплачено/проведено");
        if (code == QLatin1String("ORDER_SYNC_PENDING"))
            return QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
        // For an unknown code the exception's own message is shown, unless it is blank.
        if (e.message && !e.message->trimmed().isEmpty()) return *e.message;
        return fallback;
    } catch (...) {
        // Every other exception type ends here, so the caller gets a text and no exception.
        return fallback;
    }
}

} // namespace

QString commentSaveErrorText(std::exception_ptr error)
{
    return conflictText(error, QStringLiteral("Замовлення з пречеком — лише читання"),
                        QStringLiteral("Не вдалося зберегти коментар"));
}

QString deleteErrorText(std::exception_ptr error)
{
    return conflictText(error, QStringLiteral("Стіл з пречеком — спочатку скасуйте пречек у замовленні"),
                        QStringLiteral("Не вдалося видалити стіл"));
}

} // namespace zarn::table_actions
