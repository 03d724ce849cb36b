#pragma once

#include "model/order.h"
#include "model/order_details.h"
#include "model/reference_entities.h"
#include "ui/tables/table_icons.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zarn {

// What can be done to a table without opening it, in the order the menu lists them.
enum class TableAction { changeEmployee, changeTable, comment, notify, sendToKitchen, changeCategory, delete_ };

struct TableActionItem
{
    TableAction action = TableAction::comment;
    TableIcon icon = TableIcon::comment;
    QString title;
    std::optional<QString> subtitle;
    bool danger = false;

    bool operator==(const TableActionItem&) const = default;
};

// What the action rules look at.
struct TableActionContext
{
    Employee employee;           // the signed-in employee
    Order order;                 // the card's order
    bool documentCached = false; // its document is in the order-details cache
    bool hasPendingDeferredLines = false;
    std::optional<QString> waiterName; // the order's current waiter, from its document
};

namespace table_actions {

QString actionKey(TableAction action); // "changeEmployee", ..., "delete"
QString objectNameFor(TableAction action);

// The enabled actions; empty when nothing opens (neither administrative access nor editable).
QList<TableActionItem> buildTableActionItems(const TableActionContext& context);

// The comment trimmed; none when empty; cut to 24 characters and "…" when longer.
std::optional<QString> commentPreview(const std::optional<QString>& comment);

// Lines held back in a deferred-category order (course 0) that may be sent to the kitchen.
QStringList pendingDeferredLineIdentifiers(const OrderDetails& document);
bool hasPendingDeferredLines(const OrderDetails& document);

// "Стіл {table}" and "№ {number} · {amount} ₴[ · {waiter}]".
QString headerTitle(const Order& order);
QString headerSubtitle(const Order& order, const std::optional<QString>& waiterName);

// The refusal shown when saving a comment (or changing the table) failed.
QString commentSaveErrorText(std::exception_ptr error);
// The refusal shown when deleting a table failed.
QString deleteErrorText(std::exception_ptr error);

} // namespace table_actions

} // namespace zarn
