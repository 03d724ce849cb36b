#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zarn {

// Line glyphs of the menu browser and the dish actions, in the stroke style of the design
// system's icons.
enum class MenuGlyph {
    folder,
    dish,    // placeholder of a dish without a photo
    blocked, // a stop-listed dish
    barcode,
    home,
    chevron,
    comment,
    guest,
    course,
    repeat,
    trash,
    condition,
    modifier,
    takeaway,
    clock,
};

void paintMenuGlyph(QPainter& painter, MenuGlyph glyph, const QRectF& box, const QColor& color);

} // namespace zarn
