#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// The shared dialogs the tables screen asks its questions with, in one place.
namespace tables_dialogs {

// A whole table number from the keypad; none when cancelled.
QCoro::Task<std::optional<int>> askTableNumber(int current);
QCoro::Task<std::optional<RefusalReason>> pickRefusalReason(QList<RefusalReason> reasons, QString title);
// The text of a message to the kitchen; none when cancelled.
QCoro::Task<std::optional<QString>> askMessage(QString heading);
// The printer picker; answers whether the print went through.
QCoro::Task<bool> print(QList<Printer> printers, PrintingData data,
                        std::function<QCoro::Task<bool>(PrintingData)> send);

struct FilterChoice
{
    bool cleared = false;
    std::optional<Employee> employee;
};
// The waiter filter's picker: a waiter, "Скинути фільтр", or nothing when dismissed.
QCoro::Task<FilterChoice> pickFilterWaiter(std::optional<Employee> current, QList<Employee> employees, bool offerClear);

// Another order holds unsaved changes: "return" to it, "discard" them, or an empty answer when
// the waiter dismissed the question.
QCoro::Task<QString> askUnsavedChanges(std::optional<OrderDetails> held);

// Where a restored draft continues.
QString resumedRoute(const OrderDetails& order, bool needChooseDocumentCategory, bool needChooseGuestCategory);

} // namespace tables_dialogs

} // namespace zarn
