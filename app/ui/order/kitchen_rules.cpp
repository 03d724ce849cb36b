/*
 * Works out the answers and order edits behind prechecks, ticket reprints, availability conflicts,
 * stamps, deletions and delayed release, keeping no state between calls. Some functions only read
 * the order and return a value or text; others change the passed order in place. A stamp belongs
 * to a line through its markIdentifier, which equals the line's guidIdentifier, so the conflict
 * functions that drop lines drop their stamps in the same call. The precheck pair must be used in
 * order, since restoring needs the snapshot that applying returns.
 */
#include "ui/order/kitchen_rules.h"

#include "model/money.h"
#include "model/order_dish_logic.h"
#include "ui/order/order_screen_rules.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zarn::kitchen {

namespace {

// Absorbs floating-point noise in quantities, so that a remainder this small counts as nothing and
// rounding does not jump a unit.
constexpr double kEpsilon = 0.000001;

// The upper bound lies below 2^53, so a value that passes converts to qint64 without loss; NaN and
// infinities fail the first test.
bool isWhole(double value)
{
    return std::isfinite(value) && std::abs(value - std::round(value)) < 1e-9 && std::abs(value) < 9.0e15;
}

void removeStampsOf(OrderDetails& order, const QSet<QString>& identifiers)
{
    order.orderExciseMarks.removeIf(
        [&](const OrderExciseMark& mark) { return identifiers.contains(mark.markIdentifier); });
}

} // namespace

// ---- Precheck ----

std::optional<bool> fixedSeparateChecks(const OrderDetails& order)
{
    // The guest count is tested first, so an order with 0 or 1 guests gets false whatever its
    // category; no value means that the rule leaves the choice open.
    if (order.numberOfClients < 2) return false;
    if (order.orderCategory && order.orderCategory->takeaway) return false;
    return std::nullopt;
}

bool shouldAskSeparatePrecheck(bool settingOn, const OrderDetails& order)
{
    return settingOn && !fixedSeparateChecks(order).has_value();
}

QString precheckOrderGuid(const OrderDetails& order)
{
    if (!order.guid.isEmpty()) return order.guid;
    return order.guidClient.value_or(QString());
}

PrecheckRestore applyPrecheckParameters(OrderDetails& order, const std::optional<SourceOfAppeal>& source, bool separate,
                                        const QHash<QString, double>& weights)
{
    // The old values must be copied before the writes below. Only lines that have a weight are
    // recorded, so restoring leaves the others alone.
    PrecheckRestore restore;
    restore.source = order.sourceOfAppeal;
    restore.separate = order.isSeparateChecks;
    order.sourceOfAppeal = source;
    order.isSeparateChecks = separate;
    for (OrderDish& line : order.dishes) {
        const auto weight = weights.constFind(line.guidIdentifier);
        if (weight == weights.constEnd()) continue;
        restore.lines.insert(line.guidIdentifier, {line.quantity, line.sum});
        // The bill shows whole kopecks: the price times the weight, rounded once in decimals (1.00 ×
        // 0.145 as doubles is 0.14499…, which would round to 0.14).
        line.quantity = *weight;
        line.sum = money::lineSum(line.price, *weight);
    }
    return restore;
}

void restorePrecheckParameters(OrderDetails& order, const PrecheckRestore& restore)
{
    order.sourceOfAppeal = restore.source;
    order.isSeparateChecks = restore.separate;
    // Lines are matched by identifier and get their recorded values back, not recomputed ones, so
    // a sum returns exactly as it was. A line added since has no entry and is skipped.
    for (OrderDish& line : order.dishes) {
        const auto before = restore.lines.constFind(line.guidIdentifier);
        if (before == restore.lines.constEnd()) continue;
        line.quantity = before->first;
        line.sum = before->second;
    }
}

// ---- Oncoming reprint ----

