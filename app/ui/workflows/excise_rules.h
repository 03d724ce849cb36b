#pragma once

#include "network/excise_bar_service.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zarn {

// The rules of excise stamps and of the excise bar, apart from the widgets so that each can be
// checked on its own.
namespace excise {

// A stamp: 4 Latin letters of either case, then 6 digits. A bottle barcode: 6 to 14 digits. Both
// are matched against the whole trimmed text, case-sensitively.
inline const QString exciseMarkFormat = QStringLiteral("^[A-Za-z]{4}[0-9]{6}$");
inline const QString bottleBarcodeFormat = QStringLiteral("^[0-9]{6,14}$");

bool isExciseMark(const QString& text);
bool isBottleBarcode(const QString& text);

inline const QString kFormatError = QStringLiteral("Формат: 4 латинські літери + 6 цифр");
inline const QString kEnterMark = QStringLiteral("Введіть акцизну марку");
inline const QString kMarkInOrder = QStringLiteral("Ця марка вже є в замовленні");
inline const QString kEnterBarcode = QStringLiteral("Введіть штрих-код");
inline const QString kBarcodeDigits = QStringLiteral("ШК — лише цифри (EAN)");

// Trimmed, upper-cased, empty ones dropped, duplicates dropped keeping the first, order kept.
QStringList normalizeExciseRemovalBarcodes(const QStringList& barcodes);

// Upper-cased copies of the stamps (the form stamps are compared and sent in).
QSet<QString> upperSet(const QStringList& stamps);

// The multi-stamp dialog's checks of the trimmed field texts, in order: all filled, all in the
// stamp format, no two equal, none taken by the order's other lines. Nothing when they pass.
std::optional<QString> multiMarkError(const QStringList& values, const QSet<QString>& taken);
// The upper-cased values that are not among the line's existing stamps: only these go to the server.
QStringList newMarks(const QStringList& upperValues, const QStringList& existing);

// The stamp field's and the bottle field's errors; empty when the field is fine. With the bottle
// optional (the excise bar) an empty bottle barcode passes.
struct StampFieldErrors
{
    QString mark;
    QString bottle;
    bool ok() const { return mark.isEmpty() && bottle.isEmpty(); }
};
StampFieldErrors stampFieldErrors(const QString& mark, const QString& bottle, bool bottleRequired,
                                  const QSet<QString>& used = {});

// The removal dialog's rule line and, when the request cannot be met, the message shown instead of
// the list (the stamp count is that of the normalised stamps).
QString removalRuleLine(int remaining, int toRemove);
std::optional<QString> removalImpossibleText(int toRemove, int stampCount);

// ---- The excise bar ----

// fullTableNumber, else tableName, else the table number (two decimals only with a fraction), else "—".
QString tableLabel(const ExciseBarOrder& order);
// "2026-03-14T19:05:33" becomes "14.03 19:05"; shorter texts stay as they are with "T" as a blank.
QString createdTimeText(const QString& createdDate);
// "× 2" or "× 0.50".
QString quantityText(std::optional<double> quantity);
// The order's sum plus its service fee, "1 234.50 ₴" style with two decimals.
QString orderTotalText(const ExciseBarOrder& order);
QString lineTitle(const ExciseBarOrderLine& line);
QString lineSubtitle(const ExciseBarOrderLine& line);
// Whether the stamp (upper case) is attached to any line of the order.
bool orderHasMark(const ExciseBarOrder& order, const QString& upperMark);

inline const QString kAllWaiters = QStringLiteral("Всі офіціанти");
// "Всі офіціанти" first, then the on-shift names, or the orders' waiters when none were loaded;
// a selected name missing from the list goes right after the first entry.
QStringList employeeFilterOptions(const QStringList& onShiftNames, const QList<ExciseBarOrder>& orders,
                                  const std::optional<QString>& selected);
// Non-empty names, each once, sorted.
QStringList distinctSortedNames(const QStringList& names);
QList<ExciseBarOrder> visibleOrders(const QList<ExciseBarOrder>& orders, const std::optional<QString>& employee,
                                    const QString& tableText);

// What the waiter is told when opening or cancelling a bottle fails.
QString barFailureText(const std::exception& error, bool opening);

} // namespace excise

} // namespace zarn
