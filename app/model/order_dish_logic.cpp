/*
 * Holds the editing rules for the dish lines of an order. Functions that take an OrderDish change
 * one line with its attachments and recompute the sum; functions that take OrderDetails build on
 * them and also look after line indices and excise stamps. Two lines can join when sameDishSlot
 * accepts them; mergeInto then adds quantity and attachments, the stamps are pointed at the
 * surviving line, and a line absorbed from the order is removed last, because removal shifts the
 * indices. Stamps refer to a line only through its guidIdentifier, so a change of identity has to
 * be carried over to them.
 */
#include "model/order_dish_logic.h"

#include "model/money.h"
#include "platform/uuid.h"

#include <QSet>

#include <algorithm>

namespace zarn {

namespace {

// Whole kopecks, rounded once from the decimals the price and the quantity stand for: the line
// shows, adds up and is sent as the same figure.
void recomputeSum(OrderDish& line)
{
    line.sum = money::lineSum(line.price, line.quantity);
}

// A copy of an attachment for another line: new identity, owned by and belonging to the guest of that line.
OrderDish attachmentCopy(const OrderDish& source, DishKind kind, const OrderDish& owner, double quantity)
{
    // The copy goes through JSON so that fromJson can build it as the requested kind. The steps
    // below then replace identity, owner, guest and quantity, and the sum comes last because it
    // depends on the new quantity.
    OrderDish copy = OrderDish::fromJson(source.toJson(), kind);
    copy.guidIdentifier = platform::newUuid();
    copy.guidOwner = owner.guidIdentifier;
    copy.clientsNumber = owner.clientsNumber;
    copy.quantity = quantity;
    recomputeSum(copy);
    return copy;
}

// Attachments are matched by guidNomenclature, not by guidIdentifier, so choosing the same
// modifier twice gives one entry with quantity 2. A first choice starts at 1, whatever quantity
// the passed attachment carries.
void attach(std::vector<OrderDish>& list, DishKind kind, const OrderDish& line, const OrderDish& attachment)
{
    for (OrderDish& existing : list) {
        if (existing.guidNomenclature == attachment.guidNomenclature) {
            incrementDish(existing);
            return;
        }
    }
    // The rest of the attachment (course, printed, takeaway) stays as it came.
    list.push_back(attachmentCopy(attachment, kind, line, 1));
}

// Removes the whole entry, whatever its quantity, and stops at the first match.
bool removeById(std::vector<OrderDish>& list, const QString& guidIdentifier)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const OrderDish& a) { return a.guidIdentifier == guidIdentifier; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Adds full quantities, unlike attach, which adds one. With A×1 in the target and A×2, B×1 in the
// source, the result is A×3 and B×1. The target is searched again for each source entry, so a
// nomenclature repeated in the source joins the entry appended a moment before.
void mergeList(std::vector<OrderDish>& target, DishKind kind, const OrderDish& targetLine,
               const std::vector<OrderDish>& source)
{
    for (const OrderDish& attachment : source) {
        const auto same = std::find_if(target.begin(), target.end(), [&](const OrderDish& a) {
            return a.guidNomenclature == attachment.guidNomenclature;
        });
        if (same != target.end()) {
            same->quantity = money::plus(same->quantity, attachment.quantity);
            recomputeSum(*same);
        } else {
            target.push_back(attachmentCopy(attachment, kind, targetLine, attachment.quantity));
        }
    }
}

int countOf(const AttachmentCounts& counts, const QString& guidIdentifier)
{
    return counts.value(guidIdentifier, 0);
}

// A repeat is a new ticket: nothing of the old one's kitchen and receipt marks may come along, or
// the kitchen and the oncoming reprint take it for the dish already sent.
void clearSentMarks(OrderDish& line)
{
    line.printed = false;
    line.cashReceiptPrinted = false;
    line.submittedAt.reset();
    line.readyAt.reset();
}

// The count becomes the quantity of the copy, and the source list stays untouched. Attachments
// with no count, or a count of zero or less, are left out.
void copyCounted(std::vector<OrderDish>& target, DishKind kind, const OrderDish& targetLine,
                 const std::vector<OrderDish>& source, const AttachmentCounts& counts, bool autoDefer)
{
    for (const OrderDish& attachment : source) {
        const int n = countOf(counts, attachment.guidIdentifier);
        if (n <= 0) continue;
        OrderDish copy = attachmentCopy(attachment, kind, targetLine, n);
        clearSentMarks(copy);
        // Attachments have a course of their own, so deferring the line alone would leave them on
        // the source's course.
        if (autoDefer) copy.orderOfSubmission = 0;
        target.push_back(std::move(copy));
    }
}

// Moves counted attachments instead of copying them: what the target gains is subtracted from the
// source. For a modifier of quantity 3 and a count of 2, the target gets 2 and the source keeps 1.
void splitCounted(std::vector<OrderDish>& target, DishKind kind, const OrderDish& targetLine,
                  std::vector<OrderDish>& source, const AttachmentCounts& counts)
{
    const std::vector<OrderDish> snapshot = source;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const int n = countOf(counts, snapshot[i].guidIdentifier);
        if (n <= 0) continue;
        target.push_back(attachmentCopy(snapshot[i], kind, targetLine, n));
        source[i].quantity = money::minus(source[i].quantity, n);
        recomputeSum(source[i]);
    }
    // Used-up entries are erased only after the loop, because the loop relies on source[i] and
    // snapshot[i] being the same attachment.
    std::erase_if(source, [](const OrderDish& a) { return a.quantity <= 0; });
}

// The test is not symmetric: a is the line that would absorb x, and only a has to be unsaved and
// unprinted. Attachments are not compared, so lines with different modifiers still match and their
// attachments are added together afterwards.
bool sameDishSlot(const OrderDish& a, const OrderDish& x)
{
    return a.guid == x.guid && a.clientsNumber == x.clientsNumber && a.orderOfSubmission == x.orderOfSubmission &&
           !a.isSaved && !a.printed;
}

qsizetype stampCount(const OrderDetails& order, const QString& guidIdentifier)
{
    return std::count_if(order.orderExciseMarks.begin(), order.orderExciseMarks.end(),
                         [&](const OrderExciseMark& m) { return m.markIdentifier == guidIdentifier; });
}

// A line absorbed by another takes its stamps along: each stamp stands for one of its units.
void repointStamps(OrderDetails& order, const QString& from, const QString& to)
{
    if (from == to) return;
    for (OrderExciseMark& m : order.orderExciseMarks) {
        if (m.markIdentifier == from) m.markIdentifier = to;
    }
}

// Units split off a line take as many of its stamps, the last ones first; a line left without
// units gives all its stamps away.
void moveStamps(OrderDetails& order, const QString& from, const QString& to, qsizetype units, bool all)
{
    qsizetype left = all ? stampCount(order, from) : std::min(units, stampCount(order, from));
    for (qsizetype i = order.orderExciseMarks.size() - 1; i >= 0 && left > 0; --i) {
        OrderExciseMark& m = order.orderExciseMarks[i];
        if (m.markIdentifier != from) continue;
        m.markIdentifier = to;
        --left;
    }
}

// Points the listed attachments at a new owner; their own identifiers stay as they are.
void reown(std::vector<OrderDish>& list, const OrderDish& owner)
{
    for (OrderDish& a : list)
        a.guidOwner = owner.guidIdentifier;
}

} // namespace

