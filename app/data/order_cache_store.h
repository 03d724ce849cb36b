#pragma once

#include <QString>

#include <chrono>

namespace zarn {

// The last known order list ("orders.json") and order documents ("order_details.json"). Readers
// take the in-memory texts, so a save is visible at once; the files follow, debounced, because
// both are rewritten on every fetch and every confirmed save.
class OrderCacheStore
{
public:
    static constexpr std::chrono::milliseconds kWriteDelay{500};

    // Loads both texts (orders first), moving them out of the legacy preferences when needed.
    static void init();

    static void saveOrders(const QString& text);
    static void saveOrderDetails(const QString& text);

    // "" until loaded or saved.
    static QString orders();
    static QString orderDetails();

    static QString ordersPath();
    static QString orderDetailsPath();

    // Writes pending texts now (shutdown, tests).
    static void flush();
    // Files written since start (tests of the debounce).
    static int writeCount();
    static void setWriteDelayForTest(std::chrono::milliseconds delay);
    static void resetForTest();
};

} // namespace zarn
