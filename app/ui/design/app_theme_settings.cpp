#include "ui/design/app_theme_settings.h"

namespace zarn {

ThemeNotifier& themeNotifier()
{
    static auto* notifier = new ThemeNotifier;  // process-wide, never destroyed after Qt
    return *notifier;
}

}  // namespace zarn
