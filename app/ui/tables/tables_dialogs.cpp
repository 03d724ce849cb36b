/*
 * Puts the tables screen's questions to the waiter through shared dialogs and turns their answers
 * into plain values. Each question is a coroutine that shows its dialog, suspends until it is
 * answered and returns the result. Nothing is stored here between calls. Parameters are taken by
 * value because a coroutine keeps its own copies across the suspension, whereas a reference could
 * outlive the caller's object.
 */
#include "ui/tables/tables_dialogs.h"

#include "ui/design/v2_dialog.h"
#include "ui/order/notify_message_dialog.h"
#include "ui/order/printing_dialog.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/order/waiter_picker.h"
#include "ui/tables/new_order_wizard.h"

#include <cmath>

namespace zarn::tables_dialogs {

QCoro::Task<std::optional<int>> askTableNumber(int current)
{
    QuantityKeypadOptions options;
    options.allowDecimal = false;
    options.title = QStringLiteral("Номер столу");
    options.maxDigits = 4;
    // Zero or a negative current number opens the keypad at 0.
    auto task = showQuantityKeypadDialog(current > 0 ? current : 0, options);
    const std::optional<double> value = co_await std::move(task);
    if (!value) co_return std::nullopt;
    // The keypad answers with a double; rounding to the nearest whole number avoids the loss a
    // plain cast could cause, such as 11.9999 becoming 11.
    co_return static_cast<int>(std::lround(*value));
}

QCoro::Task<std::optional<RefusalReason>> pickRefusalReason(QList<RefusalReason> reasons, QString title)
{
    auto task = showRefusalReasonPicker(reasons, title);
    const std::optional<RefusalReason> reason = co_await std::move(task);
    co_return reason;
}

QCoro::Task<std::optional<QString>> askMessage(QString heading)
{
    auto task = showNotifyMessageDialog(heading);
    const std::optional<QString> text = co_await std::move(task);
    co_return text;
}

QCoro::Task<bool> print(QList<Printer> printers, PrintingData data, std::function<QCoro::Task<bool>(PrintingData)> send)
{
    // Sending is left to the callback passed along; this function only reports the dialog's
    // result.
    auto task = showPrintingDialog(printers, data, send);
    const bool printed = co_await std::move(task);
    co_return printed;
}

QCoro::Task<FilterChoice> pickFilterWaiter(std::optional<Employee> current, QList<Employee> employees, bool offerClear)
{
    auto task = showWaiterPickerDialog(current, employees, offerClear);
    const WaiterPickerResult result = co_await std::move(task);
    FilterChoice choice;
    choice.cleared = result.outcome == WaiterPickerOutcome::cleared;
    // Any outcome other than cleared or picked leaves both fields at their defaults, which the
    // caller reads as dismissed.
    if (result.outcome == WaiterPickerOutcome::picked) choice.employee = result.employee;
    co_return choice;
}

QCoro::Task<QString> askUnsavedChanges(std::optional<OrderDetails> held)
{
    QString text = QStringLiteral("Є незбережені зміни замовлення");
    // The table is named only when its number is above zero; otherwise the sentence goes on
    // without it.
    if (held && held->table.number > 0) text += QStringLiteral(" (стіл %1)").arg(held->table.number);
    text += QStringLiteral(". Повернутись до нього чи відкинути зміни?");
    V2DialogOptions options;
    options.title = QStringLiteral("Незбережені зміни");
    options.text = text;
    // The second value of each button is the answer returned below, so "discard" and "return" must
    // stay as callers expect them, whatever the visible label says.
    options.buttons = {
        {QStringLiteral("Відкинути"), QStringLiteral("discard"), false, QStringLiteral("tables_unsaved_discard"), true},
        {QStringLiteral("Повернутись"), QStringLiteral("return"), true, QStringLiteral("tables_unsaved_return")}};
    auto dialog = showV2Dialog(options);
    const QVariant answer = co_await std::move(dialog);
    // An invalid variant converts to an empty string, which stands for a dismissed question.
    co_return answer.toString();
}

QString resumedRoute(const OrderDetails& order, bool needChooseDocumentCategory, bool needChooseGuestCategory)
{
    return resumedDraftRoute(order, needChooseDocumentCategory, needChooseGuestCategory);
}

} // namespace zarn::tables_dialogs
