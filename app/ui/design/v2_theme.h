#pragma once

#include "ui/design/app_theme_settings.h"

#include <QColor>
#include <QFont>

namespace zarn {

// The colour roles every screen paints with, for one palette (light or dark) and one accent.
struct V2ThemeColors
{
    bool dark = false;
    QColor background, surface, mutedSurface, border, strongBorder;
    // Text and hints read at 4.5:1 or more on the surfaces; a disabled control's ink at 3:1, so it
    // still says what it is without looking like it can be used.
    QColor text, mutedText, faintText, disabledText, icon;
    QColor accent;    // the accent as chosen (filled PIN dots, floating action button)
    QColor selection; // the accent where it marks selection or colours text (stays visible on white)
    QColor strongAccent, softAccent, onAccent;
    QColor warningSoft, warningBorder, warning;
    QColor success, successSoft, strongSuccess;
    QColor error, errorSoft;
    QColor danger, dangerSoft, dangerBorder;
    QColor pinDotEmpty;
    QColor scrim, strongScrim;
    QColor noticeBackground;

    static V2ThemeColors build(AppAccentColor accent, bool dark);
    // The palette of the appearance in force (the system mode follows the platform's palette).
    static const V2ThemeColors& current();
    // Called by the root when the appearance changes.
    static void refresh();
};

// Shorthand used in paint code.
inline const V2ThemeColors& v2Colors()
{
    return V2ThemeColors::current();
}

double relativeLuminance(const QColor& color);
// Mixes a towards b by the fraction t (0..1).
QColor mixColors(const QColor& a, const QColor& b, double t);

// Type styles; every one is the "Manrope" family.
enum class V2TextStyle {
    display, // brand heading
    screenTitle,
    sheetTitle,
    sectionHeader,
    itemName,
    price,
    amount,
    fieldText,
    fieldLabel,
    button,
    body,
    caption,
    keypad,
};

namespace V2ThemeText {
inline const QString family = QStringLiteral("Manrope");
QFont font(V2TextStyle style);
// Registers the Manrope files installed by the system font package (idempotent).
bool loadFonts();
} // namespace V2ThemeText

enum class V2WindowClass { compact, desktop, wide };

namespace V2Breakpoints {
constexpr int desktop = 840;
constexpr int wide = 1100;
V2WindowClass classFor(int logicalWidth);
inline bool isCompact(int logicalWidth)
{
    return classFor(logicalWidth) == V2WindowClass::compact;
}
} // namespace V2Breakpoints

// The smallest side of anything a finger must hit.
constexpr int kV2TouchTarget = 48;

} // namespace zarn
