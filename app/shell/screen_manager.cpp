/*
 * For example, 1280 logical pixels at ratio 1.5 give 7.68, so 8 tiles.
 */
#include "shell/screen_manager.h"

#include <cmath>

namespace zarn {

int ScreenManager::getOrderItemsNumberInLine() const
{
    return static_cast<int>(std::round(logicalSize.width() * devicePixelRatio / 250.0));
}

}  // namespace zarn
