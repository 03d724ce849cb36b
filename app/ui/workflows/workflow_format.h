#pragma once

#include <QString>

#include <optional>

namespace zarn::workflow {

// An amount in whole kopecks, taken as the decimal the double stands for (1.005 is one hryvnia
// and half a kopeck, rounded away from zero), so sums never drift by a kopeck. An amount beyond
// the range the terminal takes is held at its edge rather than overflow.
qint64 kopecksOf(double amount);
// "1234.50" (two decimals, a minus sign for a negative amount).
QString formatKopecks(qint64 kopecks);
// formatKopecks of the amount.
QString formatMoney(double amount);
// formatMoney followed by " ₴".
QString formatHryvnias(double amount);
// A whole number without decimals, else with two ("2", "0.50").
QString wholeOrTwoDecimals(double value);
// A whole number as an integer; otherwise three decimals with trailing zeros and point removed
// ("2", "0.25", "1.5", "0.333").
QString formatQuantity(double value);
// A whole number without decimals, otherwise the shortest decimal form ("10", "12.5", "7.25").
QString formatPercent(double value);

} // namespace zarn::workflow
