/*
 * Builds the settings page from custom-painted choice buttons, rows and text fields, and redraws
 * it from a state handed in from outside. User actions leave as signals; nothing here stores a
 * preference or calls a service, so the lasting look of a control comes from the next render().
 * The contents of the two text fields travel separately, through their own setters, under a flag
 * that keeps those fills from being reported as edits. The constructor creates the widgets once,
 * and render() then only changes their properties, so it can be repeated freely.
 */
#include "ui/admin/settings_view.h"

#include "ui/admin/admin_widgets.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The suffix is the stored name in lower case, so light gives "settings_theme_light". Changing a
// storage name therefore renames the widget as well.
QString modeObjectName(AppThemeMode mode)
{
    return QStringLiteral("settings_theme_") + AppThemeModes::storageName(mode).toLower();
}

// A screen in miniature, in the given palette: a header bar and two cards.
void paintPalettePreview(QPainter& p, const QRectF& box, const V2ThemeColors& palette)
{
    p.setPen(Qt::NoPen);
    p.setBrush(palette.background);
    p.drawRect(box);
    // Sizes derive from one tenth of the height, so the picture scales with its box. In a 117 x 67
    // box u is 6.7: the header is 13.4 high and the cards run from 3u to 9u, which leaves one u
    // free below them.
    const double u = box.height() / 10.0;
    p.setBrush(palette.surface);
    p.drawRect(QRectF(box.left(), box.top(), box.width(), 2 * u));
    p.setBrush(palette.accent);
    p.drawRoundedRect(QRectF(box.left() + u, box.top() + 0.6 * u, 1.6 * u, 0.8 * u), 0.4 * u, 0.4 * u);
    p.setBrush(palette.surface);
    p.setPen(QPen(palette.border, 1));
    // Three gaps of one u (left, middle, right) come off before halving: (117 - 20.1) / 2 gives
    // cards 48.45 wide.
    const double w = (box.width() - 3 * u) / 2;
    p.drawRoundedRect(QRectF(box.left() + u, box.top() + 3 * u, w, 6 * u), u, u);
    p.drawRoundedRect(QRectF(box.left() + 2 * u + w, box.top() + 3 * u, w, 6 * u), u, u);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.mutedText);
    // The bars stand in for text, 60% of the card width on the left and 50% on the right, each
    // inset 0.8u from its card's edge.
    p.drawRoundedRect(QRectF(box.left() + 1.8 * u, box.top() + 4 * u, w * 0.6, 0.8 * u), 0.4 * u, 0.4 * u);
    p.drawRoundedRect(QRectF(box.left() + 2.8 * u + w, box.top() + 4 * u, w * 0.5, 0.8 * u), 0.4 * u, 0.4 * u);
}

} // namespace

// ---- ThemeModeOption ----

