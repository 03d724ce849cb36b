/*
 * Supplies the palette, type styles and window size classes that the widgets draw with. A palette
 * is computed in one go from an accent and a dark flag, then kept in one shared store that paint
 * code reads by reference. The first read fills the store from the appearance settings and
 * subscribes to their changes; a later refresh overwrites the same object in place. Fonts are
 * built afresh per request and name their family by string, so the family has to be registered or
 * installed for them to look as intended.
 */
#include "ui/design/v2_theme.h"

#include "ui/design/system_color_scheme.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace zarn {

namespace {

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Undoes the sRGB transfer curve for one component in 0..1, as the WCAG luminance formula
// requires. Values near black take the linear branch; 0.5 takes the power branch and gives about
// 0.214.
double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

bool platformIsDark()
{
    // What the host reports follows the system while the terminal runs. Without a report (tests,
    // a host that cannot tell) the platform palette tells light from dark; it is read before the
    // root installs its own palette, which would otherwise answer for the platform.
    static const bool paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // The host's report is asked for on each call and wins when there is one. The palette reading
    // is a static taken at the first call, so it stays the platform's own answer even after the
    // application palette is replaced.
    return systemPrefersDark().value_or(paletteDark);
}

// Holds the single palette behind a function-local static, so it is created on first use and not
// during static initialisation. Its light terracotta start value is a placeholder until refresh()
// assigns the real one.
V2ThemeColors& currentStore()
{
    static V2ThemeColors colors = V2ThemeColors::build(AppAccentColor::terracotta, false);
    return colors;
}

// Tells a placeholder store from a filled one. If refresh() runs before the first current(), the
// flag is already set and current() never makes its own subscription, so whoever called refresh()
// has to keep calling it when the appearance changes.
bool& currentBuilt()
{
    static bool built = false;
    return built;
}

} // namespace

