#pragma once

#include "model/order.h"
#include "model/order_details.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace zarn {

// The last known order list ("orders.json") and order documents ("order_details.json"). Readers
// take the in-memory texts, so a save is visible at once; the files follow, debounced, because
// both are rewritten on every fetch and every confirmed save. The files are written on a pool thread,
// one write of a file at a time, so a large cache never holds up the screen.
class OrderCacheStore
{
public:
    static constexpr std::chrono::milliseconds kWriteDelay{500};

    // Loads both texts (orders first), moving them out of the legacy preferences when needed.
    static void init();
    // The same, with the files read on a pool thread: the start screen goes on meanwhile, and the
    // first call that needs the texts waits for the rest of the read. Preferences must be open.
    static void startReading();

    static void saveOrders(const QString& text);
    static void saveOrderDetails(const QString& text);
    // A fetched list, encoded on a pool thread: five hundred orders take longer than a frame. It is
    // not saved when the cache was saved or edited while it was encoded, as that change came later.
    // Answers the length of the text saved, or -1 when it was not saved.
    static QCoro::Task<qsizetype> saveOrderList(QList<Order> orders);
    static QCoro::Task<qsizetype> saveOrderDetailsList(QList<OrderDetails> documents);
    // Changes the order documents in place; the text is made again only when it is read or written.
    // edit answers whether it changed anything. Throws JsonFormatError when the text is no array.
    static void editOrderDetails(const std::function<bool(Json&)>& edit);

    // "" until loaded or saved.
    static QString orders();
    static QString orderDetails();

    static QString ordersPath();
    static QString orderDetailsPath();

    // Writes pending texts now, after a write already under way (shutdown, tests).
    static void flush();
    // Files written since start, counted when each write is done (tests of the debounce).
    static int writeCount();
    static void setWriteDelayForTest(std::chrono::milliseconds delay);
    static void resetForTest();
};

} // namespace zarn
