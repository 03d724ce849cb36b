/*
 * Draws an icon around the centre of the box it is given, on a grid of 24 units, so the same
 * coordinates serve any size and colour. A lambda turns grid units into painter coordinates and
 * the switch picks the shape. The painter is saved first and restored last, so the caller's pen,
 * brush and hints survive the call.
 */
#include "ui/design/v2_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zarn {

void paintV2Icon(QPainter& p, V2Icon icon, const QRectF& box, const QColor& color)
{
    if (icon == V2Icon::none) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // The grid runs from -12 to 12 with y downwards: in a 48 px box a unit is 2 px, so pt(4, -8)
    // lies 8 px right of the centre and 16 px above it.
    auto pt = [&](double x, double y) { return QPointF(c.x() + x * s / 24.0, c.y() + y * s / 24.0); };
    // The stroke is 2 wide in a box of 24 and stops thinning at 1.6, so small icons stay visible.
    QPen pen(color, std::max(1.6, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case V2Icon::back:
        p.drawPolyline(QList<QPointF>{pt(4, -8), pt(-4, 0), pt(4, 8)});
        break;
    case V2Icon::close:
        p.drawLine(pt(-7, -7), pt(7, 7));
        p.drawLine(pt(7, -7), pt(-7, 7));
        break;
    case V2Icon::settings: {
        const double r = s / 24.0;
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(c.x() + std::cos(a) * 6.5 * r, c.y() + std::sin(a) * 6.5 * r),
                       QPointF(c.x() + std::cos(a) * 9.5 * r, c.y() + std::sin(a) * 9.5 * r));
        }
        p.drawEllipse(c, 6.5 * r, 6.5 * r);
        p.drawEllipse(c, 2.5 * r, 2.5 * r);
        break;
    }
    case V2Icon::fingerprint: {
        const double r = s / 24.0;
        for (int i = 0; i < 4; ++i) {
            const double rad = (2.5 + i * 2.6) * r;
            // Angles are in sixteenths of a degree and 1440 adds 90 degrees: the first arc starts
            // at 20 and spans 230, the fourth starts at 44 and spans 182.
            p.drawArc(QRectF(c.x() - rad, c.y() - rad + 1 * r, 2 * rad, 2 * rad), (20 + i * 8) * 16,
                      (140 - i * 16) * 16 + 1440);
        }
        p.drawLine(pt(0, 1), pt(0, 8));
        break;
    }
    case V2Icon::backspace: {
        QPainterPath path;
        path.moveTo(pt(-10, 0));
        path.lineTo(pt(-4, -7));
        path.lineTo(pt(10, -7));
        path.lineTo(pt(10, 7));
        path.lineTo(pt(-4, 7));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(pt(0, -3), pt(6, 3));
        p.drawLine(pt(6, -3), pt(0, 3));
        break;
    }
    case V2Icon::search:
        p.drawEllipse(QRectF(pt(-8, -8), pt(4, 4)));
        p.drawLine(pt(3, 3), pt(8, 8));
        break;
    case V2Icon::plus:
        p.drawLine(pt(-7, 0), pt(7, 0));
        p.drawLine(pt(0, -7), pt(0, 7));
        break;
    case V2Icon::minus:
        p.drawLine(pt(-7, 0), pt(7, 0));
        break;
    case V2Icon::check:
        p.drawPolyline(QList<QPointF>{pt(-7, 0), pt(-2, 5), pt(8, -6)});
        break;
    case V2Icon::more:
        // Filled dots need no pen, whose width would make them larger.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(pt(0, i * 6), s / 13, s / 13);
        break;
    case V2Icon::user:
        p.drawEllipse(QRectF(pt(-4, -9), pt(4, -1)));
        // Only the upper half of the ellipse, from 0 to 180 degrees, is drawn as shoulders.
        p.drawArc(QRectF(pt(-8, 2), pt(8, 16)), 0, 180 * 16);
        break;
    case V2Icon::table:
        p.drawRoundedRect(QRectF(pt(-9, -5), pt(9, 1)), 2, 2);
        p.drawLine(pt(-6, 1), pt(-6, 8));
        p.drawLine(pt(6, 1), pt(6, 8));
        break;
    case V2Icon::none:
        break;
    }
    p.restore();
}

} // namespace zarn