ThemeModeOption::ThemeModeOption(AppThemeMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode)
{
    setCheckable(true);
    // The text has to be set before the accessible name, which is composed from text();
    // paintEvent() draws the same string.
    setText(AppThemeModes::label(mode));
    setAccessibleName(QStringLiteral("Тема: %1").arg(text()));
    setObjectName(modeObjectName(mode));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The fixed vertical policy holds the button at the hinted 118 px, which the offsets in
    // paintEvent() are laid out for; the width is shared with the other options in the row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ThemeModeOption::sizeHint() const
{
    return {140, 118};
}

// Lets the row shrink on narrow windows: three options with 10 px gaps want 440 px by sizeHint()
// but still fit in 272 px.
QSize ThemeModeOption::minimumSizeHint() const
{
    return {84, 118};
}

void ThemeModeOption::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the widest pen (2.5 / 2 = 1.25) lies outside the path, so an inset of 1.5 keeps the
    // outline from being cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // The checked outline takes precedence over the focus outline, so focus shows in the border
    // only on an unchecked option.
    p.setPen(isChecked() ? QPen(c.selection, 2.5) : QPen(hasFocus() ? c.strongBorder : c.border, 1.2));
    p.setBrush(isChecked() ? c.softAccent : c.surface);
    p.drawRoundedRect(frame, 14, 14);

    // The bottom 38 px are kept for the label. At 140 x 118 the frame is 137 x 115 and the preview
    // 117 x 67.
    const QRectF preview = frame.adjusted(10, 10, -10, -38);
    QPainterPath clip;
    clip.addRoundedRect(preview, 8, 8);
    p.save();
    p.setClipPath(clip);
    // The accent comes from the notifier, not from render(), so the previews show the accent in
    // force. Both palettes are built whichever one the application uses now, because each option
    // must show its own mode.
    const AppAccentColor accent = themeNotifier().value().accent;
    const V2ThemeColors light = V2ThemeColors::build(accent, false);
    const V2ThemeColors dark = V2ThemeColors::build(accent, true);
    switch (mode_) {
    case AppThemeMode::light:
        paintPalettePreview(p, preview, light);
        break;
    case AppThemeMode::dark:
        paintPalettePreview(p, preview, dark);
        break;
    // Light is painted whole, then dark over it with the clip narrowed to the right half. Both
    // passes use the full box, so the header and cards line up across the middle; passing only the
    // half box would draw a second, squeezed screen.
    case AppThemeMode::system: {
        paintPalettePreview(p, preview, light);
        QPainterPath right;
        right.addRect(QRectF(preview.center().x(), preview.top(), preview.width() / 2, preview.height()));
        p.setClipPath(clip.intersected(right));
        paintPalettePreview(p, preview, dark);
        break;
    }
    }
    // Drops the clip before the outline is drawn; with the clip still set, the outer half of the 1
    // px line would be cut away.
    p.restore();
    p.setPen(QPen(c.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);

    QFont f = V2ThemeText::font(V2TextStyle::itemName);
    if (isChecked()) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(isChecked() ? c.selection : c.text);
    // The label band starts 34 px above the frame's bottom and is 30 px high, so it stays 4 px
    // clear of both the preview and the frame.
    p.drawText(QRectF(frame.left(), frame.bottom() - 34, frame.width(), 30), Qt::AlignCenter, text());
}

// ---- AccentOption ----

AccentOption::AccentOption(AppAccentColor accent, QWidget* parent) : QAbstractButton(parent), accent_(accent)
{
    setCheckable(true);
    setText(AppAccentColors::label(accent));
    setAccessibleName(QStringLiteral("Колір елементів: %1").arg(text()));
    setObjectName(QStringLiteral("settings_accent_") + AppAccentColors::storageName(accent).toLower());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Asks Qt to repaint when the pointer enters or leaves; paintEvent() reads underMouse(), and
    // without this the hover background could appear or vanish late.
    setAttribute(Qt::WA_Hover);
}

QSize AccentOption::sizeHint() const
{
    return {200, 52};
}

void AccentOption::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isChecked()) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(c.softAccent);
        p.drawRoundedRect(frame, 12, 12);
    } else if (underMouse() || hasFocus() || isDown()) {
        // Hover, focus and press share one background. A checked option keeps its selected look
        // instead, whatever the pointer does.
        p.setPen(Qt::NoPen);
        p.setBrush(c.mutedSurface);
        p.drawRoundedRect(frame, 12, 12);
    }
    // The swatch uses the variant for the current palette, so the colour shown is the one the
    // choice gives now: blue is 2F5FB3 in light and 6F9BE8 in dark.
    const QColor swatch = AppAccentColors::color(accent_, c.dark);
    const QPointF centre(frame.left() + 26, frame.center().y());
    p.setPen(QPen(c.strongBorder, 1));
    p.setBrush(swatch);
    p.drawEllipse(centre, 13, 13);
    if (isChecked()) {
        // The tick's colour follows the swatch's own brightness, not the theme: the white accent
        // gets the dark tick and the near-black one in the light palette gets a white tick.
        const QColor onSwatch = relativeLuminance(swatch) > 0.179 ? QColor(0x1F, 0x1C, 0x17) : QColor(Qt::white);
        paintV2Icon(p, V2Icon::check, QRectF(centre.x() - 8, centre.y() - 8, 16, 16), onSwatch);
    }
    QFont f = V2ThemeText::font(V2TextStyle::fieldText);
    if (isChecked()) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(c.text);
    // The swatch ends 39 px from the frame's left (centre 26, radius 13), so the text starts 11 px
    // after it, and 8 px stay free on the right. A label too long for that width is shortened with
    // an ellipsis.
    const QRectF label(frame.left() + 50, frame.top(), frame.width() - 58, frame.height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(label.width())));
}

// ---- SettingsView ----

