#pragma once

#include "model/menu_item.h"

#include <QCoroTask>

#include <memory>

namespace zarn {

// A dish's photo to look at: the name, the price and the largest picture the photo store holds
// (the full picture, else the tile, else the placeholder). View only.
QCoro::Task<> showDishPhotoViewer(std::shared_ptr<const MenuItem> node);

} // namespace zarn
