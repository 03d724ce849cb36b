/*
 * Keeps the chosen theme mode and accent, translating them between enum values, stored names,
 * labels and colours. At start the stored names are parsed and published through one process-wide
 * notifier; later changes are written to the preferences first and then published, and listeners
 * hear of them through the notifier's signal. Unknown stored names fall back to a default instead
 * of failing.
 */
#include "ui/design/app_theme_settings.h"

#include "core/prefs.h"

namespace zarn {

namespace AppThemeModes {

// The order here is the order of the options on the settings page.
QList<AppThemeMode> all()
{
    return {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};
}

QString storageName(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::light:
        return QStringLiteral("LIGHT");
    case AppThemeMode::dark:
        return QStringLiteral("DARK");
    // System leaves the switch and shares the final return with any value outside the enum.
    case AppThemeMode::system:
        break;
    }
    return QStringLiteral("SYSTEM");
}

QString label(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::light:
        return QStringLiteral("Світла");
    case AppThemeMode::dark:
        return QStringLiteral("Темна");
    case AppThemeMode::system:
        break;
    }
    return QStringLiteral("Системна");
}

// Case and outer spaces do not matter: " dark " gives dark and "grey" gives light. Empty or
// unknown text gives system.
AppThemeMode fromStorage(const QString& stored)
{
    const QString name = stored.trimmed().toUpper();
    if (name == QLatin1String("SYSTEM")) return AppThemeMode::system;
    if (name == QLatin1String("LIGHT") || name == QLatin1String("WHITE") || name == QLatin1String("GREY")) {
        return AppThemeMode::light;
    }
    if (name == QLatin1String("DARK") || name == QLatin1String("BLACK")) return AppThemeMode::dark;
    return AppThemeMode::system;
}

} // namespace AppThemeModes

namespace AppAccentColors {

namespace {

// One accent: its stored name, its UTF-8 label and its colours as 0xAARRGGBB for the light and the
// dark palette. Stored names must be upper-case ASCII, because fromStorage() upper-cases its input
// before comparing.
struct AccentRow
{
    AppAccentColor accent;
    const char* storage;
    const char* label;
    QRgb light;
    QRgb dark;
};

// The table's order is the order in which all() offers the accents, and its first row is the
// fallback of row().
const QList<AccentRow>& rows()
{
    static const QList<AccentRow> table = {
        {AppAccentColor::terracotta, "TERRACOTTA", "Теракотовий", 0xFFB4552D, 0xFFD9774F},
        {AppAccentColor::blue, "BLUE", "Синій", 0xFF2F5FB3, 0xFF6F9BE8},
        {AppAccentColor::green, "GREEN", "Зелений", 0xFF2E7D4F, 0xFF5FBF85},
        {AppAccentColor::burgundy, "BURGUNDY", "Бордовий", 0xFF8C2335, 0xFFC9566A},
        {AppAccentColor::purple, "PURPLE", "Фіолетовий", 0xFF6A3FA0, 0xFFA57FD8},
        {AppAccentColor::teal, "TEAL", "Бірюзовий", 0xFF147A78, 0xFF4CBDB9},
        {AppAccentColor::graphite, "GRAPHITE", "Графітовий", 0xFF4A4F57, 0xFF9AA1AB},
        {AppAccentColor::black, "BLACK", "Чорний", 0xFF1F1C17, 0xFF3A3631},
        {AppAccentColor::white, "WHITE", "Білий", 0xFFFFFFFF, 0xFFF5F2ED},
    };
    return table;
}

// The reference stays valid because the table is static and is not changed after it is built.
const AccentRow& row(AppAccentColor accent)
{
    for (const auto& r : rows()) {
        if (r.accent == accent) return r;
    }
    return rows().front();
}

} // namespace

QList<AppAccentColor> all()
{
    QList<AppAccentColor> list;
    for (const auto& r : rows())
        list.append(r.accent);
    return list;
}

QString storageName(AppAccentColor accent)
{
    return QString::fromUtf8(row(accent).storage);
}

QString label(AppAccentColor accent)
{
    return QString::fromUtf8(row(accent).label);
}

AppAccentColor fromStorage(const QString& stored)
{
    const QString name = stored.trimmed().toUpper();
    for (const auto& r : rows()) {
        if (name == QLatin1String(r.storage)) return r.accent;
    }
    return AppAccentColor::terracotta;
}

QColor color(AppAccentColor accent, bool dark)
{
    return QColor::fromRgba(dark ? row(accent).dark : row(accent).light);
}

} // namespace AppAccentColors

ThemeNotifier& themeNotifier()
{
    static auto* notifier = new ThemeNotifier; // process-wide, never destroyed after Qt
    return *notifier;
}

// A missing preference reads as the default name. The result goes straight to the notifier, so
// nothing is written back, and if it equals the initial system and terracotta no change is
// signalled.
void initThemeFromPrefs()
{
    AppThemeSettings settings;
    settings.mode = AppThemeModes::fromStorage(Prefs::getString(PrefKeys::appTheme, QStringLiteral("SYSTEM")));
    settings.accent = AppAccentColors::fromStorage(Prefs::getString(PrefKeys::appAccent, QStringLiteral("TERRACOTTA")));
    themeNotifier().setValue(settings);
}

void setAppThemeMode(AppThemeMode mode)
{
    // Works on a copy of the whole settings, so the accent is carried over unchanged.
    AppThemeSettings settings = themeNotifier().value();
    if (settings.mode == mode) return;
    // Saved before publishing, so a listener that reads the preferences already finds the new
    // name.
    Prefs::saveString(PrefKeys::appTheme, AppThemeModes::storageName(mode));
    settings.mode = mode;
    themeNotifier().setValue(settings);
}

void setAppAccentColor(AppAccentColor accent)
{
    AppThemeSettings settings = themeNotifier().value();
    if (settings.accent == accent) return;
    Prefs::saveString(PrefKeys::appAccent, AppAccentColors::storageName(accent));
    settings.accent = accent;
    themeNotifier().setValue(settings);
}

} // namespace zarn
