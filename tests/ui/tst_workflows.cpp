/*
 * Drives the real application window against a simulated back office and compares what the user is
 * shown with what the server ends up holding. One registration and sign-in serves the whole run;
 * the tests place orders through the simulator's control channel, open a screen, click widgets by
 * object name, then poll for notices, session state or server state. Dialog answers are queued in
 * PresentationTestHook before the click that raises the questions, in the order the questions
 * come. The application, the OrderSession singleton, the simulator's orders and faults and the
 * table index are shared between tests, so init and cleanup bring them back to a known start.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "network/api_errors.h"
#include "network/order_socket_service.h"
#include "platform/json.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/order_screen.h"
#include "ui/workflows/discount_rules.h"
#include "ui/workflows/discount_screen.h"
#include "ui/workflows/excise_bar_screen.h"
#include "ui/workflows/excise_dialogs.h"
#include "ui/workflows/order_transfer_screen.h"
#include "ui/workflows/transfer_target_picker.h"
#include "ui/workflows/workflow_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Result slot shared by a running coroutine and the test that started it. T must be default
// constructible, because value exists before there is an answer; it means something only once done
// is true.
template <typename T> struct Outcome
{
    bool done = false;
    T value{};
};

// Both parameters are taken by value so that they live in the coroutine frame: the task and the
// slot stay alive after start() has returned and the caller's arguments are gone.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    T value = co_await std::move(task);
    // The value is written before done is raised, so a test that has seen done may read value
    // straight away.
    out->value = value;
    out->done = true;
}

// Lets a flow run while the test goes on clicking: a dialog or screen flow ends only when the user
// acts, so waiting for it here would block the very clicks it needs. Tests poll the slot with
// QTRY_VERIFY(outcome->done).
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    // The returned Task<> is dropped on purpose: a QCoro task runs on without its handle, and the
    // shared pointer held in its frame keeps the slot alive until it ends.
    keep(std::move(task), out);
    return out;
}

// Counterpart of keep() for flows without an answer, since Outcome cannot hold a value of type
// void.
QCoro::Task<> keepDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// A flow that answers nothing; the flag tells when it ended.
std::shared_ptr<bool> run(QCoro::Task<>&& task)
{
    // The flag lives on the heap because a caller may drop it while the flow is still running, as
    // openDiscounts() does.
    auto done = std::make_shared<bool>(false);
    keepDone(std::move(task), done);
    return done;
}

// init() resets the hook, so the list covers the running test. Callers use contains() and count()
// on it, and for a QStringList these compare whole strings: an expected notice has to be given in
// full, not as a fragment.
QStringList noticesShown()
{
    QStringList out;
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        // Dialogs are recorded in the same list as notices, so the kind decides what is taken.
        if (o.kind == QLatin1String("notice")) out.append(o.text);
    }
    return out;
}

// Also used negated, to prove that a question was not asked, as for the guests of an emptied
// source order.
bool presentedTitled(const QString& title)
{
    // One local list gives both iterators the same container, whatever presented() returns.
    const QList<PresentedOverlay> all = PresentationTestHook::presented();
    return std::any_of(all.cbegin(), all.cend(), [&](const PresentedOverlay& o) { return o.title == title; });
}

// Body of one order line as the simulator's "orders" endpoint takes it. All lines made here share
// submission 1; only the dish and the quantity vary.
QJsonObject dishLine(const QString& guidNomenclature, double quantity)
{
    return {{QStringLiteral("guidNomenclature"), guidNomenclature},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("orderOfSubmission"), 1}};
}

} // namespace

// The order side workflows driven as a waiter and a bartender do, against the back-office simulator:
// the excise bar and the server's check of a stamp, the transfer of lines to another table, and the
// discounts, markups and service percent of an order, with every refusal the back office gives.
class TestWorkflows : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{[] {
        // The 150 ms delay leaves a gap between the server taking a change and applying it. Tests
        // that look for syncPending or the processing mark need that gap to see the state before
        // it ends.
        SimulatorLauncher::Options o;
        o.applyDelayMs = 150;
        return o;
    }()};
    // Members are destroyed from the last to the first: app_ goes before dir_ and dir_ before
    // sim_, so the application does not outlive either of them.
    std::unique_ptr<test::TempDataDir> dir_;
    // Set by initTestCase and cleared by cleanupTestCase; nav(), find() and the other helpers may
    // be used only in between.
    std::unique_ptr<MyApp> app_;
    // Table number to table guid. Orders are placed by guid, while the screens and the tests speak
    // of numbers.
    QMap<int, QString> tableGuids_;
    QString portionDish_;      // sold by the portion, not excise
    QString pieceDish_;        // sold by the piece
    QString excisePortion_;    // excise goods poured by the portion
    QJsonObject exciseBottle_; // excise goods sold by the bottle, stamp and barcode asked for each
    QList<int> tableNumbers_;
    int nextTable_ = 0; // index into tableNumbers_; every test starts with all tables free

    Navigator* nav() { return app_->navigator(); }
    SimulatorLauncher::Control control() const { return sim_.control(); }
    // Null when the widget tree holds no dialog, which tests read as "the dialog is closed". With
    // several open it is the first one findChild meets.
    V2DialogOverlay* overlay() const { return app_->findChild<V2DialogOverlay*>(); }
    // Null when the name is unknown or belongs to a widget of another type. The default suits
    // buttons only; a label, a field or a row needs its type named, as in find<QLabel>(...).
    template <typename T = QAbstractButton> T* find(const QString& name) { return app_->findChild<T*>(name); }
    // Searches inside the dialog alone, so that a widget of the same name on the screen beneath is
    // not taken. Null covers both "no dialog yet" and "no such widget in it", so one QTRY_VERIFY
    // waits for both.
    template <typename T = QAbstractButton> T* inOverlay(const QString& name)
    {
        V2DialogOverlay* o = overlay();
        return o ? o->findChild<T*>(name) : nullptr;
    }

    // Screens rebuild their rows on every change: the old ones go and the new ones get their places
    // before a click looks for them, as they would between two taps of a finger.
    static void settleUi()
    {
        // Rows given to deleteLater() are still children until this event is delivered, and
        // findChild could return them. They are flushed by type because processEvents() alone does
        // not reliably deliver deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gives freshly built rows their geometry. QTest clicks the centre of a widget, and before
        // layout that point may lie anywhere.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // Checks that the button exists and is enabled before clicking. A click on a disabled button
    // would simply do nothing and show up much later as a timeout with no hint of the cause. On a
    // failed check Qt Test marks the test as failed, but only this helper returns.
    void click(const QString& name)
    {
        settleUi();
        auto* button = find(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Presses one pad key per character and then the login button, so each character of the pin
    // must have a key named v2_key_ plus that character. It does not wait for the pad: the caller
    // has to see pin_login first.
    void enterPin(const QString& pin)
    {
        for (const QChar d : pin)
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
    }

    // Another terminal opens an order at the next table nobody uses; answers its id.
    qint64 openOrder(const QJsonArray& lines, int* table = nullptr)
    {
        // freeTable() moves the same index, so the table of an order and a table picked as a
        // transfer target cannot coincide within a test: after one openOrder() and one freeTable()
        // the entries 0 and 1 are used up.
        const int number = tableNumbers_.at(nextTable_++);
        const auto reply =
            control().post(QStringLiteral("orders"), {{QStringLiteral("dishes"), lines},
                                                      {QStringLiteral("tableGuid"), tableGuids_.value(number)},
                                                      {QStringLiteral("numberOfClients"), 2}});
        // A refusal is only printed here, with the server's own words. The id then reads as 0 if
        // the reply has none, and later lookups by that id find nothing.
        if (reply.status != 200) qWarning("sim order refused: %s", reply.body.constData());
        if (table) *table = number;
        return reply.object().value(QStringLiteral("id")).toInteger();
    }

    // Reads the whole live list and scans it for the id, so each call sees the server's present
    // state. An empty object means that the order is not in the list, which is how the deletion of
    // a source order is recognised.
    QJsonObject serverOrder(qint64 id)
    {
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) return v.toObject();
        }
        return {};
    }

    QJsonArray serverLines(qint64 id)
    {
        QJsonArray out;
        for (const QJsonValue& v : serverOrder(id).value(QStringLiteral("orderNomenclature")).toArray()) {
            // orderNomenclature may hold rows of other types; taking only the menu rows keeps
            // size() and first() about the dishes that were ordered. The server's order of rows is
            // kept.
            if (v.toObject().value(QStringLiteral("nomenclatureType")).toString() == QLatin1String("TYPE_MENU"))
                out.append(v);
        }
        return out;
    }

    // The flag is read afresh on each call, so this is meant to be polled. An order that is not in
    // the list reads as applied too, since an absent flag counts as false.
    bool applied(qint64 id) { return !serverOrder(id).value(QStringLiteral("syncPending")).toBool(); }

    // Goes through the application's own DataManager and not the control channel, so the screens
    // get the same OrderDetails as in use. The temporary DataManager lives until waitFor() has
    // returned, because it is destroyed at the end of the full expression.
    OrderDetails fetch(qint64 id) { return test::waitFor(DataManager().getOrderDetails(id)); }

    // Hands out a table without placing an order on it, for use as the target of a transfer.
    int freeTable() { return tableNumbers_.at(nextTable_++); }

    // The order's open orders on another table, found through the sim.
    qint64 orderAtTable(int table)
    {
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            const QJsonObject o = v.toObject();
            // Completed orders can still carry the table's number, so they are passed over.
            if (o.value(QStringLiteral("table")).toObject().value(QStringLiteral("number")).toInt() == table &&
                !o.value(QStringLiteral("isComplete")).toBool())
                return o.value(QStringLiteral("id")).toInteger();
        }
        // Zero stands for "no open order there"; callers wait until the answer is greater than
        // zero.
        return 0;
    }

    // Brings the window back to its root page from wherever a test ended. Dialogs are closed
    // before the pages below them are popped, and the last check fails the test if another page
    // than the tables is left.
    void backToTables()
    {
        closeAllV2Overlays();
        while (nav()->canPop())
            nav()->maybePop();
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
    }

    // ---- Screens ----

    OrderTransferScreen* transferScreen() { return qobject_cast<OrderTransferScreen*>(nav()->currentPage()); }
    DiscountScreen* discountScreen() { return qobject_cast<DiscountScreen*>(nav()->currentPage()); }
    ExciseBarScreen* barScreen() { return qobject_cast<ExciseBarScreen*>(nav()->currentPage()); }

    // Starts the transfer flow for a saved, unchanged order (the false argument) and returns once
    // its screen is on top. The outcome stays open until the screen is finished with, so it shows
    // whether a commit went through.
    std::shared_ptr<Outcome<bool>> openTransfer(qint64 id)
    {
        auto outcome = start(openOrderTransfer(fetch(id), false));
        // QTRY_VERIFY contains a bare return, which a function with a result does not allow; the
        // lambda gives the macro a void function to return from. openDiscounts() and openBar() do
        // the same.
        [&]() { QTRY_VERIFY(transferScreen()); }();
        return outcome;
    }

    // Taps the target selector; the picker answers the table (and order), the guest keypad the count.
    void chooseTarget(int table, std::optional<qint64> orderId, QVariant guests)
    {
        QVariantMap pick{{QStringLiteral("table"), table}};
        if (orderId) pick.insert(QStringLiteral("orderId"), *orderId);
        // The questions come in this order: first the table, with an order id if the lines go to
        // an existing order, then the number of guests. An invalid QVariant for the guests stands
        // for an unanswered keypad and leaves the count alone.
        PresentationTestHook::answerNext(pick);
        PresentationTestHook::answerNext(guests);
        // Choosing a target runs on after the click returns, so the helper waits for the screen's
        // signal. The spy is connected before the click so that it also covers whatever the click
        // emits.
        QSignalSpy settled(transferScreen(), &OrderTransferScreen::settled);
        click(QStringLiteral("transfer_target_selector"));
        QVERIFY(settled.wait(10000));
    }

    // The discount and order screens work on this singleton and are given no order id, so a test
    // has to call this before opening them. It needs a signed-in employee.
    void openSession(qint64 id)
    {
        OrderSession::instance().resetForTest();
        QVERIFY(OrderSession::instance().openExisting(fetch(id), workflow::signedInEmployee()));
    }

    DiscountScreen* openDiscounts()
    {
        // The flag that run() returns is not needed: the tests watch the page itself to learn when
        // the flow is over.
        run(openDiscountScreen(false));
        DiscountScreen* screen = nullptr;
        // The assignment inside the condition reads the current page again at each poll, so the
        // pointer returned belongs to the screen that was seen to have loaded.
        [&]() { QTRY_VERIFY((screen = discountScreen()) && !screen->isLoading()); }();
        return screen;
    }

    // Answers the first type with exactly this name, or an empty string when there is none.
    // manualValues() uses the empty answer to decide whether it has to add the type.
    QString typeGuid(const QString& name)
    {
        for (const QJsonValue& v : control().get(QStringLiteral("references/discountTypes")).array()) {
            if (v.toObject().value(QStringLiteral("name")).toString() == name)
                return v.toObject().value(QStringLiteral("guid")).toString();
        }
        return {};
    }

    // Any reason will do for the tests; the first one is read from the simulator so that no guid
    // has to be fixed here.
    QString manualReasonGuid()
    {
        return control()
            .get(QStringLiteral("references/manualDiscountReasons"))
            .array()
            .first()
            .toObject()
            .value(QStringLiteral("guid"))
            .toString();
    }

    // Waits out the reload that the live channel's echo of the bar's own change causes.
    void settleBar(ExciseBarScreen* bar)
    {
        // The reload starts only after the delay. Polling at once could see the bar idle before
        // the reload has begun, so the delay plus a margin of 50 ms passes first: 150 ms with the
        // 100 ms set in initTestCase.
        QTest::qWait(ExciseBarScreen::reloadDelayMs() + 50);
        QTRY_VERIFY(!bar->isBusy() && !bar->isLoading());
    }

    // Returns only after the first load has filled the screen, so the order to be worked on must
    // be placed before this call.
    ExciseBarScreen* openBar()
    {
        nav()->pushPage(new ExciseBarScreen);
        ExciseBarScreen* bar = nullptr;
        [&]() {
            // The content state replaces the spinner once the list has come over the network,
            // hence the longer limit of ten seconds.
            QTRY_VERIFY_WITH_TIMEOUT((bar = barScreen()) && bar->content() == ExciseBarScreen::Content::content, 10000);
        }();
        return bar;
    }

    // An empty list means either no stamps or no such order on the server; tests that rely on it
    // use an order they have just placed.
    QStringList serverMarks(qint64 id)
    {
        QStringList out;
        for (const QJsonValue& v : serverOrder(id).value(QStringLiteral("orderExciseMarks")).toArray())
            out.append(v.toObject().value(QStringLiteral("barcode")).toString());
        return out;
    }

    void shot(const QString& name)
    {
        // Without the variable the method does nothing, so calls to it cost nothing in an ordinary
        // run.
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        // Lets pending layout and repaint events run, otherwise the picture could show the state
        // before the last click.
        QTest::qWait(60);
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        // The size and the theme are part of the name so that the passes of screenshots() do not
        // overwrite each other: "excise_bar" in the wide light window gives
        // excise_bar_1280x800_light.png.
        const QString file = QStringLiteral("%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

private Q_SLOTS:
    // Takes the application through registration and sign-in once, then learns from the simulator
    // which tables and dishes the tests can use. The simulator must be up first, because its
    // address and registration key are typed into the form. Stored state is reset before MyApp is
    // built, so the application starts on the registration page.
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        SessionServices::hooks() = {};
        SettingsManager::resetForTest();
        SettingsManager::setSource(&DataManager::loadSettingsText);
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        PresentationTestHook::reset();

        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // Marks the biometric prompt as already shown. Otherwise it could come up after the pin
        // and stand between the sign-in and the tables page awaited below.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        // The login button can exist a moment before the pad is laid out, and enterPin() clicks
        // without settling the page itself.
        QTest::qWait(50);
        enterPin(sim_.pinFor(QStringLiteral("ADMIN")));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        const Employee admin = test::waitFor(DataManager().getCurrentEmployee());
        // The tests count on an administrator's rights; barWithOnlyTheCancelRightHasNoFields()
        // takes them away for its own duration.
        QVERIFY(admin.isStrictAdmin());
        QVERIFY(workflow::signedInEmployee());
        // The method returns a reference to one value shared by all bar screens, so the assignment
        // holds for every bar opened later. settleBar() computes its wait from the same value.
        ExciseBarScreen::reloadDelayMs() = 100;

        for (const QJsonValue& t : control().get(QStringLiteral("references/tables")).array()) {
            const QJsonObject table = t.toObject();
            tableGuids_.insert(table.value(QStringLiteral("number")).toInt(),
                               table.value(QStringLiteral("guid")).toString());
        }
        // QMap keeps its keys sorted, so tables are handed out by ascending number and each run
        // uses them in the same order.
        tableNumbers_ = tableGuids_.keys();
        for (const QJsonValue& d : control().get(QStringLiteral("dishes")).array()) {
            const QJsonObject dish = d.toObject();
            const QJsonObject pc = dish.value(QStringLiteral("productCharacteristicsDTO")).toObject();
            const QString guid = dish.value(QStringLiteral("guidNomenclature")).toString();
            // Dishes without a price would leave no discount or service fee to check, and dishes
            // with modifiers need choices that the tests do not make.
            if (dish.value(QStringLiteral("price")).toDouble() <= 0 ||
                dish.value(QStringLiteral("hasModifiers")).toBool())
                continue;
            const bool excise = pc.value(QStringLiteral("isExcise")).toBool();
            const bool piece = pc.value(QStringLiteral("isPiece")).toBool();
            // The isEmpty() tests make the first suitable dish of each kind win. What separates
            // the two excise kinds is whether a barcode is asked for with the stamp: goods without
            // the request serve the bar tests, those with it the order screen.
            if (excise && !pc.value(QStringLiteral("requestExciseMarkBarcode")).toBool() && excisePortion_.isEmpty())
                excisePortion_ = guid;
            if (excise && pc.value(QStringLiteral("requestExciseMarkBarcode")).toBool() && exciseBottle_.isEmpty())
                exciseBottle_ = dish;
            // Whether an ordinary dish goes by the piece or by the portion decides which of the
            // two it becomes; excise goods are kept out of both.
            if (!excise && piece && pieceDish_.isEmpty()) pieceDish_ = guid;
            if (!excise && !piece && portionDish_.isEmpty()) portionDish_ = guid;
        }
        // Fails the whole run here, with one clear cause, instead of letting single tests break
        // later on empty guids.
        QVERIFY(!excisePortion_.isEmpty() && !pieceDish_.isEmpty() && !portionDish_.isEmpty());
        QVERIFY(!exciseBottle_.isEmpty());
        // The order screen tells stamped goods by the menu's product characteristics.
        test::waitFor(ReferenceRepository::instance().refreshAll());
        // Table numbers are handed out from the start of the list, which is right only if no order
        // stands on a table yet.
        QVERIFY(control().get(QStringLiteral("orders")).array().isEmpty());
    }

    // A test that stopped halfway may leave queued answers unused and faults in force. Both would
    // reach into the next test, so they are dropped before each one.
    void init()
    {
        PresentationTestHook::reset();
        EventLog::instance().resetForTest();
        control().clearFaults();
    }

    void cleanup()
    {
        // The screens are closed while the session they show still exists; only then is it reset.
        backToTables();
        OrderSession::instance().resetForTest();
        // The back office removes the test's orders: the next test finds every table free.
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array())
            control().post(
                QStringLiteral("orders/%1/delete").arg(v.toObject().value(QStringLiteral("id")).toInteger()));
        // Valid only because the loop above has just removed the orders from the tables counted so
        // far.
        nextTable_ = 0;
    }

    void cleanupTestCase()
    {
        // The window is destroyed here, while the preferences and the simulator it talks to still
        // exist.
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- Excise bar ----

    void barOpensAndCancelsABottle()
    {
        // Placed before the bar opens, so that the first load already lists it.
        const qint64 id = openOrder({dishLine(excisePortion_, 2)});
        ExciseBarScreen* bar = openBar();
        click(QStringLiteral("excise_bar_order_%1").arg(id));
        click(QStringLiteral("excise_bar_line_0"));
        QVERIFY(!find(QStringLiteral("excise_bar_cancel_opening"))->isEnabled()); // nothing opened yet
        // Typed in lower case on purpose: the server must end up with BARA000001, so the stamp is
        // put into upper case on the way.
        find<QLineEdit>(QStringLiteral("excise_bar_mark_input"))->setText(QStringLiteral("bara000001"));
        click(QStringLiteral("excise_bar_open"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Марку додано (в обробці 1С)")));
        QCOMPARE(serverMarks(id), QStringList{QStringLiteral("BARA000001")});
        // The server's echo of the stamp just added makes the bar reload. Until that is over the
        // tiles and lines are being rebuilt, and the next click could go to a row about to vanish.
        settleBar(bar);
        // The chosen line has to survive the reload, because cancelling below acts on it without
        // choosing it again.
        QCOMPARE(bar->selectedLineId().has_value(), true);

        // Cancelling: the stamp is picked, the question answered, the server forgets the stamp.
        PresentationTestHook::answerNext(QStringLiteral("BARA000001"));
        // Two questions follow one click: which stamp to take off, then whether to go on.
        PresentationTestHook::answerNext(true);
        click(QStringLiteral("excise_bar_cancel_opening"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Марку скасовано")));
        QVERIFY(presentedTitled(QStringLiteral("Скасувати відкриття?")));
        QVERIFY(serverMarks(id).isEmpty());
    }

    void barRefusesAStampAlreadyUsed()
    {
        const qint64 first = openOrder({dishLine(excisePortion_, 1)});
        const qint64 second = openOrder({dishLine(excisePortion_, 1)});
        ExciseBarScreen* bar = openBar();
        click(QStringLiteral("excise_bar_order_%1").arg(first));
        click(QStringLiteral("excise_bar_line_0"));
        find<QLineEdit>(QStringLiteral("excise_bar_mark_input"))->setText(QStringLiteral("USED000002"));
        click(QStringLiteral("excise_bar_open"));
        // The stamp must be registered on the first order before the second one tries it, or there
        // would be nothing to clash with.
        QTRY_COMPARE(serverMarks(first), QStringList{QStringLiteral("USED000002")});
        settleBar(bar);

        click(QStringLiteral("excise_bar_order_%1").arg(second));
        click(QStringLiteral("excise_bar_line_0"));
        // The same stamp in lower case: it must be recognised as used whatever the case it is
        // typed in.
        find<QLineEdit>(QStringLiteral("excise_bar_mark_input"))->setText(QStringLiteral("used000002"));
        click(QStringLiteral("excise_bar_open"));
        // No answer is queued for this dialog, so it is really shown, and it has to be closed by a
        // click on its own button.
        QTRY_VERIFY(inOverlay<QLabel>(QStringLiteral("excise_bar_error_text")));
        QVERIFY(inOverlay<QLabel>(QStringLiteral("excise_bar_error_text"))
                    ->text()
                    .startsWith(QStringLiteral("Марку вже використано в замовленні")));
        QVERIFY(serverMarks(second).isEmpty());
        QTest::mouseClick(inOverlay(QStringLiteral("excise_bar_error_ok")), Qt::LeftButton);
        QTRY_VERIFY(!overlay());
        // The refused opening must release the bar once the error is read, otherwise its buttons
        // would stay blocked.
        QVERIFY(!bar->isBusy());
    }

    void barReloadsOnceAfterABurstOfEvents()
    {
        openOrder({dishLine(excisePortion_, 1)});
        const int before = ExciseBarScreen::reloadDelayMs();
        // The delay is made ten times the 20 ms between the events, so that a slow machine does
        // not let it run out between two of them.
        ExciseBarScreen::reloadDelayMs() = 200;
        ExciseBarScreen* bar = openBar();
        // Counted after the first load has finished, so the numbers below speak only of reloads.
        const int loads = bar->loadsFinished();
        OrderSocketEvent event;
        event.type = OrderSocketEventType::updated;
        for (int i = 0; i < 10; ++i) {
            // The event is emitted directly on the service's signal, so the test sets the pace of
            // the burst itself: 10 events with 20 ms after each, about 200 ms in all. No reload
            // may finish in that time.
            Q_EMIT OrderSocketService::instance().orderEvent(event);
            QTest::qWait(20);
        }
        QCOMPARE(bar->loadsFinished(), loads);
        QTRY_COMPARE(bar->loadsFinished(), loads + 1);
        // Twice the delay: a second reload that had been queued would have started by then and
        // would show in the count.
        QTest::qWait(400);
        QCOMPARE(bar->loadsFinished(), loads + 1);
        ExciseBarScreen::reloadDelayMs() = before;
    }

    // Only the first load hides the screen behind the spinner. A live reload refreshes the list in
    // place: what the bartender is typing, where the keys go and the chosen line all stay.
    void barReloadKeepsTheFieldsTheFocusAndTheSelection()
    {
        const qint64 id = openOrder({dishLine(excisePortion_, 2)});
        // Every load of the list takes a while, so keys arrive while one runs.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("excise-bar/orders")},
                               {QStringLiteral("method"), QStringLiteral("GET")},
                               {QStringLiteral("delayMs"), 700},
                               {QStringLiteral("times"), -1}});
        // The page is pushed here and not through openBar(), which returns only when the content
        // is there: the loading state would be over before it could be checked.
        nav()->pushPage(new ExciseBarScreen);
        ExciseBarScreen* bar = barScreen();
        QVERIFY(bar);
        QCOMPARE(bar->content(), ExciseBarScreen::Content::loading);
        QTRY_VERIFY(find<QWidget>(QStringLiteral("excise_bar_loading"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(bar->content() == ExciseBarScreen::Content::content, 10000);
        QTRY_VERIFY(!bar->isLoading());
        click(QStringLiteral("excise_bar_order_%1").arg(id));
        click(QStringLiteral("excise_bar_line_0"));
        const QString line = bar->selectedLineId().value_or(QString());
        QVERIFY(!line.isEmpty());
        auto* mark = find<QLineEdit>(QStringLiteral("excise_bar_mark_input"));
        // A widget has the keyboard focus only in an active window, so the window is activated
        // before the field is clicked.
        app_->activateWindow();
        QTest::mouseClick(mark, Qt::LeftButton);
        QTRY_VERIFY(mark->hasFocus());
        // The keys go to whichever widget has the focus and not to the field by pointer, so the
        // text also proves where typing lands.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ABCD12"));
        QCOMPARE(mark->text(), QStringLiteral("ABCD12"));

        const int loads = bar->loadsFinished();
        OrderSocketEvent event;
        event.type = OrderSocketEventType::updated;
        Q_EMIT OrderSocketService::instance().orderEvent(event);
        // The injected 700 ms keep this reload running while the checks below are made. Had it
        // already ended, they would say nothing about a reload in progress.
        QTRY_VERIFY(bar->isLoading());
        QCOMPARE(bar->content(), ExciseBarScreen::Content::content);
        QVERIFY(!find<QWidget>(QStringLiteral("excise_bar_loading"))->isVisible());
        QVERIFY(mark->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mark));
        // The keys typed meanwhile land in the field, as a scanner's do.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3456"));
        QTRY_COMPARE_WITH_TIMEOUT(bar->loadsFinished(), loads + 1, 10000);
        // "ABCD12" typed before the reload and "3456" typed during it: both parts must be there,
        // in order, which rules out a field rebuilt or cleared by the reload.
        QCOMPARE(mark->text(), QStringLiteral("ABCD123456"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mark));
        QCOMPARE(bar->selectedOrderId(), std::optional<qint64>(id));
        // The line is remembered by its id and not by its row, so the comparison holds although
        // the rows have been built anew.
        QCOMPARE(bar->selectedLineId(), std::optional<QString>(line));
        QVERIFY(find(QStringLiteral("excise_bar_open"))->isEnabled());

        // A table tile with the focus is rebuilt by the reload; the focus stays on its table.
        const QString tile = QStringLiteral("excise_bar_order_%1").arg(id);
        // The list of waiters on shift comes after each load and rebuilds the tiles once more: the
        // tap goes to the tile on screen.
        const auto shownTile = [this, tile]() -> QAbstractButton* {
            // Until deferred deletes are delivered, a tile about to go and its successor carry the
            // same name; only the one that is visible can be tapped.
            for (QAbstractButton* b : app_->findChildren<QAbstractButton*>(tile)) {
                if (b->isVisible()) return b;
            }
            return nullptr;
        };
        QTRY_VERIFY(shownTile());
        QTest::mouseClick(shownTile(), Qt::LeftButton);
        // Compared by object name, since the reload puts another widget in the tile's place and a
        // pointer would not match. For a moment there may be no focus at all, hence the check for
        // null.
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), tile);
        Q_EMIT OrderSocketService::instance().orderEvent(event);
        QTRY_VERIFY(bar->isLoading());
        // One reload for each of the two events emitted so far.
        QTRY_COMPARE_WITH_TIMEOUT(bar->loadsFinished(), loads + 2, 10000);
        // Removes the replaced tiles first, so the focus examined next cannot belong to one of
        // them.
        settleUi();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible());
        QCOMPARE(focus->objectName(), tile);
        QCOMPARE(bar->selectedOrderId(), std::optional<qint64>(id));
        control().clearFaults();
    }

    // Changes the stored employee instead of signing in again. The change has to be made before
    // the bar is opened, so that the screen is built with the reduced rights.
    void barWithOnlyTheCancelRightHasNoFields()
    {
        const QString saved = Prefs::getString(PrefKeys::employee);
        Json employee = parseJson(saved);
        // The role and the permissions are both replaced, because the stored employee is an
        // administrator; what is left is the single right to remove excise stamps.
        employee["role"] = "WAITER";
        employee["permissions"] = Json{{"FrontOfficeУдалениеАкцизнойМарки", true}};
        Prefs::saveString(PrefKeys::employee, dumpJson(employee));
        openOrder({dishLine(excisePortion_, 1)});
        ExciseBarScreen* bar = openBar();
        QVERIFY(bar->isVisible());
        // The widgets exist but are hidden, so the test asks for visibility and not for their
        // absence.
        QVERIFY(!find<QWidget>(QStringLiteral("excise_bar_mark"))->isVisible());
        QVERIFY(!find(QStringLiteral("excise_bar_open"))->isVisible());
        QVERIFY(find(QStringLiteral("excise_bar_cancel_opening"))->isVisible());
        // The exact text from before goes back, as later tests need the administrator again.
        Prefs::saveString(PrefKeys::employee, saved);
    }

    // ---- The stamp check through the server ----

    void serverValidatorRefusesAUsedStampAndAcceptsWhenUnreachable()
    {
        const qint64 id = openOrder({dishLine(excisePortion_, 1)});
        const QString line = serverLines(id).first().toObject().value(QStringLiteral("guidIdentifier")).toString();
        // Checking a stamp must not use it up: FRES000001 is validated here and has to be accepted
        // again further down, while VALI000001 is really added to the line.
        test::waitFor(DataManager().validateExciseMark(QStringLiteral("FRES000001"), std::nullopt, std::nullopt));
        ExciseBarService service;
        test::waitFor(service.addMark(id, QStringLiteral("VALI000001"), QString(), line));
        // The validator answers a text when the stamp is refused and nothing when it passes; that
        // is why the accepted cases below are written with a negation.
        const ExciseMarkValidator check = serverExciseMarkValidator(id, std::nullopt);
        QVERIFY(test::waitFor(check(QStringLiteral("VALI000001")))
                    .value_or(QString())
                    .startsWith(QStringLiteral("Марку вже використано")));
        QVERIFY(!test::waitFor(check(QStringLiteral("FRES000001"))));
        // Out of reach, the stamp passes; the server checks it again when the order is saved.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("excise-marks/validate")},
                               {QStringLiteral("status"), 503},
                               {QStringLiteral("times"), -1}});
        // The very stamp refused above now passes, so the difference comes from the 503 alone.
        QVERIFY(!test::waitFor(check(QStringLiteral("VALI000001"))));
    }

    // ---- Transfer ----

    void transferMovesPartOfALineToANewOrder()
    {
        // Covers the full path of a partial move: choosing a source line, staging part of it for a
        // new order, committing, and the split as the server sees it.
        int sourceTable = 0;
        const qint64 id = openOrder({dishLine(portionDish_, 3), dishLine(pieceDish_, 1)}, &sourceTable);
        auto outcome = openTransfer(id);
        OrderTransferScreen* screen = transferScreen();
        // The line is selected before the target on purpose. chooseTarget() is not used here
        // because it queues no answer for the quantity question that this order of steps brings
        // up.
        click(QStringLiteral("transfer_source_0"));
        const int target = freeTable();
        // The selection moves down as soon as the target is chosen: 3 units ask how many.
        PresentationTestHook::answerNext(QVariantMap{{QStringLiteral("table"), target}});
        PresentationTestHook::answerNext(4);   // guests of the new order
        PresentationTestHook::answerNext(1.5); // of the 3 units
        QSignalSpy settled(screen, &OrderTransferScreen::settled);
        click(QStringLiteral("transfer_target_selector"));
        QVERIFY(settled.wait(10000));
        // Both values are optional because a transfer has no target until one is chosen.
        QCOMPARE(screen->targetIsNew(), std::optional<bool>(true));
        QCOMPARE(screen->targetGuests(), std::optional<int>(4));
        // Staging is local to the screen: the quantities shown change here, but nothing is sent
        // until the commit.
        QCOMPARE(screen->staging().pendingQuantity(), 1.5);
        // The source row shows what stays behind: 3 − 1.5 = 1.5.
        QCOMPARE(find<workflow::CheckRow>(QStringLiteral("transfer_source_0"))->trailing(), QStringLiteral("× 1.5"));
        // The summary counts lines first and units in brackets: one line, 1.5 units.
        QCOMPARE(find<QLabel>(QStringLiteral("transfer_summary"))->text(),
                 QStringLiteral("1 поз. (1.5) будуть перенесені на стіл %1").arg(target));

        PresentationTestHook::answerNext(false); // the source's guests stay
        click(QStringLiteral("transfer_commit"));
        // The flow ends with true only after a commit; the refusal tests below check that it stays
        // open instead.
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value);
        QVERIFY(noticesShown().contains(QStringLiteral("Перенесення поставлено в чергу (1С)")));
        QVERIFY(presentedTitled(QStringLiteral("Перенесення")));
        // The commit is only queued at this point. The source has to be applied and the new order
        // has to appear on the target table before the quantities can be compared.
        QTRY_VERIFY(applied(id));
        QTRY_VERIFY(orderAtTable(target) > 0);
        const QJsonObject moved = serverOrder(orderAtTable(target));
        QCOMPARE(moved.value(QStringLiteral("numberOfClients")).toInt(), 4);
        QCOMPARE(serverLines(orderAtTable(target)).first().toObject().value(QStringLiteral("quantity")).toDouble(),
                 1.5);
        // Both halves are checked, 1.5 moved and 1.5 left, so the 3 units are neither lost nor
        // doubled.
        QCOMPARE(serverLines(id).first().toObject().value(QStringLiteral("quantity")).toDouble(), 1.5);
    }

    void transferEmptyingTheSourceOffersItsDeletion()
    {
        int targetTable = 0;
        // The target already holds an order, so the lines are to join it and no new order is made.
        const qint64 targetId = openOrder({dishLine(portionDish_, 1)}, &targetTable);
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        auto outcome = openTransfer(id);
        chooseTarget(targetTable, targetId, QVariant()); // the target's guests stay as they are
        QCOMPARE(transferScreen()->targetIsNew(), std::optional<bool>(false));
        QCOMPARE(find<QLabel>(QStringLiteral("transfer_target_title"))->text(),
                 QStringLiteral("Куди — стіл №%1, №%2").arg(targetTable).arg(fetch(targetId).number));
        // Moves all lines at full quantity: no question about the amount comes up, though the line
        // has 2 units.
        click(QStringLiteral("transfer_down_all"));
        QVERIFY(transferScreen()->staging().sourceEmpty());
        // Everything goes: no question about the source's guests; then the deletion with a reason.
        PresentationTestHook::answerNext(true);
        // Index 0 picks the first reason of the list; the answer before it confirms the deletion.
        PresentationTestHook::answerNext(0);
        click(QStringLiteral("transfer_commit"));
        // The outcome comes after two commands, the move and then the deletion, so it gets a
        // longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 15000);
        QVERIFY(outcome->value);
        QVERIFY(!presentedTitled(QStringLiteral("Перенесення")));
        QVERIFY(presentedTitled(QStringLiteral("Вихідний стіл порожній")));
        QVERIFY(presentedTitled(QStringLiteral("Причина видалення")));
        QVERIFY(noticesShown().contains(QStringLiteral("Видалення поставлено в чергу (1С)")));
        QTRY_VERIFY(serverOrder(id).isEmpty()); // deleted orders leave the live list
        QTRY_VERIFY(applied(targetId));
        // One line was there and one came over. The moved line has 2 units but counts as a single
        // line.
        QCOMPARE(serverLines(targetId).size(), 2);
    }

    void transferRefusedWhenSourceChanged()
    {
        int table = 0;
        const qint64 id = openOrder({dishLine(pieceDish_, 1), dishLine(portionDish_, 1)}, &table);
        auto outcome = openTransfer(id);
        // A free table without an order id means a new order; the invalid guest answer leaves the
        // count at its default.
        chooseTarget(freeTable(), std::nullopt, QVariant());
        click(QStringLiteral("transfer_source_0"));
        click(QStringLiteral("transfer_down_selected"));
        QTRY_VERIFY(transferScreen()->staging().hasPending());

        // Meanwhile another terminal removes that very line.
        const QString line = serverLines(id).first().toObject().value(QStringLiteral("guidIdentifier")).toString();
        const QString reason = control()
                                   .get(QStringLiteral("references/refusalReasons"))
                                   .array()
                                   .first()
                                   .toObject()
                                   .value(QStringLiteral("guid"))
                                   .toString();
        Json lines = Json::array();
        lines.push_back(Json{{"guidIdentifier", line.toStdString()}});
        // Sent through DataManager, past the screen, so that the transfer screen goes on holding
        // the old contents.
        test::waitFor(DataManager().deletePositions(id, lines, reason));
        // Waits until the removal is applied. While it is pending the transfer would be turned
        // down for another reason, an order still being processed, which has its own notice.
        QTRY_VERIFY(applied(id));

        PresentationTestHook::answerNext(false);
        click(QStringLiteral("transfer_commit"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Склад замовлення змінився на іншому терміналі")));
        QVERIFY(!outcome->done);
        QVERIFY(transferScreen() && !transferScreen()->isBusy());
        QVERIFY(transferScreen()->staging().hasPending()); // nothing staged is lost
        // Of two lines only the one removed by the other terminal is gone, so the refused transfer
        // has taken nothing along.
        QCOMPARE(serverLines(id).size(), 1);
    }

    void transferRefusals_data()
    {
        // The column how selects the trouble: "close" really closes the order, "503" makes the
        // server fail, and any other text is used as the conflict code of the reply.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("notice");
        QTest::newRow("source closed meanwhile")
            << "close" << QStringLiteral("Замовлення вже закрите та недоступне для перенесення.");
        QTest::newRow("source being processed")
            << "ORDER_SYNC_PENDING"
            << QStringLiteral("Замовлення вже обробляється. Дочекайтеся завершення синхронізації.");
        QTest::newRow("server down") << "503" << QStringLiteral("Не вдалося перенести");
    }

    void transferRefusals()
    {
        QFETCH(QString, how);
        QFETCH(QString, notice);
        const qint64 id = openOrder({dishLine(pieceDish_, 1), dishLine(portionDish_, 1)});
        auto outcome = openTransfer(id);
        chooseTarget(freeTable(), std::nullopt, QVariant());
        // The second line has a single unit, so no quantity question comes up and no answer is
        // queued for one.
        click(QStringLiteral("transfer_source_1"));
        click(QStringLiteral("transfer_down_selected"));
        QTRY_VERIFY(transferScreen()->staging().hasPending());
        if (how == QLatin1String("close")) {
            // The status is checked because a close that did not happen would let the transfer
            // succeed and hide the real cause.
            QCOMPARE(control().post(QStringLiteral("orders/%1/close").arg(id)).status, 200);
        } else if (how == QLatin1String("503")) {
            // Injected after the staging so that only the commit meets it. The asterisk stands in
            // the place of the order's id.
            control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*/move-positions")},
                                   {QStringLiteral("status"), 503},
                                   {QStringLiteral("times"), -1}});
        } else {
            control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*/move-positions")},
                                   {QStringLiteral("conflict"), how},
                                   {QStringLiteral("times"), -1}});
        }
        PresentationTestHook::answerNext(false);
        click(QStringLiteral("transfer_commit"));
        QTRY_VERIFY(noticesShown().contains(notice));
        // Whatever the reason, a refusal ends the same way: the flow stays open, the screen can be
        // used again and the staged lines are kept for another try.
        QVERIFY(!outcome->done);
        QVERIFY(!transferScreen()->isBusy());
        QVERIFY(transferScreen()->staging().hasPending());
    }

    void transferAsksToSaveFirst()
    {
        OrderDetails unsaved = OrderDetails::createNew();
        // An invalid QVariant just dismisses the message; the flow must then end with false
        // without opening its screen.
        PresentationTestHook::answerNext(QVariant());
        auto first = start(openOrderTransfer(unsaved, false));
        QTRY_VERIFY(first->done);
        QVERIFY(!first->value);
        const qint64 id = openOrder({dishLine(pieceDish_, 1)});
        PresentationTestHook::answerNext(QVariant());
        // This order is saved on the server, so the refusal comes from the second argument alone,
        // which says that it has been changed since.
        auto second = start(openOrderTransfer(fetch(id), true));
        QTRY_VERIFY(second->done);
        const QList<PresentedOverlay> shown = PresentationTestHook::presented();
        // Exactly two overlays in all: one message per attempt and no further question.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, QStringLiteral("Спочатку збережіть замовлення"));
        QCOMPARE(shown[1].text, QStringLiteral("Замовлення змінено — спочатку збережіть зміни"));
        QCOMPARE(nav()->currentRouteName(), Routes::tables);
    }

    // ---- Discounts and service percent ----

    void discountIsProcessingUntilTheServerAppliesIt()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        openSession(id);
        openDiscounts();
        const QString guid = typeGuid(QStringLiteral("Знижка 10%"));
        click(QStringLiteral("discount_type_%1").arg(guid));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Застосовано «Знижка 10%» (в обробці 1С)")));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables); // the screen closed
        // An absent flag must pass neither check: it reads as false here, where true is wanted,
        // and as true in the wait below, where false is wanted.
        QVERIFY(OrderSession::instance().active()->syncPending.value_or(false));
        // The live channel brings the applied discount and ends the processing.
        QTRY_VERIFY_WITH_TIMEOUT(!OrderSession::instance().active()->syncPending.value_or(true), 10000);
        QTRY_COMPARE(OrderSession::instance().active()->orderDiscounts.size(), 1);
        QVERIFY(OrderSession::instance().active()->amountDiscountDocument > 0);

        // Taking it off again; the screen stays.
        DiscountScreen* screen = openDiscounts();
        QVERIFY(find<QWidget>(QStringLiteral("discount_applied_0")));
        click(QStringLiteral("discount_remove_0"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Знижку знято (в обробці 1С)")));
        // The same pointer proves that the screen stayed open and was not closed and opened anew.
        QCOMPARE(discountScreen(), screen);
        // The mark must first appear and then go. Waiting only for it to be gone would also pass
        // if it had never been shown.
        QTRY_VERIFY(find<QWidget>(QStringLiteral("discount_processing")));
        QTRY_VERIFY_WITH_TIMEOUT(!find<QWidget>(QStringLiteral("discount_processing")), 10000);
        QTRY_VERIFY(find<QLabel>(QStringLiteral("discount_none_applied")));
        QVERIFY(serverOrder(id).value(QStringLiteral("orderDiscounts")).toArray().isEmpty());
    }

    // A double tap on a discount type sends one command: the first tap's command disables the
    // tiles until it is answered.
    void discountDoubleTapSendsOneCommand()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        openSession(id);
        openDiscounts();
        // The answer takes a moment, as on a busy line; the fault counts the commands that came.
        const qint64 fault = control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*/apply-discount")},
                                                    {QStringLiteral("delayMs"), 800},
                                                    {QStringLiteral("times"), -1}});
        const QString name = QStringLiteral("discount_type_%1").arg(typeGuid(QStringLiteral("Знижка 10%")));
        // Settles first, so that the tile found and the point measured below belong to the final
        // layout.
        settleUi();
        QAbstractButton* tile = find(name);
        QVERIFY(tile && tile->isEnabled());
        // Both taps land on the same spot of the window, as a finger's do.
        QWidget* window = tile->window();
        // Measured before the first click, because the tile may have been rebuilt by the time of
        // the second.
        const QPoint at = tile->mapTo(window, tile->rect().center());
        QTest::mouseClick(tile, Qt::LeftButton);
        // Lets the first tap take effect before the second, as happens between two real taps.
        QCoreApplication::processEvents();
        // Takes whatever widget is at that point now, whether it is the old tile or one put in its
        // place. Clicking the old pointer would not show what a finger hits.
        QWidget* under = window->childAt(at);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, at));
        settleUi();
        // While the command runs no type can be tapped.
        QVERIFY(find(name) && !find(name)->isEnabled());
        const QString applied = QStringLiteral("Застосовано «Знижка 10%» (в обробці 1С)");
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(applied), 10000);
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
        // One notice is not enough to prove one command, so the simulator's count is read as well.
        QCOMPARE(noticesShown().count(applied), 1);
        // Starts at −1 so that a fault that is not in the list cannot be taken for one that was
        // hit zero times.
        qint64 hits = -1;
        for (const QJsonValue& v : control().get(QStringLiteral("faults")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == fault)
                hits = v.toObject().value(QStringLiteral("hits")).toInteger();
        }
        QCOMPARE(hits, 1);
        control().clearFaults();
    }

    void discountRefusedWhileManualOneIsActive()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        openSession(id);
        // The terminal does not hear of the manual discount another terminal gives meanwhile.
        OrderSession::instance().stopWatching();
        test::waitFor(DataManager().applyManualDiscount(id, false, 5.0, manualReasonGuid(), std::nullopt));
        QTRY_VERIFY(applied(id));
        // Makes sure that the manual discount is in force; without it the refusal below could not
        // be expected.
        QVERIFY(serverOrder(id).value(QStringLiteral("manualDiscountControl")).toBool());

        DiscountScreen* screen = openDiscounts();
        click(QStringLiteral("discount_type_%1").arg(typeGuid(QStringLiteral("Знижка 5%"))));
        QTRY_VERIFY(noticesShown().contains(discount::kManualActive));
        QCOMPARE(discountScreen(), screen);
        // A refused command must not leave the order marked as being processed.
        QVERIFY(!OrderSession::instance().active()->syncPending.value_or(false));
        // The log was cleared in init(), so the code comes from this test. The lines are joined
        // because the code is only part of a line and contains() on a list compares whole entries.
        QVERIFY(EventLog::instance()
                    .bufferedLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("MANUAL_DISCOUNT_ACTIVE")));
    }

    void manualValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("sent");
        // The rows stand on both sides of the limit: 100 is accepted and 100.5 refused for a
        // discount, while a markup of 150 passes, so the limit of 100 holds for discounts only.
        QTest::newRow("discount of 100.5%")
            << QStringLiteral("Довільна знижка") << 100.5 << discount::kDiscountOver100 << false;
        QTest::newRow("discount of 100%") << QStringLiteral("Довільна знижка") << 100.0
                                          << QStringLiteral("Застосовано довільну (в обробці 1С)") << true;
        QTest::newRow("markup of 150%") << QStringLiteral("Довільна націнка") << 150.0
                                        << QStringLiteral("Застосовано довільну (в обробці 1С)") << true;
    }

    void manualValues()
    {
        QFETCH(QString, type);
        QFETCH(double, value);
        QFETCH(QString, notice);
        QFETCH(bool, sent);
        // The markup type is added only when the simulator does not list it. It stays for the rows
        // that follow, and this check then keeps it from being added twice.
        if (typeGuid(QStringLiteral("Довільна націнка")).isEmpty()) {
            QJsonArray types = control().get(QStringLiteral("references/discountTypes")).array();
            types.append(QJsonObject{{QStringLiteral("id"), 50},
                                     {QStringLiteral("name"), QStringLiteral("Довільна націнка")},
                                     {QStringLiteral("guid"), QStringLiteral("free-markup")},
                                     {QStringLiteral("percent"), 0},
                                     {QStringLiteral("isFolder"), false},
                                     {QStringLiteral("condition"), QStringLiteral("Наценка")},
                                     {QStringLiteral("isSumDiscount"), false},
                                     {QStringLiteral("isAdjustable"), true},
                                     {QStringLiteral("hideInPicker"), false},
                                     {QStringLiteral("isActual"), true}});
            // The PUT takes the whole list, which is why the existing types are read first and
            // sent back with the new one appended.
            QCOMPARE(SimulatorLauncher::request("PUT", sim_.baseUrl() + QStringLiteral("/sim/references/discountTypes"),
                                                QJsonDocument(types).toJson())
                         .status,
                     200);
        }
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        openSession(id);
        openDiscounts();
        // The value is asked first and the reason second. For a refused value the second answer
        // stays unused, and init() drops it before the next row.
        PresentationTestHook::answerNext(value);
        PresentationTestHook::answerNext(0); // the first reason
        click(QStringLiteral("discount_type_%1").arg(typeGuid(type)));
        QTRY_VERIFY(noticesShown().contains(notice));
        // The reason is asked only when the value is accepted, so for 100.5 this dialog must not
        // have come up.
        QCOMPARE(presentedTitled(QStringLiteral("Причина знижки")), sent);
        if (!sent) {
            QVERIFY(discountScreen());
            QVERIFY(!serverOrder(id).value(QStringLiteral("syncPending")).toBool());
            return;
        }
        QTRY_VERIFY(applied(id));
        const QJsonObject order = serverOrder(id);

        QVERIFY(order.value(QStringLiteral("manualDiscountControl")).toBool());
        const bool markup = type == QStringLiteral("Довільна націнка");
        // Discount and markup are kept in separate sums, and the test looks at the one that
        // belongs to the type applied.
        QCOMPARE(order.value(markup ? QStringLiteral("amountMarkupDocument") : QStringLiteral("amountDiscountDocument"))
                         .toDouble() > 0,
                 true);
    }

    void servicePercent_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("sent");
        // Zero has a notice of its own, 12.5 covers a fraction, and 101 lies just above the range
        // and must be refused before anything is sent.
        QTest::newRow("reset to 0") << 0.0 << QStringLiteral("% за обслуговування скинуто (в обробці 1С)") << true;
        QTest::newRow("12.5") << 12.5 << QStringLiteral("Оновлено % за обслуговування (в обробці 1С)") << true;
        QTest::newRow("101 refused") << 101.0 << discount::kPercentRange << false;
    }

    void servicePercent()
    {
        QFETCH(double, percent);
        QFETCH(QString, notice);
        QFETCH(bool, sent);
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        // Starting from 10 % makes the reset to zero a real change, and gives the refused row a
        // value that must remain.
        test::waitFor(DataManager().setServicePercent(id, 10));
        // The order has to be out of processing before the session opens it, so that the pending
        // flag seen later belongs to the change under test.
        QTRY_VERIFY(applied(id));
        openSession(id);
        openDiscounts();
        QCOMPARE(find<QLabel>(QStringLiteral("discount_service_percent"))->text(), QStringLiteral("10%"));
        PresentationTestHook::answerNext(percent);
        click(QStringLiteral("discount_service_change"));
        QTRY_VERIFY(noticesShown().contains(notice));
        if (!sent) {
            QCOMPARE(OrderSession::instance().active()->servicePercent, 10.0);
            QVERIFY(!serverOrder(id).value(QStringLiteral("syncPending")).toBool());
            return;
        }
        QTRY_VERIFY(applied(id));
        QCOMPARE(serverOrder(id).value(QStringLiteral("servicePercent")).toDouble(), percent);
        // The session learns the new percent after the server does, so it is polled even though
        // the server has just been checked.
        QTRY_COMPARE(OrderSession::instance().active()->servicePercent, percent);
        QTRY_VERIFY(!OrderSession::instance().active()->syncPending.value_or(true));
    }

    // A percent the back office refused is not the order's: the screen keeps showing the one before
    // with its fee, and the next save does not carry the refused one to the server.
    void refusedServicePercentLeavesTheOrdersPercent()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 2)});
        test::waitFor(DataManager().setServicePercent(id, 10));
        QTRY_VERIFY(applied(id));
        openSession(id);
        // Kept for comparison; it must be above zero, or an unchanged fee would prove nothing.
        const double feeBefore = OrderSession::instance().active()->serviceFee;
        QVERIFY(feeBefore > 0);
        openDiscounts();
        // Only one request fails, so the save further down reaches a working server.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*/service-percent")},
                               {QStringLiteral("status"), 500},
                               {QStringLiteral("times"), 1}});
        PresentationTestHook::answerNext(15.0);
        click(QStringLiteral("discount_service_change"));
        QTRY_VERIFY(noticesShown().contains(discount::kFailed));
        QCOMPARE(OrderSession::instance().active()->servicePercent, 10.0);
        QCOMPARE(OrderSession::instance().active()->serviceFee, feeBefore);
        // The label may be rebuilt after the refusal, so the text is read from the settled screen.
        settleUi();
        QCOMPARE(find<QLabel>(QStringLiteral("discount_service_percent"))->text(), QStringLiteral("10%"));
        QVERIFY(!OrderSession::instance().active()->syncPending.value_or(false));

        // The waiter edits on and saves: the server keeps 10 %.
        OrderSession::instance().activeOrder()->comment = QStringLiteral("після відмови");
        // The order was edited directly through the session's pointer, so the session has to be
        // told that there is something to save.
        OrderSession::instance().markDirty();
        const SaveResult saved = test::waitFor(OrderSession::instance().save(true, true));
        QCOMPARE(saved.outcome, SaveOutcome::sentOnline);
        QTRY_VERIFY(applied(id));
        QCOMPARE(serverOrder(id).value(QStringLiteral("comment")).toString(), QStringLiteral("після відмови"));
        // Still 10 and not 15: the save carries the whole order, and a refused percent left in it
        // would get to the server this way.
        QCOMPARE(serverOrder(id).value(QStringLiteral("servicePercent")).toDouble(), 10.0);
    }

    void discountsLoadFailureOffersRetry()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 1)});
        openSession(id);
        control().injectFault({{QStringLiteral("path"), QStringLiteral("discount-markup-type/getAll")},
                               {QStringLiteral("status"), 500},
                               {QStringLiteral("times"), 1}});
        // The page is pushed directly because this test waits for the load error and not for a
        // screen that is ready.
        nav()->pushPage(new DiscountScreen);
        QTRY_VERIFY(discountScreen() && discountScreen()->hasLoadError());
        click(QStringLiteral("discount_retry"));
        QTRY_VERIFY(!discountScreen()->isLoading() && !discountScreen()->hasLoadError());
        // A tile for a known type proves that the retry brought the list and did not merely clear
        // the error.
        QVERIFY(find(QStringLiteral("discount_type_%1").arg(typeGuid(QStringLiteral("Знижка 5%")))));
    }

    void discountsAskToSaveFirst()
    {
        PresentationTestHook::answerNext(QVariant());
        auto done = run(openDiscountScreen(true));
        QTRY_VERIFY(*done);
        QVERIFY(presentedTitled(QStringLiteral("Знижки/Націнки")));
        // The overlay is the first one recorded, so the question to save comes before anything
        // else.
        QCOMPARE(PresentationTestHook::presented().first().text,
                 QStringLiteral("Замовлення змінено — спочатку збережіть зміни"));
        QCOMPARE(nav()->currentRouteName(), Routes::tables);
    }

    // ---- From the order screen ----

    // An action of the order screen: on the command bar when it fits, else in the "more" menu.
    void orderAction(const QString& id)
    {
        // QTest runs only slots without parameters, so this helper is not taken for a test
        // although it stands among them.
        settleUi();
        auto* direct = find(QStringLiteral("order_action_%1").arg(id));
        // A command that does not fit may still exist as a hidden button, so being found is not
        // enough.
        if (direct && direct->isVisible()) {
            click(QStringLiteral("order_action_%1").arg(id));
            return;
        }
        // The "more" menu is answered with the action's id, queued before the click that opens it.
        PresentationTestHook::answerNext(id);
        click(QStringLiteral("order_more"));
    }

    void orderScreenOpensTransferAndDiscounts()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 1)});
        openSession(id);
        nav()->pushNamed(Routes::order, QVariant::fromValue(*OrderSession::instance().active()));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
        orderAction(QStringLiteral("discount"));
        QTRY_VERIFY(discountScreen());
        // The transfer is started from the order screen again, so the discount screen has to be
        // left first.
        nav()->maybePop();
        QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
        orderAction(QStringLiteral("transfer"));
        QTRY_VERIFY(transferScreen());
        QCOMPARE(transferScreen()->staging().lines().size(), 1);
    }

    void orderScreenAsksStampsBeforeSaving()
    {
        const qint64 id = openOrder({dishLine(pieceDish_, 1)});
        openSession(id);
        // Built by hand from the simulator's dish with the fields this line needs, as if the
        // waiter had picked the bottle from the menu.
        MenuDish bottle;
        bottle.name = exciseBottle_.value(QStringLiteral("name")).toString();
        bottle.guid = exciseBottle_.value(QStringLiteral("guid")).toString();
        bottle.guidNomenclature = exciseBottle_.value(QStringLiteral("guidNomenclature")).toString();
        bottle.price = exciseBottle_.value(QStringLiteral("price")).toDouble();
        bottle.isPiece = true;
        OrderDish line = OrderDish::fromMenuDish(bottle, 1);
        line.quantity = 2;
        // The line was made with its own quantity and sum; after the quantity is set to 2 the sum
        // has to be set along with it, to 2 × price.
        line.sum = 2 * line.price;
        line.orderOfSubmission = 1;
        OrderSession::instance().activeOrder()->dishes.append(line);
        OrderSession::instance().markDirty();
        nav()->pushNamed(Routes::order, QVariant::fromValue(*OrderSession::instance().active()));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
        // Two units, no stamp yet: the save asks for both before anything is sent.
        PresentationTestHook::answerNext(QStringList{QStringLiteral("botl000001"), QStringLiteral("BOTL000002")});
        click(QStringLiteral("order_save"));
        QTRY_VERIFY_WITH_TIMEOUT(serverMarks(id).size() == 2, 10000);
        QStringList marks = serverMarks(id);
        // The server may keep the stamps in any order, so they are sorted before the comparison.
        // The first was typed in lower case and must arrive in upper case.
        marks.sort();
        QCOMPARE(marks, QStringList({QStringLiteral("BOTL000001"), QStringLiteral("BOTL000002")}));
    }

    // ---- Pictures of every screen and dialog ----

    void screenshots()
    {
        if (qEnvironmentVariable("ZARN_SCREENSHOTS").isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        // The orders are made once and serve all passes. Nothing in the loop is committed, so each
        // pass finds them as the first one did.
        int targetTable = 0;
        const qint64 targetId = openOrder({dishLine(portionDish_, 1)}, &targetTable);
        const qint64 source =
            openOrder({dishLine(portionDish_, 3), dishLine(pieceDish_, 2), dishLine(excisePortion_, 1)});
        const qint64 barOrder = openOrder({dishLine(excisePortion_, 2)});
        ExciseBarService service;
        const QString barLine =
            serverLines(barOrder).first().toObject().value(QStringLiteral("guidIdentifier")).toString();
        // Gives the order a stamp, so that the dialog for cancelling an opening has something to
        // pick from.
        test::waitFor(service.addMark(barOrder, QStringLiteral("SHOT000001"), QString(), barLine));
        test::waitFor(DataManager().applyDiscount(source, typeGuid(QStringLiteral("Знижка 10%"))));
        // Each change waits for the one before, because an order still being processed may refuse
        // another command.
        QTRY_VERIFY(applied(source));
        test::waitFor(DataManager().setServicePercent(source, 10));
        QTRY_VERIFY(applied(source));

        // Two sizes and two themes make four passes.
        for (const QSize& size : {QSize(1280, 800), QSize(600, 900)}) {
            for (const bool dark : {false, true}) {
                themeNotifier().setValue(
                    AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
                PresentationTestHook::reset();
                // A screen laid out for the wide window may hold it wider at first; it gives way once relaid.
                for (int i = 0; i < 5 && app_->size() != size; ++i) {
                    app_->resize(size);
                    QTest::qWait(50);
                }
                QCOMPARE(app_->size(), size);

                ExciseBarScreen* bar = openBar();
                click(QStringLiteral("excise_bar_order_%1").arg(barOrder));
                click(QStringLiteral("excise_bar_line_0"));
                // Too short for a stamp, so that pressing the open button brings up the error
                // shown in the next picture.
                find<QLineEdit>(QStringLiteral("excise_bar_mark_input"))->setText(QStringLiteral("ABCD12"));
                shot(QStringLiteral("excise_bar"));
                click(QStringLiteral("excise_bar_open"));
                shot(QStringLiteral("excise_bar_field_error"));
                // No answer is queued for the dialogs photographed here, so they really appear,
                // are grabbed, and are then closed by closeAllV2Overlays().
                click(QStringLiteral("excise_bar_cancel_opening"));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("excise_bar_cancel_pick"));
                closeAllV2Overlays();
                QTRY_VERIFY(!overlay());
                Q_UNUSED(bar);
                backToTables();

                auto withBottle =
                    start(showExciseWithBarcodeDialog(QStringLiteral("Вино Шабо Резерв біле, пл. 0,75"),
                                                      ExciseMarkValidator(), {QStringLiteral("USED000001")}));
                QTRY_VERIFY(inOverlay<QLineEdit>(QStringLiteral("excise_mark_input")));
                // Repeats, in lower case, the stamp passed to the dialog as already used; the
                // validator is empty, so the server is not asked.
                inOverlay<QLineEdit>(QStringLiteral("excise_mark_input"))->setText(QStringLiteral("used000001"));
                inOverlay<QLineEdit>(QStringLiteral("excise_bottle_input"))->setText(QStringLiteral("48200"));
                QTest::mouseClick(inOverlay(QStringLiteral("excise_ok")), Qt::LeftButton);
                shot(QStringLiteral("excise_with_bottle"));
                closeAllV2Overlays();
                // Closing the dialogs ends the flow that waits on them. It has to be over before
                // the next one starts, or two dialogs could be open at once.
                QTRY_VERIFY(withBottle->done);

                auto marks =
                    start(showExciseMarkDialog(QStringLiteral("Коньяк Шустов 5 зірок, 50 мл — довга назва позиції"),
                                               {QStringLiteral("ABCD000001")}, 3, ExciseMarkValidator(), {}));
                QTRY_VERIFY(inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2")));
                // The third field repeats the stamp the dialog was opened with, so the picture
                // shows how a duplicate is reported.
                inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2"))->setText(QStringLiteral("ABCD000001"));
                QTest::mouseClick(inOverlay(QStringLiteral("excise_marks_ok")), Qt::LeftButton);
                shot(QStringLiteral("excise_marks"));
                closeAllV2Overlays();
                QTRY_VERIFY(marks->done);

                auto removal = start(showExciseMarksRemoveDialog(
                    {QStringLiteral("ABCD000001"), QStringLiteral("ABCD000002"), QStringLiteral("ABCD000003")}, 1, 2));
                QTRY_VERIFY(inOverlay(QStringLiteral("excise_remove_row_0")));
                QTest::mouseClick(inOverlay(QStringLiteral("excise_remove_row_1")), Qt::LeftButton);
                shot(QStringLiteral("excise_remove"));
                closeAllV2Overlays();
                QTRY_VERIFY(removal->done);

                auto transfer = openTransfer(source);
                shot(QStringLiteral("transfer_start"));
                auto picker = start(showV2TransferTargetPicker(test::waitFor(DataManager().getOrderDetailsList()),
                                                               source, test::waitFor(DataManager().getTables())));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("transfer_picker_tables"));
                QTest::mouseClick(inOverlay(QStringLiteral("transfer_picker_table_%1").arg(targetTable)),
                                  Qt::LeftButton);
                shot(QStringLiteral("transfer_picker_orders"));
                closeAllV2Overlays();
                QTRY_VERIFY(picker->done);
                chooseTarget(targetTable, targetId, 3);
                // The second line has 2 units, so moving it asks how many. The keypad is left
                // unanswered for its picture, and closing it stages nothing.
                click(QStringLiteral("transfer_source_1"));
                click(QStringLiteral("transfer_down_selected"));
                auto keypad = [&]() { QTRY_VERIFY(overlay()); };
                keypad();
                shot(QStringLiteral("transfer_keypad"));
                closeAllV2Overlays();
                QTRY_VERIFY(!overlay());
                click(QStringLiteral("transfer_source_0"));
                // Two of the 3 units of the first line, so the picture shows a line split between
                // source and target.
                PresentationTestHook::answerNext(2);
                click(QStringLiteral("transfer_down_selected"));
                QTRY_VERIFY(transferScreen()->staging().hasPending());
                click(QStringLiteral("transfer_staged_0"));
                shot(QStringLiteral("transfer_staged"));
                backToTables();
                QTRY_VERIFY(transfer->done);

                openSession(source);
                openDiscounts();
                shot(QStringLiteral("discounts"));
                // The flag is set by hand and the change announced, so the processing state stands
                // still for the picture; a real command would be applied within a moment.
                OrderSession::instance().activeOrder()->syncPending = true;
                Q_EMIT OrderSession::instance().changed();
                shot(QStringLiteral("discounts_processing"));
                backToTables();
            }
        }
        // Puts the theme and the window size back as initTestCase() set them.
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        app_->resize(1280, 800);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWorkflows)
#include "tst_workflows.moc"