QList<OncomingGroup> oncomingGroups(const OrderDetails& order)
{
    QMap<QString, OncomingGroup> byTime; // sorted by the text, as the tickets were sent
    for (const OrderDish& line : order.dishes) {
        const QString at = line.submittedAt.value_or(QString());
        if (at.isEmpty()) continue;
        // The lookup creates an empty group for a new time. Since blank times were skipped above,
        // an empty submittedAt shows that the group still needs its label.
        OncomingGroup& group = byTime[at];
        if (group.submittedAt.isEmpty()) {
            group.submittedAt = at;
            // The formats are tried in turn, with milliseconds first; text that fits none of them
            // becomes the label unchanged.
            QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
            if (!when.isValid()) when = QDateTime::fromString(at, Qt::ISODate);
            if (!when.isValid()) when = QDateTime::fromString(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            group.timeLabel = when.isValid() ? when.toString(QStringLiteral("HH:mm:ss")) : at;
        }
        group.names.append(line.name);
    }
    return byTime.values();
}

QString oncomingOptionLabel(const QList<OncomingGroup>& groups, qsizetype index)
{
    // The index must be valid for the list. With labels 12:05:10 and 12:05:40 both share the
    // minute 12:05, so each is shown in full; alone, the first is shown as 12:05.
    const QString full = groups.at(index).timeLabel;
    const QString minute = full.left(5);
    bool clash = false;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (i != index && groups.at(i).timeLabel.left(5) == minute) clash = true;
    }
    return QStringLiteral("Зустрічка %1").arg(clash ? full : minute);
}

// ---- Availability conflicts ----

QString conflictNumber(double value)
{
    if (isWhole(value)) return QString::number(static_cast<qint64>(std::llround(value)));
    // Three decimals always leave a point in the text, so the loop stops there and never eats
    // zeros of the whole part: 10.0004 gives 10.000, then "10." and finally 10, while 1.5 gives
    // 1.500 and then 1.5.
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString conflictTitle(const AvailabilityConflictException& e)
{
    return e.isStopListed() ? QStringLiteral("Страва у стоп-листі") : QStringLiteral("Недостатньо залишку");
}

QString conflictText(const AvailabilityConflictException& e)
{
    if (e.isStopListed()) return QStringLiteral("Позиція більше недоступна. Видаліть її із замовлення.");
    return QStringLiteral("Запитано %1, доступно %2. Зменште кількість або видаліть позицію.")
        .arg(conflictNumber(e.requested), conflictNumber(e.available));
}

bool conflictOffersReduce(bool callerAllows, const AvailabilityConflictException& e)
{
    // With nothing available there is no smaller quantity to offer, only removal.
    return callerAllows && e.available > 0;
}

bool reduceConflictingQuantity(OrderDetails& order, const AvailabilityConflictException& e)
{
    // With 5 requested and 3 available the excess is 2: a last line of 1 is removed, and an
    // earlier line of 3 then drops to 2. Saved lines are passed over, so part of the excess can
    // remain when the unsaved ones run out.
    double excess = e.requested - e.available;
    if (excess <= 0) return false;
    QSet<QString> gone;
    bool changed = false;
    // Walking backwards keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = order.dishes.size() - 1; i >= 0 && excess > 0; --i) {
        OrderDish& line = order.dishes[i];
        if (line.isSaved || line.guidNomenclature != e.guidNomenclature) continue;
        const double take = std::min(excess, line.quantity);
        excess -= take;
        changed = true;
        const double left = line.quantity - take;
        if (left > kEpsilon) {
            setDishQuantity(line, left);
        } else {
            // The identifier has to be taken before removeAt, which ends the life of the line
            // reference.
            gone.insert(line.guidIdentifier);
            order.dishes.removeAt(i);
        }
    }
    removeStampsOf(order, gone);
    return changed;
}

QStringList removeUnsavedConflicting(OrderDetails& order, const QString& guidNomenclature)
{
    QStringList removed;
    // The identifiers are collected while the lines are being removed, because the stamps can no
    // longer be matched to them afterwards.
    order.dishes.removeIf([&](const OrderDish& line) {
        if (line.isSaved || line.guidNomenclature != guidNomenclature) return false;
        removed.append(line.guidIdentifier);
        return true;
    });
    removeStampsOf(order, QSet<QString>(removed.begin(), removed.end()));
    return removed;
}

// ---- Excise stamps ----

int stampedUnits(double quantity)
{
    // 1.5 needs 2 stamps, while 2.0000000001 still needs 2 because the tolerance is taken off
    // before rounding up. Zero and negative quantities give 0.
    return std::max(0, static_cast<int>(std::ceil(quantity - kEpsilon)));
}

