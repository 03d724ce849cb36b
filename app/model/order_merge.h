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

// The server's document plus the dish lines this terminal added and never saved, with their
// excise stamps. Lines the server has win entirely; a saved line the server no longer has stays
// removed. Neither input is changed.
OrderDetails mergeOrderConflict(const OrderDetails& server, const OrderDetails& local);

// The local order with the server's value of every field the waiter has not changed since the
// baseline (the server state the local edits started from): order fields one by one, dish lines
// and their modifiers and conditions field by field, matched by guidIdentifier, and excise stamps
// one by one. Where the waiter changed a field, the waiter's value stays. The set and order of
// lines stay the local ones (for a server version whose content equals the baseline); the
// version is the server's. No input is changed.
OrderDetails mergeUnchangedFields(const OrderDetails& baseline, const OrderDetails& local, const OrderDetails& server);

} // namespace zarn
