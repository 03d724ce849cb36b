#pragma once

#include "data/order_identity.h"
#include "model/order.h"
#include "model/order_details.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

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
    // Edits of the order documents, one document each, with no other document decoded or encoded
    // again: a waiter's save must not hold the screen for the whole shift's cache. The text is made
    // again only when it is read or written (written from a pool thread).
    // Replaces the document of the same order (Identity), or adds it at the end. Throws
    // JsonFormatError when the text is no array.
    static void putOrderDetails(const Json& document);
    // Answers whether there was one. Throws JsonFormatError when the text is no array.
    static bool removeOrderDetails(const Identity& order);
    // Takes the order with this id out of both the order list and the order documents; a file whose
    // text is no list is left as it is.
    static void removeWithId(qint64 id);

    // "" until loaded or saved.
    static QString orders();
    static QString orderDetails();
    // The same text, made on a pool thread when edits left it to be made: a shift's few megabytes
    // take longer than a frame to put together.
    static QCoro::Task<QString> orderDetailsLater();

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
