#pragma once

#include "network/api_errors.h"

#include <QCoroTask>
#include <QString>

namespace zarn {

enum class AvailabilityConflictChoice { close, reduce, remove };

// The sheet that says a dish is stop-listed or short, with the dish name as subtitle: "Закрити",
// "Зменшити" (only when allowed and something is left) and "Видалити". A test answers "reduce",
// "delete" or nothing.
QCoro::Task<AvailabilityConflictChoice> showAvailabilityConflictSheet(AvailabilityConflictException conflict,
                                                                      QString dishName, bool allowReduce);

} // namespace zarn
