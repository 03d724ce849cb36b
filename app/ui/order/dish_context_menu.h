#pragma once

#include "model/menu_item.h"
#include "model/order_details.h"
#include "ui/order/dish_action_sheets.h"

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

// The actions on one line of an order, in the order the menu lists them.
enum class DishAction {
    comment,
    guest,
    submission,
    repeat,
    deletePosition, // "delete": a keyword here
    condition,
    modifier,
};

// What the order screen hands to the dish actions.
struct DishActionsHost
{
    // The screen the actions belong to: when it is gone, or no longer shown, nothing more happens.
    QPointer<QWidget> screen;
    // The order being edited now (the session's); null when there is none.
    std::function<OrderDetails*()> order;
    // Whether the order is read-only now (a result that arrives after the order got locked is dropped).
    std::function<bool()> isReadOnly;
    // _canDeletePosition of the order screen.
    bool canDeletePosition = false;
    // Sets the changed flag, marks the session dirty and redraws.
    std::function<void()> changed;
    // Selects the line with this guidIdentifier, sets changed, marks the session dirty and
    // scrolls it into view.
    std::function<void(const QString& guidIdentifier)> selectLine;
    // _requiresExciseMark(guidNomenclature).
    std::function<bool(const QString& guidNomenclature)> requiresExciseMark;
    // _menuRefByNomenclature(guidNomenclature): the menu's dish, nothing when the menu lacks it.
    std::function<std::optional<MenuDish>(const QString& guidNomenclature)> menuRefByNomenclature;
    // _onDeletePosition(y).
    std::function<void(const QString& guidIdentifier)> onDeletePosition;
    // _repeatExciseAdd(n): the stamped flow takes the repeated line over.
    std::function<void(const OrderDish& line)> repeatExciseAdd;
};

// The menu's content and the effect of each sheet's answer, apart from the widgets. Effects find
// the line again by its guidIdentifier: a line that is gone by the time an answer arrives is left
// alone.
namespace dish_actions {

QString labelOf(DishAction action);
// The entries for the line, by its state; empty: no menu is shown.
QList<DishAction> entriesFor(const OrderDish& line, bool canDeletePosition);
// The dish name.
QString titleFor(const OrderDish& line);
// "Відправлено на кухню · {quantity} × {price} ₴" for a printed line, else
// "{price} ₴ · {submission} · Гість {clientsNumber}".
QString subtitleFor(const OrderDish& line);
// "На виніс", "Подача {n}" or "Відкладено".
QString submissionText(const OrderDish& line);

// What the screen does after an effect.
struct Effect
{
    bool applied = false; // false: the line was not found or nothing changed; the screen does nothing
    // The line to select (it also sets changed); empty: only set changed.
    QString select;
    // The repeated line goes to the stamped flow instead of the order.
    std::optional<OrderDish> exciseLine;
};

qsizetype lineIndex(const OrderDetails& order, const QString& guidIdentifier);

Effect applyComment(OrderDetails& order, const QString& lineId, const QString& text);
Effect applySubmission(OrderDetails& order, const QString& lineId, V2SubmissionAction action);
Effect applyGuestTransfer(OrderDetails& order, const QString& lineId, const GuestTransferResult& result);
// menuDish: the current menu's dish of the line's nomenclature (null when the menu lacks it).
Effect applyRepeat(OrderDetails& order, const QString& lineId, const RepeatDishResult& result, const MenuDish* menuDish,
                   bool requiresExciseMark);
// action is condition or modifier; entry comes from the line's available list.
Effect applyAttachment(OrderDetails& order, const QString& lineId, DishAction action, const OrderDish& entry);

} // namespace dish_actions

// Opens the actions of the line (by guidIdentifier) as an adaptive action menu anchored at the
// point or the rectangle, then the picked action's sheet after the menu has closed, then applies
// its answer. Nothing is shown when the line has no action. The order screen runs it through spawn.
QCoro::Task<> showDishActionsMenu(DishActionsHost host, QString lineId, std::optional<QPoint> anchorPosition = {},
                                  std::optional<QRect> anchorRect = {});

} // namespace zarn
