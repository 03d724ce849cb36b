#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// "Коментар до замовлення": a panel with a multi-line field (Enter makes a new line). "Зберегти"
// hands the trimmed text (possibly empty) to onSave; "Скасувати" or closing hands nothing.
// Answers the saved text, or nothing.
QCoro::Task<std::optional<QString>> showTableCommentDialog(QString initialText,
                                                           std::function<void(QString)> onSave = {});

} // namespace zarn
