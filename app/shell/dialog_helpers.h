#pragma once

#include <QCoroTask>
#include <QString>

namespace zarn {

namespace ExceptionHelper {
// An alert with only the text: no title, no buttons, dismissed by tapping outside.
// Requires the root navigator; without one nothing is shown.
QCoro::Task<> showErrorDialog(QString text);
} // namespace ExceptionHelper

namespace SimpleDialogHelper {
// The design system's dialog with a title, selectable text and one "OK" (key "v2_simple_ok").
// Before the root navigator exists it silently does nothing.
QCoro::Task<> showOkDialog(QString title, QString text);
} // namespace SimpleDialogHelper

// "Помилка з'єднання", followed by why the server's certificate was refused when that was the cause
// (certificateReason non-empty): a restaurant with a private CA must learn what to fix.
QString connectionErrorText(const QString& certificateReason);

} // namespace zarn