void removeLineStamps(OrderDetails& order, const QString& guidIdentifier, const QStringList& codes)
{
    // Each code takes off at most one stamp, and a code the line does not have is ignored.
    for (const QString& code : codes) {
        const auto it =
            std::find_if(order.orderExciseMarks.begin(), order.orderExciseMarks.end(), [&](const OrderExciseMark& m) {
                return m.markIdentifier == guidIdentifier && m.barcode.compare(code, Qt::CaseInsensitive) == 0;
            });
        if (it != order.orderExciseMarks.end()) order.orderExciseMarks.erase(it);
    }
}

// ---- Deleting a saved position ----

Json deletionRequestLine(const OrderDish& line, double quantity, const QStringList& removeBarcodes)
{
    Json out = Json::object();
    out["guidIdentifier"] = line.guidIdentifier.toStdString();
    // Leaving out the quantity is what marks a whole-line deletion, so any chosen barcodes are
    // left out too.
    if (quantity >= line.quantity) return out;
    if (isWhole(quantity)) {
        // A whole quantity is written as a JSON integer, 2 and not 2.0.
        out["quantity"] = static_cast<qint64>(std::llround(quantity));
    } else {
        out["quantity"] = quantity;
    }
    if (!removeBarcodes.isEmpty()) {
        Json codes = Json::array();
        for (const QString& code : removeBarcodes)
            codes.push_back(code.toStdString());
        out["removeBarcodes"] = codes;
    }
    return out;
}

QString deletionConfirmText(const OrderDish& line, double quantity, qsizetype stampCount)
{
    // The same comparison as in deletionRequestLine, so that the waiter confirms what the request
    // will say.
    if (quantity >= line.quantity) return QStringLiteral("«%1» буде видалено із замовлення.").arg(line.name);
    QString text =
        QStringLiteral("«%1»: буде видалено %2 од. із %3.")
            .arg(line.name, order_screen::formatQuantity(quantity), order_screen::formatQuantity(line.quantity));
    if (stampCount > 0) text += QStringLiteral("\nБуде знято марок: %1.").arg(stampCount);
    return text;
}

int remainingStampedUnits(double lineQuantity, double deleted)
{
    // Expects deleted not to exceed lineQuantity, as the result is not held at zero. Deleting 1.5
    // of 3 leaves 1.5, which counts as 2 units.
    return static_cast<int>(std::ceil(lineQuantity - deleted - kEpsilon));
}

int stampsToRemove(double deleted)
{
    // Rounds down, because a bottle deleted only in part keeps its stamp: 1.5 gives 1. The
    // tolerance lets 1.9999999999 count as 2.
    return static_cast<int>(std::floor(deleted + kEpsilon));
}

QString deletionFailureText(const std::exception& error)
{
    const auto messageOr = [](const std::optional<QString>& message) {
        return message && !message->trimmed().isEmpty() ? *message : QStringLiteral("Не вдалося видалити позицію");
    };
    // Known codes get fixed texts; any other conflict shows its own message, or the general text
    // when that is missing or blank.
    if (const auto* conflict = dynamic_cast<const VersionConflictException*>(&error)) {
        const QString code = conflict->code.value_or(QString());
        if (code == QLatin1String("ORDER_CLOSED")) return QStringLiteral("Замовлення вже оплачено/проведено");
        if (code == QLatin1String("ORDER_DELETED")) return QStringLiteral("Замовлення видалено");
        if (code == QLatin1String("ORDER_SYNC_PENDING") || code == QLatin1String("DUPLICATE_SYNC"))
            return QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
        return messageOr(conflict->message);
    }
    if (const auto* validation = dynamic_cast<const ApiValidationException*>(&error))
        return messageOr(validation->message);
    return QStringLiteral("Не вдалося видалити позицію");
}

// ---- Scheduled release ----

QDateTime proposedReleaseTime(const QDateTime& now)
{
    // The date comes from the shifted time, so 23:45 proposes 00:15 on the next day. The result is
    // rebuilt as local time, so now should be local as well.
    const QDateTime later = now.addSecs(30 * 60);
    return QDateTime(later.date(), QTime(later.time().hour(), later.time().minute()));
}

QString releaseScheduledNotice(const QDateTime& when)
{
    return QStringLiteral("Відправлення заплановано на %1").arg(when.toString(QStringLiteral("HH:mm")));
}

} // namespace zarn::kitchen
