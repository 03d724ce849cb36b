#pragma once

#include "model/reference_entities.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zarn {

// One refusal reason picked from the list the back office keeps ("1С"); nothing when cancelled.
// A test answers with the reason's index in the list or with its guid.
QCoro::Task<std::optional<RefusalReason>> showRefusalReasonPicker(QList<RefusalReason> reasons, QString title);

} // namespace zarn
