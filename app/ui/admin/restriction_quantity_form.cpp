/*
 * Asks for one quantity in a dialog and gives it back to the awaiting caller. The coroutine shares
 * a double with the form: the form writes the checked number there and closes with true, and the
 * coroutine reads it after the dialog has answered. Both the typing rule and the check on
 * submission come from restriction_rules, so the field and the parser agree on what a quantity is.
 */
#include "ui/admin/restriction_quantity_form.h"

#include "ui/admin/admin_widgets.h"
#include "ui/admin/restriction_list_rules.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

namespace zarn {

namespace {

// The typing rule as a validator: an edit that breaks it is refused and the previous text stays.
class QuantityInputValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Unfinished text such as "" or "12." is reported as Acceptable, not Intermediate, because
        // QLineEdit emits returnPressed only for acceptable input. Whether the text is a real
        // quantity is decided in submit().
        return restriction_rules::acceptsRestrictionQuantityInput(input) ? Acceptable : Invalid;
    }
};

// Carries its own buttons, so that saving can refuse a value, show the error under the field and
// leave the dialog open.
class QuantityForm : public QWidget
{
public:
    QuantityForm(double start, const QString& error, std::shared_ptr<double> result) : result_(std::move(result))
    {
        setObjectName(QStringLiteral("restriction_quantity_form"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(14);
        field_ = new V2TextField(QStringLiteral("КІЛЬКІСТЬ"), this);
        field_->setObjectName(QStringLiteral("restriction_quantity"));
        field_->lineEdit()->setObjectName(QStringLiteral("restriction_quantity_field"));
        field_->lineEdit()->setAccessibleName(QStringLiteral("Кількість"));
        field_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field_->lineEdit()->setValidator(new QuantityInputValidator(field_->lineEdit()));
        field_->setHint(QStringLiteral("0.000"));
        field_->setText(restriction_rules::formatRestrictionQuantity(start));
        // The prefill above cannot wipe this error: textEdited, which clears it, is emitted for
        // the user's edits and not for text set by code.
        field_->setError(error);
        reserveFieldErrorLine(field_);
        column->addWidget(field_);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, this);
        cancel->setObjectName(QStringLiteral("restriction_quantity_cancel"));
        cancel->setMinimumWidth(0);
        auto* save = new V2PrimaryButton(QStringLiteral("Зберегти"), V2ButtonSize::dialog, this);
        save->setObjectName(QStringLiteral("restriction_quantity_save"));
        save->setMinimumWidth(0);
        row->addWidget(cancel, 1);
        row->addWidget(save, 1);
        column->addSpacing(4);
        column->addLayout(row);

        // Typing clears the error the form was opened with, or the last refusal.
        connect(field_->lineEdit(), &QLineEdit::textEdited, this, [this]() { field_->setError(QString()); });
        connect(field_, &V2TextField::submitted, this, [this]() { submit(); });
        connect(save, &QAbstractButton::clicked, this, [this]() { submit(); });
        connect(cancel, &QAbstractButton::clicked, this,
                [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
        field_->lineEdit()->selectAll();
    }

private:
    void submit()
    {
        const QString text = field_->text();
        // A refusal leaves the shared number untouched and the dialog open, so the user can
        // correct the text and try again.
        if (const auto error = restriction_rules::validateRestrictionQuantityInput(text)) {
            field_->setError(*error);
            return;
        }
        *result_ = *restriction_rules::parseRestrictionQuantityInput(text);
        // The number has to be stored before this call, since the answer carries only true and the
        // waiting coroutine then reads the shared value.
        V2DialogOverlay::closeEnclosing(this, QVariant(true));
    }

    // Shared with the waiting coroutine, so the number stays alive even if the form is destroyed
    // before it is read.
    std::shared_ptr<double> result_;
    V2TextField* field_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<double>> showRestrictionQuantityForm(QString title, QString subtitle, double start,
                                                               QString error)
{
    auto result = std::make_shared<double>(0);
    V2DialogOptions options;
    options.title = title;
    options.subtitle = subtitle;
    options.maxWidth = 480;
    options.content = new QuantityForm(start, error, result);
    auto task = showV2Dialog(options);
    const QVariant answer = co_await std::move(task);
    if (answer.typeId() == QMetaType::Double || answer.typeId() == QMetaType::Int) {
        // A test's answer goes through the same check a typed one does.
        const QString typed = restriction_rules::formatRestrictionQuantity(answer.toDouble());
        // An answer of 5 becomes "5" and is returned as 5.0; 0, -1 and 0.1234 fail the check and
        // give nothing.
        co_return restriction_rules::parseRestrictionQuantityInput(typed);
    }
    // Cancel closes with an invalid QVariant, whose type is not Bool, so it ends here. The shared
    // number is read only after a true answer.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool()) co_return std::nullopt;
    co_return *result;
}

} // namespace zarn
