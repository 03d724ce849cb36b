#include "model/order_merge.h"

#include <QSet>

namespace zarn {

OrderListInvalidation orderListInvalidationFor(const QString& eventType)
{
    if (eventType == u"created" || eventType == u"updated") return OrderListInvalidation::refresh;
    if (eventType == u"deleted") return OrderListInvalidation::evictDetailsAndRefresh;
    return OrderListInvalidation::none;
}

OrderDetails mergeOrderConflict(const OrderDetails& server, const OrderDetails& local)
{
    OrderDetails result = OrderDetails::fromJson(server.toJson());
    // The local form fills an absent guidClient from guid; the merge must not invent one.
    result.guidClient = server.guidClient;

    QSet<QString> known;
    for (const OrderDish& dish : result.dishes)
        known.insert(dish.guidIdentifier);

    QSet<QString> added;
    for (const OrderDish& dish : local.dishes) {
        if (known.contains(dish.guidIdentifier)) continue;
        result.dishes.append(OrderDish::fromJson(dish.toJson()));
        known.insert(dish.guidIdentifier);
        added.insert(dish.guidIdentifier);
    }
    for (const OrderExciseMark& mark : local.orderExciseMarks) {
        if (added.contains(mark.markIdentifier)) result.orderExciseMarks.append({mark.markIdentifier, mark.barcode});
    }
    return result;
}

}  // namespace zarn
