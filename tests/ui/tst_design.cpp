/*
 * Checks the design layer: parsing and storing theme settings, palette colours, window size
 * classes, overlays, the number keypad, PIN dots and the edge swipe. Qt Test runs init before and
 * cleanup after a test, and again for each data row, so a row starts with fresh preferences, a
 * reset presentation hook and the default theme. Overlay tests create a window with makeHost,
 * start an overlay whose task stays pending, act on the widgets found under that window and then
 * wait for the task's answer. The remaining tests mostly compare results of plain functions with
 * fixed values.
 */
#include "core/prefs.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_theme.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarn;

// QTest::addColumn and QFETCH handle column values through Qt's metatype system, so the enums used
// as data columns are declared to it here.
Q_DECLARE_METATYPE(zarn::AppThemeMode)
Q_DECLARE_METATYPE(zarn::AppAccentColor)
Q_DECLARE_METATYPE(zarn::V2WindowClass)

namespace {

// Presses a sequence of keys on the rules alone: digits, "." for the point, "<" delete, "C" clear.
QStringList typeKeys(const QString& keys, const V2NumberInputRules& rules)
{
    // The text starts empty and is recorded after each key, so the result has one entry per key
    // rather than just the final text.
    QString text;
    QStringList seen;
    for (const QChar k : keys) {
        std::optional<QString> next;
        if (k.isDigit()) {
            next = applyV2Key(text, V2Key::digit, k, rules);
        } else if (k == QLatin1Char('.')) {
            next = applyV2Key(text, V2Key::point, QChar(), rules);
        } else if (k == QLatin1Char('<')) {
            next = applyV2Key(text, V2Key::del, QChar(), rules);
        } else {
            // Whatever is not a digit, "." or "<" ends up here, not just "C", so a mistyped
            // character in a key string clears the text.
            next = applyV2Key(text, V2Key::clear, QChar(), rules);
        }
        // A key without a result leaves the text alone, but the unchanged text is still recorded.
        // That is how a refused key shows up in the expected lists: "3." in integer mode gives
        // "3", "3".
        if (next) text = *next;
        seen.append(text);
    }
    return seen;
}

} // namespace

class TestDesign : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Owns the window that overlays are shown in; it is empty in tests that need no window.
    std::unique_ptr<QWidget> host_;

    // The width decides the form an overlay takes: below 840 it is a sheet, from 840 on a dialog.
    // A second call in the same test deletes the earlier window, so pointers to its children must
    // not be kept. Ownership stays with host_; the caller gets a plain pointer.
    QWidget* makeHost(int width, int height)
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(width, height);
        // A child widget counts as visible only while its ancestors are shown, so without this the
        // isVisible checks on overlays would fail.
        host_->show();
        overlayHost() = host_.get();
        return host_.get();
    }

