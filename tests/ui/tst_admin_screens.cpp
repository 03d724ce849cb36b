// The administration screens driven as an administrator does, against the back-office simulator:
// the stop list and the limited quantities reached from the tables screen's side menu, the dish
// photo editor reached from the menu and the photo viewer, the settings, and the PNGs of them all.

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "data/photo_store.h"
#include "data/reference_repository.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/token_store.h"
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
#include "ui/admin/admin_widgets.h"
#include "ui/admin/black_white_list_screen.h"
#include "ui/admin/black_white_list_view.h"
#include "ui/admin/dish_photo_screen.h"
#include "ui/admin/dish_photo_views.h"
#include "ui/admin/settings_screen.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/menu_cards.h"
#include "ui/order/menu_screen.h"
#include "ui/order/menu_widget.h"
#include "ui/tables/tables_screen.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Reads the texts of the notices out of the presentation hook's record, in the order it holds
// them, so a test finds the newest with last() and a repeated one with count(). init() resets the
// hook, so one test's notices are not counted in the next. last() needs a list with something in
// it: wait for the operation to finish before calling it.
QStringList noticesShown()
{
    QStringList out;
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice")) out.append(o.text);
    }
    return out;
}

// Builds a picture in memory and returns it encoded. The format name decides the encoding ("PNG"
// and "JPEG" are used here), so a test can give the file any name it likes and still know what the
// bytes are.
QByteArray imageBytes(const QSize& size, const char* format, QColor colour = QColor(196, 98, 45))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // A plate in the middle, so that a picture on screen is told apart from a flat fill.
    for (int y = size.height() / 4; y < size.height() * 3 / 4; ++y) {
        // The plate spans the middle half of each side by integer division: for 640×480 it covers
        // x from 160 to 479 and y from 120 to 359.
        for (int x = size.width() / 4; x < size.width() * 3 / 4; ++x)
            image.setPixelColor(x, y, QColor(250, 244, 232));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name whose suffix could tell the encoding, so the format must be passed
    // here.
    image.save(&buffer, format);
    return bytes;
}

// Key presses carrying the text, as a keyboard in any layout sends them (QTest::keyClicks knows only ASCII).
void typeText(QWidget* target, const QString& text)
{
    // Each character goes straight to the widget as a press and a release, and is handled before
    // the next one is sent. The key code is unknown on purpose: the field has only the event's
    // text to go by, which is how Cyrillic gets in. The target takes the keys even if another
    // widget has the focus.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

// Takes the place of the sign-out step in failedReregistrationStaysOnTheSettings, so that the
// re-registration fails at that step.
QCoro::Task<> failingSignOut()
{
    throw std::runtime_error("server unreachable");
    // Never reached, yet needed: this statement is what makes the function a coroutine. The
    // exception is then kept in the task and comes out where the task is awaited, as a real
    // network failure would. Without it the function would throw at the call itself, before there
    // is a task to await.
    co_return;
}

} // namespace

