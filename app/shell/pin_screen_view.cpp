/*
 * Draws the PIN screen and holds no sign-in logic. The constructor builds two stacked pages, the
 * content and a loader; render then sets the widgets from a PinViewState, and user actions go out
 * as signals for the owner to act on. Window size is handled apart from that state: each resize
 * runs applyLayout, which switches between one column and two side by side and fixes the size of
 * the central card. Colours are taken from the theme while painting.
 */
#include "shell/pin_screen_view.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zarn {

PinScreenView::PinScreenView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PinScreenView"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    content_ = new QWidget(this);
    auto* page = new QVBoxLayout(content_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new V2Header(QStringLiteral("ПІН-код"), content_);
    settings_ = new V2IconButton(V2Icon::settings, QStringLiteral("Налаштування"), header_);
    settings_->setObjectName(QStringLiteral("pin_settings"));
    header_->addTrailing(settings_);
    page->addWidget(header_);

    auto* area = new QVBoxLayout;
    area->setContentsMargins(20, 16, 20, 24);
    page->addLayout(area, 1);

    group_ = new V2Card(content_);
    group_->setObjectName(QStringLiteral("pin_group"));
    // A plain QBoxLayout rather than a horizontal or vertical one, because applyLayout switches
    // its direction.
    groupLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, group_);

    pinColumn_ = new QWidget(group_);
    auto* pinColumn = new QVBoxLayout(pinColumn_);
    pinColumn->setContentsMargins(0, 0, 0, 0);
    pinColumn->setSpacing(18);
    // Together with the stretch at the end this keeps logo, heading, dots and hint vertically
    // centred beside the keypad.
    pinColumn->addStretch(1);
    auto* mark = new V2LogoMark(56, pinColumn_);
    pinColumn->addWidget(mark, 0, Qt::AlignHCenter);
    heading_ = new QLabel(QStringLiteral("Введіть ПІН"), pinColumn_);
    heading_->setObjectName(QStringLiteral("pin_heading"));
    heading_->setFont(V2ThemeText::font(V2TextStyle::screenTitle));
    heading_->setAlignment(Qt::AlignCenter);
    pinColumn->addWidget(heading_);
    dots_ = new V2PinDots(pinColumn_);
    pinColumn->addWidget(dots_);
    hint_ = new QLabel(pinColumn_);
    hint_->setFont(V2ThemeText::font(V2TextStyle::caption));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setText(QStringLiteral("4–6 цифр"));
    pinColumn->addWidget(hint_);
    pinColumn->addStretch(1);

    keyColumn_ = new QWidget(group_);
    auto* keyColumn = new QVBoxLayout(keyColumn_);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(16);
    keypad_ = new V2NumberInput(V2NumberInputMode::pin, keyColumn_);
    V2NumberInputRules rules;
    rules.mode = V2NumberInputMode::pin;
    // Has to agree with PinCodeScreen, which cuts the PIN to six characters and accepts four to
    // six.
    rules.maxLength = 6;
    keypad_->setRules(rules);
    keypad_->setMinimumHeight(280);
    keyColumn->addWidget(keypad_, 1);
    login_ = new V2PrimaryButton(QStringLiteral("Увійти"), V2ButtonSize::large, keyColumn_);
    login_->setObjectName(QStringLiteral("pin_login"));
    keyColumn->addWidget(login_);
    lock_ = new QLabel(keyColumn_);
    lock_->setObjectName(QStringLiteral("pin_lock_text"));
    lock_->setAlignment(Qt::AlignCenter);
    lock_->setFont(V2ThemeText::font(V2TextStyle::itemName));
    lock_->setMinimumHeight(56);
    // The lock text shares the place under the keypad with the login button; render shows one of
    // the two.
    lock_->hide();
    keyColumn->addWidget(lock_);

    groupLayout_->addWidget(pinColumn_, 1);
    groupLayout_->addWidget(keyColumn_, 1);
    area->addWidget(group_, 1, Qt::AlignCenter);

    stack_->addWidget(content_);
    loader_ = new V2BrandLoader(this);
    stack_->addWidget(loader_);

    // Edits are only passed on. The dots follow when the owner calls render with the new PIN.
    connect(keypad_, &V2NumberInput::textChanged, this, &PinScreenView::pinEdited);
    connect(login_, &QAbstractButton::clicked, this, &PinScreenView::loginRequested);
    connect(settings_, &QAbstractButton::clicked, this, &PinScreenView::settingsRequested);
    applyLayout();
}

