#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zarn {

// The order screen's own line glyphs (order commands, section headers, the lock banner), drawn in
// the stroke style of the design system's icons; where the shared sets have a fitting mark it is
// used, so the same meaning looks the same everywhere.
enum class OrderGlyph {
    comment,
    guests,
    table,
    notify,
    discount,
    oncoming,
    transfer,
    kitchen,
    category,
    clock,
    lock,
    sync,
    takeaway,
    course,
    sent,
    menu,
    trash,
    warning,
};

void paintOrderGlyph(QPainter& painter, OrderGlyph glyph, const QRectF& box, const QColor& color);

} // namespace zarn
