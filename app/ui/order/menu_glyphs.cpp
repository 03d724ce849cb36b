/*
 * Draws small line icons with plain QPainter strokes, picking the shape by an enum value. The
 * shapes are written in units of a 24 x 24 grid whose origin is the centre of the target box, with
 * y growing downwards, so the same numbers serve any size. The painter's state is saved before the
 * first change and restored after the switch. A value without a case draws nothing.
 */
#include "ui/order/menu_glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zarn {

void paintMenuGlyph(QPainter& p, MenuGlyph glyph, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so a glyph is not stretched: a 48 x 32 box gives s = 32,
    // one grid unit is 1.33 px, and pt(-10, 0) lies 13.3 px left of the centre.
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // A 24 x 24 grid centred in the box.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    auto rect = [&](double x1, double y1, double x2, double y2) { return QRectF(pt(x1, y1), pt(x2, y2)); };
    const double unit = s / 24.0;
    // The stroke grows with the glyph, 2 px at s = 26, and stops shrinking at 1.5 px below s =
    // 19.5.
    QPen pen(color, std::max(1.5, s / 13.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The caller's brush would otherwise fill the closed shapes; SheetRow, for one, calls with a
    // brush set.
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case MenuGlyph::folder: {
        QPainterPath path;
        path.moveTo(pt(-10, -6));
        path.lineTo(pt(-10, 8));
        path.lineTo(pt(10, 8));
        path.lineTo(pt(10, -3));
        path.lineTo(pt(0, -3));
        path.lineTo(pt(-3, -7));
        path.lineTo(pt(-9, -7));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case MenuGlyph::dish:
        // A plate between a fork and a knife.
        p.drawEllipse(rect(-6, -6, 6, 6));
        p.drawEllipse(rect(-3, -3, 3, 3));
        p.drawLine(pt(-10, -8), pt(-10, 8));
        p.drawLine(pt(-11.5, -8), pt(-11.5, -3));
        p.drawLine(pt(-8.5, -8), pt(-8.5, -3));
        p.drawLine(pt(10, -8), pt(10, 8));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 and spanning 180 gives the left half, a blade bulging from the handle
        // towards the plate.
        p.drawArc(rect(8, -8, 12, 0), 90 * 16, 180 * 16);
        break;
    case MenuGlyph::blocked:
        p.drawEllipse(rect(-9, -9, 9, 9));
        // 6.4 is about 9 / sqrt(2), so the slash ends on the circle of radius 9.
        p.drawLine(pt(-6.4, 6.4), pt(6.4, -6.4));
        break;
    case MenuGlyph::barcode: {
        const double xs[] = {-9, -7, -4, -2.5, 0, 3, 4.5, 7, 9};
        for (double x : xs)
            p.drawLine(pt(x, -7), pt(x, 7));
        break;
    }
    case MenuGlyph::home:
        p.drawPolyline(QList<QPointF>{pt(-10, 0), pt(0, -9), pt(10, 0)});
        p.drawPolyline(QList<QPointF>{pt(-7, -2.5), pt(-7, 9), pt(7, 9), pt(7, -2.5)});
        break;
    case MenuGlyph::chevron:
        p.drawPolyline(QList<QPointF>{pt(-3, -7), pt(4, 0), pt(-3, 7)});
        break;
    case MenuGlyph::comment: {
        QPainterPath path;
        path.addRoundedRect(rect(-10, -8, 10, 5), 3 * unit, 3 * unit);
        p.drawPath(path);
        p.drawPolyline(QList<QPointF>{pt(-5, 5), pt(-7, 9), pt(-1, 5)});
        p.drawLine(pt(-5, -3), pt(5, -3));
        p.drawLine(pt(-5, 0.5), pt(2, 0.5));
        break;
    }
    case MenuGlyph::guest:
        p.drawEllipse(rect(-4, -10, 4, -2));
        // The upper half of a circle centred at y = 10 forms the shoulders; the lower half would
        // run down to 19, outside the grid.
        p.drawArc(rect(-9, 1, 9, 19), 0, 180 * 16);
        break;
    case MenuGlyph::course:
        p.drawLine(pt(-8, -6), pt(8, -6));
        p.drawLine(pt(-8, 0), pt(8, 0));
        p.drawLine(pt(-8, 6), pt(8, 6));
        p.drawEllipse(rect(-11, -7, -10, -5));
        break;
    case MenuGlyph::repeat:
        // The arc starts at 30 degrees, near (6.9, -4), where the arrowhead below has its corner
        // (7, -4). Change the two together.
        p.drawArc(rect(-8, -8, 8, 8), 30 * 16, 270 * 16);
        p.drawPolyline(QList<QPointF>{pt(7.5, -9), pt(7, -4), pt(2, -4.5)});
        break;
    case MenuGlyph::trash:
        p.drawLine(pt(-9, -6), pt(9, -6));
        p.drawPolyline(QList<QPointF>{pt(-4, -6), pt(-3, -9), pt(3, -9), pt(4, -6)});
        p.drawPolyline(QList<QPointF>{pt(-7, -6), pt(-6, 9), pt(6, 9), pt(7, -6)});
        p.drawLine(pt(-2, -2), pt(-2, 5));
        p.drawLine(pt(2, -2), pt(2, 5));
        break;
    case MenuGlyph::condition:
        p.drawRoundedRect(rect(-8, -10, 8, 10), 2 * unit, 2 * unit);
        p.drawLine(pt(-4, -4), pt(4, -4));
        p.drawLine(pt(-4, 0), pt(4, 0));
        p.drawLine(pt(-4, 4), pt(1, 4));
        break;
    case MenuGlyph::modifier:
        p.drawEllipse(rect(-10, -10, 10, 10));
        p.drawLine(pt(0, -5), pt(0, 5));
        p.drawLine(pt(-5, 0), pt(5, 0));
        break;
    case MenuGlyph::takeaway:
        p.drawPolyline(QList<QPointF>{pt(-8, -4), pt(-7, 10), pt(7, 10), pt(8, -4)});
        p.drawLine(pt(-9, -4), pt(9, -4));
        p.drawArc(rect(-4, -10, 4, 0), 0, 180 * 16);
        break;
    case MenuGlyph::clock:
        p.drawEllipse(rect(-10, -10, 10, 10));
        p.drawPolyline(QList<QPointF>{pt(0, -6), pt(0, 0), pt(4, 3)});
        break;
    }
    p.restore();
}

} // namespace zarn
