/*
 * Turns an order's flags, lines and amounts into what the order screen shows and which commands it
 * allows. The functions keep no state between calls: they work from the order, employee or edit
 * state passed in and return a new value. isReadOnly is the common gate for discounting, moving
 * positions, starting a precheck and saving, while lockStateFor and readOnlyNoticeFor reduce the
 * same three flags to one reason. Lines are sorted into sections by displayGroupOf and ordered by
 * displayedLineIndices, which have to agree on how a line is classified.
 */
#include "ui/order/order_screen_rules.h"

#include "model/order_amounts.h"

#include <algorithm>
#include <cmath>

namespace zarn::order_screen {

bool isReadOnly(const OrderDetails& order)
{
    // An unset optional flag counts as false. The result is true exactly when lockStateFor returns
    // something other than none, so a new locking flag belongs in both.
    return order.isComplete || order.syncPending.value_or(false) || order.isPrinted.value_or(false);
}

V2OrderLockState lockStateFor(const OrderDetails& order)
{
    // Several flags can be set at once and the first match wins: syncing, then closed, then
    // precheck. A completed order with a printed precheck therefore reports closed.
    if (order.syncPending.value_or(false)) return V2OrderLockState::syncing;
    if (order.isComplete) return V2OrderLockState::closed;
    if (order.isPrinted.value_or(false)) return V2OrderLockState::precheck;
    return V2OrderLockState::none;
}

QString readOnlyNoticeFor(const OrderDetails& order)
{
    if (order.syncPending.value_or(false)) return QStringLiteral("Замовлення обробляється — зачекайте кілька секунд");
    if (order.isComplete) return QStringLiteral("Замовлення закрито/проведено — редагування недоступне");
    // Reached by elimination, so call this only when isReadOnly is true; an editable order would
    // get the precheck text too.
    return QStringLiteral("Зроблено Пречек — редагування лише через адміністратора");
}

QString lockBannerText(V2OrderLockState state)
{
    switch (state) {
    case V2OrderLockState::none:
        return {};
    case V2OrderLockState::syncing:
        return QStringLiteral("Замовлення обробляється — зачекайте кілька секунд…");
    case V2OrderLockState::precheck:
        return QStringLiteral("Зроблено Пречек — редагування лише через адміністратора");
    case V2OrderLockState::closed:
        return QStringLiteral("Замовлення закрито / проведено — лише перегляд");
    }
    return {};
}

QString guestWord(int n)
{
    // The last two digits are needed to single out the teens: 21 gives "гість" and 22 "гості", but
    // 11 and 112 both give "гостей". The sign is dropped first.
    const int lastTwo = std::abs(n) % 100;
    const int last = lastTwo % 10;
    if (last == 1 && lastTwo != 11) return QStringLiteral("гість");
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return QStringLiteral("гості");
    return QStringLiteral("гостей");
}

QString guestsPhrase(int n)
{
    if (n < 1) return QStringLiteral("без гостей");
    return QStringLiteral("%1 %2").arg(n).arg(guestWord(n));
}

QString orderHeaderSubtitle(const OrderDetails& order)
{
    // An order without a positive id, or whose number is empty or the literal text "number", is
    // shown as new, and its guest count is left out.
    if (order.id <= 0 || order.number.isEmpty() || order.number == QLatin1String("number")) {
        return QStringLiteral("Новий · щойно створений");
    }
    // Passing both values to one arg call replaces them in a single pass, so a percent sign inside
    // the order number is not taken for a placeholder.
    return QStringLiteral("№ %1 · %2").arg(order.number, guestsPhrase(order.numberOfClients));
}

QString tableLabel(const OrderDetails& order)
{
    // A full number made only of whitespace falls back to the numeric one.
    if (order.fullTableNumber && !order.fullTableNumber->trimmed().isEmpty()) return order.fullTableNumber->trimmed();
    return QString::number(order.table.number);
}

int displayGroupOf(const OrderDish& line)
{
    // The order of tests matters: a takeaway line already printed belongs to -3, not -2. Keep it
    // the same as in the sort key of displayedLineIndices, or a section's lines would no longer
    // stand together.
    if (line.printed) return -3;
    if (line.takeaway) return -2;
    if (line.orderOfSubmission == 0) return -1;
    return static_cast<int>(line.orderOfSubmission);
}

QString groupHeaderText(int group)
{
    switch (group) {
    case -3:
        return QStringLiteral("Відправлені на кухню");
    case -2:
        return QStringLiteral("На виніс");
    case -1:
        return QStringLiteral("Відкладені");
    default:
        return QStringLiteral("Подача %1").arg(group);
    }
}

QList<qsizetype> displayedLineIndices(const OrderDetails& order, int guest)
{
    QList<qsizetype> shown;
    shown.reserve(order.dishes.size());
    for (qsizetype i = 0; i < order.dishes.size(); ++i) {
        if (guest == 0 || order.dishes.at(i).clientsNumber == guest) shown.append(i);
    }
    // Courses by number first, then the three bands: takeaway, deferred, already sent.
    const auto key = [&order](qsizetype i) -> std::pair<int, double> {
        // The first part of the key is the band, the second the course within band 0. Lines with
        // course 2, printed, course 1 and deferred, at indices 0 to 3, come out as 2, 0, 3, 1.
        const OrderDish& line = order.dishes.at(i);
        if (line.printed) return {3, 0};
        if (line.takeaway) return {1, 0};
        if (line.orderOfSubmission == 0) return {2, 0};
        return {0, line.orderOfSubmission};
    };
    std::stable_sort(shown.begin(), shown.end(), [&key](qsizetype a, qsizetype b) { return key(a) < key(b); });
    return shown;
}

double sumForDishes(const OrderDetails& order)
{
    // The order's own sum must not stand in for the lines here, so an order without lines counts
    // only its markup and discount.
    OrderDetails copy;
    // Only these fields reach the calculation; the rest of the copy keeps its defaults. If
    // calculateOrderAmounts comes to depend on another field, it has to be copied here as well.
    copy.dishes = order.dishes;
    copy.sum = 0;
    copy.amountDiscountDocument = order.amountDiscountDocument;
    copy.amountMarkupDocument = order.amountMarkupDocument;
    return money::fromKopecks(calculateOrderAmounts(copy, QString()).sumKopecks());
}

QString formatMoney(double amount)
{
    return money::formatKopecks(money::kopecksOf(amount));
}

QString formatQuantity(double quantity)
{
    // A weight shows the grams it carries: 0.345 stays 0.345, 1.5 reads 1.50.
    const std::optional<qint64> thousandths = money::toScaled(quantity, money::kQuantityDecimals);
    // A quantity that cannot be scaled is still shown, as a plain number with up to 15 significant
    // digits.
    if (!thousandths) return QString::number(quantity, 'g', 15);
    // The divisor 1000 fits a scale of three decimals and has to change together with
    // kQuantityDecimals.
    if (*thousandths % 1000 == 0) return QString::number(*thousandths / 1000);
    QString text = money::decimalText(quantity, money::kQuantityDecimals);
    // Counts the digits after the point: "1.5" has 3 - 1 - 1 = 1 and gets a zero, "0.345" has 3
    // and stays. Whole numbers have already returned above.
    const qsizetype decimals = text.size() - text.indexOf(QLatin1Char('.')) - 1;
    if (decimals < 2) text.append(QLatin1Char('0'));
    return text;
}

QString lineAmountText(const OrderDish& line)
{
    return money::formatKopecks(lineAmountKopecks(line));
}

QString quantityTimesPrice(const OrderDish& line)
{
    return QStringLiteral("%1 × %2 ₴").arg(formatQuantity(line.quantity), formatMoney(line.price));
}

QString formatPercent(double percent)
{
    // The tolerance hides binary noise, so 10.0000000001 prints as 10, while 12.5 is 0.5 away from
    // its rounded value and keeps its fraction.
    if (std::abs(percent - std::round(percent)) < 1e-9)
        return QString::number(static_cast<qint64>(std::round(percent)));
    return QString::number(percent);
}

bool fitsLimitedQuantity(const OrderDetails& order, const QString& guidNomenclature, double quantity, double available)
{
    constexpr int places = 6;
    // Scaled integers avoid binary fractions, where 0.1 + 0.2 exceeds 0.3. The 128-bit type leaves
    // room to add up many 64-bit values without overflow.
    const auto millionths = [](double value) -> std::optional<__int128> {
        const std::optional<qint64> scaled = money::toScaled(value, places);
        if (!scaled) return std::nullopt;
        return *scaled;
    };
    const std::optional<__int128> wanted = millionths(quantity);
    const std::optional<__int128> limit = millionths(available);
    // A value that cannot be scaled refuses the quantity, and so does a matching unsaved line
    // below.
    if (!wanted || !limit) return false;
    __int128 total = *wanted;
    for (const OrderDish& line : order.dishes) {
        if (line.isSaved || line.guidNomenclature != guidNomenclature) continue;
        const std::optional<__int128> held = millionths(line.quantity);
        if (!held) return false;
        total += *held;
    }
    // One millionth of slack is allowed. With 0.1 held, 0.2 wanted and 0.3 available, 300000 is
    // within 300001; with 0.2 available it exceeds 200001 and is refused.
    return total <= *limit + 1;
}

bool hasPendingDeferredLines(const OrderDetails& order)
{
    // Course 0 counts as pending only when the order has a category and that category is deferred.
    if (!order.orderCategory || !order.orderCategory->deferred) return false;
    return std::any_of(order.dishes.begin(), order.dishes.end(),
                       [](const OrderDish& line) { return line.orderOfSubmission == 0; });
}

QStringList pendingDeferredLineIdentifiers(const OrderDetails& order)
{
    QStringList ids;
    if (!order.orderCategory || !order.orderCategory->deferred) return ids;
    for (const OrderDish& line : order.dishes) {
        // Lines without an identifier are skipped, so the list can be empty even when
        // hasPendingDeferredLines is true.
        if (line.orderOfSubmission == 0 && !line.guidIdentifier.isEmpty()) ids.append(line.guidIdentifier);
    }
    return ids;
}

bool mayPerform(const std::optional<Employee>& employee, const QString& permission)
{
    // With no employee every permission is refused.
    return employee && employee->mayPerform(permission);
}

bool canDeletePosition(const std::optional<Employee>& employee)
{
    return mayPerform(employee, kPermissionDeletePosition);
}

bool canDiscount(const std::optional<Employee>& employee, const OrderDetails& order)
{
    return mayPerform(employee, kPermissionManualDiscount) && order.id > 0 && !isReadOnly(order);
}

bool canReprintOncoming(const std::optional<Employee>& employee, const OrderDetails& order)
{
    // Read-only state is not checked, so a closed order qualifies too, provided at least one line
    // carries a submission time.
    if (!mayPerform(employee, kPermissionReprintOncoming) || order.id <= 0) return false;
    return std::any_of(order.dishes.begin(), order.dishes.end(),
                       [](const OrderDish& line) { return line.submittedAt && !line.submittedAt->isEmpty(); });
}

bool canCancelPrecheck(const std::optional<Employee>& employee, const OrderDetails& order)
{
    // isReadOnly cannot serve here, because the printed flag this command requires already makes
    // it true; the other two flags are tested one by one.
    return mayPerform(employee, kPermissionCancelPrecheck) && order.isPrinted.value_or(false) && !order.isComplete &&
           !order.syncPending.value_or(false);
}

bool canDeleteOrder(const std::optional<Employee>& employee)
{
    return mayPerform(employee, kPermissionDeleteOrder);
}

bool canMovePositions(const std::optional<Employee>& employee, const OrderDetails& order)
{
    // Stricter than the other checks: the employee must be a strict admin and also hold the
    // permission.
    return !isReadOnly(order) && employee && employee->isStrictAdmin() && employee->can(kPermissionMovePositions);
}

bool canStartPrecheck(const OrderDetails& order, const EditState& state)
{
    if (order.isPrinted.value_or(false)) return false;
    // The empty test is essential, since all_of below returns true for an order without lines.
    if (order.id <= 0 || order.dishes.isEmpty()) return false;
    if (state.changed || state.dirty || state.busy || isReadOnly(order)) return false;
    return std::all_of(order.dishes.begin(), order.dishes.end(),
                       [](const OrderDish& line) { return line.isSaved && line.orderOfSubmission != 0; });
}

bool canSave(const OrderDetails& order, const EditState& state)
{
    // Only changed enables saving; dirty alone does not, although either one blocks
    // canStartPrecheck.
    return state.changed && !order.dishes.isEmpty() && !state.busy && !state.remoteConflict && !isReadOnly(order);
}

QStringList stampCodesOf(const OrderDetails& order, const OrderDish& line)
{
    QStringList codes;
    for (const OrderExciseMark& mark : order.orderExciseMarks) {
        // Marks belong to the order and are tied to a line by its identifier; barcodes keep the
        // order's sequence and repeats are not removed.
        if (mark.markIdentifier == line.guidIdentifier) codes.append(mark.barcode);
    }
    return codes;
}

} // namespace zarn::order_screen
