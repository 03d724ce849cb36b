/*
 * Runs the real application window against a back-office simulator and checks each action on both
 * sides: the widgets and session of the terminal, and the orders and print jobs the simulator
 * holds. initTestCase registers the terminal, signs an employee in and collects tables and dishes
 * that the tests share; init brings every test and data row back to an idle tables page. A test
 * creates a server order or builds local lines, opens them through the session and the order
 * route, acts with mouse and key events, then polls for a route, dialog or notice.
 * PresentationTestHook records the overlays that were presented and can answer one in advance, so
 * an answer has to be queued before the action that opens the overlay.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/nomenclature_barcodes_store.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/order_amounts.h"
#include "network/order_socket_service.h"
#include "shell/app_lifecycle.h"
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
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/dish_widget.h"
#include "ui/order/menu_cards.h"
#include "ui/order/menu_widget.h"
#include "ui/order/order_dishes_list_widget.h"
#include "ui/order/order_screen.h"
#include "ui/order/v2_order_guest_tabs.h"
#include "ui/order/v2_order_read_only_banner.h"
#include "ui/order/v2_order_totals.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/titled_header.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// A dish of the simulator's menu, as a waiter would pick it.
struct SimDish
{
    QString name;
    QString guid;
    // Ties a dish together across order lines, barcodes and the stop list, so the tests compare
    // dishes by this guid rather than by name.
    QString guidNomenclature;
    // Above zero for the dishes kept by loadReferences, so expected sums can be computed from it.
    double price = 0;
};

// A line of an order another terminal made: course 0 keeps it from the kitchen, so it is saved
// but not sent.
struct SimLine
{
    // An index into dishes_, not an identifier. A line therefore reads {dish, quantity, course}:
    // {5, 1, 0} is one unit of dishes_[5] in course 0, and {0, 1} leaves the course at 1.
    int dish = 0;
    double quantity = 1;
    int course = 1;
};

// Serves as the failure message of the notice checks, so that a failed run prints the notices that
// did appear.
QString noticeTexts()
{
    QStringList texts;
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice")) texts.append(o.text);
    }
    return texts.join(QLatin1Char('\n'));
}

// Compares the whole text for equality against the overlays the hook has recorded. A notice from
// an earlier step would match as well, so a test that needs a fresh one calls
// PresentationTestHook::reset() before it acts.
bool noticeShown(const QString& text)
{
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice") && o.text == text) return true;
    }
    return false;
}

// Dialogs are matched by title, whereas notices are matched by text; the wording inside a dialog
// is read with overlayText.
bool dialogShown(const QString& title)
{
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("dialog") && o.title == title) return true;
    }
    return false;
}

} // namespace

// The order screen driven as a waiter drives it, against the back-office simulator: lines by
// guest and course, quantities, saving online and offline, other terminals' changes, the locks,
// leaving, and the draft that survives a crash.
class TestOrderScreen : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    // Members are destroyed in reverse order, so an application still alive goes before this
    // directory and before the simulator declared above it. The draft test also puts the helper's
    // input files here.
    std::unique_ptr<test::TempDataDir> dir_;
    // Built late in initTestCase, once the fake platform, preferences and settings source are in
    // place. One window serves all tests.
    std::unique_ptr<MyApp> app_;
    // Set by signIn. Sessions are opened for this employee, and drafts are looked up under its id.
    Employee employee_;
    // Table number to the guid the simulator uses; simOrder needs it because its request names the
    // table by guid.
    QHash<int, QString> tableGuids_;
    // Plain dishes only, as filtered by loadReferences. The tests pick them by index 0 to 5, so
    // the order must not change during a run.
    QList<SimDish> dishes_;

    Navigator* nav() { return app_->navigator(); }
    SimulatorLauncher::Control control() { return sim_.control(); }
    OrderSession& session() { return OrderSession::instance(); }
    // The cast gives null while another page is on top, so QTRY_VERIFY(screen()) doubles as a wait
    // for the order page. It is evaluated anew on each call; a pointer kept from it does not
    // outlive the page.
    OrderScreen* screen() { return qobject_cast<OrderScreen*>(nav()->currentPage()); }
    OrderDishesListWidget* lines() { return screen() ? screen()->lineList() : nullptr; }
    // A null result past the last card ends the loops that walk the cards with "for (int i = 0;
    // card(i); ++i)".
    DishWidget* card(int i) { return lines() ? lines()->cardAt(i) : nullptr; }

    // Searches inside the order screen only, by object name and type; the type defaults to a
    // button, so labels and plain widgets need the template argument. Null means that the page is
    // not open or that no such child exists, and several tests rely on the latter to show that a
    // control is not offered.
    template <typename T = QAbstractButton> T* find(const QString& name)
    {
        return screen() ? screen()->findChild<T*>(name) : nullptr;
    }

    // A control of a dialog or sheet over the window.
    QAbstractButton* overlayButton(const QString& name)
    {
        // Dialogs belong to the window and not to the order screen, so the search starts at the
        // application. Controls with the same name may exist hidden, hence the visibility check
        // instead of taking the first match.
        for (QAbstractButton* b : app_->findChildren<QAbstractButton*>(name)) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    }

    // Text of the first visible dialog, or an empty string when none is open. Read it before
    // clicking the dialog's button, since the click closes the dialog.
    QString overlayText()
    {
        for (QLabel* l : app_->findChildren<QLabel*>(QStringLiteral("v2_dialog_text"))) {
            if (l->isVisible()) return l->text();
        }
        return {};
    }

    // A failed QVERIFY2 returns from this helper only: the failure is recorded, but the calling
    // test carries on with its next line. The text in "what" is therefore what identifies the
    // button in the log.
    void click(QAbstractButton* button, const char* what)
    {
        QVERIFY2(button, what);
        // A disabled button would swallow the click, and the failure would show up only as a
        // timeout in a later wait.
        QVERIFY2(button->isEnabled(), what);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Selects a line and returns once the list reports it as selected. The index counts the cards
    // now on screen, so it depends on the open guest tab and on the sorting, not on the position
    // in the session's list.
    void clickCard(int i)
    {
        DishWidget* c = card(i);
        QVERIFY2(c, qPrintable(QStringLiteral("card %1").arg(i)));
        // Clicks near the top left corner instead of the centre, which is the default point of
        // QTest::mouseClick.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(30, 18));
        // The card is looked up again on each poll, so the wait does not depend on the clicked
        // widget still being in the list.
        QTRY_VERIFY(card(i) && card(i)->data().selected);
    }

    // The controls exist only on the selected card, so the line must have been selected first, by
    // clickCard or by an action that selects it, such as plus on a saved line.
    void clickLineControl(int i, const QString& name)
    {
        DishWidget* c = card(i);
        QVERIFY(c);
        auto* button = c->findChild<QAbstractButton*>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisible(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Presses the keys by their object names, one per digit, then confirms. The buttons are not
    // checked for null, so the PIN page must already be showing; signIn waits for that.
    void enterPin(const QString& pin)
    {
        for (const QChar d : pin)
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
    }

    // Goes through the PIN page to the tables page and starts the background work a signed-in
    // terminal does. It is used at start-up and again after the draft test has killed its helper,
    // so it has to cope with a session that is still signed in.
    void signIn()
    {
        // A stored token means somebody is still signed in. On the first call there is none, and
        // the whole block is skipped.
        if (!Prefs::getString(PrefKeys::token).isEmpty()) {
            // The previous waiter signs out first, as on the tables screen: undelivered work and
            // drafts stay.
            OrderSocketService::instance().stopSession();
            // The server address and key are kept, so the terminal stays registered and can go
            // straight to the PIN page.
            Prefs::clearExcludingBaseUrlAndApiKey();
            // Set again after the preferences were cleared, so that the biometric prompt counts as
            // already shown and does not come up over the tables page.
            Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        }
        // Replaces the whole route stack, so the check after the login can demand that the tables
        // page is the only route left.
        nav()->pushNamedAndRemoveUntil(Routes::pin, QVariant());
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        enterPin(sim_.pinFor(QStringLiteral("ADMIN")));
        // The login asks the server, hence a limit longer than the default five seconds of
        // QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        employee_ = test::waitFor(DataManager().getCurrentEmployee());
        // What the tables screen does once signed in: the reference data follows the live channel
        // of this terminal.
        ReferenceRepository::instance().setDebounceForTest(std::chrono::milliseconds(50));
        // The 50 ms debounce set just above keeps pushed reference changes, such as a new
        // stop-list entry, from adding much to the tests' waits.
        ReferenceRepository::instance().start();
        // Must follow the login, because the session starts with the token that the login has just
        // stored.
        OrderSocketService::instance().startSession(Prefs::getString(PrefKeys::token));
    }

    // Fills two views of the same data. The repository and menu are refreshed as the application
    // sees them, while tableGuids_ and dishes_ come straight from the simulator, so that server
    // orders can be created without going through the code under test.
    void loadReferences()
    {
        test::waitFor(ReferenceRepository::instance().refreshAll());
        test::waitFor(DataManager().getMenu());
        tableGuids_.clear();
        for (const QJsonValue& t : control().get(QStringLiteral("references/tables")).array()) {
            const QJsonObject table = t.toObject();
            tableGuids_.insert(table.value(QStringLiteral("number")).toInt(),
                               table.value(QStringLiteral("guid")).toString());
        }
        dishes_.clear();
        for (const QJsonValue& d : control().get(QStringLiteral("dishes")).array()) {
            const QJsonObject dish = d.toObject();
            const QJsonObject traits = dish.value(QStringLiteral("productCharacteristicsDTO")).toObject();
            // Keeps only dishes that a tap can turn into a line directly: priced, without
            // modifiers, and neither excise nor specified goods. Excise goods would ask for a
            // stamp and stop a test that expects a line; scannableDish looks for those separately.
            if (dish.value(QStringLiteral("price")).toDouble() <= 0 ||
                dish.value(QStringLiteral("hasModifiers")).toBool() ||
                traits.value(QStringLiteral("isExcise")).toBool() ||
                traits.value(QStringLiteral("isSpecified")).toBool())
                continue;
            dishes_.append({dish.value(QStringLiteral("name")).toString(),
                            dish.value(QStringLiteral("guid")).toString(),
                            dish.value(QStringLiteral("guidNomenclature")).toString(),
                            dish.value(QStringLiteral("price")).toDouble()});
        }
        QVERIFY(tableGuids_.size() >= 10);
        // The tests use indexes up to 5, and QList::at with an index out of range aborts a debug
        // build, so a menu that is too small is reported here instead.
        QVERIFY(dishes_.size() >= 6);
    }

    // A line the waiter added on this terminal, not saved yet.
    OrderDish localLine(int dish, int guest = 1, int course = 1)
    {
        // Goes through OrderDish::fromMenuDish, the conversion from a menu dish to an order line,
        // instead of filling the line by hand. A test that changes the quantity or price
        // afterwards sets the sum too, as everyLayout does with price * 2.
        MenuDish m;
        m.name = dishes_.at(dish).name;
        m.guid = dishes_.at(dish).guid;
        m.guidNomenclature = dishes_.at(dish).guidNomenclature;
        m.price = dishes_.at(dish).price;
        m.isPiece = true;
        OrderDish line = OrderDish::fromMenuDish(m, guest);
        // The factory takes only the guest, so the course is set afterwards. Guest 0 stands for no
        // particular guest, and course 0 holds the line back from the kitchen.
        line.orderOfSubmission = course;
        return line;
    }

    // A new order needs the repository's full table object, not just the guid that simOrder sends.
    // An unknown number gives the placeholder and does not fail here.
    OrderTable table(int number)
    {
        const auto found = new_order_wizard::tableByNumber(ReferenceRepository::instance().tables(), number);
        return found ? *found : OrderTable::placeholder();
    }

    // Another terminal's order at the table, as the server holds it.
    qint64 simOrder(int tableNumber, QList<SimLine> lines, int guests = 2)
    {
        // Sends only guid, quantity and course for each line; the request carries no names or
        // prices.
        QJsonArray dishes;
        for (const SimLine& line : lines) {
            dishes.append(QJsonObject{{QStringLiteral("guidNomenclature"), dishes_.at(line.dish).guidNomenclature},
                                      {QStringLiteral("quantity"), line.quantity},
                                      {QStringLiteral("orderOfSubmission"), line.course}});
        }
        const QJsonObject created =
            control()
                .post(QStringLiteral("orders"), {{QStringLiteral("tableGuid"), tableGuids_.value(tableNumber)},
                                                 {QStringLiteral("numberOfClients"), guests},
                                                 {QStringLiteral("dishes"), dishes}})
                .object();
        // A reply without an id yields 0, so a refused request shows up in the calls that use the
        // id.
        return created.value(QStringLiteral("id")).toInteger();
    }

    // Loads the order through the application's own repository, giving the OrderDetails that the
    // session expects; simRecord gives the raw server record for checking results.
    OrderDetails fetch(qint64 id) { return test::waitFor(OrderRepository::instance().fetchOrderDetails(id)); }

    // Requests the list on every call, so it can be polled. An empty object means the server no
    // longer has the order, which the deletion test waits for.
    QJsonObject simRecord(qint64 id)
    {
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) return v.toObject();
        }
        return {};
    }

    // guidClient is already present on a new order before its first save, so it finds the order
    // whatever id the server gave it. Returning a list and not the first match is what lets a test
    // notice that one order was stored twice.
    QList<QJsonObject> simOrdersWithClient(const QString& guidClient)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("guidClient")).toString() == guidClient) out.append(v.toObject());
        }
        return out;
    }

    // What the tables screen does to open an order: the session takes it, then "/order".
    void openOrder(const OrderDetails& order, QList<OrderDish> localLines = {})
    {
        // The session must accept the order before the page is pushed, because the page is given
        // the session's active order.
        QVERIFY(session().openExisting(order, employee_));
        if (!localLines.isEmpty()) {
            for (const OrderDish& line : localLines)
                session().activeOrder()->dishes.append(line);
            // Lines appended directly to the order do not count as an edit by themselves. Marking
            // the session dirty makes the save button available and lets the draft be written.
            session().markDirty();
        }
        // QVariant::fromValue takes a copy of the active order at this point, so the local lines
        // have to be in the session before the push.
        nav()->pushNamed(Routes::order, QVariant::fromValue(*session().active()));
        QTRY_VERIFY(screen());
        QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
    }

    // A new order of the wizard, with the lines the waiter added.
    void openNewOrder(int tableNumber, QList<OrderDish> localLines, int guests = 2)
    {
        // Starts an order the server does not know yet, which the table and number of guests
        // complete in place of the wizard pages.
        QVERIFY(session().begin(employee_));
        session().activeOrder()->table = table(tableNumber);
        session().activeOrder()->numberOfClients = guests;
        for (const OrderDish& line : localLines)
            session().activeOrder()->dishes.append(line);
        // An order without lines is left clean. The tests of the empty order count on that:
        // leaving it must bring up the question about an order with no items, not the one about
        // unsaved changes.
        if (!localLines.isEmpty()) session().markDirty();
        nav()->pushNamed(Routes::order, QVariant::fromValue(*session().active()));
        QTRY_VERIFY(screen());
    }

    // Names from top to bottom as the list draws them, so a comparison checks sorting and the
    // guest filter together. Use it with QTRY_COMPARE after a change of tab or lines.
    QStringList shownNames()
    {
        QStringList names;
        for (int i = 0; card(i); ++i)
            names.append(card(i)->data().line.name);
        return names;
    }

    // Titles of the sections now shown, in order. It uses the list without a null check, so the
    // order screen must be open.
    QStringList sectionTitles()
    {
        QStringList titles;
        for (OrderSectionHeader* h : lines()->sectionHeaders())
            titles.append(h->title());
        return titles;
    }

    // Types the text key by key, as a keyboard with a Ukrainian layout sends it (QTest's own
    // typing knows only ASCII).
    void typeText(QWidget* field, const QString& text)
    {
        // The waiter taps the field first; without the focus the keys are a barcode scanner's.
        app_->activateWindow();
        QTest::mouseClick(field, Qt::LeftButton);
        // A widget gets keyboard focus only in an active window, which is why the window is
        // activated above; typing before this wait is over would send the keys elsewhere.
        QTRY_VERIFY(field->hasFocus());
        // The character travels as the text of the event, which is what a text field inserts; the
        // key code is left as Key_unknown because Cyrillic letters have no matching QTest key.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // A dish card of the menu on screen, tapped as a waiter taps it.
    void tapMenuDish(const QString& name)
    {
        // Finds a dish by its exact name among the cards the catalogue shows. The dish may have to
        // be searched for first, because a card that is not shown is not found and the wait then
        // fails.
        MenuWidget* menu = screen()->menu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isLoaded());
        auto* view = menu->findChild<MenuCatalogView*>(QStringLiteral("menu_catalog"));
        QVERIFY(view);
        MenuDishCard* found = nullptr;
        // The cards are collected again on each poll, since the catalogue may still be filtering
        // after the typing.
        QTRY_VERIFY([&]() {
            for (MenuDishCard* card : view->shownDishCards()) {
                if (card->node()->name == name && card->isVisible()) found = card;
            }
            return found != nullptr;
        }());
        // If the wait above fails, the macro returns before this line, so "found" is not null
        // here.
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // An order command as the waiter reaches it: in the command bar, else behind "more".
    void orderAction(const QString& id)
    {
        // The wide layout has the commands in its bar, the compact one only behind "more", so a
        // test can call this without knowing the window size. The entry in the sheet has the same
        // id with the prefix "order_more_".
        auto* direct = find(QStringLiteral("order_action_%1").arg(id));
        if (direct && direct->isVisible()) {
            click(direct, qPrintable(id));
            return;
        }
        click(find(QStringLiteral("order_more")), "more");
        // The sheet opens asynchronously; its entry is found through the window because the sheet
        // is not a child of the order screen.
        QTRY_VERIFY(overlayButton(QStringLiteral("order_more_%1").arg(id)));
        click(overlayButton(QStringLiteral("order_more_%1").arg(id)), qPrintable(id));
    }

    // A menu is recorded with its subtitle in the text field of the overlay, so both parts of the
    // heading can be checked after the menu has closed.
    bool menuShown(const QString& title, const QString& subtitle)
    {
        for (const PresentedOverlay& o : PresentationTestHook::presented()) {
            if (o.kind == QLatin1String("menu") && o.title == title && o.text == subtitle) return true;
        }
        return false;
    }

    // Returns an empty string while there is no save button, so a poll can start before the page
    // is ready.
    QString saveText()
    {
        auto* save = find(QStringLiteral("order_save"));
        return save ? save->text() : QString();
    }

    // Also false when the button does not exist; "!saveEnabled()" alone does not prove that the
    // button is shown.
    bool saveEnabled()
    {
        auto* save = find(QStringLiteral("order_save"));
        return save && save->isEnabled();
    }

    // Puts the shared application into a known state between tests: no dialog, no active order,
    // only the tables page, no injected fault and no recorded overlay. It must work after a test
    // that stopped halfway, so it does not assume which page is open.
    void backToTables()
    {
        // Dialogs left open by a failed check go first.
        for (auto* overlay : app_->findChildren<V2DialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
            overlay->close(QVariant());
        // Gives the event loop a turn to finish closing the overlays before the session and the
        // page under them go.
        QTest::qWait(10);
        // An order still active would otherwise carry over into the next test, where begin or
        // openExisting expects to start another one.
        if (session().active()) test::waitFor(session().discard());
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QTRY_VERIFY(!session().active());
        // A fault injected with "times" -1 does not run out by itself, so a test that failed
        // before removing it would cut off every later save.
        control().clearFaults();
        // Done last, so that overlays presented while leaving are forgotten too and cannot satisfy
        // a check of the next test.
        PresentationTestHook::reset();
    }

    // The width decides between the wide and the compact layout, so the wait makes sure the new
    // size has arrived before a page is opened or examined.
    void resize(int w, int h)
    {
        app_->resize(w, h);
        QTRY_COMPARE(app_->width(), w);
        QTest::qWait(20);
    }

    // Saves a picture of the window when ZARN_SCREENSHOTS names a folder and otherwise returns at
    // once, so ordinary runs do not pay for the settling time.
    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(400); // notices and scrolls settle
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        // Size and palette are part of the name so that the rows of a data-driven test do not
        // overwrite each other: "screen" at 600 by 900 in the dark palette becomes
        // order_screen_600x900_dark.png.
        const QString file = QStringLiteral("order_%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

private Q_SLOTS:
    // Runs once. The simulator comes first because its address and key are typed into the
    // registration page, and the global state is reset before MyApp is built, because the
    // application reads it while starting. A failure here makes Qt Test skip all the tests.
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
        // With the preferences reset there is no registration to continue from, so the application
        // has to open on this page.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // signIn sets this mark only when it signs a previous user out, which does not happen on
        // the first call, so it is set here.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        signIn();
        // The precheck test cancels a precheck, which the screen offers to an administrator, so
        // the account behind the PIN must have that role.
        QVERIFY(employee_.isStrictAdmin());
        // Needs the signed-in session, since the repository loads its data from the server.
        loadReferences();
    }

    // Qt Test calls this before every test and every data row, so a row that changed the size or
    // palette cannot influence the next one. The window is back at its wide size before the page
    // is left.
    void init()
    {
        resize(1280, 800);
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        backToTables();
    }

    // The order is dropped and the live channel stopped while the application still exists; only
    // then is the window destroyed and the preferences reset.
    void cleanupTestCase()
    {
        if (session().active()) test::waitFor(session().discard());
        OrderSocketService::instance().stopSession();
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- Lines ----

    void linesByGuestAndCourse()
    {
        // The lines are added out of order on purpose of the check: dishes 0 and 2 go to course 2,
        // 1 and 5 to course 1, 3 to course 0, and 4 is for takeaway.
        OrderDish away = localLine(4, 1, 1);
        away.takeaway = true;
        openNewOrder(
            5,
            {localLine(0, 1, 2), localLine(1, 2, 1), localLine(2, 3, 2), away, localLine(3, 2, 0), localLine(5, 0, 1)},
            3);
        const QString c1 = dishes_.at(1).name, c1b = dishes_.at(5).name, c2 = dishes_.at(0).name,
                      c2b = dishes_.at(2).name, held = dishes_.at(3).name, takeaway = dishes_.at(4).name;
        // Sections come in the order course 1, course 2, takeaway, held, and lines keep their
        // insertion order inside a section: 1 before 5, then 0 before 2, then 4, then 3. The
        // takeaway line leaves course 1 although its course number is 1.
        QTRY_COMPARE(shownNames(), (QStringList{c1, c1b, c2, c2b, takeaway, held}));
        QCOMPARE(sectionTitles(), (QStringList{QStringLiteral("Подача 1"), QStringLiteral("Подача 2"),
                                               QStringLiteral("На виніс"), QStringLiteral("Відкладені")}));
        QCOMPARE(find<TitledHeader>(QStringLiteral("titled_header"))->title(), QStringLiteral("Стіл 5"));
        QCOMPARE(find<TitledHeader>(QStringLiteral("titled_header"))->subtitle(),
                 QStringLiteral("Новий · щойно створений"));

        // Guest tabs: "Всі" and one per guest; a tab shows that guest's lines only.
        auto* tabs = find<V2OrderGuestTabs>(QStringLiteral("order_guest_tabs"));
        // The number of tabs follows numberOfClients, which is 3 here, and not the guests that
        // happen to have lines.
        QCOMPARE(tabs->guestCount(), 3);
        QVERIFY(find(QStringLiteral("order_guest_tab_3")));
        QVERIFY(!find(QStringLiteral("order_guest_tab_4")));
        click(find(QStringLiteral("order_guest_tab_2")), "guest 2");
        // Guest 2 has dish 1 in course 1 and dish 3 held back. The line without a guest, dish 5,
        // is not repeated under a guest's tab.
        QTRY_COMPARE(shownNames(), (QStringList{c1, held}));
        QCOMPARE(sectionTitles(), (QStringList{QStringLiteral("Подача 1"), QStringLiteral("Відкладені")}));
        QVERIFY(find(QStringLiteral("order_guest_tab_2"))->isChecked());
        QVERIFY(!find(QStringLiteral("order_guest_tab_0"))->isChecked());
        click(find(QStringLiteral("order_guest_tab_0")), "all guests");
        QTRY_COMPARE(shownNames().size(), 6);

        // A card shows its guest, its amount, and its controls once selected.
        QVERIFY(card(2)->shownTexts().contains(QStringLiteral("Гість 1")));
        // Card 1 is dish 5, added with guest 0, so it must carry no guest label at all.
        QVERIFY(!card(1)->shownTexts().join(QLatin1Char('|')).contains(QStringLiteral("Гість")));
        clickCard(0);
        for (const char* name : {"order_line_minus", "order_line_quantity", "order_line_plus", "order_line_delete"})
            QVERIFY2(card(0)->findChild<QAbstractButton*>(QLatin1String(name)), name);
        // Controls belong to the selected card only, which is the rule clickLineControl builds on.
        QVERIFY(!card(1)->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")));
        // A tap between the cards clears the selection.
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, QPoint(5, lines()->viewport()->height() - 5));
        // The click above lands in the bottom left corner of the viewport; -1 is the index for
        // "nothing selected".
        QTRY_COMPARE(screen()->selectedIndex(), -1);
    }

    // Follows one dish through all the ways of changing a quantity. The saved line never changes;
    // the extra units gather in one unsaved line, whose quantity goes 1, 2, 3 by plus, 5 by
    // keypad, 4 by minus, and ends with delete.
    void quantitiesMergeAndSplit()
    {
        // A line already sent to the kitchen and a saved one held back from it.
        const qint64 id = simOrder(6, {{1, 1, 1}, {0, 1, 0}});
        openOrder(fetch(id));
        const QString soup = dishes_.at(0).name;
        // The held line is shown above the one already sent, although the server order lists them
        // the other way round.
        QTRY_COMPARE(shownNames(), (QStringList{soup, dishes_.at(1).name}));
        QCOMPARE(sectionTitles(), (QStringList{QStringLiteral("Відкладені"), QStringLiteral("Відправлені на кухню")}));
        // Nothing has been edited yet, so there is nothing to save.
        QVERIFY(!saveEnabled());
        QCOMPARE(find<TitledHeader>(QStringLiteral("titled_header"))->subtitle(),
                 QStringLiteral("№ %1 · 2 гості").arg(fetch(id).number));
        QCOMPARE(card(1)->data().line.printed, true);

        // The sent line shows no controls at all.
        clickCard(1);
        QVERIFY(!card(1)->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")));
        // The saved line shows its quantity and plus only; plus makes a new unsaved line.
        clickCard(0);
        QVERIFY(card(0)->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")));
        QVERIFY(!card(0)->findChild<QAbstractButton*>(QStringLiteral("order_line_minus")));
        QVERIFY(!card(0)->findChild<QAbstractButton*>(QStringLiteral("order_line_delete")));
        clickLineControl(0, QStringLiteral("order_line_plus"));
        // Two saved lines and one new: a saved line cannot be counted up, so plus puts the extra
        // unit beside it.
        QTRY_COMPARE(session().active()->dishes.size(), 3);
        // Searches anew on each call and returns a pointer into the session's list, which further
        // edits may move; use the result at once and do not keep it.
        const auto unsavedSoup = [this]() -> const OrderDish* {
            for (const OrderDish& d : session().active()->dishes) {
                if (!d.isSaved) return &d;
            }
            return nullptr;
        };
        QVERIFY(unsavedSoup());
        QCOMPARE(unsavedSoup()->quantity, 1.0);
        QCOMPARE(unsavedSoup()->guidNomenclature, dishes_.at(0).guidNomenclature);
        QVERIFY(screen()->isChanged());
        QVERIFY(saveEnabled());
        // The new line is the selected one; plus again counts it up instead of making a fourth line.
        QTRY_VERIFY(screen()->selectedLine() && !screen()->selectedLine()->isSaved);
        clickLineControl(screen()->selectedIndex(), QStringLiteral("order_line_plus"));
        QTRY_COMPARE(unsavedSoup()->quantity, 2.0);
        QCOMPARE(session().active()->dishes.size(), 3);
        // Plus on the saved line again: the new unit joins the unsaved line of the same dish.
        int saved = -1;
        for (int i = 0; card(i); ++i) {
            if (card(i)->data().line.isSaved && !card(i)->data().line.printed) saved = i;
        }
        QVERIFY(saved >= 0);
        clickCard(saved);
        clickLineControl(saved, QStringLiteral("order_line_plus"));
        // The unit is added to the existing unsaved line, 2 to 3, and the number of lines stays at
        // three.
        QTRY_COMPARE(unsavedSoup()->quantity, 3.0);
        QCOMPARE(session().active()->dishes.size(), 3);

        // The quantity typed on the keypad, as a waiter types it.
        QTRY_VERIFY(screen()->selectedLine() && !screen()->selectedLine()->isSaved);
        clickLineControl(screen()->selectedIndex(), QStringLiteral("order_line_quantity"));
        QTRY_VERIFY(overlayButton(QStringLiteral("quantity_keypad_ok")));
        // The first digit replaces the quantity shown instead of being appended to it: with 3 on
        // the line, pressing 5 must give 5 and not 35.
        click(overlayButton(QStringLiteral("v2_key_5")), "5");
        click(overlayButton(QStringLiteral("quantity_keypad_ok")), "ok");
        QTRY_COMPARE(unsavedSoup()->quantity, 5.0);
        // The sum is stored with the line and has to follow the typed quantity: five units at the
        // menu price.
        QCOMPARE(unsavedSoup()->sum, 5 * dishes_.at(0).price);
        // Minus, then delete: the unsaved line goes, the saved ones stay.
        clickLineControl(screen()->selectedIndex(), QStringLiteral("order_line_minus"));
        QTRY_COMPARE(unsavedSoup()->quantity, 4.0);
        clickLineControl(screen()->selectedIndex(), QStringLiteral("order_line_delete"));
        QTRY_COMPARE(session().active()->dishes.size(), 2);
        QVERIFY(!unsavedSoup());
        // The deleted line was the selected one; the selection is cleared and does not pass to a
        // neighbour.
        QCOMPARE(screen()->selectedIndex(), -1);
    }

    // The same dish in two courses stays two lines. Minus on the line of course 1, which has a
    // quantity of 1, takes it to zero and so removes it.
    void decrementToZeroRemovesAndMovingCourseMerges()
    {
        openNewOrder(7, {localLine(1, 1, 1), localLine(1, 1, 2)});
        QTRY_COMPARE(shownNames().size(), 2);
        clickCard(0);
        clickLineControl(0, QStringLiteral("order_line_minus"));
        QTRY_COMPARE(shownNames().size(), 1);
        // What remains is the line of course 2, which shows that the right one of two lines with
        // the same dish was removed.
        QCOMPARE(session().active()->dishes.at(0).orderOfSubmission, 2.0);
        QCOMPARE(screen()->selectedIndex(), -1);
    }

    // Compares the texts on screen with calculateOrderAmounts, the calculation of the model, so it
    // checks that label, chips and model agree and that an edit reaches them, not the arithmetic
    // itself.
    void totalsAndSaveLabelFollowTheAmounts()
    {
        OrderDish a = localLine(0, 1, 1);
        OrderDish b = localLine(1, 1, 1);
        openNewOrder(8, {a, b});
        OrderDetails* order = session().activeOrder();
        order->servicePercent = 10;
        order->amountDiscountDocument = 5;
        // The amounts were written straight into the order, so the session has to be told before
        // the screen draws them again.
        session().touch();
        const OrderAmounts amounts = calculateOrderAmounts(*order, SettingsManager().getServiceRoundingMethod(), true);
        QTRY_COMPARE(saveText(), QStringLiteral("Зберегти · %1 ₴").arg(money::formatKopecks(amounts.totalKopecks())));
        const QStringList chips = find<V2OrderTotals>(QStringLiteral("order_totals"))->chipTexts();
        // One chip for the discount and one for the service fee, in that order.
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(0), QStringLiteral("Знижка −5.00 ₴"));
        QCOMPARE(chips.at(1),
                 QStringLiteral("Обслуговування 10%: %1 ₴").arg(money::formatKopecks(amounts.serviceFeeKopecks)));
        // One more unit: the total and the fee follow at once.
        clickCard(0);
        clickLineControl(0, QStringLiteral("order_line_plus"));
        const OrderAmounts after =
            calculateOrderAmounts(*session().active(), SettingsManager().getServiceRoundingMethod(), true);
        // Makes sure the extra unit did raise the total; otherwise the comparison after it would
        // also pass with a label that never changed.
        QVERIFY(after.totalKopecks() > amounts.totalKopecks());
        QTRY_COMPARE(saveText(), QStringLiteral("Зберегти · %1 ₴").arg(money::formatKopecks(after.totalKopecks())));
    }

    // 0.345 kg at 29.00 typed on the keypad: the line, the footer and what the server stores all
    // say 10.01 (the line showed 10.00, the footer 10.01, the body carried 10.004999999999999).
    void weighedLineIsPricedInWholeKopecks()
    {
        OrderDish weighed = localLine(0, 1, 1);
        // Price and sum are both replaced, because the line was already built with the menu's
        // price. 29 times 0.345 is 10.005, exactly half a kopeck between 10.00 and 10.01, where a
        // rounding error of binary fractions decides the result.
        weighed.price = 29;
        weighed.sum = 29;
        openNewOrder(22, {weighed});
        // Copied now, because the session no longer has an active order once the save has led back
        // to the tables page.
        const QString guidClient = *session().active()->guidClient;
        QTRY_COMPARE(shownNames().size(), 1);
        clickCard(0);
        clickLineControl(0, QStringLiteral("order_line_quantity"));
        QTRY_VERIFY(overlayButton(QStringLiteral("quantity_keypad_ok")));
        // The keys spell 0.345; the decimal point has its own key name.
        for (const QString& key : {QStringLiteral("0"), QStringLiteral("point"), QStringLiteral("3"),
                                   QStringLiteral("4"), QStringLiteral("5")})
            click(overlayButton(QStringLiteral("v2_key_") + key), "key");
        click(overlayButton(QStringLiteral("quantity_keypad_ok")), "ok");
        QTRY_COMPARE(session().active()->dishes.at(0).quantity, 0.345);
        QTRY_VERIFY(card(0)->shownTexts().contains(QStringLiteral("10.01 ₴")));
        QTRY_COMPARE(saveText(), QStringLiteral("Зберегти · 10.01 ₴"));
        shot(QStringLiteral("weighed_line"));
        click(find(QStringLiteral("order_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        const QList<QJsonObject> stored = simOrdersWithClient(guidClient);
        QCOMPARE(stored.size(), 1);
        const QJsonArray lines = stored.at(0).value(QStringLiteral("orderNomenclature")).toArray();
        QCOMPARE(lines.size(), 1);
        // The server's record is checked as well, since the rounded value has to be in the request
        // and not only in the labels.
        QCOMPARE(lines.at(0).toObject().value(QStringLiteral("sum")).toDouble(), 10.01);
    }

    // A guest's tab without lines says so, on every window size, with the way back to all lines.
    void guestTabWithoutLinesSaysSoAndLeadsBackToAll_data()
    {
        // Qt Test runs the test once for each row and matches columns by name, so the names here
        // must equal those in QFETCH.
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("compact") << QSize(600, 900);
    }
    void guestTabWithoutLinesSaysSoAndLeadsBackToAll()
    {
        QFETCH(QSize, size);
        resize(size.width(), size.height());
        // Four guests, with lines for guests 1, 2 and 4, so that guest 3 has a tab but no line.
        openNewOrder(4, {localLine(0, 1, 1), localLine(2, 2, 1), localLine(3, 4, 1)}, 4);
        QTRY_COMPARE(shownNames().size(), 3);
        // The widget is kept for the whole test: it exists from the start and is shown or hidden,
        // not created when needed.
        auto* empty = find<QWidget>(QStringLiteral("order_empty_state"));
        QVERIFY(!empty->isVisible());

        click(find(QStringLiteral("order_guest_tab_3")), "guest 3");
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(find<QLabel>(QStringLiteral("order_empty_title"))->text(), QStringLiteral("У гостя 3 ще немає страв"));
        // The message takes the place of the list, which is hidden while there is nothing in it.
        QVERIFY(!lines()->isVisible());
        QAbstractButton* all = find(QStringLiteral("order_empty_show_all"));
        QVERIFY(all && all->isVisible() && all->isEnabled());
        shot(QStringLiteral("guest_without_lines"));

        // Another guest's tab with a line shows it; the empty one leads back to all of them.
        click(find(QStringLiteral("order_guest_tab_4")), "guest 4");
        QTRY_COMPARE(shownNames(), QStringList{dishes_.at(3).name});
        QVERIFY(!empty->isVisible());
        click(find(QStringLiteral("order_guest_tab_3")), "guest 3");
        QTRY_VERIFY(empty->isVisible());
        click(find(QStringLiteral("order_empty_show_all")), "all guests");
        QTRY_COMPARE(shownNames().size(), 3);
        // The button in the message must also move the checked tab, so that tabs and lines do not
        // disagree.
        QVERIFY(find(QStringLiteral("order_guest_tab_0"))->isChecked());
        QVERIFY(!empty->isVisible());
    }

    // Covers the wide layout, where the menu stands beside the lines: adding by search, merging of
    // equal lines, Escape, and the refusal of a dish on the stop list.
    void dishesAddedFromTheMenuBesideTheLines()
    {
        openNewOrder(14, {}, 2);
        QTRY_VERIFY(find<QWidget>(QStringLiteral("order_empty_state"))->isVisible());
        // Guest 2's tab, then the dish found by name in the menu beside the lines.
        click(find(QStringLiteral("order_guest_tab_2")), "guest 2");
        MenuWidget* menu = screen()->menu();
        QVERIFY(menu && menu->isVisible());
        // The catalogue loads on its own after the page opens; typing waits for it so that the
        // search has something to filter.
        QTRY_VERIFY(menu->isLoaded());
        const SimDish& dish = dishes_.at(3);
        typeText(menu->searchField(), dish.name);
        tapMenuDish(dish.name);
        QTRY_COMPARE(shownNames(), QStringList{dish.name});
        // A dish taken from the menu goes to the guest whose tab is open, here guest 2.
        QCOMPARE(card(0)->data().line.clientsNumber, 2);
        QVERIFY(card(0)->data().selected);
        QVERIFY(screen()->isChanged());
        QVERIFY(session().isDirty());
        // The same dish again for the same guest and course: one line of two.
        tapMenuDish(dish.name);
        // Dish, guest and course are equal, so the unit is added to the line and no second line
        // appears.
        QTRY_COMPARE(card(0)->data().line.quantity, 2.0);
        QCOMPARE(session().active()->dishes.size(), 1);
        QTRY_COMPARE(saveText(), QStringLiteral("Зберегти · %1 ₴").arg(order_screen::formatMoney(2 * dish.price)));
        // Escape clears the menu's search before it would ask to leave.
        QTest::keyClick(screen(), Qt::Key_Escape);
        // The first Escape is used up by the search. The route and the absent exit dialog show
        // that it did not reach the question about leaving as well.
        QTRY_VERIFY(!menu->isSearching());
        QCOMPARE(nav()->currentRouteName(), Routes::order);
        QVERIFY(!overlayButton(QStringLiteral("order_exit_save")));
        // The dish goes on the stop list on the back office: one more unit is refused here.
        QCOMPARE(control()
                     .post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), dish.guidNomenclature}})
                     .status,
                 200);
        // The entry travels from the back office to the terminal, so the test waits until the
        // screen's own list has it; before that, plus would still be accepted.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                for (const WhiteBlackListItem& item : screen()->stopList()) {
                    if (item.guidNomenclature == dish.guidNomenclature) return true;
                }
                return false;
            }(),
            10000);
        clickLineControl(0, QStringLiteral("order_line_plus"));
        QTRY_VERIFY(noticeShown(QStringLiteral("Позиція знаходиться у стоп-листі")));
        // The refusal must leave the line as it was, at two units.
        QCOMPARE(card(0)->data().line.quantity, 2.0);
        // init does not touch the stop list, so the entry is removed here; otherwise later tests
        // could not add dishes_[3].
        control().del(QStringLiteral("stop-list/%1").arg(dish.guidNomenclature));
    }

    // In the compact layout the menu is a sheet over the lines, reached here from the button of
    // the empty state.
    void dishesAddedFromTheCompactMenuSheet()
    {
        resize(600, 900);
        openNewOrder(15, {}, 1);
        QTRY_VERIFY(find(QStringLiteral("order_empty_add")) && find(QStringLiteral("order_empty_add"))->isVisible());
        click(find(QStringLiteral("order_empty_add")), "add a dish");
        QTRY_VERIFY(screen()->isMenuExpanded());
        MenuWidget* menu = screen()->menu();
        QVERIFY(menu);
        const SimDish& dish = dishes_.at(1);
        typeText(menu->searchField(), dish.name);
        tapMenuDish(dish.name);
        QTRY_COMPARE(shownNames(), QStringList{dish.name});
        QCOMPARE(card(0)->data().line.clientsNumber, 0); // the tab "Всі": no particular guest
        // A tap on the lines outside the cards closes the sheet.
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, QPoint(5, 5 + card(0)->height() + 40));
        // The click above is aimed 45 pixels plus one card height below the top, past the only
        // card, so it counts as a tap outside the cards.
        QTRY_VERIFY(!screen()->isMenuExpanded());
        QVERIFY(lines()->floatingMenuButton()->isVisible());
    }

    // A dish of the simulator's menu with its barcode: a piece dish, or bottled excise goods that
    // need a stamp and the bottle's barcode for every unit.
    std::pair<QJsonObject, QString> scannableDish(bool stamped)
    {
        // Barcodes come as a reference of their own, keyed by guidNomenclature, so they are
        // collected first and then joined to the dishes. The first barcode of each entry is
        // enough.
        QHash<QString, QString> codes;
        for (const QJsonValue& v : control().get(QStringLiteral("references/nomenclatureBarcodes")).array()) {
            const QJsonObject entry = v.toObject();
            const QJsonArray list = entry.value(QStringLiteral("barcodes")).toArray();
            if (!list.isEmpty())
                codes.insert(entry.value(QStringLiteral("guidNomenclature")).toString(), list.first().toString());
        }
        for (const QJsonValue& d : control().get(QStringLiteral("dishes")).array()) {
            const QJsonObject dish = d.toObject();
            const QJsonObject traits = dish.value(QStringLiteral("productCharacteristicsDTO")).toObject();
            const QString code = codes.value(dish.value(QStringLiteral("guidNomenclature")).toString());
            // Dishes without a barcode, with modifiers, specified or without a price are passed
            // over, because a scan of them would not lead straight to a line or a stamp dialog.
            if (code.isEmpty() || dish.value(QStringLiteral("hasModifiers")).toBool() ||
                traits.value(QStringLiteral("isSpecified")).toBool() ||
                dish.value(QStringLiteral("price")).toDouble() <= 0)
                continue;
            // Both traits are needed for the stamp dialog: being excise goods and requesting the
            // mark.
            const bool bottle = traits.value(QStringLiteral("isExcise")).toBool() &&
                                traits.value(QStringLiteral("requestExciseMarkBarcode")).toBool();
            if (bottle == stamped) return {dish, code};
        }
        // No dish fits: the pair is empty, and the caller reports that through its check of the
        // code.
        return {};
    }

    // Asks the terminal's copy of the stop list, not the simulator's, because that copy decides
    // whether a dish is refused.
    bool stopListed(const QString& guidNomenclature)
    {
        for (const WhiteBlackListItem& item : screen()->stopList()) {
            if (item.guidNomenclature == guidNomenclature) return true;
        }
        return false;
    }

    // "Додано" answers what the order screen did with the scanned dish, not that the menu handed
    // it over: a refusal, a lock or a stamp dialog closed without a stamp adds nothing.
    void scannedDishIsReportedAddedOnlyWhenAdded_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("refusal");
        // An empty obstacle means a plain new order with nothing in the way.
        QTest::newRow("added") << false << QString() << true << QString();
        QTest::newRow("stop list") << false << QStringLiteral("stop list") << false
                                   << QStringLiteral("Позиція знаходиться у стоп-листі");
        QTest::newRow("precheck lock") << false << QStringLiteral("precheck") << false
                                       << QStringLiteral("Зроблено Пречек — редагування лише через адміністратора");
        QTest::newRow("save running") << false << QStringLiteral("saving") << false
                                      << QStringLiteral("Зачекайте — замовлення зберігається");
        QTest::newRow("stamp given") << true << QString() << true << QString();
        // Closing the stamp dialog is the waiter's own choice, so the row expects no refusal
        // notice; that the dialog was presented is checked instead.
        QTest::newRow("stamp dialog cancelled") << true << QStringLiteral("cancel") << false << QString();
    }

    // Each row sets up its obstacle, scans the same kind of code and compares the number of lines
    // with linesBefore. The set-up has to be finished before the code is typed, or the scan would
    // run into an order that is not blocked yet.
    void scannedDishIsReportedAddedOnlyWhenAdded()
    {
        QFETCH(bool, stamped);
        QFETCH(QString, obstacle);
        QFETCH(bool, added);
        QFETCH(QString, refusal);
        const auto [dish, code] = scannableDish(stamped);
        QVERIFY2(!code.isEmpty(), "a dish with a barcode");
        const QString name = dish.value(QStringLiteral("name")).toString();
        const QString guidNomenclature = dish.value(QStringLiteral("guidNomenclature")).toString();
        // The barcode table of the terminal is loaded in the background; without this wait the
        // code might not be known when it is scanned.
        QTRY_VERIFY_WITH_TIMEOUT(NomenclatureBarcodesStore::instance().lookup(code) == guidNomenclature, 10000);

        qsizetype linesBefore = 0;
        if (obstacle == QLatin1String("precheck")) {
            const qint64 id = simOrder(23, {{1, 1, 1}});
            OrderDetails order = fetch(id);
            // The mark is set on the fetched copy only. The screen takes its lock from the order
            // it is opened with, so the server order does not need a printed precheck.
            order.isPrinted = true;
            openOrder(order);
            linesBefore = session().active()->dishes.size();
        } else if (obstacle == QLatin1String("saving")) {
            // The save of a changed order waits for the server's answer while the code comes.
            const qint64 id = simOrder(5, {{1, 1, 1}});
            openOrder(fetch(id), {localLine(0, 1, 1)});
            linesBefore = session().active()->dishes.size();
            QTRY_VERIFY(saveEnabled());
            // Holds back one answer to the update for three seconds, which keeps the session in
            // its saving state while the code is typed and confirmed.
            control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                                   {QStringLiteral("delayMs"), 3000},
                                   {QStringLiteral("times"), 1}});
            click(find(QStringLiteral("order_save")), "save");
            // The code may only be entered once the save is really under way.
            QTRY_VERIFY(session().isSaving());
        } else {
            openNewOrder(16, {}, 2);
        }
        // The dish is freed again however the row ends (twice on success: the second finds nothing).
        const auto unlist = qScopeGuard([this, guidNomenclature, obstacle]() {
            if (obstacle == QLatin1String("stop list"))
                control().del(QStringLiteral("stop-list/%1").arg(guidNomenclature));
        });
        if (obstacle == QLatin1String("stop list")) {
            QCOMPARE(control()
                         .post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), guidNomenclature}})
                         .status,
                     200);
            // The dish must be on the terminal's list before the scan, otherwise it would simply
            // be added.
            QTRY_VERIFY_WITH_TIMEOUT(stopListed(guidNomenclature), 10000);
        }
        if (stamped) {
            // Queued before the scan, since the hook answers the dialog as it opens. An empty
            // QVariant is the dialog closed without a result; the map is a bottle's barcode with
            // its stamp.
            PresentationTestHook::answerNext(
                obstacle == QLatin1String("cancel")
                    ? QVariant()
                    : QVariant(QVariantMap{{QStringLiteral("barcode"), code},
                                           {QStringLiteral("mark"), QStringLiteral("SCAN000001")}}));
        }
        MenuWidget* menu = screen()->menu();
        QVERIFY(menu && menu->isVisible());
        QTRY_VERIFY(menu->isLoaded());
        typeText(menu->searchField(), code);
        // A scanned code arrives as typed characters followed by Return, which is reproduced here
        // in the menu's search field.
        QTest::keyClick(menu->searchField(), Qt::Key_Return);

        const QString addedNotice = QStringLiteral("Додано: %1").arg(name);
        if (added) {
            QTRY_VERIFY2(noticeShown(addedNotice), qPrintable(noticeTexts()));
            QCOMPARE(session().active()->dishes.size(), linesBefore + 1);
            QCOMPARE(session().active()->dishes.last().guidNomenclature, guidNomenclature);
            // After a successful scan the field is empty and ready for the next code.
            QCOMPARE(menu->searchText(), QString());
        } else {
            if (!refusal.isEmpty()) QTRY_VERIFY2(noticeShown(refusal), qPrintable(noticeTexts()));
            // Among the rows that add nothing, this is the cancelled stamp. The dialog is
            // recognised by having the dish's name as its title.
            if (stamped) {
                // The stamp was asked for, and the dialog closed without one.
                QTRY_VERIFY([&]() {
                    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
                        if (o.kind != QLatin1String("notice") && o.title == name) return true;
                    }
                    return false;
                }());
            }
            // Checked only after the refusal or the dialog has been seen, so the scan has been
            // dealt with and a notice that merely comes late cannot slip past.
            QVERIFY2(!noticeShown(addedNotice), qPrintable(noticeTexts()));
            QCOMPARE(session().active()->dishes.size(), linesBefore);
            // The code stays where it was typed, to be tried again once the obstacle is gone.
            QCOMPARE(menu->searchText(), code);
        }
        // The delayed save has to end before the next row starts, because init would otherwise
        // discard an order that is still being sent.
        if (obstacle == QLatin1String("saving")) QTRY_VERIFY_WITH_TIMEOUT(!session().isSaving(), 10000);
        if (obstacle == QLatin1String("stop list")) {
            // The guard above removes the entry but does not wait. A following row may scan the
            // same dish, so here the test also waits until the terminal has dropped it.
            control().del(QStringLiteral("stop-list/%1").arg(guidNomenclature));
            QTRY_VERIFY_WITH_TIMEOUT(!stopListed(guidNomenclature), 10000);
        }
    }

    // ---- Saving ----

    void saveOnline()
    {
        // The plain case that the other save tests vary: two lines, one request, back to the
        // tables page.
        openNewOrder(9, {localLine(0, 1, 1), localLine(2, 2, 1)});
        const QString guidClient = *session().active()->guidClient;
        QTRY_VERIFY(saveEnabled());
        click(find(QStringLiteral("order_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        const QList<QJsonObject> stored = simOrdersWithClient(guidClient);
        // Exactly one order with this client guid: the save neither failed silently nor was stored
        // twice.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).value(QStringLiteral("orderNomenclature")).toArray().size(), 2);
        QVERIFY(!session().isDirty());
        // A draft left behind after a successful save would be offered again at the next sign-in,
        // as if the order were still unsaved.
        QVERIFY(!OrderRepository::instance().restoreDraft(employee_.id).has_value());
    }

    // Checks that a resend does not create a second order. The first save never reaches the
    // server, the first resend is stored but answered with an error, and the second resend has to
    // be recognised as the same order.
    void saveWithTheNetworkCutIsResentOnce()
    {
        openNewOrder(10, {localLine(3, 1, 1)});
        const QString guidClient = *session().active()->guidClient;
        // The connection is dropped for each create request until clearFaults is called further
        // down.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/create")},
                               {QStringLiteral("drop"), true},
                               {QStringLiteral("times"), -1}});
        QTRY_VERIFY(saveEnabled());
        click(find(QStringLiteral("order_save")), "save");
        // The save has to give up on the server before the page is left, so the limit is longer
        // than for a normal save.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 15000);
        QVERIFY(noticeShown(QStringLiteral("Немає зв’язку — замовлення збережено і буде надіслано автоматично")));
        QVERIFY(simOrdersWithClient(guidClient).isEmpty());
        // The order now waits in the terminal's queue, where sendUnsentData picks it up.
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);

        // The network is back, but the first resend's answer is lost on the way.
        control().clearFaults();
        // With "afterApply" the simulator stores the order and only then answers 502, so the
        // terminal cannot tell that it arrived and must keep it queued.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/create")},
                               {QStringLiteral("status"), 502},
                               {QStringLiteral("afterApply"), true},
                               {QStringLiteral("times"), 1}});
        test::waitFor(DataManager().sendUnsentData());
        // One order exists already, although the terminal was told that the request failed.
        QCOMPARE(simOrdersWithClient(guidClient).size(), 1);
        test::waitFor(DataManager().sendUnsentData());
        // The second resend is answered normally, and only then may the queue let go of the order.
        QTRY_VERIFY_WITH_TIMEOUT(DataManager::getUnsentOrdersDetailsList().isEmpty(), 10000);
        const QList<QJsonObject> stored = simOrdersWithClient(guidClient);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).value(QStringLiteral("orderNomenclature")).toArray().size(), 1);
    }

    // A refusal by the server differs from a cut connection: the order is not queued, the waiter
    // stays on the page and keeps the edits.
    void failedSaveKeepsTheEditsForAnotherTry()
    {
        const qint64 id = simOrder(11, {{0, 1}});
        openOrder(fetch(id), {localLine(1, 1, 1)});
        QTRY_VERIFY(saveEnabled());
        // Status 400 with an error code is a definite answer from the server, so the screen shows
        // an error dialog. It is given once only, which lets the second save go through.
        control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("order/update")},
             {QStringLiteral("status"), 400},
             {QStringLiteral("body"),
              QJsonObject{{QStringLiteral("code"), QStringLiteral("VALIDATION_ERROR")},
                          {QStringLiteral("message"), QStringLiteral("Стіл закрито адміністратором")}}},
             {QStringLiteral("times"), 1}});
        PresentationTestHook::answerNext(QVariant()); // the error dialog's OK
        click(find(QStringLiteral("order_save")), "save");
        QTRY_VERIFY_WITH_TIMEOUT(dialogShown(QStringLiteral("Помилка")), 10000);
        // Saving again is possible only after the page has left its busy state, so this comes
        // before the checks and the second click.
        QTRY_VERIFY(!screen()->isBusy());
        QCOMPARE(nav()->currentRouteName(), Routes::order);
        QVERIFY(screen()->isChanged());
        QVERIFY(saveEnabled());
        // The line that was not saved is still unsaved.
        QCOMPARE(session().active()->dishes.size(), 2);
        // Index 1 is the local line, because openOrder appends it after the one the server sent.
        QVERIFY(!session().active()->dishes.at(1).isSaved);
        click(find(QStringLiteral("order_save")), "save again");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 2);
    }

    // A save that ends merged has not put the waiter's new lines on the server: they stay unsaved,
    // with their minus and delete, and a merge after it keeps them as the waiter's own.
    void saveThatEndsMergedLeavesTheNewLinesUnsaved()
    {
        const qint64 id = simOrder(13, {{0, 1}});
        // Kept so that the line can be recognised after the merge by its guidIdentifier.
        const OrderDish mine = localLine(1, 1, 1);
        openOrder(fetch(id), {mine});
        QTRY_VERIFY(saveEnabled());
        // The simulator answers the first update with a version conflict and does not store it, so
        // the terminal has to fetch the server's version and merge.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                               {QStringLiteral("conflict"), QStringLiteral("VERSION_CONFLICT")},
                               {QStringLiteral("times"), 1}});
        PresentationTestHook::answerNext(QVariant(true)); // the merge notice
        click(find(QStringLiteral("order_save")), "save");
        QTRY_VERIFY_WITH_TIMEOUT(!screen()->isBusy() && !session().isSaving(), 10000);
        QCOMPARE(nav()->currentRouteName(), Routes::order);
        // The save has ended but the order is still unsaved, so the session must stay dirty;
        // otherwise leaving would lose the line without a question.
        QVERIFY(session().isDirty());
        // Found by identifier and not by index, because a merge may build the list anew in another
        // order.
        const auto line = std::find_if(session().active()->dishes.cbegin(), session().active()->dishes.cend(),
                                       [&](const OrderDish& d) { return d.guidIdentifier == mine.guidIdentifier; });
        QVERIFY(line != session().active()->dishes.cend());
        QVERIFY(!line->isSaved);
        // The next save puts it on the server, and the server's answer marks it saved.
        click(find(QStringLiteral("order_save")), "save again");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 2);
    }

    // ---- Other terminals ----

    void anotherTerminalsChangeIsMergedAndNamed()
    {
        // Course 0 keeps the line back from the kitchen. A line already sent shows no plus, and
        // the next step needs one.
        const qint64 id = simOrder(12, {{0, 1, 0}});
        openOrder(fetch(id));
        QTRY_COMPARE(shownNames().size(), 1);
        // The waiter adds a unit of their own: a new line beside the saved one.
        clickCard(0);
        clickLineControl(0, QStringLiteral("order_line_plus"));
        QTRY_COMPARE(session().active()->dishes.size(), 2);

        // The change made elsewhere adds two units of dishes_[4] and raises the guests from 2 to
        // 4. The initiator carries the prefix "terminal:", which the dialog must leave out when it
        // names who made the change.
        const QJsonObject change{{QStringLiteral("addDish"),
                                  QJsonObject{{QStringLiteral("guidNomenclature"), dishes_.at(4).guidNomenclature},
                                              {QStringLiteral("quantity"), 2}}},
                                 {QStringLiteral("numberOfClients"), 4},
                                 {QStringLiteral("initiator"), QStringLiteral("terminal:Олена Коваль")}};
        QCOMPARE(control().post(QStringLiteral("orders/%1/change").arg(id), change).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("order_merge_ok")), 10000);
        // Taken before the dialog is confirmed, since overlayText reads only a dialog that is
        // visible.
        const QString text = overlayText();
        QVERIFY2(text.startsWith(QStringLiteral("Хтось вніс зміни (можливо, надруковано чек). Зміни підтягнуто до "
                                                "замовлення — перевірте склад і збережіть.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Додано: %1 × 2").arg(dishes_.at(4).name)), qPrintable(text));
        // The 2 is the default number of guests of simOrder, the 4 comes from the change above.
        QVERIFY2(text.contains(QStringLiteral("Гостей: 2 → 4")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Хто змінив: Олена Коваль")), qPrintable(text));
        QVERIFY(dialogShown(QStringLiteral("Замовлення змінено на сервері")));
        click(overlayButton(QStringLiteral("order_merge_ok")), "understood");

        // Server lines plus the waiter's own, still to be saved.
        QTRY_COMPARE(session().active()->dishes.size(), 3);
        // Three lines by now: the server's first, the one added elsewhere and the waiter's own.
        // The last is not on the server yet, so the order still counts as changed.
        QVERIFY(screen()->isChanged());
        // The number of guests was taken over from the server, so the tabs grow with it.
        QCOMPARE(find<V2OrderGuestTabs>(QStringLiteral("order_guest_tabs"))->guestCount(), 4);
        click(find(QStringLiteral("order_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 3);
    }

    // A precheck ends editing at once, even with unsaved lines, which are dropped. The second half
    // cancels it as administrator and waits until the server lifts the lock.
    void precheckOnAnotherTerminalLocksTheOrder()
    {
        const qint64 id = simOrder(21, {{0, 1}});
        openOrder(fetch(id), {localLine(1, 1, 1)});
        QTRY_VERIFY(saveEnabled());
        // The precheck is made on the server side, as if by another terminal; the open page learns
        // of it through the live channel.
        QCOMPARE(control().post(QStringLiteral("orders/%1/print-precheck").arg(id)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("order_precheck_lock_ok")), 10000);
        QCOMPARE(overlayText(), QStringLiteral("За цим замовленням уже зроблено Пречек. Ваші незбережені зміни "
                                               "скасовано, редагування недоступне (звертайтесь до адміністратора)."));
        click(overlayButton(QStringLiteral("order_precheck_lock_ok")), "understood");

        auto* banner = find<V2OrderReadOnlyBanner>(QStringLiteral("order_read_only_banner"));
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Зроблено Пречек — редагування лише через адміністратора"));
        QCOMPARE(shownNames().size(), 1); // the unsaved line is gone with the server's version
        QVERIFY(!screen()->isChanged());
        QVERIFY(!saveEnabled());
        clickCard(0);
        // A locked line can still be selected, but it gets no controls.
        QVERIFY(!card(0)->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")));
        // The command stays clickable under the lock and explains with a notice why nothing
        // happens.
        click(find(QStringLiteral("order_action_guests")), "guests");
        QTRY_VERIFY(noticeShown(QStringLiteral("Зроблено Пречек — редагування лише через адміністратора")));
        // The administrator may cancel it: a reason, a confirmation, then the back office's queue.
        auto* cancel = find(QStringLiteral("order_cancel_precheck"));
        QVERIFY(cancel && cancel->isVisible());
        QVERIFY(!find(QStringLiteral("order_precheck"))->isVisible());
        // Answers the list of reasons that the next click opens. Only that one overlay is answered
        // in advance; the confirmation after it is a real dialog and is clicked.
        PresentationTestHook::answerNext(0); // the first reason
        click(cancel, "cancel precheck");
        QTRY_VERIFY(overlayButton(QStringLiteral("order_cancel_precheck_yes")));
        click(overlayButton(QStringLiteral("order_cancel_precheck_yes")), "yes");
        // The request is only queued at this point, so the banner goes later, when the server
        // reports its change.
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Скасування пречека в черзі (1С)")), 10000);
        // The server's change ends the lock.
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 10000);
        QVERIFY(!session().active()->isPrinted.value_or(false));
    }

    // Each state has a text for the banner and one for the notice; for the first two they differ
    // slightly, so they are separate columns.
    void readOnlyNotices_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("notice");
        QTest::newRow("syncing") << QStringLiteral("syncPending")
                                 << QStringLiteral("Замовлення обробляється — зачекайте кілька секунд…")
                                 << QStringLiteral("Замовлення обробляється — зачекайте кілька секунд");
        QTest::newRow("paid") << QStringLiteral("complete")
                              << QStringLiteral("Замовлення закрито / проведено — лише перегляд")
                              << QStringLiteral("Замовлення закрито/проведено — редагування недоступне");
        QTest::newRow("precheck") << QStringLiteral("printed")
                                  << QStringLiteral("Зроблено Пречек — редагування лише через адміністратора")
                                  << QStringLiteral("Зроблено Пречек — редагування лише через адміністратора");
    }

    void readOnlyNotices()
    {
        QFETCH(QString, state);
        QFETCH(QString, banner);
        QFETCH(QString, notice);
        const qint64 id = simOrder(22, {{1, 2, 1}});
        OrderDetails order = fetch(id);
        // Set on the fetched copy, so exactly one of the three states is on and the server order
        // stays open.
        order.syncPending = state == QLatin1String("syncPending");
        order.isComplete = state == QLatin1String("complete");
        order.isPrinted = state == QLatin1String("printed");
        openOrder(order);
        auto* shownBanner = find<V2OrderReadOnlyBanner>(QStringLiteral("order_read_only_banner"));
        QTRY_VERIFY(shownBanner->isVisible());
        QCOMPARE(shownBanner->text(), banner);
        QVERIFY(!saveEnabled());
        QVERIFY(!find(QStringLiteral("order_precheck"))->isEnabled());
        for (const char* action : {"order_action_comment", "order_action_guests", "order_action_table"}) {
            // The three commands answer with the same text. Without the reset, the notice of the
            // first would satisfy the checks of the other two.
            PresentationTestHook::reset();
            click(find(QLatin1String(action)), action);
            QTRY_VERIFY2(noticeShown(notice), qPrintable(noticeTexts()));
        }
        // No category change is offered on a read-only order; a paid one opened from the list is
        // no conflict.
        QVERIFY(!find(QStringLiteral("order_action_change_category")));
        shot(QStringLiteral("read_only_") + state);
        QVERIFY(!dialogShown(QStringLiteral("Замовлення закрито на сервері")));
        clickCard(0);
        QVERIFY(!card(0)->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")));
    }

    // The order is paid elsewhere while the waiter has an unsaved line. That line must end up in a
    // new order of its own, go to the kitchen once, and leave the paid order as it was.
    void closedWhileOpenSavesOnlyTheNewLinesAsNew()
    {
        const qint64 id = simOrder(23, {{0, 1}});
        openOrder(fetch(id), {localLine(2, 1, 1)});
        QTRY_VERIFY(saveEnabled());
        QCOMPARE(control().post(QStringLiteral("orders/%1/close").arg(id)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("order_conflict_save_new")), 10000);
        QVERIFY(dialogShown(QStringLiteral("Замовлення закрито на сервері")));
        // Copied before the click, because the session moves on to the new order and then closes.
        const QString guid = session().active()->guid;
        click(overlayButton(QStringLiteral("order_conflict_save_new")), "save as new");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        // A new order on the server with the waiter's line only: the paid dish is neither billed
        // nor cooked again. The paid order is left alone.
        QList<QJsonObject> created;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            const QJsonObject o = v.toObject();
            // Ids grow with every order created, so a higher id that does not have the old guid is
            // an order made after this one.
            if (o.value(QStringLiteral("id")).toInteger() > id && o.value(QStringLiteral("guid")).toString() != guid)
                created.append(o);
        }
        QCOMPARE(created.size(), 1);
        const QJsonArray lines = created.at(0).value(QStringLiteral("orderNomenclature")).toArray();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).toObject().value(QStringLiteral("guidNomenclature")).toString(),
                 dishes_.at(2).guidNomenclature);
        const qint64 newId = created.at(0).value(QStringLiteral("id")).toInteger();
        int tickets = 0;
        for (const QJsonValue& v : control().printJobs()) {
            const QJsonObject job = v.toObject();
            // Only tickets of type ONCOMING for the new order are counted; the job list also holds
            // those of other orders.
            if (job.value(QStringLiteral("type")).toString() != QLatin1String("ONCOMING") ||
                job.value(QStringLiteral("orderId")).toInteger() != newId)
                continue;
            ++tickets;
            QCOMPARE(job.value(QStringLiteral("lines")).toArray().size(), 1);
        }
        // One ticket with one line: the new dish is sent once, and the paid one is not sent with
        // it.
        QCOMPARE(tickets, 1);
        QVERIFY(simRecord(id).value(QStringLiteral("isComplete")).toBool());
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 1);
    }

    // The counterpart to the test above: the session is dirty, but there are no unsaved lines to
    // put into a new order, so the screen leaves with a notice and asks nothing.
    void paidWhileOpenWithNoNewLinesLeavesWithTheNotice()
    {
        const qint64 id = simOrder(1, {{0, 1}});
        openOrder(fetch(id));
        QTRY_COMPARE(shownNames().size(), 1);
        // Only the comment changed: nothing a new order could hold.
        session().activeOrder()->comment = QStringLiteral("біля вікна");
        // Needed because the comment was written straight into the order; the session must count
        // as edited for this case.
        session().markDirty();
        QCOMPARE(control().post(QStringLiteral("orders/%1/close").arg(id)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        QVERIFY(noticeShown(QStringLiteral("Замовлення закрито/проведено")));
        QVERIFY(!dialogShown(QStringLiteral("Замовлення закрито на сервері")));
        QTRY_VERIFY(!session().active());
    }

    // Without edits nothing can be lost, so a deletion on the server closes the page with a notice
    // and no question.
    void deletedWhileOpenWithoutEditsLeaves()
    {
        const qint64 id = simOrder(24, {{0, 1}});
        openOrder(fetch(id));
        QTRY_COMPARE(shownNames().size(), 1);
        QCOMPARE(control().post(QStringLiteral("orders/%1/delete").arg(id)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        QVERIFY(noticeShown(QStringLiteral("Замовлення видалено на сервері")));
        QVERIFY(!session().active());
    }

    // ---- Order commands ----

    void categoryChangeAsksBeforeSendingNewLinesToTheKitchen_data()
    {
        QTest::addColumn<bool>("saveNow");
        QTest::newRow("later") << false;
        QTest::newRow("save now") << true;
    }

    // A new category is applied by saving, and a save also sends new lines to the kitchen. The
    // test checks both answers to the question: saving now does both, waiting does neither.
    void categoryChangeAsksBeforeSendingNewLinesToTheKitchen()
    {
        QFETCH(bool, saveNow);
        const qint64 id = simOrder(2, {{0, 1}});
        // Counts the kitchen tickets of this order only, from the simulator's full list of print
        // jobs.
        const auto tickets = [this, id]() {
            int n = 0;
            for (const QJsonValue& v : control().printJobs()) {
                const QJsonObject job = v.toObject();
                if (job.value(QStringLiteral("type")).toString() == QLatin1String("ONCOMING") &&
                    job.value(QStringLiteral("orderId")).toInteger() == id)
                    ++n;
            }
            return n;
        };
        // The order's first line is in course 1 and may have a ticket already, so later counts are
        // compared with this number and not with zero.
        const int ticketsBefore = tickets();
        openOrder(fetch(id), {localLine(1, 1, 1)});
        QTRY_VERIFY(saveEnabled());
        const QList<OrderCategory> categories = ReferenceRepository::instance().orderCategories();
        QVERIFY(!categories.isEmpty());
        const std::optional<OrderCategory> current = session().active()->orderCategory;
        // Any category will do that is not deferred and not the current one; choosing the current
        // one again would not be a change.
        const auto other = std::find_if(categories.begin(), categories.end(), [&](const OrderCategory& c) {
            return !c.deferred && (!current || c.id != current->id);
        });
        QVERIFY(other != categories.end());

        orderAction(QStringLiteral("change_category"));
        QTRY_VERIFY(overlayButton(QStringLiteral("order_category_%1").arg(other->id)));
        QVERIFY(menuShown(QStringLiteral("Категорія замовлення"),
                          QStringLiteral("Зміна категорії не відправляє позиції на кухню автоматично")));
        click(overlayButton(QStringLiteral("order_category_%1").arg(other->id)), "category");
        // The menu said nothing goes to the kitchen by itself: the waiter is asked first.
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("order_category_save")), 5000);
        // One line is unsaved, so the question speaks of one position; the line already on the
        // server is not counted.
        QVERIFY2(overlayText().contains(QStringLiteral("на кухню піде позицій: 1")), qPrintable(overlayText()));
        // The category is already changed in the session while the question is open; the answer
        // only decides when it is saved.
        QCOMPARE(session().active()->orderCategory->id, other->id);
        if (!saveNow) shot(QStringLiteral("category_asks_before_the_kitchen"));
        click(overlayButton(saveNow ? QStringLiteral("order_category_save") : QStringLiteral("order_category_later")),
              "answer");

        if (saveNow) {
            QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Категорію замовлення змінено")), 10000);
            QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 2);
            QCOMPARE(simRecord(id).value(QStringLiteral("documentCategory")).toObject().value(QStringLiteral("guid")),
                     QJsonValue(other->guid));
            // One more ticket than before, for the new line.
            QCOMPARE(tickets(), ticketsBefore + 1);
            QVERIFY(!screen()->isChanged());
        } else {
            QTRY_VERIFY(noticeShown(QStringLiteral("Категорію змінено — її буде збережено разом із замовленням")));
            // The server still has its single line, so choosing "later" sent nothing.
            QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 1);
            QCOMPARE(tickets(), ticketsBefore);
            QVERIFY(screen()->isChanged());
            QVERIFY(session().isDirty());
            QCOMPARE(session().active()->orderCategory->id, other->id);
            QVERIFY(saveEnabled());
        }
        QCOMPARE(nav()->currentRouteName(), Routes::order);
    }

    // An order without lines cannot be saved yet, so the change is kept locally and no attempt to
    // save is made.
    void categoryOfAnEmptyNewOrderWaitsForItsFirstSave()
    {
        openNewOrder(3, {});
        QVERIFY(session().active()->dishes.isEmpty());
        const QList<OrderCategory> categories = ReferenceRepository::instance().orderCategories();
        const std::optional<OrderCategory> current = session().active()->orderCategory;
        const auto other = std::find_if(categories.begin(), categories.end(),
                                        [&](const OrderCategory& c) { return !current || c.id != current->id; });
        QVERIFY(other != categories.end());
        // Clears what was recorded while the page opened, so both notice checks below concern the
        // change of category alone.
        PresentationTestHook::reset();
        orderAction(QStringLiteral("change_category"));
        QTRY_VERIFY(overlayButton(QStringLiteral("order_category_%1").arg(other->id)));
        click(overlayButton(QStringLiteral("order_category_%1").arg(other->id)), "category");
        QTRY_VERIFY(noticeShown(QStringLiteral("Категорію змінено — її буде збережено разом із замовленням")));
        // This notice would show that the screen did try to save the empty order.
        QVERIFY(!noticeShown(QStringLiteral("Не вдалося зберегти замовлення")));
        QCOMPARE(session().active()->orderCategory->id, other->id);
        QVERIFY(screen()->isChanged());
        QCOMPARE(nav()->currentRouteName(), Routes::order);
    }

    void noticeFloatsAboveTheFooter_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("footer");
        QTest::newRow("wide") << QSize(1280, 800) << QStringLiteral("order_command_bar");
        QTest::newRow("compact") << QSize(600, 900) << QStringLiteral("order_footer");
    }
    // A category change on an empty new order is used because it gives a notice without saving
    // anything.
    void noticeFloatsAboveTheFooter()
    {
        QFETCH(QSize, window);
        QFETCH(QString, footer);
        resize(window.width(), window.height());
        openNewOrder(4, {});
        QWidget* bar = nullptr;
        // The assignment sits inside the polled condition, so "bar" is set as soon as the footer
        // exists. The two layouts use different widgets for it, hence the name from the data row.
        QTRY_VERIFY((bar = find<QWidget>(footer)) && bar->isVisible());
        const QList<OrderCategory> categories = ReferenceRepository::instance().orderCategories();
        const std::optional<OrderCategory> current = session().active()->orderCategory;
        const auto other = std::find_if(categories.begin(), categories.end(),
                                        [&](const OrderCategory& c) { return !current || c.id != current->id; });
        QVERIFY(other != categories.end());
        orderAction(QStringLiteral("change_category"));
        QTRY_VERIFY(overlayButton(QStringLiteral("order_category_%1").arg(other->id)));
        click(overlayButton(QStringLiteral("order_category_%1").arg(other->id)), "category");
        QWidget* notice = nullptr;
        QTRY_VERIFY((notice = app_->findChild<QWidget*>(QStringLiteral("v2_notice"))) && notice->isVisible());
        // The notice and the footer have different parents, so both edges are converted to global
        // coordinates before they are compared.
        const int noticeBottom = notice->mapToGlobal(QPoint(0, notice->height())).y();
        const int footerTop = bar->mapToGlobal(QPoint(0, 0)).y();
        // The vertical axis points down: a smaller or equal value means the notice ends above the
        // footer or just touches it.
        QVERIFY2(noticeBottom <= footerTop, qPrintable(QStringLiteral("%1 > %2").arg(noticeBottom).arg(footerTop)));
        shot(QStringLiteral("notice_above_the_footer_%1").arg(footer));
    }

    // ---- Leaving ----

    void unchangedOrderLeavesAtOnce_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("header back") << false;
        QTest::newRow("system back") << true;
    }

    // Without edits both ways back must leave at once, and the session must let go of the order.
    void unchangedOrderLeavesAtOnce()
    {
        QFETCH(bool, escape);
        const qint64 id = simOrder(25, {{0, 1}});
        openOrder(fetch(id));
        QTRY_COMPARE(shownNames().size(), 1);
        if (escape) {
            QTest::keyClick(screen(), Qt::Key_Escape);
        } else {
            click(find(QStringLiteral("order_back")), "back");
        }
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
        QVERIFY(!dialogShown(QStringLiteral("Зберегти зміни?")));
        QTRY_VERIFY(!session().active());
    }

    void changedOrderAsksBeforeLeaving_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("do not save") << QStringLiteral("order_exit_discard");
        QTest::newRow("save") << QStringLiteral("order_exit_save");
    }

    // Both answers must lead to the tables page and remove the draft; they differ only in what the
    // server holds afterwards.
    void changedOrderAsksBeforeLeaving()
    {
        QFETCH(QString, answer);
        const qint64 id = simOrder(26, {{0, 1}});
        openOrder(fetch(id), {localLine(1, 2, 1)});
        QTRY_VERIFY(saveEnabled());
        // Waits a little longer than the debounce of the draft, so that a draft exists before
        // leaving. Otherwise its absence at the end would prove nothing.
        QTest::qWait(OrderRepository::kDraftDebounce.count() + 200);
        QVERIFY(OrderRepository::instance().restoreDraft(employee_.id).has_value());
        QTest::keyClick(screen(), Qt::Key_Escape);
        QTRY_VERIFY(overlayButton(QStringLiteral("order_exit_save")));
        QCOMPARE(overlayText(), QStringLiteral("Якщо не зберегти, внесені зміни буде втрачено."));
        QCOMPARE(nav()->currentRouteName(), Routes::order); // Escape asks, never closes by itself
        click(overlayButton(answer), "answer");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        // The server order has one line and the waiter added one: 2 after saving, still 1 after
        // discarding.
        const int saved = answer == QLatin1String("order_exit_save") ? 2 : 1;
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), saved);
        // The draft must go in either case, or the discarded line would come back at the next
        // sign-in.
        QTRY_VERIFY(!OrderRepository::instance().restoreDraft(employee_.id).has_value());
    }

    // An empty new order gets its own question. "Stay" has to leave the page usable, which is
    // shown by asking a second time and then leaving.
    void emptyNewOrderAsksToLeaveWithoutSaving()
    {
        openNewOrder(27, {});
        QTRY_VERIFY(find<QWidget>(QStringLiteral("order_empty_state"))->isVisible());
        shot(QStringLiteral("empty"));
        click(find(QStringLiteral("order_back")), "back");
        QTRY_VERIFY(overlayButton(QStringLiteral("order_empty_leave")));
        QCOMPARE(overlayText(), QStringLiteral("У замовленні немає позицій. Вийти без збереження?"));
        click(overlayButton(QStringLiteral("order_empty_stay")), "stay");
        // Gives the page time to react, so that an unwanted change of route would be seen by the
        // next check.
        QTest::qWait(20);
        QCOMPARE(nav()->currentRouteName(), Routes::order);
        click(find(QStringLiteral("order_back")), "back");
        QTRY_VERIFY(overlayButton(QStringLiteral("order_empty_leave")));
        click(overlayButton(QStringLiteral("order_empty_leave")), "leave");
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
        QTRY_VERIFY(!session().active());
    }

    // An order that exists on the server but has no lines cannot simply be left like a new one;
    // the screen offers to delete it, and that needs a reason.
    void emptySavedTableIsDeletedWithAReason()
    {
        const qint64 id = simOrder(28, {{0, 1}});
        OrderDetails order = fetch(id);
        order.dishes.clear(); // its last line was taken off by the back office
        openOrder(order);
        QTRY_VERIFY(find<QWidget>(QStringLiteral("order_empty_state"))->isVisible());
        click(find(QStringLiteral("order_back")), "back");
        QTRY_VERIFY(overlayButton(QStringLiteral("order_empty_delete")));
        QCOMPARE(overlayText(), QStringLiteral("Для видалення потрібно обрати причину."));
        // Queued before the click, because the list of reasons opens as soon as deletion is
        // chosen.
        PresentationTestHook::answerNext(0); // the first refusal reason
        click(overlayButton(QStringLiteral("order_empty_delete")), "delete");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        // The terminal has only queued the deletion when it returns to the tables page, so the
        // record is checked separately with a wait.
        QVERIFY(noticeShown(QStringLiteral("Видалення поставлено в чергу (1С)")));
        // The back office applies the deletion a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(simRecord(id).isEmpty(), 10000);
    }

    // ---- Drafts ----

    void quitRequestKeepsTheDraft()
    {
        // The quit request comes before the debounce has passed, so the draft can only be there
        // afterwards if quitting writes it.
        openNewOrder(3, {localLine(0, 1, 1)});
        QTRY_VERIFY(saveEnabled());
        // Before the debounce writes it, the application is asked to quit.
        QVERIFY(!OrderRepository::instance().restoreDraft(employee_.id).has_value());
        bool answered = false;
        AppLifecycle::instance().requestQuit([&answered]() { answered = true; });
        // The callback comes once the application is ready to quit; reading the draft earlier
        // could find nothing.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        const auto draft = OrderRepository::instance().restoreDraft(employee_.id);
        QVERIFY(draft.has_value());
        QCOMPARE(draft->dishes.size(), 1);
    }

    // A separate helper process edits the order, writes the draft and is killed. This process then
    // signs in again, restores the draft from disk and saves it, so the data really crosses a
    // process that had no chance to tidy up.
    void draftRestoredAfterTheProcessIsKilled()
    {
        // The order as it stood when the waiter opened it: one line of their own.
        OrderDetails order = OrderDetails::createNew();
        order.table = table(4);
        order.numberOfClients = 2;
        order.employee = employee_;
        order.dishes = {localLine(2, 1, 1)};
        const QString orderPath = dir_->filePath(QStringLiteral("order_for_helper.json"));
        const QString employeePath = dir_->filePath(QStringLiteral("employee_for_helper.json"));
        {
            // The files are closed at the end of this block, which flushes them; the helper must
            // find complete files when it starts.
            QFile file(orderPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dumpJsonBytes(order.toJson()));
            QFile who(employeePath);
            QVERIFY(who.open(QIODevice::WriteOnly));
            who.write(dumpJsonBytes(employee_.toJson()));
        }
        // The helper owns the preference file while it runs.
        QVERIFY(Prefs::sync());
        // The preferences were synced to disk just above, so nothing is lost when this process
        // lets go of them.
        Prefs::resetForTest();

        QProcess helper;
        // The macro holds the path of the helper program and is expected from the build as a
        // string literal.
        helper.setProgram(QStringLiteral(ORDER_DRAFT_HELPER));
        helper.setArguments({employeePath, orderPath});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The helper shows no window, so the test also runs where it could not open one.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(env);
        // Standard error is kept apart, so log output cannot mix with the words the test looks
        // for.
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start();
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QByteArray out;
        // readAllStandardOutput returns only what is new, so the output is collected; a word that
        // arrives in two pieces or together with the next one is still found.
        const auto said = [&helper, &out](const char* word) {
            out += helper.readAllStandardOutput();
            return out.contains(word);
        };
        QTRY_VERIFY_WITH_TIMEOUT(said("EDITED"), 20000);
        // Killing the helper before this word would leave no draft to restore.
        QTRY_VERIFY_WITH_TIMEOUT(said("DRAFT_WRITTEN"), 10000);
        helper.kill();
        QVERIFY(helper.waitForFinished(5000));
        // Confirms that the helper was ended by the kill and had not already finished by itself,
        // which would have made this a normal exit.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        // A new sign-in on this terminal, then what the tables screen does with a waiter's draft.
        test::waitFor(Prefs::init());
        // Signs in anew on the preferences just loaded from disk. The draft has to survive the
        // clearing that signIn does for a previous user.
        signIn();
        QVERIFY(session().restoreDraftFor(employee_));
        // A copy, because guidClient is still needed after the save has ended the session.
        const OrderDetails restored = *session().active();
        // A restored order with a line belongs on the order page, so the test pushes the same
        // route that is checked here.
        QCOMPARE(resumedDraftRoute(restored, false, false), Routes::order);
        nav()->pushNamed(Routes::order, QVariant::fromValue(restored));
        QTRY_VERIFY(screen());
        QTRY_COMPARE(shownNames(), QStringList{dishes_.at(2).name});
        QCOMPARE(card(0)->data().line.quantity, 2.0); // the edit made before the crash
        QVERIFY(screen()->isChanged());
        QVERIFY(saveEnabled());
        click(find(QStringLiteral("order_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        const QList<QJsonObject> stored = simOrdersWithClient(*restored.guidClient);
        // The draft kept its client guid, so the server holds it once and under the same identity.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0)
                     .value(QStringLiteral("orderNomenclature"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("quantity"))
                     .toDouble(),
                 2.0);
    }

    // ---- Layouts ----

    void everyLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wide light") << 1280 << 800 << false;
        QTest::newRow("wide dark") << 1280 << 800 << true;
        QTest::newRow("compact light") << 600 << 900 << false;
        QTest::newRow("compact dark") << 600 << 900 << true;
    }

    // The screen as a waiter sees it in each window class and palette, with the two dialogs a
    // waiter meets most: another terminal's change and leaving with unsaved changes.
    void everyLayout()
    {
        // One pass through the states of the screen for each size and palette, with a picture of
        // each when screenshots are on.
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        themeNotifier().setValue(
            AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
        resize(width, height);
        // Three server lines: two units of dish 0 and one of dish 1 in course 1, and one of dish 5
        // held back. With the two local lines below, five cards are expected.
        const qint64 id = simOrder(2, {{0, 2, 1}, {1, 1, 1}, {5, 1, 0}}, 3);
        OrderDish mine = localLine(2, 2, 1);
        mine.comment = QStringLiteral("без цибулі");
        mine.quantity = 2;
        // The quantity was set directly, so the sum has to be brought in line by hand.
        mine.sum = mine.price * 2;
        OrderDish later = localLine(3, 3, 2);
        openOrder(fetch(id), {mine, later});
        session().activeOrder()->comment = QStringLiteral("Алергія на горіхи, гість біля вікна");
        // The comment was written into the order without the screen's knowledge; this makes it
        // appear.
        session().touch();
        QTRY_COMPARE(shownNames().size(), 5);
        const bool compact = width < V2Breakpoints::desktop;
        QCOMPARE(screen()->windowClass(), compact ? V2WindowClass::compact : V2WindowClass::wide);
        // Exactly one of the two footers exists: the command bar in the wide layout, the compact
        // footer in the other.
        QCOMPARE(find<QWidget>(QStringLiteral("order_command_bar")) != nullptr, !compact);
        QCOMPARE(find<QWidget>(QStringLiteral("order_footer")) != nullptr, compact);
        QVERIFY(find<QWidget>(QStringLiteral("order_comment"))->isVisible());
        QTRY_VERIFY(screen()->menu() && screen()->menu()->isLoaded());
        int selected = 0;
        for (int i = 0; card(i); ++i) {
            // Selects the waiter's line without a comment, which is "later"; the server lines are
            // saved and "mine" has a comment.
            if (!card(i)->data().line.isSaved && card(i)->data().line.comment.isEmpty()) selected = i;
        }
        clickCard(selected);
        if (compact) {
            QVERIFY(lines()->floatingMenuButton()->isVisible());
            // Every order command is behind "more" on a small window.
            QVERIFY(find(QStringLiteral("order_more"))->isVisible());
            QVERIFY(!find(QStringLiteral("order_action_comment")));
            shot(QStringLiteral("screen"));
            // The button is cast because click takes a QAbstractButton; a failed cast gives null,
            // which click reports.
            click(qobject_cast<QAbstractButton*>(lines()->floatingMenuButton()), "menu");
            QTRY_VERIFY(screen()->isMenuExpanded());
            // The floating button makes way for the open sheet.
            QTRY_VERIFY(!lines()->floatingMenuButton()->isVisible());
            shot(QStringLiteral("menu_sheet"));
        } else {
            QVERIFY(screen()->menu()->isVisible());
            QVERIFY(find(QStringLiteral("order_action_comment")));
            // The save button is whole inside the window.
            auto* save = find(QStringLiteral("order_save"));
            // The button's rectangle is converted to the screen's coordinates first, so a button
            // cut off at the edge fails even though isVisible would still be true.
            QVERIFY(QRect(QPoint(0, 0), screen()->size()).contains(QRect(save->mapTo(screen(), QPoint(0, 0)), save->size())));
            shot(QStringLiteral("screen"));
        }

        const QJsonObject change{{QStringLiteral("addDish"),
                                  QJsonObject{{QStringLiteral("guidNomenclature"), dishes_.at(4).guidNomenclature},
                                              {QStringLiteral("quantity"), 1}}},
                                 {QStringLiteral("initiator"), QStringLiteral("terminal:Олена Коваль")}};
        QCOMPARE(control().post(QStringLiteral("orders/%1/change").arg(id), change).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("order_merge_ok")), 10000);
        shot(QStringLiteral("merge_notice"));
        click(overlayButton(QStringLiteral("order_merge_ok")), "understood");
        // The merge dialog must be gone before "back" is clicked, or it would still cover the
        // page.
        QTRY_VERIFY(!overlayButton(QStringLiteral("order_merge_ok")));

        click(find(QStringLiteral("order_back")), "back");
        QTRY_VERIFY(overlayButton(QStringLiteral("order_exit_discard")));
        shot(QStringLiteral("exit_prompt"));
        // The waiter's lines are dropped, so the row ends without an active order and the next one
        // starts on a new server order.
        click(overlayButton(QStringLiteral("order_exit_discard")), "do not save");
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
    }
};

// Creates the QApplication that the widgets need and runs the test slots. Because the class with
// Q_OBJECT is defined in this source file, the moc output has to be included after it.
QTEST_MAIN(TestOrderScreen)
#include "tst_order_screen.moc"