// Runs one simulator and one enrolment for the whole class, and a new application window for each
// sign-in. initTestCase enrols the terminal, init() puts the simulator and the test hooks back to
// a known state, a test starts the application through signIn() or startApp(), and cleanup() signs
// out and destroys it. The enrolment lives in the preferences, so a test that erases it has to
// enrol again before it ends.
class TestAdminScreens : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{[] {
        // The lambda runs once while the member is being built, so a single option can be changed
        // and the others keep their defaults.
        SimulatorLauncher::Options o;
        o.applyDelayMs = 150;
        return o;
    }()};
    // Declared before app_, so it is destroyed after it: the directory is still there while the
    // application shuts down. Created in initTestCase, hence not usable earlier.
    std::unique_ptr<test::TempDataDir> dir_;
    // Empty between tests and after enrol(). nav(), shown() and the helpers built on them
    // dereference it, so call them only while an application is running; signOutForNextTest() and
    // listScreen() check for themselves.
    std::unique_ptr<MyApp> app_;
    // The simulator's dishes as they stand after the reset in init(). Tests address them by index
    // and use different indexes for different jobs.
    QJsonArray dishes_;

    Navigator* nav() { return app_->navigator(); }

    test::FakeFilePicker& picker()
    {
        // The cast to a reference throws std::bad_cast if the wired service is not the fake one,
        // so a wrong set-up ends at once instead of opening a real file dialog. The answer has to
        // be set before the button that opens the picker is clicked.
        return dynamic_cast<test::FakeFilePicker&>(platform::PlatformServices::instance().filePicker());
    }
    test::FakeLocalAuth& localAuth()
    {
        // Returns a reference, which lets init() assign a new fake over the old one and so drop
        // its answers and its recorded reasons in one step.
        return dynamic_cast<test::FakeLocalAuth&>(platform::PlatformServices::instance().localAuth());
    }

    // An index past the end gives an empty object, not a crash, so the guid and the name taken
    // from it would be empty strings.
    QJsonObject dish(int index) const { return dishes_.at(index).toObject(); }
    // The same key names the dish in the dish list and in both restriction lists; entryOf() relies
    // on that to find a dish's entry.
    static QString guidOf(const QJsonObject& d) { return d.value(QStringLiteral("guidNomenclature")).toString(); }
    static QString nameOf(const QJsonObject& d) { return d.value(QStringLiteral("name")).toString(); }

    // The visible widget of that name; of several (one replaced and waiting for its deletion), the newest.
    template <typename T> T* shown(const QString& name)
    {
        // The search goes through the whole widget tree under the window, and the result is walked
        // from its end. Null means that no such widget is on screen right now, so callers poll
        // this function or use it to check an absence.
        const QList<T*> all = app_->findChildren<T*>(name);
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            // A widget can count as visible before the layout has given it any room; an empty size
            // rules that case out, because a click could not land on it.
            if ((*it)->isVisible() && !(*it)->size().isEmpty()) return *it;
        }
        return nullptr;
    }

    void click(const QString& name)
    {
        // Waits in two steps, for the button to appear and then for it to be enabled, since a
        // click on a disabled button does nothing and the test would fail much later. When a wait
        // times out, the macro records the failure and returns from this helper alone; the calling
        // test goes on to its next statement.
        QAbstractButton* b = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((b = shown<QAbstractButton>(name)) != nullptr, qPrintable(name), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(b->isEnabled(), qPrintable(name), 10000);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Types over the field's whole text, as a user who selected it all does: the first key replaces it.
    void type(const QString& field, const QString& text)
    {
        // The text goes in key by key, so validators, input limits and handlers that react to each
        // change all run, which setText() would not guarantee. With "12,5" the field passes
        // through "1", "12" and "12," on its way.
        QLineEdit* edit = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((edit = shown<QLineEdit>(field)) != nullptr, qPrintable(field), 10000);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            // With no characters to send, nothing would replace the selection. Backspace deletes
            // it, and the field sees that as an edit by the user.
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            typeText(edit, text);
        }
    }

    // A photo put on the server for the dish, known to this terminal's photo store as the menu tells it.
    QString givePhoto(const QString& guid, const QByteArray& bytes)
    {
        // The upload goes out as the employee signed in at the moment, so call this after signIn()
        // with a role that may change photos. The returned hash is the one the server gave to
        // these bytes.
        const QString hash = test::waitFor(DataManager().uploadDishPhoto(guid, bytes));
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicMenu));
        PhotoStore::instance().applyPhotoUpdate(guid, hash);
        // The QTRY macros contain a bare "return;", which does not compile in a function that
        // returns a value. Wrapping the wait in a lambda that returns nothing solves it, here and
        // in the other helpers with a result. After a timeout the lambda returns and the helper
        // carries on.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(PhotoStore::instance().knownHash(guid).value_or(QString()), hash, 10000); }();
        return hash;
    }

    // Asks the simulator over its control channel, not the terminal's own store, so the checks
    // built on it show what the server really holds and not what the screen believes.
    QJsonArray serverList(NomenclatureRestrictionList kind)
    {
        return sim_.control()
            .get(QStringLiteral("references/") + (kind == NomenclatureRestrictionList::black
                                                      ? QStringLiteral("blackList")
                                                      : QStringLiteral("whiteList")))
            .array();
    }

    // An absent dish gives an empty object, so isEmpty() on the result reads as "not on the list".
    static QJsonObject entryOf(const QJsonArray& list, const QString& guid)
    {
        for (const QJsonValue& v : list) {
            if (v.toObject().value(QStringLiteral("guidNomenclature")).toString() == guid) return v.toObject();
        }
        return {};
    }

    // Expects app_ to be empty. The assignment builds the new window before it destroys an old
    // one, so two applications would exist together for a moment if one were still running.
    void startApp(QSize size)
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(size);
        app_->show();
    }

    // Enrols the terminal with the simulator through the registration screen.
    void enrol()
    {
        // Works only while the terminal is not enrolled: the first wait requires the registration
        // screen to be the one route on the stack.
        startApp({1280, 800});
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::registration}, 10000);
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        // Only the window goes. The server address and the key stay in the preferences, which is
        // why the next start opens on the PIN screen and not on the registration.
        app_.reset();
    }

    // Starts the application and returns with the tables screen on top, its first fetch done and
    // the reference data fresh. The helpers that go through the side menu start from this state.
    // There must be no application running when it is called.
    void signIn(const QString& role, QSize size = {1280, 800})
    {
        startApp(size);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        // The simulator is asked for the PIN of the role, so none is written into the tests. Each
        // key of the pad is found by its digit: "4" is pressed on "v2_key_4".
        for (const QChar d : sim_.pinFor(role))
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
        // The side menu is rebuilt when the employee and the restaurant arrive: wait for them and the first fetch.
        auto* tables = qobject_cast<TablesScreen*>(nav()->currentPage());
        QVERIFY(tables);
        QTRY_VERIFY_WITH_TIMEOUT(!tables->isLoading() && tables->currentEmployee(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!tables->isFetchRunning(), 10000);
        // The menu the pickers and the menu screen read is the one the reset drew.
        test::waitFor(ReferenceRepository::instance().refreshAll());
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicMenu));
    }

    // Leaves the terminal enrolled but with nobody signed in, so that the next start meets the PIN
    // screen. It copes with a test that stopped half-way: with no application it returns at once,
    // and the session is ended only if the tables screen is somewhere on the stack.
    void signOutForNextTest()
    {
        if (!app_) return;
        // Dialogs and pickers are closed first, while the screens that opened them still exist.
        closeAllV2Overlays();
        if (nav()->routeNames().contains(Routes::tables)) SessionServices::endSession();
        Prefs::saveString(PrefKeys::token, QString());
        TokenStore::clearAccess();
        test::waitFor(TokenStore::clearRefresh());
        // The window goes last, because nav() above reads the route stack from it.
        app_.reset();
    }

    // A notice of the step before stays for four seconds; a picture of the next screen is taken without it.
    void hideNotices()
    {
        // Hides the widgets and deletes nothing, so whoever owns a notice can still remove it in
        // its own time.
        for (QWidget* notice : app_->findChildren<QWidget*>(QStringLiteral("v2_notice")))
            notice->hide();
    }

    // The side menu of the tables screen, then one of its entries.
    void openFromDrawer(const QString& entry)
    {
        // Needs the tables screen on top. No separate wait for the opening drawer is needed, since
        // the second click() polls until the entry is visible and enabled.
        click(QStringLiteral("tables_menu_button"));
        click(entry);
    }

    // Null when another page is on top or no application runs, which lets openList() poll it while
    // the navigation is under way.
    BlackWhiteListScreen* listScreen()
    {
        return app_ ? qobject_cast<BlackWhiteListScreen*>(nav()->currentPage()) : nullptr;
    }

    BlackWhiteListScreen* openList(NomenclatureRestrictionList kind)
    {
        openFromDrawer(kind == NomenclatureRestrictionList::black ? QStringLiteral("drawer_black_list")
                                                                  : QStringLiteral("drawer_white_list"));
        BlackWhiteListScreen* screen = nullptr;
        [&] {
            // On a timeout the message is the current route stack, which tells where the
            // navigation ended instead.
            QTRY_VERIFY2_WITH_TIMEOUT((screen = listScreen()) != nullptr, qPrintable(nav()->routeNames().join(u',')),
                                      10000);
        }();
        return screen;
    }

    // The dish picker of "Додати позицію": the name searched in the menu browser and its card tapped.
    void pickInPicker(const QString& name)
    {
        // Ends with the tap on the card. For the stop list that tap already sends the new entry,
        // for the limited quantities the quantity form follows, so the caller decides what to wait
        // for.
        MenuWidget* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = shown<MenuWidget>(QStringLiteral("restriction_picker_menu"))) != nullptr,
                                 10000);
        // The search must wait for the menu: text typed earlier would be matched against dishes
        // that have not arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(menu->isLoaded(), 10000);
        QTest::mouseClick(menu->searchField(), Qt::LeftButton);
        typeText(menu->searchField(), name);
        tapDishCard(menu, name, Qt::LeftButton);
    }

    // The left button taps the card; another button asks for its context menu, which is how the
    // photo editor is opened.
    void tapDishCard(MenuWidget* menu, const QString& name, Qt::MouseButton button)
    {
        MenuDishCard* card = nullptr;
        // Looks the card up again on each poll, as the search changes which cards are there. The
        // name must match in full, so with "Борщ" searched, a card named "Борщ зелений" that also
        // passes the search is not taken by mistake.
        auto find = [&]() {
            for (MenuDishCard* c : menu->findChildren<MenuDishCard*>()) {
                if (c->isVisible() && c->node() && c->node()->name == name) return c;
            }
            // Both returns of the lambda must have the same type for the compiler to deduce it; a
            // plain nullptr would not.
            return static_cast<MenuDishCard*>(nullptr);
        };
        QTRY_VERIFY2_WITH_TIMEOUT((card = find()) != nullptr, qPrintable(name), 10000);
        if (button == Qt::LeftButton) {
            QTest::mouseClick(card, Qt::LeftButton);
        } else {
            // A simulated right click delivers mouse events only; the context menu event normally
            // comes from the window system, so it is built and sent by hand. The point lies just
            // inside the card and is given in both the card's and the screen's coordinates.
            QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10), card->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::sendEvent(card, &context);
        }
    }

    // Adds the dish to a white list through the screen and waits for the server to hold it.
    void addToWhiteList(const QJsonObject& d, const QString& quantity)
    {
        // Needs the limited quantities screen on top. It returns as soon as the server holds the
        // entry, at which moment the screen may still be finishing, so callers wait for isBusy()
        // to clear or for the card to appear before they go on.
        click(QStringLiteral("restriction_add"));
        pickInPicker(nameOf(d));
        type(QStringLiteral("restriction_quantity_field"), quantity);
        click(QStringLiteral("restriction_quantity_save"));
        QTRY_VERIFY_WITH_TIMEOUT(!entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d)).isEmpty(), 10000);
    }

    // The administrator's long press on a dish card of "/menu": the photo editor.
    DishPhotoScreen* openPhotoEditor(const QJsonObject& d)
    {
        // Starts at the tables screen and leaves the menu screen under the editor, which is where
        // a successful save or deletion returns to. Null comes back if the editor did not open in
        // time. The name is typed into the search first so that the card is among the visible
        // ones.
        openFromDrawer(QStringLiteral("drawer_menu"));
        MenuScreen* menuScreen = nullptr;
        DishPhotoScreen* editor = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((menuScreen = qobject_cast<MenuScreen*>(nav()->currentPage())) != nullptr, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(menuScreen->menu()->isLoaded(), 10000);
            QTest::mouseClick(menuScreen->menu()->searchField(), Qt::LeftButton);
            typeText(menuScreen->menu()->searchField(), nameOf(d));
            tapDishCard(menuScreen->menu(), nameOf(d), Qt::RightButton);
            QTRY_VERIFY_WITH_TIMEOUT((editor = qobject_cast<DishPhotoScreen*>(nav()->currentPage())) != nullptr, 10000);
        }();
        return editor;
    }

    // Puts a file into the temporary directory for the picker to hand out. A file of the same name
    // is overwritten. The bytes are on disk when the path is returned, because the QFile closes
    // itself on leaving the function.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Fetches the photo from the server with a request of its own, past the terminal's photo
    // store. It borrows the access token of the current session, so somebody must be signed in.
    // The tests read status 200 as "has a photo" and 404 as "has none".
    SimulatorLauncher::Reply serverPhoto(const QString& guid)
    {
        return SimulatorLauncher::request("GET",
                                          sim_.apiUrl() + QStringLiteral("nomenclature/%1/photo?size=master").arg(guid),
                                          {}, {{QByteArray("Authorization"), TokenStore::access().toUtf8()}});
    }

    // Tells how many requests ran into the fault. A fault that is no longer listed gives -1 and
    // not 0, so a check for "nothing was sent" cannot pass merely because the fault has gone.
    qint64 faultHits(qint64 id)
    {
        for (const QJsonValue& v : sim_.control().get(QStringLiteral("faults")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id)
                return v.toObject().value(QStringLiteral("hits")).toInteger();
        }
        return -1;
    }

    // Reaches the settings from the tables screen. The test that needs them with nobody signed in
    // goes through the PIN screen by itself.
    SettingsScreen* openSettings()
    {
        openFromDrawer(QStringLiteral("drawer_settings"));
        SettingsScreen* screen = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((screen = qobject_cast<SettingsScreen*>(nav()->currentPage())) != nullptr, 10000);
        }();
        return screen;
    }

    // The PIN dialog of the settings filled in and submitted.
    void submitPinChange(const QString& oldPin, const QString& newPin)
    {
        // Opens the dialog anew, so the previous one must have closed. It returns right after the
        // OK click: an error under a field can be read at once, while the server's answer has to
        // be waited for as a notice.
        click(QStringLiteral("settings_change_pin"));
        type(QStringLiteral("settings_pin_old_field"), oldPin);
        type(QStringLiteral("settings_pin_new_field"), newPin);
        click(QStringLiteral("settings_pin_ok"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: enrol() at the end needs the running simulator for the address and
        // the key, and the temporary directory and the process wiring have to be in place before
        // it stores anything.
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::wireApplicationProcess();
        themeNotifier().setValue(AppThemeSettings{});
        enrol();
    }

    // Undoes what a test may have left behind in the simulator, the hooks and the preferences. It
    // runs before each test and each data row, so rows cannot lean on one another's entries or
    // photos.
    void init()
    {
        QVERIFY(sim_.control().reset());
        QVERIFY(sim_.control().clearFaults());
        // Read after the reset, since the reset draws a new menu; guids read before it would
        // belong to dishes that are gone.
        dishes_ = sim_.control().get(QStringLiteral("dishes")).array();
        QVERIFY(dishes_.size() > 10);
        PresentationTestHook::reset();
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        // Orders left undelivered by an earlier test would change the warning that the
        // re-registration test compares word for word.
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"));
        picker().answer.reset();
        localAuth() = test::FakeLocalAuth();
        // failedReregistrationStaysOnTheSettings swaps these steps for failing ones and does not
        // put them back itself.
        SettingsScreen::reregistrationSteps() = &deviceReregistrationSteps;
    }

    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so a test that returned early still
        // gets signed out here.
        signOutForNextTest();
        // The tests of the automatic sign-out save an interval; left in place it would apply to
        // the sessions of later tests.
        Prefs::removeAsync(PrefKeys::logoutIntervalMillis);
    }

    void cleanupTestCase()
    {
        // The application goes before the preferences it reads are reset.
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- restriction lists ----

    void stopListEntryIsAddedAndDeleted()
    {
        // Takes one dish through its whole life on the stop list. After each step the server, the
        // notice and the screen are checked in turn, because the screen could look right while the
        // server holds something else.
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::black);
        QCOMPARE(screen->kind(), NomenclatureRestrictionList::black);
        QVERIFY(screen->view()->isShowingEmptyState());
        const QJsonObject d = dish(3);

        // Created before the first click, so no signal is missed. It counts through the whole
        // test: 1 after the addition, 2 after the deletion.
        QSignalSpy finished(screen, &BlackWhiteListScreen::operationFinished);
        click(QStringLiteral("restriction_add"));
        pickInPicker(nameOf(d));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const QJsonObject stored = entryOf(serverList(NomenclatureRestrictionList::black), guidOf(d));
        QCOMPARE(stored.value(QStringLiteral("name")).toString(), nameOf(d));
        QCOMPARE(noticesShown().last(), QStringLiteral("Позицію додано. Зміну прийнято, 1С застосує її асинхронно"));
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        QCOMPARE(screen->view()->cards().first()->entry().guidNomenclature, guidOf(d));
        QVERIFY(!screen->isBusy());

        // The manage button carries the entry's id in its object name, and that id is known only
        // from the server's copy of the entry.
        const qint64 id = stored.value(QStringLiteral("id")).toInteger();
        click(QStringLiteral("restriction_manage_%1").arg(id));
        // The black list has no quantity to change.
        QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("restriction_action_delete")));
        // Checked only after the delete action has appeared: with the menu still closed, the
        // absence of the action would prove nothing.
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("restriction_action_quantity")));
        click(QStringLiteral("restriction_action_delete"));
        click(QStringLiteral("restriction_delete_confirm"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(entryOf(serverList(NomenclatureRestrictionList::black), guidOf(d)).isEmpty());
        QCOMPARE(noticesShown().last(), QStringLiteral("Позицію видалено. Зміну прийнято, 1С застосує її асинхронно"));
        QTRY_VERIFY(screen->view()->isShowingEmptyState());
    }

    void whiteListQuantityIsTypedAndChanged()
    {
        // Goes through the quantity form from its default to a stored value, then through the two
        // ways of changing it, with the same number and with a new one. The form stays open
        // between the first attempts because a refused value does not close it.
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::white);
        QCOMPARE(screen->kind(), NomenclatureRestrictionList::white);
        const QJsonObject d = dish(5);
        click(QStringLiteral("restriction_add"));
        pickInPicker(nameOf(d));
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = shown<QLineEdit>(QStringLiteral("restriction_quantity_field"))) != nullptr);
        QCOMPARE(field->text(), QStringLiteral("1"));
        // A fourth decimal and a thirteenth digit cannot be typed; zero is refused under the field.
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("1.2345"));
        QCOMPARE(field->text(), QStringLiteral("1.234"));
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("1234567890123"));
        QCOMPARE(field->text(), QStringLiteral("123456789012"));
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("0"));
        click(QStringLiteral("restriction_quantity_save"));
        // Read at once, without a wait: the terminal itself refuses zero, and the next check shows
        // that nothing reached the server.
        QCOMPARE(shown<V2TextField>(QStringLiteral("restriction_quantity"))->error(),
                 QStringLiteral("Кількість має бути більшою за 0"));
        QVERIFY(serverList(NomenclatureRestrictionList::white).isEmpty());
        // Typing clears the error; a comma is a decimal point.
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("12,5"));
        QCOMPARE(shown<V2TextField>(QStringLiteral("restriction_quantity"))->error(), QString());
        // Return submits the form just as the save button does, which is used in the other steps.
        // The pointer is still good because this is the same form that refused the zero.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d)).isEmpty(), 10000);
        QJsonObject stored = entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d));
        QCOMPARE(stored.value(QStringLiteral("quantity")).toDouble(), 12.5);
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        const qint64 id = stored.value(QStringLiteral("id")).toInteger();
        // The addition has to be over before the spy below is set up, or its finishing signal
        // could be taken for that of the change.
        QTRY_VERIFY(!screen->isBusy());

        // The same quantity again sends nothing: a change would meet this fault.
        const qint64 fault = sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("whiteList/*")},
                                                         {QStringLiteral("method"), QStringLiteral("PUT")},
                                                         {QStringLiteral("status"), 500},
                                                         {QStringLiteral("times"), -1}});
        QSignalSpy finished(screen, &BlackWhiteListScreen::operationFinished);
        click(QStringLiteral("restriction_manage_%1").arg(id));
        click(QStringLiteral("restriction_action_quantity"));
        QLineEdit* again = nullptr;
        QTRY_VERIFY((again = shown<QLineEdit>(QStringLiteral("restriction_quantity_field"))) != nullptr);
        // The quantity typed as "12,5" comes back with a point, written from the stored number and
        // not from the typed text.
        QCOMPARE(again->text(), QStringLiteral("12.5"));
        click(QStringLiteral("restriction_quantity_save"));
        // An unchanged quantity still ends as a finished operation, although no request goes out;
        // the fault's hit count of 0 is the proof.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(faultHits(fault), 0);
        // The next change is meant to succeed, so the fault has to go before it is sent.
        QVERIFY(sim_.control().clearFaults());

        click(QStringLiteral("restriction_manage_%1").arg(id));
        click(QStringLiteral("restriction_action_quantity"));
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("3"));
        click(QStringLiteral("restriction_quantity_save"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d))
                     .value(QStringLiteral("quantity"))
                     .toDouble(),
                 3.0);
        QCOMPARE(noticesShown().last(), QStringLiteral("Кількість змінено. Зміну прийнято, 1С застосує її асинхронно"));
        QTRY_COMPARE(screen->view()->cards().first()->entry().quantity, 3.0);
    }

    // Quantities with eight digits and more are quantities too: 68472490.752 × 1000 in doubles is no
    // whole number, and the terminal used to refuse it with "Не вдалося додати позицію".
    void whiteListTakesQuantitiesWithManyDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("68472490.752") << QStringLiteral("68472490.752") << 68472490.752;
        // The largest shape the form lets in: twelve digits before the decimal mark and three
        // after. That makes 15 significant digits, as many as a double is sure to keep, so the
        // number survives the way to the server and back. This row also types a comma where the
        // other one types a point.
        QTest::newRow("123456789012.345") << QStringLiteral("123456789012,345") << 123456789012.345;
    }

    void whiteListTakesQuantitiesWithManyDigits()
    {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::white);
        const QJsonObject d = dish(6);
        // The helper already waits for the server to hold the entry; what is left to compare is
        // the number itself.
        addToWhiteList(d, typed);
        QCOMPARE(entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d))
                     .value(QStringLiteral("quantity"))
                     .toDouble(),
                 stored);
        QVERIFY(!noticesShown().contains(QStringLiteral("Не вдалося додати позицію")));
        QTRY_VERIFY(!screen->isBusy());

        // Changing it to another such quantity goes through as well.
        const qint64 id =
            entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d)).value(QStringLiteral("id")).toInteger();
        // The card, and with it the manage button, appears only once the list has reached the
        // screen, which may be later than the server's answer.
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        click(QStringLiteral("restriction_manage_%1").arg(id));
        click(QStringLiteral("restriction_action_quantity"));
        QTRY_VERIFY(shown<QLineEdit>(QStringLiteral("restriction_quantity_field")) != nullptr);
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("98765432.101"));
        click(QStringLiteral("restriction_quantity_save"));
        QTRY_COMPARE_WITH_TIMEOUT(entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d))
                                      .value(QStringLiteral("quantity"))
                                      .toDouble(),
                                  98765432.101, 10000);
        QVERIFY(!noticesShown().contains(QStringLiteral("Не вдалося змінити кількість")));
    }

    void duplicateEntryIsResolved_data()
    {
        // The two lists part ways after the refusal: a limited dish has a quantity that can be
        // changed instead, while a stopped dish has nothing to ask about.
        QTest::addColumn<bool>("white");
        QTest::newRow("stop list") << false;
        QTest::newRow("limited quantities") << true;
    }
    void duplicateEntryIsResolved()
    {
        QFETCH(bool, white);
        const NomenclatureRestrictionList kind =
            white ? NomenclatureRestrictionList::white : NomenclatureRestrictionList::black;
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(kind);
        const QJsonObject d = dish(7);
        // The picker is opened first and the dish is listed behind its back afterwards. In the
        // other order the terminal could know of the entry before the user picks anything, and the
        // conflict would not come up.
        click(QStringLiteral("restriction_add"));
        QTRY_VERIFY_WITH_TIMEOUT(shown<MenuWidget>(QStringLiteral("restriction_picker_menu")), 10000);
        // Another terminal lists the dish while the picker is open here.
        if (white) {
            QCOMPARE(sim_.control()
                         .post(QStringLiteral("white-list"),
                               {{QStringLiteral("guidNomenclature"), guidOf(d)}, {QStringLiteral("quantity"), 7}})
                         .status,
                     200);
        } else {
            QCOMPARE(sim_.control()
                         .post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), guidOf(d)}})
                         .status,
                     200);
        }
        pickInPicker(nameOf(d));
        if (white) {
            type(QStringLiteral("restriction_quantity_field"), QStringLiteral("2"));
            click(QStringLiteral("restriction_quantity_save"));
            // The server's 409 "DUPLICATE_ENTRY": the list is fetched again and the entry's quantity asked.
            QTRY_VERIFY_WITH_TIMEOUT(
                noticesShown().contains(QStringLiteral("Позиція вже є у списку — змініть її кількість")), 10000);
            QLineEdit* field = nullptr;
            QTRY_VERIFY((field = shown<QLineEdit>(QStringLiteral("restriction_quantity_field"))) != nullptr);
            // The form offers the 7 that the other terminal stored, not the 2 typed here, which
            // shows that the list was fetched again before asking.
            QCOMPARE(field->text(), QStringLiteral("7"));
            type(QStringLiteral("restriction_quantity_field"), QStringLiteral("9"));
            click(QStringLiteral("restriction_quantity_save"));
            QTRY_COMPARE_WITH_TIMEOUT(entryOf(serverList(kind), guidOf(d)).value(QStringLiteral("quantity")).toDouble(),
                                      9.0, 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Позиція вже є у чорному списку")), 10000);
        }
        // The conflict must leave the one entry on the server, neither doubled nor dropped, and
        // the screen must show the same.
        QCOMPARE(serverList(kind).size(), 1);
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        QTRY_VERIFY(!screen->isBusy());
    }

    void quantityTheServerRejectsIsAskedAgain()
    {
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::white);
        const QJsonObject d = dish(4);
        // The back office refuses the number once, naming the quantity field.
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("whiteList")},
             {QStringLiteral("method"), QStringLiteral("POST")},
             {QStringLiteral("status"), 400},
             {QStringLiteral("body"),
              QJsonObject{{QStringLiteral("code"), QStringLiteral("VALIDATION_ERROR")},
                          {QStringLiteral("message"), QStringLiteral("quantity exceeds the stock")},
                          {QStringLiteral("quantity"), QStringLiteral("більше, ніж є на складі")}}},
             {QStringLiteral("times"), 1}});
        click(QStringLiteral("restriction_add"));
        pickInPicker(nameOf(d));
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("500"));
        click(QStringLiteral("restriction_quantity_save"));
        // Asked again, starting from what was typed, with the server's words under the field.
        QTRY_VERIFY_WITH_TIMEOUT(shown<V2TextField>(QStringLiteral("restriction_quantity")) &&
                                     !shown<V2TextField>(QStringLiteral("restriction_quantity"))->error().isEmpty(),
                                 10000);
        // The message joins the terminal's own words, "Некоректна кількість: ", with the server's
        // text for the field. The 500 is still there, so the user corrects the number and does not
        // pick the dish again.
        V2TextField* form = shown<V2TextField>(QStringLiteral("restriction_quantity"));
        QCOMPARE(form->error(), QStringLiteral("Некоректна кількість: більше, ніж є на складі"));
        QCOMPARE(form->text(), QStringLiteral("500"));
        QVERIFY(serverList(NomenclatureRestrictionList::white).isEmpty());
        type(QStringLiteral("restriction_quantity_field"), QStringLiteral("40"));
        QCOMPARE(form->error(), QString());
        click(QStringLiteral("restriction_quantity_save"));
        QTRY_COMPARE_WITH_TIMEOUT(entryOf(serverList(NomenclatureRestrictionList::white), guidOf(d))
                                      .value(QStringLiteral("quantity"))
                                      .toDouble(),
                                  40.0, 10000);
        QTRY_COMPARE(screen->view()->cards().size(), 1);
    }

    void forbiddenChangeLocksManagement()
    {
        // The right to manage is lost in the middle of a session: the buttons are there at first,
        // one refused request removes them, and the list itself stays readable.
        signIn(QStringLiteral("ADMIN"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::black);
        QVERIFY(screen->canManage());
        QVERIFY(screen->view()->addButton()->isVisible());
        // An entry is put on the list from outside, so that there is a card whose manage button
        // can be seen to disappear. It reaches the open screen without the test refreshing
        // anything.
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), guidOf(dish(1))}})
                     .status,
                 200);
        QTRY_COMPARE_WITH_TIMEOUT(screen->view()->cards().size(), 1, 10000);
        QVERIFY(screen->view()->cards().first()->manageButton());
        // The back office has taken the right away since the sign-in.
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("blackList")},
             {QStringLiteral("method"), QStringLiteral("POST")},
             {QStringLiteral("status"), 403},
             {QStringLiteral("body"),
              QJsonObject{{QStringLiteral("code"), QStringLiteral("FORBIDDEN")},
                          {QStringLiteral("message"), QStringLiteral("only an administrator manages the lists")}}}});
        QSignalSpy finished(screen, &BlackWhiteListScreen::operationFinished);
        click(QStringLiteral("restriction_add"));
        pickInPicker(nameOf(dish(2)));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(noticesShown().last(), QStringLiteral("Редагування доступне лише адміністратору"));
        // Both ways of editing must go, the add button and the button on each card, while the card
        // itself stays.
        QVERIFY(screen->isManagementLocked());
        QVERIFY(!screen->view()->addButton()->isVisible());
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        QVERIFY(!screen->view()->cards().first()->manageButton());
        // Only the entry added from outside is there; the refused dish was not stored.
        QCOMPARE(serverList(NomenclatureRestrictionList::black).size(), 1);
    }

    void waiterSeesTheListsReadOnly()
    {
        // The entry is made before the sign-in, because a waiter has no button to add one with.
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("white-list"),
                           {{QStringLiteral("guidNomenclature"), guidOf(dish(2))}, {QStringLiteral("quantity"), 2.5}})
                     .status,
                 200);
        signIn(QStringLiteral("WAITER"));
        BlackWhiteListScreen* screen = openList(NomenclatureRestrictionList::white);
        QVERIFY(!screen->canManage());
        QTRY_COMPARE(screen->view()->cards().size(), 1);
        QVERIFY(!screen->view()->cards().first()->manageButton());
        QVERIFY(!screen->view()->addButton()->isVisible());
        // The search narrows the list; a miss says so.
        QLineEdit* search = shown<QLineEdit>(QStringLiteral("restriction_search_field"));
        QVERIFY(search);
        typeText(search, QStringLiteral("щось зовсім інше"));
        // Checked straight after the typing: the filter works on the entries already loaded and
        // asks the server for nothing.
        QVERIFY(screen->view()->isShowingNothingFound());
        QVERIFY(screen->view()->cards().isEmpty());
    }

    // ---- dish photos ----

    void photoIsUploadedFromAFile_data()
    {
        // The file name, the format of the bytes and the expected content type are separate
        // columns, so that a name can disagree with its contents.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("png") << QStringLiteral("borscht.png") << QByteArray("PNG") << QByteArray("image/png");
        // A JPEG named as something else is still a JPEG: the bytes decide.
        QTest::newRow("jpeg") << QStringLiteral("IMG_0042.photo") << QByteArray("JPEG") << QByteArray("image/jpeg");
    }
    void photoIsUploadedFromAFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, contentType);
        signIn(QStringLiteral("ADMIN"));
        const QJsonObject d = dish(6);
        DishPhotoScreen* editor = openPhotoEditor(d);
        QVERIFY(editor);
        // A dish without a photo opens with nothing to save and nothing to delete, so both buttons
        // are disabled until a picture has been picked.
        QCOMPARE(editor->mode(), DishPhotoScreen::Mode::editor);
        QCOMPARE(editor->state().preview, DishPhotoPreviewState::empty);
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("dish_photo_save"))->isEnabled());
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("dish_photo_delete"))->isEnabled());

        const QByteArray bytes = imageBytes({640, 480}, format.constData());
        picker().answer = writeFile(fileName, bytes);
        click(QStringLiteral("dish_photo_gallery"));
        QTRY_COMPARE(editor->state().preview, DishPhotoPreviewState::image);
        QVERIFY(editor->canSave());
        click(QStringLiteral("dish_photo_save"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Фото збережено")), 10000);
        QTRY_VERIFY(qobject_cast<MenuScreen*>(nav()->currentPage()));

        const SimulatorLauncher::Reply served = serverPhoto(guidOf(d));
        QCOMPARE(served.status, 200);
        // The master copy must equal the picked file byte for byte, so the terminal may not
        // re-encode or scale the picture on its way to the server.
        QCOMPARE(served.body, bytes);
        QVERIFY(served.header("content-type").startsWith(contentType));
        // An ETag header carries its value in quotation marks. With them removed it is the bare
        // hash, which must be the one the photo store has recorded for the dish.
        const QString hash = QString::fromLatin1(served.header("etag")).remove(QLatin1Char('"'));
        QCOMPARE(PhotoStore::instance().knownHash(guidOf(d)).value_or(QString()), hash);
    }

    void fileThatIsNotAPictureIsRefusedBeforeSending()
    {
        signIn(QStringLiteral("ADMIN"));
        // This fault serves as a counter: a photo sent by mistake would hit it, so 0 hits further
        // down prove that the file was refused on the terminal.
        const qint64 fault =
            sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("nomenclature/*/photo")},
                                        {QStringLiteral("method"), QStringLiteral("PUT")},
                                        {QStringLiteral("status"), 500},
                                        {QStringLiteral("times"), -1}});
        DishPhotoScreen* editor = openPhotoEditor(dish(8));
        // The name ends in ".png" but the contents are plain text, so a check of the suffix alone
        // would let it through.
        picker().answer = writeFile(QStringLiteral("menu.png"), QByteArray("Борщ — 95 грн\nВареники — 80 грн\n"));
        click(QStringLiteral("dish_photo_gallery"));
        QTRY_COMPARE(editor->state().inlineError,
                     QStringLiteral("«menu.png» — не фото PNG або JPEG. Оберіть інший файл."));
        auto* error = shown<QLabel>(QStringLiteral("dish_photo_error"));
        QVERIFY(error);
        QCOMPARE(error->text(), editor->state().inlineError);
        QVERIFY(!editor->state().pickedBytes);
        QCOMPARE(editor->state().preview, DishPhotoPreviewState::empty);
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("dish_photo_save"))->isEnabled());
        QCOMPARE(faultHits(fault), 0);
        // Picking a real picture afterwards clears the refusal.
        picker().answer = writeFile(QStringLiteral("dish.png"), imageBytes({320, 240}, "PNG"));
        // The retry button in the error opens the picker again, which is why the new answer has to
        // be set before this click.
        click(QStringLiteral("dish_photo_error_retry"));
        QTRY_COMPARE(editor->state().preview, DishPhotoPreviewState::image);
        QCOMPARE(editor->state().inlineError, QString());
    }

    void photoIsDeletedForEveryDevice()
    {
        signIn(QStringLiteral("ADMIN"));
        const QJsonObject d = dish(9);
        // The editor can delete only what it knows to exist, so both the server and the terminal's
        // photo store get the photo first.
        givePhoto(guidOf(d), imageBytes({400, 300}, "JPEG"));
        DishPhotoScreen* editor = openPhotoEditor(d);
        QTRY_COMPARE_WITH_TIMEOUT(editor->state().preview, DishPhotoPreviewState::image, 10000);
        QVERIFY(editor->canDelete());
        click(QStringLiteral("dish_photo_delete"));
        // "Ні" keeps it.
        click(QStringLiteral("dish_photo_delete_no"));
        // The question has to be gone before it is asked a second time; otherwise the next click
        // could meet the dialog that is just closing.
        QTRY_VERIFY(!shown<QAbstractButton>(QStringLiteral("dish_photo_delete_no")));
        QCOMPARE(serverPhoto(guidOf(d)).status, 200);
        click(QStringLiteral("dish_photo_delete"));
        click(QStringLiteral("dish_photo_delete_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Фото видалено")), 10000);
        // Three places must agree after the deletion: the server answers 404, the store has no
        // hash left, and the editor has closed to the menu.
        QCOMPARE(serverPhoto(guidOf(d)).status, 404);
        QVERIFY(PhotoStore::instance().knownHash(guidOf(d)).value_or(QString()).isEmpty());
        QTRY_VERIFY(qobject_cast<MenuScreen*>(nav()->currentPage()));
    }

    void viewerShowsThePhotoWithItsPrice()
    {
        // The photo is put there by an administrator; the viewer is what everybody gets.
        signIn(QStringLiteral("ADMIN"));
        const QJsonObject d = dish(10);
        givePhoto(guidOf(d), imageBytes({800, 600}, "PNG"));
        // Opened by its function and not through a card, since what counts here is what the viewer
        // shows. The price is passed in by the caller.
        DishPhotoScreen* viewer =
            openDishPhotoViewer(guidOf(d), nameOf(d), d.value(QStringLiteral("price")).toDouble());
        QVERIFY(viewer);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->state().preview, DishPhotoPreviewState::image, 10000);
        // The preview keeps the full 800×600 of the upload, so what is shown was not loaded from a
        // reduced copy.
        QCOMPARE(viewer->state().previewImage.size(), QSize(800, 600));
        auto* price = shown<QLabel>(QStringLiteral("dish_photo_price"));
        QVERIFY(price);
        // Compared with the menu's own formatter, so the viewer and the menu cards cannot drift
        // apart in how they write a price.
        QCOMPARE(price->text(), menu_format::price(d.value(QStringLiteral("price")).toDouble()));
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("dish_photo_gallery")));
        QVERIFY(nav()->maybePop());
    }

    void photoTheServerNoLongerHasIsClearedFromTheStore()
    {
        signIn(QStringLiteral("WAITER"));
        const QJsonObject d = dish(11);
        // The store still believes in a photo the back office has since deleted.
        PhotoStore::instance().applyPhotoUpdate(guidOf(d), QStringLiteral("0123456789abcdef"));
        DishPhotoScreen* viewer = openDishPhotoViewer(guidOf(d), nameOf(d), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->state().preview, DishPhotoPreviewState::empty, 10000);
        QVERIFY(PhotoStore::instance().knownHash(guidOf(d)).value_or(QString()).isEmpty());
        QCOMPARE(viewer->findChild<DishPhotoFullscreenView*>()->message(), QStringLiteral("Фото ще не додано"));
        // The viewer was opened without a price, so the label must be missing and not show a zero.
        QVERIFY(!shown<QLabel>(QStringLiteral("dish_photo_price")));
        QVERIFY(nav()->maybePop());
    }

    // Starts a save of a new picture or a deletion of the dish's photo, and waits until it runs.
    DishPhotoScreen* startPhotoTransfer(const QJsonObject& d, const QString& action)
    {
        // Call serverNeverAnswers() first: with a server that replies at once, the busy state
        // could be over before the wait at the end sees it. For a deletion the dish must already
        // have a photo. Null means that the editor did not open.
        DishPhotoScreen* editor = openPhotoEditor(d);
        if (!editor) return nullptr;
        if (action == QLatin1String("save")) {
            picker().answer = writeFile(QStringLiteral("new.jpg"), imageBytes({640, 480}, "JPEG"));
            click(QStringLiteral("dish_photo_gallery"));
            [&] { QTRY_COMPARE(editor->state().preview, DishPhotoPreviewState::image); }();
            click(QStringLiteral("dish_photo_save"));
        } else {
            // The delete button depends on the editor having learnt of the photo, which takes a
            // moment after it opens.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(editor->canDelete(), 10000); }();
            click(QStringLiteral("dish_photo_delete"));
            click(QStringLiteral("dish_photo_delete_yes"));
        }
        [&] { QTRY_VERIFY(editor->state().busy != DishPhotoBusyAction::none); }();
        return editor;
    }

    // A server that takes the request and never answers: the connection is held, nothing comes.
    void serverNeverAnswers(const QString& action)
    {
        // Only the method of the transfer under test is held, so reading photos still works for
        // the editor and for serverPhoto(). The delay of 600000 ms is ten minutes, far longer than
        // the ten-second waits of the tests, so no answer can arrive while they look.
        sim_.control().injectFault(
            {{QStringLiteral("path"), QStringLiteral("nomenclature/*/photo")},
             {QStringLiteral("method"),
              action == QLatin1String("save") ? QStringLiteral("PUT") : QStringLiteral("DELETE")},
             {QStringLiteral("drop"), true},
             {QStringLiteral("delayMs"), 600000},
             {QStringLiteral("times"), -1}});
    }

    void photoTransferTheServerNeverAnswersEnds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notice");
        QTest::newRow("save") << QStringLiteral("save") << QStringLiteral("Не вдалося зберегти фото");
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral("Не вдалося видалити фото");
    }
    void photoTransferTheServerNeverAnswersEnds()
    {
        QFETCH(QString, action);
        QFETCH(QString, notice);
        signIn(QStringLiteral("ADMIN"));
        const QJsonObject d = dish(12);
        if (action == QLatin1String("delete")) givePhoto(guidOf(d), imageBytes({400, 300}, "JPEG"));
        // The yardstick for the last check: an abandoned transfer must leave the server with the
        // same answer as before it began, whichever of the two actions ran.
        const int before = serverPhoto(guidOf(d)).status;
        // The stall limit, short here: nothing moving for it gives the transfer up.
        const std::chrono::milliseconds stall = ApiWrapper::transferStallLimit();
        ApiWrapper::transferStallLimit() = std::chrono::milliseconds(400);
        // The limit belongs to the class and outlives this test. The guard puts it back even when
        // a failed check returns early; otherwise later transfers would be given up after 400 ms.
        // The old value is captured by copy for that reason.
        const auto restore = qScopeGuard([stall]() { ApiWrapper::transferStallLimit() = stall; });
        serverNeverAnswers(action);
        DishPhotoScreen* editor = startPhotoTransfer(d, action);
        QVERIFY(editor);
        QTRY_VERIFY2_WITH_TIMEOUT(noticesShown().contains(notice), qPrintable(noticesShown().join(u'|')), 10000);
        // The screen stays, ready for another try or for leaving.
        QCOMPARE(nav()->currentPage(), static_cast<QWidget*>(editor));
        QCOMPARE(editor->state().busy, DishPhotoBusyAction::none);
        QVERIFY(shown<QAbstractButton>(QStringLiteral("dish_photo_back"))->isEnabled());
        if (action == QLatin1String("save")) {
            QVERIFY(editor->canSave());
        } else {
            QVERIFY(editor->canDelete());
        }
        QCOMPARE(serverPhoto(guidOf(d)).status, before);
    }

    // While a save or a deletion waits for the server, back and Escape give it up and leave.
    void photoTransferIsCancelledByLeaving_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("way");
        QTest::newRow("save, back") << QStringLiteral("save") << QStringLiteral("back");
        QTest::newRow("save, Escape") << QStringLiteral("save") << QStringLiteral("escape");
        QTest::newRow("delete, back") << QStringLiteral("delete") << QStringLiteral("back");
        QTest::newRow("delete, Escape") << QStringLiteral("delete") << QStringLiteral("escape");
    }
    void photoTransferIsCancelledByLeaving()
    {
        QFETCH(QString, action);
        QFETCH(QString, way);
        // The stall limit keeps its normal value here, so what ends the transfer is the leaving
        // itself.
        signIn(QStringLiteral("ADMIN"));
        const QJsonObject d = dish(13);
        if (action == QLatin1String("delete")) givePhoto(guidOf(d), imageBytes({400, 300}, "JPEG"));
        const int before = serverPhoto(guidOf(d)).status;
        serverNeverAnswers(action);
        // The check below counts exactly one line about the cancelling, so lines of earlier tests
        // must not be in the buffer.
        EventLog::instance().resetForTest();
        // The screen is destroyed during this test. A QPointer turns null when that happens, which
        // is what the wait below looks for; a plain pointer would be left dangling.
        QPointer<DishPhotoScreen> editor = startPhotoTransfer(d, action);
        QVERIFY(editor);
        if (way == QLatin1String("back")) {
            click(QStringLiteral("dish_photo_back"));
        } else {
            QTest::keyClick(app_.get(), Qt::Key_Escape);
        }
        QTRY_VERIFY(qobject_cast<MenuScreen*>(nav()->currentPage()));
        QTRY_VERIFY(!editor);
        // Given up, not left running: the transfer ended with the screen, and nobody is told it failed.
        const QString cancelled = QStringLiteral("DishPhotoScreen %1 cancelled").arg(action);
        QTRY_VERIFY2(EventLog::instance().bufferedLines().filter(cancelled).size() == 1,
                     qPrintable(EventLog::instance().bufferedLines().join(u'\n')));
        QVERIFY(!noticesShown().contains(QStringLiteral("Не вдалося зберегти фото")));
        QVERIFY(!noticesShown().contains(QStringLiteral("Не вдалося видалити фото")));
        // Asked after the screen has gone, to show that neither the picture nor the deletion took
        // effect.
        QCOMPARE(serverPhoto(guidOf(d)).status, before);
    }

    // ---- settings ----

    void pinChangeIsRefusedThenRateLimited()
    {
        signIn(QStringLiteral("ADMIN"));
        openSettings();
        const QString pin = sim_.pinFor(QStringLiteral("ADMIN"));
        // The simulator chooses the PIN, so a fixed wrong one could happen to be right. If the PIN
        // is 9876, 9875 is used instead.
        const QString wrong = pin == QLatin1String("9876") ? QStringLiteral("9875") : QStringLiteral("9876");
        // Three digits are not a PIN: the dialog stays with the error under each field.
        submitPinChange(QStringLiteral("123"), QStringLiteral("12345678"));
        QCOMPARE(shown<V2TextField>(QStringLiteral("settings_pin_old"))->error(), QStringLiteral("ПІН — 4-6 цифр"));
        QCOMPARE(shown<V2TextField>(QStringLiteral("settings_pin_new"))->error(), QStringLiteral("ПІН — 4-6 цифр"));
        type(QStringLiteral("settings_pin_old_field"), wrong);
        QCOMPARE(shown<V2TextField>(QStringLiteral("settings_pin_old"))->error(), QString());
        type(QStringLiteral("settings_pin_new_field"), QStringLiteral("24680"));
        click(QStringLiteral("settings_pin_ok"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Старий PIN невірний")), 10000);

        // Two wrong PINs in a row lock the changes for a while, even with the right PIN.
        QVERIFY(sim_.control().setConfig({{QStringLiteral("pinAttempts"), 2}, {QStringLiteral("pinLockSeconds"), 60}}));
        submitPinChange(wrong, QStringLiteral("24680"));
        // The counts tell a new notice from an old one. The wrong PIN is sent three times in all:
        // the first two are answered with "Старий PIN невірний", the third with the notice about
        // too many attempts. The right PIN then gets that notice as well, which makes its count 2.
        QTRY_COMPARE_WITH_TIMEOUT(noticesShown().count(QStringLiteral("Старий PIN невірний")), 2, 10000);
        submitPinChange(wrong, QStringLiteral("24680"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Забагато спроб, спробуйте пізніше")), 10000);
        submitPinChange(pin, QStringLiteral("24680"));
        QTRY_COMPARE_WITH_TIMEOUT(noticesShown().count(QStringLiteral("Забагато спроб, спробуйте пізніше")), 2, 10000);
        QVERIFY(!noticesShown().contains(QStringLiteral("PIN змінено")));

        // Once the lock is lifted the right PIN changes it; the old one is put back for the other tests.
        QVERIFY(sim_.control().setConfig({{QStringLiteral("pinAttempts"), 5}, {QStringLiteral("pinLockSeconds"), 30}}));
        submitPinChange(pin, QStringLiteral("24680"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("PIN змінено")), 10000);
        // Done through the manager and not the dialog, and checked: if the old PIN did not come
        // back, the sign-ins of later tests would be the ones to fail.
        QVERIFY(test::waitFor(AuthManager::instance().changePin(QStringLiteral("24680"), pin)));
    }

    void autoLogoutIntervalIsStoredAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("error");
        // The test types 2 before each row's text, so a refused text must leave 2 × 60000 = 120000
        // ms behind. For an accepted one, 5 minutes become 300000 ms, and an emptied field is
        // stored as -1.
        const QString notWhole = QStringLiteral("Введіть цілу кількість хвилин — не менше 1");
        QTest::newRow("five minutes") << QStringLiteral("5") << qint64(300000) << QString();
        QTest::newRow("empty switches it off") << QString() << qint64(-1) << QString();
        QTest::newRow("zero keeps the last") << QStringLiteral("0") << qint64(120000) << notWhole;
        QTest::newRow("negative keeps the last") << QStringLiteral("-3") << qint64(120000) << notWhole;
        QTest::newRow("fraction keeps the last") << QStringLiteral("2.5") << qint64(120000) << notWhole;
    }
    void autoLogoutIntervalIsStoredAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        QFETCH(QString, error);
        // Saved before the sign-in, so the settings open with an interval that is not a whole
        // number of minutes: 90000 / 60000 is 1.5, and the field shows 1.
        Prefs::saveInt(PrefKeys::logoutIntervalMillis, 90000);
        signIn(QStringLiteral("WAITER"));
        SettingsScreen* screen = openSettings();
        // One and a half minutes show as one whole minute.
        QCOMPARE(screen->view()->autoLogoutField()->text(), QStringLiteral("1"));
        type(QStringLiteral("settings_auto_logout_field"), QStringLiteral("2"));
        // There is no save button: the interval is stored while the user types, so it can be read
        // straight after the last key. With "2.5" the "2" alone is already stored as 120000, and
        // the two keys after it change nothing.
        QCOMPARE(Prefs::getInt(PrefKeys::logoutIntervalMillis), qint64(120000));
        type(QStringLiteral("settings_auto_logout_field"), typed);
        QCOMPARE(Prefs::getInt(PrefKeys::logoutIntervalMillis), stored);
        QCOMPARE(screen->view()->autoLogoutField()->error(), error);
        QCOMPARE(screen->state().autoLogoutError, error);
    }

    // The CA decides whom the terminal trusts with its key, the PINs and the tokens. Settings opened
    // from the PIN screen, or by a waiter, show it read-only; a signed-in administrator changes it.
    void caFileChangesOnlyForASignedInAdministrator_data()
    {
        QTest::addColumn<QString>("who"); // "" for nobody: the settings opened from the PIN screen
        QTest::addColumn<bool>("editable");
        QTest::newRow("nobody signed in") << QString() << false;
        QTest::newRow("waiter") << QStringLiteral("WAITER") << false;
        QTest::newRow("administrator") << QStringLiteral("ADMIN") << true;
    }

    void caFileChangesOnlyForASignedInAdministrator()
    {
        QFETCH(QString, who);
        QFETCH(bool, editable);
        const QString ca = dir_->filePath(QStringLiteral("usb-ca.pem"));
        // Makes a real self-signed certificate, valid for two days, with its unencrypted key
        // beside it. With a genuine file, a refusal can only come from who is asking and not from
        // the contents. The openssl program has to be installed where the test runs.
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=usb-ca"),
                       QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"), ca});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        // Starts from an empty setting, so "unchanged" and "empty" mean the same in the checks
        // below.
        Prefs::saveString(PrefKeys::caCertificateFile, QString());

        SettingsScreen* screen = nullptr;
        if (who.isEmpty()) {
            // Nobody is signed in on this path, so the settings are reached from the PIN screen,
            // where there is no side menu to open them from.
            startApp({1280, 800});
            QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
            click(QStringLiteral("pin_settings"));
            QTRY_VERIFY_WITH_TIMEOUT((screen = qobject_cast<SettingsScreen*>(nav()->currentPage())) != nullptr, 10000);
        } else {
            signIn(who);
            screen = openSettings();
        }
        QVERIFY(screen);
        QLineEdit* field = shown<QLineEdit>(QStringLiteral("settings_ca_file_field"));
        QVERIFY(field);
        QCOMPARE(field->isReadOnly(), !editable);
        // The typing and the Return key are sent in the read-only case as well: the field looking
        // locked is not enough, nothing may be stored either.
        type(QStringLiteral("settings_ca_file_field"), ca);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(Prefs::getString(PrefKeys::caCertificateFile), editable ? ca : QString());
        QCOMPARE(field->text(), editable ? ca : QString());
        QCOMPARE(shown<QWidget>(QStringLiteral("settings_ca_locked_note")) != nullptr, !editable);
        const QString pictures = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (!pictures.isEmpty()) {
            QDir().mkpath(pictures);
            auto* page = shown<QScrollArea>(QStringLiteral("settings_scroll"));
            QVERIFY(page);
            QTest::qWait(100);
            // The event loop runs before this, so that the layout is done and the scroll range is
            // final when its maximum is read, and once more afterwards, so that the picture shows
            // the scrolled page.
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            QTest::qWait(100);
            QVERIFY(app_->grab().save(QDir(pictures).filePath(
                QStringLiteral("settings_ca_%1.png").arg(who.isEmpty() ? QStringLiteral("nobody") : who.toLower()))));
        }
        // Cleared again, since the preferences are shared with the tests that follow and they do
        // not use this certificate.
        Prefs::saveString(PrefKeys::caCertificateFile, QString());
    }

    void biometricSwitchAsksThePlatform()
    {
        signIn(QStringLiteral("ADMIN"));
        SettingsScreen* screen = openSettings();
        // The availability is found out after the screen has opened, so the switch is examined
        // only once the answer is there.
        QTRY_VERIFY(screen->state().biometricsAvailable);
        auto* toggle = shown<QAbstractButton>(QStringLiteral("settings_biometric_switch"));
        QVERIFY(toggle);
        QVERIFY(!toggle->isChecked());

        // Cancelling the prompt leaves it off and stores nothing.
        localAuth().authenticateAnswer = false;
        click(QStringLiteral("settings_biometric_switch"));
        QTRY_VERIFY(!screen->state().biometricChangeRunning);
        // The list holds one reason, so the platform was asked exactly once, and with this text.
        QCOMPARE(localAuth().reasons, QStringList{QStringLiteral("Підтвердіть біометрію для входу")});
        // A missing key and an empty value both count as off; switching off later in this test
        // leaves the empty value.
        QVERIFY(!Prefs::contains(PrefKeys::biometricLogin) || Prefs::getString(PrefKeys::biometricLogin).isEmpty());
        // The switch is looked up anew instead of using the earlier pointer, because the widget
        // may have been replaced when the state changed.
        QTRY_VERIFY(!shown<QAbstractButton>(QStringLiteral("settings_biometric_switch"))->isChecked());

        // A platform that fails is told apart from a user who cancels: this time a notice appears.
        // In both cases nothing is stored.
        localAuth().throwOnAuthenticate = true;
        click(QStringLiteral("settings_biometric_switch"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Біометрія недоступна")));
        QTRY_VERIFY(!screen->state().biometricChangeRunning);
        QVERIFY(Prefs::getString(PrefKeys::biometricLogin).isEmpty());

        localAuth().throwOnAuthenticate = false;
        localAuth().authenticateAnswer = true;
        click(QStringLiteral("settings_biometric_switch"));
        QTRY_COMPARE(Prefs::getString(PrefKeys::biometricLogin), QStringLiteral("1"));
        QTRY_VERIFY(noticesShown().contains(QStringLiteral("Біометрію увімкнено")));
        QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("settings_biometric_switch"))->isChecked());

        click(QStringLiteral("settings_biometric_switch"));
        // Switching off asks for no confirmation, so the stored value can be read right after the
        // click.
        QCOMPARE(Prefs::getString(PrefKeys::biometricLogin), QString());
        QCOMPARE(noticesShown().last(), QStringLiteral("Біометрію вимкнено"));
    }

    void appearanceAppliesAtOnce()
    {
        signIn(QStringLiteral("WAITER"));
        openSettings();
        // A click must change the running theme and the stored preference together: the first is
        // what the screens draw with, the second is what the next start reads.
        click(QStringLiteral("settings_theme_dark"));
        QCOMPARE(themeNotifier().value().mode, AppThemeMode::dark);
        QCOMPARE(Prefs::getString(PrefKeys::appTheme), QStringLiteral("DARK"));
        QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("settings_theme_dark"))->isChecked());
        QVERIFY(!shown<QAbstractButton>(QStringLiteral("settings_theme_system"))->isChecked());
        click(QStringLiteral("settings_accent_teal"));
        QCOMPARE(themeNotifier().value().accent, AppAccentColor::teal);
        QCOMPARE(Prefs::getString(PrefKeys::appAccent), AppAccentColors::storageName(AppAccentColor::teal));
        // The theme belongs to the process and not to the window, and init() does not reset it, so
        // the test has to put it back.
        setAppThemeMode(AppThemeMode::system);
        setAppAccentColor(AppAccentColor::terracotta);
    }

    void failedReregistrationStaysOnTheSettings()
    {
        signIn(QStringLiteral("WAITER"));
        // Only the sign-out is replaced; the remaining steps are the real ones. That way, if the
        // reset went on after the failure, the server address would be erased and the last check
        // would notice.
        SettingsScreen::reregistrationSteps() = []() {
            DeviceReregistrationSteps steps = deviceReregistrationSteps();
            steps.signOut = []() { return failingSignOut(); };
            return steps;
        };
        SettingsScreen* screen = openSettings();
        click(QStringLiteral("settings_reregister"));
        click(QStringLiteral("settings_reregister_yes"));
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown().contains(QStringLiteral("Не вдалося скинути пристрій")), 10000);
        QVERIFY(!screen->state().reregistering);
        QCOMPARE(nav()->currentPage(), screen);
        // The sign-out failed before anything was cleared: the enrolment is whole.
        QVERIFY(!Prefs::getString(PrefKeys::baseUrl).isEmpty());
    }

    void reregistrationForgetsTheServerButKeepsTheAppearance()
    {
        signIn(QStringLiteral("ADMIN"));
        // Given a value other than the default, so that its survival can be seen. The interval on
        // the next line has the opposite role: it must be gone from the keys after the reset.
        setAppThemeMode(AppThemeMode::dark);
        Prefs::saveInt(PrefKeys::logoutIntervalMillis, 300000);
        // An order this terminal has not delivered yet would go with the reset: the question says so.
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*")},
                                    {QStringLiteral("method"), QStringLiteral("POST")},
                                    {QStringLiteral("status"), 503},
                                    {QStringLiteral("times"), -1}});
        OrderDetails unsent = OrderDetails::createNew();
        // The order exists only on this terminal, so it has no id from the server. One line is
        // enough, as the warning counts orders and not dishes.
        unsent.id = -1;
        OrderDish line;
        line.name = nameOf(dish(0));
        line.guidNomenclature = guidOf(dish(0));
        line.guidIdentifier = QStringLiteral("unsent-line");
        line.quantity = 1;
        line.price = dish(0).value(QStringLiteral("price")).toDouble();
        unsent.dishes = {line};
        DataManager::addToUnsentOrderDetailsList(unsent);
        openSettings();
        click(QStringLiteral("settings_reregister"));
        WarningBox* pending = nullptr;
        QTRY_VERIFY((pending = shown<WarningBox>(QStringLiteral("settings_reregister_pending"))) != nullptr);
        QCOMPARE(pending->text(), QStringLiteral("Не відправлено на сервер замовлень: 1. Вони будуть втрачені."));
        // "Ні" changes nothing.
        click(QStringLiteral("settings_reregister_no"));
        QTRY_VERIFY(!shown<QAbstractButton>(QStringLiteral("settings_reregister_no")));
        QCOMPARE(nav()->currentRouteName(), Routes::settings);
        // Refusing the question must keep both the settings screen and the undelivered order.
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        click(QStringLiteral("settings_reregister"));
        click(QStringLiteral("settings_reregister_yes"));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::registration}, 10000);
        // The whole set of keys is compared, so a preference that wrongly survives the reset is
        // found as well as one that is missing. Both lists are sorted because the order of the
        // keys means nothing. The address and the key of the terminal remain as keys with empty
        // values, while the interval and the undelivered orders are gone.
        QStringList keys = Prefs::keys();
        keys.sort();
        QStringList expected{PrefKeys::baseUrl,  PrefKeys::apiKey,   PrefKeys::token, PrefKeys::refreshTokenFallback,
                             PrefKeys::appTheme, PrefKeys::appAccent};
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), QString());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QString());
        QCOMPARE(Prefs::getString(PrefKeys::appTheme), QStringLiteral("DARK"));
        QVERIFY(TokenStore::access().isEmpty());
        setAppThemeMode(AppThemeMode::system);
        // enrol() starts an application of its own, so this one has to go first. It also leaves
        // none behind, and cleanup() then finds nothing to sign out.
        app_.reset();
        // Enrolled again for what follows.
        enrol();
    }

    // ---- PNGs ----

    // PNGs of the screens for people to look at: ZARN_SCREENSHOTS=dir runs this, else it is skipped.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (dir.isEmpty()) QSKIP("set ZARN_SCREENSHOTS=<dir> to save the PNGs");
        QDir().mkpath(dir);
        // A few entries on each list, one with a long name, and a photo to show.
        for (int i : {1, 2, 3, 12})
            sim_.control().post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), guidOf(dish(i))}});
        // The quantities go to dishes 20 to 23 in turn and mix whole numbers with fractions, so
        // the pictures show both ways of writing them.
        const QList<double> quantities{3, 12.5, 0.75, 40};
        for (int i = 0; i < quantities.size(); ++i) {
            sim_.control().post(QStringLiteral("white-list"),
                                {{QStringLiteral("guidNomenclature"), guidOf(dish(20 + i))},
                                 {QStringLiteral("quantity"), quantities[i]}});
        }
        const QString photoPath = writeFile(QStringLiteral("dish.jpg"), imageBytes({1200, 900}, "JPEG"));
        const QString textPath = writeFile(QStringLiteral("notes.png"), QByteArray("not a picture"));

        struct Size
        {
            int w, h;
        };
        int round = 0;
        // Two window sizes times two themes make four rounds, each with its own sign-in and its
        // own window.
        for (const Size size : {Size{1280, 800}, Size{600, 900}}) {
            for (const bool dark : {false, true}) {
                // Each round gives its photo to a dish of its own, which starts without one.
                const QJsonObject photoDish = dish(30 + round++);
                setAppThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
                // Keeps the files of the rounds apart: "black_list" in the first round is saved as
                // "black_list_light_1280x800.png".
                const QString suffix = QStringLiteral("%1_%2x%3")
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                           .arg(size.w)
                                           .arg(size.h);
                // The pause lets pending layout and painting finish before the window is grabbed.
                // A picture that cannot be saved marks the test as failed but returns from this
                // lambda only, so the remaining pictures are still taken.
                auto save = [&](const QString& name) {
                    QTest::qWait(150);
                    QVERIFY(app_->grab().save(
                        QDir(dir).filePath(name + QStringLiteral("_") + suffix + QStringLiteral(".png"))));
                };
                signIn(QStringLiteral("ADMIN"), {size.w, size.h});
                // Black list, its manage menu and its delete question; the picker over it.
                BlackWhiteListScreen* black = openList(NomenclatureRestrictionList::black);
                QTRY_COMPARE_WITH_TIMEOUT(black->view()->cards().size(), 4, 10000);
                save(QStringLiteral("black_list"));
                click(QStringLiteral("restriction_manage_%1").arg(black->view()->cards().first()->entry().id));
                QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("restriction_action_delete")));
                save(QStringLiteral("black_list_manage"));
                click(QStringLiteral("restriction_action_delete"));
                QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("restriction_delete_confirm")));
                save(QStringLiteral("black_list_delete"));
                // Cancelled on purpose: the entry is needed by the later pictures and rounds.
                click(QStringLiteral("restriction_delete_cancel"));
                click(QStringLiteral("restriction_add"));
                QTRY_VERIFY_WITH_TIMEOUT(shown<MenuWidget>(QStringLiteral("restriction_picker_menu")) &&
                                             shown<MenuWidget>(QStringLiteral("restriction_picker_menu"))->isLoaded(),
                                         10000);
                save(QStringLiteral("black_list_picker"));
                closeAllV2Overlays();
                // Back to the tables screen, which openFromDrawer() needs for the next list.
                QVERIFY(nav()->maybePop());
                // White list with quantities and its quantity form refused by the server.
                BlackWhiteListScreen* white = openList(NomenclatureRestrictionList::white);
                QTRY_COMPARE_WITH_TIMEOUT(white->view()->cards().size(), 4, 10000);
                save(QStringLiteral("white_list"));
                click(QStringLiteral("restriction_manage_%1").arg(white->view()->cards().at(1)->entry().id));
                click(QStringLiteral("restriction_action_quantity"));
                type(QStringLiteral("restriction_quantity_field"), QStringLiteral("0"));
                click(QStringLiteral("restriction_quantity_save"));
                save(QStringLiteral("white_list_quantity"));
                closeAllV2Overlays();
                QTRY_VERIFY(!white->isBusy());
                QLineEdit* search = shown<QLineEdit>(QStringLiteral("restriction_search_field"));
                typeText(search, QStringLiteral("жодної такої"));
                save(QStringLiteral("white_list_nothing_found"));
                QVERIFY(nav()->maybePop());
                // An empty list.
                for (int i : {1, 2, 3, 12})
                    sim_.control().del(QStringLiteral("stop-list/") + guidOf(dish(i)));
                // The entries were removed on the server behind the terminal's back, so its copy
                // is refreshed before the screen opens; otherwise the picture could still show
                // cards.
                test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicBlackList));
                openList(NomenclatureRestrictionList::black);
                save(QStringLiteral("black_list_empty"));
                QVERIFY(nav()->maybePop());
                // Restored for the next round, which waits for four cards again.
                for (int i : {1, 2, 3, 12})
                    sim_.control().post(QStringLiteral("stop-list"),
                                        {{QStringLiteral("guidNomenclature"), guidOf(dish(i))}});

                // The photo editor: empty, a refused file, a picked picture; the viewer.
                DishPhotoScreen* editor = openPhotoEditor(photoDish);
                QTRY_COMPARE(editor->state().preview, DishPhotoPreviewState::empty);
                save(QStringLiteral("dish_photo_empty"));
                picker().answer = textPath;
                click(QStringLiteral("dish_photo_gallery"));
                QTRY_VERIFY(!editor->state().inlineError.isEmpty());
                save(QStringLiteral("dish_photo_refused"));
                picker().answer = photoPath;
                click(QStringLiteral("dish_photo_gallery"));
                QTRY_COMPARE(editor->state().preview, DishPhotoPreviewState::image);
                save(QStringLiteral("dish_photo_picked"));
                click(QStringLiteral("dish_photo_save"));
                QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MenuScreen*>(nav()->currentPage()), 10000);
                // The notice about the saved photo would otherwise still lie over the viewer in
                // its picture.
                hideNotices();
                DishPhotoScreen* viewer = openDishPhotoViewer(guidOf(photoDish), nameOf(photoDish),
                                                              photoDish.value(QStringLiteral("price")).toDouble());
                QTRY_COMPARE_WITH_TIMEOUT(viewer->state().preview, DishPhotoPreviewState::image, 10000);
                save(QStringLiteral("dish_photo_viewer"));
                // Two pages lie above the tables screen, the viewer and the menu beneath it, so it
                // takes two pops to get back.
                QVERIFY(nav()->maybePop());
                QVERIFY(nav()->maybePop());

                // Settings, the PIN dialog with its errors, the re-registration question.
                hideNotices();
                openSettings();
                save(QStringLiteral("settings"));
                type(QStringLiteral("settings_auto_logout_field"), QStringLiteral("0"));
                // The lower half: the session field with its error, the device and the version.
                auto* page = shown<QScrollArea>(QStringLiteral("settings_scroll"));
                QVERIFY(page);
                page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
                save(QStringLiteral("settings_auto_logout_error"));
                page->verticalScrollBar()->setValue(0);
                // A valid interval replaces the zero, so the error under the field does not show
                // in the pictures that follow.
                type(QStringLiteral("settings_auto_logout_field"), QStringLiteral("15"));
                // Two digits are too few while four are enough, so the picture shows the dialog
                // with an error under the old PIN alone.
                submitPinChange(QStringLiteral("12"), QStringLiteral("1234"));
                save(QStringLiteral("settings_pin"));
                click(QStringLiteral("settings_pin_cancel"));
                click(QStringLiteral("settings_reregister"));
                QTRY_VERIFY(shown<QAbstractButton>(QStringLiteral("settings_reregister_no")));
                save(QStringLiteral("settings_reregister"));
                click(QStringLiteral("settings_reregister_no"));
                // The next round signs in with a window of its own, so this one has to be closed
                // here; cleanup() runs only after the last round.
                signOutForNextTest();
                PresentationTestHook::reset();
            }
        }
        // The last round leaves the dark theme set for the whole process.
        setAppThemeMode(AppThemeMode::system);
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The class with Q_OBJECT
// is defined in this source file, so the generated meta-object code has to be included after it.
QTEST_MAIN(TestAdminScreens)
#include "tst_admin_screens.moc"
