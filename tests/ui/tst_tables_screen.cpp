/*
 * Drives the application window against a simulated back office and compares what the tables
 * screen shows, what the server holds and what waits in the terminal's queue. initTestCase()
 * enrols the terminal once; init() resets the server and the terminal's stored state before each
 * test, and cleanup() signs out and drops the window. A typical test prepares orders over the
 * simulator's control channel, signs in by PIN, acts through widgets found by object name and
 * polls until cards, notices and server agree. Injected faults stand for lost answers, refusals
 * and slow replies.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_session.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "platform/platform_services.h"
#include "platform/uuid.h"
#include "shell/app_lifecycle.h"
#include "shell/loading_screen.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/pin_code_screen.h"
#include "shell/registration_screen.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/app_process.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"
#include "ui/tables/tables_drawer.h"
#include "ui/tables/tables_menu.h"
#include "ui/tables/tables_order_view.h"
#include "ui/tables/tables_screen.h"
#include "ui/tables/v2_table_card.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// A clock the test moves by hand: idleness and the background grace are decided by it.
struct ManualClock
{
    // Milliseconds since the epoch. It starts at real time and init() sets it there again, because
    // tests push it minutes ahead and the next sign-in must not start from that future.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
};

// A function-local static, so the clock is built on first use and the hook set in initTestCase()
// and the tests share the same one.
ManualClock& manualClock()
{
    static ManualClock c;
    return c;
}

// One line of the order body that the simulator's control channel takes. The course is sent as
// orderOfSubmission; a course of 0 makes a line that has not gone to the kitchen yet, which
// sendDeferredLinesToTheKitchen relies on.
QJsonObject dish(const QString& guidNomenclature, double quantity = 1, int course = 1)
{
    return {{QStringLiteral("guidNomenclature"), guidNomenclature},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("orderOfSubmission"), course}};
}

// Matches a part of any line still in the buffer, whenever it was written. A test that needs a new
// line has to count before and after, as queuedEditsCardShowsItsOwnTotal does.
bool hasLogLine(const QString& text)
{
    const QStringList lines = EventLog::instance().bufferedLines();
    return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString& l) { return l.contains(text); });
}

// The hook keeps overlays that have closed since, so a short-lived notice can still be found when
// a poll comes late. For the same reason a test that expects no notice must reset the hook first.
QStringList noticesShown()
{
    QStringList out;
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice")) out.append(o.text);
    }
    return out;
}

} // namespace

// The tables screen driven as a waiter and an administrator do, against the back-office simulator:
// sign in, watch cards follow other terminals, search and filter, act on tables, sign out by idling
// or by staying away, and the screenshots of it all.
class TestTablesScreen : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{[] {
        SimulatorLauncher::Options o;
        // Commands stay in process for 150 ms, which keeps most waits short. Tests that need to
        // see the processing state raise the delay through the config endpoint and then put 150
        // back.
        o.applyDelayMs = 150;
        return o;
    }()};
    // Destruction runs from the last member to the first: the window, then this directory, then
    // the simulator. Moving app_ above them would leave a live window without its server and
    // files.
    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;
    // The simulator's menu as init() read it after the latest reset. dishGuid() and newLine()
    // index into it, so neither may be called before init() has run.
    QJsonArray dishes_;

    Navigator* nav() { return app_->navigator(); }
    PinCodeScreen* pinScreen() { return qobject_cast<PinCodeScreen*>(nav()->currentPage()); }
    // Finds the screen by type anywhere in the window, so it also answers while an order route
    // lies on top: tapOpensTheOrder reads the fetch count that way. Null when there is no window
    // or no tables screen in it.
    TablesScreen* tables() { return app_ ? app_->findChild<TablesScreen*>() : nullptr; }
    // Takes the screen for granted, so it may be called only after signIn(). cardOf() checks
    // tables() first, which lets it be polled at any time.
    TablesOrderView* view() { return tables()->orderView(); }

    QString dishGuid(int index) const
    {
        // The index wraps around the menu: with 12 dishes, index 14 gives dish 2. An empty menu
        // would mean a division by zero, which the size check in init() rules out.
        return dishes_.at(index % dishes_.size()).toObject().value(QStringLiteral("guidNomenclature")).toString();
    }

    // A dish line of this terminal, never saved, from the simulator's menu.
    OrderDish newLine(int index) const
    {
        const QJsonObject d = dishes_.at(index % dishes_.size()).toObject();
        OrderDish line;
        line.name = d.value(QStringLiteral("name")).toString();
        line.guid = d.value(QStringLiteral("guid")).toString();
        line.guidNomenclature = d.value(QStringLiteral("guidNomenclature")).toString();
        // A fresh identifier for each line. Tests use it to follow this one line through the
        // queue, the open session and the server's record, where the same dish may occur more than
        // once.
        line.guidIdentifier = platform::newUuid();
        line.quantity = 1;
        line.price = d.value(QStringLiteral("price")).toDouble();
        // Holds only because the quantity is 1; a caller that changes the quantity has to set the
        // sum as well.
        line.sum = line.price;
        line.orderOfSubmission = 1;
        line.clientsNumber = 1;
        line.isSaved = false;
        return line;
    }

    // A new order of this terminal with one line, on the first table.
    OrderDetails newLocalOrder(int dishIndex)
    {
        // The new order comes with its own guidClient, by which tests find it on the server, and
        // with the local id -1, by which cardOf(-1) finds its card.
        OrderDetails local = OrderDetails::createNew();
        // Dereferences the current employee, and the table comes from a server request, so this
        // helper needs a signed-in terminal and a server that answers the table list.
        local.employee = *tables()->currentEmployee();
        local.table = test::waitFor(DataManager().getTables()).first();
        local.numberOfClients = 2;
        local.dishes = {newLine(dishIndex)};
        return local;
    }

    // Adds a rule to the simulator and gives its id. The path picks the endpoint, times says how
    // many requests are hit (-1 for no limit), delayMs holds the answer back, and afterApply lets
    // the write happen before the error status goes out. init() clears the rules, so none reaches
    // the next test.
    qint64 fault(const QJsonObject& rule) { return sim_.control().injectFault(rule); }

    // Asks the server again at each call, so it can be polled. The terminal gives guidClient
    // itself, which makes it the one key known before the server has assigned an id. An empty
    // object means that the order is not there.
    QJsonObject serverOrderByGuidClient(const QString& guidClient)
    {
        for (const QJsonValue& v : sim_.control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("guidClient")).toString() == guidClient) return v.toObject();
        }
        return {};
    }

    static bool hasLine(const OrderDetails& order, const QString& guidIdentifier)
    {
        return std::any_of(order.dishes.cbegin(), order.dishes.cend(),
                           [&](const OrderDish& d) { return d.guidIdentifier == guidIdentifier; });
    }

    // Counts lines of the type TYPE_MENU only, so the sizes that tests compare are numbers of
    // dishes, whatever else the record lists beside them.
    static QStringList serverLineIds(const QJsonObject& record)
    {
        QStringList ids;
        for (const QJsonValue& line : record.value(QStringLiteral("orderNomenclature")).toArray()) {
            const QJsonObject o = line.toObject();
            if (o.value(QStringLiteral("nomenclatureType")).toString() == QLatin1String("TYPE_MENU"))
                ids.append(o.value(QStringLiteral("guidIdentifier")).toString());
        }
        return ids;
    }

    // Another terminal opens an order; answers the server's record.
    QJsonObject otherTerminalOrder(const QJsonArray& lines, const QJsonObject& extra = {})
    {
        // The lines are inserted after the copy, so they replace a "dishes" entry that extra may
        // hold. The remaining keys, such as comment or employeeGuid, go to the simulator as the
        // caller gave them.
        QJsonObject body = extra;
        body.insert(QStringLiteral("dishes"), lines);
        const auto reply = sim_.control().post(QStringLiteral("orders"), body);
        if (reply.status != 200) qWarning("sim order refused: %s", reply.body.constData());
        return reply.object();
    }

    // Gives an empty object once the order has left the server's list. The deletion tests use
    // that: an order counts as deleted when it is gone or when it is marked for deletion.
    QJsonObject serverOrder(qint64 id)
    {
        const QJsonArray all = sim_.control().get(QStringLiteral("orders")).array();
        for (const QJsonValue& v : all) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) return v.toObject();
        }
        return {};
    }

    QJsonArray reference(const QString& name)
    {
        return sim_.control().get(QStringLiteral("references/") + name).array();
    }

    // Rows of the waiter lists are named by their position among the employees on shift, so this
    // index completes the object name: the third employee's row is waiter_picker_row_2. The list
    // passed in has to be the one the screen shows.
    static int indexIn(const QList<Employee>& staff, const Employee& e)
    {
        for (int i = 0; i < staff.size(); ++i) {
            if (staff[i].id == e.id) return i;
        }
        return -1;
    }

    // Orders made on this terminal have negative ids, so cardOf(-1) finds a local one. Null while
    // no tables screen exists. The view owns the card and may hand it to another order, so look it
    // up again after a reload instead of keeping the pointer.
    V2TableCard* cardOf(qint64 id)
    {
        if (!tables()) return nullptr;
        for (V2TableCard* card : view()->cardsInOrder()) {
            if (card->data().orderId == id) return card;
        }
        return nullptr;
    }

    void startApp(QSize size)
    {
        // The new window is built before the assignment drops an old one. signOutForNextTest()
        // therefore empties app_ beforehand, so that two windows do not overlap on the same
        // preferences.
        app_ = std::make_unique<MyApp>();
        app_->resize(size);
        app_->show();
    }

    // Only starts the sign-in; signIn() waits for the route to change. The check macros expand to
    // a plain return, which is why this helper and the others that use them return void.
    void enterPin(const QString& pin)
    {
        for (const QChar d : pin) {
            auto* key = app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d));
            QVERIFY(key);
            QTest::mouseClick(key, Qt::LeftButton);
        }
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
    }

    // Signs the role's employee in through the PIN screen and waits for the first cards.
    void signIn(const QString& role, QSize size = {1280, 800})
    {
        startApp(size);
        // Expects the PIN screen alone. That holds because initTestCase() stored the enrolment and
        // signOutForNextTest() cleared the tokens; a test that left a session behind would break
        // the next sign-in here.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        QTRY_VERIFY(pinScreen() && !pinScreen()->state().loading);
        enterPin(sim_.pinFor(role));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        // The route changes before the data is there. Tests go on to dereference currentEmployee()
        // and to read cards, so the first load and the employee are awaited too.
        QTRY_VERIFY_WITH_TIMEOUT(tables() && !tables()->isLoading() && tables()->currentEmployee(), 10000);
        settle();
    }

    // Waits until no fetch runs and none is asked for.
    void settle()
    {
        // One wait is not enough: requests made during a fetch are gathered into one more, which
        // starts after the first has ended. The 50 ms pause lets that one begin, and the second
        // wait sees it through.
        QTRY_VERIFY_WITH_TIMEOUT(!tables()->isFetchRunning(), 10000);
        QTest::qWait(50);
        QTRY_VERIFY_WITH_TIMEOUT(!tables()->isFetchRunning(), 10000);
    }

    // The pull-down gesture at the top of the list, as a finger or a mouse does it.
    void pullToRefresh()
    {
        QWidget* vp = view()->viewport();
        // The gesture only means a refresh from the top of the list; lower down the same drag
        // would be ordinary scrolling.
        view()->verticalScrollBar()->setValue(0);
        const QPoint start(vp->width() / 2, 6);
        auto send = [vp](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Six moves of 20 pixels take the pointer from y = 6 to y = 126, in steps as a real drag
        // does. sendEvent() delivers each one before the next, so their order is fixed.
        for (int dy = 20; dy <= 120; dy += 20)
            send(QEvent::MouseMove, start + QPoint(0, dy), Qt::LeftButton);
        // No button is listed here, because a release event reports the buttons still held after
        // it.
        send(QEvent::MouseButtonRelease, start + QPoint(0, 120), Qt::NoButton);
    }

    // Typed as a keyboard would, one character after another (QTest types ASCII only).
    static void typeInto(QPlainTextEdit* field, const QString& text)
    {
        field->setFocus();
        for (const QChar c : text)
            field->insertPlainText(QString(c));
    }

    // Hidden and missing buttons both give null, so !button(name) says that the user has nothing
    // to press, whether the widget was never made or is only out of sight.
    QAbstractButton* button(const QString& name)
    {
        auto* b = app_->findChild<QAbstractButton*>(name);
        return b && b->isVisible() ? b : nullptr;
    }

    // Waits up to 10 seconds for the button to show, so calls can be chained through dialogs that
    // open only after a server answer. The assignment sits inside the macro to be repeated at each
    // poll, and a failure prints the button's name.
    void click(const QString& name)
    {
        QAbstractButton* b = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((b = button(name)) != nullptr, qPrintable(name), 10000);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Opens the table actions of the order's card with a secondary click.
    void openActions(qint64 id)
    {
        // The card is looked up anew at each poll, since a reload may add it late. Local orders
        // work as well: openActions(-1).
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        view()->ensureWidgetVisible(card);
        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, card->rect().center());
    }

    // Reads the list the screen holds, not the server's, so it tells when the news of a print has
    // reached this terminal. An order without the flag and an order that is not listed both count
    // as not printed.
    bool isPrinted(qint64 id)
    {
        for (const Order& o : tables()->orders()) {
            if (o.id == id) return o.isPrinted.value_or(false);
        }
        return false;
    }

    void signOutForNextTest()
    {
        // idleSignOutKeepsTheDraft and initTestCase() drop the window themselves, and a test may
        // fail before it has made one.
        if (!app_) return;
        // The session is ended only where the tables route is still in the stack. A test that has
        // signed out already is back on the PIN screen and has no session to end.
        if (nav()->currentRouteName() == Routes::tables || nav()->routeNames().contains(Routes::tables)) {
            SessionServices::endSession();
        }
        // All three traces of a sign-in go while the window still exists: the stored token, the
        // access token and the refresh token. Clearing the last is asynchronous, so it is awaited
        // before the window is dropped and the next start reads them.
        Prefs::saveString(PrefKeys::token, QString());
        TokenStore::clearAccess();
        test::waitFor(TokenStore::clearRefresh());
        app_.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::wireApplicationProcess();
        themeNotifier().setValue(AppThemeSettings{});
        // The screen takes its time from this hook. The lambda reads the clock at each call, so
        // setting now in a test counts from the next idle or grace check on.
        TablesScreen::clock() = []() { return manualClock().now; };
        // Enrol the terminal once; every test then signs in with a PIN.
        startApp({1280, 800});
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::registration}, 10000);
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        // Only the window goes. The registration stays in the preferences, and that is what lets
        // each later start land on the PIN screen.
        app_.reset();
    }

    void init()
    {
        // The server is reset first and the terminal after it, so that nothing cleared below can
        // be filled again from the previous test's orders.
        QVERIFY(sim_.control().reset());
        QVERIFY(sim_.control().clearFaults());
        // A reset draws a new menu: its dishes are read after it.
        dishes_ = sim_.control().get(QStringLiteral("dishes")).array();
        // More than ten dishes keep the indexes 0 to 9, which the tests name directly, from
        // wrapping onto each other. Tests that tell two orders apart by their dishes or sums need
        // them distinct.
        QVERIFY(dishes_.size() > 10);
        PresentationTestHook::reset();
        manualClock().now = QDateTime::currentMSecsSinceEpoch();
        AppLifecycle::instance().setState(Qt::ApplicationActive);
        // Both intervals are static and outlive the window, so a value set by one test would reach
        // the next. A minute between periodic fetches keeps them out of tests that count fetches
        // or wait for a live event.
        TablesScreen::periodicIntervalMillis() = 60000;
        TablesScreen::resendProbeMillis() = 3000;
        Prefs::saveString(PrefKeys::setAsideOrderEdits, QStringLiteral("[]"));
        // The biometric offer is another screen's business; a sign-out from the drawer forgets it.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        // Each store gets the empty JSON of its own kind: arrays for the queues, an object for the
        // refusal reasons, which are keyed by guidClient. An entry left here would be sent to the
        // freshly reset server at the next sign-in.
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"));
        Prefs::saveString(PrefKeys::unsentRejectReasons, QStringLiteral("{}"));
        Prefs::saveString(PrefKeys::scheduledRequestList, QStringLiteral("[]"));
        // A draft left by an earlier test would be resumed at the next sign-in.
        for (const QString& key : Prefs::keys()) {
            // A draft's key is this prefix followed by the employee's id, so the ones to drop are
            // found by the prefix. Each removal is awaited, since the sign-in that follows looks
            // for drafts.
            if (key.startsWith(PrefKeys::draftKeyPrefix)) test::waitFor(Prefs::removeAsync(key));
        }
        OrderCacheStore::saveOrders(QStringLiteral("[]"));
        OrderCacheStore::saveOrderDetails(QStringLiteral("[]"));
        // Tests make a new DataManager() for each call and use its static functions beside it, so
        // whatever it keeps between calls is shared by the whole run and has to be reset here.
        DataManager::resetForTest();
    }

    void cleanup()
    {
        signOutForNextTest();
        // Done here and not at the end of the idling test, because cleanup() also runs after a
        // failure. A ten-minute limit left behind could sign out a later test that moves the
        // clock.
        Prefs::removeAsync(PrefKeys::logoutIntervalMillis);
    }

    void cleanupTestCase()
    {
        app_.reset();
        Prefs::resetForTest();
    }

    // A closed order's card is handed to a new order: it shows and answers for the new one, and a
    // finger left on it from the old one taps nothing.
    void aClosedOrdersCardServesTheNextOrder()
    {
        const auto card = [](const QString& key, const QString& table) {
            V2TableCardData data;
            data.key = key;
            data.tableText = table;
            data.amountText = QStringLiteral("10,00 ₴");
            data.dishNames = {QStringLiteral("Борщ")};
            return data;
        };
        // A view of its own, which hides the view() helper in this slot. No window, server session
        // or sign-in is involved, only the way the view hands out its cards.
        TablesOrderView view;
        view.resize(900, 600);
        view.setColumns(3);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setSections({{QString(), {card(QStringLiteral("a"), QStringLiteral("1")),
                                       card(QStringLiteral("b"), QStringLiteral("2"))}}});
        // A QPointer turns null if the card is deleted. The comparison with the next card further
        // down thus shows that the same widget lived on, not that a new one was made for "c".
        const QPointer<V2TableCard> closing = view.cardFor(QStringLiteral("b"));
        QVERIFY(closing);
        QTest::mousePress(closing, Qt::LeftButton, {}, QPoint(20, 20));

        QSignalSpy taps(&view, &TablesOrderView::cardTapped);
        // One update in which "b" goes, "c" comes and "a" stays: the card set free by "b" is the
        // one available for "c", while the press on it has not been released.
        view.setSections({{QString(), {card(QStringLiteral("a"), QStringLiteral("1")),
                                       card(QStringLiteral("c"), QStringLiteral("3"))}}});
        QVERIFY(!view.cardFor(QStringLiteral("b")));
        V2TableCard* next = view.cardFor(QStringLiteral("c"));
        QCOMPARE(next, closing.data());
        QCOMPARE(next->objectName(), QStringLiteral("table_card:c"));
        QCOMPARE(next->data().tableText, QStringLiteral("3"));
        QVERIFY(next->accessibleName().startsWith(QStringLiteral("Стіл 3")));

        // The press belonged to "b", so its release on what is now the card of "c" counts as no
        // tap. A full click afterwards gives exactly one, and it carries the new key.
        QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(taps.count(), 0);
        QTest::mouseClick(next, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(taps.count(), 1);
        QCOMPARE(taps.first().first().toString(), QStringLiteral("c"));

        // With more closed than opened, the rest go.
        view.setSections({{QString(), {card(QStringLiteral("c"), QStringLiteral("3"))}}});
        QVERIFY(!view.cardFor(QStringLiteral("a")));
        QCOMPARE(view.cardFor(QStringLiteral("c")), next);
    }

    void signInLandsOnTheCards()
    {
        // Two dishes here and one below, with a comment on the second order only, so that each
        // card can be recognised by its content as well as by its id.
        const QJsonObject a = otherTerminalOrder({dish(dishGuid(0), 2), dish(dishGuid(1))});
        const QJsonObject b =
            otherTerminalOrder({dish(dishGuid(2))}, {{QStringLiteral("comment"), QStringLiteral("Біля вікна")}});
        signIn(QStringLiteral("WAITER"));

        QCOMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QTRY_COMPARE_WITH_TIMEOUT(view()->cardCount(), 2, 10000);
        V2TableCard* first = cardOf(a.value(QStringLiteral("id")).toInteger());
        V2TableCard* second = cardOf(b.value(QStringLiteral("id")).toInteger());
        QVERIFY(first && second);
        QCOMPARE(first->data().dishNames.size(), 2);
        QCOMPARE(second->data().comment, QStringLiteral("Біля вікна"));
        // The card shows the dishes and the service fee as one amount with two decimals and a
        // point: a sum of 200 and a fee of 20 would read "220.00 ₴".
        const double sum = a.value(QStringLiteral("sum")).toDouble() + a.value(QStringLiteral("serviceFee")).toDouble();
        QCOMPARE(first->data().amountText, QStringLiteral("%1 ₴").arg(sum, 0, 'f', 2));
        QVERIFY(first->accessibleName().startsWith(QStringLiteral("Стіл ")));
        // A waiter gets the plain grid: no search, no waiter groups; five cards to a 1280-wide row.
        QVERIFY(!app_->findChild<QWidget*>(QStringLiteral("tables_search_bar"))->isVisible());
        QVERIFY(view()->groupHeaders().isEmpty());
        QCOMPARE(view()->columns(), 5);
        // Everything is sent and the server answers: the dot is green; the cash was opened today.
        auto* dot = app_->findChild<QAbstractButton*>(QStringLiteral("tables_status_dot"));
        // Polled, because the dot follows the state of sending and of the server, which may settle
        // a moment after the cards have appeared.
        QTRY_COMPARE(dot->accessibleName(), QStringLiteral("Усі дані відправлено"));
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("tables_cash"))->text(), QStringLiteral("касу відкрито"));
        QVERIFY(hasLogLine(QStringLiteral("init_state")));
    }

    void anotherTerminalsChangeReachesItsCard()
    {
        const QJsonObject a = otherTerminalOrder({dish(dishGuid(0))});
        const qint64 id = a.value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("ADMIN"));
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        // Taken after signIn() has settled. An equal count at the end shows that the comment and
        // the dish arrived without a new fetch of the list.
        const int fetchesBefore = tables()->fetchesStarted();

        const auto reply = sim_.control().post(QStringLiteral("orders/%1/change").arg(id),
                                               {{QStringLiteral("comment"), QStringLiteral("Алергія на горіхи")},
                                                {QStringLiteral("addDish"), dish(dishGuid(3))}});
        QCOMPARE(reply.status, 200);
        // The live event alone brings it: no periodic fetch runs in a 60-second interval.
        QTRY_COMPARE_WITH_TIMEOUT(card->data().comment, QStringLiteral("Алергія на горіхи"), 5000);
        QCOMPARE(card->data().dishNames.size(), 2);
        QCOMPARE(cardOf(id), card); // updated in place, not rebuilt
        QCOMPARE(tables()->fetchesStarted(), fetchesBefore);

        // The back office processing a command shows the hourglass until it is applied.
        sim_.control().post(QStringLiteral("config"), {{QStringLiteral("applyDelayMs"), 1500}});
        // The processing state matters here, not who takes the table over, so the first employee
        // on shift will do.
        const auto waiters = test::waitFor(DataManager().getOnShiftEmployees());
        // Returns when the command has been accepted, not when it is applied. The 1500 ms set
        // above leave time to see the hourglass come and then go.
        test::waitFor(DataManager().changeOrderEmployee(id, waiters.first().guid));
        QTRY_VERIFY_WITH_TIMEOUT(card->data().pending, 5000);
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("hourglass_sync_indicator"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!card->data().pending, 8000);
        // Back to the value the simulator was started with, so that later commands in this run are
        // applied quickly again.
        sim_.control().post(QStringLiteral("config"), {{QStringLiteral("applyDelayMs"), 150}});
    }

    void threeFetchRequestsWhileOneRunsGiveOneMore()
    {
        otherTerminalOrder({dish(dishGuid(0))});
        signIn(QStringLiteral("WAITER"));
        // The order list answers slowly, so the first fetch is still running when three more are asked.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/getList")},
                                    {QStringLiteral("delayMs"), 1200},
                                    {QStringLiteral("times"), 1}});
        // Read after signIn() has settled and before the first pull, so that fetches of the
        // sign-in do not count.
        const int before = tables()->fetchesStarted();
        pullToRefresh();
        // The first fetch has to be seen running before the next pulls are made; otherwise they
        // could start fetches of their own or join one that has not begun.
        QTRY_VERIFY(tables()->isFetchRunning());
        pullToRefresh();
        pullToRefresh();
        pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(!tables()->isFetchRunning(), 10000);
        // One fetch for the first pull and one for the three made during it: with before = 4 the
        // count ends at 6, not at 8.
        QCOMPARE(tables()->fetchesStarted(), before + 2);
    }

    void queuedLocalOrderAndItsServerCopyShowAsOneCard()
    {
        signIn(QStringLiteral("WAITER"));
        // An order whose create reached the server while its answer was lost: it is still queued.
        OrderDetails local = OrderDetails::createNew();
        local.employee = *tables()->currentEmployee();
        const auto tablesList = test::waitFor(DataManager().getTables());
        local.table = tablesList.first();
        local.numberOfClients = 2;
        OrderDish line;
        line.name = QStringLiteral("Узвар");
        line.guid = dishGuid(1);
        line.guidNomenclature = dishGuid(1);
        // A fixed identifier, so the line is the same one in the create below and in the queued
        // copy, and the server's order and the local one can be matched line by line.
        line.guidIdentifier = QStringLiteral("11111111-2222-4333-8444-555555555555");
        line.quantity = 1;
        line.price = 40;
        line.sum = 40;
        line.orderOfSubmission = 1;
        local.dishes = {line};
        const auto created = test::waitFor(DataManager().createOrder(local, {QString(), true}));
        QVERIFY(created && created->id > 0);
        // The create above went through, and the same document is now put into the queue by hand.
        // That is the state after a lost answer: the server has the order, and the terminal does
        // not know it.
        DataManager::addToUnsentOrderDetailsList(local);

        // The server's cash date fails: it counts as not reachable, so the queue keeps the order.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
                                    {QStringLiteral("status"), 500},
                                    {QStringLiteral("times"), -1}});
        pullToRefresh();
        // Counts cards by key, not by id. The key is the guidClient, which the queued order and
        // its server copy have in common, while their ids differ: -1 here, a positive number
        // there.
        auto cardsOfOrder = [&]() {
            QList<V2TableCard*> out;
            for (V2TableCard* c : view()->cardsInOrder()) {
                if (c->data().key == *local.guidClient) out.append(c);
            }
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(cardsOfOrder().size(), 1, 10000);
        // A count of one may hold for a moment before the server's list has been merged in. Only
        // after the fetches have ended does the same count show that no second card came.
        settle();
        QCOMPARE(cardsOfOrder().size(), 1);
        QCOMPARE(cardsOfOrder().first()->data().state, V2TableCardState::unsent);
        QCOMPARE(view()->cardCount(), 1);

        // With the server answering again the queue lets it go: one card, the server's.
        sim_.control().clearFaults();
        pullToRefresh();
        // An empty queue is the sign that the terminal has recognised the server's copy. The card
        // checks after it then look at the final state and not at a step on the way.
        QTRY_COMPARE_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().size(), 0, 10000);
        settle();
        QCOMPARE(cardsOfOrder().size(), 1);
        QCOMPARE(cardsOfOrder().first()->data().orderId, created->id);
        QCOMPARE(cardsOfOrder().first()->data().state, V2TableCardState::normal);
    }

    // The create's answer was lost (the server has the order), then the waiter added a dish and saved
    // while writes still failed: the queue holds more than the server. A fetch that finds the order
    // on the server must deliver the rest, not drop the queue entry.
    void queuedCreateCarryingMoreIsResentNotDropped()
    {
        signIn(QStringLiteral("WAITER"));
        // The server counts as away (its cash date fails) until the fetch under test.
        fault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
               {QStringLiteral("status"), 500},
               {QStringLiteral("times"), -1}});
        const OrderDetails local = newLocalOrder(1);
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("afterApply"), true},
               {QStringLiteral("status"), 502},
               {QStringLiteral("times"), 1}});
        // Applied and then answered with 502: createOrder() reports no result although the server
        // has the order with its one line, as the next check confirms.
        QVERIFY(!test::waitFor(DataManager().createOrder(local)));
        QCOMPARE(serverLineIds(serverOrderByGuidClient(*local.guidClient)).size(), 1);

        // Taken from the queue and not from local, because the queued copy is the one that carries
        // the mutation id of the failed create.
        OrderDetails again = DataManager::getUnsentOrdersDetailsList().first();
        const OrderDish added = newLine(2);
        again.dishes.append(added);
        // With the old id the server would take the next create for a repeat of the first and
        // answer with the state it has. Without it, the save counts as a new write that includes
        // the second dish.
        again.pendingMutationId.reset();
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("status"), 503},
               {QStringLiteral("times"), 1}});
        // This refusal comes without afterApply, so nothing is written: the server stays at one
        // line while the queue holds two. That difference is what the fetch below has to deliver.
        QVERIFY(!test::waitFor(DataManager().createOrder(again)));
        // Still one entry: saving the same order again replaces its place in the queue instead of
        // adding a second.
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);

        sim_.control().clearFaults();
        pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 10000);
        settle();
        // Two lines mean that the first was not doubled and the second was not lost; the
        // identifier check makes sure that the second is the one added offline.
        const QStringList lines = serverLineIds(serverOrderByGuidClient(*local.guidClient));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.contains(added.guidIdentifier));
    }

    // With the server answering again the queue goes by itself, without a reconnect or a tap.
    void queuedOrderIsResentSoonAfterTheServerAnswersAgain()
    {
        // Shortens the wait from the usual 3000 ms so that the probe falls well inside the time
        // limits below. init() puts the usual value back for the next test.
        TablesScreen::resendProbeMillis() = 500;
        signIn(QStringLiteral("WAITER"));
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("status"), 503},
               {QStringLiteral("times"), -1}});
        const OrderDetails local = newLocalOrder(3);
        QVERIFY(!test::waitFor(DataManager().createOrder(local)));
        // Pulled to bring the queued order onto the screen as a card with its local id; the create
        // is refused without limit, so it cannot leave the queue yet.
        pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(-1), 10000);
        settle();
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);

        // From here on the test neither pulls nor taps, so a resend can only come from the
        // terminal itself.
        sim_.control().clearFaults();
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(!serverOrderByGuidClient(*local.guidClient).isEmpty(), 5000);
        QVERIFY(since.elapsed() < 5000);
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 5000);
        // The card with the local id has to go as well: once the order is on the server it is
        // shown under the server's id.
        QTRY_VERIFY_WITH_TIMEOUT(!cardOf(-1), 10000);
    }

    // A slow list answer that lands after a live event's reload is older than what is shown: the new
    // table's card must not vanish until the next fetch.
    void anOlderListAnswerDoesNotHideANewerCard()
    {
        signIn(QStringLiteral("WAITER"));
        // The id is kept to look the rule up later and so learn when the slow request has reached
        // the server.
        const qint64 slow = fault({{QStringLiteral("path"), QStringLiteral("order/getList")},
                                   {QStringLiteral("delayMs"), 2000},
                                   {QStringLiteral("times"), 1}});
        pullToRefresh();
        // Gives 0 while the rule waits for its request. A rule that is used up is no longer listed
        // and gives -1, so anything other than 0 means that the request has been taken.
        const auto hits = [&]() {
            for (const QJsonValue& v : sim_.control().get(QStringLiteral("faults")).array()) {
                if (v.toObject().value(QStringLiteral("id")).toInteger() == slow)
                    return v.toObject().value(QStringLiteral("hits")).toInt();
            }
            return -1;
        };
        // Taken (a fault used up leaves the list).
        QTRY_VERIFY_WITH_TIMEOUT(hits() != 0, 10000);
        // Opened while the list answer is held back for two seconds, so the terminal learns of
        // this order and then still receives the delayed list.
        const qint64 id = otherTerminalOrder({dish(dishGuid(4))}).value(QStringLiteral("id")).toInteger();
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(id), 10000);
        settle(); // the slow answer has landed
        QVERIFY(cardOf(id));
    }

    // An order opened from the queue carries edits the server has not got: another terminal's change
    // is merged into them, not copied over them.
    void queuedOrderOpenedKeepsItsOfflineLineWhenAnotherTerminalChangesIt()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        // The document is fetched while updates still work, so the offline line is added to the
        // same version the server has.
        OrderDetails edited = test::waitFor(DataManager().getOrderDetails(id));
        const OrderDish offline = newLine(5);
        edited.dishes.append(offline);
        fault({{QStringLiteral("path"), QStringLiteral("order/update")},
               {QStringLiteral("status"), 503},
               {QStringLiteral("times"), -1}});
        // The update is refused without limit, so the edited document stays in the queue through
        // the fetch that follows and is what a tap on the card opens.
        QVERIFY(!test::waitFor(DataManager().updateOrder(edited)));
        pullToRefresh();
        settle();
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::order, 5000);
        OrderSession& session = OrderSession::instance();
        // Shows that the tap opened the queued document and not the server's copy, which lacks
        // this line. Without that the later checks would say nothing about merging.
        QVERIFY(hasLine(*session.active(), offline.guidIdentifier));

        QCOMPARE(sim_.control()
                     .post(QStringLiteral("orders/%1/change").arg(id), {{QStringLiteral("comment"), QStringLiteral("вікно")}})
                     .status,
                 200);
        // First the other terminal's comment has to arrive and then the merge has to end. Looking
        // for the offline line any earlier could succeed before the merge had touched the order.
        QTRY_COMPARE_WITH_TIMEOUT(session.active()->comment.value_or(QString()), QStringLiteral("вікно"), 10000);
        QTRY_VERIFY(!session.isReconciling());
        QVERIFY(hasLine(*session.active(), offline.guidIdentifier));
        // Still unsaved after the merge, because the offline line exists on this terminal only. If
        // the session counted as unchanged, the line would have no reason to be sent.
        QVERIFY(session.isDirty());

        sim_.control().clearFaults();
        // With the faults cleared, one save has to carry both changes. The server is then asked
        // for the line and for the comment, as either could have been overwritten by the other.
        QCOMPARE(test::waitFor(session.save()).outcome, SaveOutcome::sentOnline);
        QVERIFY(serverLineIds(serverOrder(id)).contains(offline.guidIdentifier));
        QCOMPARE(serverOrder(id).value(QStringLiteral("comment")).toString(), QStringLiteral("вікно"));
        // The session is a single instance shared by the whole run. It is discarded after leaving
        // the order, or the next test would start with this one still active.
        nav()->maybePop();
        test::waitFor(session.discard());
    }

    // A queued edit whose answer was lost is on the server under its mutation id. A comment set from
    // the table actions is a new write: under the old id the server would answer with the old state
    // and the comment would be reported saved while lost.
    void commentOnAQueuedOrderIsANewWrite()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        // The server counts as away for the resend (its cash date fails), but takes writes.
        fault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
               {QStringLiteral("status"), 500},
               {QStringLiteral("times"), -1}});
        OrderDetails edited = test::waitFor(DataManager().getOrderDetails(id));
        edited.comment = QStringLiteral("перший");
        fault({{QStringLiteral("path"), QStringLiteral("order/update")},
               {QStringLiteral("afterApply"), true},
               {QStringLiteral("status"), 502},
               {QStringLiteral("times"), 1}});
        // The first comment is on the server although the update reports a failure, and the queued
        // entry keeps the mutation id under which it was applied.
        QVERIFY(!test::waitFor(DataManager().updateOrder(edited)));
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        pullToRefresh();
        settle();

        openActions(id);
        click(QStringLiteral("table_action_comment"));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY((field = app_->findChild<QPlainTextEdit*>(QStringLiteral("table_comment_field"))) != nullptr);
        // typeInto() inserts at the cursor and clears nothing, so an earlier comment in the field
        // would otherwise be mixed with the new one.
        field->selectAll();
        field->cut();
        typeInto(field, QStringLiteral("другий"));
        click(QStringLiteral("table_comment_save"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Коментар збережено")), 10000);
        // The notice alone is not enough, since the point is a comment reported saved but lost.
        // The server's own record has to show the second text, and the queue has to be empty.
        QTRY_COMPARE_WITH_TIMEOUT(serverOrder(id).value(QStringLiteral("comment")).toString(), QStringLiteral("другий"),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 10000);
    }

    // An offline edit of an order paid at the till leaves the queue (the dot turns green) and its card
    // says what happened, until the waiter deletes it.
    void editOfAPaidOrderShowsAsideOnItsCard()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("ADMIN"));
        // The waiter's offline edit was made before the payment; it is queued after it, so that
        // no resend can deliver it first.
        OrderDetails edited = test::waitFor(DataManager().getOrderDetails(id));
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/close").arg(id)).status, 200);
        edited.dishes.append(newLine(6));
        DataManager::addToUnsentOrderDetailsList(edited);
        pullToRefresh();
        // The queue empties although the edit was not accepted: an order that is closed on the
        // server cannot take it, so the edit moves from the queue to the set-aside list.
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 10000);
        settle();
        auto* dot = app_->findChild<QAbstractButton*>(QStringLiteral("tables_status_dot"));
        QTRY_COMPARE_WITH_TIMEOUT(dot->accessibleName(), QStringLiteral("Усі дані відправлено"), 10000);
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        // The card outlives both the queue entry and the open order. Its state and banner come
        // from the set-aside edit, and the banner text is the one DataManager gives for a closed
        // order.
        QCOMPARE(card->data().state, V2TableCardState::rejected);
        QCOMPARE(card->data().banner, DataManager::setAsideLabel(SetAsideKind::closed));
        // The payment's news comes (again) over the live channel: the card it set aside stays.
        QSignalSpy events(&OrderSocketService::instance(), &OrderSocketService::orderEvent);
        // Published straight to the topic, because the order is closed already and closing it
        // again would not be the way to get this event a second time.
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("publish"),
                           {{QStringLiteral("destination"), QStringLiteral("/topic/orders")},
                            {QStringLiteral("body"), QJsonObject{{QStringLiteral("type"), QStringLiteral("UPDATED")},
                                                                 {QStringLiteral("id"), id},
                                                                 {QStringLiteral("isComplete"), true}}}})
                     .status,
                 200);
        // Receiving the event and handling it are awaited apart. A card checked straight after the
        // publish could still be there only because nothing had been processed yet.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.cbegin(), events.cend(),
                                             [id](const QList<QVariant>& a) {
                                                 const auto e = a.first().value<OrderSocketEvent>();
                                                 return e.id == id && e.isComplete.value_or(false);
                                             }),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!tables()->isEventChainRunning(), 5000);
        QVERIFY(cardOf(id));

        // No reason picker comes up for a set-aside edit. The confirmation names why it was set
        // aside, and a yes drops it from this terminal's list.
        openActions(id);
        click(QStringLiteral("table_action_delete"));
        QTRY_VERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text")));
        QVERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))
                    ->text()
                    .contains(DataManager::setAsideReason(SetAsideKind::closed)));
        click(QStringLiteral("tables_confirm_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(!cardOf(id), 10000);
        QVERIFY(DataManager::setAsideOrders().isEmpty());
    }

    // A deletion while the order's create is on its way would report it deleted while the create
    // still makes it on the server and in the kitchen: the waiter is asked to wait.
    void deletingAnOrderWhoseCreateIsOnItsWayWaits()
    {
        TablesScreen::resendProbeMillis() = 600000; // only the tap on the dot resends here
        signIn(QStringLiteral("ADMIN"));
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("status"), 503},
               {QStringLiteral("times"), -1}});
        const OrderDetails local = newLocalOrder(7);
        QVERIFY(!test::waitFor(DataManager().createOrder(local)));
        pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(-1), 10000);
        settle();
        // A resend still running when the faults are cleared could deliver the order at once, and
        // then there would be no slow create left to catch in flight.
        QTRY_VERIFY_WITH_TIMEOUT(!DataManager::isSending(), 10000);
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);

        sim_.control().clearFaults();
        // Three seconds give the test time to open the actions and choose delete while the create
        // is still unanswered.
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("delayMs"), 3000},
               {QStringLiteral("times"), 1}});
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("tables_status_dot")), Qt::LeftButton);
        // Asked by both guid and guidClient. The deletion is tried only once the write is known to
        // be on its way, which is the case under test.
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::isWriteInFlight(local.guid, local.guidClient), 5000);
        openActions(-1);
        click(QStringLiteral("table_action_delete"));
        QTRY_VERIFY(noticesShown().contains(
            QStringLiteral("Замовлення саме надсилається на сервер. Спробуйте за кілька секунд.")));
        // The notice takes the place of the confirmation: without a yes button the waiter has no
        // way to go on with the deletion.
        QVERIFY(!button(QStringLiteral("tables_confirm_yes")));
        // The create was not disturbed by the attempt: the order reaches the server and then
        // leaves the queue.
        QTRY_VERIFY_WITH_TIMEOUT(!serverOrderByGuidClient(*local.guidClient).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 10000);
    }

    // The create reached the server though its answer was lost: deleting the local card deletes the
    // server's order, with a reason, as every order on the server is deleted.
    void deletingALocalOrderTheServerHasGoesWithAReason()
    {
        signIn(QStringLiteral("ADMIN"));
        // Keep the resend away: the server counts as away, but answers the list.
        fault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
               {QStringLiteral("status"), 500},
               {QStringLiteral("times"), -1}});
        const OrderDetails local = newLocalOrder(8);
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("afterApply"), true},
               {QStringLiteral("status"), 502},
               {QStringLiteral("times"), 1}});
        QVERIFY(!test::waitFor(DataManager().createOrder(local)));
        // Both halves of the case are checked before the card is touched: the server has the
        // order, and the terminal still keeps it in its queue.
        QVERIFY(!serverOrderByGuidClient(*local.guidClient).isEmpty());
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        pullToRefresh();
        settle();
        V2TableCard* card = nullptr;
        // Searched by guidClient, which does not depend on whether the card carries the local id
        // or the server's at this moment.
        for (V2TableCard* c : view()->cardsInOrder()) {
            if (c->data().key == *local.guidClient) card = c;
        }
        QVERIFY(card);
        view()->ensureWidgetVisible(card);
        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, card->rect().center());
        click(QStringLiteral("table_action_delete"));
        // That a reason is asked for is the point: an order known only to the terminal goes
        // straight to the confirmation, as deleteALocalOrder shows.
        click(QStringLiteral("reason_picker_row_0"));
        click(QStringLiteral("tables_confirm_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Видалення поставлено в чергу (1С)")), 10000);
        // The server may remove the order or only mark it, so either outcome counts as deleted.
        // The command is applied after a delay, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(serverOrderByGuidClient(*local.guidClient).isEmpty() ||
                                     serverOrderByGuidClient(*local.guidClient)
                                         .value(QStringLiteral("markForDeletion"))
                                         .toBool(),
                                 10000);
        // The queue entry must be gone too, or the next resend would create the deleted order
        // again.
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
    }

    // An edit waiting in the queue is what its card shows: the server's copy of the same version is
    // older than the edit, and the order details refresh must not put the server's total back.
    void queuedEditsCardShowsItsOwnTotal()
    {
        const QJsonObject created = otherTerminalOrder({dish(dishGuid(0))});
        const qint64 id = created.value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(id) != nullptr, 10000);

        // The waiter adds a line offline: the update waits in the queue while the server refuses it.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("times"), -1}});
        OrderDetails edited = test::waitFor(DataManager().getOrderDetails(id));
        // A copy of an existing line gives valid dish fields. The new identifier and the cleared
        // flags, time, modifiers and conditions turn it into a separate line that has not been
        // sent.
        OrderDish added = edited.dishes.first();
        added.guidIdentifier = QStringLiteral("33333333-2222-4333-8444-555555555555");
        added.modifiers.clear();
        added.conditions.clear();
        added.isSaved = false;
        added.printed = false;
        added.submittedAt.reset();
        added.quantity = 1;
        added.price = 95;
        added.sum = 95;
        edited.dishes.append(added);
        // Added up in whole kopecks so that rounding errors of the doubles cannot gather.
        // Modifiers and conditions count by their own price and quantity, beside the line's.
        qint64 kopecks = 0; // what the queued document's lines come to
        for (const OrderDish& line : edited.dishes) {
            kopecks += qRound64(line.price * line.quantity * 100);
            for (const OrderDish& a : line.modifiers)
                kopecks += qRound64(a.price * a.quantity * 100);
            for (const OrderDish& a : line.conditions)
                kopecks += qRound64(a.price * a.quantity * 100);
        }
        // Written out from whole numbers with the remainder padded to two digits: 18005 kopecks
        // give "180.05 ₴" and not "180.5 ₴".
        const QString queuedTotal =
            QStringLiteral("%1.%2 ₴").arg(kopecks / 100).arg(kopecks % 100, 2, 10, QLatin1Char('0'));
        edited.sum = double(kopecks) / 100;
        DataManager::addToUnsentOrderDetailsList(edited);
        const QString serverTotal = cardOf(id)->data().amountText;
        // Guards the test itself: if both totals were the same, the card could show either one and
        // the checks below would pass without proving anything.
        QVERIFY(serverTotal != queuedTotal);

        // The refresh of the order details leaves no mark on the card when all goes well, so its
        // runs are counted by the line it writes to the event log.
        const auto refreshes = []() {
            const QStringList lines = EventLog::instance().bufferedLines();
            return std::count_if(lines.cbegin(), lines.cend(),
                                 [](const QString& l) { return l.contains(QStringLiteral("get_list_item5_size")); });
        };
        // The buffer already holds lines from the sign-in, so only a count above this one shows a
        // refresh made after the pull.
        const auto before = refreshes();
        pullToRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(cardOf(id)->data().amountText, queuedTotal, 10000);
        // The order details refresh that follows the fetch has run, and the card kept the edit's total.
        QTRY_VERIFY_WITH_TIMEOUT(refreshes() > before, 10000);
        settle();
        // Compared a second time: the first match came with the fetch, and this one shows that the
        // details refresh after it did not bring the server's total back.
        QCOMPARE(cardOf(id)->data().amountText, queuedTotal);
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
    }

    void cardsSortLocalFirstThenByLastActivity()
    {
        // The ids are named by the time of creation. Two of the names stop matching the sort order
        // once the first order is changed below.
        const qint64 oldest = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        QTest::qWait(1100); // activity times are whole seconds
        const qint64 middle = otherTerminalOrder({dish(dishGuid(1))}).value(QStringLiteral("id")).toInteger();
        QTest::qWait(1100);
        const qint64 newest = otherTerminalOrder({dish(dishGuid(2))}).value(QStringLiteral("id")).toInteger();
        QTest::qWait(1100);
        // The oldest order is touched last: it moves to the front of the server's orders.
        sim_.control().post(QStringLiteral("orders/%1/change").arg(oldest),
                            {{QStringLiteral("comment"), QStringLiteral("ще келих")}});
        // Two orders that never reached the server, and cannot reach it while this test runs.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/create")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("times"), -1}});
        // Queued with -5 first, so the expected order, -1 before -5, cannot come from the place in
        // the queue.
        for (qint64 localId : {-5, -1}) {
            OrderDetails local = OrderDetails::createNew();
            local.id = localId;
            OrderDish line;
            line.name = QStringLiteral("Чай");
            // Gives "line-5" and "line-1", so the two orders do not share a line identifier.
            line.guidIdentifier = QStringLiteral("line-%1").arg(-localId);
            line.quantity = 1;
            line.price = 30;
            local.dishes = {line};
            DataManager::addToUnsentOrderDetailsList(local);
        }
        signIn(QStringLiteral("WAITER"));
        QTRY_COMPARE_WITH_TIMEOUT(view()->cardCount(), 5, 10000);
        QList<qint64> shown;
        for (V2TableCard* c : view()->cardsInOrder())
            shown.append(c->data().orderId);
        // Local orders lead, the higher id first. The server's follow by last activity, latest
        // first: the changed one, then the third created, then the second.
        QCOMPARE(shown, (QList<qint64>{-1, -5, oldest, newest, middle}));
        QCOMPARE(view()->cardsInOrder().first()->data().state, V2TableCardState::unsent);
    }

    void waiterFilterShowsOneWaitersTables()
    {
        signIn(QStringLiteral("ADMIN"));
        // Kept for the whole test, because the positions in this list name the rows of the filter.
        const QList<Employee> staff = test::waitFor(DataManager().getOnShiftEmployees());
        Employee maria, andriy;
        for (const Employee& e : staff) {
            if (e.name == QStringLiteral("Марія Шевченко")) maria = e;
            if (e.name == QStringLiteral("Андрій Бондаренко")) andriy = e;
        }
        // Both names have to be among the staff on shift. Without this check an empty guid would
        // go into the orders below and the test would fail far from the cause.
        QVERIFY(!maria.guid.isEmpty() && !andriy.guid.isEmpty());
        const qint64 m1 = otherTerminalOrder({dish(dishGuid(0))}, {{QStringLiteral("employeeGuid"), maria.guid}})
                              .value(QStringLiteral("id"))
                              .toInteger();
        const qint64 m2 = otherTerminalOrder({dish(dishGuid(1))}, {{QStringLiteral("employeeGuid"), maria.guid}})
                              .value(QStringLiteral("id"))
                              .toInteger();
        const qint64 a1 = otherTerminalOrder({dish(dishGuid(2))}, {{QStringLiteral("employeeGuid"), andriy.guid}})
                              .value(QStringLiteral("id"))
                              .toInteger();
        // The other terminals' orders arrive on the live channel.
        QTRY_COMPARE_WITH_TIMEOUT(view()->cardCount(), 3, 10000);
        // Administrators see the cards grouped by waiter.
        QStringList groups;
        for (WaiterGroupHeader* h : view()->groupHeaders())
            groups.append(h->text());
        // A header shows the name and the number of tables. Андрій comes before Марія although her
        // orders were opened first, so the groups do not follow the order of creation.
        QCOMPARE(groups, (QStringList{QStringLiteral("Андрій Бондаренко · 1"), QStringLiteral("Марія Шевченко · 2")}));

        click(QStringLiteral("tables_menu_button"));
        click(QStringLiteral("drawer_waiters"));
        click(QStringLiteral("waiter_filter_row_%1").arg(indexIn(staff, maria)));
        QTRY_COMPARE_WITH_TIMEOUT(view()->cardCount(), 2, 10000);
        QVERIFY(cardOf(m1) && cardOf(m2) && !cardOf(a1));
        auto* banner = app_->findChild<QLabel*>(QStringLiteral("tables_filter_label"));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Офіціант: Марія Шевченко"));
        // The log names the filter, the employee's id and the number of tables left, which here
        // has to agree with the two cards on the screen.
        QVERIFY(hasLogLine(QStringLiteral("waiter filter: Марія Шевченко (id %1) → 2 столів").arg(maria.id)));

        // A waiter without tables: the banner stays and the list says so.
        click(QStringLiteral("tables_filter_change"));
        // Needs at least one employee on shift beside the two with tables; the loop keeps the last
        // such one.
        Employee idle;
        for (const Employee& e : staff) {
            if (e.id != maria.id && e.id != andriy.id) idle = e;
        }
        click(QStringLiteral("waiter_filter_row_%1").arg(indexIn(staff, idle)));
        QTRY_VERIFY_WITH_TIMEOUT(view()->isEmptyShown(), 10000);
        QCOMPARE(view()->cardCount(), 0);
        // The banner is the only way back to all tables from an empty list, so it has to stay
        // while the filter is on.
        QVERIFY(banner->isVisible());
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("tables_empty"))->text(), QStringLiteral("Немає замовлень"));

        click(QStringLiteral("tables_filter_clear"));
        QTRY_COMPARE(view()->cardCount(), 3);
        QVERIFY(!banner->isVisible());
    }

    void amountSearchTakesACommaAsThePoint()
    {
        // One portion against ten, of which six are the same dish, so the second order's total is
        // well above the first's.
        const qint64 small = otherTerminalOrder({dish(dishGuid(0), 1)}).value(QStringLiteral("id")).toInteger();
        const qint64 big =
            otherTerminalOrder({dish(dishGuid(0), 6), dish(dishGuid(1), 4)}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("ADMIN"));
        QTRY_COMPARE_WITH_TIMEOUT(view()->cardCount(), 2, 10000);
        // Read back from the server because the menu is drawn anew at each reset. The service fee
        // is added, as the card's amount includes it.
        const QJsonObject bigOrder = serverOrder(big);
        const double bigTotal =
            bigOrder.value(QStringLiteral("sum")).toDouble() + bigOrder.value(QStringLiteral("serviceFee")).toDouble();
        // Exactly the big order's total, typed with a comma: the big one stays, the small goes.
        const QString typed = QString::number(bigTotal, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));

        auto* mode = app_->findChild<V2IconSegmentedSelector*>(QStringLiteral("tables_search_mode"));
        // The selector has two halves: three quarters of its width hits the middle of the second,
        // the amounts, and one quarter further down hits the first, the tables.
        QTest::mouseClick(mode, Qt::LeftButton, Qt::NoModifier, QPoint(mode->width() * 3 / 4, mode->height() / 2));
        QCOMPARE(mode->currentIndex(), 1);
        auto* field = app_->findChild<QLineEdit*>(QStringLiteral("tables_search_field"));
        // The placeholder reads "amount from", so the query is a lower bound. An amount equal to
        // it has to stay, which is why the exact total is typed.
        QCOMPARE(field->placeholderText(), QStringLiteral("Сума від…"));
        QTest::keyClicks(field, typed);
        QTRY_COMPARE(view()->cardCount(), 1);
        QVERIFY(cardOf(big) && !cardOf(small));

        // Text that is no amount filters nothing; switching back to tables keeps the query.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTRY_COMPARE(view()->cardCount(), 2);
        QTest::mouseClick(mode, Qt::LeftButton, Qt::NoModifier, QPoint(mode->width() / 4, mode->height() / 2));
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Номер столу…"));
        // The same text now counts as part of a table number. No table matches "abc", so the list
        // goes empty, while as an amount it was ignored.
        QTRY_COMPARE(view()->cardCount(), 0);
    }

    void idleSignOutKeepsTheDraft()
    {
        // Ten minutes in milliseconds, 600000. Saved before signIn() so that the limit is in place
        // when the tables screen starts.
        Prefs::saveInt(PrefKeys::logoutIntervalMillis, 10 * 60 * 1000);
        // A short period, so that the 400 ms wait below spans several periodic runs instead of
        // none.
        TablesScreen::periodicIntervalMillis() = 100;
        signIn(QStringLiteral("WAITER"));
        const Employee waiter = *tables()->currentEmployee();
        const qint64 activeSince = Prefs::getInt(PrefKeys::loginTime);
        // The login time comes from the manual clock, so the limit can be worked out from it to
        // the millisecond.
        QCOMPARE(activeSince, manualClock().now);

        // The waiter began an order and walked away from the terminal.
        OrderSession& session = OrderSession::instance();
        QVERIFY(session.begin(waiter));
        OrderDish line;
        line.name = QStringLiteral("Борщ");
        line.guidNomenclature = dishGuid(0);
        line.guidIdentifier = QStringLiteral("aaaaaaaa-2222-4333-8444-555555555555");
        line.quantity = 1;
        line.price = 85;
        session.activeOrder()->dishes.append(line);
        // The line was added to the order directly, behind the session's back, so the session has
        // to be told that there is something to keep.
        session.markDirty();

        manualClock().now = activeSince + 10 * 60 * 1000; // exactly the limit: still signed in
        // Staying signed in cannot be polled for; the test gives the periodic check time to run
        // and then looks whether the route is still the same.
        QTest::qWait(400);
        QCOMPARE(nav()->currentRouteName(), Routes::tables);

        // One millisecond past the limit. Together with the check above this fixes the rule: sign
        // out when the idle time is greater than the limit, not when it is equal.
        manualClock().now = activeSince + 10 * 60 * 1000 + 1;
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 5000);
        QVERIFY(Prefs::getString(PrefKeys::token).isEmpty());
        // The session lets the order go once it has been kept as a draft. The draft is stored
        // under the employee's id, so it comes back to this waiter and not to the next one who
        // signs in.
        QTRY_VERIFY(!session.active());
        // The unsaved order is waiting for the waiter's next sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(!Prefs::getString(PrefKeys::draftKeyPrefix + QString::number(waiter.id)).isEmpty(),
                                 5000);
        // The window is dropped with the terminal already signed out, and signOutForNextTest()
        // then finds nothing left to do.
        app_.reset();
    }

    void backgroundGrace_data()
    {
        QTest::addColumn<qint64>("away");
        QTest::addColumn<bool>("signedOut");
        // The two rows lie on either side of the 30-second grace: exactly 30000 ms away keeps the
        // session, and 30002 ms ends it.
        QTest::newRow("30 000 ms") << qint64(30000) << false;
        QTest::newRow("30 002 ms") << qint64(30002) << true;
    }

    void backgroundGrace()
    {
        QFETCH(qint64, away);
        QFETCH(bool, signedOut);
        signIn(QStringLiteral("WAITER"));
        AppLifecycle::instance().setState(Qt::ApplicationHidden);
        // Going to the background stores the moment in the preferences. The time away is worked
        // out from that value on return, not from a timer that runs meanwhile.
        QCOMPARE(Prefs::getInt(PrefKeys::appCollapseMillis), manualClock().now);
        manualClock().now += away;
        AppLifecycle::instance().setState(Qt::ApplicationActive);
        if (signedOut) {
            QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 5000);
            QVERIFY(Prefs::getString(PrefKeys::token).isEmpty());
        } else {
            // A sign-out would come a moment after the return, so the test gives it time before
            // stating that it did not happen.
            QTest::qWait(200);
            QCOMPARE(nav()->routeNames(), QStringList{Routes::tables});
            QVERIFY(!Prefs::getString(PrefKeys::token).isEmpty());
            QCOMPARE(Prefs::getInt(PrefKeys::loginTime), manualClock().now); // the activity timer restarted
        }
        // Whole seconds by integer division: 30000 and 30002 both give "logouttime 30". The log
        // therefore looks the same in both rows although the decision is made in milliseconds.
        QVERIFY(hasLogLine(QStringLiteral("logouttime %1").arg(away / 1000)));
    }

    void drawerSignOutKeepsTheRegistration()
    {
        signIn(QStringLiteral("ADMIN"));
        click(QStringLiteral("tables_menu_button"));
        QTRY_COMPARE(app_->findChild<QLabel*>(QStringLiteral("drawer_role"))->text(), QStringLiteral("Адміністратор"));
        // An administrator's drawer offers the completed orders; the check goes through button(),
        // so the entry has to be visible and not only present.
        QVERIFY(button(QStringLiteral("drawer_completed")));
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("drawer_restaurant"))->text(),
                 QStringLiteral("Ресторан «Зерно», Київ, вул. Хрещатик 15"));
        click(QStringLiteral("drawer_logout"));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // Signing out ends the person's session and keeps the terminal's enrolment: the token and
        // the employee go, the key and the server address stay. Losing the last two would send the
        // next start to the registration screen.
        QVERIFY(Prefs::getString(PrefKeys::token).isEmpty());
        QVERIFY(!Prefs::getString(PrefKeys::apiKey).isEmpty());
        QVERIFY(!Prefs::getString(PrefKeys::baseUrl).isEmpty());
        QVERIFY(Prefs::getString(PrefKeys::employee).isEmpty());
    }

    void statusDotResendsWhatWaits()
    {
        signIn(QStringLiteral("WAITER"));
        // An order made while the server refused every create waits in the queue.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/create")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("times"), -1}});
        OrderDetails local = OrderDetails::createNew();
        local.employee = *tables()->currentEmployee();
        local.table = test::waitFor(DataManager().getTables()).first();
        local.numberOfClients = 2;
        OrderDish line;
        line.name = QStringLiteral("Узвар");
        line.guid = dishGuid(1);
        line.guidNomenclature = dishGuid(1);
        line.guidIdentifier = QStringLiteral("22222222-2222-4333-8444-555555555555");
        line.quantity = 1;
        line.price = 40;
        line.orderOfSubmission = 1;
        local.dishes = {line};
        // The failed create puts the order into the queue by itself, as the next line confirms, so
        // nothing has to be queued by hand here.
        QVERIFY(!test::waitFor(DataManager().createOrder(local)));
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        pullToRefresh();
        auto* dot = app_->findChild<QAbstractButton*>(QStringLiteral("tables_status_dot"));
        QTRY_COMPARE_WITH_TIMEOUT(dot->accessibleName(), QStringLiteral("Є невідправлені дані — надіслати"), 10000);
        // The card with the local id is awaited before the faults are cleared, so that its later
        // disappearance means something.
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(-1), 10000);

        // The server takes orders again: a tap on the dot sends the order and the card becomes the server's.
        sim_.control().clearFaults();
        QTest::mouseClick(dot, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().size(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(dot->accessibleName(), QStringLiteral("Усі дані відправлено"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!cardOf(-1), 10000);
        // The count shows that the local card was replaced and not joined by a second one; the
        // positive id shows that the one left is the server's.
        QCOMPARE(view()->cardCount(), 1);
        QVERIFY(view()->cardsInOrder().first()->data().orderId > 0);
    }

    void logoUploadFromTheDrawer()
    {
        signIn(QStringLiteral("ADMIN"));
        // A logo larger than the back office needs: it goes up 1024 pixels wide.
        QImage image(2048, 1024, QImage::Format_RGB32);
        // Only the dimensions are checked after the upload, so a plain colour is enough.
        image.fill(QColor(180, 85, 45));
        const QString path = dir_->filePath(QStringLiteral("logo.png"));
        QVERIFY(image.save(path));
        // The cast to a reference throws if the platform's picker is not the fake one, so a wrong
        // set-up stops the test here and no real file dialog opens.
        auto& picker = dynamic_cast<test::FakeFilePicker&>(platform::PlatformServices::instance().filePicker());
        picker.answer = path;

        click(QStringLiteral("tables_menu_button"));
        QTRY_VERIFY(app_->findChild<QLabel*>(QStringLiteral("drawer_logo_hint"))->isVisible());
        click(QStringLiteral("drawer_avatar"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Лого оновлено")), 10000);
        // Fetched through the same API as a terminal would, with the access token of the signed-in
        // employee, and not over the control channel. This shows what other devices will receive.
        const auto reply = SimulatorLauncher::request("GET", sim_.apiUrl() + QStringLiteral("restaurant/logo"), {},
                                                      {{"Authorization", TokenStore::access().toUtf8()}});
        QCOMPARE(reply.status, 200);
        QImage uploaded;
        QVERIFY(uploaded.loadFromData(reply.body));
        // Half of 2048 by 1024: the width is brought to 1024 and the height follows, so the
        // proportions stay.
        QCOMPARE(uploaded.size(), QSize(1024, 512));

        // The drawer shows it from now on; the hint to add one is gone.
        click(QStringLiteral("tables_menu_button"));
        auto* avatar = app_->findChild<DrawerAvatar*>(QStringLiteral("drawer_avatar"));
        QTRY_VERIFY(avatar->showsLogo());
        QVERIFY(!app_->findChild<QLabel*>(QStringLiteral("drawer_logo_hint"))->isVisible());

        // Cancelling the picker changes nothing.
        picker.answer.reset();
        // The notice of the successful upload is still on record and would spoil the check for no
        // notices below.
        PresentationTestHook::reset();
        click(QStringLiteral("drawer_avatar"));
        QTest::qWait(200);
        QVERIFY(noticesShown().isEmpty());
    }

    void changeWaiterFromTheMenu()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("ADMIN"));
        const QList<Employee> staff = test::waitFor(DataManager().getOnShiftEmployees());
        const QString before =
            serverOrder(id).value(QStringLiteral("employee")).toObject().value(QStringLiteral("guid")).toString();
        Employee target;
        // Picks someone other than the present waiter, so that the server's record has to change
        // for the test to pass. Of several, the last is taken.
        for (const Employee& e : staff) {
            if (e.guid != before) target = e;
        }
        openActions(id);
        click(QStringLiteral("table_action_changeEmployee"));
        click(QStringLiteral("waiter_picker_row_%1").arg(indexIn(staff, target)));
        // The notice says that the change is in process, because the command is only accepted at
        // that point. The server's record is polled separately for the result.
        QTRY_VERIFY_WITH_TIMEOUT(
            noticesShown().contains(QStringLiteral("Стіл передано: %1 (в обробці)").arg(target.name)), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            serverOrder(id).value(QStringLiteral("employee")).toObject().value(QStringLiteral("guid")).toString(),
            target.guid, 10000);
    }

    void changeWaiterInTheCompactSheet()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        // At 600 pixels wide the actions come as a sheet; screenshots() draws the line at 840.
        signIn(QStringLiteral("ADMIN"), {600, 900});
        const QList<Employee> staff = test::waitFor(DataManager().getOnShiftEmployees());
        const QString before =
            serverOrder(id).value(QStringLiteral("employee")).toObject().value(QStringLiteral("guid")).toString();
        Employee target;
        for (const Employee& e : staff) {
            if (e.guid != before) target = e;
        }
        // On a touch screen the actions come with a long press; letting go then opens nothing.
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        QSignalSpy longPress(card, &V2TableCard::longPressed);
        QSignalSpy tap(card, &V2TableCard::tapped);
        QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        // The signal arrives while the button is still down, so the actions open on the holding
        // time and not on the release.
        QVERIFY(longPress.wait(3000));
        QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        // Without this rule the release after a long press would count as a tap and open the order
        // behind the sheet.
        QCOMPARE(tap.count(), 0);
        QTRY_VERIFY(app_->findChild<QWidget*>(QStringLiteral("table_actions_sheet")));
        QCOMPARE(nav()->currentRouteName(), Routes::tables);
        click(QStringLiteral("table_action_changeEmployee")); // unfolds the picker under the card
        click(QStringLiteral("waiter_picker_row_%1").arg(indexIn(staff, target)));
        QTRY_COMPARE_WITH_TIMEOUT(
            serverOrder(id).value(QStringLiteral("employee")).toObject().value(QStringLiteral("guid")).toString(),
            target.guid, 10000);
        // The sheet closes by itself once the waiter has been chosen.
        QTRY_VERIFY(!app_->findChild<QWidget*>(QStringLiteral("table_actions_sheet")));
    }

    void changeTableNumber()
    {
        const QJsonArray halls = reference(QStringLiteral("tables"));
        // Any table will do; the sixth is taken from the server's own list so that both its number
        // and its guid are known.
        const QJsonObject target = halls.at(5).toObject();
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("ADMIN"));
        openActions(id);
        click(QStringLiteral("table_action_changeTable"));
        // A number no table has is refused and changes nothing.
        QTRY_VERIFY(button(QStringLiteral("v2_key_9")));
        // Typed on the keypad key by key, as a number of three digits. The answer is a dialog that
        // has to be closed before the table can be used again.
        for (const QChar d : QStringLiteral("987"))
            click(QStringLiteral("v2_key_%1").arg(d));
        click(QStringLiteral("quantity_keypad_ok"));
        QTRY_VERIFY_WITH_TIMEOUT(button(QStringLiteral("v2_simple_ok")), 5000);
        QTRY_COMPARE(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))->text(),
                     QStringLiteral("Стіл з таким номером не знайдено"));
        click(QStringLiteral("v2_simple_ok"));

        // The refused number ended the first attempt, so the whole path starts again from the
        // card.
        openActions(id);
        click(QStringLiteral("table_action_changeTable"));
        QTRY_VERIFY(button(QStringLiteral("v2_key_9")));
        for (const QChar d : QString::number(target.value(QStringLiteral("number")).toInt()))
            click(QStringLiteral("v2_key_%1").arg(d));
        click(QStringLiteral("quantity_keypad_ok"));
        // The keypad takes a number, but the server is compared by guid: the terminal has to have
        // found the table that belongs to the number.
        QTRY_COMPARE_WITH_TIMEOUT(
            serverOrder(id).value(QStringLiteral("table")).toObject().value(QStringLiteral("guid")).toString(),
            target.value(QStringLiteral("guid")).toString(), 10000);
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Стіл змінено")));
        QTRY_COMPARE_WITH_TIMEOUT(cardOf(id)->data().tableText,
                                  QString::number(target.value(QStringLiteral("number")).toInt()), 10000);
    }

    void editComment()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        openActions(id);
        click(QStringLiteral("table_action_comment"));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY((field = app_->findChild<QPlainTextEdit*>(QStringLiteral("table_comment_field"))) != nullptr);
        // The spaces at both ends are typed on purpose: the server and the card must show the text
        // without them.
        typeInto(field, QStringLiteral("  Гості з дитиною  "));
        click(QStringLiteral("table_comment_save"));
        QTRY_COMPARE_WITH_TIMEOUT(serverOrder(id).value(QStringLiteral("comment")).toString(),
                                  QStringLiteral("Гості з дитиною"), 10000);
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Коментар збережено")));
        QTRY_COMPARE_WITH_TIMEOUT(cardOf(id)->data().comment, QStringLiteral("Гості з дитиною"), 10000);
    }

    void commentRefusedOnceAnotherTerminalPrinted()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        openActions(id);
        click(QStringLiteral("table_action_comment"));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY((field = app_->findChild<QPlainTextEdit*>(QStringLiteral("table_comment_field"))) != nullptr);
        // While the waiter types, the precheck is printed at the bar.
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/print-precheck").arg(id)).status, 200);
        // The dialog was opened while the order could still be edited, so the state has to be
        // checked again on saving and not only when the actions are offered.
        typeInto(field, QStringLiteral("Десерт пізніше"));
        click(QStringLiteral("table_comment_save"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Замовлення з пречеком — лише читання")),
                                 10000);
        // A refusal is not an outage. The comment must neither reach the server nor wait in the
        // queue, from where it would be tried again later.
        QVERIFY(serverOrder(id).value(QStringLiteral("comment")).toString().isEmpty());
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        // The card is read-only now: a waiter gets no actions on a printed table.
        QTRY_VERIFY_WITH_TIMEOUT(isPrinted(id), 10000);
        // Starts a new record of overlays before the actions are asked for again on the table that
        // is now printed.
        PresentationTestHook::reset();
        openActions(id);
        // A menu would open a moment after the click, so its absence counts only after a pause.
        QTest::qWait(300);
        QVERIFY(!button(QStringLiteral("table_action_comment")));
    }

    void notifyTheKitchen()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        // Opening the order may have left print jobs of its own. They are deleted so that the
        // single job counted below is the message.
        QVERIFY(sim_.control().del(QStringLiteral("print-jobs")).status == 200);
        signIn(QStringLiteral("ADMIN"));
        openActions(id);
        click(QStringLiteral("table_action_notify"));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY((field = app_->findChild<QPlainTextEdit*>(QStringLiteral("notify_message_editor"))) != nullptr);
        typeInto(field, QStringLiteral("Гість просить не поспішати з гарячим"));
        click(QStringLiteral("notify_message_send"));
        // The kitchen printer of the table's hall.
        click(QStringLiteral("printing_printer_0"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Повідомлення надіслано")), 10000);
        const QJsonArray jobs = sim_.control().printJobs();
        // Exactly one job shows that the message went to the one printer chosen and was not sent
        // twice.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("MESSAGE"));
        QCOMPARE(jobs.first().toObject().value(QStringLiteral("orderId")).toInteger(), id);
        QCOMPARE(jobs.first().toObject().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Гість просить не поспішати з гарячим"));
    }

    void sendDeferredLinesToTheKitchen()
    {
        QString deferredGuid;
        // The category whose lines wait is found by its flag, not by position, so the order of the
        // reference list does not matter here.
        for (const QJsonValue& v : reference(QStringLiteral("documentCategories"))) {
            if (v.toObject().value(QStringLiteral("deferred")).toBool())
                deferredGuid = v.toObject().value(QStringLiteral("guid")).toString();
        }
        QVERIFY(!deferredGuid.isEmpty());
        // Both lines carry course 0, which stands for not yet sent. This is what makes the action
        // available later on.
        const qint64 id = otherTerminalOrder({dish(dishGuid(0), 1, 0), dish(dishGuid(1), 1, 0)},
                                             {{QStringLiteral("documentCategoryGuid"), deferredGuid}})
                              .value(QStringLiteral("id"))
                              .toInteger();
        // The wait after the sign-in treats an empty text and "[]" alike as no cached document,
        // since init() leaves "[]" in the cache.
        signIn(QStringLiteral("WAITER"));
        // The document must be cached for the action to be offered.
        QTRY_VERIFY_WITH_TIMEOUT(!OrderCacheStore::orderDetails().isEmpty() &&
                                     OrderCacheStore::orderDetails() != QLatin1String("[]"),
                                 10000);
        openActions(id);
        click(QStringLiteral("table_action_sendToKitchen"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Позиції відправлено на кухню")), 10000);
        const QJsonArray lines = serverOrder(id).value(QStringLiteral("orderNomenclature")).toArray();
        QCOMPARE(lines.size(), 2);
        for (const QJsonValue& l : lines) {
            // Sending turned course 0 into course 1 and marked the line as printed. Both are read
            // from the server, as the notice speaks only for the terminal.
            QCOMPARE(l.toObject().value(QStringLiteral("orderOfSubmission")).toDouble(), 1.0);
            QVERIFY(l.toObject().value(QStringLiteral("printed")).toBool());
        }
        // Nothing is left to send: the action is gone.
        PresentationTestHook::reset();
        openActions(id);
        // The comment action is awaited first as proof that the menu is open. Only then does the
        // missing kitchen action mean that it is not offered.
        QTRY_VERIFY(button(QStringLiteral("table_action_comment")));
        QVERIFY(!button(QStringLiteral("table_action_sendToKitchen")));
    }

    void changeOrderCategory()
    {
        const QJsonArray categories = reference(QStringLiteral("documentCategories"));
        const qint64 id =
            otherTerminalOrder({dish(dishGuid(0))}, {{QStringLiteral("documentCategoryGuid"),
                                                      categories.at(0).toObject().value(QStringLiteral("guid"))}})
                .value(QStringLiteral("id"))
                .toInteger();
        // The order starts in the first category and moves to the second, so the entry that is
        // disabled and the entry that is clicked are different ones.
        const QString target = categories.at(1).toObject().value(QStringLiteral("guid")).toString();
        signIn(QStringLiteral("ADMIN"));
        openActions(id);
        click(QStringLiteral("table_action_changeCategory"));
        // The category in force is there but cannot be chosen.
        const QString currentName =
            QStringLiteral("order_category:") + categories.at(0).toObject().value(QStringLiteral("guid")).toString();
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(currentName));
        // Found with findChild() and not through click(), because the entry has to be present and
        // disabled at the same time.
        QVERIFY(!app_->findChild<QAbstractButton*>(currentName)->isEnabled());
        click(QStringLiteral("order_category:") + target);
        QTRY_COMPARE_WITH_TIMEOUT(serverOrder(id)
                                      .value(QStringLiteral("documentCategory"))
                                      .toObject()
                                      .value(QStringLiteral("guid"))
                                      .toString(),
                                  target, 10000);
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Категорію замовлення змінено")));
    }

    void deleteWithAReason()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        // The same index is used for the server's list and for the row in the picker, so the name
        // expected in the dialog is that of the row clicked.
        const int reasonIndex = 2;
        const QJsonObject reason = reference(QStringLiteral("refusalReasons")).at(reasonIndex).toObject();
        signIn(QStringLiteral("ADMIN"));
        openActions(id);
        click(QStringLiteral("table_action_delete"));
        click(QStringLiteral("reason_picker_row_%1").arg(reasonIndex));
        QTRY_VERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text")));
        // The whole text is compared: the confirmation has to say that all lines go too and to
        // repeat the reason just chosen.
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))->text(),
                 QStringLiteral("Видалити стіл та всі позиції?\nПричина: %1")
                     .arg(reason.value(QStringLiteral("name")).toString()));
        click(QStringLiteral("tables_confirm_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Видалення поставлено в чергу (1С)")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            serverOrder(id).isEmpty() || serverOrder(id).value(QStringLiteral("markForDeletion")).toBool(), 10000);
        // The card goes only after the terminal has learned of the deletion, which may be later
        // than the server's own change.
        QTRY_VERIFY_WITH_TIMEOUT(!cardOf(id), 10000);
    }

    void deleteRefusedAsWorded()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        const int reasonIndex = 0;
        signIn(QStringLiteral("ADMIN"));
        // The star in the path stands for the order's id. One refusal is enough, because a refused
        // deletion is not tried again by itself.
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("order/*/delete-with-reason")},
             {QStringLiteral("status"), 409},
             {QStringLiteral("body"), QJsonObject{{QStringLiteral("code"), QStringLiteral("ORDER_SYNC_PENDING")},
                                                  {QStringLiteral("message"), QStringLiteral("busy")}}},
             {QStringLiteral("times"), 1}});
        openActions(id);
        click(QStringLiteral("table_action_delete"));
        click(QStringLiteral("reason_picker_row_%1").arg(reasonIndex));
        click(QStringLiteral("tables_confirm_yes"));
        // The waiter reads a text chosen by the code ORDER_SYNC_PENDING; the server's own message
        // "busy" does not appear in it.
        QTRY_VERIFY_WITH_TIMEOUT(
            noticesShown().contains(QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд")), 10000);
        // After the refusal both sides are unchanged: the order is still on the server and its
        // card is still shown.
        QVERIFY(!serverOrder(id).isEmpty());
        QVERIFY(cardOf(id));
    }

    void deleteALocalOrder()
    {
        signIn(QStringLiteral("ADMIN"));
        // No table, waiter or guest number is set: the server refuses this order anyway, and the
        // deletion needs only its key and its state.
        OrderDetails local = OrderDetails::createNew();
        OrderDish line;
        line.name = QStringLiteral("Чай");
        line.guidIdentifier = QStringLiteral("line-local");
        line.quantity = 1;
        line.price = 30;
        local.dishes = {line};
        DataManager::addToUnsentOrderDetailsList(local);
        // The reasons are one JSON object with the guidClient as key, so the reason belongs to
        // this order alone. The dialog text below is built from it.
        Prefs::saveString(PrefKeys::unsentRejectReasons,
                          QStringLiteral(R"({"%1":"Страва потрапила до стоп-листа"})").arg(*local.guidClient));
        // Refused once more when the terminal tries it again in this run, as the server refused it before.
        fault({{QStringLiteral("path"), QStringLiteral("order/create")},
               {QStringLiteral("status"), 409},
               {QStringLiteral("body"), QJsonObject{{QStringLiteral("code"), QStringLiteral("DISH_STOP_LISTED")},
                                                    {QStringLiteral("guidNomenclature"), QStringLiteral("g")},
                                                    {QStringLiteral("requested"), 1},
                                                    {QStringLiteral("available"), 0}}},
               {QStringLiteral("times"), -1}});
        pullToRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(-1), 10000);
        settle();
        // Fetching also tries the queue again. That attempt has to end before the card is read, or
        // the state could change between the check and the click.
        QTRY_VERIFY_WITH_TIMEOUT(!DataManager::isSending(), 10000);
        QCOMPARE(cardOf(-1)->data().state, V2TableCardState::rejected);
        openActions(-1);
        click(QStringLiteral("table_action_delete"));
        // The dialog follows the delete action directly, with no reason to pick: the server never
        // had this order, so there is nothing to explain to it. The text warns that the order
        // cannot be brought back.
        QTRY_VERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text")));
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))->text(),
                 QStringLiteral("Замовлення ще не потрапило на сервер і буде видалено безповоротно.\nПричина: "
                                "Страва потрапила до стоп-листа"));
        click(QStringLiteral("tables_confirm_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(!cardOf(-1), 10000);
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(noticesShown().contains(QStringLiteral("Замовлення видалено")));
    }

    void twoQuickSecondaryClicksOpenOneMenu()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        V2TableCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(id)) != nullptr, 10000);
        view()->ensureWidgetVisible(card);
        // Counts the menus opened since the last reset, including those closed since; that is why
        // the last check of this test expects 2 and not 1.
        const auto menusShown = []() {
            int n = 0;
            for (const PresentedOverlay& o : PresentationTestHook::presented()) {
                if (o.kind == QLatin1String("menu")) ++n;
            }
            return n;
        };
        PresentationTestHook::reset();
        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, card->rect().center());
        // Sent at once after the first click, before the first menu has had time to come up.
        // Looking for an open menu would therefore not be enough to hold the second one back.
        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, card->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(menusShown(), 1, 5000);
        // A second menu would follow within moments of the first; give it the chance to.
        QTest::qWait(300);
        QCOMPARE(menusShown(), 1);
        // The record and the widgets are both checked: one menu was presented, and one overlay
        // exists in the window.
        QCOMPARE(app_->findChildren<QWidget*>(QStringLiteral("tables_menu_overlay")).size(), 1);
        // Once the menu is closed, the next secondary click opens it again.
        QTest::keyClick(app_->findChild<QWidget*>(QStringLiteral("tables_menu_overlay")), Qt::Key_Escape);
        QTRY_VERIFY(app_->findChildren<QWidget*>(QStringLiteral("tables_menu_overlay")).isEmpty());
        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, card->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(menusShown(), 2, 5000);
    }

    void tapOpensTheOrder()
    {
        const qint64 id = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        QTRY_VERIFY_WITH_TIMEOUT(OrderCacheStore::orderDetails().contains(QStringLiteral("\"id\":%1").arg(id)), 10000);
        V2TableCard* card = cardOf(id);
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::order, 5000);
        QCOMPARE(OrderSession::instance().active()->id, id);
        // The order reaches the page in two ways, as the session's active order and as the
        // argument of the route, and both have to name the same one.
        const OrderDetails argument = Navigator::routeArgument(nav()->currentPage()).value<OrderDetails>();
        QCOMPARE(argument.id, id);
        // Coming back fetches again.
        const int before = tables()->fetchesStarted();
        QVERIFY(nav()->maybePop());
        QTRY_VERIFY(tables()->fetchesStarted() > before);
        test::waitFor(OrderSession::instance().discard());
    }

    void openingWhileAnotherOrderHasUnsavedChanges()
    {
        const qint64 first = otherTerminalOrder({dish(dishGuid(0))}).value(QStringLiteral("id")).toInteger();
        const qint64 second = otherTerminalOrder({dish(dishGuid(1))}).value(QStringLiteral("id")).toInteger();
        signIn(QStringLiteral("WAITER"));
        QTRY_VERIFY_WITH_TIMEOUT(OrderCacheStore::orderDetails().contains(QStringLiteral("\"id\":%1").arg(second)),
                                 10000);
        const auto details = test::waitFor(DataManager().getOrderDetailsList(true));
        for (const OrderDetails& d : details) {
            // Puts the first order into the session without opening its route, so that the tables
            // stay on screen while another order is active.
            if (d.id == first) QVERIFY(OrderSession::instance().openExisting(d, tables()->currentEmployee()));
        }
        // No change is made to the order; the mark alone is enough for the question to come up.
        OrderSession::instance().markDirty();
        QTest::mouseClick(cardOf(second), Qt::LeftButton, Qt::NoModifier, cardOf(second)->rect().center());
        QTRY_VERIFY(button(QStringLiteral("tables_unsaved_return")));
        QVERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))
                    ->text()
                    .startsWith(QStringLiteral("Є незбережені зміни замовлення (стіл ")));
        click(QStringLiteral("tables_unsaved_discard"));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::order, 5000);
        // Discarding goes straight on to the order that was tapped, so the waiter does not have to
        // tap it a second time.
        QCOMPARE(OrderSession::instance().active()->id, second);
        QVERIFY(!OrderSession::instance().isDirty());
        nav()->maybePop();
        test::waitFor(OrderSession::instance().discard());
    }

    void cardDishListScrollsInsideItsCell()
    {
        // A card on its own, without a view or a window around it: twelve dishes are more than a
        // grid cell can show.
        V2TableCardData data;
        data.key = QStringLiteral("k");
        data.tableText = QStringLiteral("7");
        data.amountText = QStringLiteral("1200.00 ₴");
        for (int i = 0; i < 12; ++i)
            data.dishNames.append(QStringLiteral("Страва %1").arg(i + 1));
        V2TableCard card;
        card.setData(data);
        card.resize(240, V2TableCard::kGridHeight);
        card.show();
        QVERIFY(card.maxDishScroll() > 0);
        const QPointF overDishes(60, 120);
        auto wheel = [&card, overDishes](int delta) {
            // The event starts out as not accepted, so the result tells whether the card used the
            // wheel itself or left it for the page behind.
            QWheelEvent e(overDishes, card.mapToGlobal(overDishes), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            e.setAccepted(false);
            QApplication::sendEvent(&card, &e);
            return e.isAccepted();
        };
        QVERIFY(wheel(-120));
        QVERIFY(card.dishScroll() > 0);
        // Ends because each turn that is accepted brings the list closer to its end, and a turn
        // that is not accepted fails the check and leaves the test.
        while (card.dishScroll() < card.maxDishScroll())
            QVERIFY(wheel(-120));
        // At the end of its own list the wheel goes on to the page.
        QVERIFY(!wheel(-120));
        // Turning back is accepted again at once: only the direction in which nothing is left goes
        // to the page.
        QVERIFY(wheel(120));
        // Outside a grid cell the card grows with its dishes (three lines at most) instead.
        card.setGridCell(false);
        QCOMPARE(card.maxDishScroll(), 0);
        // Twelve dishes take at most 40 pixels more than a grid cell, which holds only because the
        // list is cut to a few lines. With a single dish the card gets lower than the cell.
        QVERIFY(card.heightForWidth(240) < V2TableCard::kGridHeight + 40);
        data.dishNames = {QStringLiteral("Борщ")};
        card.setData(data);
        QVERIFY(card.heightForWidth(240) < V2TableCard::kGridHeight);
    }

    void newOrderStartsTheWizard()
    {
        signIn(QStringLiteral("WAITER"));
        click(QStringLiteral("tables_add_order"));
        QTRY_VERIFY_WITH_TIMEOUT(nav()->currentRouteName() != Routes::tables, 5000);
        QVERIFY(OrderSession::instance().active());
        // A new order has the local id -1 until the server gives it one of its own.
        QCOMPARE(OrderSession::instance().active()->id, qint64(-1));
        // Goes back to the tables by replacing the stack instead of going back step by step. The
        // session keeps its active order, which is what the next part needs.
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        // With unsaved changes in the session a new order waits for the waiter's word: back to
        // them, or throw them away and start anew.
        QTRY_VERIFY_WITH_TIMEOUT(tables() && !tables()->isLoading(), 10000);
        OrderSession::instance().markDirty();
        click(QStringLiteral("tables_add_order"));
        QTRY_VERIFY(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text")));
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("v2_dialog_text"))->text(),
                 QStringLiteral("Є незбережені зміни замовлення. Повернутись до нього чи відкинути зміни?"));
        QVERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("tables_unsaved_return")));
        click(QStringLiteral("tables_unsaved_discard"));
        // After the changes are discarded the wizard starts at once, at the table number, with a
        // session that has nothing unsaved.
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
        QVERIFY(!OrderSession::instance().isDirty());
        test::waitFor(OrderSession::instance().discard());
    }

    // PNGs of the screen for people to look at: ZARN_SCREENSHOTS=dir runs this, else it is skipped.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (dir.isEmpty()) QSKIP("set ZARN_SCREENSHOTS=<dir> to save the PNGs");
        QDir().mkpath(dir);
        signIn(QStringLiteral("ADMIN"));
        // The staff list is fetched through a signed-in terminal, so the test signs in for that
        // alone and out again before the orders are made.
        const QList<Employee> staff = test::waitFor(DataManager().getOnShiftEmployees());
        signOutForNextTest();
        const QJsonArray halls = reference(QStringLiteral("tables"));
        const QStringList comments{QStringLiteral("День народження, торт о 20:00"),
                                   QStringLiteral("Без цибулі"),
                                   QStringLiteral("Гості з дитиною, потрібен стільчик"),
                                   QString(),
                                   QString(),
                                   QString()};
        // A busy evening: 60 open tables of four waiters, a few printed, one being processed.
        QList<qint64> ids;
        for (int n = 0; n < 60; ++n) {
            QJsonArray lines;
            // Between one and six lines for each order, worked out from n: n = 0 gives 1, n = 1
            // gives 2 and n = 5 gives 6. Quantities run from 1 to 3.
            for (int l = 0; l < 1 + (n * 7) % 6; ++l)
                lines.append(dish(dishGuid(n * 3 + l * 5), 1 + (n + l) % 3));
            // Tables, guests, comments and waiters are dealt out in turn by remainder. Half of the
            // comments are empty, so cards with and without one stand side by side.
            const QJsonObject body{
                {QStringLiteral("tableGuid"), halls.at(n % halls.size()).toObject().value(QStringLiteral("guid"))},
                {QStringLiteral("numberOfClients"), 1 + n % 5},
                {QStringLiteral("comment"), comments[n % comments.size()]},
                {QStringLiteral("employeeGuid"), staff.at(n % staff.size()).guid}};
            ids.append(otherTerminalOrder(lines, body).value(QStringLiteral("id")).toInteger());
        }
        for (int n : {4, 11, 23, 37})
            sim_.control().post(QStringLiteral("orders/%1/print-precheck").arg(ids[n]));
        // A local order waiting to be sent and one the server refused.
        for (int n = 0; n < 2; ++n) {
            OrderDetails local = OrderDetails::createNew();
            // The ids are -1 and -2, which is how the pictures of the unsent and the refused card
            // find them later.
            local.id = -1 - n;
            // The table comes from Qt's JSON classes while the order types read nlohmann's, so it
            // passes through text on the way.
            local.table = OrderTable::fromJson(nlohmann::ordered_json::parse(
                QJsonDocument(halls.at(10 + n).toObject()).toJson(QJsonDocument::Compact).toStdString()));
            OrderDish line;
            line.name = n == 0 ? QStringLiteral("Деруни зі сметаною") : QStringLiteral("Вареники з вишнею");
            line.guidIdentifier = QStringLiteral("shot-line-%1").arg(n);
            line.quantity = 2;
            line.price = 95;
            local.dishes = {line};
            // Two portions at 95, set by hand because the order is queued without being worked out
            // anywhere.
            local.sum = 190;
            DataManager::addToUnsentOrderDetailsList(local);
            // Only the second order gets a reason, and the reason is what makes its card a refused
            // one instead of one that waits.
            if (n == 1) {
                Prefs::saveString(PrefKeys::unsentRejectReasons,
                                  QStringLiteral(R"({"%1":"Страва потрапила до стоп-листа"})").arg(*local.guidClient));
            }
        }
        // An offline edit of a table that was paid meanwhile: kept aside on its card.
        {
            // Nobody is signed in here: the server's copy comes from its control side.
            QJsonObject server;
            for (const QJsonValue& v : sim_.control().get(QStringLiteral("orders")).array()) {
                if (v.toObject().value(QStringLiteral("id")).toInteger() == ids[7]) server = v.toObject();
            }
            QVERIFY(!server.isEmpty());
            OrderDetails edited = OrderDetails::fromJsonString(QString::fromUtf8(QJsonDocument(server).toJson()));
            edited.dishes.append(newLine(9));
            // Set aside directly, with no resend to lead there, so the state is ready before
            // anybody signs in. The order is closed on the server right after, so that the two
            // agree.
            DataManager::setAsideOrder(edited, SetAsideKind::closed);
            sim_.control().post(QStringLiteral("orders/%1/close").arg(ids[7]));
        }
        // Without this the first sign-in would deliver the local orders, and the cards for unsent
        // and refused would be missing from the pictures.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/create")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("times"), -1}});

        // Becomes true once the handover has been sent, which happens in the first round as
        // administrator; the rounds after it wait for its hourglass.
        bool handedOver = false;
        struct Size
        {
            int w, h;
        };
        // Two sizes, two themes and two roles make eight sign-ins. The narrow size is the one that
        // shows the actions as a sheet.
        for (const Size size : {Size{1280, 800}, Size{600, 900}}) {
            for (const bool dark : {false, true}) {
                // Stored, as the settings screen does: every new window reads the appearance from the preferences.
                setAppThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
                const QString suffix = QStringLiteral("%1_%2x%3")
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                           .arg(size.w)
                                           .arg(size.h);
                // The suffix keeps the rounds apart, for example drawer_dark_600x900.png. The
                // short pause lets painting and animations finish before the picture is taken.
                auto save = [&](const QString& name, QWidget* w) {
                    QTest::qWait(120);
                    QVERIFY(w->grab().save(
                        QDir(dir).filePath(name + QStringLiteral("_") + suffix + QStringLiteral(".png"))));
                };
                for (const QString& role : {QStringLiteral("WAITER"), QStringLiteral("ADMIN")}) {
                    // Ten minutes, longer than a round should take, so the handover sent below
                    // stays unapplied while its card is photographed.
                    sim_.control().post(QStringLiteral("config"), {{QStringLiteral("applyDelayMs"), 600000}});
                    signIn(role, {size.w, size.h});
                    QTRY_VERIFY_WITH_TIMEOUT(view()->cardCount() >= 60, 10000);
                    const bool admin = role == QLatin1String("ADMIN");
                    if (admin && !handedOver) {
                        // One table is being handed over: the back office has not applied it yet.
                        test::waitFor(DataManager().changeOrderEmployee(ids[1], staff.first().guid));
                        handedOver = true;
                    }
                    // Before the handover there is nothing to wait for, so the first half of the
                    // condition lets those rounds pass at once.
                    QTRY_VERIFY_WITH_TIMEOUT(!handedOver || (cardOf(ids[1]) && cardOf(ids[1])->data().pending), 10000);
                    settle();
                    save(admin ? QStringLiteral("tables_grouped") : QStringLiteral("tables_grid"), app_.get());
                    if (admin) {
                        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum() / 2);
                        save(QStringLiteral("tables_grouped_scrolled"), app_.get());
                        view()->verticalScrollBar()->setValue(0);
                        click(QStringLiteral("tables_menu_button"));
                        save(QStringLiteral("drawer"), app_.get());
                        // The drawer covers the cards, so it is closed and seen to be gone before
                        // the actions are opened on one of them.
                        QTest::keyClick(app_.get(), Qt::Key_Escape);
                        QTRY_VERIFY(!tables()->drawer()->isVisible());
                        // The card states, one by one.
                        save(QStringLiteral("card_unsent"), cardOf(-1));
                        save(QStringLiteral("card_rejected"), cardOf(-2));
                        save(QStringLiteral("card_processing"), cardOf(ids[1]));
                        save(QStringLiteral("card_printed"), cardOf(ids[4]));
                        save(QStringLiteral("card_normal"), cardOf(ids[2]));
                        // The table actions: a menu at the pointer, a sheet on a narrow window.
                        openActions(ids[2]);
                        QTRY_VERIFY(button(QStringLiteral("table_action_comment")));
                        save(size.w < 840 ? QStringLiteral("table_actions_sheet")
                                          : QStringLiteral("table_actions_menu"),
                             app_.get());
                        // On the narrow window the waiter list unfolds inside the sheet, so it
                        // gets a picture of its own there.
                        if (size.w < 840) {
                            click(QStringLiteral("table_action_changeEmployee"));
                            QTRY_VERIFY_WITH_TIMEOUT(button(QStringLiteral("waiter_picker_row_0")), 10000);
                            save(QStringLiteral("table_actions_sheet_waiters"), app_.get());
                        }
                        QTest::keyClick(app_.get(), Qt::Key_Escape);
                        QTest::qWait(150);
                        // The search by amount with a query in it.
                        auto* mode = app_->findChild<V2IconSegmentedSelector*>(QStringLiteral("tables_search_mode"));
                        QTest::mouseClick(mode, Qt::LeftButton, Qt::NoModifier,
                                          QPoint(mode->width() * 3 / 4, mode->height() / 2));
                        // Half-typed amounts are usual at a till: one decimal after a comma is
                        // enough for a query.
                        QTest::keyClicks(app_->findChild<QLineEdit*>(QStringLiteral("tables_search_field")),
                                         QStringLiteral("500,5"));
                        save(QStringLiteral("tables_search_amount"), app_.get());
                    }
                    sim_.control().post(QStringLiteral("config"), {{QStringLiteral("applyDelayMs"), 150}});
                    // The next round needs a new window, because size and theme are taken up at
                    // the start, and signIn() expects to begin at the PIN screen.
                    signOutForNextTest();
                }
            }
        }
        // The theme was stored in the preferences, so it is put back for whatever starts after
        // this test.
        setAppThemeMode(AppThemeMode::system);
    }
};

QTEST_MAIN(TestTablesScreen)
#include "tst_tables_screen.moc"
