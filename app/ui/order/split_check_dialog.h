#pragma once

#include <QCoroTask>

#include <optional>

namespace zarn {

// "Друкувати роздільний чек?": yes, no, or nothing when the waiter dismissed it.
QCoro::Task<std::optional<bool>> showSplitCheckDialog();

} // namespace zarn
