/*
 * Paints a small one-colour mark inside a given box. Glyphs that have a shared pictogram or icon
 * are handed to its painter and the function returns at once. The rest are stroked here on a
 * 24-unit grid centred on the box. The painter's state is saved and restored around that second
 * part, so the pen, brush and antialiasing hint set there do not reach the caller's later drawing.
 */
#include "ui/order/order_glyphs.h"

#include "ui/design/v2_icons.h"
#include "ui/order/pictograms.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zarn {

void paintOrderGlyph(QPainter& p, OrderGlyph glyph, const QRectF& box, const QColor& color)
{
    switch (glyph) {
    case OrderGlyph::comment:
        paintPictogram(p, Pictogram::message, box, color);
        return;
    case OrderGlyph::guests:
        paintPictogram(p, Pictogram::guests, box, color);
        return;
    case OrderGlyph::table:
        paintV2Icon(p, V2Icon::table, box, color);
        return;
    case OrderGlyph::notify:
        paintPictogram(p, Pictogram::printer, box, color);
        return;
    case OrderGlyph::discount:
        paintPictogram(p, Pictogram::hryvnia, box, color);
        return;
    case OrderGlyph::oncoming:
        paintPictogram(p, Pictogram::receipt, box, color);
        return;
    case OrderGlyph::category:
        paintPictogram(p, Pictogram::category, box, color);
        return;
    case OrderGlyph::sync:
        paintPictogram(p, Pictogram::refresh, box, color);
        return;
    case OrderGlyph::warning:
        paintPictogram(p, Pictogram::warning, box, color);
        return;
    // A glyph without a shared mark needs a case in the second switch; one found in neither draws
    // nothing.
    default:
        break;
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so the mark keeps its proportions and stays centred: in a
    // box of 48 by 24, s is 24 and a grid unit is 1.
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // Grid points are offsets from the centre with y pointing down: at s = 36, pt(-9, -4) lies
    // 13.5 to the left and 6 above.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    auto rect = [&](double x1, double y1, double x2, double y2) { return QRectF(pt(x1, y1), pt(x2, y2)); };
    const double unit = s / 24.0;
    // Two grid units wide but at least 1.6, so small marks stay visible: s = 24 gives 2, s = 12
    // gives 1 and is raised to 1.6.
    p.setPen(QPen(color, std::max(1.6, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case OrderGlyph::transfer:
        p.drawPolyline(QList<QPointF>{pt(-9, -4), pt(8, -4)});
        p.drawPolyline(QList<QPointF>{pt(4, -8), pt(8, -4), pt(4, 0)});
        p.drawPolyline(QList<QPointF>{pt(9, 4), pt(-8, 4)});
        p.drawPolyline(QList<QPointF>{pt(-4, 0), pt(-8, 4), pt(-4, 8)});
        break;
    case OrderGlyph::kitchen: {
        // A paper plane: the order goes out to the kitchen.
        QPainterPath plane;
        plane.moveTo(pt(-10, -1));
        plane.lineTo(pt(10, -9));
        plane.lineTo(pt(4, 9));
        plane.lineTo(pt(0, 2));
        // Closing joins (0, 2) back to (-10, -1); the line after it adds the fold up to the nose
        // at (10, -9).
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(pt(0, 2), pt(10, -9));
        break;
    }
    case OrderGlyph::clock:
        p.drawEllipse(rect(-9, -9, 9, 9));
        p.drawPolyline(QList<QPointF>{pt(0, -5), pt(0, 0), pt(4, 3)});
        break;
    case OrderGlyph::lock:
        p.drawRoundedRect(rect(-7.5, -1, 7.5, 10), 2 * unit, 2 * unit);
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so this is the upper
        // half of the ellipse.
        p.drawArc(rect(-4.5, -10, 4.5, 2), 0, 180 * 16);
        p.drawLine(pt(-4.5, -6), pt(-4.5, -1));
        p.drawLine(pt(4.5, -6), pt(4.5, -1));
        p.drawLine(pt(0, 3.5), pt(0, 6));
        break;
    case OrderGlyph::takeaway:
        p.drawRoundedRect(rect(-8, -4, 8, 10), 1.5 * unit, 1.5 * unit);
        p.drawArc(rect(-4, -10, 4, 2), 0, 180 * 16);
        break;
    case OrderGlyph::course:
        // A cloche: a dish served in its course.
        p.drawArc(rect(-9, -6, 9, 12), 0, 180 * 16);
        p.drawLine(pt(-11, 6), pt(11, 6));
        p.drawLine(pt(0, -6), pt(0, -8));
        break;
    case OrderGlyph::sent:
        p.drawPolyline(QList<QPointF>{pt(-8, 0), pt(-3, 5), pt(8, -6)});
        break;
    case OrderGlyph::menu:
        p.drawRoundedRect(rect(-8, -10, 8, 10), 2 * unit, 2 * unit);
        p.drawLine(pt(-4, -5), pt(4, -5));
        p.drawLine(pt(-4, -1), pt(4, -1));
        p.drawLine(pt(-4, 3), pt(1, 3));
        break;
    case OrderGlyph::trash:
        p.drawLine(pt(-9, -6), pt(9, -6));
        p.drawPolyline(QList<QPointF>{pt(-3.5, -6), pt(-3.5, -9), pt(3.5, -9), pt(3.5, -6)});
        p.drawPolyline(QList<QPointF>{pt(-7, -6), pt(-6, 9), pt(6, 9), pt(7, -6)});
        p.drawLine(pt(-2, -2), pt(-2, 5));
        p.drawLine(pt(2, -2), pt(2, 5));
        break;
    default:
        break;
    }
    p.restore();
}

} // namespace zarn
