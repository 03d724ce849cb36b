#pragma once

#include "model/order.h"
#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace zarn {

// The tables screen's rules that need no widget: composing, sorting and filtering the order list,
// and the texts and colours of a card.
namespace tables {

enum class SearchMode { byTable, byAmount };

// What a card shows about where its order is.
enum class V2TableCardState { normal, unsent, rejected };

inline const QString kNoWaiterGroup = QStringLiteral("Без офіціанта");

// Local orders (negative id) first, newest id first; then by last activity, newest first.
bool compareOrdersByLastActivity(const Order& a, const Order& b);
void sortOrderList(QList<Order>& orders);

// The list the screen shows: the queued orders first (each as its list item, amounts taken from
// the queued document), then every fetched order that has no queued copy of the same identity;
// sorted. The fetched amounts are corrected from the cached documents when they are given.
QList<Order> composeOrderList(QList<Order> fetched, const QList<OrderDetails>& queued,
                              const QList<OrderDetails>* details, const QString& roundingMethod);

// The shown cards' amounts corrected from the cached documents; the card of a queued order takes
// its queued document's figures instead.
void reconcileShownAmounts(QList<Order>& shown, const QList<OrderDetails>& details, const QList<OrderDetails>& queued,
                           const QString& roundingMethod);

bool sameOrder(const Order& a, const Order& b);
bool sameOrder(const OrderDetails& document, const Order& order);
// guidClient when not empty, else guid, else the id (a card needs a key even for a broken record).
QString orderIdentityKey(const Order& order);

// Only open orders are shown.
QList<Order> openOrders(const QList<Order>& orders);
QList<Order> filterByWaiterIds(const QList<Order>& orders, const QSet<qint64>& ids);
QList<Order> filterByTable(const QList<Order>& orders, const QString& query);
// Commas are decimal points; a query that is no number filters nothing.
QList<Order> filterByAmount(const QList<Order>& orders, const QString& query);
QList<Order> applySearch(const QList<Order>& orders, const QString& query, SearchMode mode);
// Groups by the waiter's trimmed name, the nameless under "Без офіціанта", groups by name.
QList<QPair<QString, QList<Order>>> groupByWaiter(const QList<Order>& orders);

// Ids of the cached documents whose waiter is the employee.
QSet<qint64> waiterOrderIds(const QList<OrderDetails>& details, const Employee& waiter);

// The card's stripe from "r, g, b"; none (the theme's border colour) when it does not parse, a
// component lies outside 0 … 255, or it is (near) white.
std::optional<QColor> stripeColor(const QString& backgroundColor);

V2TableCardState cardState(const Order& order, bool hasRejectReason);

// The order number a waiter should see; none while the server has not numbered the order (a new
// order carries the placeholder "number" until then).
std::optional<QString> displayedNumber(const Order& order);

// sum (0 when absent) + serviceFee, in whole kopecks.
qint64 orderTotalKopecks(const Order& order);
// "1234.50 ₴"
QString formatMoney(qint64 kopecks);
QString amountText(const Order& order);
// createdDate as "dd.MM HH:mm"; the text itself when it is no date.
QString createdTimeText(const QString& createdDate);

// "касу відкрито" when the cash date is today, else "каса: dd.MM.yy" (shown as a warning).
struct CashLine
{
    QString text;
    bool open = false;
};
CashLine cashLine(const QDateTime& cashDate, const QDate& today);

// Idle: a positive interval and more than that since the screen last became active.
bool isIdle(qint64 now, qint64 loginTime, qint64 logoutInterval);
// Away from the foreground for less than 30001 ms keeps the waiter signed in.
constexpr qint64 kBackgroundGraceMillis = 30000;
bool returnedWithinGrace(qint64 now, qint64 collapsedAt);

} // namespace tables

} // namespace zarn
