#pragma once

#include "platform/local_auth.h"

#include <QList>
#include <QString>

#include <optional>

namespace zarn {

// What the automatic sign-out field says: an interval to store, or an error to show.
struct AutoLogoutValidation
{
    // Milliseconds; -1 switches automatic sign-out off. None when the text is refused.
    std::optional<qint64> intervalMillis;
    QString error;

    bool isValid() const { return intervalMillis.has_value(); }
};

namespace settings_rules {

// Above this many minutes the interval in milliseconds would not fit a 64-bit number.
constexpr qint64 kMaxAutoLogoutMinutes = 153722867280912LL;
constexpr qint64 kMillisPerMinute = 60000;

// Four to six digits, nothing else.
bool isValidSettingsPin(const QString& text);

// Empty: off (-1); a whole number of minutes from 1: that many minutes in milliseconds.
AutoLogoutValidation validateAutoLogoutMinutes(const QString& text);

// The field's text for a stored interval: whole minutes, empty below one minute (and when off).
QString autoLogoutFieldText(qint64 storedMillis);

// Biometric sign-in can be offered when the device (or its biometric API) is supported and at
// least one biometric is enrolled.
bool biometricsAvailable(bool supported, bool canCheck, const QList<platform::BiometricKind>& enrolled);

// "[fingerprint, face]", as the availability check logs it.
QString biometricKindsText(const QList<platform::BiometricKind>& kinds);

} // namespace settings_rules

} // namespace zarn
