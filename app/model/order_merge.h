#pragma once

#include "model/order_details.h"

#include <QString>

namespace zarn {

// Whether the order being edited was changed away under the waiter.
enum class RemoteConflictKind {
    none,
    deleted, // the order was deleted on another terminal
};

// What a live order event means for the tables screen's list.
enum class OrderListInvalidation {
    none,                   // nothing: the connection itself triggers a full fetch
    refresh,                // re-read the order's document into the cache, reload the list
    evictDetailsAndRefresh, // drop the order from both caches, reload the list
};

// By the live event's type: "connected", "created", "updated" or "deleted". Unknown types ask
// for nothing.
OrderListInvalidation orderListInvalidationFor(const QString& eventType);

// The server's document plus the dish lines that exist only locally, with their excise stamps.
// Lines the server has win entirely. Neither input is changed.
OrderDetails mergeOrderConflict(const OrderDetails& server, const OrderDetails& local);

}  // namespace zarn
