/*
 * Draws small pictograms from coordinates on a 24 by 24 grid laid over the middle of the target
 * box. Each function saves the painter, scales the grid to the shorter side of the box, draws and
 * restores, so the caller's pen, brush and hints survive. The general function works in one
 * colour, chosen by the caller. The two payment functions take an ink and a fill, and there the
 * drawing order matters because later shapes cover earlier ones.
 */
#include "ui/order/pictograms.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zarn {

// Coordinates run from -12 to 12 from the centre, with y growing downwards. In a 22 px box one
// unit is about 0.92 px, so x = -9 lands 8.25 px left of the centre. A box that is not square
// leaves its longer side partly empty.
void paintPictogram(QPainter& p, Pictogram pictogram, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // A 24 x 24 grid centred in the box, like the design system's icons.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    auto rect = [&](double x1, double y1, double x2, double y2) { return QRectF(pt(x1, y1), pt(x2, y2)); };
    const double unit = s / 24.0;
    // The stroke is two grid units wide but at least 1.6 px, so small pictograms stay visible: 22
    // px gives about 1.83, while 18 px would give 1.5 and is raised.
    p.setPen(QPen(color, std::max(1.6, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // There is no default case, so a new enumerator draws nothing until it gets its own.
    switch (pictogram) {
    case Pictogram::printer:
        p.drawRoundedRect(rect(-9, -3, 9, 6), 2 * unit, 2 * unit);
        p.drawPolyline(QList<QPointF>{pt(-5, -3), pt(-5, -9), pt(5, -9), pt(5, -3)});
        // Only the sheet coming out of the printer is filled; the brush is cleared again straight
        // after it.
        p.setBrush(p.pen().color());
        p.drawRect(rect(-5, 3, 5, 9));
        p.setBrush(Qt::NoBrush);
        // With a round cap a point becomes a dot as wide as the stroke.
        p.drawPoint(pt(5.5, 0));
        break;
    case Pictogram::warning: {
        QPainterPath tri;
        tri.moveTo(pt(0, -9));
        tri.lineTo(pt(10, 8));
        tri.lineTo(pt(-10, 8));
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(pt(0, -3), pt(0, 2));
        p.drawPoint(pt(0, 5));
        break;
    }
    case Pictogram::chevronRight:
        p.drawPolyline(QList<QPointF>{pt(-3, -7), pt(4, 0), pt(-3, 7)});
        break;
    case Pictogram::receipt: {
        QPainterPath paper;
        paper.moveTo(pt(-7, -10));
        paper.lineTo(pt(7, -10));
        paper.lineTo(pt(7, 10));
        paper.lineTo(pt(4.5, 8));
        paper.lineTo(pt(2, 10));
        paper.lineTo(pt(-0.5, 8));
        paper.lineTo(pt(-3, 10));
        paper.lineTo(pt(-5, 8));
        paper.lineTo(pt(-7, 10));
        paper.closeSubpath();
        p.drawPath(paper);
        p.drawLine(pt(-3.5, -5), pt(3.5, -5));
        p.drawLine(pt(-3.5, -1), pt(3.5, -1));
        p.drawLine(pt(-3.5, 3), pt(1, 3));
        break;
    }
    case Pictogram::refresh: {
        // The arc starts at 60 degrees and runs 280 counter-clockwise to 340, leaving an 80 degree
        // gap on the right. The arrowhead's middle point sits near the 60 degree end, about (4,
        // -6.9).
        p.drawArc(rect(-8, -8, 8, 8), 60 * 16, 280 * 16);
        p.drawPolyline(QList<QPointF>{pt(2.5, -10.5), pt(4.5, -6.9), pt(0.6, -5.4)});
        break;
    }
    case Pictogram::home: {
        p.drawPolyline(QList<QPointF>{pt(-10, 0), pt(0, -9), pt(10, 0)});
        p.drawPolyline(QList<QPointF>{pt(-7, -2.5), pt(-7, 9), pt(7, 9), pt(7, -2.5)});
        p.drawPolyline(QList<QPointF>{pt(-2.5, 9), pt(-2.5, 3), pt(2.5, 3), pt(2.5, 9)});
        break;
    }
    case Pictogram::guests:
        p.drawEllipse(rect(-8, -8, -1, -1));
        // A half turn from 0 draws just the upper half of the ellipse as shoulders. Its box
        // reaches down to 15, beyond the grid, but the visible arc ends at 8.5.
        p.drawArc(rect(-11, 2, 2, 15), 0, 180 * 16);
        p.drawEllipse(rect(2.5, -6, 8.5, 0));
        p.drawArc(rect(1, 3, 12, 14), 0, 180 * 16);
        break;
    case Pictogram::category:
        p.drawRoundedRect(rect(-9, -9, -1, -1), 2 * unit, 2 * unit);
        p.drawRoundedRect(rect(1, -9, 9, -1), 2 * unit, 2 * unit);
        p.drawRoundedRect(rect(-9, 1, -1, 9), 2 * unit, 2 * unit);
        p.drawEllipse(rect(1, 1, 9, 9));
        break;
    case Pictogram::guestType: {
        p.drawEllipse(rect(-4, -9, 4, -1));
        p.drawArc(rect(-8, 2, 8, 16), 0, 180 * 16);
        QPainterPath star;
        star.moveTo(pt(8, -10));
        star.lineTo(pt(9.2, -7.6));
        star.lineTo(pt(11.6, -7.4));
        star.lineTo(pt(9.8, -5.8));
        star.lineTo(pt(10.3, -3.4));
        star.lineTo(pt(8, -4.6));
        star.lineTo(pt(5.7, -3.4));
        star.lineTo(pt(6.2, -5.8));
        star.lineTo(pt(4.4, -7.4));
        star.lineTo(pt(6.8, -7.6));
        star.closeSubpath();
        // The star is small, so it gets a thinner stroke and a fill. It is drawn last, which keeps
        // the changed pen and brush away from the figure.
        p.setPen(QPen(color, std::max(1.0, s / 20.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(star);
        break;
    }
    case Pictogram::message: {
        QPainterPath bubble;
        bubble.addRoundedRect(rect(-10, -8, 10, 6), 3 * unit, 3 * unit);
        p.drawPath(bubble);
        p.drawPolyline(QList<QPointF>{pt(-5, 6), pt(-7, 10), pt(-1, 6)});
        p.drawLine(pt(-5, -3), pt(5, -3));
        p.drawLine(pt(-5, 1), pt(2, 1));
        break;
    }
    case Pictogram::hryvnia: {
        // The hryvnia sign: an open S with two strokes across.
        QPainterPath sign;
        sign.moveTo(pt(-5, -6));
        sign.cubicTo(pt(-3, -10), pt(6, -10), pt(5, -5));
        sign.cubicTo(pt(4, -1), pt(-6, 1), pt(-5, 6));
        sign.cubicTo(pt(-4, 10), pt(4, 10), pt(6, 6));
        p.drawPath(sign);
        p.drawLine(pt(-8, -2), pt(8, -2));
        p.drawLine(pt(-8, 2), pt(8, 2));
        break;
    }
    }
    p.restore();
}

// The notes are equal in size, the back one 3 units right and 4 up. It must be drawn first, so
// that the front note's fill covers the overlap.
void paintCashPictogram(QPainter& p, const QRectF& box, const QColor& ink, const QColor& fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    const double unit = s / 24.0;
    const QPen pen(ink, std::max(1.4, s / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A second note peeks out behind the first.
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(pt(-8, -9), pt(11, 3)), 2 * unit, 2 * unit);
    p.drawRoundedRect(QRectF(pt(-11, -5), pt(8, 7)), 2 * unit, 2 * unit);
    p.drawEllipse(pt(-1.5, 1), 3 * unit, 3 * unit);
    p.drawPoint(pt(-7.5, 1));
    p.drawPoint(pt(4.5, 1));
    // A coin in front.
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    p.drawEllipse(pt(6.5, 7.5), 4.5 * unit, 4.5 * unit);
    // The stroke on the coin uses the fill colour, so it looks cut out of the solid ink disc.
    p.setPen(QPen(fill, std::max(1.2, s / 18.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pt(6.5, 5.3), pt(6.5, 9.7));
    p.restore();
}

// The card body comes first in the fill colour, with the ink details on top. At 28 px its outline
// is 2 px wide, and the 1.4 px floor applies below about 20 px.
void paintCardPictogram(QPainter& p, const QRectF& box, const QColor& ink, const QColor& fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    const double unit = s / 24.0;
    const QPen pen(ink, std::max(1.4, s / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(pt(-11, -8), pt(11, 8)), 2.5 * unit, 2.5 * unit);
    // The magnetic stripe and the chip.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(pt(-11, -4.5), pt(11, -1.5)));
    p.drawRoundedRect(QRectF(pt(-8, 2), pt(-3, 5.5)), 1 * unit, 1 * unit);
    // The pen was switched off for the solid stripe and chip; without setting it again the line
    // below would not show.
    p.setPen(pen);
    p.drawLine(pt(2, 4), pt(8, 4));
    p.restore();
}

} // namespace zarn
