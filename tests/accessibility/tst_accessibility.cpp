/*
 * Runs one application window against a simulator and checks that its controls carry a name and a
 * role for assistive tools, and that keyboard focus changes how a control is drawn. The setup
 * starts the simulator and the app; the keyboard test then registers and signs in, leaving the
 * token and the reference data that the later tests build on, so the slots depend on their order.
 * showRoute() takes the same window from screen to screen. The last test only saves pictures, and
 * is skipped unless a folder is given.
 */
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/order_details.h"
#include "network/order_socket_service.h"
#include "platform/platform_services.h"
#include "shell/loading_screen.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/app_process.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_text_field.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include <utility>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Decides by widget class first and by keyboard focus for the rest. In that last step a widget
// with a focus proxy does not count, as the focus goes to the proxy instead.
bool isInteractive(const QWidget* w)
{
    // Must come first: a scroll bar is also a QAbstractSlider and would match below.
    if (qobject_cast<const QScrollBar*>(w)) return false; // named by the toolkit after its direction
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w) ||
        qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w))
        return true;
    // Anything else the keyboard can reach is a control too (cards, chips, rows drawn by hand).
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Gives the widget and up to three ancestors, innermost first, so that a control without an object
// name can still be located. A null widget gives an empty text, which the focus checks rely on
// when nothing has the focus.
QString describe(const QWidget* w)
{
    QStringList chain;
    for (const QWidget* p = w; p && chain.size() < 4; p = p->parentWidget())
        chain.append(QStringLiteral("%1(%2)").arg(QString::fromLatin1(p->metaObject()->className()), p->objectName()));
    return chain.join(QStringLiteral(" < "));
}

// Every visible control of the window without a name a screen reader can say, or whose role
// tells an assistive tool nothing ("client", "pane", none).
QStringList unnamedControls(QWidget* root)
{
    // Problems are collected instead of stopping at the first, so one run lists them all for a
    // screen.
    QStringList problems;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisible() is also false below a hidden parent, so controls on hidden pages are left
        // out.
        if (!w->isVisible() || !isInteractive(w)) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
        if (!accessible) {
            problems.append(QStringLiteral("no accessible interface: ") + describe(w));
            continue;
        }
        // A name made of blanks counts as missing. Name and role are tested separately, so one
        // control can add two lines.
        if (accessible->text(QAccessible::Name).trimmed().isEmpty())
            problems.append(QStringLiteral("no name: ") + describe(w));
        // Client is what Qt's plain widget interface answers, so a control drawn by hand without
        // an accessible class of its own is caught here.
        const QAccessible::Role role = accessible->role();
        if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane ||
            role == QAccessible::Grouping)
            problems.append(QStringLiteral("no role (%1): ").arg(int(role)) + describe(w));
    }
    return problems;
}

} // namespace

