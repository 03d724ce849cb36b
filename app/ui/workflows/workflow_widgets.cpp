/*
 * Draws the controls shared by these screens (coloured labels, tick rows, cards, icon buttons, a
 * busy veil) and cuts text to a number of lines. The controls look up v2Colors() while painting,
 * so a change of appearance shows at the next repaint. The setters defined here store a value and
 * schedule a repaint; paintEvent then derives the look from that state and from Qt's own flags for
 * enabled, pressed, hovered and focused. TileButton leaves its content to a subclass hook, and
 * GlyphButton hands its icon to paintWorkflowGlyph.
 */
#include "ui/workflows/workflow_widgets.h"

#include "core/prefs.h"
#include "platform/json.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/order/picker_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace zarn::workflow {

// Malformed text, JSON that is not an object and a std::exception from fromJson all end in
// nullopt, so a caller needs just one check.
std::optional<Employee> signedInEmployee()
{
    const QString text = Prefs::getString(PrefKeys::employee);
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        const Json json = parseJson(text);
        if (!json.is_object()) return std::nullopt;
        return Employee::fromJson(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QColor inkColor(Ink ink)
{
    const auto& c = v2Colors();
    switch (ink) {
    case Ink::text:
        return c.text;
    case Ink::muted:
        return c.mutedText;
    case Ink::faint:
        return c.faintText;
    case Ink::error:
        return c.error;
    case Ink::success:
        return c.success;
    case Ink::accent:
        return c.selection;
    case Ink::warning:
        return c.warning;
    case Ink::danger:
        return c.danger;
    }
    return c.text;
}

ThemedLabel::ThemedLabel(const QString& text, V2TextStyle style, Ink ink, QWidget* parent)
    : QLabel(text, parent), ink_(ink)
{
    setFont(V2ThemeText::font(style));
    setLabelColor(this, inkColor(ink_));
}

void ThemedLabel::setInk(Ink ink)
{
    ink_ = ink;
    update();
}

// Puts the current role's colour in place before QLabel draws, which is how setInk and a changed
// appearance take effect. The comparison matters: Qt repaints a widget when its palette changes,
// so setting the colour on every paint could keep the repaints going.
void ThemedLabel::paintEvent(QPaintEvent* event)
{
    const QColor wanted = inkColor(ink_);
    if (palette().color(QPalette::WindowText) != wanted) setLabelColor(this, wanted);
    QLabel::paintEvent(event);
}

ThemedLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new ThemedLabel(text.toUpper(), V2TextStyle::fieldLabel, Ink::muted, parent);
    label->setObjectName(QStringLiteral("section_title"));
    return label;
}

// Lays the text out with QTextLayout and copies each full line; the last permitted line takes all
// the remaining text and elides it to the width. With lines = 2 and text that wraps into four,
// line one is copied whole and lines two to four are cut down to one. The pieces are joined
// without line breaks, so whoever draws the result has to wrap it again at the same width and
// font.
QString elideToLines(const QString& text, const QFont& font, int width, int lines)
{
    if (width <= 0 || lines <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    int shown = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        ++shown;
        if (shown == lines) {
            const QString rest = text.mid(line.textStart());
            out += QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out += text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

DialogButtons dialogButtons(const QString& cancelLabel, const QString& okLabel, QWidget* parent)
{
    DialogButtons b;
    b.row = new QHBoxLayout;
    b.row->setSpacing(12);
    b.cancel = new V2SecondaryButton(cancelLabel, V2ButtonSize::dialog, parent);
    // Clears a minimum width the button may carry, which would work against the equal split made
    // by the stretch factors below.
    b.cancel->setMinimumWidth(0);
    b.ok = new V2PrimaryButton(okLabel, V2ButtonSize::dialog, parent);
    b.ok->setMinimumWidth(0);
    b.row->addWidget(b.cancel, 1);
    b.row->addWidget(b.ok, 1);
    return b;
}

// ---- CheckRow ----

CheckRow::CheckRow(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height in sizeHint depends on whether there is a subtitle (52 or 62), so the layout must be
// told through updateGeometry; otherwise the second line could be squeezed into the old height.
void CheckRow::setSubtitle(const QString& subtitle)
{
    subtitle_ = subtitle;
    setAccessibleDescription(QStringList{subtitle_, trailing_}.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

void CheckRow::setTrailing(const QString& trailing)
{
    trailing_ = trailing;
    setAccessibleDescription(QStringList{subtitle_, trailing_}.join(QStringLiteral(", ")));
    update();
}

// Without the box the row is not checkable either, so a tap no longer toggles it, though clicked()
// is still emitted.
void CheckRow::setCheckBoxShown(bool shown)
{
    checkBox_ = shown;
    setCheckable(shown);
    update();
}

void CheckRow::setTabularTitle(bool tabular)
{
    tabular_ = tabular;
    update();
}

QSize CheckRow::sizeHint() const
{
    return {280, subtitle_.isEmpty() ? 52 : 62};
}

QSize CheckRow::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void CheckRow::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void CheckRow::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

// Paints from back to front: fill and frame, focus ring, check box, then text. The title gets what
// remains between the mark and the trailing text: at width 280 with a box and a trailing text 40
// wide, left is 48 and right is 280 - 14 - 52 = 214, which leaves 166.
void CheckRow::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(disabledOpacity_);
    // The half pixel inset centres a one pixel border on the pixel grid and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = checkBox_ && isChecked();
    if (framed_) {
        QColor fill = on ? c.softAccent : c.surface;
        if (!on && isEnabled() && (isDown() || underMouse())) fill = mixColors(c.surface, c.mutedSurface, 0.6);
        p.setPen(QPen(on ? c.selection : c.border, on ? 1.5 : 1.0));
        p.setBrush(fill);
        p.drawRoundedRect(box, 12, 12);
    } else if (on || (isEnabled() && checkBox_ && (isDown() || underMouse()))) {
        // An unframed row gets a background just when it is ticked, hovered or pressed, and
        // without a check box it gets none at all.
        p.setPen(Qt::NoPen);
        p.setBrush(on ? c.softAccent : mixColors(c.surface, c.mutedSurface, 0.6));
        p.drawRect(box);
    }
    if (hasFocus()) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
    double left = 14;
    const double mid = height() / 2.0;
    if (checkBox_) {
        const QRectF mark(left, mid - 10, 20, 20);
        p.setPen(QPen(on ? c.selection : c.strongBorder, 1.6));
        p.setBrush(on ? c.selection : c.surface);
        p.drawRoundedRect(mark, 5, 5);
        if (on) {
            QPen tick(c.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            // On a nearly white selection colour the tick takes the text colour, so that it stays
            // visible if onAccent is light too.
            if (relativeLuminance(c.selection) > 0.9) tick.setColor(c.text);
            p.setPen(tick);
            QPainterPath path;
            path.moveTo(mark.left() + 5, mark.center().y());
            path.lineTo(mark.left() + 8.6, mark.bottom() - 5.5);
            path.lineTo(mark.right() - 4.5, mark.top() + 5.5);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        left += 34;
    }
    QFont trailingFont = V2ThemeText::font(V2TextStyle::itemName);
    const int trailingWidth = trailing_.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(trailing_);
    const double right = width() - 14 - (trailingWidth ? trailingWidth + 12 : 0);
    const QRectF textBox(left, 0, std::max(20.0, right - left), height());
    QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
    if (tabular_) titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetrics fm(titleFont);
    p.setFont(titleFont);
    p.setPen(c.text);
    const QString title = fm.elidedText(text(), Qt::ElideRight, int(textBox.width()));
    if (subtitle_.isEmpty()) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        // Both lines are placed around the middle: in a row 62 high mid is 31, so the title spans
        // 10 to 32 and the subtitle 33 to 51.
        p.drawText(QRectF(left, mid - 21, textBox.width(), 22), Qt::AlignVCenter | Qt::AlignLeft, title);
        const QFont small = V2ThemeText::font(V2TextStyle::caption);
        p.setFont(small);
        p.setPen(accentSubtitle_ ? c.selection : c.mutedText);
        p.drawText(QRectF(left, mid + 2, textBox.width(), 18), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(small).elidedText(subtitle_, Qt::ElideRight, int(textBox.width())));
    }
    if (trailingWidth) {
        p.setFont(trailingFont);
        p.setPen(c.text);
        p.drawText(QRectF(width() - 14 - trailingWidth, 0, trailingWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                   trailing_);
    }
}

// ---- TileButton ----

TileButton::TileButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void TileButton::setSelectedLook(bool selected)
{
    selected_ = selected;
    update();
}

void TileButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void TileButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

// Empty, so a bare tile is a plain card. An override gets the painter with antialiasing and the
// disabled opacity already set, but must choose its own pen, brush and font.
void TileButton::paintContent(QPainter&, const QRectF&) {}

void TileButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(disabledOpacity_);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = selected_ ? c.softAccent : c.surface;
    if (!selected_ && isEnabled() && (isDown() || underMouse())) fill = mixColors(c.surface, c.mutedSurface, 0.6);
    p.setPen(QPen(selected_ ? c.selection : c.border, selected_ ? 2.0 : 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, 16, 16);
    // A selected tile already has a border in the selection colour, so the focus ring is left out
    // there.
    if (hasFocus() && !selected_) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 15, 15);
    }
    paintContent(p, box);
}

// ---- BusyLayer ----

BusyLayer::BusyLayer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busy_layer"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new BusyIndicator(44, this), 0, Qt::AlignCenter);
    // The parent must not be null: the layer watches it for resizes and takes its present size at
    // once, since no resize event may follow.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

// Passing the event to the base class lets the parent still handle its own resize; returning true
// would swallow it.
bool BusyLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor veil = v2Colors().background;
    veil.setAlphaF(0.6f);
    p.fillRect(rect(), veil);
}

// ---- Glyphs ----

void paintWorkflowGlyph(QPainter& p, WorkflowGlyph glyph, const QRectF& box, const QColor& color)
{
    // Coordinates are given on a 24 by 24 grid fitted into a centred square as wide as the box's
    // shorter side. In a 22 pixel box s is 22, so at(12, 12) lands 11 pixels in from both edges.
    // The save here and the restore at the end give the caller its pen, brush and hints back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
    auto at = [&](double x, double y) { return o + QPointF(x * s / 24.0, y * s / 24.0); };
    // The line width grows with the size, as in 22 / 12 = 1.83, but stays at 1.6 for squares under
    // 19.2.
    QPen pen(color, std::max(1.6, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // y is the middle height of the stroke and the sign of d turns it: chevron(17, true) runs from
    // 14.5 down to a tip at 19.5, chevron(7, false) from 9.5 up to 4.5.
    auto chevron = [&](double y, bool down) {
        const double d = down ? 5 : -5;
        QPainterPath path;
        path.moveTo(at(6, y - d / 2));
        path.lineTo(at(12, y + d / 2));
        path.lineTo(at(18, y - d / 2));
        p.drawPath(path);
    };
    switch (glyph) {
    case WorkflowGlyph::arrowDown:
    case WorkflowGlyph::arrowUp: {
        const bool down = glyph == WorkflowGlyph::arrowDown;
        p.drawLine(at(12, 4), at(12, 20));
        chevron(down ? 17 : 7, down);
        break;
    }
    case WorkflowGlyph::arrowsDown:
    case WorkflowGlyph::arrowsUp: {
        const bool down = glyph == WorkflowGlyph::arrowsDown;
        chevron(down ? 8 : 11, down);
        chevron(down ? 14 : 17, down);
        p.drawLine(at(6, down ? 20 : 4), at(18, down ? 20 : 4));
        break;
    }
    case WorkflowGlyph::percent:
        p.drawLine(at(18, 5), at(6, 19));
        p.drawEllipse(QRectF(at(5, 5), at(10, 10)));
        p.drawEllipse(QRectF(at(14, 14), at(19, 19)));
        break;
    case WorkflowGlyph::sum: {
        QPainterPath path;
        path.moveTo(at(18, 5));
        path.lineTo(at(6, 5));
        path.lineTo(at(12, 12));
        path.lineTo(at(6, 19));
        path.lineTo(at(18, 19));
        p.drawPath(path);
        break;
    }
    case WorkflowGlyph::bottle: {
        QPainterPath path;
        path.moveTo(at(10, 3));
        path.lineTo(at(14, 3));
        path.lineTo(at(14, 8));
        path.cubicTo(at(17, 9), at(17.5, 11), at(17.5, 13));
        path.lineTo(at(17.5, 20));
        path.quadTo(at(17.5, 21), at(16.5, 21));
        path.lineTo(at(7.5, 21));
        path.quadTo(at(6.5, 21), at(6.5, 20));
        path.lineTo(at(6.5, 13));
        path.cubicTo(at(6.5, 11), at(7, 9), at(10, 8));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(at(6.5, 14), at(17.5, 14));
        break;
    }
    case WorkflowGlyph::stamp:
        p.drawRoundedRect(QRectF(at(4, 6), at(20, 18)), s / 12.0, s / 12.0);
        p.drawLine(at(8, 10), at(8, 14));
        p.drawLine(at(11, 10), at(11, 14));
        p.drawLine(at(13, 10), at(13, 14));
        p.drawLine(at(16, 10), at(16, 14));
        break;
    case WorkflowGlyph::trash:
        p.drawLine(at(5, 7), at(19, 7));
        p.drawLine(at(10, 4), at(14, 4));
        p.drawRoundedRect(QRectF(at(7, 7), at(17, 20)), s / 16.0, s / 16.0);
        p.drawLine(at(10.5, 11), at(10.5, 16.5));
        p.drawLine(at(13.5, 11), at(13.5, 16.5));
        break;
    }
    p.restore();
}

GlyphButton::GlyphButton(WorkflowGlyph glyph, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Inside the constructor the virtual call resolves to GlyphButton's own sizeHint, so an
    // override in a subclass would not change this fixed size.
    setFixedSize(sizeHint());
}

QSize GlyphButton::sizeHint() const
{
    return {kV2TouchTarget, kV2TouchTarget};
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool hot = isEnabled() && (isDown() || underMouse());
    p.setPen(QPen(isEnabled() ? c.strongBorder : c.border, 1));
    p.setBrush(hot ? c.mutedSurface : c.surface);
    p.drawRoundedRect(box, 12, 12);
    if (hasFocus()) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
    QColor ink = destructive_ ? c.danger : c.icon;
    // Comes after the destructive choice, so a disabled button looks disabled even when it is
    // destructive.
    if (!isEnabled()) ink = c.disabledText;
    paintWorkflowGlyph(p, glyph_, QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22), ink);
}

} // namespace zarn::workflow
