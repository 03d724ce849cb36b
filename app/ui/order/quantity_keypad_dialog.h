#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn {

struct QuantityKeypadOptions
{
    bool allowDecimal = true;
    bool allowZero = false;
    QString dishName;
    QByteArray dishPreview; // photo bytes, may be empty
    int maxDigits = 5;
    // Decimals the entry may carry: grams of a weight.
    int maxDecimals = 3;
    std::optional<double> maxValue;
    QString title = QStringLiteral("Кількість");
};

// The rules of the keypad dialog, apart from the widgets so that they can be checked on their own.
namespace quantity_keypad {
// maxValue when given, else as many nines as digits (digits kept within 1 … 9).
double effectiveMaximum(const QuantityKeypadOptions& options);
int clampedDigits(int maxDigits);
// " ₴" for a price ("ціна" in any case), " %" for a percentage, else nothing.
QString suffixFor(const QString& title);
// Whole numbers without decimals, others with two, or three when the value carries them (a weight
// of 0.345 shows 0.345).
QString formatValue(double value);
// What OK answers for a number: the number when it is above zero (or zero when allowed) and not
// above the maximum, compared as the decimals they are; nothing otherwise, as a cancel would.
std::optional<double> acceptedNumber(double value, const QuantityKeypadOptions& options);
// acceptedNumber of the shown text.
std::optional<double> acceptedValue(const QString& text, const QuantityKeypadOptions& options);
} // namespace quantity_keypad

// A number typed on the on-screen keypad; nothing when cancelled or out of the limits. OK on the
// untouched entry answers the initial value itself, whatever the display rounds it to.
QCoro::Task<std::optional<double>> showQuantityKeypadDialog(double initialValue, QuantityKeypadOptions options = {});

} // namespace zarn
