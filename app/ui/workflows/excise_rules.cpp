/*
 * Judges typed stamps and bottle barcodes and builds the texts shown for the orders, lines and
 * failures of the excise bar. The functions are free and keep no state apart from the two compiled
 * patterns, so they can be called in any order. A check reports a problem as the text to show, and
 * its absence as an empty optional or an empty string. Stamps are compared in upper case; some
 * functions fold their input themselves, while others expect the caller to have done it.
 */
#include "ui/workflows/excise_rules.h"

#include "network/api_errors.h"
#include "ui/workflows/workflow_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zarn::excise {

bool isExciseMark(const QString& text)
{
    // Compiled once, on the first call. Nothing is trimmed here, so a leading blank makes the
    // match fail and the caller has to pass trimmed text.
    static const QRegularExpression format(exciseMarkFormat);
    return format.match(text).hasMatch();
}

bool isBottleBarcode(const QString& text)
{
    static const QRegularExpression format(bottleBarcodeFormat);
    return format.match(text).hasMatch();
}

QStringList normalizeExciseRemovalBarcodes(const QStringList& barcodes)
{
    QStringList out;
    // Holds the upper-case forms, so "abcd123456" and " ABCD123456 " count as one stamp and give a
    // single entry.
    QSet<QString> seen;
    for (const QString& barcode : barcodes) {
        const QString upper = barcode.trimmed().toUpper();
        if (upper.isEmpty() || seen.contains(upper)) continue;
        seen.insert(upper);
        out.append(upper);
    }
    return out;
}

QSet<QString> upperSet(const QStringList& stamps)
{
    // Blank entries are not dropped here, unlike in the normalised list: they become one empty
    // string in the set.
    QSet<QString> out;
    for (const QString& stamp : stamps)
        out.insert(stamp.trimmed().toUpper());
    return out;
}

std::optional<QString> multiMarkError(const QStringList& values, const QSet<QString>& taken)
{
    // One check runs over all the fields before the next begins, so the order of the checks picks
    // the message: "ab" beside an empty field asks to fill the fields and says nothing of the
    // format. An empty list passes.
    if (std::any_of(values.cbegin(), values.cend(), [](const QString& v) { return v.isEmpty(); }))
        return QStringLiteral("Заповніть усі поля акцизних марок");
    if (!std::all_of(values.cbegin(), values.cend(), [](const QString& v) { return isExciseMark(v); }))
        return kFormatError;
    QSet<QString> seen;
    for (const QString& value : values) {
        // Folded before comparing, so the same stamp typed once in lower and once in upper case is
        // a repeat.
        const QString upper = value.toUpper();
        if (seen.contains(upper)) return QStringLiteral("Марки повторюються");
        seen.insert(upper);
    }
    for (const QString& value : values) {
        const QString upper = value.toUpper();
        if (taken.contains(upper)) return QStringLiteral("Марка вже є в замовленні: %1").arg(upper);
    }
    return std::nullopt;
}

QStringList newMarks(const QStringList& upperValues, const QStringList& existing)
{
    // Only the existing stamps are folded here; the values are compared as given. With
    // "abcd123456" existing, the values "ABCD123456" and "EFGH654321" leave just the second.
    const QSet<QString> had = upperSet(existing);
    QStringList out;
    for (const QString& value : upperValues) {
        if (!had.contains(value)) out.append(value);
    }
    return out;
}

StampFieldErrors stampFieldErrors(const QString& mark, const QString& bottle, bool bottleRequired,
                                  const QSet<QString>& used)
{
    // The two fields are judged apart, so both errors can show at once. The stamp is folded for
    // the lookup, which means the used set must already be in upper case.
    StampFieldErrors errors;
    const QString m = mark.trimmed();
    const QString b = bottle.trimmed();
    if (m.isEmpty()) {
        errors.mark = kEnterMark;
    } else if (!isExciseMark(m)) {
        errors.mark = kFormatError;
    } else if (used.contains(m.toUpper())) {
        errors.mark = kMarkInOrder;
    }
    if (b.isEmpty()) {
        if (bottleRequired) errors.bottle = kEnterBarcode;
    } else if (!isBottleBarcode(b)) {
        errors.bottle = kBarcodeDigits;
    }
    return errors;
}

QString removalRuleLine(int remaining, int toRemove)
{
    return QStringLiteral("Залишиться %1 од. Потрібно зняти рівно %2 марок.").arg(remaining).arg(toRemove);
}

std::optional<QString> removalImpossibleText(int toRemove, int stampCount)
{
    // Zero passes, and so does removing all the stamps: with 3 stamps, 0 to 3 can be met and 4
    // cannot.
    if (toRemove < 0)
        return QStringLiteral("Некоректна кількість марок для зняття. Скасуйте дію та оновіть замовлення.");
    if (toRemove > stampCount) {
        return QStringLiteral("Неможливо зняти рівно %1 марок: у позиції доступно лише %2 унікальних. "
                              "Скасуйте дію та оновіть замовлення.")
            .arg(toRemove)
            .arg(stampCount);
    }
    return std::nullopt;
}

QString tableLabel(const ExciseBarOrder& order)
{
    // A text of blanks counts as missing and falls through to the next source.
    if (!order.fullTableNumber.trimmed().isEmpty()) return order.fullTableNumber.trimmed();
    if (!order.tableName.trimmed().isEmpty()) return order.tableName.trimmed();
    if (order.tableNumber) return workflow::wholeOrTwoDecimals(*order.tableNumber);
    return QStringLiteral("—");
}

