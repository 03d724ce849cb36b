/*
 * Draws a set of small buttons and bands by hand with QPainter. The buttons build on
 * QAbstractButton, which supplies clicks, keyboard handling and the pressed state, so only look
 * and size are settled here. Setters store a value and request a repaint, plus a new layout pass
 * where the width depends on that value. Colours are read from v2Colors() at each paint, so a
 * repaint is enough to pick up other theme colours.
 */
#include "ui/tables/tables_widgets.h"

#include "ui/design/v2_icons.h"
#include "ui/design/v2_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace zarn {

HeaderButton::HeaderButton(TableIcon icon, const QString& text, QWidget* parent) : QAbstractButton(parent), icon_(icon)
{
    setText(text);
    // The same text serves as accessible name and tooltip, so the button can still be identified
    // when setShowsText(false) leaves only the icon.
    setAccessibleName(text);
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeaderButton::setShowsText(bool shows)
{
    if (shows == showsText_) return;
    showsText_ = shows;
    // sizeHint() depends on showsText_, and the size policy is fixed, so without this call the
    // layout would keep the old width.
    updateGeometry();
    update();
}

QSize HeaderButton::sizeHint() const
{
    if (!showsText_) return {kV2TouchTarget, kV2TouchTarget};
    const QFontMetrics fm(V2ThemeText::font(V2TextStyle::button));
    // Text measuring 50 asks for a width of 118. paintEvent() keeps 16 + 22 + 10 in front of it
    // and 12 behind, which leaves 58 for the text.
    return {fm.horizontalAdvance(text()) + 20 + 22 + 10 + 16, kV2TouchTarget};
}

void HeaderButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the 1 px outline on whole pixels. The extra 2 above and below make the
    // box look lower than the area that takes clicks.
    const QRectF box = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5);
    p.setPen(QPen(hasFocus() ? c.selection : c.strongBorder, 1));
    // Pressed wins over hovered, as the pointer is normally over the button during a press.
    p.setBrush(isDown() ? c.mutedSurface : (underMouse() ? c.softAccent : c.surface));
    p.drawRoundedRect(box, 14, 14);
    if (!showsText_) {
        paintTableIcon(p, icon_, QRectF(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22), c.icon);
        return;
    }
    paintTableIcon(p, icon_, QRectF(16, height() / 2.0 - 11, 22, 22), c.icon);
    QFont f = V2ThemeText::font(V2TextStyle::button);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(c.text);
    p.drawText(QRectF(16 + 22 + 10, 0, width() - 16 - 22 - 10 - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

StatusDot::StatusDot(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("tables_status_dot"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The click area is 40 across although the halo is only 22, which makes the dot easier to hit.
    setFixedSize(40, 40);
}

void StatusDot::setOk(bool ok)
{
    if (ok == ok_) return;
    ok_ = ok;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = ok_ ? c.success : c.danger;
    QColor halo = color;
    // The halo is the dot's colour at 18 percent opacity, drawn first so the solid dot lies on top
    // of it.
    halo.setAlphaF(0.18f);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(rect().center() + QPointF(0.5, 0.5), 11, 11);
    p.setBrush(color);
    p.drawEllipse(rect().center() + QPointF(0.5, 0.5), 6, 6);
    if (hasFocus()) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(rect().center() + QPointF(0.5, 0.5), 15, 15);
    }
}

PrintQueueChip::PrintQueueChip(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("tables_print_queue"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(32);
    hide();
}

void PrintQueueChip::setCount(int count)
{
    count_ = count;
    // sizeHint() and paintEvent() read the number back from text(), so it must be set before
    // updateGeometry(). Going from 9 to 10 widens the chip.
    setText(QString::number(count));
    setAccessibleName(QStringLiteral("Чеків у черзі друку: %1 — надіслати зараз").arg(count));
    setToolTip(accessibleName());
    // Zero or a negative count hides the chip.
    setVisible(count > 0);
    updateGeometry();
    update();
}

QSize PrintQueueChip::sizeHint() const
{
    QFont f = V2ThemeText::font(V2TextStyle::button);
    // Must be the same size as in paintEvent(), or the measured width would not fit the drawn
    // number.
    f.setPixelSize(14);
    // The first three numbers add up to 36, where paintEvent() starts the text. A number 16 wide
    // gives a chip of 64, and 64 - 36 - 10 leaves 18 to draw it in.
    return {12 + 18 + 6 + QFontMetrics(f).horizontalAdvance(text()) + 12, 32};
}

void PrintQueueChip::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hasFocus() ? c.selection : c.warningBorder, 1));
    p.setBrush(c.warningSoft);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    paintTableIcon(p, TableIcon::receipt, QRectF(12, height() / 2.0 - 9, 18, 18), c.warning);
    QFont f = V2ThemeText::font(V2TextStyle::button);
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(c.warning);
    p.drawText(QRectF(36, 0, width() - 36 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

FloatingAddButton::FloatingAddButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("tables_add_order"));
    setAccessibleName(QStringLiteral("Нове замовлення"));
    setToolTip(QStringLiteral("Нове замовлення"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(64, 64);
}

void FloatingAddButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 4 holds the focus ring, which grows by 3 and adds half of its 2 px pen.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // A soft shadow under the button lifts it off the cards it floats over.
    for (int i = 3; i >= 1; --i) {
        // The three translucent layers overlap, so the shadow is darkest near the button and fades
        // outwards. Each is shifted down by 3, and a dark theme gets a higher alpha to stay
        // visible.
        QColor shadow(0, 0, 0, c.dark ? 40 : 18);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), 20 + i, 20 + i);
    }
    QColor fill = isDown() ? c.strongAccent : c.accent;
    // Comes after the pressed colour on purpose: a disabled button looks muted in either case.
    if (!isEnabled()) fill = c.mutedSurface;
    // The pen is still Qt::NoPen from the shadow loop, so the fill gets no outline.
    p.setBrush(fill);
    p.drawRoundedRect(box, 20, 20);
    paintV2Icon(p, V2Icon::plus, box.adjusted(14, 14, -14, -14), isEnabled() ? c.onAccent : c.disabledText);
    if (hasFocus()) {
        p.setPen(QPen(c.selection, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 23, 23);
    }
}

SoftBand::SoftBand(QWidget* parent) : QWidget(parent) {}

void SoftBand::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.warningBorder, 1));
    p.setBrush(c.warningSoft);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

TablesHeaderBar::TablesHeaderBar(QWidget* parent) : QWidget(parent) {}

void TablesHeaderBar::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    // The divider is painted over the last pixel row of the fill, so it takes no extra height.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

} // namespace zarn
