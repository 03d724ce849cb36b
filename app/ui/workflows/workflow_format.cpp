/*
 * Turns amounts, quantities and percentages into display text: money goes through whole kopecks,
 * while whole quantities and percentages below 1e15 print as integers.
 */
#include "ui/workflows/workflow_format.h"

#include "model/money.h"

#include <QRegularExpression>

#include <cmath>

namespace zarn::workflow {

qint64 kopecksOf(double amount)
{
    return money::kopecksOf(amount);
}

QString formatKopecks(qint64 kopecks)
{
    return money::formatKopecks(kopecks);
}

QString formatMoney(double amount)
{
    return formatKopecks(kopecksOf(amount));
}

QString formatHryvnias(double amount)
{
    return formatMoney(amount) + QStringLiteral(" ₴");
}

QString wholeOrTwoDecimals(double value)
{
    // The limit keeps the cast to qint64 in range: 3.0 gives "3", while 0.5 and larger or infinite
    // values go to formatMoney.
    if (std::isfinite(value) && std::floor(value) == value && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return formatMoney(value);
}

QString formatQuantity(double value)
{
    if (std::isfinite(value) && std::floor(value) == value && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'f', 3);
    static const QRegularExpression zeros(QStringLiteral("0+$"));
    static const QRegularExpression point(QStringLiteral("\\.$"));
    // Zeros go before the point: "1.500" becomes "1.5", and 2.0004 becomes "2.000", then "2.",
    // then "2".
    text.remove(zeros);
    text.remove(point);
    return text;
}

QString formatPercent(double value)
{
    if (std::isfinite(value) && std::floor(value) == value && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

} // namespace zarn::workflow
