#pragma once

#include "ui/order/kitchen_rules.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zarn {

// "Оберіть зустрічку": one option per kitchen ticket and "Всі зустрічки". Answers the ticket's
// submittedAt, kitchen::kAllOncomings, or nothing. A test answers the same way.
QCoro::Task<std::optional<QString>> showOncomingDialog(QList<OncomingGroup> groups);

} // namespace zarn