// Ranges from 0 for black to 1 for white, because the three weights add up to 1. Alpha is ignored.
double relativeLuminance(const QColor& color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Mixes the encoded components directly, alpha included: white towards black by 0.20 leaves each
// channel at 0.8, that is 204 of 255. The fraction is not clamped, so callers keep it within 0..1.
QColor mixColors(const QColor& a, const QColor& b, double t)
{
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                            float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

V2ThemeColors V2ThemeColors::build(AppAccentColor accentChoice, bool dark)
{
    V2ThemeColors c;
    c.dark = dark;
    const QColor accent = AppAccentColors::color(accentChoice, dark);
    c.accent = accent;
    // At luminance 0.179 black and white ink contrast about equally: 0.229 / 0.05 and 1.05 / 0.229
    // are both close to 4.58. Above it dark ink reads better on the accent, below it white does.
    const bool accentIsLight = relativeLuminance(accent) > 0.179;
    if (!dark) {
        c.background = argb(0xFFFAF9F7);
        c.surface = argb(0xFFFFFFFF);
        c.mutedSurface = argb(0xFFF0EDE8);
        c.border = argb(0xFFEDE9E2);
        c.strongBorder = argb(0xFFDDD8CF);
        c.text = argb(0xFF1F1C17);
        c.mutedText = argb(0xFF625D54);
        c.faintText = argb(0xFF6E685E);
        c.disabledText = argb(0xFF857F75);
        c.icon = argb(0xFF5C574E);
        // A white accent would vanish on the light surfaces wherever it marks a choice.
        c.selection = relativeLuminance(accent) > 0.9 ? argb(0xFF5C574E) : accent;
        // Terracotta has hand-set companions; other accents get theirs by mixing. A nearly white
        // accent mixed into white would leave a soft tone that can't be seen, so it takes the
        // muted surface colour instead.
        if (accentChoice == AppAccentColor::terracotta) {
            c.strongAccent = argb(0xFF8F3F1E);
            c.softAccent = argb(0xFFF6EEE8);
        } else {
            c.strongAccent = mixColors(accent, Qt::black, 0.20);
            c.softAccent = relativeLuminance(accent) > 0.9 ? argb(0xFFF0EDE8) : mixColors(Qt::white, accent, 0.10);
        }
        c.onAccent = accentIsLight ? argb(0xFF1F1C17) : QColor(Qt::white);
        c.warningSoft = argb(0xFFFFF7E8);
        c.warningBorder = argb(0xFFF0E2C8);
        c.warning = argb(0xFF8A5A1D);
        c.success = argb(0xFF196632);
        c.successSoft = argb(0xFFE4F8E7);
        c.strongSuccess = argb(0xFF298646);
        c.error = argb(0xFFC0392B);
        c.errorSoft = argb(0xFFF9E9E7);
        c.danger = argb(0xFFB71C1C);
        c.dangerSoft = argb(0xFFFBEDEB);
        c.dangerBorder = argb(0xFFF2D9D5);
        c.pinDotEmpty = argb(0xFFE4DFD6);
        // The leading byte is the alpha: 0x73 is 115 of 255, about 45 %, and 0x80 about 50 %. The
        // dark palette covers more, with about 60 % and 75 %.
        c.scrim = argb(0x731F1C17);
        c.strongScrim = argb(0x801F1C17);
        c.noticeBackground = argb(0xFF1F1C17);
    } else {
        c.background = argb(0xFF12110F);
        c.surface = argb(0xFF1C1A17);
        c.mutedSurface = argb(0xFF2A2722);
        c.border = argb(0xFF35312B);
        c.strongBorder = argb(0xFF4A443B);
        c.text = argb(0xFFF5F2ED);
        c.mutedText = argb(0xFFB7B0A6);
        c.faintText = argb(0xFF9C958B);
        c.disabledText = argb(0xFF8F887E);
        c.icon = argb(0xFFCAC3B8);
        c.selection = accent;
        // On dark surfaces emphasis means lighter, so the strong tone moves towards white, where
        // the light palette moves towards black. The soft tone starts from the dark surface
        // colour, not from white.
        c.strongAccent = mixColors(accent, Qt::white, 0.16);
        c.softAccent = mixColors(argb(0xFF1C1A17), accent, 0.18);
        c.onAccent = accentIsLight ? argb(0xFF171512) : QColor(Qt::white);
        c.warningSoft = argb(0xFF332A1B);
        c.warningBorder = argb(0xFF564425);
        c.warning = argb(0xFFF2BF72);
        c.success = argb(0xFF71D68C);
        c.successSoft = argb(0xFF173321);
        c.strongSuccess = argb(0xFF45B766);
        c.error = argb(0xFFFF786A);
        c.errorSoft = argb(0xFF3A1F1C);
        c.danger = argb(0xFFEF5350);
        c.dangerSoft = argb(0xFF351D1B);
        c.dangerBorder = argb(0xFF69332D);
        c.pinDotEmpty = argb(0xFF4A443B);
        c.scrim = argb(0x99000000);
        c.strongScrim = argb(0xC0000000);
        c.noticeBackground = argb(0xFF090909);
    }
    return c;
}

// The reference stays valid for the life of the program, but its colours change with the next
// refresh(). Copy the struct where a stable set is needed.
const V2ThemeColors& V2ThemeColors::current()
{
    if (!currentBuilt()) {
        refresh();
        // Follow the appearance also where no root restyles (tests, tools); refreshing twice is harmless.
        QObject::connect(&themeNotifier(), &ThemeNotifier::changed, &themeNotifier(), []() { refresh(); });
    }
    return currentStore();
}

void V2ThemeColors::refresh()
{
    const AppThemeSettings settings = themeNotifier().value();
    bool dark = settings.mode == AppThemeMode::dark;
    // The platform is consulted only in system mode; an explicit light or dark choice stands by
    // itself.
    if (settings.mode == AppThemeMode::system) dark = platformIsDark();
    currentStore() = build(settings.accent, dark);
    currentBuilt() = true;
}

namespace V2ThemeText {

// Sizes are in pixels, not points. The switch covers every style without a default, so the
// compiler can warn when a new one is added but not sized here.
QFont font(V2TextStyle style)
{
    QFont f(family);
    f.setStyleStrategy(QFont::PreferAntialias);
    auto set = [&f](int px, QFont::Weight weight) {
        f.setPixelSize(px);
        f.setWeight(weight);
    };
    switch (style) {
    case V2TextStyle::display:
        set(30, QFont::ExtraBold);
        break;
    case V2TextStyle::screenTitle:
        set(22, QFont::Bold);
        break;
    case V2TextStyle::sheetTitle:
        set(20, QFont::Bold);
        break;
    case V2TextStyle::sectionHeader:
        set(12, QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        break;
    case V2TextStyle::itemName:
        set(16, QFont::DemiBold);
        break;
    case V2TextStyle::price:
        set(15, QFont::DemiBold);
        break;
    case V2TextStyle::amount:
        set(20, QFont::ExtraBold);
        break;
    case V2TextStyle::fieldText:
        set(16, QFont::Medium);
        break;
    case V2TextStyle::fieldLabel:
        set(12, QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        break;
    case V2TextStyle::button:
        set(16, QFont::Bold);
        break;
    case V2TextStyle::body:
        set(15, QFont::Normal);
        break;
    case V2TextStyle::caption:
        set(13, QFont::Medium);
        break;
    case V2TextStyle::keypad:
        set(26, QFont::DemiBold);
        break;
    }
    return f;
}

// Only success is remembered. After a failure the next call searches again, so a family that turns
// up later is still found.
bool loadFonts()
{
    static bool loaded = false;
    if (loaded) return true;
    // Shipped in the host's data folder or installed on the system, the family is there already;
    // adding its files again would only make the toolkit read every font anew.
    if (QFontDatabase::families().contains(family)) {
        loaded = true;
        return true;
    }
    const QStringList folders = {QStringLiteral("/usr/share/fonts/truetype/manrope"),
                                 QStringLiteral("/usr/share/fonts/opentype/manrope")};
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // A folder that does not exist lists no files, so the loop just passes over it.
        for (const QString& file : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
            // addApplicationFont() returns -1 for a file it cannot load; one loaded file is enough
            // to count as success.
            if (QFontDatabase::addApplicationFont(dir.filePath(file)) >= 0) loaded = true;
        }
    }
    // Installed system-wide, the family is found by name even when no file was added here.
    if (!loaded) loaded = QFontDatabase::families().contains(family);
    return loaded;
}

} // namespace V2ThemeText

namespace V2Breakpoints {

// Each limit belongs to the wider class: 839 is compact, 840 and 1099 are desktop, 1100 is wide.
V2WindowClass classFor(int logicalWidth)
{
    if (logicalWidth < desktop) return V2WindowClass::compact;
    if (logicalWidth < wide) return V2WindowClass::desktop;
    return V2WindowClass::wide;
}

} // namespace V2Breakpoints

} // namespace zarn
