#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn {

// The quantity of a white-list entry: one field "КІЛЬКІСТЬ" that only takes what a quantity may
// look like (12 digits, a point or a comma, 3 decimals), prefilled with the start value and
// showing the error it is opened with. "Зберегти" or Enter checks it under the field and closes
// with the number; "Скасувати" closes with nothing. A test may answer the dialog with a number.
QCoro::Task<std::optional<double>> showRestrictionQuantityForm(QString title, QString subtitle, double start,
                                                               QString error = QString());

} // namespace zarn