void incrementDish(OrderDish& line)
{
    line.quantity = money::plus(line.quantity, 1);
    recomputeSum(line);
}

void decrementDish(OrderDish& line)
{
    line.quantity = money::minus(line.quantity, 1);
    recomputeSum(line);
}

void setDishQuantity(OrderDish& line, double quantity)
{
    line.quantity = quantity;
    recomputeSum(line);
}

void attachModifier(OrderDish& line, const OrderDish& modifier)
{
    attach(line.modifiers, DishKind::modifier, line, modifier);
}

void attachCondition(OrderDish& line, const OrderDish& condition)
{
    attach(line.conditions, DishKind::condition, line, condition);
}

bool removeModifier(OrderDish& line, const QString& guidIdentifier)
{
    return removeById(line.modifiers, guidIdentifier);
}

bool removeCondition(OrderDish& line, const QString& guidIdentifier)
{
    return removeById(line.conditions, guidIdentifier);
}

void mergeAttachments(OrderDish& target, const OrderDish& source)
{
    mergeList(target.modifiers, DishKind::modifier, target, source.modifiers);
    mergeList(target.conditions, DishKind::condition, target, source.conditions);
}

void mergeInto(OrderDish& target, const OrderDish& moved)
{
    target.quantity = money::plus(target.quantity, moved.quantity);
    recomputeSum(target);
    mergeAttachments(target, moved);
}