// Can be called repeatedly with any state: apart from the biometric action, everything is set
// afresh from the argument, so nothing depends on the previous call.
void PinScreenView::render(const PinViewState& state)
{
    stack_->setCurrentWidget(state.loading ? static_cast<QWidget*>(loader_) : content_);
    dots_->setLength(int(state.pin.size()));
    // The keypad's own text follows the state too; otherwise a PIN cleared after a failed login
    // would still be there for the next digit to extend.
    keypad_->setText(state.pin);
    const bool locked = state.lockSeconds > 0;
    keypad_->setEnabled(!state.busy && !locked);
    // biometrics_ remembers what is installed, so the action is set or removed only when the offer
    // changes.
    if (state.biometricsOffered != biometrics_) {
        biometrics_ = state.biometricsOffered;
        if (biometrics_) {
            // The keypad keeps this callback, so it holds a guarded pointer to the view rather
            // than a bare one.
            QPointer<PinScreenView> self(this);
            keypad_->setBiometricAction([self]() {
                if (self) Q_EMIT self->biometricRequested();
            });
        } else {
            keypad_->setBiometricAction(nullptr);
        }
    }
    // This condition and the one for login_ are exact opposites, so one of the two is visible at
    // any time. While busy it is the button, even under a lock.
    lock_->setVisible(locked && !state.busy);
    lock_->setText(QStringLiteral("Забагато спроб.\nСпробуйте через %1 с").arg(state.lockSeconds));
    login_->setVisible(!locked || state.busy);
    login_->setBusy(state.busy);
    const qsizetype n = state.pin.size();
    // Three digits leave the button disabled, five enable it unless locked. It also stays enabled
    // while busy; a press then ends at the busy check in PinCodeScreen::signIn.
    login_->setEnabled(state.busy || (n >= 4 && n <= 6 && !locked));
}

void PinScreenView::applyLayout()
{
    // Without a size there is nothing to lay out yet; resizeEvent calls again once there is.
    if (width() <= 0 || height() <= 0) return;
    compact_ = V2Breakpoints::isCompact(width());
    // Compact: one column filling the width; wider: one centred group, digits beside the keypad.
    groupLayout_->setDirection(compact_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    groupLayout_->setContentsMargins(compact_ ? 20 : 40, compact_ ? 20 : 36, compact_ ? 20 : 40, compact_ ? 20 : 36);
    groupLayout_->setSpacing(compact_ ? 12 : 48);
    // Before the window has its size the view can be smaller than the margins.
    if (compact_) {
        // A 390x844 window gives 350x720, the height being capped. At 100x30 the result is 60x0,
        // where an unclamped height would be -80.
        group_->setFixedSize(std::clamp(width() - 40, 0, 460), std::clamp(height() - 110, 0, 720));
    } else {
        // A 1280x800 window gives the full 820x520; at 900x600 the group shrinks to 820x480.
        group_->setFixedSize(std::clamp(width() - 80, 0, 820), std::clamp(height() - 120, 0, 520));
    }
}

void PinScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void PinScreenView::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    // Set on every paint, so a changed palette reaches the labels with the next repaint.
    setLabelColor(heading_, c.text);
    setLabelColor(hint_, c.faintText);
    setLabelColor(lock_, c.warning);
    QPainter p(this);
    p.fillRect(rect(), c.background);
}

} // namespace zarn
