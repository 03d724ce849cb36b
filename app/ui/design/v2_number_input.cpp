/*
 * Turns key presses into an edited number or code under a set of rules. A click on a key ends in
 * press(), which asks applyV2Key() for the next text, stores it and announces it; a refused press
 * changes nothing and emits nothing. The bottom-left key has no fixed meaning: its look and its
 * click both depend on the current mode and on whether a biometric action is set, so those two
 * decisions must stay in step.
 */
#include "ui/design/v2_number_input.h"

#include "ui/design/v2_icons.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>

namespace zarn {

namespace {

// Checks a whole candidate text, not the key that led to it. A rule that is not set does not limit
// anything.
bool fits(const QString& text, const V2NumberInputRules& rules)
{
    // The decimal point counts towards the length, so "12.5" has length 4.
    if (rules.maxLength && text.size() > *rules.maxLength) return false;
    if (const qsizetype point = text.indexOf(QLatin1Char('.')); rules.maxDecimals && point >= 0) {
        // For "12.34" the point is at index 2 and the size is 5, which gives 5 - 2 - 1 = 2
        // decimals.
        if (text.size() - point - 1 > *rules.maxDecimals) return false;
    }
    if (rules.maxValue && !text.isEmpty()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // A text that does not parse as a number is not refused here; the limit itself is still
        // allowed.
        if (ok && value > *rules.maxValue) return false;
    }
    return true;
}

class KeypadKey : public QAbstractButton
{
public:
    KeypadKey(const QString& label, V2Icon icon, QWidget* parent) : QAbstractButton(parent), icon_(icon)
    {
        setText(label);
        // Tapping a key leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setMinimumSize(64, 56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setIcon(V2Icon icon) { icon_ = icon; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        // A key without an icon shows its text on a bordered surface; this covers the decimal
        // point as well as the digits.
        const bool isDigit = icon_ == V2Icon::none;
        p.setPen(isDigit ? QPen(c.border, 1) : Qt::NoPen);
        p.setBrush(isDown() ? c.softAccent : (isDigit ? c.surface : Qt::transparent));
        p.drawRoundedRect(box, 16, 16);
        const QColor ink = c.text;
        if (!isDigit) {
            paintV2Icon(p, icon_, QRectF(box.center().x() - 14, box.center().y() - 14, 28, 28), c.icon);
            return;
        }
        p.setFont(V2ThemeText::font(V2TextStyle::keypad));
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, text());
    }

private:
    V2Icon icon_;
};

} // namespace

// Works on its arguments alone and keeps no state, so the caller must store the result. An empty
// result text means cleared, while nullopt means the press was refused.
std::optional<QString> applyV2Key(const QString& text, V2Key key, QChar digit, const V2NumberInputRules& rules)
{
    QString next;
    switch (key) {
    case V2Key::digit:
        next = text + digit;
        break;
    case V2Key::point:
        if (rules.mode != V2NumberInputMode::decimal || text.contains(QLatin1Char('.'))) return std::nullopt;
        // A point pressed first becomes "0.", so the text never starts with a bare point through
        // this key.
        next = text.isEmpty() ? QStringLiteral("0.") : text + QLatin1Char('.');
        break;
    case V2Key::del:
        if (text.isEmpty()) return std::nullopt;
        next = text.left(text.size() - 1);
        break;
    case V2Key::clear:
        next = QString();
        break;
    case V2Key::biometric:
        return std::nullopt;
    }
    if (fits(next, rules)) return next;
    // With a maximum of 20 and the text "15", pressing 3 gives "153", which is too large; "3"
    // alone fits, so it replaces the text when replacing is allowed.
    if (key == V2Key::digit && rules.allowReplace && fits(QString(digit), rules)) return QString(digit);
    return std::nullopt;
}

