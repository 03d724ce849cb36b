#pragma once

#include "model/menu_item.h"
#include "model/order_details.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zarn {

// The rules of the menu's modifier sheet, apart from its widgets.
namespace modifier_sheet {
constexpr int kMaxCount = 99;
// The dish price plus price × count of every modifier, in whole kopecks.
qint64 totalKopecks(const MenuItem& node, const QList<int>& counts);
// "Додати · {total} ₴".
QString addLabel(const MenuItem& node, const QList<int>& counts);
// The dish with, for each modifier in order, as many chosen entries as its count (missing counts
// are 0, counts outside 0 … 99 are held to it).
MenuDish dishWithModifiers(const MenuItem& node, const QList<int>& counts);
} // namespace modifier_sheet

// "Модифікатор": how many of each modifier go with a new line of the dish. Answers the dish with
// its chosen modifiers, or nothing when cancelled. A test answers with the list of counts.
QCoro::Task<std::optional<MenuDish>> showV2MenuModifierSheet(std::shared_ptr<const MenuItem> node);

// One modifier or condition to attach to an existing line, from the line's available list; title
// "Модифікатор" or "Умова", the dish name below it. onBack (narrow screens) goes back to the dish
// actions. Answers the picked entry, or nothing when cancelled. A test answers with the entry's
// index or its guidNomenclature.
QCoro::Task<std::optional<OrderDish>> showV2DishAttachmentSheet(QString dishName, std::function<void()> onBack,
                                                                std::vector<OrderDish> entries, QString title);

} // namespace zarn
