#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zarn {

// Line pictograms the order and tables screens need beyond the design system's icon set, drawn in
// the same stroke style so both sets sit together.
enum class Pictogram {
    printer,
    warning,
    chevronRight,
    receipt,
    refresh,
    home,
    guests,
    category,
    guestType,
    message,
    hryvnia,
};

void paintPictogram(QPainter& painter, Pictogram pictogram, const QRectF& box, const QColor& color);

// The payment pictograms of a paid order: banknotes, or a card at a terminal. Filled and two-tone,
// drawn in the accent's soft tile.
void paintCashPictogram(QPainter& painter, const QRectF& box, const QColor& ink, const QColor& fill);
void paintCardPictogram(QPainter& painter, const QRectF& box, const QColor& ink, const QColor& fill);

} // namespace zarn
