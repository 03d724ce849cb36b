#pragma once

#include "model/order_details.h"

namespace zarn {

// An order without dish lines is never saved, whatever else it holds.
inline bool isEmptyOrder(const OrderDetails& order)
{
    return order.dishes.isEmpty();
}

}  // namespace zarn
