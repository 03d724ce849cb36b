/*
 * Asks for a number on an on-screen keypad and answers it if it passes the limits. The panel and
 * the coroutine share one KeypadEntry: key presses change it, the display is redrawn from it, and
 * the coroutine reads it once the dialog has closed. Limits work twice, first as typing rules
 * given to the keypad, then in acceptedNumber() on the result, since an initial value or a test's
 * number never went through the keys. A cancel and a rejected number both come out as nothing.
 */
#include "ui/order/quantity_keypad_dialog.h"

#include "model/money.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zarn {

namespace quantity_keypad {

// A maxDigits of 0 becomes 1 and 12 becomes 9. Nine digits keep the derived maximum at 999999999,
// which a double holds exactly.
int clampedDigits(int maxDigits)
{
    return std::clamp(maxDigits, 1, 9);
}

double effectiveMaximum(const QuantityKeypadOptions& options)
{
    // A given maximum wins over the digits, but maxDigits still bounds the typed length through
    // rules.maxLength.
    if (options.maxValue) return *options.maxValue;
    // maxDigits 5 gives 100000 − 1 = 99999.
    return std::pow(10.0, clampedDigits(options.maxDigits)) - 1;
}

QString suffixFor(const QString& title)
{
    // The price test comes first, so a title with both "ціна" and a percent sign gets the hryvnia
    // sign.
    if (title.toLower().contains(QStringLiteral("ціна"))) return QStringLiteral(" ₴");
    if (title.contains(QLatin1Char('%'))) return QStringLiteral(" %");
    return QString();
}

QString formatValue(double value)
{
    // The bound keeps the cast to qint64 in range. It also stops infinity, which equals its own
    // floor; NaN already fails the equality.
    if (std::floor(value) == value && std::abs(value) < 1e15) return QString::number(qint64(value));
    QString text = money::decimalText(value, money::kQuantityDecimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // With point at −1 the loop below would count the whole digits as decimals and turn "2" into
    // "20".
    if (point < 0) return text;
    // Pads to two decimals and never cuts: "0.5" becomes "0.50", while "0.345" stays as it is.
    while (text.size() - point - 1 < 2)
        text.append(QLatin1Char('0'));
    return text;
}

std::optional<double> acceptedNumber(double value, const QuantityKeypadOptions& options)
{
    // NaN would slip through the sign test, as comparisons with it are false, and infinity would
    // pass where no maximum is set.
    if (!std::isfinite(value)) return std::nullopt;
    if (options.allowZero ? value < 0 : value <= 0) return std::nullopt;
    // Just an explicit maximum is checked here. The nines derived from maxDigits are a typing
    // rule, so an untouched initial value of 150000 passes with maxDigits 5 and no maxValue.
    if (options.maxValue) {
        // 2.345 typed against a maximum of 2.345 that arithmetic left at 2.3449999… is not above it.
        const std::optional<qint64> entered = money::toScaled(value, 6);
        const std::optional<qint64> limit = money::toScaled(*options.maxValue, 6);
        // The scaled integers decide when both exist; if either scaling gives nothing, the plain
        // doubles are compared instead.
        if (entered && limit ? *entered > *limit : value > *options.maxValue) return std::nullopt;
    }
    return value;
}

std::optional<double> acceptedValue(const QString& text, const QuantityKeypadOptions& options)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return acceptedNumber(value, options);
}

} // namespace quantity_keypad

namespace {

// Answered by both the OK button and the Enter key, so the coroutine has one case for the two.
const QString kOk = QStringLiteral("ok");

// What the panel shows; shared with the awaiting flow, which reads it once OK closed the dialog.
struct KeypadEntry
{
    // Kept unrounded, because OK without a key press answers this number and not the text shown
    // for it.
    double initialValue = 0;
    QString initial; // the initial value as shown until the first key
    QString entry;
    // Goes from false to true at the first key or delete and never back; from then on the initial
    // value no longer counts.
    bool touched = false;