V2NumberInput::V2NumberInput(V2NumberInputMode mode, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("v2_number_input"));
    rules_.mode = mode;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (int i = 1; i <= 10; ++i) {
        // The tenth pass wraps to 0, which goes to the middle of the bottom row. The others fill
        // rows of three: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2.
        const int digit = i % 10;
        const QChar ch = QChar(u'0' + digit);
        auto* key = new KeypadKey(QString(ch), V2Icon::none, this);
        key->setObjectName(QStringLiteral("v2_key_%1").arg(digit));
        connect(key, &QAbstractButton::clicked, this, [this, ch]() { press(V2Key::digit, ch); });
        if (digit == 0) {
            grid->addWidget(key, 3, 1);
        } else {
            grid->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
        }
        keys_.append(key);
    }
    auto* left = new KeypadKey(QString(), V2Icon::close, this);
    leftKey_ = left;
    // The meaning is looked up at the time of the click, so changing the rules or the action needs
    // no reconnecting. The order of the tests must match relabelLeftKey(), or the key would do
    // something other than it shows.
    connect(left, &QAbstractButton::clicked, this, [this]() {
        if (rules_.mode == V2NumberInputMode::decimal) {
            press(V2Key::point, QChar());
        } else if (biometric_) {
            press(V2Key::biometric, QChar());
        } else {
            press(V2Key::clear, QChar());
        }
    });
    grid->addWidget(left, 3, 0);
    auto* del = new KeypadKey(QString(), V2Icon::backspace, this);
    del->setObjectName(QStringLiteral("v2_key_delete"));
    del->setAccessibleName(QStringLiteral("Стерти"));
    connect(del, &QAbstractButton::clicked, this, [this]() { press(V2Key::del, QChar()); });
    grid->addWidget(del, 3, 2);
    keys_.append(left);
    keys_.append(del);
    relabelLeftKey();
}

void V2NumberInput::setRules(const V2NumberInputRules& rules)
{
    rules_ = rules;
    relabelLeftKey();
}

// Takes the text as given, without checking it against the rules and without emitting textChanged.
void V2NumberInput::setText(const QString& text)
{
    text_ = text;
}

void V2NumberInput::setBiometricAction(std::function<void()> action)
{
    biometric_ = std::move(action);
    relabelLeftKey();
}

bool V2NumberInput::hasBiometricKey() const
{
    return rules_.mode != V2NumberInputMode::decimal && biometric_ != nullptr;
}

void V2NumberInput::relabelLeftKey()
{
    // The cast holds because the constructor puts only a KeypadKey here. It is needed to reach
    // KeypadKey::setIcon(), which hides the QAbstractButton method of that name.
    auto* key = static_cast<KeypadKey*>(leftKey_);
    if (rules_.mode == V2NumberInputMode::decimal) {
        key->setObjectName(QStringLiteral("v2_key_point"));
        key->setText(QStringLiteral("."));
        key->setAccessibleName(QStringLiteral("Кома"));
        key->setIcon(V2Icon::none);
    } else if (biometric_) {
        key->setObjectName(QStringLiteral("v2_key_biometric"));
        key->setAccessibleName(QStringLiteral("Вхід за біометрією"));
        key->setIcon(V2Icon::fingerprint);
    } else {
        key->setObjectName(QStringLiteral("v2_key_clear"));
        key->setAccessibleName(QStringLiteral("Очистити"));
        key->setIcon(V2Icon::close);
    }
    // KeypadKey::setIcon() only stores the icon, so the repaint has to be requested here. A "."
    // left over from decimal mode is not painted once an icon is set.
    key->update();
}

void V2NumberInput::press(V2Key key, QChar digit)
{
    // Disabled buttons send no clicks, but press() can also be called directly, so the state is
    // checked here too.
    if (!isEnabled()) return;
    if (key == V2Key::biometric) {
        if (biometric_) biometric_();
        return;
    }
    const auto next = applyV2Key(text_, key, digit, rules_);
    if (!next) return;
    // Stored before the signal, so a slot that calls text() sees the new value.
    text_ = *next;
    Q_EMIT textChanged(text_);
}

QSize V2NumberInput::sizeHint() const
{
    return {300, 300};
}

void V2NumberInput::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Drawn at half opacity while it ignores input.
        if (isEnabled()) {
            // The widget owns its effect, and setting another one or null deletes the old one.
            setGraphicsEffect(nullptr);
        } else {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(0.5);
            setGraphicsEffect(effect);
        }
    }
    QWidget::changeEvent(event);
}

} // namespace zarn
