/*
 * Shows the refusal reasons as rows and answers the one tapped. A row closes the dialog with its
 * index, which the coroutine looks up in its own copy of the list; a cancel brings back an invalid
 * value and so no reason.
 */
#include "ui/order/reason_picker_dialog.h"

#include "ui/design/v2_dialog.h"
#include "ui/order/picker_controls.h"

#include <QVBoxLayout>

namespace zarn {

namespace {

QWidget* buildReasonList(const QList<RefusalReason>& reasons)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("reason_picker_list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // With no reasons the message is returned directly, without rows or a scroll area, and
    // cancelling is what remains.
    if (reasons.isEmpty()) {
        auto* empty = new StateMessage(list);
        empty->setObjectName(QStringLiteral("reason_picker_empty"));
        empty->setMessage(Pictogram::receipt, QStringLiteral("Причини не налаштовані"));
        column->addWidget(empty);
        return list;
    }
    for (int i = 0; i < reasons.size(); ++i) {
        auto* row = new PickerRow(reasons.at(i).name, list);
        row->setObjectName(QStringLiteral("reason_picker_row_%1").arg(i));
        // The row is also the context object, so the connection ends with it; the index is
        // captured by value because the loop variable moves on.
        QObject::connect(row, &QAbstractButton::clicked, row,
                         [row, i]() { V2DialogOverlay::closeEnclosing(row, QVariant(i)); });
        column->addWidget(row);
    }
    column->addStretch(1);
    return new CappedScrollArea(list, 0.62);
}

} // namespace

QCoro::Task<std::optional<RefusalReason>> showRefusalReasonPicker(QList<RefusalReason> reasons, QString title)
{
    V2AdaptiveDetailOptions options;
    options.title = title;
    options.subtitle = QStringLiteral("Оберіть один варіант зі списку 1С");
    options.maxWidth = 620;
    // The builder keeps its own copy of the list in the same order, so row indexes fit the
    // coroutine's copy too.
    options.contentBuilder = [reasons]() { return buildReasonList(reasons); };
    options.actions = {{QStringLiteral("Скасувати"), QVariant(), false, QStringLiteral("reason_picker_cancel")}};
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<RefusalReason> picked;
    // Strings are tested first, as a guid made of digits would also convert to an index.
    if (answer.typeId() == QMetaType::QString) {
        const QString guid = answer.toString();
        for (const RefusalReason& reason : reasons) {
            if (reason.guid == guid) {
                picked = reason;
                break;
            }
        }
    } else if (answer.isValid()) {
        bool ok = false;
        const int index = answer.toInt(&ok);
        if (ok && index >= 0 && index < reasons.size()) picked = reasons.at(index);
    }
    co_return picked;
}

} // namespace zarn
