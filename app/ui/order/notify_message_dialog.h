#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn {

// The message editor for the administrator's printer: "Повідомити" with the heading as subtitle
// ("Стіл № 5 · повідомлення адміністратору"). Answers the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> showNotifyMessageDialog(QString heading);

} // namespace zarn