// Both checks against x are needed: the address covers x being an element of the list, the
// identifier covers x being a separate copy of one.
qsizetype findMergeTarget(const QList<OrderDish>& lines, const OrderDish& x)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const OrderDish& line = lines[i];
        if (&line == &x || line.guidIdentifier == x.guidIdentifier) continue;
        if (sameDishSlot(line, x)) return i;
    }
    return -1;
}

qsizetype findSameDish(const QList<OrderDish>& lines, const QList<qsizetype>& shown, const OrderDish& x)
{
    for (const qsizetype i : shown) {
        if (i < 0 || i >= lines.size()) continue;
        if (sameDishSlot(lines[i], x)) return i;
    }
    return -1;
}

// Attachments are cleared first and then rebuilt from the counts, with the new line as owner; they
// take its identifier and guest number, so the line must be set up before copyCounted runs. The
// course is 0 with auto-defer and 1 otherwise, whatever course the source had.
OrderDish duplicateDishWithCounts(const OrderDish& source, int dishCount, const AttachmentCounts& modifierCounts,
                                  const AttachmentCounts& conditionCounts, bool autoDefer)
{
    OrderDish line = source.copy();
    line.modifiers.clear();
    line.conditions.clear();
    clearSentMarks(line);
    line.isSaved = false;
    line.takeaway = false;
    line.orderOfSubmission = autoDefer ? 0 : 1;
    setDishQuantity(line, dishCount);
    copyCounted(line.modifiers, DishKind::modifier, line, source.modifiers, modifierCounts, autoDefer);
    copyCounted(line.conditions, DishKind::condition, line, source.conditions, conditionCounts, autoDefer);
    return line;
}

OrderDish transferDishToGuest(OrderDish& source, int dishCount, int guestNumber, const AttachmentCounts& modifierCounts,
                              const AttachmentCounts& conditionCounts)
{
    OrderDish line = source.copy();
    line.modifiers.clear();
    line.conditions.clear();
    // Must be set before the attachments are split, since their copies take the guest number from
    // the line.
    line.clientsNumber = guestNumber;
    // Never more than the line holds: a count of whole units at least the quantity of a weighed
    // line moves all of it (2 for 1.5 kg moves 1.5 kg).
    setDishQuantity(line, std::min<double>(dishCount, source.quantity));
    splitCounted(line.modifiers, DishKind::modifier, line, source.modifiers, modifierCounts);
    splitCounted(line.conditions, DishKind::condition, line, source.conditions, conditionCounts);
    // Subtracts what the line actually received, not dishCount, so a capped count leaves exactly
    // zero: 1.5 minus 1.5, not 1.5 minus 2.
    setDishQuantity(source, money::minus(source.quantity, line.quantity));
    if (source.quantity <= 0) {
        // What is left of the source's attachments travels with the moved part.
        mergeAttachments(line, source);
        source.modifiers.clear();
        source.conditions.clear();
    }
    return line;
}

void prepareNewLine(const OrderDetails& order, OrderDish& line)
{
    // Only switches takeaway on; a flag already set on the line survives in an order of another
    // category.
    if (order.orderCategory && order.orderCategory->takeaway) line.takeaway = true;
    if (order.autoDeferNewLines()) {
        line.printed = false;
        line.orderOfSubmission = 0;
        for (auto* list : {&line.modifiers, &line.conditions}) {
            for (OrderDish& a : *list) {
                a.printed = false;
                a.orderOfSubmission = 0;
            }
        }
    }
}

qsizetype placeNewLine(OrderDetails& order, const OrderDish& line, const QList<qsizetype>& shown, bool freePrice)
{
    // A free-price line keeps its own typed price, so it never joins another line.
    const qsizetype same = freePrice ? -1 : findSameDish(order.dishes, shown, line);
    if (same < 0) {
        order.dishes.append(line);
        return order.dishes.size() - 1;
    }
    OrderDish& s = order.dishes[same];
    // The new line counts as one unit here, while its attachments are added with their full
    // quantities.
    incrementDish(s);
    mergeAttachments(s, line);
    repointStamps(order, line.guidIdentifier, s.guidIdentifier);
    return same;
}

