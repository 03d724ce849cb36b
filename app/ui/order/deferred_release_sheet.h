#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>

namespace zarn {

// "Відправити за часом": the date and time at which the deferred lines go to the kitchen,
// proposed 30 minutes from now; only a time later than now is answered, an earlier one keeps the
// sheet open with "Оберіть майбутній час". Nothing on "Скасувати". clock: now (tests set it).
// A test answers with the date-time.
QCoro::Task<std::optional<QDateTime>> showV2DeferredReleaseSheet(std::function<QDateTime()> clock = {});

} // namespace zarn
