/*
 * Shows message dialogs, whose coroutines end only after the awaited showV2Dialog does, and words
 * connection errors.
 */
#include "shell/dialog_helpers.h"

#include "shell/navigator.h"
#include "ui/design/v2_dialog.h"

namespace zarn {

QCoro::Task<> ExceptionHelper::showErrorDialog(QString text)
{
    if (!navigatorKey()) co_return;
    V2DialogOptions options;
    options.text = text;
    options.barrierDismissible = true;
    co_await showV2Dialog(options);
}

// Both strings are taken by value so that they live in the coroutine's frame.
QCoro::Task<> SimpleDialogHelper::showOkDialog(QString title, QString text)
{
    if (!navigatorKey()) co_return;
    V2DialogOptions options;
    options.title = title;
    options.text = text;
    options.selectableText = true;
    options.buttons = {{QStringLiteral("OK"), true, true, QStringLiteral("v2_simple_ok")}};
    co_await showV2Dialog(options);
}

QString connectionErrorText(const QString& certificateReason)
{
    if (certificateReason.isEmpty()) return QStringLiteral("Помилка з'єднання");
    // The full stop is added here: reason "X" ends as "відхилено — X.", so pass it without one.
    return QStringLiteral("Помилка з'єднання: сертифікат сервера відхилено — %1.").arg(certificateReason);
}

} // namespace zarn
