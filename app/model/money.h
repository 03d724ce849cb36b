#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace zarn::money {

// Amounts are decimal: 29.00 × 0.345 kg is 10.005 on paper but 10.004999999999999 in a double,
// and a receipt rounds it to 10.01. So a double that holds an amount or a quantity is taken as the
// decimal it stands for (the shortest text that reads back as the same double, which is what the
// JSON or the keypad held), all arithmetic is done on whole numbers, and a figure is rounded once,
// half away from zero, to whole kopecks. Doubles come back only from decimal text.

// Whole kopecks (hundredths of a hryvnia).
using Kopecks = qint64;

// The largest amount, in hryvnias, taken from the server: every kopeck up to it is a double that
// writes back as the same two decimals, and no restaurant's figure comes near it.
inline constexpr double kMaxAmount = 1e13;
inline constexpr Kopecks kMaxKopecks = 1'000'000'000'000'000;
// The largest quantity of a line taken from the server.
inline constexpr double kMaxQuantity = 1e9;
// Quantities are typed to the gram: the keypad's places.
inline constexpr int kQuantityDecimals = 3;

// Finite and not beyond kMaxAmount either way.
bool isAmountInRange(double amount);
bool isQuantityInRange(double quantity);

// The amount in whole kopecks, half away from zero; nothing when it is not finite or beyond
// kMaxAmount.
std::optional<Kopecks> toKopecks(double amount);
// For figures that were checked when they were read: what toKopecks refuses is held at the edge of
// the range (nothing for what is not a number at all reads 0) rather than overflow.
Kopecks kopecksOf(double amount);
// The double of the decimal text of kopecks / 100 (12.30 for 1230), so JSON writes it with at most
// two decimals.
double fromKopecks(Kopecks kopecks);
// The amount rounded to whole kopecks, as a double.
double roundedToKopecks(double amount);
// "12.30", "-0.05": two decimals, no currency.
QString formatKopecks(Kopecks kopecks);
// price × quantity in whole kopecks, from the decimals both stand for, rounded once.
Kopecks lineKopecks(double price, double quantity);
// lineKopecks as a double: the sum of a line.
double lineSum(double price, double quantity);
// The part of an amount that falls to part of a whole quantity (amount × part ÷ whole), in whole
// kopecks; nothing of it when the whole is not above zero.
Kopecks shareKopecks(double amount, double part, double whole);

// value × 10^places, half away from zero; nothing when it is not finite or does not fit 64 bits.
std::optional<qint64> toScaled(double value, int places);
// The double of the decimal text of units / 10^places.
double fromScaled(qint64 units, int places);
// The value rounded half away from zero to the places, as a double; the value itself when it
// cannot be scaled.
double roundedTo(double value, int places);
// a + b and a − b on the decimals they stand for (to a millionth).
double plus(double a, double b);
double minus(double a, double b);
// The decimal text of the value rounded to at most maxPlaces decimals, without trailing zeros:
// "2", "1.005", "68472490.752".
QString decimalText(double value, int maxPlaces);

// Reading an answer of the server: an amount or a quantity beyond the range is a format error
// naming the key, never a figure that overflows later.
double checkedAmount(double amount, const char* key);
std::optional<double> checkedAmount(const std::optional<double>& amount, const char* key);
double checkedQuantity(double quantity, const char* key);

} // namespace zarn::money
