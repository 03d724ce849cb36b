/*
 * Compares two states of one order and describes the difference: lines that came or went, moved
 * quantities, and a changed comment, guest count or table. Lines are paired by guidIdentifier
 * through two hashes, so moving a line within the order counts as no change.
 */
#include "data/order_merge_summary.h"

#include <QHash>

#include <cmath>

namespace zarn {

bool OrderMergeSummary::isEmpty() const
{
    return added.isEmpty() && removed.isEmpty() && quantities.isEmpty() && !comment && !guests && !table;
}

void OrderMergeSummary::append(const OrderMergeSummary& later)
{
    added += later.added;
    removed += later.removed;
    quantities += later.quantities;
    // The oldest "before" stays and the newest "after" wins: guests 2 to 3 followed by 3 to 5
    // reads 2 to 5. The line lists above are simply joined.
    if (later.comment) comment = std::make_pair(comment ? comment->first : later.comment->first, later.comment->second);
    if (later.guests) guests = std::make_pair(guests ? guests->first : later.guests->first, later.guests->second);
    if (later.table) table = std::make_pair(table ? table->first : later.table->first, later.table->second);
    for (const QString& who : later.initiators) {
        if (!initiators.contains(who)) initiators.append(who);
    }
}

OrderMergeSummary summarizeOrderMerge(const OrderDetails& before, const OrderDetails& after)
{
    OrderMergeSummary summary;
    QHash<QString, const OrderDish*> old;
    for (const OrderDish& line : before.dishes)
        old.insert(line.guidIdentifier, &line);
    QHash<QString, const OrderDish*> now;
    for (const OrderDish& line : after.dishes) {
        now.insert(line.guidIdentifier, &line);
        const OrderDish* was = old.value(line.guidIdentifier);
        if (!was) {
            summary.added.append({line.name, line.quantity});
        } else if (std::abs(was->quantity - line.quantity) > 1e-9) {
            // Quantities are doubles, so a difference up to 1e-9 is rounding: 0.1 + 0.2 equals 0.3
            // here, while 1 against 1.5 is reported.
            summary.quantities.append({line.name, was->quantity, line.quantity});
        }
    }
    // Walking the old list, not the hash, keeps removed lines in their order on the bill.
    for (const OrderDish& line : before.dishes) {
        if (!now.contains(line.guidIdentifier)) summary.removed.append({line.name, line.quantity});
    }
    // An absent comment and a blank one both become "", so going from one to the other is no
    // change.
    const QString commentBefore = before.comment.value_or(QString()).trimmed();
    const QString commentAfter = after.comment.value_or(QString()).trimmed();
    if (commentBefore != commentAfter) summary.comment = std::make_pair(commentBefore, commentAfter);
    if (before.numberOfClients != after.numberOfClients) {
        summary.guests = std::make_pair(before.numberOfClients, after.numberOfClients);
    }
    if (before.table.id != after.table.id || before.table.number != after.table.number) {
        summary.table = std::make_pair(before.table.number, after.table.number);
    }
    return summary;
}

} // namespace zarn
