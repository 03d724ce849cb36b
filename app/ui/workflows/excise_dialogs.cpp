/*
 * Collects excise stamps in three dialogs: one stamp with its bottle's barcode, a set number of
 * stamps, or a choice of stamps to take off. Each show function makes a shared result slot, hands
 * it to its form and awaits the overlay. The form fills the slot first and closes with kOk after
 * that, so an answer that is neither kOk nor the values themselves counts as cancelled. In the two
 * entry forms typed and scanned codes end in the same submit(), which checks locally and then,
 * given a validator, starts a coroutine that must allow for the form being gone when it resumes.
 * The dialogs are offered to other code through ExciseStampDialogs.
 */
#include "ui/workflows/excise_dialogs.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "network/api_errors.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/excise_stamp_hooks.h"
#include "ui/order/picker_controls.h"
#include "ui/workflows/excise_rules.h"
#include "ui/workflows/scanner_wedge.h"
#include "ui/workflows/workflow_widgets.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zarn {

namespace {

// Says only that the result slot has been filled; the values never travel in the answer itself.
// Cancel buttons close with an invalid QVariant, which does not compare equal to this.
const QString kOk = QStringLiteral("ok");

// Gives the text of a refusal, or nullopt when the form may go on. The parameters are taken by
// value because the coroutine suspends and its caller's variables may be gone by the time it
// resumes.
QCoro::Task<std::optional<QString>> validateOnServer(QString mark, std::optional<qint64> orderId,
                                                     std::optional<QString> guidIdentifier)
{
    try {
        DataManager data;
        auto task = data.validateExciseMark(mark, guidIdentifier, orderId);
        co_await task;
    } catch (const ApiValidationException& e) {
        // A refusal without a text of its own still needs one: the callers take any value here as
        // a refusal and show it as the field's error.
        const QString text =
            e.message && !e.message->isEmpty() ? *e.message : QStringLiteral("Марку відхилено сервером");
        co_return text;
    } catch (const std::exception& e) {
        // Not reached: the server checks the stamp again when the order is saved.
        log(QStringLiteral("excise mark check skipped: %1").arg(errorText(e)));
    }
    // Reached both when the server accepts the stamp and when the check failed for another reason,
    // so a lost connection doesn't keep the waiter from closing the dialog.
    co_return std::nullopt;
}

// Turns a QVariantList answer into strings, element by element and in the same order. A variant
// that cannot be read as a list gives an empty one.
QStringList toStringList(const QVariant& answer)
{
    QStringList out;
    for (const QVariant& v : answer.toList())
        out.append(v.toString());
    return out;
}

// The framed list of the removal dialog.
class FramedList : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.strongBorder, 1));
        // The half-pixel inset centres the 1-wide pen on the outermost pixels. In a widget 100
        // wide the outline runs from 0.5 to 99.5 and the pen covers 0–1 and 99–100; without it
        // half of the line would be clipped.
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

} // namespace

// Binds the order and the line to a check that needs only the stamp. Both are captured by value
// and copied again into each call's coroutine, so a running check doesn't depend on the returned
// function staying alive.
ExciseMarkValidator serverExciseMarkValidator(std::optional<qint64> orderId, std::optional<QString> guidIdentifier)
{
    return
        [orderId, guidIdentifier](QString mark) { return validateOnServer(std::move(mark), orderId, guidIdentifier); };
}

// ---- The stamp and the bottle ----