    // With an initial "2": untouched shows "2", a typed 5 shows "5", and an entry deleted to
    // nothing shows "0". The suffix is left out, so the coroutine can parse this text.
    QString shown() const
    {
        if (!touched) return initial;
        return entry.isEmpty() ? QStringLiteral("0") : entry;
    }
};

// A rounded photo of the dish beside the display.
class DishPreview : public QWidget
{
public:
    DishPreview(const QByteArray& bytes, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("quantity_keypad_preview"));
        setFixedSize(64, 64);
        // Bytes that can't be decoded leave the pixmap null, which hasImage() reports to the
        // panel.
        pixmap_.loadFromData(bytes);
    }
    bool hasImage() const { return !pixmap_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        p.setClipPath(clip);
        // Fills the square and lets the longer side overflow: a 200×100 photo becomes 128×64 and
        // is drawn from x = (64 − 128) / 2 = −32, so its middle shows and the clip cuts the rest.
        const QPixmap scaled = pixmap_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    }

private:
    QPixmap pixmap_;
};

// The entered value, large, in an outlined box.
class ValueDisplay : public QLabel
{
public:
    explicit ValueDisplay(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("quantity_keypad_display"));
        setAlignment(Qt::AlignCenter);
        setMinimumHeight(64);
        QFont f = V2ThemeText::font(V2TextStyle::amount);
        f.setPixelSize(28);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const auto& c = v2Colors();
        {
            // The inner scope ends this painter before QLabel::paintEvent opens its own; two
            // painters can't be active on one widget at once.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(c.strongBorder, 1.2));
            p.setBrush(c.surface);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        }
        setLabelColor(this, c.text);
        QLabel::paintEvent(event);
    }
};

class QuantityKeypadPanel : public QWidget
{
public:
    QuantityKeypadPanel(const QuantityKeypadOptions& options, std::shared_ptr<KeypadEntry> entry)
        : entry_(std::move(entry)), suffix_(quantity_keypad::suffixFor(options.title))
    {
        setObjectName(QStringLiteral("quantity_keypad"));
        // Lets the panel take the keyboard focus, without which keyPressEvent() would not get the
        // hardware keys.
        setFocusPolicy(Qt::StrongFocus);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(12);

        if (options.maxValue) {
            auto* limit =
                new QLabel(QStringLiteral("Максимум: %1").arg(quantity_keypad::formatValue(*options.maxValue)), this);
            limit->setObjectName(QStringLiteral("quantity_keypad_max"));
            limit->setFont(V2ThemeText::font(V2TextStyle::caption));
            setLabelColor(limit, v2Colors().mutedText);
            column->addWidget(limit);
        }

        auto* displayRow = new QHBoxLayout;
        displayRow->setSpacing(12);
        if (!options.dishPreview.isEmpty()) {
            auto* preview = new DishPreview(options.dishPreview, this);
            if (preview->hasImage()) {
                displayRow->addWidget(preview);
            } else {
                // It is already a child of the panel, so left alive it would appear unplaced in
                // the corner along with it.
                delete preview;
            }
        }
        display_ = new ValueDisplay(this);
        display_->setAccessibleName(options.title);
        displayRow->addWidget(display_, 1);
        column->addLayout(displayRow);

        const bool decimal = options.allowDecimal;
        keypad_ = new V2NumberInput(decimal ? V2NumberInputMode::decimal : V2NumberInputMode::integer, this);
        V2NumberInputRules rules;
        rules.mode = decimal ? V2NumberInputMode::decimal : V2NumberInputMode::integer;
        const int digits = quantity_keypad::clampedDigits(options.maxDigits);
        // The extra character makes room for the point: maxDigits 5 allows "123.45". Without the
        // point, the maximum value is what holds back a sixth digit.
        rules.maxLength = decimal ? digits + 1 : digits;
        if (decimal) rules.maxDecimals = std::max(0, options.maxDecimals);
        // As the decimal it stands for: a maximum that arithmetic left a hair below 2.345 still
        // lets 2.345 be typed.
        rules.maxValue = money::roundedTo(quantity_keypad::effectiveMaximum(options), 6);
        keypad_->setRules(rules);
        keypad_->setMinimumHeight(240);
        nameKeys();
        column->addWidget(keypad_, 1);

        connect(keypad_, &V2NumberInput::textChanged, this, [this](const QString& text) {
            entry_->entry = text;
            entry_->touched = true;
            refresh();
        });
        // The first key replaces the initial value; a delete there leaves nothing rather than nothing happening.
        if (auto* del = keypad_->findChild<QAbstractButton*>(QStringLiteral("v2_key_delete"))) {
            connect(del, &QAbstractButton::clicked, this, [this]() {
                // Later deletes are left to the keypad, whose textChanged updates the entry.
                if (entry_->touched) return;
                entry_->touched = true;
                refresh();
            });
        }
        refresh();
    }

protected:
    // A hardware keyboard types like the keypad; Enter is OK.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            // The digit key codes are consecutive, so the offset from Key_0 is the digit itself.
            keypad_->press(V2Key::digit, QChar(u'0' + (key - Qt::Key_0)));
        } else if (key == Qt::Key_Period || key == Qt::Key_Comma) {
            keypad_->press(V2Key::point, QChar());
        } else if (key == Qt::Key_Backspace) {
            // The keypad holds no text yet, so its own delete would have nothing to remove and the
            // initial value would stay on display.
            if (!entry_->touched) {
                entry_->touched = true;
                refresh();
            } else {
                keypad_->press(V2Key::del, QChar());
            }
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            V2DialogOverlay::closeEnclosing(this, kOk);
        } else {
            // The base class ignores keys it has no use for, so that they travel on to the parent
            // widgets. The return skips accept() below, which would stop them here.
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
    }

