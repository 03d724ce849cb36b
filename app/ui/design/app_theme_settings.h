#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace zarn {

enum class AppThemeMode { system, light, dark };
enum class AppAccentColor { terracotta, blue, green, burgundy, purple, teal, graphite, black, white };

// Storage names and labels of the appearance choices; parsing is lenient because older builds
// stored other names ("WHITE", "GREY", "BLACK" for the mode).
namespace AppThemeModes {
QList<AppThemeMode> all();
QString storageName(AppThemeMode mode);
QString label(AppThemeMode mode);
AppThemeMode fromStorage(const QString& stored);
} // namespace AppThemeModes

namespace AppAccentColors {
QList<AppAccentColor> all();
QString storageName(AppAccentColor accent);
QString label(AppAccentColor accent);
AppAccentColor fromStorage(const QString& stored);
// The accent as chosen, for the light or the dark palette.
QColor color(AppAccentColor accent, bool dark);
} // namespace AppAccentColors

// The appearance in force: theme mode and accent colour.
struct AppThemeSettings
{
    AppThemeMode mode = AppThemeMode::system;
    AppAccentColor accent = AppAccentColor::terracotta;

    friend bool operator==(const AppThemeSettings&, const AppThemeSettings&) = default;
};

// Observable appearance; the root restyles the whole window whenever it changes.
class ThemeNotifier : public QObject
{
    Q_OBJECT

public:
    AppThemeSettings value() const { return value_; }
    void setValue(const AppThemeSettings& value)
    {
        if (value == value_) return;
        value_ = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    AppThemeSettings value_;
};

ThemeNotifier& themeNotifier();

// Reads the stored appearance (the preferences must be open) and publishes it.
void initThemeFromPrefs();
// Store and publish a new choice; the same choice again stores nothing and restyles nothing.
void setAppThemeMode(AppThemeMode mode);
void setAppAccentColor(AppAccentColor accent);

} // namespace zarn
