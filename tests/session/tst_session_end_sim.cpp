/*
 * Runs the real session, repository and sign-in code against a simulated server and checks what
 * becomes of unsaved order edits when the session ends. Each test saves an order on the simulator,
 * edits it locally without saving, ends the session in its own way and then asks for the draft.
 * The session, repository, token store and preferences are shared by the tests, so init() clears
 * the session and signs in again where needed. Ending is asynchronous, so a test waits for
 * sessionEnded() before it touches credentials or looks for the draft.
 */
#include "core/prefs.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/token_store.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/menu_fixtures.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

// Every way a signed-in session ends without the waiter throwing the order away keeps the
// unsaved edits as the waiter's draft, offered again after the next sign-in.
class TestSessionEndSim : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    std::unique_ptr<test::TempDataDir> dir_;
    QString pin_;
    Employee me_;
    OrderTable table_;
    MenuDish dish_;
    MenuDish otherDish_;

    OrderSession& session() { return OrderSession::instance(); }
    OrderRepository& repository() { return OrderRepository::instance(); }

    // Creates the order on the server with a single line, so a later draft can be matched by
    // server id and the added line is told apart by the count.
    OrderDetails savedOrder()
    {
        OrderDetails order = OrderDetails::createNew();
        order.table = table_;
        order.numberOfClients = 2;
        order.employee = me_;
        order.dishes.append(OrderDish::fromMenuDish(dish_, 1));
        return test::waitFor(ApiWrapper().createOrder(order, QStringLiteral("create-%1").arg(order.guid)));
    }

    // A new line and a comment, not saved; the debounced draft write has not run yet.
    void editWithoutSaving(const OrderDetails& order)
    {
        QVERIFY(session().openExisting(order, me_));
        session().activeOrder()->dishes.append(OrderDish::fromMenuDish(otherDish_, 2));
        session().activeOrder()->comment = QStringLiteral("без цибулі");
        session().markDirty();
        // A pending timer shows that the draft is not yet written, so the test depends on the
        // session's end to store it, not on the debounce having fired earlier.
        QVERIFY(repository().draftTimerPending());
    }

    // Expects 2 dishes: the one from savedOrder() at index 0 and the unsaved one at index 1. The
    // dirty flag must return too, as the edits have still not reached the server.
    void checkTheEditsComeBack(const OrderDetails& order)
    {
        QVERIFY(session().restoreDraftFor(me_));
        QVERIFY(session().isDirty());
        QCOMPARE(session().active()->id, order.id);
        QCOMPARE(session().active()->dishes.size(), 2);
        QCOMPARE(session().active()->dishes[1].guidNomenclature, otherDish_.guidNomenclature);
        QCOMPARE(session().active()->comment, std::optional<QString>(QStringLiteral("без цибулі")));
    }

    // Both halves matter: the active order can be gone while the draft chain is still working.
    bool sessionEnded() { return !session().active() && repository().draftChainIdle(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, sim_.baseUrl());
        QVERIFY(test::waitFor(ApiWrapper().registerDevice(sim_.registrationKey())));
        pin_ = sim_.pinFor(QStringLiteral("WAITER"));
        QVERIFY(test::waitFor(AuthManager::instance().login(pin_)));
        ApiWrapper api;
        me_ = test::waitFor(api.getCurrentEmployee());
        table_ = test::waitFor(api.getTables()).first();
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        dish_ = test::findDish(*menu, 0)->toMenuDish();
        otherDish_ = test::findDish(*menu, 1)->toMenuDish();
        // The application's own wiring and services, no test doubles.
        SessionServices::hooks() = {};
        SessionServices::wireAuthCallbacks();
    }

    void init()
    {
        session().resetForTest();
        // A test that stops between its sign-out and its next sign-in leaves no access token;
        // signing in here keeps that from failing the tests after it.
        if (TokenStore::access().isEmpty()) QVERIFY(test::waitFor(AuthManager::instance().login(pin_)));
    }

    void cleanupTestCase()
    {
        session().resetForTest();
        AuthManager::instance().onSessionLost = nullptr;
        AuthManager::instance().onTokensRefreshed = nullptr;
        Prefs::resetForTest();
    }

    void draftSurvivesALostSignIn()
    {
        const OrderDetails order = savedOrder();
        editWithoutSaving(order);

        // The server refuses the refresh token: the sign-in is lost.
        test::waitFor(TokenStore::saveRefresh(QStringLiteral("revoked-on-the-server")));
        // The refresh must fail here. The test never calls endSession() itself, so the session has
        // to end as a result of this failure.
        QVERIFY(!test::waitFor(AuthManager::instance().refreshTokens()));
        QTRY_VERIFY(sessionEnded());
        QVERIFY(TokenStore::access().isEmpty());

        QVERIFY(test::waitFor(AuthManager::instance().login(pin_)));
        checkTheEditsComeBack(order);
    }

    void draftSurvivesSignOut_data()
    {
        QTest::addColumn<bool>("waitersOwn");
        QTest::newRow("the waiter signs out") << true;
        QTest::newRow("idle sign-out") << false;
    }

    void draftSurvivesSignOut()
    {
        QFETCH(bool, waitersOwn);
        const OrderDetails order = savedOrder();
        editWithoutSaving(order);

        SessionServices::endSession();
        QTRY_VERIFY(sessionEnded());
        if (waitersOwn) {
            test::waitFor(AuthManager::instance().logout());
            // The base URL and API key stay, so the next login needs no new device registration.
            Prefs::clearExcludingBaseUrlAndApiKey();
        } else {
            TokenStore::clearAccess();
        }

        QVERIFY(test::waitFor(AuthManager::instance().login(pin_)));
        checkTheEditsComeBack(order);
    }

    void discardingTheOrderStillRemovesItsDraft()
    {
        const OrderDetails order = savedOrder();
        editWithoutSaving(order);
        // The draft write is still pending after the edit, so suspend() is awaited before the
        // discard.
        test::waitFor(session().suspend());
        test::waitFor(session().discard());
        QTRY_VERIFY(sessionEnded());
        QVERIFY(!session().restoreDraftFor(me_));
    }
};

QTEST_MAIN(TestSessionEndSim)
#include "tst_session_end_sim.moc"
