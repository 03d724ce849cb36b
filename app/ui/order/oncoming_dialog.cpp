/*
 * Lets the user pick one kitchen ticket, or all of them, to print again. The list builder gives
 * each row the string it stands for, and a click closes the enclosing dialog with that string. The
 * coroutine then turns the dialog's answer into an optional, where anything but a non-empty string
 * means no choice.
 */
#include "ui/order/oncoming_dialog.h"

#include "ui/design/v2_dialog.h"
#include "ui/order/picker_controls.h"

#include <QVBoxLayout>

namespace zarn {

namespace {

// The list is created without a parent, so whoever receives the returned widget has to place it.
// With no groups it holds only the message, without the row for all tickets, which leaves
// cancelling as the way out.
QWidget* buildOncomingList(const QList<OncomingGroup>& groups)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("oncoming_list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (groups.isEmpty()) {
        auto* empty = new StateMessage(list);
        empty->setObjectName(QStringLiteral("oncoming_empty"));
        empty->setMessage(Pictogram::receipt, QStringLiteral("Немає зустрічок для повтору"),
                          QStringLiteral("Спочатку збережіть позиції замовлення."));
        column->addWidget(empty);
        return list;
    }
    const auto addRow = [list, column](const QString& title, const QString& subtitle, const QString& value,
                                       const QString& name) {
        auto* row = new PickerRow(title, list);
        row->setObjectName(name);
        row->setLeadingPictogram(Pictogram::receipt);
        if (!subtitle.isEmpty()) row->setSubtitle(subtitle);
        // The handler keeps its own copy of the value, and the row is the context object, so the
        // connection ends with the row.
        QObject::connect(row, &QAbstractButton::clicked, row,
                         [row, value]() { V2DialogOverlay::closeEnclosing(row, QVariant(value)); });
        column->addWidget(row);
        return row;
    };
    // Group 0 becomes oncoming_row_0 and answers its submittedAt; its dish names, joined with
    // commas, form the subtitle.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        addRow(kitchen::oncomingOptionLabel(groups, i), groups.at(i).names.join(QStringLiteral(", ")),
               groups.at(i).submittedAt, QStringLiteral("oncoming_row_%1").arg(i));
    }
    PickerRow* all =
        addRow(QStringLiteral("Всі зустрічки"), QString(), kitchen::kAllOncomings, QStringLiteral("oncoming_all"));
    all->setEmphasised(true);
    column->addStretch(1);
    return new CappedScrollArea(list, 0.58);
}

} // namespace

QCoro::Task<std::optional<QString>> showOncomingDialog(QList<OncomingGroup> groups)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Оберіть зустрічку");
    options.subtitle = QStringLiteral("Яку подачу надрукувати повторно?");
    options.maxWidth = 640;
    // The groups are captured by value, so the builder does not depend on this function's
    // parameter when the dialog calls it.
    options.contentBuilder = [groups]() { return buildOncomingList(groups); };
    options.actions = {{QStringLiteral("Скасувати"), QVariant(), false, QStringLiteral("oncoming_cancel")}};
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<QString> picked;
    // The cancel action carries an invalid QVariant, so its type is not QString and picked stays
    // empty.
    if (answer.typeId() == QMetaType::QString && !answer.toString().isEmpty()) picked = answer.toString();
    co_return picked;
}

} // namespace zarn