OrderDish newUnitOfSavedLine(const OrderDish& saved)
{
    OrderDish line = saved.copy();
    line.isSaved = false;
    line.modifiers.clear();
    line.conditions.clear();
    setDishQuantity(line, 1);
    return line;
}

// The index must be valid. A single stamp goes away together with the unit. A quantity above 1
// drops by one, so 1.5 becomes 0.5; at 1 or below the whole line is removed, so the quantity never
// reaches zero or less here.
DecrementOutcome decrementLine(OrderDetails& order, qsizetype index)
{
    OrderDish& line = order.dishes[index];
    if (line.isSaved) return DecrementOutcome::unchanged;
    if (stampCount(order, line.guidIdentifier) >= 2) return DecrementOutcome::needsExciseFlow;
    const auto stamp = std::find_if(order.orderExciseMarks.begin(), order.orderExciseMarks.end(),
                                    [&](const OrderExciseMark& m) { return m.markIdentifier == line.guidIdentifier; });
    if (stamp != order.orderExciseMarks.end()) order.orderExciseMarks.erase(stamp);
    if (line.quantity > 1) {
        decrementDish(line);
        return DecrementOutcome::decremented;
    }
    order.dishes.removeAt(index);
    return DecrementOutcome::removed;
}

bool removeUnsavedLine(OrderDetails& order, qsizetype index)
{
    const OrderDish& line = order.dishes[index];
    if (line.isSaved) return false;
    const QString id = line.guidIdentifier;
    // Removing the line would not remove its stamps, which know it only by identifier, so they are
    // deleted along with it.
    order.orderExciseMarks.removeIf([&](const OrderExciseMark& m) { return m.markIdentifier == id; });
    order.dishes.removeAt(index);
    return true;
}

qsizetype changeCourse(OrderDetails& order, qsizetype index, int course)
{
    OrderDish& line = order.dishes[index];
    // Set before the search for a merge target, which compares courses and has to see the new one.
    line.orderOfSubmission = course;
    line.takeaway = false; // the attachments keep their own course
    // A saved line (a deferred one may get a course) is part of the order on the server: it leaves
    // only through a deletion with a reason, never by being joined into another line.
    if (line.isSaved) return index;
    const qsizetype target = findMergeTarget(order.dishes, line);
    if (target < 0) return index;
    mergeInto(order.dishes[target], order.dishes[index]);
    repointStamps(order, order.dishes[index].guidIdentifier, order.dishes[target].guidIdentifier);
    order.dishes.removeAt(index);
    // Removing the line shifts later ones down by one: with index 1 and target 3 the result is 2,
    // while target 0 stays 0.
    return target > index ? target - 1 : target;
}

qsizetype moveLineToGuest(OrderDetails& order, qsizetype index, int dishCount, int guestNumber,
                          const AttachmentCounts& modifierCounts, const AttachmentCounts& conditionCounts)
{
    OrderDish& line = order.dishes[index];
    const auto allCounted = [](const std::vector<OrderDish>& list, const AttachmentCounts& counts) {
        return std::all_of(list.begin(), list.end(),
                           [&](const OrderDish& a) { return countOf(counts, a.guidIdentifier) >= a.quantity; });
    };
    // A line counts as moved whole only if its attachments are fully counted too; a missing count
    // is 0 and fails for a positive quantity. A whole move keeps the line's identity, so its
    // stamps need no change unless it joins another line.
    const bool whole = dishCount >= line.quantity && allCounted(line.modifiers, modifierCounts) &&
                       allCounted(line.conditions, conditionCounts);
    if (whole) {
        line.clientsNumber = guestNumber;
        for (auto* list : {&line.modifiers, &line.conditions}) {
            for (OrderDish& a : *list)
                a.clientsNumber = guestNumber;
        }
        const qsizetype target = findMergeTarget(order.dishes, line);
        if (target < 0) return index;
        mergeInto(order.dishes[target], order.dishes[index]);
        repointStamps(order, order.dishes[index].guidIdentifier, order.dishes[target].guidIdentifier);
        order.dishes.removeAt(index);
        return target > index ? target - 1 : target;
    }

    const OrderDish moved = transferDishToGuest(line, dishCount, guestNumber, modifierCounts, conditionCounts);
    // Read before the removal below, after which the reference to the line must not be used.
    const bool emptied = line.quantity <= 0;
    // Stamps go to the moved part first; if mergeOrAppend then joins it to another line, it passes
    // them on from there.
    moveStamps(order, line.guidIdentifier, moved.guidIdentifier, dishCount, emptied);
    if (emptied) order.dishes.removeAt(index);
    // Runs after the emptied line is gone, so the returned index needs no correction.
    return mergeOrAppend(order, moved);
}

