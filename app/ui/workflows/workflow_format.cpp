#include "ui/workflows/workflow_format.h"

#include <QRegularExpression>

#include <cmath>

namespace zarn::workflow {

qint64 kopecksOf(double amount)
{
    if (!std::isfinite(amount)) return 0;
    // Six decimals first: the binary error of a decimal amount lives far below them.
    const double micro = std::round(amount * 1e6);
    return std::llround(micro / 1e4);
}

QString formatKopecks(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    const quint64 magnitude = negative ? quint64(-(kopecks + 1)) + 1 : quint64(kopecks);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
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
