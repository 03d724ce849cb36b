#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zarn {

// The tables screen's own glyphs, drawn as strokes in the design system's manner (the shared set
// has no menu, comment, bell, kitchen, hourglass or logout glyph); the shared ones are reused.
enum class TableIcon {
    none,
    user,
    table,
    comment,
    bell,
    kitchen,
    category,
    categoryDeferred,
    trash,
    chevron,
    check,
    close,
    menu,
    settings,
    barcode,
    receipt,
    list,
    block,
    refresh,
    logout,
    waiters,
    store,
    hourglassTop,
    hourglassBottom,
};

void paintTableIcon(QPainter& painter, TableIcon icon, const QRectF& box, const QColor& color);

} // namespace zarn
