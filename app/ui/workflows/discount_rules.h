#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace zarn::discount {

// Whether the employee may apply discount types (an administrator always may).
bool mayApplyDiscounts(const std::optional<Employee>& employee);
// Whether the employee may change the order's service percent.
bool mayChangeServicePercent(const std::optional<Employee>& employee);
// Nothing may change while the order is closed or while the back office still applies a command.
bool isReadOnly(const OrderDetails& order);

// The types offered in the picker: not folders, still in use, not hidden.
QList<DiscountMarkupType> offeredTypes(const QList<DiscountMarkupType>& types);
// The offered discounts or the offered markups, sorted by name.
QList<DiscountMarkupType> typesOfKind(const QList<DiscountMarkupType>& offered, bool markups);
// A tile that cannot be tapped: the order is read-only, the right is missing, or a manual discount
// is active and the type is a fixed one.
bool isTileDisabled(const DiscountMarkupType& type, const OrderDetails& order, bool mayApply);
// "10%" for a fixed percent, "Σ" for a fixed sum; "%" or "Σ" alone for an adjustable type.
QString tileBadge(const DiscountMarkupType& type);

// One card of the applied section.
struct AppliedCard
{
    QString title;
    QString kind;   // "автоматична" or "ручна"
    QString amount; // "+12.00", "−5.00" or "активна"
    bool markup = false;
    bool removable = false;
    // What the remove button sends: the type's guid, or nothing for the manual entry.
    std::optional<QString> typeGuid;
    bool manualEntry = false;
};
// The order's discounts (automatic ones with nothing applied are left out), then the manual entry
// while manual discount control is on.
QList<AppliedCard> appliedCards(const OrderDetails& order, const QList<DiscountMarkupType>& types);

// Why a value typed for an adjustable type cannot be sent; nothing when it can.
std::optional<QString> manualValueError(const DiscountMarkupType& type, double value);
// Why a typed service percent cannot be sent; nothing when it can.
std::optional<QString> servicePercentError(double percent);

// What the waiter reads when the back office refuses a command.
QString commandFailureText(const std::exception& error);

inline const QString kFailed = QStringLiteral("Не вдалося виконати");
inline const QString kManualActive =
    QStringLiteral("Діє довільна знижка — типові не застосовуються. Зніміть довільну, щоб обрати тип.");
inline const QString kDiscountOver100 = QStringLiteral("Знижка не може перевищувати 100%");
inline const QString kPercentRange = QStringLiteral("Відсоток має бути 0..100");
inline const QString kNoReasons = QStringLiteral("Довільна знижка недоступна: немає причин у довіднику");

} // namespace zarn::discount
