/*
 * Selects, orders, searches and prints the completed orders of a shift.
 * prepareCompletedOrdersForShift() corrects the amounts, keeps the paid orders of the cash day and
 * hands them to the sort, which keeps orders of one payment type together. filterCompletedOrders()
 * then narrows such a list by payment type and search text without changing its order. Payment
 * types are told apart by their trimmed guid, while the name serves for display and sorting. Sums
 * are added in whole kopecks, so totals gather no floating-point error.
 */
#include "ui/tables/completed_orders.h"

#include "model/money.h"
#include "model/order_amounts.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

QString trimmedOr(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Newest first; equal times by the larger id first.
bool newerWithinPayment(const Order& a, const Order& b)
{
    const qint64 ka = completedSortKey(a).toMSecsSinceEpoch();
    const qint64 kb = completedSortKey(b).toMSecsSinceEpoch();
    if (ka != kb) return ka > kb;
    return a.id > b.id;
}

// Texts with something in them come before empty ones; otherwise plain text order. Answers
// whether a goes first, or nothing when they are equal.
std::optional<bool> nonEmptyFirst(const QString& a, const QString& b)
{
    // With "" and "Cash", "Cash" goes first whichever side it is on, so unnamed payments end up
    // last.
    if (a.isEmpty() != b.isEmpty()) return !a.isEmpty();
    const int order = QString::compare(a, b);
    if (order != 0) return order < 0;
    return std::nullopt;
}

// Compares two groups through one order of each: by name, then by guid, then by time and id. Two
// types that share a name therefore still stay apart.
bool paymentGroupBefore(const Order& a, const Order& b)
{
    if (const auto byName = nonEmptyFirst(completedPaymentDisplayName(a), completedPaymentDisplayName(b))) {
        return *byName;
    }
    if (const auto byIdentity = nonEmptyFirst(completedPaymentIdentity(a).value_or(QString()),
                                              completedPaymentIdentity(b).value_or(QString()))) {
        return *byIdentity;
    }
    return newerWithinPayment(a, b);
}

// The needle must already be in lower case, as only the text is folded here.
bool containsFolded(const std::optional<QString>& text, const QString& needle)
{
    return text && text->toLower().contains(needle);
}

} // namespace

std::optional<QString> completedPaymentIdentity(const Order& order)
{
    const QString guid = trimmedOr(order.paymentTypeGuid);
    if (guid.isEmpty()) return std::nullopt;
    return guid;
}

QString completedPaymentDisplayName(const Order& order)
{
    const QString name = trimmedOr(order.paymentTypeName);
    if (!name.isEmpty()) return name;
    return trimmedOr(order.paymentType);
}

std::optional<CompletedOrdersPaymentFilter> completedPaymentKind(const Order& order)
{
    const QString name = completedPaymentDisplayName(order).toLower();
    if (name.isEmpty()) return std::nullopt;
    const auto has = [&name](const char16_t* part) { return name.contains(QString::fromUtf16(part)); };
    // Cashless has to be tested before cash, because "безготівка" also contains "готів" and
    // "безнал" may go on to "безналичные".
    if (has(u"безготів") || has(u"безнал") || has(u"cashless")) return CompletedOrdersPaymentFilter::cashless;
    // "cash" must be the whole name, so that a longer name such as "cashback card" can still reach
    // the card test below.
    if (has(u"готів") || has(u"налич") || name == QLatin1String("cash")) return CompletedOrdersPaymentFilter::cash;
    if (has(u"платіж") || has(u"платеж") || has(u"карт") || has(u"card") || has(u"термінал")) {
        return CompletedOrdersPaymentFilter::paymentSystem;
    }
    return std::nullopt;
}

std::optional<QDateTime> parseCompletedTime(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Turns "yyyy-MM-dd HH:mm:ss" into the ISO form with a T; index 10 is the place right after
    // the date.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        // Local time lets callers compare calendar days directly; a text without an offset is read
        // as local already.
        if (dt.isValid()) return dt.toLocalTime();
    }
    return std::nullopt;
}

QDateTime completedSortKey(const Order& order)
{
    if (order.paidAt) {
        if (const auto paid = parseCompletedTime(*order.paidAt)) return *paid;
    }
    if (const auto created = parseCompletedTime(order.createdDate)) return *created;
    // An order with no readable time gets the epoch and so sorts after the dated ones, newest
    // being first.
    return QDateTime::fromMSecsSinceEpoch(0);
}

qint64 completedOrderTotalKopecks(const Order& order)
{
    return money::kopecksOf(order.sum.value_or(0)) + money::kopecksOf(order.serviceFee);
}

qint64 completedOrdersTotalKopecks(const QList<Order>& orders)
{
    qint64 total = 0;
    for (const Order& order : orders)
        total += completedOrderTotalKopecks(order);
    return total;
}

QString formatCompletedKopecks(qint64 kopecks, bool compact)
{
    const bool negative = kopecks < 0;
    // Adding one before negating avoids overflow for the smallest qint64, whose positive value
    // does not fit. For -150 this gives 149 + 1 = 150.
    const quint64 magnitude = negative ? quint64(-(kopecks + 1)) + 1 : quint64(kopecks);
    const QString digits = QString::number(magnitude / 100);
    const QString decimals = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A space goes in where the digits left are a multiple of three: "1234567" is split with 6
        // and then 3 left, giving "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.append(QLatin1Char(' '));
        grouped.append(digits.at(i));
    }
    QString out = negative ? QStringLiteral("-") + grouped : grouped;
    // Compact drops only zero kopecks: 123400 prints as "1 234", while 123450 keeps its decimals
    // as "1 234.50".
    if (!(compact && decimals == QLatin1String("00"))) out += QLatin1Char('.') + decimals;
    return out;
}

