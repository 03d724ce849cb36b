/*
 * Paints and lays out the parts of a settings page: headed cards, rows with a glyph and a title, a
 * switch, a text field with a unit and a warning panel. A page calls addSettingsSection() and puts
 * its rows into the column it returns. Colours are read from v2Colors() at paint time, so a
 * repaint is enough to pick up changed ones. A row paints its own text and glyph, while its
 * spinner and trailing control are child widgets: place() positions them and paintEvent() keeps
 * the text clear of them.
 */
#include "ui/admin/admin_widgets.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_icons.h"
#include "ui/order/picker_controls.h"
#include "ui/order/pictograms.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

// Glyphs that exist as V2 icons are passed on to paintV2Icon(); the rest are stroked here on a
// grid of 24 units centred in the box. A new glyph needs a case in one of the two switches,
// otherwise nothing is drawn for it.
void paintAdminGlyph(QPainter& p, AdminGlyph glyph, const QRectF& box, const QColor& color)
{
    if (glyph == AdminGlyph::none) return;
    switch (glyph) {
    case AdminGlyph::fingerprint:
        paintV2Icon(p, V2Icon::fingerprint, box, color);
        return;
    case AdminGlyph::check:
        paintV2Icon(p, V2Icon::check, box, color);
        return;
    case AdminGlyph::search:
        paintV2Icon(p, V2Icon::search, box, color);
        return;
    default:
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // Grid coordinates run from -12 to 12 around the centre. In a box of 20 pixels a unit is 0.83
    // pixels, so pt(9, 0) lies 7.5 pixels right of the centre.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    auto rect = [&](double x, double y, double w, double h) { return QRectF(pt(x, y), pt(x + w, y + h)); };
    const double u = s / 24.0;
    // The stroke grows with the glyph but stays at least 1.6 wide, which takes effect below a size
    // of 19.2.
    p.setPen(QPen(color, std::max(1.6, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case AdminGlyph::key:
        p.drawEllipse(pt(-5, 0), 4.5 * u, 4.5 * u);
        p.drawLine(pt(-0.5, 0), pt(9, 0));
        p.drawLine(pt(9, 0), pt(9, 4));
        p.drawLine(pt(5.5, 0), pt(5.5, 3));
        break;
    case AdminGlyph::timer:
        p.drawEllipse(pt(0, 1.5), 8 * u, 8 * u);
        p.drawLine(pt(0, 1.5), pt(0, -3));
        p.drawLine(pt(0, 1.5), pt(3.5, 3.5));
        p.drawLine(pt(-3, -9.5), pt(3, -9.5));
        break;
    case AdminGlyph::device:
        p.drawRoundedRect(rect(-6.5, -10, 13, 20), 2.5 * u, 2.5 * u);
        p.drawLine(pt(-1.5, 6.5), pt(1.5, 6.5));
        break;
    case AdminGlyph::photo:
    case AdminGlyph::gallery: {
        if (glyph == AdminGlyph::gallery) {
            // With no brush set, the back frame stays visible through the front one.
            p.drawRoundedRect(rect(-6, -10, 16, 13), 2 * u, 2 * u);
            p.drawRoundedRect(rect(-10, -6, 16, 14), 2 * u, 2 * u);
            p.drawPolyline(QList<QPointF>{pt(-10, 5), pt(-5, 0), pt(-1, 4), pt(1, 2), pt(6, 7)});
            break;
        }
        p.drawRoundedRect(rect(-10, -7.5, 20, 15), 2.5 * u, 2.5 * u);
        p.drawEllipse(pt(4, -2.5), 1.8 * u, 1.8 * u);
        p.drawPolyline(QList<QPointF>{pt(-10, 5), pt(-4, -1), pt(1, 4), pt(4, 1.5), pt(10, 6.5)});
        break;
    }
    case AdminGlyph::trash:
        p.drawLine(pt(-8, -6), pt(8, -6));
        p.drawPolyline(QList<QPointF>{pt(-3, -6), pt(-3, -9), pt(3, -9), pt(3, -6)});
        p.drawPolyline(QList<QPointF>{pt(-6.5, -6), pt(-5.5, 9), pt(5.5, 9), pt(6.5, -6)});
        p.drawLine(pt(-2, -2), pt(-2, 5));
        p.drawLine(pt(2, -2), pt(2, 5));
        break;
    case AdminGlyph::pencil:
        p.drawPolygon(QList<QPointF>{pt(-8, 8), pt(-8, 4), pt(5, -9), pt(9, -5), pt(-4, 8)});
        p.drawLine(pt(2, -6), pt(6, -2));
        break;
    case AdminGlyph::block:
        p.drawEllipse(c, 9 * u, 9 * u);
        // The ends lie 6.3 times the root of 2, about 8.9 units, from the centre, so the slash
        // just meets the circle of radius 9.
        p.drawLine(pt(-6.3, -6.3), pt(6.3, 6.3));
        break;
    default:
        break;
    }
    p.restore();
}

// ---- RoleLabel ----

RoleLabel::RoleLabel(const QString& text, V2TextStyle style, std::function<QColor()> color, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color))
{
    setFont(V2ThemeText::font(style));
}

void RoleLabel::paintEvent(QPaintEvent* event)
{
    // The colour is asked for again at every paint, before the base class draws the text. Without
    // a colour function the label keeps the colour it has.
    if (color_) setLabelColor(this, color_());
    QLabel::paintEvent(event);
}

// ---- SettingsSwitch ----

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const
{
    return {56, 36};
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    // The track of 52 by 32 is centred, which leaves 2 pixels on each side at the hinted size of
    // 56 by 36.
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const bool on = isChecked();
    p.setPen(on ? Qt::NoPen : QPen(c.strongBorder, 1.5));
    p.setBrush(on ? c.selection : c.mutedSurface);
    // Inset by half the border width, so that the stroke of 1.5 stays within the track.
    p.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
    const double r = on ? 12 : 9;
    // The knob's centre keeps 16 pixels from the track's end, half its height. At the hinted size
    // it moves from x = 18 to x = 38.
    const QPointF knob(on ? track.right() - 16 : track.left() + 16, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(on ? c.onAccent : c.mutedText);
    // onAccent is kept only where the track really has the accent colour; on a different selection
    // colour the knob is white.
    if (on && c.selection != c.accent) p.setBrush(QColor(Qt::white));
    p.drawEllipse(knob, r, r);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.selection, 1.5));
        p.drawRoundedRect(track.adjusted(-3, -3, 3, 3), 19, 19);
    }
}