private Q_SLOTS:
    void init()
    {
        // The directory and the fake platform are in place before the preferences load. The wait
        // then finishes the asynchronous load, so a test can read and save keys at once.
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        PresentationTestHook::reset();
        // The notifier outlives a single test, so the default settings are put back here. The test
        // on setting the same accent relies on terracotta being in effect when it starts.
        themeNotifier().setValue(AppThemeSettings{});
    }

    void cleanup()
    {
        // The overlays live under the window, so it goes first, while the preferences and the
        // directory still exist.
        host_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    void themeModeParsing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<AppThemeMode>("expected");
        // The blanks must be trimmed and the case ignored. Otherwise " grey " would match no name
        // and fall back to system, as the accent name below does.
        QTest::newRow("grey with blanks, any case") << QStringLiteral(" grey ") << AppThemeMode::light;
        QTest::newRow("white") << QStringLiteral("WHITE") << AppThemeMode::light;
        QTest::newRow("light") << QStringLiteral("light") << AppThemeMode::light;
        QTest::newRow("black") << QStringLiteral("Black") << AppThemeMode::dark;
        QTest::newRow("dark") << QStringLiteral("DARK") << AppThemeMode::dark;
        // BLUE is a valid accent but not a theme mode, so it must give the fallback instead of
        // being taken for a mode.
        QTest::newRow("an accent name") << QStringLiteral("BLUE") << AppThemeMode::system;
        QTest::newRow("empty") << QString() << AppThemeMode::system;
    }

    void themeModeParsing()
    {
        QFETCH(QString, stored);
        QFETCH(AppThemeMode, expected);
        QCOMPARE(AppThemeModes::fromStorage(stored), expected);
    }

    void accentParsing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<AppAccentColor>("expected");
        QTest::newRow("teal lower case") << QStringLiteral(" teal") << AppAccentColor::teal;
        QTest::newRow("white") << QStringLiteral("WHITE") << AppAccentColor::white;
        // An unknown accent name is no error: it gives terracotta, which is also the default
        // accent.
        QTest::newRow("unknown") << QStringLiteral("ORANGE") << AppAccentColor::terracotta;
    }

    void accentParsing()
    {
        QFETCH(QString, stored);
        QFETCH(AppAccentColor, expected);
        QCOMPARE(AppAccentColors::fromStorage(stored), expected);
    }

    void storageNamesRoundTrip()
    {
        // Sends each enum value through its stored name and back, so a value whose name the parser
        // maps to something else fails here.
        for (AppAccentColor a : AppAccentColors::all()) {
            QCOMPARE(AppAccentColors::fromStorage(AppAccentColors::storageName(a)), a);
        }
        for (AppThemeMode m : AppThemeModes::all())
            QCOMPARE(AppThemeModes::fromStorage(AppThemeModes::storageName(m)), m);
        // The fixed count makes this test fail when an accent is added or removed, a reminder that
        // stored names are affected too.
        QCOMPARE(AppAccentColors::all().size(), 9);
    }

    void initReadsThePreferences()
    {
        // The names are saved in lower case, unlike the upper-case form the setters write. Since
        // init has put the notifier back to its defaults, dark and green can only come from the
        // preferences.
        Prefs::saveString(PrefKeys::appTheme, QStringLiteral("black"));
        Prefs::saveString(PrefKeys::appAccent, QStringLiteral("green"));
        initThemeFromPrefs();
        QCOMPARE(themeNotifier().value(), (AppThemeSettings{AppThemeMode::dark, AppAccentColor::green}));
    }

    void settingTheSameAccentStoresNothingAndDoesNotRestyle()
    {
        QSignalSpy changed(&themeNotifier(), &ThemeNotifier::changed);
        // Terracotta is already in effect, so nothing may happen: no signal, and no stored key
        // either. The check is for the key's presence, so writing the same value again would be
        // noticed.
        setAppAccentColor(AppAccentColor::terracotta);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!Prefs::contains(PrefKeys::appAccent));
        setAppAccentColor(AppAccentColor::blue);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Prefs::getString(PrefKeys::appAccent), QStringLiteral("BLUE"));
        // The mode and the accent report through the same signal, so the count goes on from 1 to
        // 2.
        setAppThemeMode(AppThemeMode::dark);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(Prefs::getString(PrefKeys::appTheme), QStringLiteral("DARK"));
    }

    void paletteRoles()
    {
        const auto light = V2ThemeColors::build(AppAccentColor::terracotta, false);
        QCOMPARE(light.accent.rgba(), 0xFFB4552Du);
        QCOMPARE(light.strongAccent.rgba(), 0xFF8F3F1Eu);
        QCOMPARE(light.softAccent.rgba(), 0xFFF6EEE8u);
        QCOMPARE(light.onAccent.rgba(), 0xFFFFFFFFu);
        // The values are written as alpha, red, green, blue. The scrim is the translucent one
        // here: its alpha 0x73 is 115 of 255, about 45 percent.
        QCOMPARE(light.scrim.rgba(), 0x731F1C17u);
        const auto dark = V2ThemeColors::build(AppAccentColor::terracotta, true);
        QCOMPARE(dark.background.rgba(), 0xFF12110Fu);
        QCOMPARE(dark.pinDotEmpty.rgba(), 0xFF4A443Bu);
    }

    static double contrast(const QColor& a, const QColor& b)
    {
        // This is the WCAG contrast ratio. Sorting the two luminances makes the order of the
        // arguments irrelevant, and the result runs from 1 for equal colours to 1.05 / 0.05 = 21
        // for black on white. Because the function takes arguments, Qt Test does not run it as a
        // test although it stands among the slots.
        const double la = relativeLuminance(a);
        const double lb = relativeLuminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    void textReadsOnEverySurface_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Text, secondary text and hints at 4.5:1 on the window, the cards and the fields; a disabled
    // control's ink at 3:1 on its own fill and on a card.
    void textReadsOnEverySurface()
    {
        QFETCH(bool, dark);
        const auto c = V2ThemeColors::build(AppAccentColor::terracotta, dark);
        const QList<std::pair<const char*, QColor>> surfaces{
            {"background", c.background}, {"surface", c.surface}, {"mutedSurface", c.mutedSurface}};
        const QList<std::pair<const char*, QColor>> text{
            {"text", c.text}, {"mutedText", c.mutedText}, {"faintText", c.faintText}};
        // Pairs each of the three inks with each of the three surfaces, nine ratios per palette.
        // The failure message names the pair and its ratio, so a colour can be corrected without a
        // debugger.
        for (const auto& [surfaceName, surface] : surfaces) {
            for (const auto& [role, ink] : text) {
                const double ratio = contrast(ink, surface);
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(QLatin1String(role),
                                                                                     QLatin1String(surfaceName))
                                                      .arg(ratio, 0, 'f', 2)));
            }
            // Disabled ink has the lower limit of 3:1, but the check after the loop also keeps it
            // fainter than the secondary text on a card.
            const double disabled = contrast(c.disabledText, surface);
            QVERIFY2(disabled >= 3.0,
                     qPrintable(QStringLiteral("disabledText on %1: %2:1").arg(QLatin1String(surfaceName)).arg(disabled, 0, 'f', 2)));
        }
        // Disabled stays apart from what can be used.
        QVERIFY(contrast(c.disabledText, c.surface) < contrast(c.mutedText, c.surface));
    }

    void whiteAccentStaysVisibleInTheLightPalette()
    {
        // White ink would vanish on the light surfaces, so the selection colour becomes a dark
        // neutral while the accent itself stays white.
        const auto light = V2ThemeColors::build(AppAccentColor::white, false);
        QCOMPARE(light.selection.rgba(), 0xFF5C574Eu); // selection and accent text
        QCOMPARE(light.accent.rgba(), 0xFFFFFFFFu);    // PIN dots keep the chosen accent
        QCOMPARE(light.softAccent.rgba(), 0xFFF0EDE8u);
        QCOMPARE(light.onAccent.rgba(), 0xFF1F1C17u); // dark text on a light accent
        const auto dark = V2ThemeColors::build(AppAccentColor::white, true);
        QCOMPARE(dark.onAccent.rgba(), 0xFF171512u);
        // Blue needs no substitute, so there the selection and the accent are the same colour.
        QCOMPARE(V2ThemeColors::build(AppAccentColor::blue, false).selection,
                 V2ThemeColors::build(AppAccentColor::blue, false).accent);
    }

    void windowClasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<V2WindowClass>("expected");
        // Both limits belong to the larger class: 840 is already desktop and 1100 already wide,
        // which is why the rows sit right on either side of them.
        QTest::newRow("839") << 839 << V2WindowClass::compact;
        QTest::newRow("840") << 840 << V2WindowClass::desktop;
        QTest::newRow("1099") << 1099 << V2WindowClass::desktop;
        QTest::newRow("1100") << 1100 << V2WindowClass::wide;
    }

    void windowClasses()
    {
        QFETCH(int, width);
        QFETCH(V2WindowClass, expected);
        QCOMPARE(V2Breakpoints::classFor(width), expected);
    }

    void adaptiveDetailSwitchesAtTheBreakpoint_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sheet");
        // These widths lie on either side of the compact limit that windowClasses checks, so the
        // overlay must change its form at the same pixel.
        QTest::newRow("839: sheet") << 839 << true;
        QTest::newRow("840: dialog") << 840 << false;
    }

    void adaptiveDetailSwitchesAtTheBreakpoint()
    {
        QFETCH(int, width);
        QFETCH(bool, sheet);
        QWidget* host = makeHost(width, 800);
        V2AdaptiveDetailOptions options;
        options.title = QStringLiteral("Деталі");
        // The overlay is already under the window when this call returns, while its task is still
        // pending. The task is waited for only after the test has closed the overlay; waiting here
        // would block with nobody to close it.
        auto task = showV2AdaptiveDetail(options);
        auto* overlay = host->findChild<V2DialogOverlay*>();
        QVERIFY(overlay);
        QCOMPARE(overlay->kind() == V2DialogOverlay::Kind::sheet, sheet);
        auto* close = host->findChild<QAbstractButton*>(QStringLiteral("v2_adaptive_modal_close"));
        // Only the dialog form has this close button. The sheet is closed through dismiss()
        // instead, and both ways must end the task.
        QCOMPARE(close != nullptr, !sheet);
        if (close) {
            QTest::mouseClick(close, Qt::LeftButton);
        } else {
            overlay->dismiss();
        }
        // An invalid QVariant is the answer of an overlay that was closed without a choice.
        QVERIFY(!test::waitFor(std::move(task)).isValid());
    }

    void actionMenuOpensNearTheTopRightWithoutAnchor()
    {
        QWidget* host = makeHost(1280, 800);
        V2ActionMenuOptions options;
        options.title = QStringLiteral("Стіл 5");
        // In each action the first field is the value the task answers with, the flag after the
        // empty fields says whether it is enabled, and the last field is the object name the
        // button is found by.
        options.actions = {
            {QStringLiteral("a"), V2Icon::none, QStringLiteral("Відкрити"), {}, {}, true, QStringLiteral("act_a")},
            {QStringLiteral("b"), V2Icon::none, QStringLiteral("Друк"), {}, {}, false, QStringLiteral("act_b")}};
        auto task = showV2AdaptiveActionMenu(options);
        auto* menu = host->findChild<QWidget*>(QStringLiteral("v2_action_menu"));
        QVERIFY(menu);
        const QRect g = menu->geometry();
        // QRect::right() is the last column inside the rectangle, so one is added to get the outer
        // edge: 1280 - 8 = 1272.
        QCOMPARE(g.right() + 1, 1280 - 8); // pushed back inside, 8 px from the right edge
        QCOMPARE(g.top(), 12);
        // A disabled action cannot be chosen; an enabled one answers its value.
        auto* disabled = host->findChild<QAbstractButton*>(QStringLiteral("act_b"));
        QVERIFY(!disabled->isEnabled());
        QTest::mouseClick(host->findChild<QAbstractButton*>(QStringLiteral("act_a")), Qt::LeftButton);
        QCOMPARE(test::waitFor(std::move(task)).toString(), QStringLiteral("a"));
    }

    void popupGeometryStaysEightPixelsInside()
    {
        const QSize overlay(900, 600);
        const QSize menu(300, 200);
        // The anchor lies in the bottom right corner, so the menu is pushed back on both axes: 900
        // - 300 - 8 = 592 and 600 - 200 - 8 = 392.
        QCOMPARE(v2PopupGeometry(overlay, menu, 0, QRect(880, 590, 40, 40), std::nullopt), QRect(592, 392, 300, 200));
        // A point outside the top left corner is raised to the margin of 8 on both axes. The next
        // case fits as it is, so its point must be kept unchanged.
        QCOMPARE(v2PopupGeometry(overlay, menu, 0, std::nullopt, QPoint(-20, -5)), QRect(8, 8, 300, 200));
        QCOMPARE(v2PopupGeometry(overlay, menu, 0, std::nullopt, QPoint(100, 120)), QRect(100, 120, 300, 200));
    }

    void actionMenuIsASheetOnCompactWindows()
    {
        QWidget* host = makeHost(600, 900);
        V2ActionMenuOptions options;
        options.title = QStringLiteral("Стіл 5");
        options.actions = {
            {QStringLiteral("a"), V2Icon::none, QStringLiteral("Відкрити"), {}, {}, true, QStringLiteral("act_a")}};
        auto task = showV2AdaptiveActionMenu(options);
        auto* overlay = host->findChild<V2DialogOverlay*>();
        QVERIFY(overlay);
        QCOMPARE(overlay->kind(), V2DialogOverlay::Kind::sheet);
        // The sheet may take up to 66 percent of the window height, here 594 of 900 pixels.
        QVERIFY(overlay->card()->height() <= int(900 * 0.66));
        QTest::mouseClick(host->findChild<QAbstractButton*>(QStringLiteral("act_a")), Qt::LeftButton);
        QCOMPARE(test::waitFor(std::move(task)).toString(), QStringLiteral("a"));
    }

    void dialogAnswersItsButtonAndOutsideTapDismisses()
    {
        QWidget* host = makeHost(1280, 800);
        V2DialogOptions options;
        options.title = QStringLiteral("Питання");
        options.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("no")},
                           {QStringLiteral("Так"), true, true, QStringLiteral("yes")}};
        auto first = showV2Dialog(options);
        auto* card = host->findChild<QWidget*>(QStringLiteral("v2_dialog_card"));
        QVERIFY(card->width() <= 420);
        QTest::mouseClick(host->findChild<QAbstractButton*>(QStringLiteral("yes")), Qt::LeftButton);
        QCOMPARE(test::waitFor(std::move(first)), QVariant(true));

        auto second = showV2Dialog(options);
        auto* overlay = host->findChild<V2DialogOverlay*>();
        QTRY_VERIFY(overlay && overlay->isVisible());
        // The point near the window's corner is on the barrier, well away from the card, which is
        // at most 420 wide in a window of 1280.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!test::waitFor(std::move(second)).isValid());

        // Without barrier dismissal, dismiss() must leave the dialog open, and one of its buttons
        // has to answer it.
        options.barrierDismissible = false;
        auto third = showV2Dialog(options);
        // The lookup is part of the retried expression, so an overlay of an earlier dialog that is
        // still found at first is replaced by the visible one on a later try.
        QTRY_VERIFY((overlay = host->findChild<V2DialogOverlay*>()) && overlay->isVisible());
        overlay->dismiss();
        QVERIFY(overlay->isVisible());
        QTest::mouseClick(host->findChild<QAbstractButton*>(QStringLiteral("no")), Qt::LeftButton);
        QCOMPARE(test::waitFor(std::move(third)), QVariant(false));
    }

    void sheetBackClosesFirstThenRunsTheBackActionOnce()
    {
        QWidget* host = makeHost(600, 900);
        int backs = 0;
        V2BottomSheetOptions options;
        options.title = QStringLiteral("Гості");
        options.onBack = [&backs]() { ++backs; };
        auto task = showV2BottomSheet(options);
        auto* overlay = host->findChild<V2DialogOverlay*>();
        auto* back = host->findChild<QAbstractButton*>(QStringLiteral("v2_sheet_back"));
        QVERIFY(back);
        overlay->goBack();
        overlay->goBack();  // a second back while closing
        QCOMPARE(backs, 0); // not before the next frame
        QVERIFY(!overlay->isVisible());
        QVERIFY(!test::waitFor(std::move(task)).isValid());
        QTRY_COMPARE(backs, 1);
        // A count of 1 could still be followed by a late second run, so the event loop gets a
        // little more time before the count is compared again.
        QTest::qWait(20);
        QCOMPARE(backs, 1);
    }

    void onlyItsBackActionTakesANonDismissibleSheetBack_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("dismissible");
        // Three gestures, each with and without dismissal, make six rows. The row's gesture text
        // is compared literally in the test, so both places must change together.
        for (const char* gesture : {"tap outside", "escape", "handle pulled down"}) {
            QTest::addRow("%s, not dismissible", gesture) << QString::fromUtf8(gesture) << false;
            QTest::addRow("%s, dismissible", gesture) << QString::fromUtf8(gesture) << true;
        }
    }

    void onlyItsBackActionTakesANonDismissibleSheetBack()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, dismissible);
        QWidget* host = makeHost(600, 900);
        // Shared: a back action run late must not write into a finished test.
        const auto backs = std::make_shared<int>(0);
        V2BottomSheetOptions options;
        options.title = QStringLiteral("Категорія гостя");
        options.barrierDismissible = dismissible;
        options.onBack = [backs]() { ++*backs; };
        auto task = showV2BottomSheet(options);
        // The QPointer turns null if the overlay is deleted, so the checks after the gesture
        // cannot touch a dead widget through it.
        QPointer<V2DialogOverlay> overlay = host->findChild<V2DialogOverlay*>();
        QVERIFY(overlay);
        if (gesture == QLatin1String("tap outside")) {
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
        } else if (gesture == QLatin1String("escape")) {
            QTest::keyClick(overlay, Qt::Key_Escape);
        } else {
            // The press lands 10 pixels below the card's top edge, on the handle. The pull of 120
            // is the distance the pull-down test expects to close a sheet, so here only the
            // missing dismissal can keep it open.
            const QPoint handle(overlay->card()->geometry().center().x(), overlay->card()->y() + 10);
            QTest::mousePress(overlay, Qt::LeftButton, {}, handle);
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, handle + QPoint(0, 120));
        }
        // On a dismissible sheet the gesture does both things: it ends the task with no value and
        // runs the back action.
        if (dismissible) {
            QVERIFY(!test::waitFor(std::move(task)).isValid());
            QTRY_COMPARE(*backs, 1);
            return;
        }
        // Otherwise the gesture must leave the sheet up, and its own back button is then the way
        // out.
        QVERIFY(overlay->isVisible());
        auto* back = overlay->findChild<QAbstractButton*>(QStringLiteral("v2_sheet_back"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(!test::waitFor(std::move(task)).isValid());
        QTRY_COMPARE(*backs, 1);
    }

    void sheetClosesWhenItsHandleIsPulledDown_data()
    {
        QTest::addColumn<int>("pull");
        QTest::addColumn<bool>("closed");
        // The distance that closes the sheet lies somewhere above 30 and at or below 120 pixels;
        // the rows do not fix the exact value.
        QTest::newRow("far enough") << 120 << true;
        QTest::newRow("too little") << 30 << false;
    }

    void sheetClosesWhenItsHandleIsPulledDown()
    {
        QFETCH(int, pull);
        QFETCH(bool, closed);
        QWidget* host = makeHost(600, 900);
        V2BottomSheetOptions options;
        options.title = QStringLiteral("Гості");
        auto task = showV2BottomSheet(options);
        auto* overlay = host->findChild<V2DialogOverlay*>();
        const QPoint handle(overlay->card()->geometry().center().x(), overlay->card()->y() + 10);
        QTest::mousePress(overlay, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, handle + QPoint(0, pull));
        QCOMPARE(!overlay->isVisible(), closed);
        // A sheet that stayed open has to be closed here, or its task would never finish. Closing
        // it with a value also tells the two cases apart: a pulled-down sheet answers with an
        // invalid QVariant, this one with a valid one.
        if (!closed) overlay->close(QStringLiteral("kept"));
        QCOMPARE(test::waitFor(std::move(task)).isValid(), !closed);
    }

    void testHookAnswersWithoutShowing()
    {
        QWidget* host = makeHost(1280, 800);
        // The answer is queued before the menu is asked for, and the menu takes it instead of
        // appearing.
        PresentationTestHook::answerNext(QStringLiteral("b"));
        V2ActionMenuOptions options;
        options.title = QStringLiteral("Дії");
        auto answer = test::waitFor(showV2AdaptiveActionMenu(options));
        QCOMPARE(answer.toString(), QStringLiteral("b"));
        QVERIFY(!host->findChild<V2DialogOverlay*>());
        // An answered overlay is still recorded, which is what lets tests check what would have
        // been shown.
        QCOMPARE(PresentationTestHook::presented().last().kind, QStringLiteral("menu"));
    }

    void noticeFloatsAtTheBottom()
    {
        QWidget* host = makeHost(1280, 800);
        showV2Notice(QStringLiteral("Готово"));
        auto* notice = host->findChild<QWidget*>(QStringLiteral("v2_notice"));
        QVERIFY(notice);
        // The window is 800 high, so the notice must end within its last hundred pixels.
        QVERIFY(notice->geometry().bottom() > 700);
        QCOMPARE(kV2NoticeMillis, 4000);
    }

    void keypadRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<double>("maxValue");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("texts");
        // The mode travels as an int, so V2NumberInputMode needs no metatype declaration;
        // keypadRules casts it back.
        const int integer = int(V2NumberInputMode::integer);
        const int decimal = int(V2NumberInputMode::decimal);
        const int pin = int(V2NumberInputMode::pin);
        // Typing 2 after 1 would make 12, over the maximum of 10. With replacement allowed the new
        // digit starts over as "2"; in the next row it is refused and "1" stays.
        QTest::newRow("replace under max 10") << integer << 0 << 10.0 << true << QStringLiteral("12")
                                              << QStringList{QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("no replace keeps the text") << integer << 0 << 10.0 << false << QStringLiteral("12")
                                                   << QStringList{QStringLiteral("1"), QStringLiteral("1")};
        // A point on empty text becomes "0.", 5 makes "0.5", the second point changes nothing and
        // 2 makes "0.52".
        QTest::newRow("point once, 0. when empty")
            << decimal << 0 << 0.0 << false << QStringLiteral(".5.2")
            << QStringList{QStringLiteral("0."), QStringLiteral("0.5"), QStringLiteral("0.5"), QStringLiteral("0.52")};
        QTest::newRow("no point outside decimal") << integer << 0 << 0.0 << false << QStringLiteral("3.")
                                                  << QStringList{QStringLiteral("3"), QStringLiteral("3")};
        // Nine keys give nine texts: the seventh digit is refused at "123456", delete leaves
        // "12345" and clear empties the text.
        QTest::newRow("pin at most 6, delete and clear")
            << pin << 6 << 0.0 << false << QStringLiteral("1234567<C")
            << QStringList{QStringLiteral("1"),      QStringLiteral("12"),    QStringLiteral("123"),
                           QStringLiteral("1234"),   QStringLiteral("12345"), QStringLiteral("123456"),
                           QStringLiteral("123456"), QStringLiteral("12345"), QString()};
        QTest::newRow("delete on empty") << pin << 6 << 0.0 << false << QStringLiteral("<") << QStringList{QString()};
    }

    void keypadRules()
    {
        QFETCH(int, mode);
        QFETCH(int, maxLength);
        QFETCH(double, maxValue);
        QFETCH(bool, replace);
        QFETCH(QString, keys);
        QFETCH(QStringList, texts);
        V2NumberInputRules rules;
        rules.mode = V2NumberInputMode(mode);
        // In the data rows 0 stands for no limit, so the optional is left empty instead of being
        // set to a limit of 0.
        if (maxLength > 0) rules.maxLength = maxLength;
        if (maxValue > 0) rules.maxValue = maxValue;
        rules.allowReplace = replace;
        QCOMPARE(typeKeys(keys, rules), texts);
    }

    void keypadWidgetLeftKeyAndDisabledState()
    {
        V2NumberInput keypad(V2NumberInputMode::pin);
        keypad.resize(300, 300);
        keypad.show();
        QSignalSpy texts(&keypad, &V2NumberInput::textChanged);
        QVERIFY(keypad.findChild<QAbstractButton*>(QStringLiteral("v2_key_clear")));
        int biometric = 0;
        // A PIN keypad starts with a clear key. The biometric key is looked up only after this
        // call, since the action is what makes the keypad offer it.
        keypad.setBiometricAction([&biometric]() { ++biometric; });
        auto* bio = keypad.findChild<QAbstractButton*>(QStringLiteral("v2_key_biometric"));
        QVERIFY(bio);
        QTest::mouseClick(keypad.findChild<QAbstractButton*>(QStringLiteral("v2_key_7")), Qt::LeftButton);
        QCOMPARE(texts.last().first().toString(), QStringLiteral("7"));
        QTest::mouseClick(bio, Qt::LeftButton);
        QCOMPARE(biometric, 1);
        // A disabled keypad must ignore the click on 8. The count stays at 1 from the earlier 7,
        // which also shows that the biometric key emitted no text change.
        keypad.setEnabled(false);
        QTest::mouseClick(keypad.findChild<QAbstractButton*>(QStringLiteral("v2_key_8")), Qt::LeftButton);
        QCOMPARE(texts.count(), 1);
        QVERIFY(keypad.graphicsEffect()); // drawn at half opacity
        // New rules must also change the keys of a keypad that already exists: the point key is
        // expected once the mode is decimal.
        keypad.setRules({V2NumberInputMode::decimal, std::nullopt, std::nullopt, false});
        QVERIFY(keypad.findChild<QAbstractButton*>(QStringLiteral("v2_key_point")));
    }

    void pinDots_data()
    {
        QTest::addColumn<int>("entered");
        QTest::addColumn<int>("dots");
        // Four dots are the minimum. Beyond that there is one dot per entered digit, so 2 digits
        // give 4 dots and 5 digits give 5.
        QTest::newRow("none") << 0 << 4;
        QTest::newRow("two of four") << 2 << 4;
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("six") << 6 << 6;
    }

    void pinDots()
    {
        QFETCH(int, entered);
        QFETCH(int, dots);
        V2PinDots pinDots;
        // Starting from 5 makes the widget shrink as well as grow: going from 5 to 2 must bring it
        // back to 4 dots with 2 filled.
        pinDots.setLength(5);
        pinDots.setLength(entered);
        QCOMPARE(pinDots.dotCount(), dots);
        QCOMPARE(pinDots.filledCount(), entered);
        // The painted dots: filled ones in the accent, the rest in the empty-dot colour.
        pinDots.resize(pinDots.sizeHint());
        const QImage image = pinDots.grab().toImage();
        const auto& c = v2Colors();
        const double step = 34;
        // The dots are 34 pixels apart and centred as a row. With 4 dots the first centre is 1.5 *
        // 34 = 51 pixels left of the middle.
        const double left = pinDots.width() / 2.0 - (dots - 1) * step / 2.0;
        for (int i = 0; i < dots; ++i) {
            const QColor pixel = image.pixelColor(int(left + i * step), pinDots.height() / 2);
            // Comparing rgb() leaves the alpha out of the comparison. Dots before the entered
            // count must have the accent, the others the empty colour.
            QCOMPARE(pixel.rgb(), (i < entered ? c.accent : c.pinDotEmpty).rgb());
        }
    }

    void edgeBackGesture_data()
    {
        QTest::addColumn<QPointF>("down");
        QTest::addColumn<QPointF>("up");
        QTest::addColumn<bool>("back");
        // In a width of 800 this swipe starts 10 pixels from the right edge and moves 90 left and
        // 20 down. Each of the others breaks one condition: it starts 40 from the edge, moves only
        // 60, or drops 80 while moving 90.
        QTest::newRow("from the edge, far enough") << QPointF(790, 300) << QPointF(700, 320) << true;
        QTest::newRow("too far from the edge") << QPointF(760, 300) << QPointF(600, 300) << false;
        QTest::newRow("too short") << QPointF(790, 300) << QPointF(730, 300) << false;
        QTest::newRow("too steep") << QPointF(790, 300) << QPointF(700, 380) << false;
    }

    void edgeBackGesture()
    {
        QFETCH(QPointF, down);
        QFETCH(QPointF, up);
        QFETCH(bool, back);
        QCOMPARE(V2EdgeBackGesture::isBackSwipe(down, up, 800), back);
    }
};

// QTEST_MAIN supplies main() and the application object. The moc output is included by hand
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDesign)
#include "tst_design.moc"
