/*
 * Drives the application window, its navigator, its dialogs and the session callbacks in one
 * process and checks the route stack that results. Shared state is cleared in init(); a test that
 * needs a window then calls startApp() and waits with a QTRY macro until the start screen has put
 * the first route on the stack. The session tests fill SessionServices::hooks(), call
 * wireAuthCallbacks() and then fire an AuthManager callback by hand.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/auth_manager.h"
#include "shell/dialog_helpers.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/route_observer.h"
#include "shell/routes.h"
#include "shell/screen_manager.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace zarn;

namespace {

// Counts the notices, so that a test can tell one from none or two. The observer is given its
// address, so a subscriber on the stack has to be unsubscribed before its scope ends.
class Subscriber : public RouteAware
{
public:
    void didPushNext() override { ++pushedOver; }
    void didPopNext() override { ++poppedBack; }
    int pushedOver = 0;
    int poppedBack = 0;
};

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Null until startApp() and again after cleanup(); some tests run without it on purpose, to
    // have no navigator.
    std::unique_ptr<MyApp> app_;

    // Call startApp() first, since app_ is dereferenced without a check.
    Navigator* nav() { return app_->navigator(); }

    // The window has to be shown, because isVisible() on a button or overlay is true only when its
    // window is visible too. The registration test relies on the width of 1280.
    void startApp()
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 720);
        app_->show();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. Emptying the hooks
    // drops the lambdas of an earlier test, which capture that test's locals by reference.
    void init()
    {
        EventLog::instance().resetForTest();
        PresentationTestHook::reset();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        SessionServices::hooks() = {};
    }

    // Runs after a failed test too, so a check that returns early leaves no window behind. The
    // window goes first, while the preferences and the data directory it may use still exist.
    void cleanup()
    {
        app_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    // Checks one direction only: an entry in the table that is not in Routes::all goes unnoticed.
    // The route is passed as the message so that a failure names it.
    void everyRouteHasAScreen()
    {
        const auto table = routeTable();
        for (const QString& route : Routes::all)
            QVERIFY2(table.contains(route), qPrintable(route));
    }

    void startGoesToRegistrationOrPin_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh installation") << QString() << Routes::registration;
        QTest::newRow("registered") << QStringLiteral("device-key") << Routes::pin;
    }

    void startGoesToRegistrationOrPin()
    {
        QFETCH(QString, apiKey);
        QFETCH(QString, expected);
        // The row with an empty key skips this block and so starts from the store as init() left
        // it.
        if (!apiKey.isEmpty()) {
            test::waitFor(Prefs::init());
            QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, apiKey)));
            Prefs::resetForTest(); // the start screen opens the store itself
            // The fake keyring keeps the key across the reset, as a real one would across runs.
        }
        startApp();
        // Comparing the whole list also proves that nothing lies beneath the expected route.
        QTRY_COMPARE(nav()->routeNames(), QStringList{expected});
    }

    // The first Escape takes settings off the stack; the second finds only the root and must leave
    // it there.
    void escapePopsPushedRoutesButNotTheRoot()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        nav()->pushNamed(Routes::settings);
        QCOMPARE(nav()->currentRouteName(), Routes::settings);
        QTest::keyClick(app_.get(), Qt::Key_Escape);
        QCOMPARE(nav()->routeNames(), QStringList{Routes::registration});
        QTest::keyClick(app_.get(), Qt::Key_Escape);
        QCOMPARE(nav()->routeNames(), QStringList{Routes::registration});
    }

    void finishingTheWizardKeepsTablesBelowTheOrder()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        // With no route to stop at, the whole stack is removed, the start route included, so
        // tables becomes the root.
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        nav()->pushNamed(Routes::tableNumber);
        nav()->pushNamed(Routes::guestsAmount);
        nav()->pushReplacementNamed(Routes::orderType); // a step the settings make unnecessary
        nav()->pushNamed(Routes::guestType);
        QCOMPARE(nav()->routeNames(),
                 (QStringList{Routes::tables, Routes::tableNumber, Routes::orderType, Routes::guestType}));
        // The third argument names the route where removal stops: guestType, orderType and
        // tableNumber go, tables stays, and order is put on top of it.
        nav()->pushNamedAndRemoveUntil(Routes::order, QVariant(QStringLiteral("order-doc")), Routes::tables);
        QCOMPARE(nav()->routeNames(), (QStringList{Routes::tables, Routes::order}));
        QCOMPARE(Navigator::routeArgument(nav()->currentPage()).toString(), QStringLiteral("order-doc"));
    }

    // The covered page demands 900 pixels, yet the window must shrink to 600, so only the current
    // page may limit its width. After the pop the limit of 900 counts again.
    void aPageBelowTheTopDoesNotHoldTheWindowWide()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        auto* wide = new QWidget;
        wide->setMinimumWidth(900);
        nav()->pushPage(wide);
        nav()->pushPage(new QWidget);
        app_->resize(600, 900);
        QTRY_COMPARE(app_->size(), QSize(600, 900));
        // Back on the wide page, the window makes room for it again.
        QVERIFY(nav()->maybePop());
        QCOMPARE(nav()->currentPage(), wide);
        QTRY_VERIFY(app_->width() >= 900);
    }

    void registrationScreenLetsTheWindowNarrow()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        // Waits until the page has its full width, so that the 600 checked below is a real change
        // and not a size from before the first layout.
        QTRY_VERIFY(nav()->currentPage()->width() >= 1280);
        app_->resize(600, 900);
        QTRY_COMPARE(app_->size(), QSize(600, 900));
        QCOMPARE(nav()->currentPage()->width(), 600);
    }

    // The subscription belongs to the page that is current when it is made, here tables. Pushing
    // menu covers it and popping uncovers it; after unsubscribing, a second push must leave the
    // count at 1.
    void routeObserverTellsAboutCoverAndUncover()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        Subscriber subscriber;
        routeObserver().subscribe(&subscriber, nav()->currentPage());
        nav()->pushNamed(Routes::menu);
        QCOMPARE(subscriber.pushedOver, 1);
        nav()->maybePop();
        QCOMPARE(subscriber.poppedBack, 1);
        routeObserver().unsubscribe(&subscriber);
        nav()->pushNamed(Routes::menu);
        QCOMPARE(subscriber.pushedOver, 1);
    }

    // The hooks append to one list, so their order is checked as well: end, stop, reset. The
    // checks after the callback do not wait, so the stack must already be replaced when
    // onSessionLost() returns.
    void sessionLostReturnsToPinWithAnEmptyStack()
    {
        QStringList calls;
        SessionServices::hooks().endOrderSession = [&calls]() { calls << QStringLiteral("end"); };
        SessionServices::hooks().stopLiveChannel = [&calls]() { calls << QStringLiteral("stop"); };
        SessionServices::hooks().resetReferences = [&calls]() { calls << QStringLiteral("reset"); };
        SessionServices::wireAuthCallbacks();
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        nav()->pushNamed(Routes::order);
        nav()->pushNamed(Routes::menu);

        AuthManager::instance().onSessionLost();
        QCOMPARE(calls, (QStringList{QStringLiteral("end"), QStringLiteral("stop"), QStringLiteral("reset")}));
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
    }

    void losingTheSessionClosesEveryOverlay()
    {
        SessionServices::hooks().endOrderSession = []() {};
        SessionServices::hooks().stopLiveChannel = []() {};
        SessionServices::hooks().resetReferences = []() {};
        SessionServices::wireAuthCallbacks();
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        nav()->pushNamed(Routes::order);

        // The three tasks are kept without waiting for them, because nothing answers the dialogs
        // until the session is lost.
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), QStringLiteral("HTTP 500"));
        V2BottomSheetOptions sheetOptions;
        sheetOptions.title = QStringLiteral("Гості");
        // An overlay that a click on the barrier may not dismiss must still close with the
        // session.
        sheetOptions.barrierDismissible = false;
        auto sheet = showV2BottomSheet(sheetOptions);
        V2ActionMenuOptions menuOptions;
        menuOptions.title = QStringLiteral("Стіл 4");
        V2AdaptiveAction comment;
        comment.value = QStringLiteral("comment");
        comment.label = QStringLiteral("Коментар");
        menuOptions.actions = {comment};
        auto menu = showV2AdaptiveActionMenu(menuOptions);
        showV2Notice(QStringLiteral("Збережено"));
        // Closing the dialog may delete the button. The QPointer then turns null, and the check
        // below accepts either a deleted or a hidden button.
        QPointer<QPushButton> ok = app_->findChild<QPushButton*>(QStringLiteral("v2_simple_ok"));
        QVERIFY(ok && ok->isVisible());
        // The dialog, the sheet and the menu make three; the notice is not an overlay of this type
        // and is looked up by its object name.
        QCOMPARE(app_->findChildren<V2DialogOverlay*>().size(), 3);

        AuthManager::instance().onSessionLost();
        QCOMPARE(nav()->routeNames(), QStringList{Routes::pin});
        QVERIFY(!ok || !ok->isVisible());
        for (const auto* overlay : app_->findChildren<V2DialogOverlay*>())
            QVERIFY(!overlay->isVisible());
        for (const auto* notice : app_->findChildren<QWidget*>(QStringLiteral("v2_notice")))
            QVERIFY(!notice->isVisible());
        // Their awaiters are answered with nothing, as if dismissed.
        test::waitFor(std::move(dialog));
        QVERIFY(!test::waitFor(std::move(sheet)).isValid());
        QVERIFY(!test::waitFor(std::move(menu)).isValid());
    }

    // No window is started, so there is no stack to return to pin. Only resetReferences is
    // replaced; the other hooks stay as init() left them.
    void sessionLostWithoutANavigatorStillResetsTheServices()
    {
        int resets = 0;
        SessionServices::hooks().resetReferences = [&resets]() { ++resets; };
        SessionServices::wireAuthCallbacks();
        QVERIFY(navigatorKey().isNull());
        AuthManager::instance().onSessionLost();
        QCOMPARE(resets, 1);
    }

    void tokensRefreshedRestartsTheLiveChannel()
    {
        int restarts = 0;
        SessionServices::hooks().restartLiveChannelWithFreshToken = [&restarts]() { ++restarts; };
        SessionServices::wireAuthCallbacks();
        AuthManager::instance().onTokensRefreshed();
        QCOMPARE(restarts, 1);
    }

    void okDialogShowsAndClosesWithItsButton()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        auto task =
            SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        auto* ok = app_->findChild<QPushButton*>(QStringLiteral("v2_simple_ok"));
        QVERIFY(ok);
        QVERIFY(ok->isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
        test::waitFor(std::move(task));
        // The button may outlive the finished task for a moment, so its removal is waited for.
        QTRY_VERIFY(!app_->findChild<QPushButton*>(QStringLiteral("v2_simple_ok")));
        const auto shown = PresentationTestHook::presented();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Помилка"));
        QCOMPARE(shown.first().text, QStringLiteral("Замовлення не знайдено"));
        QCOMPARE(shown.first().buttons, QStringList{QStringLiteral("OK")});
    }

    // Calls handleEscape() directly, once per layer: the first call ends the dialog and leaves
    // settings on top, the second pops settings.
    void escapeClosesADialogBeforePoppingARoute()
    {
        startApp();
        QTRY_COMPARE(nav()->routeNames().size(), 1);
        nav()->pushNamed(Routes::settings);
        auto task = ExceptionHelper::showErrorDialog(QStringLiteral("HTTP 500: /api/order/update"));
        QVERIFY(app_->findChild<QWidget*>(QStringLiteral("v2_dialog_overlay")));
        app_->handleEscape();
        test::waitFor(std::move(task));
        QCOMPARE(nav()->currentRouteName(), Routes::settings);
        app_->handleEscape();
        QCOMPARE(nav()->routeNames().size(), 1);
    }

    // The task must finish by itself, since no button exists to end it, and nothing may be
    // recorded as presented.
    void okDialogBeforeTheNavigatorExistsDoesNothing()
    {
        QVERIFY(navigatorKey().isNull());
        test::waitFor(SimpleDialogHelper::showOkDialog(QStringLiteral("t"), QStringLiteral("x")));
        QVERIFY(PresentationTestHook::presented().isEmpty());
    }

    // The rows agree with width times ratio divided by 250, rounded to the nearest whole number:
    // 1280 gives 5.12 and so 5, 1920 gives 7.68 and so 8, 625 gives 2.5 and so 3, 624 gives 2.496
    // and so 2.
    void tilesPerRow_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("expected");
        QTest::newRow("1280 at 1.0") << 1280.0 << 1.0 << 5;
        QTest::newRow("1280 at 1.5") << 1280.0 << 1.5 << 8;
        QTest::newRow("half rounds up") << 625.0 << 1.0 << 3;
        QTest::newRow("just under half") << 624.0 << 1.0 << 2;
    }

    void tilesPerRow()
    {
        QFETCH(double, width);
        QFETCH(double, ratio);
        QFETCH(int, expected);
        const ScreenManager sm{QSizeF(width, 720), ratio};
        QCOMPARE(sm.getOrderItemsNumberInLine(), expected);
    }
};

// Supplies main() with an application object. The .moc include below is needed because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