// ---- SettingsRow ----

namespace {

constexpr int kRowHeight = 60;
constexpr int kRowHeightWithSubtitle = 72;
constexpr int kGlyphLeft = 16;
// The glyph's tile spans 12 to 44, so the text starts 16 pixels after it.
constexpr int kTextLeft = 60;

} // namespace

SettingsRow::SettingsRow(AdminGlyph glyph, const QString& title, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    spinner_ = new BusyIndicator(24, this);
    spinner_->hide();
}

void SettingsRow::setSubtitle(const QString& subtitle)
{
    subtitle_ = subtitle;
    setAccessibleDescription(subtitle);
    // A first subtitle makes the row taller, 72 instead of 60, and the layout has to be told of
    // the new hint.
    updateGeometry();
    update();
}

void SettingsRow::setDanger(bool danger)
{
    danger_ = danger;
    update();
}

// A row with a trailing widget is no longer an action itself: it gives up the hand cursor and
// keyboard focus, and paintEvent() leaves out the highlight and the chevron. The widget becomes a
// child of the row.
void SettingsRow::setTrailing(QWidget* widget)
{
    trailing_ = widget;
    if (widget) {
        widget->setParent(this);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    place();
}

// The spinner takes the place of the trailing widget or the chevron. Only the look changes: the
// row stays enabled.
void SettingsRow::setBusy(bool busy)
{
    busy_ = busy;
    spinner_->setVisible(busy);
    if (trailing_) trailing_->setVisible(!busy);
    place();
    update();
}

QSize SettingsRow::sizeHint() const
{
    const QFontMetrics fm(V2ThemeText::font(V2TextStyle::itemName));
    // The 80 covers the 52 pixels that paintEvent() keeps free at the right of an action row, plus
    // some slack.
    return {fm.horizontalAdvance(text()) + kTextLeft + 80, subtitle_.isEmpty() ? kRowHeight : kRowHeightWithSubtitle};
}

QSize SettingsRow::minimumSizeHint() const
{
    // The row may become narrower than its title, which is then elided; the height is not
    // negotiable.
    return {200, sizeHint().height()};
}

void SettingsRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    place();
}

