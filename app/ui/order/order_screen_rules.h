#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// What the read-only banner of the order screen says, checked in this order.
enum class V2OrderLockState { none, syncing, precheck, closed };

// The order screen's rules that need no widgets: what it shows, when it may act, who may do what.
namespace order_screen {

// ---- Permission names of the back office ----
inline const QString kPermissionDeletePosition = QStringLiteral("FrontOfficeУдалениеСоставаЗаказов");
inline const QString kPermissionManualDiscount = QStringLiteral("FrontOfficeРазрешитьИспользованиеРучныхСкидок");
inline const QString kPermissionReprintOncoming = QStringLiteral("FrontOfficeПовторныйВыводВстречкиНаПечатьЗаказов");
inline const QString kPermissionCancelPrecheck = QStringLiteral("FrontOfficeОтменаПречекаЗаказов");
inline const QString kPermissionDeleteOrder = QStringLiteral("FrontOfficeУдалениеЗаказов");
inline const QString kPermissionMovePositions = QStringLiteral("FrontOfficeПереносСоставаЗаказов");

// ---- Read-only state ----
bool isReadOnly(const OrderDetails& order);
V2OrderLockState lockStateFor(const OrderDetails& order);
// The notice a command shows instead of acting on a read-only order.
QString readOnlyNoticeFor(const OrderDetails& order);
// The banner's text; empty for none.
QString lockBannerText(V2OrderLockState state);

// ---- Header ----
// "гість" / "гості" / "гостей" for n by the Ukrainian plural rule.
QString guestWord(int n);
// "без гостей" below 1 guest, else "{n} {word}".
QString guestsPhrase(int n);
QString orderHeaderSubtitle(const OrderDetails& order);
// The table as shown: the full table number when the back office gives one, else the number.
QString tableLabel(const OrderDetails& order);

// ---- Displayed lines ----
// Section of a line: -3 sent to the kitchen, -2 takeaway, -1 deferred, otherwise its course.
int displayGroupOf(const OrderDish& line);
// The section header's title ("Подача 2", "На виніс", "Відкладені", "Відправлені на кухню").
QString groupHeaderText(int group);
// Indices into order.dishes in display order: the guest's lines (all of them for guest 0),
// courses first, then takeaway, deferred and sent lines; ties keep the order's own order.
QList<qsizetype> displayedLineIndices(const OrderDetails& order, int guest);

// ---- Amounts and formats ----
// The order total written before a save: lines, their modifiers and conditions, plus the
// markup, minus the discount.
double sumForDishes(const OrderDetails& order);
// Hryvnias rounded to whole kopecks, with two decimals, without the currency mark.
QString formatMoney(double amount);
// Whole numbers without decimals, others with two, or three when the quantity carries grams.
QString formatQuantity(double quantity);
// price × quantity of one line (its attachments not included) in whole kopecks, two decimals.
QString lineAmountText(const OrderDish& line);
// "{quantity} × {price} ₴".
QString quantityTimesPrice(const OrderDish& line);
// The service percent as a whole number when it has no fraction, otherwise as written.
QString formatPercent(double percent);

// The order's unsaved lines of the nomenclature plus quantity stay within what the limited list
// has available (saved lines are counted by the server already), compared as the decimals they
// are, to a millionth.
bool fitsLimitedQuantity(const OrderDetails& order, const QString& guidNomenclature, double quantity, double available);

// ---- Deferred lines ----
bool hasPendingDeferredLines(const OrderDetails& order);
QStringList pendingDeferredLineIdentifiers(const OrderDetails& order);

// ---- Permissions ----
bool mayPerform(const std::optional<Employee>& employee, const QString& permission);
bool canDeletePosition(const std::optional<Employee>& employee);
bool canDiscount(const std::optional<Employee>& employee, const OrderDetails& order);
bool canReprintOncoming(const std::optional<Employee>& employee, const OrderDetails& order);
bool canCancelPrecheck(const std::optional<Employee>& employee, const OrderDetails& order);
bool canDeleteOrder(const std::optional<Employee>& employee);
bool canMovePositions(const std::optional<Employee>& employee, const OrderDetails& order);

// ---- Footer commands ----
struct EditState
{
    bool changed = false;
    bool dirty = false;
    bool busy = false;
    bool remoteConflict = false;
};
// The precheck may start: saved, with lines, every line saved and none deferred, nothing
// changed or running, not read-only, and no precheck printed yet.
bool canStartPrecheck(const OrderDetails& order, const EditState& state);
bool canSave(const OrderDetails& order, const EditState& state);

// The stamps of one line: the barcodes of the order's stamps that point to it.
QStringList stampCodesOf(const OrderDetails& order, const OrderDish& line);

} // namespace order_screen

} // namespace zarn