// Every screen a waiter uses can be read by a screen reader and driven from the keyboard.
class TestAccessibility : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;
    // Holds the access token while the PIN screen is shown; empty means that nothing is put aside.
    QString stashedToken_;

    Navigator* nav() { return app_->navigator(); }

    // Searches the whole window, where a replaced page may still wait for its deletion. To be sure
    // of the page on show, search from currentPage().
    template <typename T = QWidget> T* find(const QString& name) { return app_->findChild<T*>(name); }

    void showRoute(const QString& route)
    {
        // The PIN screen moves a signed-in terminal straight on to the tables, so it is shown
        // with the access token put aside, and the token comes back for every other screen.
        if (route == Routes::pin && stashedToken_.isEmpty()) {
            // Done only while the stash is empty. With the PIN screen shown wide and then compact,
            // the second visit would otherwise overwrite the stashed token with the blank one
            // saved here.
            stashedToken_ = Prefs::getString(PrefKeys::token);
            Prefs::saveString(PrefKeys::token, QString());
        } else if (route != Routes::pin && !stashedToken_.isEmpty()) {
            // Hands the token back and empties the stash in one step, so that the following
            // screens do not restore it again.
            Prefs::saveString(PrefKeys::token, std::exchange(stashedToken_, QString()));
        }
        if (route == Routes::registration) {
            nav()->pushNamedAndRemoveUntil(Routes::registration, QVariant());
        } else if (route == Routes::pin) {
            nav()->pushNamedAndRemoveUntil(Routes::pin, QVariant());
            QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("pin_login")));
        } else if (route == Routes::tables) {
            nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        } else if (route == Routes::settings) {
            // Settings and the order screen are pushed on top of the tables, so the stack is
            // rebuilt from there on each visit.
            nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
            nav()->pushNamed(Routes::settings);
        } else if (route == Routes::order) {
            nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
            auto& session = OrderSession::instance();
            // The session outlasts the screen: the first visit begins an order, and later ones,
            // such as the compact row after the wide one, use it again.
            if (!session.active()) {
                const Employee employee = test::waitFor(DataManager().getCurrentEmployee());
                QVERIFY(session.begin(employee));
                // Filled by the refreshAll() that ends the sign-in test; run without that test,
                // the list can be empty and the next check fails.
                const QList<OrderTable> tables = ReferenceRepository::instance().tables();
                QVERIFY(!tables.isEmpty());
                session.activeOrder()->table = tables.first();
                session.activeOrder()->numberOfClients = 2;
            }
            // The route is given a copy of the order, so the table and the guests must be set
            // before this.
            nav()->pushNamed(Routes::order, QVariant::fromValue(*session.active()));
        }
        QTRY_COMPARE(nav()->routeNames().last(), route);
        QTest::qWait(100); // the screen's first layout and its loads
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::wireApplicationProcess();
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        PresentationTestHook::reset();

        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        QVERIFY(QTest::qWaitForWindowActive(app_.get()));
        // With nothing registered yet, the app has to open on the registration screen alone; the
        // keyboard test starts from it.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
    }

    void cleanupTestCase()
    {
        // The order that showRoute() began is discarded first, while the window and the socket
        // service are still up.
        if (OrderSession::instance().active()) test::waitFor(OrderSession::instance().discard());
        OrderSocketService::instance().stopSession();
        app_.reset();
        Prefs::resetForTest();
    }

    // Registration and sign-in from the keyboard alone: Tab between the fields, Enter to send.
    void registrationAndSignInFromTheKeyboard()
    {
        auto* server = find<V2TextField>(QStringLiteral("reg_server"));
        auto* key = find<V2TextField>(QStringLiteral("reg_key"));
        auto* ok = find<QAbstractButton>(QStringLiteral("reg_ok"));
        QVERIFY(server && key && ok);
        // The focus is placed by hand only here. From now on the keys go to whichever widget holds
        // it, so a wrong Tab order fails the checks that follow.
        server->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(server->lineEdit()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), sim_.baseUrl());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(key->lineEdit()->hasFocus(), qPrintable(describe(QApplication::focusWidget())));
        QTest::keyClicks(QApplication::focusWidget(), sim_.registrationKey());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(ok->hasFocus(), qPrintable(describe(QApplication::focusWidget())));
        // Space presses a focused button; Enter has its turn on the PIN screen.
        QTest::keyClick(ok, Qt::Key_Space);
        // Registration has to get its answer from the simulator, hence a longer limit than the
        // macro's usual one.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);

        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        // The PIN screen may have no focused widget; the keys then go to the page itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : nav()->currentPage();
        QTest::keyClicks(target, sim_.pinFor(QStringLiteral("ADMIN")));
        // The focus is looked up again, as typing the digits may have moved it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        // Loads the tables from which showRoute() later picks the first for its order.
        test::waitFor(ReferenceRepository::instance().refreshAll());
    }

    void everyControlHasANameAndARole_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QSize>("size");
        // Five routes in two sizes make ten rows. The token is put aside at the first PIN row and
        // comes back at the first row of the tables.
        for (const QString& route :
             {Routes::registration, Routes::pin, Routes::tables, Routes::settings, Routes::order}) {
            QTest::newRow(qPrintable(route + QStringLiteral(" wide"))) << route << QSize(1280, 800);
            QTest::newRow(qPrintable(route + QStringLiteral(" compact"))) << route << QSize(600, 900);
        }
    }

    void everyControlHasANameAndARole()
    {
        QFETCH(QString, route);
        QFETCH(QSize, size);
        // Resized before the route is shown, so the screen is laid out at the size under test.
        app_->resize(size);
        showRoute(route);
        const QStringList problems = unnamedControls(app_.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Tab reaches the controls a waiter needs, and the one it is on is drawn differently.
    void focusIsVisible_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("control");
        QTest::newRow("registration server field") << Routes::registration << QStringLiteral("reg_server");
        QTest::newRow("PIN settings button") << Routes::pin << QStringLiteral("pin_settings");
        QTest::newRow("settings CA file field") << Routes::settings << QStringLiteral("settings_ca_file");
        QTest::newRow("settings change PIN") << Routes::settings << QStringLiteral("settings_change_pin");
        QTest::newRow("settings re-register") << Routes::settings << QStringLiteral("settings_reregister");
    }

    void focusIsVisible()
    {
        QFETCH(QString, route);
        QFETCH(QString, control);
        app_->resize(1280, 800);
        showRoute(route);
        // The screen just shown: the one it replaced may not be deleted yet.
        auto* widget = nav()->currentPage()->findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QVERIFY(widget->isVisible());
        // A composite field passes the focus to an inner editor, so it is the proxy's policy that
        // decides whether Tab can reach it.
        QVERIFY((widget->focusProxy() ? widget->focusProxy() : widget)->focusPolicy() & Qt::TabFocus);
        // A screen may focus this control as it opens; without clearing, both pictures could show
        // the focused state and be equal.
        widget->clearFocus();
        QTest::qWait(20);
        const QImage plain = widget->grab().toImage();
        // Given as a Tab focus because a control may draw its mark for the keyboard only.
        widget->setFocus(Qt::TabFocusReason);
        // hasFocus() follows the proxy as well, so this holds for composite fields too.
        QTRY_VERIFY(widget->hasFocus());
        QTest::qWait(20);
        const QImage focused = widget->grab().toImage();
        // One differing pixel is enough to pass; how strong the mark is remains unjudged.
        QVERIFY2(plain != focused, "the focused control looks the same as the others");
    }

    // The settings with the server, its CA file and the note about the protected file; the
    // registration form for an https server; the start screen waiting for a silent keyring.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        // The pictures are for looking at: nothing compares them, so an ordinary run can do
        // without them.
        if (folder.isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        QDir().mkpath(folder);
        // No keyring: the next credential written goes to the protected file, as on a kiosk.
        auto keyring = test::installScriptedKeyringWithFileFallback(300);
        // Set before the token is written, since the write has to meet a missing keyring.
        keyring->manner = test::ScriptedKeyring::Manner::Absent;
        // Saves the token under its own value: what counts is the write, which puts it in the
        // file, as the next check confirms.
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::token, Prefs::getString(PrefKeys::token))));
        QVERIFY(platform::PlatformServices::instance().secureStorage().keepsSecretsInFile());
        // Two sizes, two themes and two screens make eight pictures, with names like
        // settings_device_1280x800_light.png.
        for (const QSize& size : {QSize(1280, 800), QSize(600, 900)}) {
            for (const bool dark : {false, true}) {
                themeNotifier().setValue(
                    AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
                app_->resize(size);
                const QString suffix = QStringLiteral("%1x%2_%3.png")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                const auto shot = [&](const QString& name) {
                    // Leaves time for the resize and the new theme to settle before the window is
                    // drawn into the picture.
                    QTest::qWait(150);
                    QVERIFY(app_->grab().save(QDir(folder).filePath(name + QLatin1Char('_') + suffix)));
                };
                showRoute(Routes::settings);
                auto* scroll = nav()->currentPage()->findChild<QScrollArea*>(QStringLiteral("settings_scroll"));
                QVERIFY(scroll);
                QTest::qWait(100);
                // The version line may lie below the visible part, above all in the 600 by 900
                // window, so it is scrolled into view.
                scroll->ensureWidgetVisible(scroll->findChild<QWidget*>(QStringLiteral("settings_version")));
                shot(QStringLiteral("settings_device"));

                showRoute(Routes::registration);
                // These values are only displayed: the form is not sent, so no such server or file
                // has to exist.
                find<V2TextField>(QStringLiteral("reg_server"))
                    ->setText(QStringLiteral("https://pos.restaurant.lan:8443"));
                find<V2TextField>(QStringLiteral("reg_ca_file"))
                    ->setText(QStringLiteral("/etc/zarn/restaurant-ca.pem"));
                find<V2TextField>(QStringLiteral("reg_key"))->setText(QStringLiteral("A7F3-22KD"));
                shot(QStringLiteral("registration_https"));
                find<V2TextField>(QStringLiteral("reg_ca_file"))->setText(QString());
            }
        }
    }
};

// Supplies main() and runs the slots in the order they are declared, so sign-in must stay ahead of
// the tests that need it.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