QString formatCompletedAmount(double amount, bool compact)
{
    return formatCompletedKopecks(money::kopecksOf(amount), compact);
}

QList<Order> sortCompletedOrdersByPayment(QList<Order> orders)
{
    QList<QList<Order>> groups;
    QHash<QString, qsizetype> groupOf;
    for (Order& order : orders) {
        const auto identity = completedPaymentIdentity(order);
        // An order without a guid forms a group of its own under its id. The prefixes keep a guid
        // "15" from meeting an order with id 15.
        const QString key =
            identity ? QStringLiteral("guid:") + *identity : QStringLiteral("missing:") + QString::number(order.id);
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            // The index is taken before the append, so it points at the group added next.
            groupOf.insert(key, groups.size());
            groups.append(QList<Order>{std::move(order)});
        } else {
            groups[*found].append(std::move(order));
        }
    }
    // The groups are sorted inside first, because the next sort judges each group by its first
    // order, which must be the newest. No group is empty, so first() is valid.
    for (QList<Order>& group : groups)
        std::stable_sort(group.begin(), group.end(), newerWithinPayment);
    std::stable_sort(groups.begin(), groups.end(), [](const QList<Order>& a, const QList<Order>& b) {
        return paymentGroupBefore(a.first(), b.first());
    });
    QList<Order> sorted;
    sorted.reserve(orders.size());
    for (QList<Order>& group : groups)
        sorted.append(std::move(group));
    return sorted;
}

QList<Order> prepareCompletedOrdersForShift(QList<Order> orders, const QList<OrderDetails>& details,
                                            const std::optional<QDateTime>& cashDate, const QString& roundingMethod)
{
    reconcileOrderSummaryAmounts(orders, details, roundingMethod);
    // An invalid day stands for no cash date.
    const QDate day = cashDate ? cashDate->toLocalTime().date() : QDate();
    QList<Order> kept;
    for (Order& order : orders) {
        if (!order.isComplete.value_or(false) || !order.paidAt) continue;
        const auto paid = parseCompletedTime(*order.paidAt);
        if (!paid) continue;
        // Both days are local. A payment at 22:30 UTC belongs to the next day where the offset is
        // +2 hours.
        if (day.isValid() && paid->date() != day) continue;
        kept.append(std::move(order));
    }
    return sortCompletedOrdersByPayment(std::move(kept));
}

QList<Order> filterCompletedOrders(const QList<Order>& orders, const QString& selectedPaymentTypeGuid,
                                   const QString& query, CompletedOrdersSearchMode mode)
{
    QList<Order> out;
    const QString selected = selectedPaymentTypeGuid.trimmed();
    for (const Order& order : orders) {
        // An order without a guid has no identity and never equals a selected type, so it is left
        // out once one is chosen.
        if (!selected.isEmpty() && completedPaymentIdentity(order) != selected) continue;
        out.append(order);
    }
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return out;
    switch (mode) {
    case CompletedOrdersSearchMode::table:
        out.removeIf([&needle](const Order& o) { return !o.table.toLower().contains(needle); });
        break;
    case CompletedOrdersSearchMode::number:
        out.removeIf([&needle](const Order& o) {
            return !containsFolded(o.number, needle) && !containsFolded(o.receiptNumber, needle) &&
                   !containsFolded(o.receiptNumberKkm, needle);
        });
        break;
    case CompletedOrdersSearchMode::sum: {
        QString number = needle;
        // Amounts are printed "1 000.50": any blank between the thousands, a no-break one included,
        // is no part of the figure.
        number.removeIf([](QChar c) { return c.isSpace(); });
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double least = number.toDouble(&ok);
        if (!ok || !std::isfinite(least)) break;
        // Whole kopecks on the order's side; the typed bound may carry more decimals than money has.
        const double leastKopecks = least * 100 - 1e-6;
        out.removeIf([leastKopecks](const Order& o) { return double(completedOrderTotalKopecks(o)) < leastKopecks; });
        break;
    }
    }
    return out;
}

QList<CompletedPaymentTypeOption> completedPaymentTypeOptions(const QList<Order>& orders)
{
    // Keeps the guids in the order first met, since QHash promises no order of its own.
    QList<QString> keys;
    QHash<QString, QList<Order>> byIdentity;
    for (const Order& order : orders) {
        const auto identity = completedPaymentIdentity(order);
        if (!identity) continue;
        if (!byIdentity.contains(*identity)) keys.append(*identity);
        byIdentity[*identity].append(order);
    }
    QList<CompletedPaymentTypeOption> options;
    for (const QString& key : keys) {
        QList<Order> group = byIdentity.value(key);
        std::stable_sort(group.begin(), group.end(), newerWithinPayment);
        // The newest order names the type, so after a renaming the latest name is shown beside the
        // count of all its orders.
        options.append({key, completedPaymentDisplayName(group.first()), int(group.size())});
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const CompletedPaymentTypeOption& a, const CompletedPaymentTypeOption& b) {
                         if (const auto byName = nonEmptyFirst(a.displayName, b.displayName)) return *byName;
                         // The keys are distinct, so types with equal names still get a fixed
                         // order.
                         return QString::compare(a.key, b.key) < 0;
                     });
    return options;
}

} // namespace zarn
