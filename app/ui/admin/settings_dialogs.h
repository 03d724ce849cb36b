#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace zarn {

// "Змінити PIN": the current and the new PIN, both hidden, each 4 to 6 digits (checked under its
// field before the dialog closes). Answers the pair (old, new), or nothing when cancelled.
// A test may answer the dialog with a list of the two texts; they are checked the same way.
QCoro::Task<std::optional<std::pair<QString, QString>>> showV2ChangePinDialog();

// "Перереєструвати пристрій?": true only for "Так". When work waits to be sent it says how much of
// it the reset throws away.
QCoro::Task<bool> showV2ReregisterConfirmDialog(int pendingOrders = 0);

} // namespace zarn
