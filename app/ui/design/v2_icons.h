#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zarn {

// The one icon set of the application, drawn as strokes so it scales and takes any colour.
enum class V2Icon {
    none,
    back,
    close,
    settings,
    fingerprint,
    backspace,
    search,
    plus,
    minus,
    check,
    more,
    user,
    table
};

void paintV2Icon(QPainter& painter, V2Icon icon, const QRectF& box, const QColor& color);

} // namespace zarn
