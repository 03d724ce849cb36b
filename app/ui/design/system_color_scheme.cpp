/*
 * Holds the last reported system appearance for the whole process and tells the theme notifier
 * when a change affects system mode.
 */
#include "ui/design/system_color_scheme.h"

#include "ui/design/app_theme_settings.h"

namespace zarn {

namespace {

std::optional<bool>& reported()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

std::optional<bool> systemPrefersDark()
{
    return reported();
}

void setSystemPrefersDark(bool dark)
{
    // An empty optional equals neither value, so even a first report of false passes.
    if (reported() == dark) return;
    reported() = dark;
    if (themeNotifier().value().mode == AppThemeMode::system) Q_EMIT themeNotifier().changed();
}

} // namespace zarn