QString createdTimeText(const QString& createdDate)
{
    QString text = createdDate;
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    // The minutes end at the 16th character, so a shorter text, such as a date alone, has no full
    // time to cut out.
    if (text.size() <= 15) return text;
    // Day.month hours:minutes, from "yyyy-MM-dd HH:mm...".
    return text.mid(8, 2) + QLatin1Char('.') + text.mid(5, 2) + QLatin1Char(' ') + text.mid(11, 5);
}

QString quantityText(std::optional<double> quantity)
{
    return QStringLiteral("× %1").arg(workflow::wholeOrTwoDecimals(quantity.value_or(0)));
}

QString orderTotalText(const ExciseBarOrder& order)
{
    // Both amounts become whole kopecks before they are added, so the sum carries no
    // floating-point error. A missing amount counts as zero.
    const qint64 kopecks =
        workflow::kopecksOf(order.sum.value_or(0)) + workflow::kopecksOf(order.serviceFee.value_or(0));
    return workflow::formatKopecks(kopecks) + QStringLiteral(" ₴");
}

QString lineTitle(const ExciseBarOrderLine& line)
{
    if (!line.nomenclatureName.isEmpty()) return line.nomenclatureName;
    if (!line.name.isEmpty()) return line.name;
    return QStringLiteral("Позиція");
}

QString lineSubtitle(const ExciseBarOrderLine& line)
{
    QStringList stamps;
    for (const ExciseBarMark& mark : line.attachedMarks())
        stamps.append(mark.barcode);
    const QString joined = stamps.join(QStringLiteral(", "));
    // A line whose flag is missing is treated like one with the flag off and gets the portion
    // wording.
    if (line.requestExciseMarkBarcode.value_or(false))
        return stamps.isEmpty() ? QStringLiteral("Акцизну марку ще не додано") : joined;
    return stamps.isEmpty() ? QStringLiteral("Порційний облік · марку ще не додано")
                            : QStringLiteral("Порційний облік · ") + joined;
}

bool orderHasMark(const ExciseBarOrder& order, const QString& upperMark)
{
    for (const ExciseBarOrderLine& line : order.lines) {
        for (const ExciseBarMark& mark : line.attachedMarks()) {
            // Just the stored stamp is folded; a lower-case argument would not be found.
            if (mark.barcode.toUpper() == upperMark) return true;
        }
    }
    return false;
}

QStringList distinctSortedNames(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names) {
        if (!name.isEmpty() && !out.contains(name)) out.append(name);
    }
    // Compared by the rules of the user's locale, since plain code point order misplaces letters
    // such as "І" and "Ї".
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return out;
}

QStringList employeeFilterOptions(const QStringList& onShiftNames, const QList<ExciseBarOrder>& orders,
                                  const std::optional<QString>& selected)
{
    // Loaded names are used as they come; sorting and removal of repeats apply only to the names
    // gathered from the orders.
    QStringList names = onShiftNames;
    if (names.isEmpty()) {
        QStringList fromOrders;
        for (const ExciseBarOrder& order : orders)
            fromOrders.append(order.employeeName);
        names = distinctSortedNames(fromOrders);
    }
    QStringList out{kAllWaiters};
    out.append(names);
    // Keeps the current choice in the list after that waiter has gone off shift.
    if (selected && !names.contains(*selected)) out.insert(1, *selected);
    return out;
}

QList<ExciseBarOrder> visibleOrders(const QList<ExciseBarOrder>& orders, const std::optional<QString>& employee,
                                    const QString& tableText)
{
    const QString query = tableText.trimmed().toLower();
    QList<ExciseBarOrder> out;
    for (const ExciseBarOrder& order : orders) {
        if (employee && order.employeeName != *employee) continue;
        // A part of the label is enough, in either case: "1" finds tables 1, 12 and 21.
        if (!query.isEmpty() && !tableLabel(order).toLower().contains(query)) continue;
        out.append(order);
    }
    return out;
}

QString barFailureText(const std::exception& error, bool opening)
{
    const QString fallback = QStringLiteral("Не вдалося виконати");
    if (const auto* conflict = dynamic_cast<const VersionConflictException*>(&error)) {
        // A missing code becomes an empty string, which matches neither of the codes below.
        const QString code = conflict->code.value_or(QString());
        if (code == QLatin1String("ORDER_CLOSED")) return QStringLiteral("Замовлення вже оплачено/проведено");
        if (code == QLatin1String("ORDER_DELETED")) return QStringLiteral("Замовлення видалено");
        if (conflict->isSyncPending()) return QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
        return conflict->message && !conflict->message->isEmpty() ? *conflict->message : fallback;
    }
    if (const auto* invalid = dynamic_cast<const ApiValidationException*>(&error))
        return invalid->message && !invalid->message->isEmpty() ? *invalid->message : fallback;
    if (const auto* http = dynamic_cast<const ExciseBarHttpException*>(&error)) {
        if (http->status == 403) {
            // The one place where the opening flag matters; other failures read the same for
            // adding and removing.
            return opening ? QStringLiteral("Недостатньо прав для додавання акцизної марки")
                           : QStringLiteral("Недостатньо прав для видалення акцизної марки");
        }
        return http->message && !http->message->isEmpty() ? *http->message : fallback;
    }
    return fallback;
}

} // namespace zarn::excise
