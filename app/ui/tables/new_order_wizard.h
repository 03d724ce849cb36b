#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace zarn {

// Ends the wizard on the order screen: "/order" with the order, every route above "/tables" gone,
// so that Back from the order returns to the tables.
void finishOrderCreation(const OrderDetails& order);

// Where a restored draft continues: "/order" for an order the server knows or one that has all it
// needs, otherwise the first wizard step it still lacks.
QString resumedDraftRoute(const OrderDetails& order, bool needChooseDocumentCategory, bool needChooseGuestCategory);

// The rules the wizard's steps share.
namespace new_order_wizard {

// The first table with that number.
std::optional<OrderTable> tableByNumber(const QList<OrderTable>& tables, int number);
// The table the terminal settings name as the default, when there is one with that guid.
std::optional<OrderTable> defaultTable(const QList<OrderTable>& tables, const QString& guid);
int largestTableNumber(const QList<OrderTable>& tables);
// The table numbers as runs: "1–12, 21–28"; empty without tables.
QString tableNumberRanges(const QList<OrderTable>& tables);
// A whole number typed on the keypad; nothing for an empty or broken text.
std::optional<int> parseWholeNumber(const QString& text);
// "Стіл 7 · крок 2 з 4" for the order in the session.
QString stepSubtitle(int step);
// Leaves the wizard: back to "/tables".
void returnToTables();
// A step that leaves the wizard for "/tables", by whatever way (its buttons, Back, Escape), ends a
// new order without dish lines: nothing in it is worth keeping, and kept it would refuse the next
// "+" and come back as a draft. Every step calls this once it is built.
void discardEmptyOrderWhenLeftToTables(QWidget* step);
// Replaces the screen's route by the next step, when the screen is still the top route.
void replaceStep(QWidget* screen, const QString& route);
// Pushes the next step on top of the screen, when it is still the top route (a double tap pushes once).
void pushStep(QWidget* screen, const QString& route);

} // namespace new_order_wizard

} // namespace zarn
