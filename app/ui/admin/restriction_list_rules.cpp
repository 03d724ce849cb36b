/*
 * Converts quantities between numbers and field text, picks and filters list entries, and turns a
 * refused change into what the screen shows and does. Quantity text meets two rules: a loose one
 * at each edit and a stricter one on submission. The parser runs the stricter check first, so it
 * yields a number exactly when that check reports no error. The functions share no mutable state;
 * their statics are compiled patterns.
 */
#include "ui/admin/restriction_list_rules.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace zarn::restriction_rules {

QString formatRestrictionQuantity(double quantity)
{
    // The bound keeps the cast within qint64 and within the range where a double holds whole
    // numbers exactly. Infinity and NaN skip this branch. 12.0 gives "12" and 12.5 gives "12.5".
    if (std::isfinite(quantity) && std::floor(quantity) == quantity && std::abs(quantity) < 9e15) {
        return QString::number(qint64(quantity));
    }
    return QString::number(quantity, 'f', QLocale::FloatingPointShortest);
}

bool acceptsRestrictionQuantityInput(const QString& text)
{
    // Looser than the check on submission: empty text, "." and ",5" all pass, because the user
    // goes through such states while typing or deleting.
    static const QRegularExpression typing(QStringLiteral("^[0-9]{0,12}([.,][0-9]{0,3})?$"));
    return typing.match(text).hasMatch();
}

QString restrictionQuantityInputFormatter(const QString& oldText, const QString& newText)
{
    return acceptsRestrictionQuantityInput(newText) ? newText : oldText;
}

namespace {

QString normalised(const QString& text)
{
    QString out = text.trimmed();
    out.replace(QLatin1Char(','), QLatin1Char('.'));
    return out;
}

} // namespace

std::optional<QString> validateRestrictionQuantityInput(const QString& text)
{
    const QString value = normalised(text);
    if (value.isEmpty()) return QStringLiteral("Вкажіть кількість");
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,12}(\\.[0-9]{0,3})?$"));
    // A digit is required before the point, so ",5" may be typed but is refused here, while "12."
    // passes and reads as 12.
    if (!shape.match(value).hasMatch()) return QStringLiteral("До 12 цифр перед крапкою та до 3 після");
    bool ok = false;
    const double number = value.toDouble(&ok);
    // "0.000" has the right shape and is refused only at this step.
    if (!ok || !std::isfinite(number) || number <= 0) return QStringLiteral("Кількість має бути більшою за 0");
    return std::nullopt;
}

std::optional<double> parseRestrictionQuantityInput(const QString& text)
{
    // The validator returns the error text, so a filled optional means refusal.
    if (validateRestrictionQuantityInput(text)) return std::nullopt;
    return normalised(text).toDouble();
}

NomenclatureRestrictionList listKindForArgument(const QVariant& argument)
{
    bool ok = false;
    const int value = argument.toInt(&ok);
    // A missing or non-numeric argument leaves ok false and so selects the black list.
    return ok && value == 1 ? NomenclatureRestrictionList::white : NomenclatureRestrictionList::black;
}

QList<WhiteBlackListItem> filterEntries(const QList<WhiteBlackListItem>& entries, const QString& search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty()) return entries;
    QList<WhiteBlackListItem> out;
    for (const WhiteBlackListItem& entry : entries) {
        if (entry.name.toLower().contains(needle)) out.append(entry);
    }
    return out;
}

bool canManage(bool locked, const std::optional<Employee>& employee)
{
    return !locked && employee && employee->role == QStringLiteral("ADMIN");
}

std::optional<QString> quantityFieldError(const ListMutationException& error)
{
    const auto it = error.fieldErrors.constFind(QStringLiteral("quantity"));
    if (it == error.fieldErrors.constEnd()) return std::nullopt;
    if (it->isEmpty()) return QStringLiteral("Перевірте кількість");
    return QStringLiteral("Некоректна кількість: %1").arg(*it);
}

ListMutationReaction reactionTo(const ListMutationException& error)
{
    ListMutationReaction reaction;
    // The status is tested before the code, so a 403 locks management whatever error code comes
    // with it.
    if (error.statusCode == 403) {
        reaction.lockManagement = true;
        reaction.message = QStringLiteral("Редагування доступне лише адміністратору");
    } else if (error.statusCode == 404) {
        reaction.refreshList = true;
        reaction.message = QStringLiteral("Запис або основний ресторан не знайдено");
    } else if (error.code == QStringLiteral("MALFORMED_BODY")) {
        reaction.message = QStringLiteral("Некоректні дані форми");
    } else if (error.code == QStringLiteral("INVALID_PARAMETER")) {
        reaction.message = QStringLiteral("Список змінився — відкрийте запис повторно");
    } else {
        reaction.message = error.message.value_or(QString());
        if (reaction.message.isEmpty()) reaction.message = QStringLiteral("Не вдалося зберегти зміну");
    }
    return reaction;
}

QString acceptedText(const QString& text)
{
    return QStringLiteral("%1. Зміну прийнято, 1С застосує її асинхронно").arg(text);
}

} // namespace zarn::restriction_rules
