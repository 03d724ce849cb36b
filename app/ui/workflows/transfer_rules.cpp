/*
 * Does the arithmetic of moving part of an order's lines, and the rules for where they may go. The
 * staging object copies the dish lines once; after that, calls change just the staged amounts and
 * the two selections, and what remains is worked out from these on demand. The free functions keep
 * no state: they filter the orders and tables passed in, and one occupancy test serves the table
 * list, the status text and the new-order offer alike. A failed move ends here too, turned from an
 * exception into a log line and a notice.
 */
#include "ui/workflows/transfer_rules.h"

#include "model/money.h"
#include "network/api_errors.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>

namespace zarn {

// Lines of another kind are left out, so their guids are unknown to dishByGuid and stage refuses
// them.
OrderTransferStaging::OrderTransferStaging(const OrderDetails& order)
{
    for (const OrderDish& dish : order.dishes) {
        if (dish.kind == DishKind::dish) menuDishes_.append(dish);
    }
}

// The pointer leads into menuDishes_, which no method changes after construction. Null for an
// unknown guid.
const OrderDish* OrderTransferStaging::dishByGuid(const QString& guidIdentifier) const
{
    for (const OrderDish& dish : menuDishes_) {
        if (dish.guidIdentifier == guidIdentifier) return &dish;
    }
    return nullptr;
}

int OrderTransferStaging::indexOfStaged(const QString& id) const
{
    for (int i = 0; i < moved_.size(); ++i) {
        if (moved_.at(i).first == id) return i;
    }
    return -1;
}

double OrderTransferStaging::staged(const QString& guidIdentifier) const
{
    const int i = indexOfStaged(guidIdentifier);
    return i < 0 ? 0 : moved_.at(i).second;
}

double OrderTransferStaging::remaining(const OrderDish& line) const
{
    const double left = money::minus(line.quantity, staged(line.guidIdentifier));
    // The upper bound is raised to 0 because std::clamp needs its bounds in order: a line of
    // quantity -1 gets the range 0 … 0 and has nothing left.
    return std::clamp(left, 0.0, std::max(0.0, line.quantity));
}

bool OrderTransferStaging::canSelectSource(const OrderDish& line) const
{
    return line.printed && remaining(line) > kEpsilon;
}

// Unprinted lines count here although stage refuses them, so one with a quantity keeps this false
// even after stageAllPrinted. An order without dish lines gives true.
bool OrderTransferStaging::sourceEmpty() const
{
    return std::none_of(menuDishes_.cbegin(), menuDishes_.cend(),
                        [this](const OrderDish& line) { return remaining(line) > kEpsilon; });
}

bool OrderTransferStaging::anyPrintedRemaining() const
{
    return std::any_of(menuDishes_.cbegin(), menuDishes_.cend(),
                       [this](const OrderDish& line) { return line.printed && remaining(line) > kEpsilon; });
}

Json OrderTransferStaging::payloadLines() const
{
    Json lines = Json::array();
    for (const auto& [id, quantity] : moved_) {
        if (quantity <= kEpsilon) continue;
        Json entry = Json::object();
        entry["guidIdentifier"] = id.toStdString();
        entry["quantity"] = quantity;
        lines.push_back(std::move(entry));
    }
    return lines;
}

int OrderTransferStaging::pendingLineCount() const
{
    return int(std::count_if(moved_.cbegin(), moved_.cend(), [](const auto& e) { return e.second > kEpsilon; }));
}

double OrderTransferStaging::pendingQuantity() const
{
    double total = 0;
    for (const auto& entry : moved_)
        total = money::plus(total, entry.second);
    return total;
}

// Example: a line of 0.3334 asked for 0.333 would keep 0.0004, less than kSnap, so the entry
// becomes 0.3334. That is why the answer is the change in the entry and not the amount asked for.
double OrderTransferStaging::stage(const QString& guidIdentifier, double amount)
{
    const OrderDish* line = dishByGuid(guidIdentifier);
    // The negated greater-than refuses NaN as well; amount <= kEpsilon is false for NaN and would
    // let it pass.
    if (!line || !line->printed || !(amount > kEpsilon)) return 0;
    const double left = remaining(*line);
    if (!(left > kEpsilon)) return 0;
    // Rounding comes before the cap: 0.0004 becomes 0 and is refused below, and a request for 5
    // with 2 left takes 2.
    const double take = std::clamp(money::roundedTo(amount, money::kQuantityDecimals), 0.0, left);
    if (!(take > kEpsilon)) return 0;
    const int i = indexOfStaged(guidIdentifier);
    const double before = i < 0 ? 0 : moved_.at(i).second;
    double total = money::plus(before, take);
    if (money::minus(line->quantity, total) < kSnap) total = line->quantity;
    // A line staged again keeps its first place, and with it the order of the payload.
    if (i < 0) {
        moved_.append({guidIdentifier, total});
    } else {
        moved_[i].second = total;
    }
    return money::minus(total, before);
}

// Mirrors stage: with 0.3334 staged, taking back 0.333 would leave 0.0004, so the entry goes
// entirely and 0.3334 is answered. With 1 staged, taking 0.25 leaves 0.75 and answers 0.25.
double OrderTransferStaging::unstage(const QString& guidIdentifier, double amount)
{
    const int i = indexOfStaged(guidIdentifier);
    const double have = i < 0 ? 0 : moved_.at(i).second;
    if (!(have > kEpsilon) || !(amount > kEpsilon)) return 0;
    const double take = std::clamp(money::roundedTo(amount, money::kQuantityDecimals), 0.0, have);
    if (!(take > kEpsilon)) return 0;
    const double left = money::minus(have, take);
    if (left >= kSnap) {
        moved_[i].second = left;
        return take;
    }
    moved_.removeAt(i);
    // Without this the guid would stay ticked in the target with nothing staged behind it, and
    // toggleTarget could not untick it.
    selTarget_.removeAll(guidIdentifier);
    return have;
}

void OrderTransferStaging::stageAllPrinted()
{
    for (const OrderDish& line : menuDishes_) {
        if (line.printed) stage(line.guidIdentifier, remaining(line));
    }
    // stage leaves the ticks alone, and toggleSource ignores a line with nothing remaining, so the
    // ticks are dropped here.
    selSource_.clear();
}

void OrderTransferStaging::clearPending()
{
    moved_.clear();
    selTarget_.clear();
}

void OrderTransferStaging::toggleSource(const OrderDish& line)
{
    if (!canSelectSource(line)) return;
    if (!selSource_.removeOne(line.guidIdentifier)) selSource_.append(line.guidIdentifier);
}

void OrderTransferStaging::toggleTarget(const QString& guidIdentifier)
{
    if (!(staged(guidIdentifier) > kEpsilon)) return;
    if (!selTarget_.removeOne(guidIdentifier)) selTarget_.append(guidIdentifier);
}

void OrderTransferStaging::preselect(const QStringList& guidIdentifiers)
{
    for (const QString& id : guidIdentifiers) {
        const OrderDish* line = dishByGuid(id);
        if (line && canSelectSource(*line) && !selSource_.contains(id)) selSource_.append(id);
    }
}

namespace transfer {

namespace {

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Wider than the test for a target: the source order, one with a pending sync and a printed one
// occupy the table too, so an occupied table may have no order to move into.
bool occupies(const OrderDetails& order, int tableNumber)
{
    return order.table.number == tableNumber && !order.isComplete && blank(order.paidAt) && !order.markForDeletion;
}

} // namespace

bool isValidExistingTransferTargetOrder(const OrderDetails& order, qint64 sourceOrderId, int tableNumber)
{
    return order.table.number == tableNumber && order.id != sourceOrderId && order.id >= 1 &&
           !order.guid.trimmed().isEmpty() && !order.isComplete && blank(order.paidAt) &&
           !order.syncPending.value_or(false) && !order.markForDeletion && !order.isPrinted.value_or(false);
}

QList<OrderDetails> validExistingTransferTargetOrders(const QList<OrderDetails>& orders, qint64 sourceOrderId,
                                                      int tableNumber)
{
    QList<OrderDetails> out;
    for (const OrderDetails& order : orders) {
        if (isValidExistingTransferTargetOrder(order, sourceOrderId, tableNumber)) out.append(order);
    }
    return out;
}

QList<OrderDetails> occupyingOrders(const QList<OrderDetails>& orders, int tableNumber)
{
    QList<OrderDetails> out;
    for (const OrderDetails& order : orders) {
        if (occupies(order, tableNumber)) out.append(order);
    }
    return out;
}

QList<OrderTable> visibleTables(const QList<OrderTable>& tables, const QList<OrderDetails>& orders,
                                const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<OrderTable> out;
    for (const OrderTable& table : tables) {
        const bool occupied = std::any_of(orders.cbegin(), orders.cend(),
                                          [&table](const OrderDetails& o) { return occupies(o, table.number); });
        if (!occupied) continue;
        // The query matches anywhere: "1" finds tables 1, 10 and 21. Free tables never get this
        // far; newOrderTableFor offers them.
        if (!q.isEmpty() && !QString::number(table.number).contains(q) && !table.name.toLower().contains(q)) continue;
        out.append(table);
    }
    std::stable_sort(out.begin(), out.end(), [](const OrderTable& a, const OrderTable& b) {
        if (a.number != b.number) return a.number < b.number;
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return out;
}

// The whole query must be the number: "12" is tried, "12a" is not. If several entries share it,
// one without a guid is passed over for the next, while an occupied number ends the search at
// once.
std::optional<OrderTable> newOrderTableFor(const QList<OrderTable>& tables, const QList<OrderDetails>& orders,
                                           const QString& query)
{
    const QString q = query.trimmed();
    bool ok = false;
    const int number = q.toInt(&ok);
    if (q.isEmpty() || !ok) return std::nullopt;
    for (const OrderTable& table : tables) {
        if (table.number != number) continue;
        if (!occupyingOrders(orders, number).isEmpty()) return std::nullopt;
        if (blank(table.guid)) continue;
        return table;
    }
    return std::nullopt;
}

// A table that holds just the source order is occupied yet has 0 valid targets, so occupancy is
// tested before the count.
QString tableStatus(const QList<OrderDetails>& orders, qint64 sourceOrderId, int tableNumber)
{
    if (occupyingOrders(orders, tableNumber).isEmpty()) return QStringLiteral("Вільний");
    const qsizetype valid = validExistingTransferTargetOrders(orders, sourceOrderId, tableNumber).size();
    if (valid == 0) return QStringLiteral("Тільки нове замовлення");
    if (valid == 1) return QStringLiteral("1 доступне замовлення");
    return QStringLiteral("%1 доступні замовлення").arg(valid);
}

QColor parseStripeColor(const QString& text, const QColor& fallback)
{
    const QStringList pieces = text.split(QLatin1Char(','));
    QList<int> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        const int value = piece.trimmed().toInt(&ok);
        if (!ok) return fallback;
        numbers.append(value);
    }
    // Pieces after the third are ignored but must parse: "10,20,30,40" gives 10, 20, 30, while
    // "10,20,30,x" has already returned the fallback.
    if (numbers.size() < 3) return fallback;
    for (int i = 0; i < 3; ++i) {
        if (numbers.at(i) < 0 || numbers.at(i) > 255) return fallback;
    }
    if (numbers.at(0) >= 250 && numbers.at(1) >= 250 && numbers.at(2) >= 250) return fallback;
    return QColor(numbers.at(0), numbers.at(1), numbers.at(2));
}

// Takes the exception by reference so that the casts see its real type. For a conflict the order
// of the tests matters: a pending sync, then the closed code, then the exception's own message,
// with a fixed text if that is missing or empty.
FailureReport moveFailure(const std::exception& error)
{
    if (const auto* invalid = dynamic_cast<const ApiValidationException*>(&error)) {
        const QString message = invalid->message.value_or(QString());
        // A single arg call fills both places in one pass; chained calls would take a %1 or %2
        // inside the code for a place to fill.
        return {
            QStringLiteral("order_transfer: movePositions validation %1 %2")
                .arg(invalid->code.value_or(QStringLiteral("null")), invalid->message.value_or(QStringLiteral("null"))),
            message.isEmpty() ? QStringLiteral("Перевірте вибрані позиції та кількість") : message};
    }
    if (const auto* conflict = dynamic_cast<const VersionConflictException*>(&error)) {
        const QString log = QStringLiteral("order_transfer: movePositions conflict %1 %2")
                                .arg(conflict->code.value_or(QStringLiteral("null")),
                                     conflict->message.value_or(QStringLiteral("null")));
        if (conflict->isSyncPending())
            return {log, QStringLiteral("Замовлення вже обробляється. Дочекайтеся завершення синхронізації.")};
        if (conflict->code == QStringLiteral("ORDER_CLOSED"))
            return {log, QStringLiteral("Замовлення вже закрите та недоступне для перенесення.")};
        const QString message = conflict->message.value_or(QString());
        return {log, message.isEmpty() ? QStringLiteral("Замовлення змінилося. Оновіть його та повторіть перенесення.")
                                       : message};
    }
    return {QStringLiteral("order_transfer: movePositions error %1").arg(errorText(error)),
            QStringLiteral("Не вдалося перенести")};
}

QString tableNumberText(const OrderDetails& order)
{
    if (order.fullTableNumber && !order.fullTableNumber->trimmed().isEmpty()) return order.fullTableNumber->trimmed();
    return QString::number(order.table.number);
}

} // namespace transfer

} // namespace zarn