OrderDish repeatedLine(const OrderDetails& order, const OrderDish& source, int dishCount,
                       const AttachmentCounts& modifierCounts, const AttachmentCounts& conditionCounts,
                       const MenuDish* menuDish)
{
    OrderDish line =
        duplicateDishWithCounts(source, dishCount, modifierCounts, conditionCounts, order.autoDeferNewLines());
    if (menuDish) {
        // Built only for its lists of available attachments. They belong to this temporary line,
        // so reown below hands them to the repeat.
        const OrderDish fresh = OrderDish::fromMenuDish(*menuDish, line.clientsNumber);
        line.guid = menuDish->guid;
        line.availableModifiers = fresh.availableModifiers;
        line.availableConditions = fresh.availableConditions;
        reown(line.availableModifiers, line);
        reown(line.availableConditions, line);
    } else {
        line.availableModifiers.clear();
        line.availableConditions.clear();
    }
    return line;
}

// The line is expected to be outside the order's list; a line there with the same guidIdentifier
// is not taken as a target.
qsizetype mergeOrAppend(OrderDetails& order, const OrderDish& line)
{
    const qsizetype target = findMergeTarget(order.dishes, line);
    if (target >= 0) {
        mergeInto(order.dishes[target], line);
        repointStamps(order, line.guidIdentifier, order.dishes[target].guidIdentifier);
        return target;
    }
    order.dishes.append(line);
    return order.dishes.size() - 1;
}

// Works by difference: if the server has 2 units of a line and the order now has 5, a new line of
// 3 is kept. Lines with an equal or smaller quantity leave nothing. Both lists are replaced at the
// end, so stamps not collected on the way are dropped.
void keepUnsavedPart(OrderDetails& order, const OrderDetails* serverVersion)
{
    // Holds pointers into serverVersion's lines, so that list must not change while the loop below
    // runs.
    QHash<QString, const OrderDish*> serverLines;
    QSet<QString> serverStamps;
    if (serverVersion) {
        for (const OrderDish& line : serverVersion->dishes)
            serverLines.insert(line.guidIdentifier, &line);
        // Barcodes are compared in upper case on both sides, so a difference in letter case does
        // not make a stamp look new.
        for (const OrderExciseMark& m : serverVersion->orderExciseMarks)
            serverStamps.insert(m.barcode.toUpper());
    }
    QList<OrderDish> kept;
    QList<OrderExciseMark> stamps;
    for (const OrderDish& line : std::as_const(order.dishes)) {
        // The server's version says which lines it has: a merge may have left a flag behind.
        const OrderDish* before = serverLines.value(line.guidIdentifier);
        if (serverVersion ? !before : !line.isSaved) {
            kept.append(line);
            kept.last().isSaved = false;
            for (const OrderExciseMark& m : std::as_const(order.orderExciseMarks)) {
                if (m.markIdentifier == line.guidIdentifier) stamps.append(m);
            }
            continue;
        }
        // The small tolerance keeps floating-point noise from producing a line of almost nothing.
        // Without a server version there is no earlier quantity to compare, so saved lines end
        // here.
        if (!before || line.quantity - before->quantity <= 1e-6) continue;
        OrderDish added = newUnitOfSavedLine(line);
        clearSentMarks(added);
        setDishQuantity(added, line.quantity - before->quantity);
        for (const OrderExciseMark& m : std::as_const(order.orderExciseMarks)) {
            if (m.markIdentifier == line.guidIdentifier && !serverStamps.contains(m.barcode.toUpper())) {
                // The added units form a line with its own identifier, so their stamps are
                // recorded under that one. Stamps the server already knows belong to the units it
                // already has.
                stamps.append({added.guidIdentifier, m.barcode});
            }
        }
        kept.append(added);
    }
    order.dishes = kept;
    order.orderExciseMarks = stamps;
}

} // namespace zarn
