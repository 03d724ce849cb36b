/*
 * Asks for a message in a modal panel and hands back its trimmed text. The panel and the waiting
 * coroutine share one string: the panel rewrites it on each edit, and the coroutine reads it after
 * the dialog closes. The dialog's answer therefore only says whether to send, and an invalid
 * QVariant means cancelled.
 */
#include "ui/order/notify_message_dialog.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/multiline_text_field.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace zarn {

namespace {

// "Надіслати" closes with this; the text itself is read from the shared state.
const QVariant kSend = QVariant(true);

// The field and the two buttons; "Надіслати" waits for some text.
class NotifyMessagePanel : public QWidget
{
public:
    // The shared pointer keeps the text alive for the coroutine whatever becomes of the panel.
    explicit NotifyMessagePanel(std::shared_ptr<QString> text) : text_(std::move(text))
    {
        setObjectName(QStringLiteral("notify_message"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(20);
        auto* field = new MultilineTextField(this);
        field->setObjectName(QStringLiteral("notify_message_text"));
        field->editor()->setObjectName(QStringLiteral("notify_message_editor"));
        field->editor()->setAccessibleName(QStringLiteral("Текст повідомлення"));
        field->setHint(QStringLiteral("Текст повідомлення…"));
        field->setLineRange(3, 5);
        column->addWidget(field);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, this);
        cancel->setObjectName(QStringLiteral("notify_message_cancel"));
        cancel->setMinimumWidth(0);
        send_ = new V2PrimaryButton(QStringLiteral("Надіслати"), V2ButtonSize::dialog, this);
        send_->setObjectName(QStringLiteral("notify_message_send"));
        send_->setMinimumWidth(0);
        // The field starts empty and has sent no textChanged yet, so the button has to be disabled
        // by hand.
        send_->setEnabled(false);
        row->addWidget(cancel, 1);
        row->addWidget(send_, 1);
        column->addLayout(row);

        // The text is stored trimmed, so a message of spaces or line breaks alone counts as empty
        // and leaves the button disabled.
        connect(field, &MultilineTextField::textChanged, this, [this](const QString& value) {
            *text_ = value.trimmed();
            send_->setEnabled(!text_->isEmpty());
        });
        connect(field, &MultilineTextField::submitted, this, [this]() {
            // Ctrl+Enter does not pass through the button, so the button's enabled state is
            // checked here to keep an empty message from being sent.
            if (send_->isEnabled()) V2DialogOverlay::closeEnclosing(this, kSend);
        });
        connect(cancel, &QAbstractButton::clicked, this,
                [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
        connect(send_, &QAbstractButton::clicked, this, [this]() { V2DialogOverlay::closeEnclosing(this, kSend); });
    }

private:
    std::shared_ptr<QString> text_;
    V2PrimaryButton* send_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> showNotifyMessageDialog(QString heading)
{
    auto text = std::make_shared<QString>();
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Повідомити");
    dialog.subtitle = heading;
    dialog.maxWidth = 480;
    dialog.content = new NotifyMessagePanel(text);
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);

    // A test may answer the text itself in place of typing it.
    QString message;
    // Cancelling answers an invalid QVariant, which matches neither branch and leaves the message
    // empty.
    if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
        message = *text;
    } else if (answer.typeId() == QMetaType::QString) {
        message = answer.toString().trimmed();
    }
    std::optional<QString> result;
    // An empty message is answered as nothing, so a caller that gets a value can count on it
    // having text.
    if (!message.isEmpty()) result = message;
    co_return result;
}

} // namespace zarn