SettingsView::SettingsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new V2Header(QStringLiteral("Налаштування"), this);
    // The view does not close itself; it passes the wish on and leaves the navigation to whoever
    // listens.
    header_->setBackAction([this]() { Q_EMIT backRequested(); });
    page->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settings_scroll"));
    // Tab goes from control to control and the area follows it; the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // With no sideways scrolling, the content has to fit the viewport's width, which is why the
    // longer texts below wrap.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBar(scroll_->verticalScrollBar());
    page->addWidget(scroll_, 1);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 8, 16, 32);
    column_ = new QWidget(canvas);
    // Up to the maximum width the column takes nearly all the space, 100 parts of 102. Beyond it
    // the surplus goes to the two equal stretches, which keeps the column centred in a wide
    // window.
    column_->setMaximumWidth(kMaxContentWidth);
    centre->addStretch(1);
    centre->addWidget(column_, 100);
    centre->addStretch(1);
    // The canvas was made without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(canvas);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Appearance.
    QVBoxLayout* look = addSettingsSection(column, QStringLiteral("Вигляд"), QStringLiteral("settings_section_look"));
    // The colour is given as a function that reads v2Colors() on each call, not as a value fixed
    // at construction. The other role labels here do the same.
    auto* themeTitle = new RoleLabel(
        QStringLiteral("Тема"), V2TextStyle::itemName, []() { return v2Colors().text; }, look->parentWidget());
    themeTitle->setContentsMargins(4, 4, 0, 4);
    look->addWidget(themeTitle);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(10);
    for (const AppThemeMode mode : AppThemeModes::all()) {
        auto* option = new ThemeModeOption(mode, look->parentWidget());
        // The mode is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(option, &QAbstractButton::clicked, this, [this, mode]() { Q_EMIT themeModeChosen(mode); });
        modes_.append(option);
        modes->addWidget(option, 1);
    }
    look->addLayout(modes);
    look->addSpacing(12);
    auto* accentTitle = new RoleLabel(
        QStringLiteral("Колір елементів"), V2TextStyle::itemName, []() { return v2Colors().text; },
        look->parentWidget());
    accentTitle->setContentsMargins(4, 4, 0, 4);
    look->addWidget(accentTitle);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const QList<AppAccentColor> accents = AppAccentColors::all();
    // Two columns, filled down the first before the second.
    const int perColumn = int((accents.size() + 1) / 2);
    for (int i = 0; i < accents.size(); ++i) {
        const AppAccentColor accent = accents[i];
        auto* option = new AccentOption(accent, look->parentWidget());
        connect(option, &QAbstractButton::clicked, this, [this, accent]() { Q_EMIT accentChosen(accent); });
        accents_.append(option);
        // Nine accents give perColumn = 5: index 4 lands in row 4 of column 0, index 5 in row 0 of
        // column 1, and the second column holds four. An empty list never reaches the division.
        grid->addWidget(option, i % perColumn, i / perColumn);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    look->addLayout(grid);

    // Security: only while somebody is signed in.
    QVBoxLayout* security =
        addSettingsSection(column, QStringLiteral("Безпека"), QStringLiteral("settings_section_security"));
    securityCard_ = security->parentWidget();
    // The section helper returns only the card's layout, so its heading is looked up by object
    // name. The name must stay the section's name plus "_title": a failed lookup gives null, and
    // render() uses the pointer unchecked.
    securityTitle_ = column_->findChild<QWidget*>(QStringLiteral("settings_section_security_title"));
    changePin_ = new SettingsRow(AdminGlyph::key, QStringLiteral("Змінити PIN-код"), securityCard_);
    changePin_->setObjectName(QStringLiteral("settings_change_pin"));
    connect(changePin_, &QAbstractButton::clicked, this, &SettingsView::changePinRequested);
    security->addWidget(changePin_);
    biometric_ = new SettingsRow(AdminGlyph::fingerprint, QStringLiteral("Вхід за біометрією"), securityCard_);
    biometric_->setObjectName(QStringLiteral("settings_biometric_row"));
    biometric_->setSubtitle(QStringLiteral("Face ID / відбиток замість PIN після простою"));
    biometricSwitch_ = new SettingsSwitch;
    biometricSwitch_->setObjectName(QStringLiteral("settings_biometric_switch"));
    biometricSwitch_->setAccessibleName(QStringLiteral("Вхід за біометрією"));
    biometric_->setTrailing(biometricSwitch_);
    connect(biometricSwitch_, &QAbstractButton::clicked, this, [this](bool checked) {
        // The switch shows what is stored; the screen decides whether the change happens.
        biometricSwitch_->setChecked(!checked);
        Q_EMIT biometricToggled(checked);
    });
    security->addWidget(biometric_);

    // Session.
    QVBoxLayout* session =
        addSettingsSection(column, QStringLiteral("Сесія"), QStringLiteral("settings_section_session"));
    session->setContentsMargins(16, 16, 16, 14);
    autoLogout_ = new UnitTextField(QStringLiteral("Автовихід через"), QStringLiteral("хв"), session->parentWidget());
    autoLogout_->setObjectName(QStringLiteral("settings_auto_logout"));
    autoLogout_->lineEdit()->setObjectName(QStringLiteral("settings_auto_logout_field"));
    autoLogout_->lineEdit()->setAccessibleName(QStringLiteral("Автовихід через, хвилин"));
    // This only suggests a numeric on-screen keyboard. It does not filter typed or pasted text, so
    // the listener of autoLogoutEdited must still parse and check it.
    autoLogout_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    autoLogout_->lineEdit()->setMaxLength(24);
    autoLogout_->setHint(QStringLiteral("Наприклад, 5"));
    connect(autoLogout_, &V2TextField::textChanged, this, [this](const QString& text) {
        // Reports each text change, not just the finished entry, except while setAutoLogoutText()
        // is filling the field.
        if (!filling_) Q_EMIT autoLogoutEdited(text);
    });
    session->addWidget(autoLogout_);
    auto* note = new RoleLabel(
        QStringLiteral("Залиште поле порожнім, щоб вимкнути автоматичний вихід."), V2TextStyle::caption,
        []() { return v2Colors().mutedText; }, session->parentWidget());
    note->setObjectName(QStringLiteral("settings_auto_logout_note"));
    note->setWordWrap(true);
    note->setContentsMargins(2, 0, 0, 0);
    session->addWidget(note);

    // Device.
    QVBoxLayout* device =
        addSettingsSection(column, QStringLiteral("Пристрій"), QStringLiteral("settings_section_device"));
    reregister_ =
        new SettingsRow(AdminGlyph::device, QStringLiteral("Перереєструвати пристрій"), device->parentWidget());
    reregister_->setObjectName(QStringLiteral("settings_reregister"));
    reregister_->setDanger(true);
    connect(reregister_, &QAbstractButton::clicked, this, [this]() {
        // Clicks are dropped while the row is busy, so a second request cannot start from here
        // during a running re-registration.
        if (!reregister_->isBusy()) Q_EMIT reregisterRequested();
    });
    server_ = new RoleLabel(
        QString(), V2TextStyle::body, []() { return v2Colors().text; }, device->parentWidget());
    server_->setObjectName(QStringLiteral("settings_server"));
    server_->setWordWrap(true);
    server_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    server_->setContentsMargins(4, 4, 4, 0);
    device->addWidget(server_);
    caFile_ = new V2TextField(QStringLiteral("СЕРТИФІКАТ CA"), device->parentWidget());
    caFile_->setObjectName(QStringLiteral("settings_ca_file"));
    caFile_->lineEdit()->setObjectName(QStringLiteral("settings_ca_file_field"));
    caFile_->lineEdit()->setAccessibleName(QStringLiteral("Сертифікат CA, шлях до файлу PEM"));
    // Starts locked; render() opens the field only when the state says that it may be edited.
    caFile_->lineEdit()->setReadOnly(true);
    connect(caFile_->lineEdit(), &QLineEdit::editingFinished, this, [this]() {
        // Leaving a field can finish editing even if nothing could be typed, so a read-only field
        // is checked for and reports nothing.
        if (!filling_ && !caFile_->lineEdit()->isReadOnly()) Q_EMIT caFileEdited(caFile_->text());
    });
    device->addWidget(caFile_);
    auto* caNote = new RoleLabel(
        QStringLiteral("Центр сертифікації, яким підписано сертифікат сервера ресторану (для https://)."),
        V2TextStyle::caption, []() { return v2Colors().mutedText; }, device->parentWidget());
    caNote->setObjectName(QStringLiteral("settings_ca_note"));
    caNote->setWordWrap(true);
    caNote->setContentsMargins(4, 0, 4, 6);
    device->addWidget(caNote);
    caLockedNote_ = new RoleLabel(
        QStringLiteral("Змінити сертифікат може адміністратор після входу або під час реєстрації пристрою."),
        V2TextStyle::caption, []() { return v2Colors().mutedText; }, device->parentWidget());
    caLockedNote_->setObjectName(QStringLiteral("settings_ca_locked_note"));
    caLockedNote_->setWordWrap(true);
    caLockedNote_->setContentsMargins(4, 0, 4, 6);
    device->addWidget(caLockedNote_);
    device->addWidget(reregister_);
    credentialsNote_ = new RoleLabel(
        QStringLiteral("Сховище ключів системи недоступне, тому ключ пристрою та токени зберігаються в захищеному "
                       "файлі, який може читати лише цей користувач."),
        V2TextStyle::caption, []() { return v2Colors().mutedText; }, device->parentWidget());
    credentialsNote_->setObjectName(QStringLiteral("settings_credentials_note"));
    credentialsNote_->setWordWrap(true);
    credentialsNote_->setContentsMargins(4, 0, 4, 4);
    device->addWidget(credentialsNote_);

    column->addSpacing(12);
    version_ = new RoleLabel(
        QString(), V2TextStyle::caption, []() { return v2Colors().mutedText; }, column_);
    version_->setObjectName(QStringLiteral("settings_version"));
    version_->setAlignment(Qt::AlignCenter);
    column->addWidget(version_);
    column->addStretch(1);
}

