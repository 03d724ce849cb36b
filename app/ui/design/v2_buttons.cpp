/*
 * Draws the app's push buttons and icon button by hand over Qt's button classes, which keep
 * handling input and state. Each paint reads the current theme colours, so a colour change needs
 * only a repaint. The secondary button inherits size, icon and busy state from the primary one and
 * replaces its painting, sharing the content and dot helpers. Busy state runs a timer that
 * advances a phase, and the paint code turns that phase into the highlighted dot.
 */
#include "ui/design/v2_buttons.h"

#include "ui/design/v2_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zarn {

namespace {

int heightFor(V2ButtonSize size)
{
    switch (size) {
    case V2ButtonSize::large:
        return 56;
    case V2ButtonSize::compact:
        return kV2TouchTarget;
    case V2ButtonSize::dialog:
        return 52;
    }
    // Reached only by a value outside the enum, which then gets the large height.
    return 56;
}

void paintBusyDots(QPainter& p, const QRectF& box, const QColor& color, int phase)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        QColor c = color;
        // The phase keeps counting up and the remainder picks the bright dot: phase 4 gives 1, the
        // middle one.
        c.setAlphaF(i == phase % 3 ? 1.0f : 0.4f);
        p.setBrush(c);
        p.drawEllipse(QPointF(box.center().x() + (i - 1) * 16, box.center().y()), 4.5, 4.5);
    }
}

} // namespace

V2PrimaryButton::V2PrimaryButton(const QString& text, V2ButtonSize size, QWidget* parent)
    : QPushButton(parent), size_(size)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(V2ThemeText::font(V2TextStyle::button));
}

void V2PrimaryButton::setIcon(V2Icon icon)
{
    icon_ = icon;
    update();
}

void V2PrimaryButton::setBusy(bool busy)
{
    // Without this check a second call with true would start another timer and lose the id needed
    // to kill the first.
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy_) {
        busyTimer_ = startTimer(300);
    } else if (busyTimer_) {
        killTimer(busyTimer_);
        // Zero marks that no timer runs; the phase is kept, so the next busy spell goes on from
        // the same dot.
        busyTimer_ = 0;
    }
    update();
}

void V2PrimaryButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == busyTimer_) {
        ++busyPhase_;
        update();
        return;
    }
    QPushButton::timerEvent(event);
}

void V2PrimaryButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler is what emits clicked on a release, so it is skipped here; the down state
    // must then be cleared by hand or the button would stay drawn as pressed.
    if (busy_) {
        setDown(false);
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

QSize V2PrimaryButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 30 is the 22 pixel icon plus the 8 pixel gap that paintContent uses; change them
    // together.
    const int iconExtra = icon_ == V2Icon::none ? 0 : 30;
    // The 48 leaves 24 pixels on each side: a 100 pixel text with an icon asks for 178, while a 60
    // pixel text without one gives 108 and is raised to 120.
    return {std::max(120, fm.horizontalAdvance(text()) + 48 + iconExtra), heightFor(size_)};
}

void V2PrimaryButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor fill = enabled ? (isDown() ? c.strongAccent : c.accent) : c.mutedSurface;
    QColor ink = enabled ? c.onAccent : c.disabledText;
    // Busy overrides the disabled colours, so a button disabled during its work still shows the
    // accent.
    if (busy_) {
        fill = c.accent;
        ink = c.onAccent;
    }
    // The half pixel inset centres a one pixel outline on the pixel grid, so it stays sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    // A white accent needs an outline to be seen on a light background.
    if (relativeLuminance(fill) > 0.9) {
        p.setPen(QPen(c.strongBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 14, 14);
    }
    if (hasFocus() && enabled) {
        p.setPen(QPen(c.strongAccent, 2));
        p.setBrush(Qt::NoBrush);
        // The ring sits one pixel further in, so its radius is one less to stay parallel to the
        // outer corner.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }
    if (busy_) {
        paintBusyDots(p, box, ink, busyPhase_);
        return;
    }
    paintContent(p, box, ink);
}

void V2PrimaryButton::paintContent(QPainter& p, const QRectF& box, const QColor& ink) const
{
    p.setFont(font());
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    const int iconSize = icon_ == V2Icon::none ? 0 : 22;
    const int gap = iconSize ? 8 : 0;
    // Icon, gap and text are centred as one block: 22 + 8 + 100 makes 130, so it starts 65 pixels
    // left of the centre.
    const double left = box.center().x() - (textWidth + iconSize + gap) / 2.0;
    if (iconSize) paintV2Icon(p, icon_, QRectF(left, box.center().y() - iconSize / 2.0, iconSize, iconSize), ink);
    p.setPen(ink);
    // The two extra pixels of width keep rounding from clipping the last glyph.
    p.drawText(QRectF(left + iconSize + gap, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

V2SecondaryButton::V2SecondaryButton(const QString& text, V2ButtonSize size, QWidget* parent)
    : V2PrimaryButton(text, size, parent)
{}

void V2SecondaryButton::setDestructive(bool destructive)
{
    destructive_ = destructive;
    update();
}

void V2SecondaryButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(destructive_ ? c.dangerBorder : c.strongBorder, 1.2));
    p.setBrush(isDown() ? c.mutedSurface : c.surface);
    p.drawRoundedRect(box, 14, 14);
    if (hasFocus() && enabled) {
        p.setPen(QPen(c.selection, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }
    // Disabled wins over destructive, and the busy dots below take this ink too, so unlike the
    // primary button they dim when disabled.
    const QColor ink = !enabled ? c.disabledText : (destructive_ ? c.danger : c.text);
    if (busy_) {
        paintBusyDots(p, box, ink, busyPhase_);
        return;
    }
    paintContent(p, box, ink);
}

V2IconButton::V2IconButton(V2Icon icon, const QString& tooltip, QWidget* parent) : QAbstractButton(parent), icon_(icon)
{
    setToolTip(tooltip);
    // The button has no text, so the tooltip doubles as the name that assistive tools read.
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    // Only a default: V2Stepper sets its own fixed size on the buttons after creating them.
    setFixedSize(sizeHint());
}

void V2IconButton::setV2Icon(V2Icon icon)
{
    icon_ = icon;
    update();
}

void V2IconButton::setFilled(bool filled)
{
    filled_ = filled;
    update();
}

QSize V2IconButton::sizeHint() const
{
    return {kV2TouchTarget, kV2TouchTarget};
}

void V2IconButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (filled_ || isDown() || underMouse()) {
        p.setPen(filled_ ? QPen(c.border, 1) : Qt::NoPen);
        // Pressed wins over filled, and an unfilled button gets the muted surface with no outline.
        p.setBrush(isDown() ? c.mutedSurface : (filled_ ? c.surface : c.mutedSurface));
        p.drawRoundedRect(box, 12, 12);
    }
    if (hasFocus() && isEnabled()) {
        // The keyboard's place must show on a button that is otherwise only an icon.
        p.setPen(QPen(c.selection, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
    paintV2Icon(p, icon_, QRectF(box.center().x() - 12, box.center().y() - 12, 24, 24),
                isEnabled() ? c.icon : c.disabledText);
}

} // namespace zarn
