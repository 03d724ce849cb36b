/*
 * Runs the application through registration, PIN entry, biometric sign-in and the start screen by
 * clicking its real widgets, then checks the route stack, the stored preferences and the requests
 * that reached a local HTTP server. Preferences, hooks, the theme and the fake platform are shared
 * by the whole process, so init() rebuilds them before each test and cleanup() takes them down. A
 * test scripts the server, the stored keys and the dialog answers first and starts the application
 * afterwards, since the first route depends on what is stored by then. Results that need the event
 * loop are awaited with the QTRY_ macros; a plain QCOMPARE or QVERIFY demands that the result
 * already holds.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/token_store.h"
#include "platform/platform_services.h"
#include "shell/loading_screen.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/pin_code_screen.h"
#include "shell/registration_screen.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/fake_http_server.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_text_field.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QUrl>

using namespace zarn;
using test::RecordedRequest;
using test::ScriptedReply;

namespace {

// The fields are filled by position, so this line depends on their order in ScriptedReply. The
// header list is left empty; a test that needs a header appends it to the result, as the rate
// limit test does.
ScriptedReply answer(int status, const QByteArray& body)
{
    return ScriptedReply{status, body, {}, 0, false};
}

// The handlers and countPath() match these against the path of a recorded request. If the
// application called a different path, a handler that checks the path would answer 404 and the
// test would fail.
const QString kRegPath = QStringLiteral("/api/keysjournal/regkey");
const QString kLoginPath = QStringLiteral("/api/v2/auth/login");
const QString kRefreshPath = QStringLiteral("/api/v2/auth/refresh");

} // namespace

// Notices a widget being shown, however briefly.
class ShowSpy : public QObject
{
public:
    // Set once and not cleared again, so a widget that was shown and hidden before the check still
    // counts as shown.
    bool shown = false;

protected:
    // Passes the event on to the base class, which does not consume it, so the watched widget
    // behaves as it would without the spy.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) shown = true;
        return QObject::eventFilter(watched, event);
    }
};

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, and
// repeats that for every row of the slot with the same name and the suffix _data. Helpers
// therefore stay outside the slots section, or they would be run as tests themselves.
class TestSignInScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Not owned: it points at the storage returned by installFakePlatform() and is set again for
    // each test.
    test::FakeSecureStorage* storage_ = nullptr;
    std::unique_ptr<test::FakeHttpServer> server_;
    std::unique_ptr<MyApp> app_;

    Navigator* nav() { return app_->navigator(); }
    // The cast is to a reference, so it throws std::bad_cast if the installed service is not the
    // fake one. Call it after init() has installed the fake platform, and change the fake before
    // starting the application when the start itself depends on it.
    test::FakeLocalAuth& localAuth()
    {
        return dynamic_cast<test::FakeLocalAuth&>(platform::PlatformServices::instance().localAuth());
    }

    // The new application is built before the assignment destroys the old one. A test that starts
    // several in a row must reset app_ in between, as the screenshot loops do, or two would exist
    // at once. The default width of 1280 lies above the compact limit of 840.
    void startApp(int width = 1280, int height = 800)
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(width, height);
        app_->show();
    }

    // Makes the next start open the PIN screen instead of the registration, so call it before
    // startApp(). A failed QVERIFY here leaves only this helper; the calling test goes on but is
    // still reported as failed.
    void registered()
    {
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("device-key"));
        QVERIFY(Prefs::sync());
    }

    // Null whenever another page is on top. The tests ask for the screen afresh each time instead
    // of keeping the pointer, because navigation can replace the page.
    PinCodeScreen* pinScreen() { return qobject_cast<PinCodeScreen*>(nav()->currentPage()); }

    RegistrationScreen* regScreen() { return qobject_cast<RegistrationScreen*>(nav()->currentPage()); }

    // Clicks the on-screen keys one by one, finding each by its object name: "12" clicks v2_key_1
    // and then v2_key_2. A digit without a key fails the test and ends the typing there.
    void typeDigits(const QString& digits)
    {
        for (const QChar d : digits) {
            auto* key = app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d));
            QVERIFY(key);
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }

    // Waits for two things: the route, and then the end of the screen's own loading state.
    // Clicking after the first alone could reach a screen that is still loading. Server handlers
    // and scripted answers may be set before this call.
    void openPin()
    {
        registered();
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
        QTRY_VERIFY(pinScreen() && !pinScreen()->state().loading);
    }

private Q_SLOTS:
    // The order matters: the data directory and the fake platform are in place before the
    // preferences are reset and initialised, and the server exists before its address is stored.
    void init()
    {
        EventLog::instance().resetForTest();
        PresentationTestHook::reset();
        dir_ = std::make_unique<test::TempDataDir>();
        storage_ = &test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        // The hooks are static and outlive a single application, so those left by the previous
        // test are dropped here.
        SessionServices::hooks() = {};
        themeNotifier().setValue(AppThemeSettings{});
        // By default everything is refused with 404, so a test that forgets its handler cannot
        // pass through an accidental success.
        server_ = std::make_unique<test::FakeHttpServer>([](const RecordedRequest&) { return answer(404, "{}"); });
        // Fills in the server field of the registration and sends the PIN screen's requests to the
        // fake server. The start screen also takes a stored address as a sign of an earlier
        // registration, which the keyring tests rely on.
        Prefs::saveString(PrefKeys::baseUrl, server_->baseUrl());
        // The tick is a shared value returned by reference. The rate limit test shortens it to 5
        // ms, so it is put back to one second for each test.
        PinCodeScreen::lockTickMillis() = 1000;
    }

    // Runs after failed tests too. The application goes first, while the server and the
    // preferences it uses still exist; the data directory goes last, once the preferences have
    // been reset.
    void cleanup()
    {
        app_.reset();
        server_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    // The key of three spaces shows that a field holding only blanks counts as empty.
    void okNeedsBothFields_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both") << QStringLiteral("http://a:1") << QStringLiteral("k") << true;
        QTest::newRow("blank key") << QStringLiteral("http://a:1") << QStringLiteral("   ") << false;
        QTest::newRow("no server") << QString() << QStringLiteral("k") << false;
    }

    void okNeedsBothFields()
    {
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(server);
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(key);
        // Checked without waiting: the button has to follow the text within the same call.
        QCOMPARE(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok"))->isEnabled(), enabled);
    }

    // Follows one registration from the click to the PIN screen and separates what is stored at
    // once from what is stored after the answer.
    void registrationSucceedsAndGoesToPin()
    {
        server_->setHandler([](const RecordedRequest& r) {
            if (r.path == kRegPath) return answer(200, "{\"message\":\"device-api-key\"}");
            return answer(404, "{}");
        });
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        auto* serverField = app_->findChild<V2TextField*>(QStringLiteral("reg_server"));
        QCOMPARE(serverField->text(), server_->baseUrl()); // pre-filled from the preference
        const QString typed = server_->baseUrl();
        serverField->setText(typed);
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(QStringLiteral("REG-KEY"));
        // Saved only after the start, because a token present at the start would open the tables
        // screen. The click on OK must then remove it.
        Prefs::saveString(PrefKeys::token, QStringLiteral("old"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        // Read right after the click, before the event loop has run again, so the address is
        // stored and the old token dropped without waiting for the server. The device key is
        // checked further down, after the answer.
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), typed); // stored exactly as typed
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
        QVERIFY(regScreen()->isBusy());
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("device-api-key"));
        QVERIFY(server_->requests.first().body.contains("REG-KEY"));
    }

    // Both rows are answered with status 200, so the refusal has to be recognised from the missing
    // or empty message and not from the status.
    void refusedKeyShowsTheErrorUntilTyping_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no key") << QByteArray("{\"message\":null}");
        QTest::newRow("empty key") << QByteArray("{\"message\":\"\"}");
    }

    void refusedKeyShowsTheErrorUntilTyping()
    {
        QFETCH(QByteArray, body);
        // The body is captured by value because the handler runs later, from the event loop.
        server_->setHandler([body](const RecordedRequest&) { return answer(200, body); });
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        // Guarded: a registration taken for a success would replace the screen.
        QPointer<V2TextField> key = app_->findChild<V2TextField*>(QStringLiteral("reg_key"));
        key->setText(QStringLiteral("wrong"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        // If the screen was wrongly replaced, the guarded pointer is null and the comparison fails
        // with a readable text instead of crashing.
        QTRY_COMPARE(key ? key->error() : QStringLiteral("(the screen was left)"), RegistrationScreen::kWrongKey);
        QVERIFY(!regScreen()->isBusy());
        QCOMPARE(nav()->routeNames(), QStringList{Routes::registration});
        // The error belongs to the field alone: no dialog appears, and no device key is stored.
        QVERIFY(PresentationTestHook::presented().isEmpty());
        QVERIFY(!Prefs::contains(PrefKeys::apiKey));
        // Adds a character to the inner line edit as typing would; this single change must clear
        // the error.
        key->lineEdit()->insert(QStringLiteral("x"));
        QCOMPARE(key->error(), QString());
    }

    // A server error differs from a refused key: it is told in a dialog, and the key field stays
    // without an error.
    void connectionFailureShowsTheDialog()
    {
        server_->setHandler([](const RecordedRequest&) { return answer(500, "{}"); });
        // Queues the answer for the next dialog before anything can open it. The empty value
        // stands for closing it without a choice.
        PresentationTestHook::answerNext(QVariant());
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        // The blanks on both sides are there to show that the stored preference keeps them.
        const QString typed = QStringLiteral(" %1 ").arg(server_->baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(typed);
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(QStringLiteral("k"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), typed); // stored as typed, blanks and all
        QTRY_COMPARE(PresentationTestHook::presented().size(), 1);
        const auto shown = PresentationTestHook::presented().first();
        QCOMPARE(shown.title, QStringLiteral("Помилка"));
        QCOMPARE(shown.text, QStringLiteral("Помилка з'єднання"));
        QCOMPARE(shown.buttons, QStringList{QStringLiteral("OK")});
        // Awaited, because the screen becomes free only some time after the dialog has been
        // recorded.
        QTRY_VERIFY(!regScreen()->isBusy());
        QCOMPARE(app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->error(), QString());
        // The typed address survives the failure for the next attempt.
        QCOMPARE(app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->text(), typed);
    }

    // Plain http to another machine would carry the device key, every PIN and every token in
    // clear: the registration says so and asks first. To this machine it does not ask.
    void plainHttpToAnotherMachineAsksBeforeEnrolling_data()
    {
        QTest::addColumn<QString>("address"); // "{port}" stands for the fake server's port
        QTest::addColumn<bool>("asks");
        QTest::newRow("loopback address") << QStringLiteral("http://127.0.0.1:{port}") << false;
        QTest::newRow("loopback in capitals") << QStringLiteral("HTTP://127.0.0.1:{port}") << false;
        QTest::newRow("another machine") << QStringLiteral("http://192.0.2.10:8080") << true;
        QTest::newRow("another machine in capitals") << QStringLiteral("HTTP://192.0.2.10:8080") << true;
        QTest::newRow("a host name") << QStringLiteral("http://pos.restaurant.lan:8080") << true;
    }

    void plainHttpToAnotherMachineAsksBeforeEnrolling()
    {
        QFETCH(QString, address);
        QFETCH(bool, asks);
        // The loopback rows really register, so they need the port of the server that is running
        // now. The other rows have no placeholder and stay unchanged.
        address.replace(QStringLiteral("{port}"), QString::number(QUrl(server_->baseUrl()).port()));
        server_->setHandler([](const RecordedRequest& r) {
            if (r.path == kRegPath) return answer(200, "{\"message\":\"device-api-key\"}");
            return answer(404, "{}");
        });
        // Queued only where a question is expected. The loopback rows check instead that nothing
        // was presented at all.
        if (asks) PresentationTestHook::answerNext(QVariant(false));
        // This is the fake server's address from init(). After a refusal the preference must still
        // hold it and not the typed address.
        const QString before = Prefs::getString(PrefKeys::baseUrl);
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        // The hint suggests an encrypted address.
        auto* serverField = app_->findChild<V2TextField*>(QStringLiteral("reg_server"));
        QVERIFY(serverField->lineEdit()->placeholderText().startsWith(QLatin1String("https://")));
        serverField->setText(address);
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(QStringLiteral("REG-KEY"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        if (!asks) {
            QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
            QVERIFY(PresentationTestHook::presented().isEmpty());
            return;
        }
        QTRY_COMPARE(PresentationTestHook::presented().size(), 1);
        const auto shown = PresentationTestHook::presented().first();
        QCOMPARE(shown.title, QStringLiteral("Незахищене з'єднання"));
        QVERIFY(shown.text.contains(QStringLiteral("без шифрування")));
        QCOMPARE(shown.buttons, (QStringList{QStringLiteral("Ні"), QStringLiteral("Так")}));
        // Declined: nothing is sent and nothing is stored.
        QVERIFY(!regScreen()->isBusy());
        QVERIFY(server_->requests.isEmpty());
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), before);
        QCOMPARE(nav()->routeNames(), QStringList{Routes::registration});
    }

    // The other half of the question above: after a yes the address is stored and the request is
    // tried. Its failure proves that it was made.
    void plainHttpEnrolsOnceConfirmed()
    {
        // A machine that refuses at once stands for the other machine: the request is made.
        const QString address = QStringLiteral("http://0.0.0.0:1");
        // The answers are used in order: yes to the question about the unencrypted connection,
        // then an empty one for the failure dialog that follows.
        PresentationTestHook::answerNext(QVariant(true));
        PresentationTestHook::answerNext(QVariant());
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(address);
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(QStringLiteral("REG-KEY"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        // Ten seconds instead of the default five, as the time until the connection fails is up to
        // the system and not to a scripted reply.
        QTRY_COMPARE_WITH_TIMEOUT(PresentationTestHook::presented().size(), 2, 10000);
        QCOMPARE(PresentationTestHook::presented().at(0).title, QStringLiteral("Незахищене з'єднання"));
        QCOMPARE(PresentationTestHook::presented().at(1).text, QStringLiteral("Помилка з'єднання"));
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), address);
        QTRY_VERIFY(!regScreen()->isBusy());
    }

    // Covers both limits of the PIN length. Three digits leave the button disabled and the fourth
    // enables it; of the next three, 5 and 6 are taken and 7 is dropped.
    void loginButtonNeedsFourToSixDigits()
    {
        openPin();
        auto* login = app_->findChild<QAbstractButton*>(QStringLiteral("pin_login"));
        typeDigits(QStringLiteral("123"));
        QVERIFY(!login->isEnabled());
        typeDigits(QStringLiteral("4"));
        QVERIFY(login->isEnabled());
        typeDigits(QStringLiteral("567"));
        QCOMPARE(pinScreen()->state().pin, QStringLiteral("123456")); // a seventh digit is refused
        QCOMPARE(pinScreen()->view()->dots()->dotCount(), 6);
        // Four deletions take 123456 back to 12. The row of dots shrinks with it but not below the
        // minimum of four, so two of its four dots are filled.
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_delete")), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_delete")), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_delete")), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_delete")), Qt::LeftButton);
        QCOMPARE(pinScreen()->view()->dots()->dotCount(), 4);
        QCOMPARE(pinScreen()->view()->dots()->filledCount(), 2);
    }

    // The server answers 401 so that the submitted PIN does not lead away from the screen.
    void hardwareKeyboardTypesAndSubmits()
    {
        server_->setHandler([](const RecordedRequest&) { return answer(401, "{}"); });
        openPin();
        // The keys go to the screen itself and not to a button, so the screen has to handle them.
        // 98765 with one Backspace gives 9876, and Return sends it.
        QTest::keyClicks(pinScreen(), QStringLiteral("98765"));
        QTest::keyClick(pinScreen(), Qt::Key_Backspace);
        QCOMPARE(pinScreen()->state().pin, QStringLiteral("9876"));
        QTest::keyClick(pinScreen(), Qt::Key_Return);
        QTRY_COMPARE(server_->countPath(kLoginPath), 1);
        // The first recorded request is already the sign-in, so starting the application must not
        // contact the server before it.
        QVERIFY(server_->requests.first().body.contains("\"pin\":\"9876\""));
    }

    // The two widths lie on either side of the limit: 839 is the last compact one and 840 the
    // first wide one.
    void pinLayoutFollowsTheWindowClass_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("839") << 839 << true;
        QTest::newRow("840") << 840 << false;
    }

    void pinLayoutFollowsTheWindowClass()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        registered();
        startApp(width, 800);
        QTRY_VERIFY(pinScreen() && !pinScreen()->state().loading);
        QCOMPARE(pinScreen()->view()->isCompactLayout(), compact);
        // Compact stacks the digits above the keypad; wider puts them side by side.
        auto* dots = pinScreen()->view()->dots();
        auto* keypad = pinScreen()->view()->keypad();
        // Both positions are converted to the window's coordinates, because positions relative to
        // different parents could not be compared.
        const QPoint dotsAt = dots->mapTo(app_.get(), QPoint(0, 0));
        const QPoint keypadAt = keypad->mapTo(app_.get(), QPoint(0, 0));
        // True only when the keypad starts below the bottom edge of the dots. Side by side the two
        // overlap in height, so one comparison checks both layouts.
        QCOMPARE(keypadAt.y() > dotsAt.y() + dots->height(), compact);
    }

    // A 401 means a wrong PIN: the digits are cleared and the screen stays as it is, without a
    // dialog.
    void wrongPinClearsAndStays()
    {
        server_->setHandler([](const RecordedRequest&) { return answer(401, "{}"); });
        openPin();
        typeDigits(QStringLiteral("0000"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        // Seen right after the click, while the answer is still outstanding. The busy state must
        // therefore be set before the request is awaited.
        QVERIFY(pinScreen()->state().busy);
        QTRY_VERIFY(!pinScreen()->state().busy);
        QCOMPARE(pinScreen()->state().pin, QString());
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
        QVERIFY(PresentationTestHook::presented().isEmpty());
        // The PIN travels as a JSON string. As a number, 0000 would lose its leading zeros.
        QVERIFY(server_->requests.first().body.contains("\"pin\":\"0000\""));
    }

    // Takes the length of the lock from the retry-after header, follows one real tick from 30 to
    // 29 and then runs a short lock to its end.
    void rateLimitLocksTheKeypadAndCountsDown()
    {
        server_->setHandler([](const RecordedRequest&) {
            ScriptedReply reply = answer(429, "{}");
            reply.headers.append(qMakePair(QByteArray("retry-after"), QByteArray("30")));
            return reply;
        });
        openPin();
        typeDigits(QStringLiteral("1111"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE(pinScreen()->state().lockSeconds, 30);
        auto* lock = app_->findChild<QLabel*>(QStringLiteral("pin_lock_text"));
        QVERIFY(lock->isVisible());
        QCOMPARE(lock->text(), QStringLiteral("Забагато спроб.\nСпробуйте через 30 с"));
        QVERIFY(!pinScreen()->view()->keypad()->isEnabled());
        QVERIFY(!app_->findChild<QAbstractButton*>(QStringLiteral("pin_login"))->isVisible());
        // The lines are joined so that the text can be found inside a line; contains() on the list
        // would compare whole lines.
        QVERIFY(EventLog::instance()
                    .bufferedLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("pin rate limited: 30s")));
        // Input and sign-in are refused while locked.
        pinScreen()->setPin(QStringLiteral("1234"));
        QCOMPARE(pinScreen()->state().pin, QString());
        // One tick lasts 1000 ms here, so 2000 ms leaves room for a single step and some delay.
        QTRY_COMPARE_WITH_TIMEOUT(pinScreen()->state().lockSeconds, 29, 2000);
        QCOMPARE(lock->text(), QStringLiteral("Забагато спроб.\nСпробуйте через 29 с"));
        // The countdown ends and gives the keypad back (a shortened tick keeps the test quick).
        PinCodeScreen::lockTickMillis() = 5;
        // Starts a new lock after the tick was changed, so three steps of 5 ms take about 15 ms
        // instead of three seconds.
        pinScreen()->startLock(3);
        QTRY_COMPARE(pinScreen()->state().lockSeconds, 0);
        QVERIFY(pinScreen()->view()->keypad()->isEnabled());
        // Still the one request from before the lock: neither the refused input nor the end of the
        // countdown sends another.
        QCOMPARE(server_->countPath(kLoginPath), 1);
    }

    // A status that is neither 401 nor 429 is told as a connection failure. The PIN is cleared
    // here too, so the next attempt starts from nothing.
    void otherFailureShowsTheConnectionDialog()
    {
        server_->setHandler([](const RecordedRequest&) { return answer(503, "{}"); });
        PresentationTestHook::answerNext(QVariant());
        openPin();
        typeDigits(QStringLiteral("1234"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE(PresentationTestHook::presented().size(), 1);
        QCOMPARE(PresentationTestHook::presented().first().text, QStringLiteral("Помилка з'єднання"));
        QCOMPARE(pinScreen()->state().pin, QString());
        QVERIFY(!pinScreen()->state().busy);
    }

    // A sign-in answered with an empty or blank token would let the waiter in with a token every
    // request is refused with: it is a broken answer, told as a connection failure.
    void blankTokenInTheSignInAnswerIsAConnectionError_data()
    {
        // The third row has a good access token, which shows that the refresh token is checked as
        // well and that one bad token spoils the whole answer.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty token") << QByteArray(R"({"token":"","refreshToken":"r-1"})");
        QTest::newRow("blank token") << QByteArray(R"({"token":"   ","refreshToken":"r-1"})");
        QTest::newRow("blank refresh token") << QByteArray(R"({"token":"a-1","refreshToken":" "})");
    }

    void blankTokenInTheSignInAnswerIsAConnectionError()
    {
        QFETCH(QByteArray, body);
        server_->setHandler([body](const RecordedRequest&) { return answer(200, body); });
        PresentationTestHook::answerNext(QVariant());
        openPin();
        typeDigits(QStringLiteral("1234"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE(PresentationTestHook::presented().size(), 1);
        QCOMPARE(PresentationTestHook::presented().first().title, QStringLiteral("Помилка"));
        QCOMPARE(PresentationTestHook::presented().first().text, QStringLiteral("Помилка з'єднання"));
        QTRY_VERIFY(!pinScreen()->state().busy);
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
        // Nothing of the session may remain: neither the good token of the third row nor a refresh
        // token or login time that a later start would find.
        QCOMPARE(TokenStore::access(), QString());
        QVERIFY(!storage_->values.contains(TokenStore::kRefreshKey));
        QVERIFY(!Prefs::contains(PrefKeys::loginTime));
    }

    void signInOffersBiometricsThenOpensTables_data()
    {
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<QString>("biometricLogin");
        // Both rows count the offer as made, but only the yes stores "1" for biometric sign-in.
        // The no leaves that preference empty.
        QTest::newRow("yes") << QVariant(true) << QStringLiteral("1");
        QTest::newRow("no") << QVariant(false) << QString();
    }

    void signInOffersBiometricsThenOpensTables()
    {
        QFETCH(QVariant, choice);
        QFETCH(QString, biometricLogin);
        server_->setHandler([](const RecordedRequest& r) {
            if (r.path == kLoginPath) return answer(200, "{\"token\":\"acc\",\"refreshToken\":\"ref\"}");
            return answer(404, "{}");
        });
        PresentationTestHook::answerNext(choice);
        openPin();
        typeDigits(QStringLiteral("4321"));
        // Taken before the click, so a stored login time that is not earlier must come from this
        // sign-in. Both are milliseconds since the epoch.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QVERIFY(Prefs::getInt(PrefKeys::loginTime) >= before);
        QCOMPARE(Prefs::getString(PrefKeys::biometricPromptShown), QStringLiteral("1"));
        QCOMPARE(Prefs::getString(PrefKeys::biometricLogin), biometricLogin);
        const auto shown = PresentationTestHook::presented();
        QCOMPARE(shown.first().title, QStringLiteral("Вхід за біометрією"));
        QCOMPARE(shown.first().buttons, (QStringList{QStringLiteral("Ні"), QStringLiteral("Так")}));
        if (choice.toBool()) {
            // A yes alone is not enough: the user is asked once to confirm with biometrics. The
            // notice follows the offer, so it is the last thing presented.
            QCOMPARE(localAuth().reasons, QStringList{PinCodeScreen::kBiometricConfirmReason});
            QCOMPARE(shown.last().kind, QStringLiteral("notice"));
            QCOMPARE(shown.last().text, PinCodeScreen::kBiometricEnabled);
            // Over the tables screen: the move there closed the PIN screen's overlays, not this.
            auto* notice = app_->findChild<QWidget*>(QStringLiteral("v2_notice"));
            QVERIFY(notice && notice->isVisible());
        } else {
            QVERIFY(localAuth().reasons.isEmpty());
        }
    }

    void noOfferWithoutEnrolledBiometrics()
    {
        server_->setHandler(
            [](const RecordedRequest&) { return answer(200, "{\"token\":\"a\",\"refreshToken\":\"r\"}"); });
        // The fake must be changed before the sign-in, since the offer depends on whether any
        // biometrics are enrolled.
        localAuth().enrolled.clear();
        openPin();
        typeDigits(QStringLiteral("4321"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QVERIFY(PresentationTestHook::presented().isEmpty());
        // The mark stays unset, so the offer is not used up on a device where it could not be
        // made.
        QVERIFY(!Prefs::contains(PrefKeys::biometricPromptShown));
    }

    // With both an access token and a device key stored, the start leads to the tables without
    // asking for a PIN.
    void storedAccessTokenGoesStraightToTables()
    {
        Prefs::saveString(PrefKeys::token, QStringLiteral("still-signed-in"));
        registered();
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
    }

    void unansweredKeyringIsNotTakenForNoRegistration_data()
    {
        QTest::addColumn<int>("manner");
        QTest::addColumn<bool>("serverStored");
        QTest::addColumn<QString>("route");
        using Manner = test::ScriptedKeyring::Manner;
        // A keyring that does not answer leaves the device key unknown. If a server address is
        // stored, the start waits and offers a retry; without one there was no registration to
        // lose, so the registration opens.
        QTest::newRow("silent keyring, registered before") << int(Manner::Silent) << true << Routes::loading;
        QTest::newRow("locked keyring, registered before") << int(Manner::Locked) << true << Routes::loading;
        QTest::newRow("late keyring, in time") << int(Manner::AnswersLate) << true << Routes::pin;
        QTest::newRow("silent keyring, never registered") << int(Manner::Silent) << false << Routes::registration;
    }

    void unansweredKeyringIsNotTakenForNoRegistration()
    {
        QFETCH(int, manner);
        QFETCH(bool, serverStored);
        QFETCH(QString, route);
        auto keyring = test::installScriptedKeyringWithFileFallback(300);
        // The address from init() already counts as an earlier registration, so this branch only
        // adds the key. The other branch has to remove the address.
        if (serverStored)
            keyring->values.insert(PrefKeys::apiKey, QStringLiteral("device-key"));
        else
            QVERIFY(test::waitFor(Prefs::removeAsync(PrefKeys::baseUrl)));
        // Changed only after the stored values are prepared. The late row then answers after 60
        // ms, well within the 300 given when the keyring was installed.
        keyring->manner = static_cast<test::ScriptedKeyring::Manner>(manner);
        keyring->delayMs = 60;
        // Drops the preferences loaded by init(), so that the application has to load them through
        // the scripted keyring.
        Prefs::resetForTest();
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{route});
        // The other rows end here; what follows applies to the screen that stays open with the
        // retry button.
        if (route != Routes::loading) return;
        // The panel shows once the start screen has decided; no navigation follows that decision.
        const auto retryShown = [this]() {
            // Looked up on each attempt, as the button may not exist yet or may still be hidden.
            auto* button = app_->findChild<QAbstractButton*>(QStringLiteral("start_retry"));
            return button && button->isVisible();
        };
        QTRY_VERIFY(retryShown());
        auto* retry = app_->findChild<QAbstractButton*>(QStringLiteral("start_retry"));
        QCOMPARE(nav()->routeNames(), QStringList{Routes::loading});

        // The keyring recovers while the application keeps running. The retry must then find the
        // key still in place and go on to the PIN without a restart.
        keyring->manner = test::ScriptedKeyring::Manner::Answers;
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("device-key"));
    }

    // A start that is over at once goes to the PIN screen without the brand loader flashing up
    // in between; one held up by a slow keyring shows it until the keyring answers.
    void theLoaderShowsOnlyWhenTheStartIsSlow_data()
    {
        QTest::addColumn<int>("keyringMs");
        QTest::addColumn<bool>("loaderShown");
        QTest::newRow("keyring answers at once") << 0 << false;
        // The answer comes 400 ms after the loader is due, yet well before the delay plus 2000
        // given to the keyring below. The loader has time to appear and the start still succeeds.
        QTest::newRow("keyring answers late") << LoadingScreen::kLoaderDelay + 400 << true;
    }

    void theLoaderShowsOnlyWhenTheStartIsSlow()
    {
        QFETCH(int, keyringMs);
        QFETCH(bool, loaderShown);
        auto keyring = test::installScriptedKeyringWithFileFallback(LoadingScreen::kLoaderDelay + 2000);
        keyring->values.insert(PrefKeys::apiKey, QStringLiteral("device-key"));
        keyring->manner = keyringMs > 0 ? test::ScriptedKeyring::Manner::AnswersLate
                                        : test::ScriptedKeyring::Manner::Answers;
        keyring->delayMs = keyringMs;
        Prefs::resetForTest();
        startApp();
        // The loader must exist as soon as the application is started, even when it is not going
        // to be shown.
        const QPointer<QWidget> loader = app_->findChild<QWidget*>(QStringLiteral("v2_brand_loader"));
        QVERIFY(loader);
        ShowSpy spy;
        // Installed before the event loop runs again, so a later show is noticed even if the
        // loader is gone by the time the PIN screen opens.
        loader->installEventFilter(&spy);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 5000);
        QCOMPARE(spy.shown, loaderShown);
    }

    // Biometrics can only renew a session through a stored refresh token. Without one the key is
    // still offered, but the user is not asked.
    void biometricLoginWithoutRefreshTokenAsksNothing()
    {
        Prefs::saveString(PrefKeys::biometricLogin, QStringLiteral("1"));
        openPin();
        QVERIFY(pinScreen()->state().biometricsOffered);
        QVERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_biometric")));
        // An event that must not happen cannot be awaited, so the event loop gets 50 ms in which
        // an unwanted prompt would show up.
        QTest::qWait(50);
        QVERIFY(localAuth().reasons.isEmpty());
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
    }

    void biometricLoginRefreshesAndOpensTables_data()
    {
        QTest::addColumn<bool>("proved");
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QString>("route");
        // Only proof together with a successful refresh opens the tables. If either fails, the PIN
        // screen remains as the way in.
        QTest::newRow("proved, refreshed") << true << 200 << Routes::tables;
        QTest::newRow("refused by the user") << false << 200 << Routes::pin;
        QTest::newRow("refresh refused") << true << 401 << Routes::pin;
    }

    void biometricLoginRefreshesAndOpensTables()
    {
        QFETCH(bool, proved);
        QFETCH(int, refreshStatus);
        QFETCH(QString, route);
        server_->setHandler([refreshStatus](const RecordedRequest& r) {
            if (r.path == kRefreshPath) return answer(refreshStatus, "{\"token\":\"a2\",\"refreshToken\":\"r2\"}");
            return answer(404, "{}");
        });
        // The refresh token, the preference and the fake's answer are set before the start,
        // because the screen asks for biometrics by itself, without a click.
        storage_->values.insert(TokenStore::kRefreshKey, QStringLiteral("refresh-1"));
        Prefs::saveString(PrefKeys::biometricLogin, QStringLiteral("1"));
        localAuth().authenticateAnswer = proved;
        registered();
        startApp();
        QTRY_COMPARE(localAuth().reasons, QStringList{PinCodeScreen::kBiometricReason});
        QTRY_COMPARE(nav()->currentRouteName(), route);
        if (route == Routes::pin) {
            // The PIN route is already on top while the screen is still busy with biometrics, so
            // the route check can pass too early. Waiting for the loading to end makes the request
            // count below final.
            QTRY_VERIFY(!pinScreen()->state().loading);
        } else {
            QVERIFY(Prefs::getInt(PrefKeys::loginTime) > 0);
        }
        // The refresh is requested only after the user is proved: none when refused, and exactly
        // one otherwise, even when the server answers 401.
        QCOMPARE(server_->countPath(kRefreshPath), proved ? 1 : 0);
    }

    // Builds a stack of tables and order, then reports the lost session. Both routes must be gone
    // when the call returns, leaving the PIN screen alone.
    void sessionLostReturnsToAnEmptyPinStack()
    {
        registered();
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        nav()->pushNamed(Routes::order);
        SessionServices::onSessionLost();
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
    }

    // Changes the mode and the accent with a second route open: the palette has to change in
    // place, without rebuilding the navigation.
    void themeChangeKeepsTheStack()
    {
        registered();
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
        nav()->pushNamed(Routes::v2demo);
        setAppThemeMode(AppThemeMode::dark);
        setAppAccentColor(AppAccentColor::teal);
        QCOMPARE(nav()->routeNames(), (QStringList{Routes::pin, Routes::v2demo}));
        QCOMPARE(app_->palette().color(QPalette::Window).rgba(), 0xFF12110Fu);
    }

    // Writes PNGs of the first screens in both palettes and two window sizes when
    // ZARN_SCREENSHOTS names a folder.
    void screenshotsOfTheSilentKeyring()
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        QDir().mkpath(folder);
        for (const QSize& size : {QSize(1280, 800), QSize(600, 900)}) {
            for (const bool dark : {false, true}) {
                // Each pass gets a new locked keyring and reset preferences, so the start has to
                // stop at the retry button again.
                auto keyring = test::installScriptedKeyringWithFileFallback(300);
                keyring->manner = test::ScriptedKeyring::Manner::Locked;
                Prefs::saveString(PrefKeys::appTheme, dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"));
                Prefs::resetForTest();
                startApp(size.width(), size.height());
                QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("start_retry")) &&
                            app_->findChild<QAbstractButton*>(QStringLiteral("start_retry"))->isVisible());
                // Lets pending layout and painting finish before the window is captured.
                QTest::qWait(30);
                QVERIFY(app_->grab().save(
                    QDir(folder).filePath(QStringLiteral("start_keyring_%1x%2_%3.png")
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")))));
                // Destroyed before the next pass so that two applications do not exist side by
                // side.
                app_.reset();
            }
        }
    }

    // Walks through the screens in a fixed order, and each picture builds on the state left by the
    // one before. It runs once for each pair of size and palette.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        QDir().mkpath(folder);
        registered();
        const QList<QSize> sizes = {QSize(1280, 800), QSize(600, 900)};
        for (const QSize& size : sizes) {
            for (const bool dark : {false, true}) {
                // The start screen loads the appearance from the preferences.
                Prefs::saveString(PrefKeys::appTheme, dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"));
                startApp(size.width(), size.height());
                QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::pin});
                const QString suffix = QStringLiteral("%1x%2_%3.png")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                auto shot = [&](const QString& name) {
                    QTest::qWait(30);
                    // A failed save leaves only this lambda: the failure is recorded and the
                    // remaining pictures are still taken.
                    QVERIFY(app_->grab().save(QDir(folder).filePath(name + QLatin1Char('_') + suffix)));
                };
                QTRY_VERIFY(!pinScreen()->state().loading);
                shot(QStringLiteral("pin_empty"));
                pinScreen()->setPin(QStringLiteral("12345"));
                shot(QStringLiteral("pin_5_digits"));
                // The digits are cleared before the lock, so the locked picture shows an empty
                // PIN.
                pinScreen()->setPin(QString());
                pinScreen()->startLock(30);
                shot(QStringLiteral("pin_locked"));

                nav()->pushNamedAndRemoveUntil(Routes::registration, QVariant());
                app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(QStringLiteral("A7F3-22KD"));
                shot(QStringLiteral("registration"));
                // Sets the error directly on the field, so the picture needs no refused request.
                app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setError(RegistrationScreen::kWrongKey);
                shot(QStringLiteral("registration_wrong_key"));
                app_->findChild<V2TextField*>(QStringLiteral("reg_server"))
                    ->setText(QStringLiteral("http://192.168.0.10:8080"));
                // No answer is queued here, so the real question opens on screen. It is declined
                // with the No button, and the overlay must be gone before the next dialog is
                // looked up by its type.
                QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
                QTRY_VERIFY(app_->findChild<V2DialogOverlay*>());
                shot(QStringLiteral("registration_plain_http_question"));
                QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_http_no")), Qt::LeftButton);
                QTRY_VERIFY(!app_->findChild<V2DialogOverlay*>());
                // The task is kept while the dialog is open and awaited only after the overlay is
                // closed. Waiting for it earlier would block, since nobody answers the dialog.
                auto dialog = SimpleDialogHelperShow();
                shot(QStringLiteral("dialog"));
                app_->findChild<V2DialogOverlay*>()->close(QVariant());
                test::waitFor(std::move(dialog));

                nav()->pushNamed(Routes::v2demo);
                shot(QStringLiteral("v2demo"));
                QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("demo_open_sheet")), Qt::LeftButton);
                shot(QStringLiteral("bottom_sheet"));
                // Each overlay is closed before the next one is opened, because findChild() looks
                // for it by type alone and could otherwise return the wrong one.
                app_->findChild<V2DialogOverlay*>()->close(QVariant());
                QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("demo_open_detail")),
                                  Qt::LeftButton);
                shot(QStringLiteral("adaptive_detail"));
                app_->findChild<V2DialogOverlay*>()->close(QVariant());
                QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("demo_open_menu")), Qt::LeftButton);
                shot(QStringLiteral("action_menu"));
                app_->findChild<V2DialogOverlay*>()->close(QVariant());
                app_.reset();
            }
        }
    }

private:
    // Opens the same message that a connection failure shows, without needing a failed request,
    // and hands the task to the caller, who closes the dialog and awaits the result.
    static QCoro::Task<QVariant> SimpleDialogHelperShow()
    {
        V2DialogOptions options;
        options.title = QStringLiteral("Помилка");
        options.text = QStringLiteral("Помилка з'єднання");
        options.selectableText = true;
        options.buttons = {{QStringLiteral("OK"), true, true, QStringLiteral("v2_simple_ok")}};
        return showV2Dialog(options);
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared in a source
// file, so the generated moc code has to be included after it.
QTEST_MAIN(TestSignInScreens)
#include "tst_sign_in_screens.moc"
