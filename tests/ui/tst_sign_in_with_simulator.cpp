/*
 * Runs the application window against a simulated back office and walks from registration through
 * the PIN keypad to the tables route. The two test slots share one simulator, one data directory
 * and one window, and Qt Test runs slots in the order of their declaration, so the lockout test
 * starts from the enrolled, signed-in app the first one leaves. Input goes to widgets found by
 * object name. Results are read from the route names, the screen state, the preferences and the
 * event log.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/token_store.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/pin_code_screen.h"
#include "shell/registration_screen.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_text_field.h"

#include <QAbstractButton>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

// The first screens driven as a user would, against the back-office simulator: enrol the
// terminal, refuse a wrong key and a wrong PIN, lock the keypad when the server rate-limits,
// and sign in to the tables.
class TestSignInWithSimulator : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    // Declared before app_, so that on destruction, which runs in reverse, the window goes before
    // the directory.
    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;

    Navigator* nav() { return app_->navigator(); }
    // Null while another screen is on top, so waits test the pointer before they read the state.
    PinCodeScreen* pinScreen() { return qobject_cast<PinCodeScreen*>(nav()->currentPage()); }

    void startApp()
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
    }

    // Fills both fields afresh and clicks once, so it can be repeated after a refusal. The answer
    // comes later; the caller waits for it.
    void register_(const QString& key)
    {
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(key);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
    }

    // Clicks one key per character, then the login button: "0000" presses v2_key_0 four times. It
    // returns before the server has answered.
    void enterPin(const QString& pin)
    {
        for (const QChar d : pin) {
            auto* key = app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d));
            QVERIFY(key);
            QTest::mouseClick(key, Qt::LeftButton);
        }
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        SessionServices::hooks() = {};
        themeNotifier().setValue(AppThemeSettings{});
        PresentationTestHook::reset();
    }

    void cleanupTestCase()
    {
        app_.reset();
        Prefs::resetForTest();
    }

    void enrolAndSignIn()
    {
        startApp();
        // routeNames() gives the whole stack, so comparing it with a one-element list also shows
        // that nothing lies underneath.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});

        // A wrong key is told apart from a connection failure.
        register_(QStringLiteral("WRONG-KEY"));
        auto* key = app_->findChild<V2TextField*>(QStringLiteral("reg_key"));
        QTRY_COMPARE_WITH_TIMEOUT(key->error(), RegistrationScreen::kWrongKey, 10000);
        QCOMPARE(nav()->routeNames(), QStringList{Routes::registration});

        register_(sim_.registrationKey());
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        QVERIFY(!Prefs::getString(PrefKeys::apiKey).isEmpty());
        QTRY_VERIFY(pinScreen() && !pinScreen()->state().loading);

        // A wrong PIN clears the digits and keeps the screen.
        enterPin(QStringLiteral("0000"));
        QTRY_VERIFY_WITH_TIMEOUT(!pinScreen()->state().busy, 10000);
        QCOMPARE(pinScreen()->state().pin, QString());
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});

        // The biometric offer is covered elsewhere; here it has been shown already.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        enterPin(sim_.pinFor(QStringLiteral("WAITER")));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        QVERIFY(!TokenStore::access().isEmpty());
        QVERIFY(Prefs::getInt(PrefKeys::loginTime) > 0);
    }

    void tooManyAttemptsLockTheKeypad()
    {
        // Small limits bring the lock within a few tries: two attempts, then 30 seconds.
        QVERIFY(sim_.control().setConfig({{QStringLiteral("pinAttempts"), 2}, {QStringLiteral("pinLockSeconds"), 30}}));
        // Sign out the way the tables screen does, back to the PIN screen.
        Prefs::saveString(PrefKeys::token, QString());
        nav()->pushNamedAndRemoveUntil(Routes::pin, QVariant());
        QTRY_VERIFY(pinScreen() && !pinScreen()->state().loading);
        // Ends at the first try that brings a lock. The third pass leaves room for a server that
        // locks on the attempt after the limit.
        for (int attempt = 0; attempt < 3 && pinScreen()->state().lockSeconds == 0; ++attempt) {
            enterPin(QStringLiteral("0000"));
            QTRY_VERIFY_WITH_TIMEOUT(!pinScreen()->state().busy, 10000);
        }
        // The countdown starts at 30, so a value above 25 allows for the seconds spent waiting and
        // still shows a fresh lock.
        QVERIFY(pinScreen()->state().lockSeconds > 25);
        QVERIFY(!app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_1"))->isEnabled());
        QVERIFY(!app_->findChild<QAbstractButton*>(QStringLiteral("pin_login"))->isVisible());
        const QStringList lines = EventLog::instance().bufferedLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                            [](const QString& l) { return l.contains(QStringLiteral("pin rate limited: ")); }));
    }
};

QTEST_MAIN(TestSignInWithSimulator)
#include "tst_sign_in_with_simulator.moc"
