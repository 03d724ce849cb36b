/*
 * Paints one glyph of the tables screen into a given box and colour. Glyphs that the shared set
 * already has are handed to paintV2Icon and return at once. The rest are drawn on a 24-unit grid
 * centred in the box, through two small helpers that scale grid units to the box, with one
 * round-capped pen. The painter's state is saved before that drawing and restored after it, so a
 * drawing case must leave the second switch with break, not return.
 */
#include "ui/tables/table_icons.h"

#include "ui/design/v2_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zarn {

void paintTableIcon(QPainter& p, TableIcon icon, const QRectF& box, const QColor& color)
{
    switch (icon) {
    case TableIcon::none:
        return;
    // The shared glyphs return before save() is called, so no restore() is owed for them.
    case TableIcon::user:
        paintV2Icon(p, V2Icon::user, box, color);
        return;
    case TableIcon::table:
        paintV2Icon(p, V2Icon::table, box, color);
        return;
    case TableIcon::check:
        paintV2Icon(p, V2Icon::check, box, color);
        return;
    case TableIcon::settings:
        paintV2Icon(p, V2Icon::settings, box, color);
        return;
    case TableIcon::close:
        paintV2Icon(p, V2Icon::close, box, color);
        return;
    // Everything else goes on to the second switch; an enumerator handled in neither switch paints
    // nothing.
    default:
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so a glyph in an oblong box stays centred and undistorted.
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // Grid units run from -12 to 12 with y pointing down. In a 48 by 48 box one unit is 2, so
    // pt(-9, -6) lies 18 left of the centre and 12 above it.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    auto rect = [&](double x1, double y1, double x2, double y2) { return QRectF(pt(x1, y1), pt(x2, y2)); };
    // Two grid units wide, but never thinner than 1.4: a box of 24 gets 2, while a box of 12 would
    // get 1 and is raised to 1.4.
    QPen pen(color, std::max(1.4, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case TableIcon::comment: {
        QPainterPath path;
        path.addRoundedRect(rect(-9, -8, 9, 5), 3 * s / 24, 3 * s / 24);
        p.drawPath(path);
        // The bubble's tail stays open at the top, where the bubble's lower edge at y = 5 closes
        // it.
        p.drawPolyline(QList<QPointF>{pt(-4, 5), pt(-6, 9), pt(0, 5)});
        p.drawLine(pt(-5, -3), pt(5, -3));
        p.drawLine(pt(-5, 1), pt(2, 1));
        break;
    }
    case TableIcon::bell: {
        QPainterPath path;
        path.moveTo(pt(-7, 5));
        path.lineTo(pt(-6, -2));
        path.cubicTo(pt(-6, -8), pt(6, -8), pt(6, -2));
        path.lineTo(pt(7, 5));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(pt(-9, 5), pt(9, 5));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 180 and running 180 gives the lower half: the clapper under the rim.
        p.drawArc(rect(-2.5, 5.5, 2.5, 10.5), 180 * 16, 180 * 16);
        p.drawLine(pt(0, -9), pt(0, -7));
        break;
    }
    case TableIcon::kitchen: {
        // A chef's pot with steam: dishes on their way to the kitchen.
        p.drawRoundedRect(rect(-8, -1, 8, 8), 2 * s / 24, 2 * s / 24);
        p.drawLine(pt(-10, 1), pt(-8, 1));
        p.drawLine(pt(8, 1), pt(10, 1));
        p.drawLine(pt(-9, -3), pt(9, -3));
        QPainterPath steam;
        for (int i = -1; i <= 1; ++i) {
            // Each pass starts a separate curve in the same path, at x = -5, -1 and 3.
            steam.moveTo(pt(i * 4 - 1, -6));
            steam.cubicTo(pt(i * 4 + 1, -8), pt(i * 4 - 1, -9), pt(i * 4 + 1, -11));
        }
        p.drawPath(steam);
        break;
    }
    case TableIcon::category:
    case TableIcon::categoryDeferred: {
        QPainterPath tag;
        tag.moveTo(pt(-9, -9));
        tag.lineTo(pt(1, -9));
        tag.lineTo(pt(10, 0));
        tag.lineTo(pt(1, 9));
        tag.lineTo(pt(-9, -1));
        tag.closeSubpath();
        p.drawPath(tag);
        // Both category glyphs share the tag outline; only the mark inside tells them apart.
        if (icon == TableIcon::categoryDeferred) {
            // A clock inside: lines wait for their time.
            p.drawEllipse(pt(-1, 0), 3.6 * s / 24, 3.6 * s / 24);
            p.drawLine(pt(-1, 0), pt(-1, -2.2));
            p.drawLine(pt(-1, 0), pt(0.8, 0.8));
        } else {
            p.drawEllipse(pt(-4.5, -4.5), 1.4 * s / 24, 1.4 * s / 24);
        }
        break;
    }
    case TableIcon::trash:
        p.drawLine(pt(-9, -6), pt(9, -6));
        p.drawPolyline(QList<QPointF>{pt(-3, -6), pt(-3, -9), pt(3, -9), pt(3, -6)});
        p.drawPolyline(QList<QPointF>{pt(-7, -6), pt(-6, 9), pt(6, 9), pt(7, -6)});
        p.drawLine(pt(-2, -2), pt(-2, 5));
        p.drawLine(pt(2, -2), pt(2, 5));
        break;
    case TableIcon::chevron:
        p.drawPolyline(QList<QPointF>{pt(-3, -7), pt(4, 0), pt(-3, 7)});
        break;
    case TableIcon::menu:
        p.drawLine(pt(-9, -6), pt(9, -6));
        p.drawLine(pt(-9, 0), pt(9, 0));
        p.drawLine(pt(-9, 6), pt(9, 6));
        break;
    case TableIcon::barcode: {
        // Uneven gaps make the strokes read as a barcode, since all have the same width. The
        // loop's 8 must match the number of entries.
        const double xs[] = {-9, -6.5, -4, -1, 1.5, 4.5, 7, 9};
        for (int i = 0; i < 8; ++i)
            p.drawLine(pt(xs[i], -7), pt(xs[i], 7));
        break;
    }
    case TableIcon::receipt: {
        QPainterPath path;
        path.moveTo(pt(-7, -10));
        path.lineTo(pt(7, -10));
        path.lineTo(pt(7, 10));
        // The lower edge zigzags between y = 10 and y = 8 like torn paper.
        path.lineTo(pt(4.5, 8));
        path.lineTo(pt(2, 10));
        path.lineTo(pt(-0.5, 8));
        path.lineTo(pt(-3, 10));
        path.lineTo(pt(-5, 8));
        path.lineTo(pt(-7, 10));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(pt(-3.5, -5), pt(3.5, -5));
        p.drawLine(pt(-3.5, -1), pt(3.5, -1));
        p.drawLine(pt(-3.5, 3), pt(1, 3));
        break;
    }
    case TableIcon::list:
        for (int i = -1; i <= 1; ++i) {
            // With a round cap a single point comes out as a dot as wide as the pen, which serves
            // as the bullet.
            p.drawPoint(pt(-8, i * 6));
            p.drawLine(pt(-4, i * 6), pt(9, i * 6));
        }
        break;
    case TableIcon::block:
        p.drawEllipse(pt(0, 0), 9 * s / 24, 9 * s / 24);
        // On a circle of radius 9 the diagonal meets the rim at about 6.36 on each axis, so 6.3
        // ends the bar on the ring.
        p.drawLine(pt(-6.3, 6.3), pt(6.3, -6.3));
        break;
    case TableIcon::refresh: {
        // Runs counter-clockwise from 60 to 340 degrees, leaving a gap of 80 on the right; the
        // arrowhead below sits at the 60 degree end.
        p.drawArc(rect(-8, -8, 8, 8), 60 * 16, 280 * 16);
        p.drawPolyline(QList<QPointF>{pt(5, -10), pt(4.5, -6.5), pt(8, -5.5)});
        break;
    }
    case TableIcon::logout:
        p.drawPolyline(QList<QPointF>{pt(-1, -9), pt(-8, -9), pt(-8, 9), pt(-1, 9)});
        p.drawLine(pt(-3, 0), pt(9, 0));
        p.drawPolyline(QList<QPointF>{pt(5, -4), pt(9, 0), pt(5, 4)});
        break;
    case TableIcon::waiters:
        p.drawEllipse(rect(-8, -8, -2, -2));
        // From 0 through 180 degrees is the upper half of the ellipse, which makes the shoulders
        // under the head.
        p.drawArc(rect(-11, 0, 1, 12), 0, 180 * 16);
        p.drawEllipse(rect(2, -9, 8, -3));
        p.drawArc(rect(-1, -1, 11, 11), 0, 180 * 16);
        break;
    case TableIcon::store: {
        p.drawPolyline(QList<QPointF>{pt(-9, -3), pt(-7, -9), pt(7, -9), pt(9, -3)});
        p.drawLine(pt(-9, -3), pt(9, -3));
        p.drawPolyline(QList<QPointF>{pt(-8, -3), pt(-8, 9), pt(8, 9), pt(8, -3)});
        p.drawRect(rect(-3, 3, 3, 9));
        break;
    }
    case TableIcon::hourglassTop:
    case TableIcon::hourglassBottom: {
        p.drawLine(pt(-7, -10), pt(7, -10));
        p.drawLine(pt(-7, 10), pt(7, 10));
        // Two open curves, one for each wall, pinched to a neck 2 units wide at the centre.
        QPainterPath glass;
        glass.moveTo(pt(-6, -10));
        glass.cubicTo(pt(-6, -3), pt(-1, -2), pt(-1, 0));
        glass.cubicTo(pt(-1, 2), pt(-6, 3), pt(-6, 10));
        glass.moveTo(pt(6, -10));
        glass.cubicTo(pt(6, -3), pt(1, -2), pt(1, 0));
        glass.cubicTo(pt(1, 2), pt(6, 3), pt(6, 10));
        p.drawPath(glass);
        // The sand is a filled shape, so the outline pen is dropped; with it the sand would swell
        // by half the pen's width.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath sand;
        // Sand above the neck narrows to a tip at y = -1; in the other glyph it is a heap on the
        // floor that peaks at y = 3.5.
        if (icon == TableIcon::hourglassTop) {
            sand.moveTo(pt(-5, -8));
            sand.lineTo(pt(5, -8));
            sand.cubicTo(pt(4.5, -4), pt(0.6, -3), pt(0, -1));
            sand.cubicTo(pt(-0.6, -3), pt(-4.5, -4), pt(-5, -8));
        } else {
            sand.moveTo(pt(-5, 8.5));
            sand.lineTo(pt(5, 8.5));
            sand.cubicTo(pt(4.5, 5), pt(1.5, 4), pt(0, 3.5));
            sand.cubicTo(pt(-1.5, 4), pt(-4.5, 5), pt(-5, 8.5));
        }
        p.drawPath(sand);
        break;
    }
    default:
        break;
    }
    // Gives the caller back its own pen, brush and antialiasing setting.
    p.restore();
}

} // namespace zarn
