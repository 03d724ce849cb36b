/*
 * Holds the checks and conversions behind the settings fields, free of widgets and stored
 * preferences. Automatic sign-out is typed in minutes and stored in milliseconds, with -1 for off,
 * and the two conversions here go in opposite directions. The biometric functions judge and
 * describe values that the caller has already fetched.
 */
#include "ui/admin/settings_rules.h"

#include <QRegularExpression>
#include <QStringList>

namespace zarn::settings_rules {

// Does not trim: " 1234" is refused, so callers strip spaces first. "1234" and "123456" pass,
// "123" and "1234567" do not.
bool isValidSettingsPin(const QString& text)
{
    static const QRegularExpression pin(QStringLiteral("^[0-9]{4,6}$"));
    return pin.match(text).hasMatch();
}

AutoLogoutValidation validateAutoLogoutMinutes(const QString& text)
{
    static const QString notWhole = QStringLiteral("Введіть цілу кількість хвилин — не менше 1");
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {qint64(-1), QString()};
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(trimmed).hasMatch()) return {std::nullopt, notWhole};
    // The sign is taken off so that "+005" reduces to "5" and gives 300000 ms; "-5", "-0" and
    // "000" are all refused as below 1.
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    QString digits = trimmed;
    if (digits.startsWith(QLatin1Char('+')) || negative) digits.remove(0, 1);
    // Leading zeros do not make a number larger; without them the length tells an overflow apart.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (negative || digits == QLatin1String("0")) return {std::nullopt, notWhole};
    bool ok = false;
    const qint64 minutes = digits.toLongLong(&ok);
    // toLongLong reports digits beyond 64 bits through ok. The limit then protects the
    // multiplication below: 153722867280912 * 60000 still fits in qint64, one minute more would
    // not.
    if (!ok || minutes > kMaxAutoLogoutMinutes) return {std::nullopt, QStringLiteral("Занадто велике значення")};
    return {minutes * kMillisPerMinute, QString()};
}

QString autoLogoutFieldText(qint64 storedMillis)
{
    // Integer division drops the remainder: 90000 ms shows as "1", while 59999 and -1 both give 0
    // and leave the field empty.
    const qint64 minutes = storedMillis / kMillisPerMinute;
    if (minutes < 1) return QString();
    return QString::number(minutes);
}

bool biometricsAvailable(bool supported, bool canCheck, const QList<platform::BiometricKind>& enrolled)
{
    return (supported || canCheck) && !enrolled.isEmpty();
}

QString biometricKindsText(const QList<platform::BiometricKind>& kinds)
{
    QStringList names;
    // Keeps the order of the list, and an empty list gives "[]". A new kind needs its own case, or
    // it is left out of the text.
    for (const platform::BiometricKind kind : kinds) {
        switch (kind) {
        case platform::BiometricKind::Face:
            names.append(QStringLiteral("face"));
            break;
        case platform::BiometricKind::Fingerprint:
            names.append(QStringLiteral("fingerprint"));
            break;
        case platform::BiometricKind::Iris:
            names.append(QStringLiteral("iris"));
            break;
        case platform::BiometricKind::Strong:
            names.append(QStringLiteral("strong"));
            break;
        case platform::BiometricKind::Weak:
            names.append(QStringLiteral("weak"));
            break;
        }
    }
    return QStringLiteral("[%1]").arg(names.join(QStringLiteral(", ")));
}

} // namespace zarn::settings_rules
