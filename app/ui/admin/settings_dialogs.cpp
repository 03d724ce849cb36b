/*
 * Shows two settings dialogs and returns their answers to awaiting callers: one collects the old
 * and new PIN, the other confirms a device reset. The PIN form and its coroutine share a PinEntry,
 * which the form fills only when both texts pass the check, just before it closes with true. The
 * confirmation needs no shared data, as its answer is the value of the pressed button. Neither
 * dialog changes a PIN or resets anything itself; that is left to the caller.
 */
#include "ui/admin/settings_dialogs.h"

#include "ui/admin/admin_widgets.h"
#include "ui/admin/settings_rules.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace zarn {

namespace {

// Used for both fields. It states the same limits as isValidSettingsPin and the dialog's subtitle,
// so the three have to change together.
const QString kPinError = QStringLiteral("ПІН — 4-6 цифр");

// Both texts stay empty until the form accepts them or a list answer is copied in; empty texts are
// how the coroutine recognises that no PINs were given.
struct PinEntry
{
    QString oldPin;
    QString newPin;
};

// Builds one hidden digit field. The V2TextField gets objectName and its inner line edit the same
// name with "_field" added, so each can be found separately. The input hints only steer an
// on-screen keyboard; letters can still arrive and are caught by the check in submit().
V2TextField* pinField(const QString& label, const QString& objectName, QWidget* parent)
{
    auto* field = new V2TextField(label, parent);
    field->setObjectName(objectName);
    field->lineEdit()->setObjectName(objectName + QStringLiteral("_field"));
    field->lineEdit()->setAccessibleName(label);
    field->lineEdit()->setEchoMode(QLineEdit::Password);
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Longer than a PIN can be, so that a mistyped seventh digit is shown as wrong rather than lost.
    field->lineEdit()->setMaxLength(12);
    field->setHint(QStringLiteral("••••"));
    reserveFieldErrorLine(field);
    return field;
}

// The two fields and the buttons; the buttons live here, not among the dialog's actions, because
// "OK" must be able to refuse and stay open.
class ChangePinForm : public QWidget
{
public:
    // Takes shared ownership of the entry and builds the fields, the buttons and their
    // connections. The fields are created in the order old, new, which is also the default Tab
    // order.
    explicit ChangePinForm(std::shared_ptr<PinEntry> entry) : entry_(std::move(entry))
    {
        setObjectName(QStringLiteral("settings_pin_form"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(14);
        old_ = pinField(QStringLiteral("Старий PIN"), QStringLiteral("settings_pin_old"), this);
        new_ = pinField(QStringLiteral("Новий PIN"), QStringLiteral("settings_pin_new"), this);
        column->addWidget(old_);
        column->addWidget(new_);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, this);
        cancel->setObjectName(QStringLiteral("settings_pin_cancel"));
        cancel->setMinimumWidth(0);
        auto* ok = new V2PrimaryButton(QStringLiteral("OK"), V2ButtonSize::dialog, this);
        ok->setObjectName(QStringLiteral("settings_pin_ok"));
        ok->setMinimumWidth(0);
        row->addWidget(cancel, 1);
        row->addWidget(ok, 1);
        column->addSpacing(6);
        column->addLayout(row);

        // Each field clears only its own error, so correcting one leaves the mark on the other.
        connect(old_, &V2TextField::textChanged, this, [this]() { old_->setError(QString()); });
        connect(new_, &V2TextField::textChanged, this, [this]() { new_->setError(QString()); });
        // Enter in the first field moves on to the second; Enter there submits, like the OK
        // button.
        connect(old_, &V2TextField::submitted, this, [this]() { new_->lineEdit()->setFocus(); });
        connect(new_, &V2TextField::submitted, this, [this]() { submit(); });
        connect(ok, &QAbstractButton::clicked, this, [this]() { submit(); });
        connect(cancel, &QAbstractButton::clicked, this,
                [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
    }

private:
    // Checks both fields before refusing, so that two wrong PINs are marked in one go. With "12"
    // and "1234" only the old PIN is marked, the dialog stays open and the entry is not touched.
    void submit()
    {
        const QString oldPin = old_->text().trimmed();
        const QString newPin = new_->text().trimmed();
        const bool oldOk = settings_rules::isValidSettingsPin(oldPin);
        const bool newOk = settings_rules::isValidSettingsPin(newPin);
        old_->setError(oldOk ? QString() : kPinError);
        new_->setError(newOk ? QString() : kPinError);
        if (!oldOk || !newOk) return;
        entry_->oldPin = oldPin;
        entry_->newPin = newPin;
        // Closing comes last: the coroutine reads the entry once it has this answer.
        V2DialogOverlay::closeEnclosing(this, QVariant(true));
    }

    // Shared with the coroutine, so the PINs can still be read if the form is already gone.
    std::shared_ptr<PinEntry> entry_;
    V2TextField* old_ = nullptr;
    V2TextField* new_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<std::pair<QString, QString>>> showV2ChangePinDialog()
{
    auto entry = std::make_shared<PinEntry>();
    V2DialogOptions options;
    options.title = QStringLiteral("Змінити PIN");
    options.subtitle = QStringLiteral("Введіть поточний і новий PIN-код — від 4 до 6 цифр.");
    options.content = new ChangePinForm(entry);
    auto task = showV2Dialog(options);
    const QVariant answer = co_await std::move(task);
    // A list answer bypasses the form, so the texts are trimmed and checked here by the same rule;
    // a wrong count or a bad PIN counts as cancelled.
    if (answer.typeId() == QMetaType::QStringList) {
        const QStringList pins = answer.toStringList();
        if (pins.size() != 2) co_return std::nullopt;
        entry->oldPin = pins[0].trimmed();
        entry->newPin = pins[1].trimmed();
        if (!settings_rules::isValidSettingsPin(entry->oldPin) || !settings_rules::isValidSettingsPin(entry->newPin)) {
            co_return std::nullopt;
        }
    } else if (!answer.toBool() || entry->oldPin.isEmpty() || entry->newPin.isEmpty()) {
        // Cancel answers with an invalid QVariant, which converts to false. The tests for empty
        // texts also turn away a bare true that came without the form filling the entry.
        co_return std::nullopt;
    }
    co_return std::make_pair(entry->oldPin, entry->newPin);
}

QCoro::Task<bool> showV2ReregisterConfirmDialog(int pendingOrders)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* box = new WarningBox(QStringLiteral("Адресу сервера, ключ і локальні дані буде скинуто."), content);
    box->setObjectName(QStringLiteral("settings_reregister_warning"));
    column->addWidget(box);
    // With 3 unsent orders a second box names that number; with 0 only the general warning is
    // shown.
    if (pendingOrders > 0) {
        // The reset clears the offline queue too: say so before it is too late to send them.
        auto* pending = new WarningBox(
            QStringLiteral("Не відправлено на сервер замовлень: %1. Вони будуть втрачені.").arg(pendingOrders),
            content);
        pending->setObjectName(QStringLiteral("settings_reregister_pending"));
        column->addWidget(pending);
    }
    V2DialogOptions options;
    options.title = QStringLiteral("Перереєструвати пристрій?");
    options.subtitle = QStringLiteral("Поточний сеанс і незбережене замовлення буде видалено.");
    options.content = content;
    options.buttons = {{QStringLiteral("Ні"), QVariant(false), false, QStringLiteral("settings_reregister_no")},
                       {QStringLiteral("Так"), QVariant(true), true, QStringLiteral("settings_reregister_yes")}};
    auto task = showV2Dialog(options);
    const QVariant answer = co_await std::move(task);
    // Demands a real Bool, so an invalid QVariant or a value of another type counts as "Ні" and
    // nothing is reset by accident.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

} // namespace zarn
