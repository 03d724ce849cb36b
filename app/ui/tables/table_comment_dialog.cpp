/*
 * Asks for an order comment in an adaptive panel and hands back the trimmed text. The field and
 * the waiting coroutine share one string: each edit writes to it, and the coroutine reads it once
 * the panel has answered. Saving, cancelling and submitting from the field all arrive as that
 * single answer.
 */
#include "ui/tables/table_comment_dialog.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/multiline_text_field.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zarn {

QCoro::Task<std::optional<QString>> showTableCommentDialog(QString initialText, std::function<void(QString)> onSave)
{
    // Shared ownership lets the text outlive the field, which the coroutine never touches after
    // the panel answers.
    auto text = std::make_shared<QString>(initialText);
    QWidget* host = overlayHost();
    // Measured once, before the panel opens; with no host the window counts as not compact.
    const bool compact = host && V2Breakpoints::isCompact(host->width());
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Коментар до замовлення");
    options.subtitle = QStringLiteral("Коментар буде показано над позиціями замовлення");
    options.maxWidth = 520;
    options.actions = {{QStringLiteral("Скасувати"), QVariant(false), false, QStringLiteral("table_comment_cancel")},
                       {QStringLiteral("Зберегти"), QVariant(true), true, QStringLiteral("table_comment_save")}};
    options.contentBuilder = [text, compact]() -> QWidget* {
        auto* field = new MultilineTextField;
        field->setObjectName(QStringLiteral("table_comment"));
        field->editor()->setObjectName(QStringLiteral("table_comment_field"));
        field->editor()->setAccessibleName(QStringLiteral("Коментар до замовлення"));
        field->setHint(QStringLiteral("Текст коментаря…"));
        field->setLineRange(3, 5);
        field->setText(*text);
        field->editor()->moveCursor(QTextCursor::End);
        // Connected after setText, so filling in the initial text does not pass through this
        // handler.
        QObject::connect(field, &MultilineTextField::textChanged, field, [text](const QString& t) { *text = t; });
        QObject::connect(field, &MultilineTextField::submitted, field,
                         [field]() { V2DialogOverlay::closeEnclosing(field, QVariant(true)); });
        if (compact) {
            // On a small window the on-screen keyboard would cover the sheet: no focus until tapped.
            field->editor()->setFocusPolicy(Qt::ClickFocus);
            // The guarded pointer and the field as timer context both keep the callback off a
            // destroyed editor.
            QPointer<QPlainTextEdit> editor(field->editor());
            QTimer::singleShot(0, field, [editor]() {
                if (editor) editor->setFocusPolicy(Qt::StrongFocus);
            });
        }
        return field;
    };
    auto task = showV2AdaptiveDetail(options);
    // A string replaces the typed text, true keeps it, and false or an invalid variant cancels
    // before onSave is reached.
    const QVariant answer = co_await std::move(task);
    // A test answering the panel with a text saves that text.
    if (answer.typeId() == QMetaType::QString) {
        *text = answer.toString();
    } else if (!answer.toBool()) {
        co_return std::nullopt;
    }
    const QString saved = text->trimmed();
    // Clearing the comment still counts as saving: onSave receives an empty string, whereas
    // cancelling returns nullopt.
    if (onSave) onSave(saved);
    co_return saved;
}

} // namespace zarn