private:
    void refresh()
    {
        // Before the first key the keypad is given an empty text, so a 5 typed over an initial "2"
        // gives "5" and not "25".
        keypad_->setText(entry_->touched ? entry_->entry : QString());
        display_->setText(entry_->shown() + suffix_);
    }

    void nameKeys()
    {
        // Three keys are recognised by object name and get a spoken word; the others are announced
        // by their own label, and a key without one is left alone.
        for (QAbstractButton* key : keypad_->findChildren<QAbstractButton*>()) {
            const QString name = key->objectName();
            if (name == QLatin1String("v2_key_delete")) {
                key->setAccessibleName(QStringLiteral("Стерти"));
            } else if (name == QLatin1String("v2_key_point")) {
                key->setAccessibleName(QStringLiteral("Кома"));
            } else if (name == QLatin1String("v2_key_clear")) {
                key->setAccessibleName(QStringLiteral("Очистити"));
            } else if (!key->text().isEmpty()) {
                key->setAccessibleName(key->text());
            }
        }
    }

    std::shared_ptr<KeypadEntry> entry_;
    QString suffix_;
    ValueDisplay* display_ = nullptr;
    V2NumberInput* keypad_ = nullptr;
};

} // namespace

// The options are taken by value, so they live in the coroutine's frame and can still be read
// after the wait.
QCoro::Task<std::optional<double>> showQuantityKeypadDialog(double initialValue, QuantityKeypadOptions options)
{
    auto entry = std::make_shared<KeypadEntry>();
    entry->initialValue = initialValue;
    entry->initial = quantity_keypad::formatValue(initialValue);

    V2DialogOptions dialog;
    dialog.title = options.title;
    if (!options.dishName.isEmpty()) {
        dialog.subtitle = options.dishName;
    } else {
        dialog.subtitle = options.allowDecimal ? QStringLiteral("Введіть значення цифровою клавіатурою")
                                               : QStringLiteral("Введіть ціле значення");
    }
    dialog.maxWidth = 328;
    dialog.content = new QuantityKeypadPanel(options, entry);
    // Cancel carries an invalid QVariant, which ends in the last branch below and answers nothing.
    dialog.buttons = {{QStringLiteral("Скасувати"), QVariant(), false, QStringLiteral("quantity_keypad_cancel")},
                      {QStringLiteral("OK"), kOk, true, QStringLiteral("quantity_keypad_ok")}};
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);

    // OK reads the display; a test may answer a number in place of typing it.
    QString text;
    if (answer.typeId() == QMetaType::QString && answer.toString() == kOk) {
        // The display rounds what it shows; an entry nobody touched stands for the value itself.
        if (!entry->touched) co_return quantity_keypad::acceptedNumber(entry->initialValue, options);
        // An entry deleted to nothing reads "0" here, so OK on it answers zero if allowZero is set
        // and nothing otherwise.
        text = entry->shown();
    } else if (answer.isValid() && answer.canConvert<double>() && answer.typeId() != QMetaType::Bool) {
        // Fifteen significant digits drop the binary tail: 0.1 + 0.2 becomes "0.3". Bool is
        // excluded above because it would convert to 1 or 0.
        text = QString::number(answer.toDouble(), 'g', 15);
    } else {
        co_return std::nullopt;
    }
    const std::optional<double> value = quantity_keypad::acceptedValue(text, options);
    co_return value;
}

} // namespace zarn
