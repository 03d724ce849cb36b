/*
 * Widget-free rules that turn fetched and locally queued orders into the list shown on the tables
 * screen, with the keys, texts and colours of its cards. composeOrderList merges both sources and
 * sorts them through sortOrderList; the filters and groupByWaiter then narrow or split the result
 * without changing its order. Identity is shared by sameOrder and orderIdentityKey, and money is
 * handled in whole kopecks through orderTotalKopecks. The functions keep no state between calls;
 * the current time or date is passed in by the caller.
 */
#include "ui/tables/tables_rules.h"

#include "model/money.h"
#include "model/order_amounts.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace zarn::tables {

// Timestamps are compared as text, so "newest first" holds as long as they share one sortable
// format. A missing one counts as an empty string and sorts after every filled one; equal texts
// fall back to the larger id.
bool compareOrdersByLastActivity(const Order& a, const Order& b)
{
    const QString& ta = a.lastActivityAt ? *a.lastActivityAt : QString();
    const QString& tb = b.lastActivityAt ? *b.lastActivityAt : QString();
    const int c = QString::compare(ta, tb);
    if (c != 0) return c > 0;
    return a.id > b.id;
}

void sortOrderList(QList<Order>& orders)
{
    std::stable_sort(orders.begin(), orders.end(), [](const Order& a, const Order& b) {
        const bool localA = a.id < 0;
        const bool localB = b.id < 0;
        if (localA != localB) return localA;
        // Among local orders -1 comes before -2. Orders with the same negative id compare equal,
        // and the stable sort then leaves them in the sequence they were appended.
        if (localA) return a.id > b.id;
        return compareOrdersByLastActivity(a, b);
    });
}

bool sameOrder(const Order& a, const Order& b)
{
    return sameOrderIdentity(a.guidClient, a.guid, b.guidClient, b.guid);
}

bool sameOrder(const OrderDetails& document, const Order& order)
{
    return sameOrderIdentity(document.guidClient, document.guid, order.guidClient, order.guid);
}

QString orderIdentityKey(const Order& order)
{
    // Cards and lookups are keyed by this string, so the sequence of fallbacks must stay fixed.
    // With no guid at all, an order with id 7 becomes "id:7".
    if (order.guidClient && !order.guidClient->isEmpty()) return *order.guidClient;
    if (order.guid && !order.guid->isEmpty()) return *order.guid;
    return QStringLiteral("id:%1").arg(order.id);
}

QList<Order> composeOrderList(QList<Order> fetched, const QList<OrderDetails>& queued,
                              const QList<OrderDetails>* details, const QString& roundingMethod)
{
    if (details) reconcileOrderSummaryAmounts(fetched, *details, roundingMethod);
    QList<Order> list;
    list.reserve(fetched.size() + queued.size());
    for (const OrderDetails& entry : queued)
        list.append(entry.toOrder());
    reconcileOrderSummaryAmounts(list, queued, roundingMethod);
    // Only this prefix is searched for shadowing. Fetched orders appended below are never compared
    // with one another, and two queued entries of one identity both stay.
    const qsizetype queuedCount = list.size();
    for (Order& order : fetched) {
        bool shadowed = false;
        for (qsizetype i = 0; i < queuedCount && !shadowed; ++i)
            shadowed = sameOrder(list[i], order);
        if (!shadowed) list.append(std::move(order));
    }
    sortOrderList(list);
    return list;
}

void reconcileShownAmounts(QList<Order>& shown, const QList<OrderDetails>& details, const QList<OrderDetails>& queued,
                           const QString& roundingMethod)
{
    for (Order& order : shown) {
        // The server's copy of a queued order is older than the edit waiting in the queue, even when
        // it carries the same version: the card shows what will be sent.
        const bool isQueued = std::any_of(queued.cbegin(), queued.cend(),
                                          [&order](const OrderDetails& entry) { return sameOrder(entry, order); });
        // The reconciling helper works on a list, so each order is wrapped alone, corrected
        // against the source chosen for it, and copied back.
        QList<Order> one{order};
        reconcileOrderSummaryAmounts(one, isQueued ? queued : details, roundingMethod);
        order = one.constFirst();
    }
}

QList<Order> openOrders(const QList<Order>& orders)
{
    QList<Order> out;
    out.reserve(orders.size());
    for (const Order& o : orders) {
        // An order with no completion flag counts as open.
        if (!o.isComplete.value_or(false)) out.append(o);
    }
    return out;
}

QList<Order> filterByWaiterIds(const QList<Order>& orders, const QSet<qint64>& ids)
{
    QList<Order> out;
    for (const Order& o : orders) {
        if (ids.contains(o.id)) out.append(o);
    }
    return out;
}

QList<Order> filterByTable(const QList<Order>& orders, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return orders;
    QList<Order> out;
    for (const Order& o : orders) {
        // A substring match: "1" finds tables "1", "12" and "21".
        if (o.table.toLower().contains(q)) out.append(o);
    }
    return out;
}

QList<Order> filterByAmount(const QList<Order>& orders, const QString& query)
{
    QString text = query.trimmed();
    if (text.isEmpty()) return orders;
    // Amounts are printed "1 000.50": typed back with any blank between the thousands, the figure
    // is the same.
    text.removeIf([](QChar c) { return c.isSpace(); });
    // Together with the blank removal, "1 000,50" becomes "1000.50" and parses as 1000.5.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double minimum = text.toDouble(&ok);
    if (!ok || !std::isfinite(minimum)) return orders;
    // Totals are compared in kopecks so 1.5 keeps an order of 1.50 whatever the binary sum holds.
    const double minimumKopecks = minimum * 100.0;
    QList<Order> out;
    for (const Order& o : orders) {
        // An order without a sum is dropped by any valid minimum, even 0, although
        // orderTotalKopecks would count it as 0.
        if (!o.sum) continue;
        // The tolerance absorbs binary error: 1.1 * 100 gives slightly more than 110, and an order
        // of exactly 110 kopecks must still pass.
        if (double(orderTotalKopecks(o)) >= minimumKopecks - 1e-6) out.append(o);
    }
    return out;
}

