#pragma once

#include <QObject>
#include <QString>

namespace zarn {

enum class AppThemeMode { system, light, dark };
enum class AppAccentColor { terracotta };

// The appearance in force: theme mode and accent colour.
struct AppThemeSettings
{
    AppThemeMode mode = AppThemeMode::system;
    AppAccentColor accent = AppAccentColor::terracotta;

    friend bool operator==(const AppThemeSettings&, const AppThemeSettings&) = default;
};

// Observable appearance; the root rebuilds its look whenever it changes.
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

}  // namespace zarn
