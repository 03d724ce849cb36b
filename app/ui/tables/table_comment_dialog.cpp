#include "ui/tables/table_comment_dialog.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zarn {

namespace {

// A comment field three to five lines tall.
class CommentEdit : public QPlainTextEdit
{
public:
    explicit CommentEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("table_comment_field"));
        setAccessibleName(QStringLiteral("Коментар до замовлення"));
        setPlaceholderText(QStringLiteral("Текст коментаря…"));
        setFont(V2ThemeText::font(V2TextStyle::fieldText));
        setTabChangesFocus(true);
        const int line = fontMetrics().lineSpacing();
        setMinimumHeight(line * 3 + 24);
        setMaximumHeight(line * 5 + 24);
        const auto& c = v2Colors();
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                     " border-radius: 14px; padding: 8px 10px; }"
                                     "QPlainTextEdit:focus { border: 1.5px solid %4; }")
                          .arg(c.surface.name(), c.text.name(), c.strongBorder.name(), c.selection.name()));
    }
};

} // namespace

QCoro::Task<std::optional<QString>> showTableCommentDialog(QString initialText, std::function<void(QString)> onSave)
{
    auto text = std::make_shared<QString>(initialText);
    QWidget* host = overlayHost();
    const bool compact = host && V2Breakpoints::isCompact(host->width());
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Коментар до замовлення");
    options.subtitle = QStringLiteral("Коментар буде показано над позиціями замовлення");
    options.maxWidth = 520;
    options.actions = {{QStringLiteral("Скасувати"), QVariant(false), false, QStringLiteral("table_comment_cancel")},
                       {QStringLiteral("Зберегти"), QVariant(true), true, QStringLiteral("table_comment_save")}};
    options.contentBuilder = [text, compact]() -> QWidget* {
        auto* edit = new CommentEdit;
        edit->setPlainText(*text);
        edit->moveCursor(QTextCursor::End);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, text]() { *text = edit->toPlainText(); });
        if (compact) {
            // On a small window the on-screen keyboard would cover the sheet: no focus until tapped.
            edit->setFocusPolicy(Qt::ClickFocus);
            QPointer<CommentEdit> guard(edit);
            QTimer::singleShot(0, edit, [guard]() {
                if (guard) guard->setFocusPolicy(Qt::StrongFocus);
            });
        }
        return edit;
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    // A test answering the panel with a text saves that text.
    if (answer.typeId() == QMetaType::QString)
        *text = answer.toString();
    else if (!answer.toBool())
        co_return std::nullopt;
    const QString saved = text->trimmed();
    if (onSave) onSave(saved);
    co_return saved;
}

} // namespace zarn