QList<Order> applySearch(const QList<Order>& orders, const QString& query, SearchMode mode)
{
    return mode == SearchMode::byTable ? filterByTable(orders, query) : filterByAmount(orders, query);
}

QList<QPair<QString, QList<Order>>> groupByWaiter(const QList<Order>& orders)
{
    QMap<QString, QList<Order>> groups; // QMap orders its keys as plain text
    for (const Order& o : orders) {
        // Names that differ only in outer blanks fall into one group. The nameless group is sorted
        // by its text among the others, and inside a group the orders keep their incoming
        // sequence.
        QString name = o.employee ? o.employee->trimmed() : QString();
        if (name.isEmpty()) name = kNoWaiterGroup;
        groups[name].append(o);
    }
    QList<QPair<QString, QList<Order>>> out;
    out.reserve(groups.size());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

QSet<qint64> waiterOrderIds(const QList<OrderDetails>& details, const Employee& waiter)
{
    QSet<qint64> ids;
    for (const OrderDetails& d : details) {
        if (d.employee && d.employee->id == waiter.id) ids.insert(d.id);
    }
    return ids;
}

std::optional<QColor> stripeColor(const QString& backgroundColor)
{
    const QStringList parts = backgroundColor.split(QLatin1Char(','));
    // Fewer than three parts is no colour; parts after the third are ignored.
    if (parts.size() < 3) return std::nullopt;
    int rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qint64 v = parts[i].trimmed().toLongLong(&ok);
        // Out of range is no colour at all: wrapped, "256, 256, 256" would come out black.
        if (!ok || v < 0 || v > 255) return std::nullopt;
        rgb[i] = static_cast<int>(v);
    }
    // Near-white is the server's "no colour": a white stripe on a white card would be invisible.
    if (rgb[0] >= 250 && rgb[1] >= 250 && rgb[2] >= 250) return std::nullopt;
    return QColor(rgb[0], rgb[1], rgb[2]);
}

V2TableCardState cardState(const Order& order, bool hasRejectReason)
{
    // A reject reason matters only for a negative id; an order with id 0 or above is normal even
    // if a reason is recorded for it.
    if (order.id >= 0) return V2TableCardState::normal;
    return hasRejectReason ? V2TableCardState::rejected : V2TableCardState::unsent;
}

std::optional<QString> displayedNumber(const Order& order)
{
    if (!order.number) return std::nullopt;
    const QString number = order.number->trimmed();
    // The placeholder is hidden only while the id is 0 or negative; an order with a positive id
    // shows whatever text it has.
    if (number.isEmpty() || (order.id <= 0 && number == QLatin1String("number"))) return std::nullopt;
    return number;
}

qint64 orderTotalKopecks(const Order& order)
{
    // Both parts become whole kopecks before they are added, so the sum itself is integer
    // arithmetic.
    return money::kopecksOf(order.sum.value_or(0)) + money::kopecksOf(order.serviceFee);
}

QString formatMoney(qint64 kopecks)
{
    // The sign is split off because integer division would lose it: -5 / 100 is 0, yet the text
    // must read "-0.05 ₴".
    const bool negative = kopecks < 0;
    const qint64 a = negative ? -kopecks : kopecks;
    return QStringLiteral("%1%2.%3 ₴")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString amountText(const Order& order)
{
    return formatMoney(orderTotalKopecks(order));
}

QString createdTimeText(const QString& createdDate)
{
    // The formats are tried in turn, each only if the one before it failed.
    QDateTime when = QDateTime::fromString(createdDate, Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(createdDate, Qt::ISODate);
    if (!when.isValid()) when = QDateTime::fromString(createdDate, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) return createdDate;
    return when.toString(QStringLiteral("dd.MM HH:mm"));
}

CashLine cashLine(const QDateTime& cashDate, const QDate& today)
{
    // Open means exactly today's date; an earlier or a later one falls through to the dated text.
    if (cashDate.isValid() && cashDate.date() == today) return {QStringLiteral("касу відкрито"), true};
    // Until the server has told a date the screen holds the epoch; "каса: 01.01.70" would be a lie.
    if (!cashDate.isValid() || cashDate.toMSecsSinceEpoch() == 0) return {QStringLiteral("каса: —"), false};
    return {QStringLiteral("каса: %1").arg(cashDate.toString(QStringLiteral("dd.MM.yy"))), false};
}

bool isIdle(qint64 now, qint64 loginTime, qint64 logoutInterval)
{
    // The comparison is strict: with an interval of 60000, exactly 60000 ms is not idle and 60001
    // is. An interval of 0 or less turns the check off.
    return logoutInterval > 0 && now - loginTime > logoutInterval;
}

bool returnedWithinGrace(qint64 now, qint64 collapsedAt)
{
    // A negative collapsedAt means no moment of leaving is known, which counts as no time away.
    // Exactly 30000 ms still passes.
    const qint64 away = collapsedAt < 0 ? 0 : now - collapsedAt;
    return away <= kBackgroundGraceMillis;
}

} // namespace zarn::tables
