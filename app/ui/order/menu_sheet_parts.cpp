/*
 * Building blocks for sheets: a scroll area that limits its own height, a row button that paints
 * itself, and helpers for labels and the bottom pair of buttons. Row setters store state and ask
 * for a repaint, and paintEvent() derives the whole look from that state. The button helper
 * connects no signals, so the caller wires the buttons it gets back.
 */
#include "ui/order/menu_sheet_parts.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/order/picker_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace zarn {

// ---- SheetScrollArea ----

SheetScrollArea::SheetScrollArea(QWidget* list, double heightFraction, int reserved, QWidget* parent)
    : QScrollArea(parent), fraction_(heightFraction), reserved_(reserved)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    setWidget(list);
    useSlimScrollBar(verticalScrollBar());
}

// With a host 800 high, a fraction of 0.6 and 180 reserved, the cap is 480 - 180 = 300. At height
// 400 the sum gives 60, and the floor of 96 applies.
int SheetScrollArea::cap() const
{
    const QWidget* host = overlayHost() ? overlayHost().data() : window();
    return std::max(96, int(host->height() * fraction_) - reserved_);
}

QSize SheetScrollArea::sizeHint() const
{
    const QSize list = widget() ? widget()->sizeHint() : QSize(200, 0);
    // Under a cap of 300, a list 200 high asks for 200, while one of 900 asks for 300 and scrolls.
    return {list.width(), std::min(list.height(), cap())};
}

QSize SheetScrollArea::minimumSizeHint() const
{
    const QSize list = widget() ? widget()->minimumSizeHint() : QSize(120, 0);
    // The minimum height equals the preferred one, so a layout that respects it does not squeeze
    // the list further.
    return {std::min(list.width(), 120), sizeHint().height()};
}

// ---- SheetRow ----

SheetRow::SheetRow(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetRow::setDetail(const QString& detail)
{
    detail_ = detail;
    setAccessibleDescription(detail);
    // The first detail raises the row from 56 to 66, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

void SheetRow::setTrailingGlyph(std::optional<MenuGlyph> glyph)
{
    glyph_ = glyph;
    update();
}

// Hides QAbstractButton::setChecked(), which is not virtual: the button's own isChecked() is
// unaffected, and a call through a base pointer does not reach this flag. Read it with
// isRowChecked().
void SheetRow::setChecked(bool checked)
{
    checked_ = checked;
    update();
}

void SheetRow::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    update();
}

void SheetRow::setTrailingSpace(int width)
{
    trailingSpace_ = width;
    update();
}

QSize SheetRow::sizeHint() const
{
    return {320, detail_.isEmpty() ? 56 : 66};
}

QSize SheetRow::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void SheetRow::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a 1 px border on whole pixels and keeps it inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Either flag gives the accent look, which takes precedence over the hover border and the
    // pressed fill.
    const bool accent = highlighted_ || checked_;
    p.setPen(QPen(accent ? c.selection : (underMouse() ? c.strongBorder : c.border), accent ? 1.5 : 1));
    p.setBrush(accent ? c.softAccent : (isDown() ? c.mutedSurface : c.surface));
    p.drawRoundedRect(box, 14, 14);

    // The right edge moves left as things are placed. In a row 320 wide with a glyph and no
    // trailing space it starts at 306, the circle takes 274 to 306, and the text ends at 264. A
    // glyph wins over the check mark when both are set.
    double right = width() - 14 - trailingSpace_;
    if (glyph_) {
        const QRectF circle(right - 32, height() / 2.0 - 16, 32, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(c.softAccent);
        p.drawEllipse(circle);
        paintMenuGlyph(p, *glyph_, circle.adjusted(7, 7, -7, -7), c.selection);
        right = circle.left() - 10;
    } else if (checked_) {
        const QRectF mark(right - 24, height() / 2.0 - 12, 24, 24);
        paintV2Icon(p, V2Icon::check, mark, c.selection);
        right = mark.left() - 10;
    }
    const QRectF area(16, 0, right - 16, height());
    QFont title = V2ThemeText::font(V2TextStyle::itemName);
    p.setFont(title);
    p.setPen(c.text);
    const QFontMetrics fm(title);
    if (detail_.isEmpty()) {
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, int(area.width())));
        return;
    }
    // In a row 66 high the title sits on a bottom edge at 35 and the detail hangs from 36, so the
    // pair stays centred around the middle.
    p.drawText(area.adjusted(0, 0, 0, -height() / 2.0 + 2), Qt::AlignBottom | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, int(area.width())));
    const QFont small = V2ThemeText::font(V2TextStyle::caption);
    p.setFont(small);
    p.setPen(c.mutedText);
    p.drawText(area.adjusted(0, height() / 2.0 + 3, 0, 0), Qt::AlignTop | Qt::AlignLeft,
               QFontMetrics(small).elidedText(detail_, Qt::ElideRight, int(area.width())));
}

// ---- helpers ----

QLabel* sheetLabel(const QString& text, V2TextStyle style, QWidget* parent, bool muted)
{
    auto* label = new QLabel(text, parent);
    label->setFont(V2ThemeText::font(style));
    label->setWordWrap(true);
    setLabelColor(label, muted ? v2Colors().mutedText : v2Colors().text);
    return label;
}

SheetButtons sheetButtons(QWidget* parent, const QString& primaryLabel, const QString& cancelName,
                          const QString& primaryName)
{
    SheetButtons b;
    b.row = new QWidget(parent);
    auto* row = new QHBoxLayout(b.row);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    b.cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, b.row);
    b.cancel->setObjectName(cancelName);
    // With no minimum width and equal stretch, the two buttons can share a narrow sheet evenly
    // whatever their labels.
    b.cancel->setMinimumWidth(0);
    b.primary = new V2PrimaryButton(primaryLabel, V2ButtonSize::dialog, b.row);
    b.primary->setObjectName(primaryName);
    b.primary->setMinimumWidth(0);
    row->addWidget(b.cancel, 1);
    row->addWidget(b.primary, 1);
    return b;
}

} // namespace zarn
