/*
 * Shows a file dialog without blocking and hands the chosen path to the awaiting coroutine, or no
 * value when the user cancels.
 */
#include "shell/widget_file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include <QCoroSignal>

namespace zarn {

namespace {

class WidgetFilePicker final : public platform::FilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage(QString title) override
    {
        auto* dialog = new QFileDialog(nullptr, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("Зображення (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
        QPointer<QFileDialog> guard(dialog);
        dialog->open();
        // open() returns at once, so the result has to be awaited from the signal.
        const int result = co_await qCoro(dialog, &QFileDialog::finished);
        // The dialog deletes itself on closing, so the guard is checked before its selection is
        // read.
        if (!guard || result != QDialog::Accepted) co_return std::nullopt;
        const QStringList files = guard->selectedFiles();
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }
};

}  // namespace

std::unique_ptr<platform::FilePicker> makeWidgetFilePicker()
{
    return std::make_unique<WidgetFilePicker>();
}

}  // namespace zarn