ExciseWithBarcodeForm::ExciseWithBarcodeForm(ExciseMarkValidator validator, QSet<QString> usedMarks,
                                             std::shared_ptr<std::optional<ExciseWithBarcode>> result, QWidget* parent)
    : QWidget(parent), validator_(std::move(validator)), used_(std::move(usedMarks)), result_(std::move(result))
{
    setObjectName(QStringLiteral("excise_with_barcode_form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(14);

    mark_ = new V2TextField(QStringLiteral("Акцизна марка"), this);
    mark_->setObjectName(QStringLiteral("excise_mark_field"));
    mark_->lineEdit()->setObjectName(QStringLiteral("excise_mark_input"));
    mark_->lineEdit()->setAccessibleName(QStringLiteral("Акцизна марка"));
    mark_->setHint(QStringLiteral("ABCD123456"));
    mark_->lineEdit()->setMaxLength(64);
    // Only a hint to the on-screen keyboard: lower case can still be typed, and submit() raises
    // the stamp to upper case itself.
    mark_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhPreferUppercase);
    column->addWidget(mark_);

    bottle_ = new V2TextField(QStringLiteral("Штрих-код пляшки"), this);
    bottle_->setObjectName(QStringLiteral("excise_bottle_field"));
    bottle_->lineEdit()->setObjectName(QStringLiteral("excise_bottle_input"));
    bottle_->lineEdit()->setAccessibleName(QStringLiteral("Штрих-код пляшки"));
    bottle_->setHint(QStringLiteral("EAN, 6–14 цифр"));
    bottle_->lineEdit()->setMaxLength(64);
    // This too only steers the on-screen keyboard. Letters from a hardware keyboard get in and are
    // left to the field check in submit().
    bottle_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(bottle_);

    // The room the error lines take when they show goes here until then.
    column->addStretch(1);
    const workflow::DialogButtons buttons =
        workflow::dialogButtons(QStringLiteral("Скасувати"), QStringLiteral("ОК"), this);
    cancel_ = buttons.cancel;
    ok_ = buttons.ok;
    cancel_->setObjectName(QStringLiteral("excise_cancel"));
    ok_->setObjectName(QStringLiteral("excise_ok"));
    column->addSpacing(4);
    column->addLayout(buttons.row);

    // An error belongs to the text it was shown for, so the first edit removes it. The other field
    // keeps its own.
    connect(mark_, &V2TextField::textChanged, this, [this]() {
        mark_->setError(QString());
        refreshOk();
    });
    connect(bottle_, &V2TextField::textChanged, this, [this]() {
        bottle_->setError(QString());
        refreshOk();
    });
    // Enter walks the form: from the stamp to the bottle, and from the bottle to submit(). This
    // path doesn't go through the OK button, so submit() can be called while a field is still
    // empty.
    connect(mark_, &V2TextField::submitted, this, [this]() { bottle_->lineEdit()->setFocus(); });
    connect(bottle_, &V2TextField::submitted, this, &ExciseWithBarcodeForm::submit);
    connect(cancel_, &QAbstractButton::clicked, this, [this]() {
        if (!busy_) V2DialogOverlay::closeEnclosing(this, QVariant());
    });
    connect(ok_, &QAbstractButton::clicked, this, &ExciseWithBarcodeForm::submit);

    wedge_ = new ScannerWedge(this);
    wedge_->watch(mark_->lineEdit());
    wedge_->watch(bottle_->lineEdit());
    wedge_->setRouter([this](const QString& code) { return takeScan(code); });
    // Has to come after the buttons and both fields exist, since it reads all of them. With both
    // fields empty the form opens with OK disabled.
    refreshOk();
}

QSize ExciseWithBarcodeForm::sizeHint() const
{
    // The dialog takes its height from the first layout; both error lines must fit later on.
    QSize size = QWidget::sizeHint();
    const int line = QFontMetrics(V2ThemeText::font(V2TextStyle::caption)).height() + 8;
    // A visible error is already part of the base hint, so room is added only for a field without
    // one. The total thus stays about the same whether errors show or not.
    if (mark_->error().isEmpty()) size.rheight() += line;
    if (bottle_->error().isEmpty()) size.rheight() += line;
    return size;
}

// Sorts a scanned code by its form, wherever the focus is, and returns whether it was used. The
// stamp test comes first, so a code passing both tests would be a stamp. The matching field is
// overwritten even if it was filled, which lets a second scan correct the first.
bool ExciseWithBarcodeForm::takeScan(const QString& code)
{
    if (busy_) return false;
    if (excise::isExciseMark(code)) {
        mark_->setText(code);
    } else if (excise::isBottleBarcode(code)) {
        bottle_->setText(code);
    } else {
        return false;
    }
    // A scan fills its own field; the waiter goes on with the one still empty.
    if (mark_->text().trimmed().isEmpty()) {
        mark_->lineEdit()->setFocus();
    } else if (bottle_->text().trimmed().isEmpty()) {
        bottle_->lineEdit()->setFocus();
    } else {
        // With both fields filled the scan acts as OK. For example, a bottle scanned into an empty
        // form moves the focus to the stamp, and the stamp scanned next submits the form.
        submit();
    }
    return true;
}

// Looks only at whether something was entered, spaces not counted. Wrong formats leave OK enabled,
// so that pressing it can show what is wrong.
void ExciseWithBarcodeForm::refreshOk()
{
    ok_->setEnabled(!busy_ && !mark_->text().trimmed().isEmpty() && !bottle_->text().trimmed().isEmpty());
}

void ExciseWithBarcodeForm::setBusy(bool busy)
{
    busy_ = busy;
    mark_->setEnabled(!busy);
    bottle_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    ok_->setBusy(busy);
    // Must follow the change of busy_, which it reads. Coming back from a check, OK is enabled
    // again only if both fields still hold text.
    refreshOk();
}

void ExciseWithBarcodeForm::submit()
{
    // Enter and the scanner reach this method as well as the button, so the guard against a second
    // check running beside the first has to be here.
    if (busy_) return;
    const QString mark = mark_->text().trimmed();
    const QString bottle = bottle_->text().trimmed();
    const excise::StampFieldErrors errors = excise::stampFieldErrors(mark, bottle, true, used_);
    // Both errors are set each time, empty ones included, so a message from an earlier attempt
    // goes away once its field is right.
    mark_->setError(errors.mark);
    bottle_->setError(errors.bottle);
    if (!errors.ok()) return;
    if (!validator_) {
        *result_ = ExciseWithBarcode{bottle, mark.toUpper()};
        V2DialogOverlay::closeEnclosing(this, kOk);
        return;
    }
    // Done before setBusy() disables the fields: Qt moves the focus on to the next widget when the
    // focused one is disabled.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Must come before the check starts. A QCoro task runs at once up to its first suspension, so
    // a validator that answers immediately would call setBusy(false) first and the form would stay
    // locked.
    setBusy(true);
    spawn(check(mark.toUpper(), bottle), QStringLiteral("excise stamp check"));
}

// Asks the validator about a stamp that has passed the local checks. It works on its own copies of
// both texts and touches no member after the wait until it knows that the form still exists.
QCoro::Task<> ExciseWithBarcodeForm::check(QString mark, QString bottle)
{
    QPointer<ExciseWithBarcodeForm> self(this);
    std::optional<QString> refusal;
    try {
        auto task = validator_(mark);
        refusal = co_await task;
    } catch (...) {
        // Unlocks the form so the waiter can try again, then passes the exception on to whoever
        // runs the task. Without this a failing validator would leave the fields disabled.
        if (self) self->setBusy(false);
        throw;
    }
    if (!self) co_return;
    // Comes before the focus is set below, because a disabled input cannot take it. After a
    // refusal the dialog stays open with both texts in place.
    setBusy(false);
    if (refusal) {
        mark_->setError(*refusal);
        mark_->lineEdit()->setFocus();
        co_return;
    }
    *result_ = ExciseWithBarcode{bottle, mark};
    V2DialogOverlay::closeEnclosing(this, kOk);
}

QCoro::Task<std::optional<ExciseWithBarcode>>
showExciseWithBarcodeDialog(QString dishName, ExciseMarkValidator validator, QSet<QString> usedMarks)
{
    // Owned jointly by this coroutine and the form, so the value can still be read after the
    // overlay has destroyed the form.
    auto result = std::make_shared<std::optional<ExciseWithBarcode>>();
    V2AdaptiveDetailOptions options;
    options.title = dishName;
    options.subtitle = QStringLiteral("Алкоголь — потрібна акцизна марка");
    options.maxWidth = 460;
    options.contentBuilder = [validator, usedMarks, result]() -> QWidget* {
        return new ExciseWithBarcodeForm(validator, usedMarks, result);
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    // An answer that comes as a map carries the values itself: the slot isn't read and the form's
    // checks don't apply. A missing key gives an empty string.
    if (answer.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = answer.toMap();
        // The barcode comes first and the stamp second, here and in the form. Both are strings, so
        // swapping them would compile without a word.
        co_return ExciseWithBarcode{map.value(QStringLiteral("barcode")).toString().trimmed(),
                                    map.value(QStringLiteral("mark")).toString().trimmed().toUpper()};
    }
    if (answer.toString() != kOk) co_return std::nullopt;
    std::optional<ExciseWithBarcode> value = *result;
    co_return value;
}

// ---- N stamps ----

ExciseMarksForm::ExciseMarksForm(QStringList existing, int requiredCount, ExciseMarkValidator validator,
                                 QSet<QString> taken, std::shared_ptr<std::optional<QStringList>> result,
                                 QWidget* parent)
    : QWidget(parent), existing_(std::move(existing)), validator_(std::move(validator)), taken_(std::move(taken)),
      result_(std::move(result))
{
    setObjectName(QStringLiteral("excise_marks_form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new workflow::ThemedLabel(QStringLiteral("Введіть Акцизну марку"), V2TextStyle::body,
                                                workflow::Ink::muted, this));

    auto* list = new QWidget;
    auto* fieldColumn = new QVBoxLayout(list);
    fieldColumn->setContentsMargins(0, 0, 4, 0);
    fieldColumn->setSpacing(8);
    wedge_ = new ScannerWedge(this);
    // A negative count is treated as zero, which gives a form without fields.
    const int count = std::max(0, requiredCount);
    for (int i = 0; i < count; ++i) {
        auto* field = new V2TextField(QString::number(i + 1), list);
        field->setObjectName(QStringLiteral("excise_marks_field_%1").arg(i + 1));
        field->lineEdit()->setObjectName(QStringLiteral("excise_marks_input_%1").arg(i + 1));
        field->lineEdit()->setAccessibleName(QStringLiteral("Акцизна марка %1").arg(i + 1));
        field->lineEdit()->setMaxLength(64);
        field->setHint(QStringLiteral("ABCD123456"));
        // Known stamps fill the fields from the top: with two of them and three required, fields 1
        // and 2 are filled and 3 is empty. Any beyond the required count get no field and so are
        // not in the result.
        if (i < existing_.size()) field->setText(existing_.at(i));
        fieldColumn->addWidget(field);
        fields_.append(field);
        wedge_->watch(field->lineEdit());
        // Connected after the text is prefilled, and this order matters: setError() writes to
        // error_, which is created only after the loop.
        connect(field, &V2TextField::textChanged, this, [this]() { setError(QString()); });
        connect(field, &V2TextField::submitted, this, [this, i]() {
            // The index is captured by value, but the size is read when Enter is pressed, with all
            // fields in place. Enter in the last field submits.
            if (i + 1 < fields_.size()) {
                fields_.at(i + 1)->lineEdit()->setFocus();
            } else {
                submit();
            }
        });
    }
    fieldColumn->addStretch(1);
    // Many stamps scroll; a few take the room they need.
    column->addWidget(new CappedScrollArea(list, 0.5, this), 1);

    error_ = new workflow::ThemedLabel(QString(), V2TextStyle::caption, workflow::Ink::error, this);
    error_->setObjectName(QStringLiteral("excise_marks_error"));
    error_->setWordWrap(true);
    // Always in place: the dialog's height is settled before the first error shows.
    error_->setMinimumHeight(QFontMetrics(error_->font()).height() + 2);
    column->addWidget(error_);

    const workflow::DialogButtons buttons =
        workflow::dialogButtons(QStringLiteral("Скасувати"), QStringLiteral("Відкрити"), this);
    cancel_ = buttons.cancel;
    ok_ = buttons.ok;
    cancel_->setObjectName(QStringLiteral("excise_marks_cancel"));
    ok_->setObjectName(QStringLiteral("excise_marks_ok"));
    column->addSpacing(4);
    column->addLayout(buttons.row);
    // Cancel works during a running check too, unlike in the form above; check() stops by itself
    // if the form is destroyed meanwhile.
    connect(cancel_, &QAbstractButton::clicked, this, [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
    connect(ok_, &QAbstractButton::clicked, this, &ExciseMarksForm::submit);
    wedge_->setRouter([this](const QString& code) { return takeScan(code); });
}

QString ExciseMarksForm::error() const
{
    return error_->text();
}

void ExciseMarksForm::setError(const QString& error)
{
    error_->setText(error);
}

void ExciseMarksForm::setBusy(bool busy)
{
    busy_ = busy;
    ok_->setBusy(busy);
}

// Puts a scanned stamp into an empty field and never over a filled one. Returns false, with
// nothing changed, while busy, for a code that isn't a stamp, or when no field is empty.
bool ExciseMarksForm::takeScan(const QString& code)
{
    if (busy_ || !excise::isExciseMark(code)) return false;
    V2TextField* target = nullptr;
    for (V2TextField* field : fields_) {
        // An empty field with the focus wins; otherwise the next loop takes the first empty one.
        // With field 1 filled and the focus in 3, a scan goes to 3 and the focus then moves to 2;
        // the next scan fills 2 and submits.
        if (field->lineEdit()->hasFocus() && field->text().trimmed().isEmpty()) target = field;
    }
    for (V2TextField* field : fields_) {
        if (!target && field->text().trimmed().isEmpty()) target = field;
    }
    if (!target) return false;
    target->setText(code);
    for (V2TextField* field : fields_) {
        if (field->text().trimmed().isEmpty()) {
            field->lineEdit()->setFocus();
            return true;
        }
    }
    submit();
    return true;
}

void ExciseMarksForm::submit()
{
    if (busy_) return;
    QStringList values;
    // Empty fields are kept in the list, so it has one entry for each field, in their order;
    // multiMarkError() judges them together and its one message goes to the shared error line.
    for (V2TextField* field : fields_)
        values.append(field->text().trimmed());
    if (const auto error = excise::multiMarkError(values, taken_)) {
        setError(*error);
        return;
    }
    QStringList upper;
    for (const QString& v : values)
        upper.append(v.toUpper());
    // Only the stamps returned here go to the server. If there are none, the form closes without a
    // check; the result is the full list in either case.
    const QStringList fresh = excise::newMarks(upper, existing_);
    if (fresh.isEmpty() || !validator_) {
        *result_ = upper;
        V2DialogOverlay::closeEnclosing(this, kOk);
        return;
    }
    setBusy(true);
    setError(QString());
    spawn(check(upper, fresh), QStringLiteral("excise stamps check"));
}

QCoro::Task<> ExciseMarksForm::check(QStringList values, QStringList fresh)
{
    QPointer<ExciseMarksForm> self(this);
    // The loop calls the validator again after each wait, so it uses a copy held by the coroutine
    // and not the form's member.
    ExciseMarkValidator validator = validator_;
    std::optional<QString> refusal;
    try {
        // One after another: the server sees each stamp with the ones before it already checked.
        for (const QString& mark : fresh) {
            auto task = validator(mark);
            refusal = co_await task;
            // Tested after each wait, so no further stamp is sent once the form is gone.
            if (!self) co_return;
            // The first refusal ends the round. If the second of three is refused, the third is
            // never sent, the slot stays empty and the dialog remains open with that message.
            if (refusal) break;
        }
    } catch (...) {
        if (self) self->setBusy(false);
        throw;
    }
    if (!self) co_return;
    setBusy(false);
    if (refusal) {
        setError(*refusal);
        co_return;
    }
    *result_ = values;
    V2DialogOverlay::closeEnclosing(this, kOk);
}

QCoro::Task<std::optional<QStringList>> showExciseMarkDialog(QString dishName, QStringList existingMarks,
                                                             int requiredCount, ExciseMarkValidator validator,
                                                             QSet<QString> takenMarks)
{
    auto result = std::make_shared<std::optional<QStringList>>();
    V2DialogOptions dialog;
    dialog.title = workflow::elideToLines(dishName, V2ThemeText::font(V2TextStyle::screenTitle), 372, 2);
    dialog.maxWidth = 420;
    dialog.barrierDismissible = true;
    // Without an overlay host (or with a queued test answer) the form is never shown.
    if (overlayHost() && !PresentationTestHook::hasQueuedAnswer())
        dialog.content = new ExciseMarksForm(existingMarks, requiredCount, validator, takenMarks, result);
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    // A list is taken as the stamps themselves, only trimmed and raised to upper case; neither the
    // local checks nor the validator see it.
    if (answer.typeId() == QMetaType::QStringList || answer.typeId() == QMetaType::QVariantList) {
        QStringList marks = answer.typeId() == QMetaType::QStringList ? answer.toStringList() : toStringList(answer);
        for (QString& m : marks)
            m = m.trimmed().toUpper();
        co_return marks;
    }
    if (answer.toString() != kOk) co_return std::nullopt;
    std::optional<QStringList> value = *result;
    co_return value;
}

// ---- Stamps to take off ----

ExciseRemovalForm::ExciseRemovalForm(QStringList marks, int remaining, int toRemove,
                                     std::shared_ptr<std::optional<QStringList>> result, QWidget* parent)
    : QWidget(parent), toRemove_(toRemove), result_(std::move(result))
{
    setObjectName(QStringLiteral("excise_remove_form"));
    const QStringList stamps = excise::normalizeExciseRemovalBarcodes(marks);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* rule = new workflow::ThemedLabel(excise::removalRuleLine(remaining, toRemove), V2TextStyle::body,
                                           workflow::Ink::muted, this);
    rule->setObjectName(QStringLiteral("excise_remove_rule"));
    rule->setWordWrap(true);
    column->addWidget(rule);

    // Counts the normalised stamps, the same list the rows are made from, so the verdict agrees
    // with what could be ticked. If removal is impossible, the message replaces the list and OK
    // stays disabled.
    const std::optional<QString> impossible = excise::removalImpossibleText(toRemove, int(stamps.size()));
    possible_ = !impossible;
    if (impossible) {
        auto* message = new workflow::ThemedLabel(*impossible, V2TextStyle::body, workflow::Ink::error, this);
        message->setObjectName(QStringLiteral("excise_remove_message"));
        message->setWordWrap(true);
        column->addWidget(message);
    } else {
        auto* frame = new FramedList(this);
        frame->setObjectName(QStringLiteral("excise_remove_list"));
        auto* frameColumn = new QVBoxLayout(frame);
        frameColumn->setContentsMargins(1, 4, 1, 4);
        auto* list = new QWidget;
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(4, 0, 4, 0);
        rows->setSpacing(0);
        for (int i = 0; i < stamps.size(); ++i) {
            // A copy for the row's lambda, which reports the stamp itself, so toggled() needs no
            // index.
            const QString mark = stamps.at(i);
            auto* row = new workflow::CheckRow(mark, list);
            row->setObjectName(QStringLiteral("excise_remove_row_%1").arg(i));
            row->setFramed(false);
            row->setTabularTitle(true);
            rows->addWidget(row);
            rows_.append(row);
            connect(row, &QAbstractButton::toggled, this, [this, mark](bool on) { toggled(mark, on); });
        }
        auto* scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(list);
        useSlimScrollBar(scroll->verticalScrollBar());
        const int windowHeight = overlayHost() ? overlayHost()->height() : 800;
        // The frame may take 38% of the window's height, but between 120 and 320. A window of 800
        // gives 304, one of 1000 would give 380 and is held at 320.
        const int cap = std::clamp(int(windowHeight * 0.38), 120, 320);
        const int wanted = list->sizeHint().height();
        // The 8 is the frame's top and bottom margin of 4 each. At a window height of 800 the list
        // gets 112 to 296 and scrolls beyond that. Since the cap is at least 120, the lower bound
        // can't exceed the upper one, as std::clamp requires.
        scroll->setFixedHeight(std::clamp(wanted, 120 - 8, cap - 8));
        frameColumn->addWidget(scroll);
        column->addWidget(frame);
    }

    const workflow::DialogButtons buttons =
        workflow::dialogButtons(QStringLiteral("Скасувати"), QStringLiteral("ОК"), this);
    ok_ = buttons.ok;
    buttons.cancel->setObjectName(QStringLiteral("excise_remove_cancel"));
    ok_->setObjectName(QStringLiteral("excise_remove_ok"));
    column->addSpacing(4);
    column->addLayout(buttons.row);
    connect(buttons.cancel, &QAbstractButton::clicked, this,
            [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
    connect(ok_, &QAbstractButton::clicked, this, [this]() {
        // Repeats the condition that enables OK, so the slot can only receive exactly the required
        // number of stamps.
        if (!possible_ || ticked_.size() != toRemove_) return;
        *result_ = ticked_;
        V2DialogOverlay::closeEnclosing(this, kOk);
    });
    refresh();
}

void ExciseRemovalForm::toggled(const QString& mark, bool on)
{
    // Removing first keeps a stamp from being listed twice. The result is in the order of ticking,
    // not in the order of the rows.
    ticked_.removeAll(mark);
    if (on) ticked_.append(mark);
    refresh();
}

// Once enough stamps are ticked, the other rows are disabled. Ticked rows stay enabled, or a
// choice could not be changed: with two to remove and two ticked, unticking one frees the rest.
// With nothing to remove, no row can be ticked.
void ExciseRemovalForm::refresh()
{
    const bool full = ticked_.size() >= toRemove_;
    for (workflow::CheckRow* row : rows_)
        row->setEnabled(row->isChecked() || !full);
    ok_->setEnabled(possible_ && ticked_.size() == toRemove_);
}

QCoro::Task<std::optional<QStringList>> showExciseMarksRemoveDialog(QStringList marks, int remaining, int toRemove)
{
    auto result = std::make_shared<std::optional<QStringList>>();
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Які марки зняти?");
    dialog.maxWidth = 420;
    if (overlayHost() && !PresentationTestHook::hasQueuedAnswer())
        dialog.content = new ExciseRemovalForm(marks, remaining, toRemove, result);
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    if (answer.typeId() == QMetaType::QStringList || answer.typeId() == QMetaType::QVariantList) {
        QStringList picked = answer.typeId() == QMetaType::QStringList ? answer.toStringList() : toStringList(answer);
        // Returned as it came, without the trimming and upper case that showExciseMarkDialog()
        // applies.
        co_return picked;
    }
    if (answer.toString() != kOk) co_return std::nullopt;
    std::optional<QStringList> value = *result;
    co_return value;
}

// Fills the three hooks of the shared instance, replacing what was there. The lambdas are
// coroutines and capture nothing: whatever they need after a suspension comes in parameters by
// value, which live in the coroutine's own frame. Captures would belong to the lambda object
// instead.
void installExciseStampDialogs()
{
    ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
    dialogs.stampWithBarcode =
        [](QString dishName, ExciseMarkValidator validator,
           QSet<QString> usedMarks) -> QCoro::Task<std::optional<ExciseStampDialogs::WithBarcode>> {
        auto ask = showExciseWithBarcodeDialog(std::move(dishName), std::move(validator), std::move(usedMarks));
        const std::optional<ExciseWithBarcode> answer = co_await ask;
        if (!answer) co_return std::nullopt;
        // The hook has its own result type, so the two values are carried over one by one, the
        // barcode first.
        co_return ExciseStampDialogs::WithBarcode{answer->barcode, answer->mark};
    };
    dialogs.stamps = [](QString dishName, QStringList existing, int requiredCount, ExciseMarkValidator validator,
                        QSet<QString> takenMarks) -> QCoro::Task<std::optional<QStringList>> {
        auto ask = showExciseMarkDialog(std::move(dishName), std::move(existing), requiredCount, std::move(validator),
                                        std::move(takenMarks));
        std::optional<QStringList> answer = co_await ask;
        co_return answer;
    };
    dialogs.removal = [](QStringList marks, int remaining, int toRemove) -> QCoro::Task<std::optional<QStringList>> {
        auto ask = showExciseMarksRemoveDialog(std::move(marks), remaining, toRemove);
        std::optional<QStringList> answer = co_await ask;
        co_return answer;
    };
}

} // namespace zarn
