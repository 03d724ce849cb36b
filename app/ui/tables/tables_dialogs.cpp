#include "ui/tables/tables_dialogs.h"

#include "shell/routes.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"
#include "ui/tables/tables_menu.h"

#include <QPlainTextEdit>

#include <memory>

// Stand-ins until the shared order dialogs land; the entry points stay as they are.

namespace zarn::tables_dialogs {

QCoro::Task<std::optional<int>> askTableNumber(int current)
{
    auto text = std::make_shared<QString>(current > 0 ? QString::number(current) : QString());
    auto* keypad = new V2NumberInput(V2NumberInputMode::integer);
    keypad->setRules({V2NumberInputMode::integer, 4, std::nullopt, false});
    keypad->setText(*text);
    QObject::connect(keypad, &V2NumberInput::textChanged, keypad, [text](const QString& t) { *text = t; });
    V2DialogOptions options;
    options.title = QStringLiteral("Номер столу");
    options.content = keypad;
    options.buttons = {{QStringLiteral("Скасувати"), false, false, QStringLiteral("keypad_cancel")},
                       {QStringLiteral("OK"), true, true, QStringLiteral("keypad_ok")}};
    auto dialog = showV2Dialog(options);
    const QVariant answer = co_await std::move(dialog);
    if (answer.typeId() == QMetaType::Int) co_return answer.toInt();
    if (!answer.toBool()) co_return std::nullopt;
    bool ok = false;
    const int number = text->toInt(&ok);
    if (!ok) co_return std::nullopt;
    co_return number;
}

QCoro::Task<std::optional<RefusalReason>> pickRefusalReason(QList<RefusalReason> reasons, QString title)
{
    TablesMenuOptions options;
    options.title = title;
    options.subtitle = QStringLiteral("Оберіть один варіант зі списку 1С");
    for (const RefusalReason& r : reasons)
        options.entries.append(
            {r.guid, TableIcon::none, r.name, std::nullopt, false, true, QStringLiteral("reason:") + r.guid});
    auto menu = showTablesMenu(options);
    const QString guid = (co_await std::move(menu)).toString();
    for (const RefusalReason& r : reasons) {
        if (r.guid == guid) co_return r;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> askMessage(QString heading)
{
    auto text = std::make_shared<QString>();
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(QStringLiteral("notify_message_field"));
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, text]() { *text = edit->toPlainText(); });
    V2DialogOptions options;
    options.title = heading;
    options.content = edit;
    options.buttons = {{QStringLiteral("Скасувати"), false, false, QStringLiteral("notify_cancel")},
                       {QStringLiteral("Надіслати"), true, true, QStringLiteral("notify_send")}};
    auto dialog = showV2Dialog(options);
    const QVariant answer = co_await std::move(dialog);
    if (answer.typeId() == QMetaType::QString) co_return answer.toString();
    if (!answer.toBool() || text->trimmed().isEmpty()) co_return std::nullopt;
    co_return text->trimmed();
}

QCoro::Task<bool> print(QList<Printer> printers, PrintingData data, std::function<QCoro::Task<bool>(PrintingData)> send)
{
    if (printers.isEmpty()) co_return false;
    data.workStationGuid = printers.first().guid;
    auto task = send(data);
    const bool ok = co_await std::move(task);
    co_return ok;
}

QCoro::Task<FilterChoice> pickFilterWaiter(std::optional<Employee> current, QList<Employee> employees, bool offerClear)
{
    TablesMenuOptions options;
    options.title = QStringLiteral("Офіціанти на зміні");
    for (const Employee& e : employees) {
        const bool chosen = current && current->id == e.id;
        options.entries.append({e.guid, chosen ? TableIcon::check : TableIcon::user, e.name, std::nullopt, false, true,
                                QStringLiteral("filter_waiter:%1").arg(e.id)});
    }
    if (offerClear)
        options.entries.append({QStringLiteral("__clear"), TableIcon::close, QStringLiteral("Скинути фільтр"),
                                std::nullopt, false, true, QStringLiteral("filter_waiter_clear")});
    auto menu = showTablesMenu(options);
    const QString key = (co_await std::move(menu)).toString();
    FilterChoice choice;
    if (key == QLatin1String("__clear")) {
        choice.cleared = true;
        co_return choice;
    }
    for (const Employee& e : employees) {
        if (e.guid == key) choice.employee = e;
    }
    co_return choice;
}

QString resumedRoute(const OrderDetails& order, bool needChooseDocumentCategory, bool needChooseGuestCategory)
{
    if (order.id > 0) return Routes::order;
    if (order.table.number <= 0 || !order.table.guid || order.table.guid->trimmed().isEmpty())
        return Routes::tableNumber;
    if (order.numberOfClients < 0) return Routes::guestsAmount;
    if (needChooseDocumentCategory && !order.orderCategory) return Routes::orderType;
    if (needChooseGuestCategory && !order.guestCategory) return Routes::guestType;
    return Routes::order;
}

} // namespace zarn::tables_dialogs
