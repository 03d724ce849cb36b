#pragma once

#include <QSizeF>

namespace zarn {

// The window's logical size and device pixel ratio, as the tables screen lays out its grid.
struct ScreenManager
{
    QSizeF logicalSize;
    double devicePixelRatio = 1.0;

    // Order tiles per row: physical width / 250, rounded half away from zero.
    int getOrderItemsNumberInLine() const;
};

}  // namespace zarn
