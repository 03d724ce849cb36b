/*
 * Works out, without any widgets, which discount and markup types an order can take, how the
 * applied ones read as cards, whether typed values are in range and which text a failed command
 * gets. The functions keep no state and judge only the order, types, employee or error passed in.
 * isReadOnly is the gate shared by the tiles and the cards. The picker's list goes first through
 * offeredTypes and then, once per kind, through typesOfKind.
 */
#include "ui/workflows/discount_rules.h"

#include "network/api_errors.h"
#include "ui/workflows/workflow_format.h"

#include <algorithm>

namespace zarn::discount {

namespace {

// The minus sign of amounts taken off (not a hyphen).
const QString kMinus = QStringLiteral("\u2212");

// A guid that the list does not hold gets a general title, so an applied discount still has a
// readable card.
QString nameOf(const QString& guid, const QList<DiscountMarkupType>& types)
{
    for (const DiscountMarkupType& type : types) {
        if (type.guid == guid) return type.name;
    }
    return QStringLiteral("Знижка/націнка");
}

} // namespace

bool mayApplyDiscounts(const std::optional<Employee>& employee)
{
    // With nobody signed in the optional is empty and the answer is no, before mayPerform is
    // reached.
    return employee && employee->mayPerform(permission::manualDiscounts);
}

bool mayChangeServicePercent(const std::optional<Employee>& employee)
{
    return employee && employee->mayPerform(permission::changeServicePercent);
}

bool isReadOnly(const OrderDetails& order)
{
    // An order whose syncPending is not set counts as not pending.
    return order.isComplete || order.syncPending.value_or(false);
}

QList<DiscountMarkupType> offeredTypes(const QList<DiscountMarkupType>& types)
{
    QList<DiscountMarkupType> out;
    for (const DiscountMarkupType& type : types) {
        if (!type.isFolder && type.isActual && !type.hideInPicker) out.append(type);
    }
    return out;
}

QList<DiscountMarkupType> typesOfKind(const QList<DiscountMarkupType>& offered, bool markups)
{
    QList<DiscountMarkupType> out;
    for (const DiscountMarkupType& type : offered) {
        if (type.isMarkup() == markups) out.append(type);
    }
    // Stable, so types with equal names stay in the order they were given.
    std::stable_sort(out.begin(), out.end(), [](const DiscountMarkupType& a, const DiscountMarkupType& b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return out;
}

bool isTileDisabled(const DiscountMarkupType& type, const OrderDetails& order, bool mayApply)
{
    // Manual discount control blocks the fixed types only; an adjustable type stays open for
    // another typed value.
    return isReadOnly(order) || !mayApply || (order.manualDiscountControl && !type.isAdjustable);
}

QString tileBadge(const DiscountMarkupType& type)
{
    const QString sigma = QStringLiteral("Σ");
    if (type.isAdjustable) return type.isSumDiscount ? sigma : QStringLiteral("%");
    if (type.isSumDiscount) return sigma;
    return QString::number(qint64(type.percent)) + QLatin1Char('%');
}

QList<AppliedCard> appliedCards(const OrderDetails& order, const QList<DiscountMarkupType>& types)
{
    const bool readOnly = isReadOnly(order);
    QList<AppliedCard> out;
    for (const OrderDiscount& d : order.orderDiscounts) {
        // Only automatic entries are dropped at zero. A manual one with zero sums keeps its card,
        // because that card carries the button that removes it.
        if (d.isAutomatic && d.sumDiscount == 0 && d.sumMarkup == 0) continue;
        AppliedCard card;
        card.title = nameOf(d.discountMarkupTypeGuid, types);
        card.kind = d.isAutomatic ? QStringLiteral("автоматична") : QStringLiteral("ручна");
        // The markup sum decides the sign: with sumMarkup 12 the card reads "+12.00", with
        // sumMarkup 0 and sumDiscount 5 it reads "−5.00".
        card.markup = d.sumMarkup > 0;
        card.amount = card.markup ? QLatin1Char('+') + workflow::formatMoney(d.sumMarkup)
                                  : kMinus + workflow::formatMoney(d.sumDiscount);
        card.removable = !d.isAutomatic && !readOnly;
        card.typeGuid = d.discountMarkupTypeGuid;
        out.append(card);
    }
    // This card stands for the order's document amounts, not for an entry of orderDiscounts, so
    // its typeGuid stays empty and manualEntry tells the remover which command to send.
    if (order.manualDiscountControl) {
        AppliedCard card;
        card.title = QStringLiteral("Довільна ручна знижка / націнка");
        card.kind = QStringLiteral("ручна");
        if (order.amountDiscountDocument > 0) {
            card.amount = kMinus + workflow::formatMoney(order.amountDiscountDocument);
        } else if (order.amountMarkupDocument > 0) {
            card.amount = QLatin1Char('+') + workflow::formatMoney(order.amountMarkupDocument);
            card.markup = true;
        } else {
            card.amount = QStringLiteral("активна");
        }
        card.removable = !readOnly;
        card.manualEntry = true;
        out.append(card);
    }
    return out;
}

std::optional<QString> manualValueError(const DiscountMarkupType& type, double value)
{
    // The limit holds for percent discounts alone: 100 passes and 100.5 is refused, while a markup
    // of 150% or a sum of 500 goes through.
    if (!type.isSumDiscount && !type.isMarkup() && value > 100) return kDiscountOver100;
    return std::nullopt;
}

std::optional<QString> servicePercentError(double percent)
{
    // Both ends are allowed, so 0 and 100 pass.
    if (percent < 0 || percent > 100) return kPercentRange;
    return std::nullopt;
}

QString commandFailureText(const std::exception& error)
{
    // Only a version conflict carries a code to explain. The named codes are tried before the
    // general sync-pending case, and whatever matches none of them ends in kFailed.
    if (const auto* conflict = dynamic_cast<const VersionConflictException*>(&error)) {
        const QString code = conflict->code.value_or(QString());
        if (code == QLatin1String("MANUAL_DISCOUNT_ACTIVE")) return kManualActive;
        if (code == QLatin1String("ORDER_CLOSED")) return QStringLiteral("Замовлення вже оплачено/проведено");
        if (code == QLatin1String("ORDER_DELETED")) return QStringLiteral("Замовлення видалено");
        if (conflict->isSyncPending()) return QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
    }
    return kFailed;
}

} // namespace zarn::discount
