#pragma once

#include "model/order_details.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace zarn {

// The order-details cache decoded once per version of its text. Every fetch of the tables screen
// corrects the card amounts from the cached documents; with a full floor those are megabytes of
// JSON, and decoding them again while nothing changed would cost more than everything else a
// refresh does together.
class CachedDocuments
{
public:
    // The documents of the cache as it is now (decoded again only when its text was replaced).
    // Throws JsonFormatError for an unreadable cache, as the data manager's local read does.
    static const QList<OrderDetails>& current();
    // The same, from a given text (the benchmark feeds it; the screen reads the store's).
    static const QList<OrderDetails>& decode(const QString& text);
    // Decodes the cache's current text on a pool thread when it changed since the last decode, so
    // that current() then answers at once: megabytes of documents never hold up the screen. A text
    // that cannot be decoded is left for current() to report.
    static QCoro::Task<> prepare();
    // Forgets the decoded documents (the next read decodes; the benchmark's first paint).
    static void forget();
};

} // namespace zarn