void SettingsRow::enterEvent(QEnterEvent* event)
{
    // The highlight depends on underMouse(), so entering and leaving both need a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsRow::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

// Run on each resize and whenever the trailing widget or busy state changes, since both children
// are placed by hand from the right edge.
void SettingsRow::place()
{
    spinner_->move(width() - 16 - spinner_->width(), (height() - spinner_->height()) / 2);
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        trailing_->setGeometry(width() - 12 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const bool action = trailing_ == nullptr;
    if (action && isEnabled() && (isDown() || underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(danger_ ? c.dangerSoft : c.softAccent);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    }
    const QColor ink = danger_ ? c.danger : c.text;
    const QRectF tile(kGlyphLeft - 4, height() / 2.0 - 16, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(danger_ ? c.dangerSoft : c.mutedSurface);
    p.drawRoundedRect(tile, 10, 10);
    paintAdminGlyph(p, glyph_, tile.adjusted(6, 6, -6, -6), danger_ ? c.danger : c.icon);

    // The trailing widget's width plus its margin of 12 and a gap of 12; a switch 56 wide reserves
    // 80. Otherwise 52, which clears the chevron starting 40 pixels from the edge.
    const int right = trailing_ && !busy_ ? trailing_->sizeHint().width() + 24 : 52;
    const QRect textBox(kTextLeft, 0, width() - kTextLeft - right, height());
    QFont title = V2ThemeText::font(V2TextStyle::itemName);
    if (danger_) title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(ink);
    const QFontMetrics fm(title);
    if (subtitle_.isEmpty()) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, textBox.width()));
    } else {
        // The two lines meet around the middle: at height 72 the title sits on y = 37 and the
        // subtitle starts at y = 39.
        const QRect top(textBox.left(), 0, textBox.width(), height() / 2 + 1);
        p.drawText(top, Qt::AlignBottom | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, top.width()));
        const QFont captionFont = V2ThemeText::font(V2TextStyle::caption);
        p.setFont(captionFont);
        p.setPen(c.mutedText);
        const QRect bottom(textBox.left(), height() / 2 + 3, textBox.width(), height() / 2 - 3);
        p.drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
                   QFontMetrics(captionFont).elidedText(subtitle_, Qt::ElideRight, bottom.width()));
    }
    if (action && !busy_) {
        paintPictogram(p, Pictogram::chevronRight, QRectF(width() - 40, height() / 2.0 - 10, 20, 20),
                       danger_ ? c.danger : c.faintText);
    }
}

// ---- sections ----

QVBoxLayout* addSettingsSection(QVBoxLayout* page, const QString& title, const QString& objectName)
{
    // The page layout should already be set on a widget, which becomes the parent of the heading
    // and the card.
    auto* parent = page->parentWidget();
    auto* heading = new RoleLabel(
        title.toUpper(), V2TextStyle::fieldLabel, []() { return v2Colors().mutedText; }, parent);
    // The heading can be found by the section's name with "_title" added.
    heading->setObjectName(objectName + QStringLiteral("_title"));
    heading->setContentsMargins(6, 0, 0, 0);
    page->addSpacing(8);
    page->addWidget(heading);
    auto* card = new V2Card(parent);
    card->setObjectName(objectName);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    page->addWidget(card);
    return column;
}

// ---- UnitTextField ----

UnitTextField::UnitTextField(const QString& label, const QString& unit, QWidget* parent) : V2TextField(label, parent)
{
    unit_ = new RoleLabel(
        unit, V2TextStyle::fieldText, []() { return v2Colors().mutedText; }, box_);
    unit_->setObjectName(QStringLiteral("unit_text_field_unit"));
    // Added last, so the unit follows the input. The cast is unchecked: box_ must have a
    // horizontal layout.
    static_cast<QHBoxLayout*>(box_->layout())->addWidget(unit_);
    static_cast<QHBoxLayout*>(box_->layout())->setContentsMargins(16, 4, 16, 4);
}

// ---- WarningBox ----

WarningBox::WarningBox(const QString& text, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("warning_box"));
    auto* row = new QHBoxLayout(this);
    // The left margin leaves room for the painted pictogram: 14 before it, 20 for its width and 10
    // after it.
    row->setContentsMargins(44, 12, 14, 12);
    label_ = new RoleLabel(
        text, V2TextStyle::body, []() { return v2Colors().warning; }, this);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
}

QString WarningBox::text() const
{
    return label_->text();
}

void WarningBox::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.warningBorder, 1));
    p.setBrush(c.warningSoft);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Placed from the top rather than centred, so it stays beside the first line when the text
    // wraps.
    paintPictogram(p, Pictogram::warning, QRectF(14, 14, 20, 20), c.warning);
}

// Keeps the form from jumping when an error appears: the hidden label still takes up its space, at
// least one line high even without text. A field that has no such label is left as it is.
void reserveFieldErrorLine(V2TextField* field)
{
    auto* error = field->findChild<QLabel*>(QStringLiteral("v2_field_error"));
    if (!error) return;
    QSizePolicy policy = error->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    error->setSizePolicy(policy);
    error->setMinimumHeight(error->fontMetrics().lineSpacing());
}

} // namespace zarn