// The flag covers only signals sent during setText() itself. It is a plain bool, so it would not
// cover a change announced later from the event loop.
void SettingsView::setAutoLogoutText(const QString& text)
{
    filling_ = true;
    autoLogout_->setText(text);
    filling_ = false;
}

void SettingsView::setCaFileText(const QString& text)
{
    filling_ = true;
    caFile_->setText(text);
    filling_ = false;
}

// Brings the widgets in line with the state and the appearance. The text of the two input fields
// is left alone, so a redraw in the middle of typing does not replace what the user has entered.
void SettingsView::render(const SettingsScreenState& state, const AppThemeSettings& appearance)
{
    for (ThemeModeOption* option : modes_) {
        option->setChecked(option->mode() == appearance.mode);
        // setChecked() repaints only when the check mark changes, but the preview also depends on
        // the accent. Without this call a new accent would leave the pictures in the old colour.
        option->update();
    }
    for (AccentOption* option : accents_)
        option->setChecked(option->accent() == appearance.accent);

    // The heading lies outside the card, so both are switched; hiding the card alone would leave a
    // title over nothing.
    securityTitle_->setVisible(state.signedIn);
    securityCard_->setVisible(state.signedIn);
    // The PIN cannot be changed while a biometric change or a re-registration is running.
    changePin_->setEnabled(!state.biometricChangeRunning && !state.reregistering);
    // Without biometrics only this row goes; the PIN row stays in the card.
    biometric_->setVisible(state.biometricsAvailable);
    biometric_->setBusy(state.biometricChangeRunning);
    biometricSwitch_->setChecked(state.biometricLoginOn);
    biometricSwitch_->setEnabled(!state.reregistering);

    autoLogout_->setEnabled(!state.reregistering);
    // The error is set only when it differs, so repeated renders do not touch an unchanged
    // message. An empty string clears it.
    if (autoLogout_->error() != state.autoLogoutError) autoLogout_->setError(state.autoLogoutError);

    reregister_->setText(state.reregistering ? QStringLiteral("Перереєстрація…")
                                             : QStringLiteral("Перереєструвати пристрій"));
    // The accessible name does not keep the earlier wording: it is copied from the text just set,
    // so it too announces the running state.
    reregister_->setAccessibleName(reregister_->text());
    reregister_->setBusy(state.reregistering);
    credentialsNote_->setVisible(state.credentialsInFile);
    server_->setText(
        QStringLiteral("Сервер: %1").arg(state.serverAddress.isEmpty() ? QStringLiteral("—") : state.serverAddress));
    // Two separate locks: re-registration disables the field altogether, while a missing right to
    // edit makes it read-only and leaves its path readable.
    caFile_->setEnabled(!state.reregistering);
    caFile_->lineEdit()->setReadOnly(!state.caFileEditable);
    caFile_->setVariant(state.caFileEditable ? V2TextField::Variant::outlined : V2TextField::Variant::muted);
    caFile_->setHint(state.caFileEditable ? QStringLiteral("Шлях до файлу .pem; порожньо — лише системні CA")
                                          : QStringLiteral("Лише системні CA"));
    // The explanation appears exactly when the field is locked for lack of rights, not when
    // re-registration disables it.
    caLockedNote_->setVisible(!state.caFileEditable);
    if (caFile_->error() != state.caFileError) caFile_->setError(state.caFileError);

    version_->setText(QStringLiteral("Версія %1").arg(state.version.isEmpty() ? QStringLiteral("—") : state.version));
    update();
}

} // namespace zarn
