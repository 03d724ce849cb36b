// The menu browser and the dish actions, driven as a waiter does: folders and dishes tapped,
// the search typed, barcodes typed or "scanned" (key events as a hardware scanner sends them),
// the modifier sheets and the action sheets answered by their controls. The first part uses a
// small menu fixture; the last part signs in against the back-office simulator and browses its
// menu on the stand-alone "/menu" route, the generated 20,000-node menu included.

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/nomenclature_barcodes_store.h"
#include "data/photo_store.h"
#include "data/reference_repository.h"
#include "model/order_dish_logic.h"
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
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/dish_action_sheets.h"
#include "ui/order/dish_context_menu.h"
#include "ui/order/kitchen_rules.h"
#include "ui/order/menu_bars.h"
#include "ui/order/menu_cards.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/menu_photo_cache.h"
#include "ui/order/menu_scanner.h"
#include "ui/order/menu_screen.h"
#include "ui/order/menu_sheet_parts.h"
#include "ui/order/menu_widget.h"
#include "ui/order/modifier_sheet.h"
#include "ui/order/v2_order_menu_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Reads a text file from the test data folder for the menu tests. A file that can't be opened
// gives an empty string and no message here, so a wrong name shows up only later, for the menu at
// the check in initTestCase that the catalog is not empty.
QString fixture(const QString& name)
{
    // DATA_DIR has to be a macro that expands to a string literal: it is joined with "/menu/" by
    // the preprocessor's rule for neighbouring literals, before QStringLiteral sees it.
    QFile file(QStringLiteral(DATA_DIR "/menu/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The photo fetcher of these tests. It answers at once with no data, so a dish shows a photo only
// when a test has put the tile file into the store's folder itself. The arguments are taken by
// value because a coroutine may outlive its caller's temporaries.
QCoro::Task<std::optional<QByteArray>> noDownloads(QString, bool)
{
    co_return std::nullopt;
}

// A dish photo as the store keeps its tiles: a JPEG.
bool writeTile(const QString& path, const QColor& colour)
{
    // RGB32 carries no alpha, which suits JPEG, a format without transparency. The plate and the
    // food are circles of lighter and darker shades of one colour, so that tiles of different
    // dishes can be told apart in the screenshots.
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 246, 238));
    p.drawEllipse(QPointF(160, 100), 84, 84);
    p.setBrush(colour.darker(130));
    p.drawEllipse(QPointF(160, 100), 56, 56);
    p.setBrush(colour.lighter(150));
    p.drawEllipse(QPointF(140, 88), 14, 10);
    // Painting is finished before the image is encoded, so that save() reads completed pixels. The
    // returned flag of save() tells the caller whether the file was written.
    p.end();
    return image.save(path, "JPG");
}

// Typing as a keyboard does, letters of any alphabet included (QTest's own typing knows only ASCII).
void typeText(QWidget* target, const QString& text)
{
    // Each character is a press and a release sent straight to the target, so the widget needs no
    // focus. The key code is unknown on purpose: editors insert the text the event carries, which
    // is how Cyrillic gets through. One QChar is one event, so a character outside the basic plane
    // would arrive as two halves.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

// The end of a flow, as the test sees it. It is held by shared pointer in both the coroutine and
// the test, so that either may finish first without leaving the other with a dangling reference.
struct Running
{
    bool done = false;
};

// Both parameters are taken by value so that they live in the coroutine's own frame: the task
// being awaited and the flag must survive the return of run(). If the task throws, the line after
// the await is never reached, done stays false, and the test waiting for it fails by timeout.
QCoro::Task<> keep(QCoro::Task<> task, std::shared_ptr<Running> out)
{
    co_await std::move(task);
    out->done = true;
}

// Starts a flow without waiting for it. The test goes on to click through the sheets the flow
// opens and then polls done, since the answers reach the coroutine through the event loop. A flow
// that has nothing to ask may already be finished on return.
std::shared_ptr<Running> run(QCoro::Task<>&& task)
{
    auto out = std::make_shared<Running>();
    spawn(keep(std::move(task), out), QStringLiteral("test flow"));
    return out;
}

} // namespace

// The test slots run in the order they are declared. The ones on the fixture menu are independent:
// init() renews the order and the recorders, cleanup() removes the page, and only the window is
// kept from one to the next. The last three build on each other: the first of them starts the
// simulator and signs in, and the other two refuse to run without that.
class TestMenuAndDishActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // The window is created by the first init() and shared by the tests after it, so a test that
    // changes its size has to put it back. signIn() replaces it with a fresh one, after which
    // pointers taken from the old window are no longer valid.
    std::unique_ptr<MyApp> app_;
    // Becomes null by itself when the page is destroyed after a pop. The tests wait for that null
    // to know that the page is really gone and not merely hidden.
    QPointer<QWidget> page_;
    // The menu that view(), dishCard(), shown() and the other helpers look into. In the simulator
    // part the tests point it at the route's own menu, and must do so again whenever the screen
    // replaces that widget.
    QPointer<MenuWidget> menu_;
    // The small menu, parsed once for all tests. It supplies the dishes for line() and for the
    // dish actions, and is handed directly to the menus inside the compact sheet.
    std::shared_ptr<const MenuCatalog> catalog_;
    OrderDetails order_;
    // One entry for each pick reported by the menu, before any joining. It can therefore be longer
    // than the order: two taps on the same dish give two entries here and one line of quantity 2
    // there.
    QList<MenuDish> picked_;
    QStringList backsAtRoot_;
    QList<QPair<QString, bool>> photoRequests_; // dish name, editor
    // Milliseconds for the scanner, advanced only by the tests. The gap between two keys is thus
    // exact however slow the machine is. It is not reset between tests; only differences matter.
    qint64 clock_ = 1000;

    // For the dish actions.
    int changed_ = 0;
    // Line ids the dish actions asked the host to select, in order. Next to it are the ids they
    // asked to delete; the host here only records them and leaves the order alone.
    QStringList selected_;
    QStringList deleted_;
    QList<OrderDish> exciseAdded_;

    // The simulator part.
    std::unique_ptr<SimulatorLauncher> sim_;
    // Set once the tables screen has been reached. It gates the later simulator tests and tells
    // cleanup() to leave the pages alone from then on.
    bool signedIn_ = false;
    QPointer<MenuScreen> screen_;

    // Valid only while app_ exists. Ask for it anew rather than keep the pointer, since signIn()
    // destroys the window and its navigator.
    Navigator* nav() { return app_->navigator(); }

    // Brings the window up to its first screen. The window must be active before a test starts,
    // because checks such as hasFocus() and everything built on typeInto() fail in an inactive
    // one. A failed check in this or any other helper returns from the helper only; the test slot
    // that called it runs on.
    void startApp(QSize size = QSize(1280, 800))
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(size);
        app_->show();
        QApplication::setActiveWindow(app_.get());
        QVERIFY(QTest::qWaitForWindowActive(app_.get()));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::registration);
    }

    // The order screen's way of adding a picked dish: a new line for guest 1, joined with the same
    // unsent line or appended.
    void addToOrder(const MenuDish& dish)
    {
        // The pick is recorded before the line is built, so a test can tell a dish that was never
        // reported from one that was reported and then joined with an existing line.
        picked_.append(dish);
        OrderDish line = OrderDish::fromMenuDish(dish, 1);
        // The line is prepared against the order before it is placed. The index list built next
        // holds every line, for instance 0, 1, 2 for three of them, which stands for an order
        // screen with no lines filtered out.
        prepareNewLine(order_, line);
        QList<qsizetype> shown;
        for (qsizetype i = 0; i < order_.dishes.size(); ++i)
            shown << i;
        placeNewLine(order_, line, shown, line.isSpecified);
    }

    // A page with the menu as the order screen hosts it beside the lines, pushed over the start.
    void openMenuPage(MenuHostSettings settings = {}, bool ownReading = true)
    {
        // Callbacks the caller left empty get the defaults: picks go into order_, and a back step
        // at the root is noted. The settings are a copy, so the caller's object stays as it was
        // and can be passed again, as the screenshots do for each size and theme.
        if (!settings.onSelect) settings.onSelect = [this](const MenuDish& dish) { addToOrder(dish); };
        if (!settings.onBackAtRoot) settings.onBackAtRoot = [this]() { backsAtRoot_ << QStringLiteral("back"); };
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("menu_test_page"));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new V2Header(QStringLiteral("Меню"), page));
        // With ownReading the menu loads the catalog itself, which is why the function waits for
        // isLoaded() further down before any helper looks for cards. The other constructor is
        // given the catalog already parsed.
        menu_ = ownReading ? new MenuWidget(settings, page) : new MenuWidget(settings, catalog_, page);
        column->addWidget(menu_, 1);
        page_ = page;
        // The navigator takes the page over and destroys it after a pop, so nothing here deletes
        // it. page_ is set before the push so that cleanup() can find the page even if a wait
        // below fails.
        nav()->pushPage(page);
        QTRY_VERIFY(menu_->isLoaded());
        QTRY_VERIFY(menu_->isVisible());
        // A browse-only menu has no scanner, hence the test for null. The lambda reads clock_ each
        // time it is asked, so advancing the member is enough to move the scanner's time.
        if (menu_->scanner()) menu_->scanner()->setClock([this]() { return clock_; });
        // Nothing has the keyboard: keys go to the window, as a scanner's do.
        menu_->setFocus();
    }

    // Looked up on each call instead of being stored, because the menu behind menu_ changes from
    // test to test and, in the simulator part, within one.
    MenuCatalogView* view() { return menu_->findChild<MenuCatalogView*>(QStringLiteral("menu_catalog")); }

    // Finds a dish among the cards now on screen. The view makes cards only for what fits, so a
    // dish further down the list gives null even though shown() names it. Tests either open a
    // folder small enough or search first.
    MenuDishCard* dishCard(const QString& name)
    {
        for (MenuDishCard* card : view()->shownDishCards()) {
            if (card->node()->name == name) return card;
        }
        return nullptr;
    }

    // The same lookup for folders, with the same limit: null means that no card is made for it
    // now, not that the menu lacks the folder.
    MenuFolderCard* folderCard(const QString& name)
    {
        for (MenuFolderCard* card : view()->shownFolderCards()) {
            if (card->node()->name == name) return card;
        }
        return nullptr;
    }

    void tapFolder(const QString& name)
    {
        // The name goes into the failure message, since a missing card is the usual sign that the
        // menu is in another folder than the test expects. A click on a null card would crash the
        // whole run instead.
        MenuFolderCard* card = folderCard(name);
        QVERIFY2(card, qPrintable(name));
        QTest::mouseClick(card, Qt::LeftButton);
    }

    void tapDish(const QString& name)
    {
        MenuDishCard* card = dishCard(name);
        QVERIFY2(card, qPrintable(name));
        QTest::mouseClick(card, Qt::LeftButton);
    }

    // The names of everything the folder or the search holds, folders and dishes in one list and
    // in display order, whether or not a card has been made for them.
    QStringList shown()
    {
        QStringList names;
        for (const MenuItem* node : menu_->displayedNodes())
            names << node->name;
        return names;
    }

    QStringList crumbs() { return menu_->findChild<MenuBreadcrumbs*>()->texts(); }

    // Texts of the notices presented since the hook was last reset, including those that have
    // already left the screen. init() and openMenuRoute() do the reset, so a list compared as a
    // whole covers just the current test or route.
    QStringList notices()
    {
        QStringList texts;
        for (const PresentedOverlay& o : PresentationTestHook::presented()) {
            if (o.kind == QLatin1String("notice")) texts << o.text;
        }
        return texts;
    }

    // The sheet or menu that is open over the window, or null. Only visible overlays that are
    // direct children of the window count, so one that has been hidden but not yet destroyed is
    // taken as closed.
    V2DialogOverlay* overlay() const
    {
        for (auto* o : app_->findChildren<V2DialogOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (o->isVisible()) return o;
        }
        return nullptr;
    }

    // Finds a control of the open sheet by its object name. Null may mean that no sheet is open,
    // that the name is absent, or that the control is of another type than T; for a stepper or a
    // label the type has to be given, as the default finds buttons only.
    template <typename T = QAbstractButton> T* inOverlay(const QString& name)
    {
        V2DialogOverlay* o = overlay();
        return o ? o->findChild<T*>(name) : nullptr;
    }

    // The button must be enabled as well as present. A click on a disabled one is silently
    // ignored, and the test would then fail at some later wait with no hint of the cause.
    void clickInOverlay(const QString& name)
    {
        auto* button = inOverlay(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Presses the plus as a finger does instead of setting the value, so the stepper's own limits
    // apply: five presses on a counter that ends at 2 leave it at 2.
    void stepperPlus(const QString& stepper, int times = 1)
    {
        auto* s = inOverlay<V2Stepper>(stepper);
        QVERIFY2(s, qPrintable(stepper));
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(s->findChild<QAbstractButton*>(QStringLiteral("v2_stepper_plus")), Qt::LeftButton);
    }

    QString overlayTitle()
    {
        auto* label = inOverlay<QLabel>(QStringLiteral("v2_dialog_title"));
        return label ? label->text() : QString();
    }

    QString overlaySubtitle()
    {
        auto* label = inOverlay<QLabel>(QStringLiteral("v2_dialog_subtitle"));
        return label ? label->text() : QString();
    }

    // Keys as a hardware scanner types them into the window: each `gapMs` after the last.
    void scan(const QString& code, qint64 gapMs, bool enter = true)
    {
        // The clock moves before each key, so the first key is also gapMs after whatever came
        // earlier. A 13-digit code with Enter at 40 ms advances it by 14 × 40 = 560 ms. The cast
        // to a key code works because Qt's codes for digits and capital letters equal their
        // character codes; lower-case letters would not fit.
        for (const QChar c : code) {
            clock_ += gapMs;
            QTest::keyClick(app_.get(), Qt::Key(c.unicode()), Qt::NoModifier);
        }
        // Enter ends the code. Tests pass false to leave the digits in the scanner's buffer and
        // look at it.
        if (enter) {
            clock_ += gapMs;
            QTest::keyClick(app_.get(), Qt::Key_Return);
        }
    }

    void typeInto(QLineEdit* edit, const QString& text)
    {
        // The click gives the field the keyboard, and the check proves it did. This is the
        // difference from typeText() alone, which reaches the field with or without focus and so
        // says nothing about it.
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(edit->hasFocus());
        typeText(edit, text);
    }

    void writeBarcodes()
    {
        // The store is reset before its file is replaced, so that the lookups in the tests are
        // answered from this fixture. It has to run after the temporary data folder is set up,
        // since the path is asked from the store.
        NomenclatureBarcodesStore::instance().resetForTest();
        QFile file(NomenclatureBarcodesStore::instance().path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture(QStringLiteral("barcodes_small.json")).toUtf8());
    }

    DishActionsHost actionsHost()
    {
        // The order screen's side of the dish actions, cut down to recorders. The order is
        // returned as a pointer to the live member and not as a copy: answers change order_
        // itself, and a test can alter it while a sheet is open. An open page is needed, because
        // the sheets get page_ as their screen.
        DishActionsHost host;
        host.screen = page_.data();
        host.order = [this]() { return &order_; };
        host.isReadOnly = []() { return false; };
        host.canDeletePosition = true;
        host.changed = [this]() { ++changed_; };
        host.selectLine = [this](const QString& id) { selected_ << id; };
        host.requiresExciseMark = [](const QString&) { return false; };
        // A dish the catalog does not hold is answered with nullopt, so the actions can tell an
        // order line whose dish has left the menu from one that is still sold.
        host.menuRefByNomenclature = [this](const QString& guid) -> std::optional<MenuDish> {
            const auto node = catalog_->dishByNomenclature(guid);
            if (!node) return std::nullopt;
            return node->toMenuDish();
        };
        host.onDeletePosition = [this](const QString& id) { deleted_ << id; };
        host.repeatExciseAdd = [this](const OrderDish& line) { exciseAdded_ << line; };
        return host;
    }

    // An unsaved line as a fresh pick gives it, for the guest named. The nomenclature must be one
    // the small menu holds, because the lookup is used without a test for null.
    OrderDish line(const QString& nomenclature, int guest = 1)
    {
        return OrderDish::fromMenuDish(catalog_->dishByNomenclature(nomenclature)->toMenuDish(), guest);
    }

    // Only buttons with the action prefix are listed, so close and back controls of the overlay do
    // not get in. The order is that of the overlay's children, and the tests compare it with the
    // order of the entries. Without an overlay the list is empty.
    QStringList actionEntries()
    {
        QStringList names;
        V2DialogOverlay* o = overlay();
        if (!o) return names;
        for (auto* button : o->findChildren<QAbstractButton*>()) {
            if (button->objectName().startsWith(QLatin1String("dish_action_"))) names << button->objectName();
        }
        return names;
    }

    // Opens the action menu at a fixed point and returns at once. The caller waits for the
    // overlay, answers it, and then waits for done; checking the order before done would race with
    // the coroutine that applies the answer.
    std::shared_ptr<Running> openActions(const QString& lineId)
    {
        return run(showDishActionsMenu(actionsHost(), lineId, QPoint(300, 240)));
    }

    // Does nothing unless the environment names a folder, so calls may stand in ordinary tests
    // too. Size and theme are part of the file name, which keeps the passes of screenshots()
    // apart: the root at 1280 × 800 in the light theme is saved as menu_root_1280x800_light.png.
    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        // Gives the event loop a moment to lay out and paint what the test has just changed;
        // grabbed at once, the picture could show a half-built state.
        QTest::qWait(60);
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        const QString file = QStringLiteral("menu_%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

    void closeOverlays()
    {
        // An empty value closes the overlay without an answer. One closed sheet may give way to
        // another, so the search is repeated, but at most four times, so that overlays that keep
        // coming back can't hold the run forever.
        for (int i = 0; i < 4 && overlay(); ++i) {
            overlay()->close(QVariant());
            QTRY_VERIFY(!overlay());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The temporary folder comes first because the preferences and the stores set up below
        // keep their files in the data folder. Created later, it would leave them reading and
        // writing somewhere else.
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        SessionServices::hooks() = {};
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        MenuStore::resetForTest();
        MenuCatalog::resetSharedForTest();
        // The menu is saved through the store and then read back from it, so the catalog of the
        // tests and the menus that do their own reading work from the same text. Both caches were
        // reset just above, before the save.
        test::waitFor(MenuStore::save(fixture(QStringLiteral("menu_small.json"))));
        catalog_ = MenuCatalog::shared(MenuStore::text());
        // Stops the run here if the fixture could not be read, as line() and most lookups count on
        // the dishes being present.
        QVERIFY(!catalog_->isEmpty());
        writeBarcodes();
        PhotoStore::instance().resetForTest();
        PhotoStore::instance().setFetcher(&noDownloads);
    }

    void init()
    {
        // Must come before each test, since notices() reads what the hook has recorded and several
        // tests compare the whole list.
        PresentationTestHook::reset();
        // Replaces the photo viewer for the test: a request is written down as the dish name and
        // whether the editor was asked for, and no window opens that would have to be closed.
        MenuWidget::setPhotoViewerHook([this](std::shared_ptr<const MenuItem> node, bool editor) {
            photoRequests_.append({node->name, editor});
        });
        // A new order for three guests. The guest transfer test relies on the number: with three
        // guests the sheet has a button for guest 3.
        order_ = OrderDetails::createNew();
        order_.numberOfClients = 3;
        picked_.clear();
        backsAtRoot_.clear();
        photoRequests_.clear();
        changed_ = 0;
        selected_.clear();
        deleted_.clear();
        exciseAdded_.clear();
        if (!app_) startApp();
    }

    void cleanup()
    {
        // Overlays go first, then the page under them, and the wait for page_ to become null keeps
        // one test's menu from receiving the keys of the next. A test that has popped its own page
        // passes through, as page_ is null already. After the sign-in the tests pop their routes
        // themselves.
        if (!signedIn_) {
            closeOverlays();
            if (page_) {
                nav()->maybePop();
                QTRY_VERIFY(!page_);
            }
        }
        // The hook's lambda holds a pointer to this object, so it is taken out again as soon as
        // the test is over.
        MenuWidget::resetPhotoViewerHook();
    }

    void cleanupTestCase()
    {
        // The window is destroyed before the simulator it is connected to. Left to the members'
        // own destruction, the order would be the reverse, because sim_ is declared after app_.
        app_.reset();
        sim_.reset();
        Prefs::resetForTest();
    }

    // ---- Browsing the tree ----

    void treeWithFoldersDishesAndBreadcrumbs()
    {
        openMenuPage();
        // Folders come before dishes, and each group is in alphabetical order: four folders, then
        // the one dish that lies at the root.
        QCOMPARE(shown(),
                 (QStringList{QStringLiteral("Гарячі страви"), QStringLiteral("Десерти"), QStringLiteral("Напої"),
                              QStringLiteral("Супи"), QStringLiteral("Хліб житній")}));
        QCOMPARE(crumbs(), QStringList{QStringLiteral("Меню")});
        QVERIFY(view()->findChild<QLabel*>(QStringLiteral("menu_section_folders"))->isVisible());
        QVERIFY(view()->findChild<QLabel*>(QStringLiteral("menu_section_dishes"))->isVisible());
        // The count is of the folder's own entries. The three are the subfolder and the two dishes
        // that are listed after the tap below.
        QCOMPARE(MenuFolderCard::countText(*folderCard(QStringLiteral("Гарячі страви"))->node()),
                 QStringLiteral("3 елем."));
        QCOMPARE(folderCard(QStringLiteral("Супи"))->accessibleName(), QStringLiteral("Супи"));

        tapFolder(QStringLiteral("Гарячі страви"));
        QCOMPARE(crumbs(), (QStringList{QStringLiteral("Меню"), QStringLiteral("Гарячі страви")}));
        QCOMPARE(shown(), (QStringList{QStringLiteral("Вареники"), QStringLiteral("Котлета по-київськи"),
                                       QStringLiteral("Стейк рибай")}));
        tapFolder(QStringLiteral("Вареники"));
        // Crumbs are numbered from the root at 0, so with three of them crumb 2 is the open folder
        // itself and crumb 1 its parent.
        QCOMPARE(crumbs().size(), 3);
        // The current folder's crumb opens nothing; the others open their folders.
        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_crumb_2")), Qt::LeftButton);
        QCOMPARE(menu_->currentFolder()->name, QStringLiteral("Вареники"));
        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_crumb_1")), Qt::LeftButton);
        QTRY_COMPARE(menu_->currentFolder()->name, QStringLiteral("Гарячі страви"));
        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_crumb_0")), Qt::LeftButton);
        QTRY_VERIFY(menu_->isAtRoot());

        tapFolder(QStringLiteral("Десерти"));
        // An empty folder shows a text of its own, different from the one for a search without
        // results, which addDishBySearch checks.
        QVERIFY(view()->shownDishCards().isEmpty());
        QCOMPARE(view()->emptyText(), QStringLiteral("У цій папці поки немає страв"));
    }

    void backStepsOutOfSearchThenFoldersThenToTheHost()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Гарячі страви"));
        tapFolder(QStringLiteral("Вареники"));
        // The search starts two folders deep and still finds a drink from another branch, so it
        // covers the whole menu and not just the open folder. The folder is remembered beneath it,
        // as the first back step shows.
        typeInto(menu_->searchField(), QStringLiteral("кава"));
        QCOMPARE(shown(), QStringList{QStringLiteral("Кава еспресо")});
        // A swipe from the right edge of the catalog is the back step.
        auto* canvas = view()->widget();
        // The press is 8 px inside the right edge and the release 140 px inside it, which makes a
        // drag of 132 px to the left, along the bottom of the catalog.
        const auto swipe = [&]() {
            const int y = canvas->height() - 6;
            QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(canvas->width() - 8, y));
            QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(canvas->width() - 140, y));
        };
        // Each step undoes one thing: the first clears the search and leaves the folder open, the
        // second goes up one folder. If the search did not count as a step of its own, a waiter
        // would lose the folder along with the text.
        swipe();
        QCOMPARE(menu_->searchText(), QString());
        QCOMPARE(menu_->currentFolder()->name, QStringLiteral("Вареники"));
        swipe();
        QCOMPARE(menu_->currentFolder()->name, QStringLiteral("Гарячі страви"));
        // The system back takes the same steps and tells by its result whether it did anything:
        // true while there is a folder to leave, false at the root.
        QVERIFY(menu_->handleSystemBack());
        QVERIFY(menu_->isAtRoot());
        QVERIFY(backsAtRoot_.isEmpty());
        // At the root without a search, a system back is the host's.
        QVERIFY(!menu_->handleSystemBack());
        QVERIFY(backsAtRoot_.isEmpty());
        // At the root the two ways differ. A system back only returns false and leaves the next
        // move to the caller, whereas the swipe has no caller to tell and therefore calls
        // onBackAtRoot.
        swipe();
        QCOMPARE(backsAtRoot_, QStringList{QStringLiteral("back")});
    }

    // ---- Adding dishes ----

    void addDishByTree()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Юшка рибна"));
        tapDish(QStringLiteral("Юшка рибна"));
        // Two picks are reported but the order has one line, as the second pick joins the first
        // while that is unsent. Its sum is 2 × 120.50 = 241.00.
        QCOMPARE(picked_.size(), 2);
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].name, QStringLiteral("Юшка рибна"));
        QCOMPARE(order_.dishes[0].quantity, 2.0);
        QCOMPARE(order_.dishes[0].sum, 241.0);
        QVERIFY(!overlay()); // a dish without modifiers asks nothing
    }

    void modifierSheetWithCounts()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Борщ український"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("modifier_sheet")));
        QCOMPARE(overlayTitle(), QStringLiteral("Модифікатор"));
        QCOMPARE(overlaySubtitle(), QStringLiteral("Борщ український · кількість — довільна"));
        // "No modifiers" is the starting choice, and the button shows the price of the dish alone,
        // 95.00. Until the button is pressed nothing is reported to the host.
        auto* none = inOverlay<SheetRow>(QStringLiteral("modifier_none"));
        QVERIFY(none->isRowChecked());
        auto* add = inOverlay(QStringLiteral("modifier_sheet_add"));
        QCOMPARE(add->text(), QStringLiteral("Додати · 95.00 ₴"));
        QVERIFY(picked_.isEmpty());

        stepperPlus(QStringLiteral("modifier_count_0"), 3);
        QCOMPARE(inOverlay<V2Stepper>(QStringLiteral("modifier_count_0"))->value(), 3);
        // Three portions at 15.00 make 45.00, and with the dish 95.00 + 45.00 = 140.00 on the
        // button. The first count above zero also takes the mark off "no modifiers".
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("modifier_detail_0"))->text(),
                 QStringLiteral("15.00 ₴ · разом 45.00 ₴"));
        QVERIFY(!none->isRowChecked());
        QCOMPARE(add->text(), QStringLiteral("Додати · 140.00 ₴"));
        clickInOverlay(QStringLiteral("modifier_sheet_add"));
        // The answer travels back to the menu through the event loop, so both the new line and the
        // closing of the sheet are waited for and not checked at once.
        QTRY_COMPARE(order_.dishes.size(), 1);
        QTRY_VERIFY(!overlay());
        const OrderDish& borsch = order_.dishes[0];
        QCOMPARE(borsch.modifiers.size(), std::size_t(1));
        QCOMPARE(borsch.modifiers.front().name, QStringLiteral("Сметана"));
        // Three portions are one modifier entry with quantity 3, not three entries. The conditions
        // offered for the dish come along with the line, so the action menu can show them later.
        QCOMPARE(borsch.modifiers.front().quantity, 3.0);
        QCOMPARE(borsch.availableConditions.size(), std::size_t(2));
    }

    void modifierSheetNoneAndCancel()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Борщ український"));
        QTRY_VERIFY(overlay());
        stepperPlus(QStringLiteral("modifier_count_1"), 2);
        // The second modifier costs 35.00: 95.00 + 2 × 35.00 = 165.00.
        QCOMPARE(inOverlay(QStringLiteral("modifier_sheet_add"))->text(), QStringLiteral("Додати · 165.00 ₴"));
        // Choosing "no modifiers" sets the counters back to zero. If it only moved the mark, the
        // order would receive modifiers the sheet no longer shows as chosen.
        clickInOverlay(QStringLiteral("modifier_none"));
        QCOMPARE(inOverlay<V2Stepper>(QStringLiteral("modifier_count_1"))->value(), 0);
        QVERIFY(inOverlay<SheetRow>(QStringLiteral("modifier_none"))->isRowChecked());
        clickInOverlay(QStringLiteral("modifier_sheet_add"));
        QTRY_COMPARE(order_.dishes.size(), 1);
        QVERIFY(order_.dishes[0].modifiers.empty());

        // Cancelling after a count has been set must leave no trace: neither a second pick nor one
        // more unit on the line from the first round.
        tapDish(QStringLiteral("Борщ український"));
        QTRY_VERIFY(overlay());
        stepperPlus(QStringLiteral("modifier_count_0"));
        clickInOverlay(QStringLiteral("modifier_sheet_cancel"));
        QTRY_VERIFY(!overlay());
        QCOMPARE(picked_.size(), 1);
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].quantity, 1.0);
    }

    void selectionByNomenclatureAsksNothing()
    {
        MenuHostSettings settings;
        // With this behaviour the dish itself is the answer, so the same borsch that opens the
        // modifier sheet in the tests above is reported at once, with no modifiers chosen.
        settings.selectionBehavior = MenuDishSelectionBehavior::nomenclature;
        openMenuPage(settings);
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Борщ український"));
        QCOMPARE(picked_.size(), 1);
        QVERIFY(picked_[0].chosenModifiers.empty());
        QVERIFY(!overlay());
    }

    void addDishBySearch()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Напої"));
        // The barcode mark and the clear button take turns at the field: the mark while it is
        // empty, the button as soon as there is text.
        QVERIFY(menu_->findChild<QWidget*>(QStringLiteral("menu_barcode_mark"))->isVisible());
        typeInto(menu_->searchField(), QStringLiteral("СУП"));
        // The search ignores case and finds folders as well as dishes, folders first. The open
        // folder, the drinks, contains neither result.
        QCOMPARE(shown(), (QStringList{QStringLiteral("Супи"), QStringLiteral("Суп-пюре гарбузовий")}));
        QCOMPARE(crumbs().last(), QStringLiteral("Результати пошуку"));
        QVERIFY(menu_->findChild<QWidget*>(QStringLiteral("menu_search_clear"))->isVisible());
        QVERIFY(!menu_->findChild<QWidget*>(QStringLiteral("menu_barcode_mark"))->isVisible());
        tapDish(QStringLiteral("Суп-пюре гарбузовий"));
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].name, QStringLiteral("Суп-пюре гарбузовий"));

        // The text goes straight to the field without another click, since typeText() needs no
        // focus.
        typeText(menu_->searchField(), QStringLiteral("xyz"));
        QVERIFY(shown().isEmpty());
        QCOMPARE(view()->emptyText(), QStringLiteral("Нічого не знайдено"));
        // Clearing stays in the folder; "На початок меню" goes to the root.
        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_search_clear")), Qt::LeftButton);
        QCOMPARE(menu_->searchText(), QString());
        QCOMPARE(menu_->currentFolder()->name, QStringLiteral("Напої"));
        QCOMPARE(crumbs(), (QStringList{QStringLiteral("Меню"), QStringLiteral("Напої")}));
        // Home does more than the clear button: it drops the text and the folder together.
        typeInto(menu_->searchField(), QStringLiteral("вода"));
        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_home")), Qt::LeftButton);
        QCOMPARE(menu_->searchText(), QString());
        QVERIFY(menu_->isAtRoot());
    }

    void barcodeTypedIntoTheSearchField()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Напої"));
        typeInto(menu_->searchField(), QStringLiteral("4820000000011"));
        // Enter makes the text a code. When the dish is found it is added, the field is emptied
        // and the menu returns to the root, although the search was begun in a folder.
        QTest::keyClick(menu_->searchField(), Qt::Key_Return);
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].name, QStringLiteral("Вода 0,5"));
        QCOMPARE(menu_->searchText(), QString());
        QVERIFY(menu_->isAtRoot());
        QCOMPARE(notices(), QStringList{QStringLiteral("Додано: Вода 0,5")});

        // A code the index maps to a nomenclature the menu lacks, and one it does not know.
        for (const QString& code : {QStringLiteral("4820000000042"), QStringLiteral("  999  ")}) {
            // Both kinds of miss give the same notice, and the text stays in the field exactly as
            // typed, spaces included, so it can be corrected. The keypad's Enter is used here and
            // the main one above; both must work.
            QLineEdit* field = menu_->searchField();
            field->clear();
            typeText(field, code);
            QTest::keyClick(field, Qt::Key_Enter);
            QCOMPARE(notices().last(), QStringLiteral("Товар зі штрих-кодом не знайдено"));
            QCOMPARE(field->text(), code);
        }
        QCOMPARE(order_.dishes.size(), 1);

        // A dish with modifiers asks for them first.
        QLineEdit* field = menu_->searchField();
        // After a miss the old code is still in the field, and typing would add to it, so it is
        // cleared first.
        field->clear();
        typeText(field, QStringLiteral("4820000000028"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("modifier_sheet")));
        clickInOverlay(QStringLiteral("modifier_sheet_add"));
        // The notice comes only after the sheet is answered, together with the line; scanning a
        // dish with modifiers does not add it by itself.
        QTRY_COMPARE(order_.dishes.size(), 2);
        QCOMPARE(notices().last(), QStringLiteral("Додано: Борщ український"));
    }

    // ---- The hardware scanner ----

    void scannerKeysWithinTheIntervalFormOneCode()
    {
        openMenuPage();
        tapFolder(QStringLiteral("Супи"));
        // The precondition of the test: with no text field focused, the keys sent to the window
        // belong to the scanner.
        QVERIFY(!MenuBarcodeScanner::textFieldHasFocus());
        // Thirteen keys and Enter, 40 ms apart. The dish lies in another folder than the one open,
        // so it is found by its code through the whole catalog, and the menu then goes to the
        // root.
        scan(QStringLiteral("4820000000035"), 40);
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].name, QStringLiteral("Котлета по-київськи"));
        QVERIFY(menu_->isAtRoot());
        QCOMPARE(menu_->scanner()->buffer(), QString());
        QCOMPARE(notices(), QStringList{QStringLiteral("Додано: Котлета по-київськи")});
        // 1,499 ms apart is still one code.
        scan(QStringLiteral("4820000000035"), 1499);
        // The same dish again joins the first line. Together with the 1,501 ms of the next test,
        // this pins the limit from both sides.
        QCOMPARE(order_.dishes[0].quantity, 2.0);
    }

    void slowTypistIsNotAScanner()
    {
        openMenuPage();
        // Every gap is longer than the interval, so each digit starts the buffer afresh and drops
        // the one before it.
        scan(QStringLiteral("4820000000035"), 1501, false);
        // Only the last digit is left of the slow typing.
        QCOMPARE(menu_->scanner()->buffer(), QStringLiteral("5"));
        // Enter itself comes in time, so the remaining "5" is taken for a code and looked up. That
        // the notice appears proves that the lookup ran and found no such code, rather than that
        // Enter was ignored.
        clock_ += 100;
        QTest::keyClick(app_.get(), Qt::Key_Return);
        QVERIFY(order_.dishes.isEmpty());
        QCOMPARE(notices(), QStringList{QStringLiteral("Товар зі штрих-кодом не знайдено")});

        // The timer drops a pause of typing without any further key.
        menu_->scanner()->setInterval(30);
        scan(QStringLiteral("48200"), 5, false);
        QCOMPARE(menu_->scanner()->buffer(), QStringLiteral("48200"));
        // This runs on real time: the test's clock stands still during the wait, so it is the
        // timer and not the gap rule that empties the buffer. The Enter that follows finds nothing
        // to send.
        QTRY_COMPARE(menu_->scanner()->buffer(), QString());
        clock_ += 5;
        QTest::keyClick(app_.get(), Qt::Key_Return);
        QVERIFY(order_.dishes.isEmpty());
        menu_->scanner()->setInterval(MenuBarcodeScanner::kIntervalMs);
    }

    void scanIntoTheFocusedSearchField()
    {
        openMenuPage();
        QTest::mouseClick(menu_->searchField(), Qt::LeftButton);
        QVERIFY(MenuBarcodeScanner::textFieldHasFocus());
        // The digits go to the field itself. QTest's own typing will do here, as a code is plain
        // ASCII.
        for (const QChar c : QStringLiteral("4820000000011")) {
            clock_ += 20;
            QTest::keyClick(menu_->searchField(), c.toLatin1());
        }
        QCOMPARE(menu_->searchText(), QStringLiteral("4820000000011"));
        // The field has the code and the scanner none of it. If both took the keys, Enter would
        // add the dish twice, which the size of 1 below rules out.
        QCOMPARE(menu_->scanner()->buffer(), QString());
        QVERIFY(order_.dishes.isEmpty());
        QTest::keyClick(menu_->searchField(), Qt::Key_Return);
        QCOMPARE(order_.dishes.size(), 1);
        QCOMPARE(order_.dishes[0].name, QStringLiteral("Вода 0,5"));
        QCOMPARE(menu_->searchText(), QString());
    }

    void scannerKeyRules_data()
    {
        // One row is one key: the characters already in the buffer, the key with its modifiers and
        // text, whether the scanner takes it, and the buffer afterwards. A key that is not taken
        // goes on to the rest of the window, so the false rows protect shortcuts and navigation.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("after");
        QTest::newRow("a digit is taken")
            << QString() << int(Qt::Key_7) << 0 << QStringLiteral("7") << true << QStringLiteral("7");
        // The character stored is the one the event carries, which is why Shift does not
        // disqualify a key: "A" followed by Shift+B gives "AB".
        QTest::newRow("a letter is taken") << QStringLiteral("A") << int(Qt::Key_B) << int(Qt::ShiftModifier)
                                           << QStringLiteral("B") << true << QStringLiteral("AB");
        // The keypad modifier says only where the key sits. It must not be treated like Control or
        // Alt, or codes typed on the keypad would be lost.
        QTest::newRow("keypad digits too") << QString() << int(Qt::Key_3) << int(Qt::KeypadModifier)
                                           << QStringLiteral("3") << true << QStringLiteral("3");
        QTest::newRow("backspace drops the last")
            << QStringLiteral("12") << int(Qt::Key_Backspace) << 0 << QString() << true << QStringLiteral("1");
        QTest::newRow("backspace on nothing passes")
            << QString() << int(Qt::Key_Backspace) << 0 << QString() << false << QString();
        // Escape is the one key that changes the buffer and is still passed on: the half-typed
        // code goes, and the screen can use the key for its back step.
        QTest::newRow("escape clears and passes")
            << QStringLiteral("12") << int(Qt::Key_Escape) << 0 << QString() << false << QString();
        // With Control held, the event's text is a control character and not the letter. The
        // scanner must leave the key alone, or it would swallow the shortcut.
        QTest::newRow("control passes") << QStringLiteral("12") << int(Qt::Key_C) << int(Qt::ControlModifier)
                                        << QStringLiteral("\x03") << false << QStringLiteral("12");
        QTest::newRow("alt passes") << QStringLiteral("12") << int(Qt::Key_4) << int(Qt::AltModifier)
                                    << QStringLiteral("4") << false << QStringLiteral("12");
        QTest::newRow("a key without a character passes")
            << QStringLiteral("12") << int(Qt::Key_F5) << 0 << QString() << false << QStringLiteral("12");
        QTest::newRow("a tab is not a character of a code")
            << QStringLiteral("12") << int(Qt::Key_Tab) << 0 << QStringLiteral("\t") << false << QStringLiteral("12");
        // A buffer of spaces alone counts as nothing: it is emptied, no code is sent, and Enter is
        // left for whatever else may want it.
        QTest::newRow("enter on nothing passes")
            << QStringLiteral(" ") << int(Qt::Key_Enter) << 0 << QString() << false << QString();
    }
    void scannerKeyRules()
    {
        QFETCH(QString, before);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, consumed);
        QFETCH(QString, after);
        // The keyboard is nowhere near a text field.
        app_->setFocus();
        QVERIFY(!MenuBarcodeScanner::textFieldHasFocus());
        // A scanner of its own, without a menu. Whether it listens is asked through the function
        // on each key, so the variable can be changed halfway through.
        bool listening = true;
        MenuBarcodeScanner scanner([&listening]() { return listening; });
        // Time stands still in this test, so the gap between keys never plays a part and a row can
        // fail only by its key rule.
        qint64 now = 0;
        scanner.setClock([&now]() { return now; });
        for (const QChar c : before)
            QVERIFY(scanner.handleKey(Qt::Key_unknown, Qt::NoModifier, QString(c)));
        // The spy is set after the starting characters are in. None of the rows may send a code;
        // the one Enter among them has only a space before it.
        QSignalSpy scanned(&scanner, &MenuBarcodeScanner::scanned);
        QCOMPARE(scanner.handleKey(key, Qt::KeyboardModifiers(modifiers), text), consumed);
        QCOMPARE(scanner.buffer(), after);
        QCOMPARE(scanned.count(), 0);
        // Not listening: nothing is taken and the buffer goes.
        listening = false;
        QVERIFY(!scanner.handleKey(Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
        QCOMPARE(scanner.buffer(), QString());
    }

    void scannerIgnoredWhenTheScreenIsCoveredOrNotCurrent()
    {
        openMenuPage();
        // A sheet over the screen takes the keys.
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Борщ український"));
        QTRY_VERIFY(overlay());
        // The keyboard is given to the sheet, as it would be with a waiter at work in it. The
        // scanner must hold back even though the keys are still sent to the window.
        overlay()->setFocus();
        scan(QStringLiteral("4820000000011"), 10);
        QCOMPARE(menu_->scanner()->buffer(), QString());
        clickInOverlay(QStringLiteral("modifier_sheet_cancel"));
        QTRY_VERIFY(!overlay());
        // Neither the scan nor the cancelled sheet has added anything. If the digits had been
        // kept, they would have come out with the next Enter.
        QVERIFY(order_.dishes.isEmpty());

        // Another route pushed over the menu's screen.
        auto* other = new QWidget;
        // The navigator takes this page over as well and removes it with the pop below. While it
        // is on top, the menu beneath is alive but must not react.
        nav()->pushPage(other);
        QTRY_COMPARE(nav()->currentPage(), other);
        scan(QStringLiteral("4820000000011"), 10);
        QVERIFY(order_.dishes.isEmpty());
        QVERIFY(nav()->maybePop());
        QTRY_COMPARE(nav()->currentPage(), page_.data());
        menu_->setFocus();
        // The same code now adds its dish. This shows that the covering page was what stopped the
        // earlier scan, and not a fault in the code or the setup.
        scan(QStringLiteral("4820000000011"), 10);
        QCOMPARE(order_.dishes.size(), 1);
    }

    void browseOnlyNeitherPicksNorListens()
    {
        MenuHostSettings settings;
        settings.browseOnly = true;
        settings.barcodeBehavior = MenuBarcodeBehavior::revealInCatalog;
        openMenuPage(settings);
        // In browse-only mode the scanner is not created at all, so code that uses it has to test
        // for null, as openMenuPage() does.
        QVERIFY(!menu_->scanner());
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Юшка рибна"));
        QVERIFY(picked_.isEmpty());
        QVERIFY(!overlay());
        // A waiter's long press gets nothing in browse-only mode.
        QTest::mouseClick(dishCard(QStringLiteral("Юшка рибна")), Qt::RightButton);
        // QTest hands mouse events directly to the widget, so a right click does not bring a
        // context-menu event with it. It is sent by hand to cover that path too.
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
        QCoreApplication::sendEvent(dishCard(QStringLiteral("Юшка рибна")), &context);
        QVERIFY(photoRequests_.isEmpty());
        // A typed barcode reveals its dish in the catalog.
        typeInto(menu_->searchField(), QStringLiteral("4820000000035"));
        QTest::keyClick(menu_->searchField(), Qt::Key_Return);
        // Revealing is the other answer to a code: the one dish is shown as a search result, the
        // code stays in the field, and the host hears of no pick.
        QCOMPARE(shown(), QStringList{QStringLiteral("Котлета по-київськи")});
        QVERIFY(menu_->isRevealing());
        QCOMPARE(menu_->searchText(), QStringLiteral("4820000000035"));
        QCOMPARE(crumbs().last(), QStringLiteral("Результати пошуку"));
        QCOMPARE(notices(), QStringList{QStringLiteral("Знайдено: Котлета по-київськи")});
        QVERIFY(picked_.isEmpty());
        // Back ends the reveal and returns to the folder open before it, the soups, even though
        // the revealed dish lies elsewhere.
        QVERIFY(menu_->handleSystemBack());
        QVERIFY(!menu_->isRevealing());
        QCOMPARE(menu_->currentFolder()->name, QStringLiteral("Супи"));
    }

    void browseOnlyAdministratorGetsThePhotoEditor()
    {
        Employee admin;
        admin.id = 1;
        admin.name = QStringLiteral("Олена");
        admin.role = QStringLiteral("ADMIN");
        // The role is read from the saved employee, so it is stored before the page is opened.
        // Tests without this record are treated as a waiter's.
        Prefs::saveString(PrefKeys::employee, dumpJson(admin.toJson()));
        MenuHostSettings settings;
        settings.browseOnly = true;
        openMenuPage(settings);
        tapFolder(QStringLiteral("Супи"));
        tapDish(QStringLiteral("Юшка рибна"));
        // For an administrator a plain tap is enough, and the flag is true: the editor is asked
        // for, not the viewer. It is still no pick.
        QCOMPARE(photoRequests_, (QList<QPair<QString, bool>>{{QStringLiteral("Юшка рибна"), true}}));
        QVERIFY(picked_.isEmpty());
        // Takes the administrator out again, since the preferences are shared by all the tests
        // that follow.
        Prefs::saveString(PrefKeys::employee, QString());
    }

    // ---- Marks ----

    void stopListedLimitedAndDisabledDishes()
    {
        MenuHostSettings settings;
        settings.stopList = {QStringLiteral("n-steak")};
        // Two ways of being limited: the lemonade has a remaining quantity, the espresso none.
        // Both must be marked, but only the first can show a number.
        settings.limitedList = {QStringLiteral("n-lemonade"), QStringLiteral("n-espresso")};
        settings.limitQuantities = {{QStringLiteral("n-lemonade"), 2.5}};
        settings.disabledNomenclatures = {QStringLiteral("n-kyiv-cutlet")};
        openMenuPage(settings);
        tapFolder(QStringLiteral("Гарячі страви"));
        MenuDishCard* steak = dishCard(QStringLiteral("Стейк рибай"));
        QVERIFY(steak->state().stopListed);
        // A tap on a stop-listed dish and one on a disabled dish are both swallowed. The cards
        // stay in the list, marked, instead of disappearing from it.
        QTest::mouseClick(steak, Qt::LeftButton);
        QTest::mouseClick(dishCard(QStringLiteral("Котлета по-київськи")), Qt::LeftButton);
        QVERIFY(dishCard(QStringLiteral("Котлета по-київськи"))->state().disabled);
        QVERIFY(picked_.isEmpty());
        // A long press still opens the photo viewer, and is not a tap as well.
        QTest::mousePress(steak, Qt::LeftButton);
        // The button is held until the menu itself decides that this is a long press. The release
        // after it must not count as a tap, which the empty picked_ at the end confirms for this
        // dish.
        QTRY_COMPARE(photoRequests_.size(), 1);
        QTest::mouseRelease(steak, Qt::LeftButton);
        QCOMPARE(photoRequests_.first(), qMakePair(QStringLiteral("Стейк рибай"), false));
        // A context-menu event asks for the photo just as a long press does, even on a disabled
        // dish.
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
        QCoreApplication::sendEvent(dishCard(QStringLiteral("Котлета по-київськи")), &context);
        QCOMPARE(photoRequests_.size(), 2);
        QVERIFY(picked_.isEmpty());

        QTest::mouseClick(menu_->findChild<QAbstractButton*>(QStringLiteral("menu_home")), Qt::LeftButton);
        tapFolder(QStringLiteral("Напої"));
        // 2.5 left is shown as "≤ 2.5". The espresso is limited with an empty text, and the water,
        // on no list, is not limited at all.
        QCOMPARE(dishCard(QStringLiteral("Лимонад домашній"))->state().limitText, QStringLiteral("≤ 2.5"));
        QVERIFY(dishCard(QStringLiteral("Кава еспресо"))->state().limited);
        QCOMPARE(dishCard(QStringLiteral("Кава еспресо"))->state().limitText, QString());
        QVERIFY(!dishCard(QStringLiteral("Вода 0,5"))->state().limited);
        // The lists change while the menu is shown.
        menu_->setRestrictions(MenuRestrictions::from({}, {}, false));
        // The card shown now has lost its mark without the folder being opened again, and the dish
        // can be picked.
        QVERIFY(!dishCard(QStringLiteral("Лимонад домашній"))->state().limited);
        tapDish(QStringLiteral("Лимонад домашній"));
        QCOMPARE(picked_.size(), 1);
    }

    void photosFromThePhotoStore()
    {
        PhotoStore& photos = PhotoStore::instance();
        photos.resetForTest();
        photos.setFetcher(&noDownloads);
        // Pictures decoded in an earlier test would otherwise be found in the cache and hide what
        // this one is about, the way from the file to the card.
        MenuPhotoCache::instance().clear();
        const QString folder = photos.photosDir();
        QVERIFY(!folder.isEmpty());
        // The file name is made from the nomenclature and the photo version, so the version
        // written here has to match the one in the menu fixture, or the card will not find its
        // tile.
        QVERIFY(writeTile(QDir(folder).filePath(PhotoStore::fileName(QStringLiteral("n-borsch"),
                                                                     QStringLiteral("abcdef1234567890"), false)),
                          QColor(160, 40, 40)));
        // A file with the right name and the wrong contents. It counts as present for the store,
        // so the decoding is what has to cope with it.
        QFile broken(QDir(folder).filePath(
            PhotoStore::fileName(QStringLiteral("n-fish-soup"), QStringLiteral("1234567890abcdef"), false)));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        // Closed before the menu opens, so that the bytes are on disk when the tile is read.
        broken.close();
        openMenuPage();
        QTRY_VERIFY(photos.isInitialised());
        tapFolder(QStringLiteral("Супи"));
        // Tiles arrive on the cards some time after the folder opens, so the photo is waited for.
        QTRY_VERIFY(!dishCard(QStringLiteral("Борщ український"))->state().photo.isNull());
        // Waiting for the recorded failure makes the next check meaningful: the photo is empty
        // because decoding was tried and failed, not because it has yet to start.
        QTRY_VERIFY(MenuPhotoCache::instance().isFailed(*photos.tileFileIfCached(QStringLiteral("n-fish-soup"))));
        QVERIFY(dishCard(QStringLiteral("Юшка рибна"))->state().photo.isNull());
        QVERIFY(dishCard(QStringLiteral("Суп-пюре гарбузовий"))->state().photo.isNull());
        // A new photo version of the borsch has no file yet: the placeholder until it comes.
        photos.applyPhotoUpdate(QStringLiteral("n-borsch"), QStringLiteral("ffff000011112222"));
        QTRY_VERIFY(dishCard(QStringLiteral("Борщ український"))->state().photo.isNull());
    }

    // ---- The compact menu sheet ----

    void compactSheetOpensSnapsAndCloses()
    {
        auto* page = new QWidget;
        // The page is built by hand because the sheet lies over a body and not beside the lines.
        // Setting page_ lets cleanup() remove it should the test stop early.
        page_ = page;
        page->setObjectName(QStringLiteral("menu_test_page"));
        auto* body = new QWidget(page);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(body, 1);
        QList<bool> openStates;
        // One holder is given both to the sheet and to the menu inside it, so the two share a
        // single scroll position.
        auto holder = std::make_shared<MenuScrollPosition>();
        // Declared before the sheet is made because the menu's back callback needs it, while the
        // pointer gets its value only when the constructor returns. The callback therefore
        // captures it by reference and tests it when called.
        QPointer<V2OrderMenuSheet> sheet;
        sheet = new V2OrderMenuSheet(
            holder,
            [&sheet, holder, this](QWidget* parent) {
                MenuHostSettings settings;
                settings.scrollPositionHolder = holder;
                settings.showRootCrumb = false;
                settings.onSelect = [this](const MenuDish& dish) { addToOrder(dish); };
                settings.onBackAtRoot = [&sheet]() {
                    if (sheet) sheet->close(0);
                };
                return new MenuWidget(settings, catalog_, parent);
            },
            [&openStates](bool open) { openStates << open; }, body);
        nav()->pushPage(page);
        QTRY_COMPARE(nav()->currentPage(), page);
        // Measured only after the page has been shown and laid out. Every fraction and drag
        // distance below is a share of this height; the minimum of 300 keeps the short drags of 3%
        // at 9 px or more.
        const double h = body->height();
        QVERIFY(h > 300);
        QVERIFY(!sheet->isOpen());
        QVERIFY(!sheet->menu()->isVisible());
        QCOMPARE(sheet->fraction(), menu_sheet::closedFraction(h));

        // A duration of 0 moves the sheet without animation, so the state can be checked on the
        // next line. The taps on the header are animated and have to be waited for.
        sheet->open(0);
        QVERIFY(sheet->isOpen());
        QCOMPARE(openStates, QList<bool>{true});
        QVERIFY(sheet->menu()->isVisible());
        // Open means 52% of the body: for a body 700 px high, 364 px.
        QCOMPARE(sheet->height(), qRound(0.52 * h));
        // Without the root crumb the row of crumbs is hidden at the root.
        QVERIFY(!sheet->menu()->findChild<MenuBreadcrumbs*>()->isVisible());

        auto* header = sheet->findChild<QWidget*>(QStringLiteral("menu_sheet_header"));
        QVERIFY(header->isVisible());
        // A tap on the header goes one step on: from open to the maximum, and from the maximum to
        // closed.
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QTRY_COMPARE(sheet->fraction(), menu_sheet::kMaxFraction);
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QTRY_VERIFY(!sheet->isMoving());
        QCOMPARE(sheet->fraction(), menu_sheet::closedFraction(h));
        // Growing from open to the maximum is not reported again. The host hears only when the
        // sheet opens and when it closes.
        QCOMPARE(openStates, (QList<bool>{true, false}));
        QVERIFY(!sheet->menu()->isVisible());

        // A drag that ends slowly snaps to the nearest height: from open up to 0.72, the maximum.
        // Positions on the screen: the header moves with the sheet while it is dragged.
        const auto drag = [&](int dy, int lastDelay) {
            const QPoint origin = header->mapToGlobal(QPoint(100, 30));
            // The offset is turned into the header's coordinates anew for each event. The header
            // follows the pointer, so fixed local coordinates would measure the drag from a moving
            // origin.
            const auto at = [&](int offset) { return header->mapFromGlobal(origin + QPoint(0, offset)); };
            QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, at(0));
            const int steps = 4;
            for (int step = 1; step <= steps; ++step)
                QTest::mouseMove(header, at(dy * step / steps));
            // The last move is what the velocity is taken from.
            const int end = dy + (dy < 0 ? -1 : 1);
            QTest::mouseMove(header, at(end), lastDelay);
            QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, at(end));
            QTRY_VERIFY(!sheet->isMoving());
        };
        sheet->open(0);
        drag(-int(h * 0.2), 100);
        QCOMPARE(sheet->fraction(), menu_sheet::kMaxFraction);
        // A quick flick down from the maximum stops at open; from open it closes.
        drag(int(h * 0.03), 1);
        // A flick goes to the next height in its direction, not to the nearest one. Having moved
        // only 3% of the body, the sheet would otherwise spring back to where it was.
        QCOMPARE(sheet->fraction(), menu_sheet::openFraction(h));
        drag(int(h * 0.03), 1);
        QCOMPARE(sheet->fraction(), menu_sheet::closedFraction(h));
        QVERIFY(!sheet->isOpen());
        // A quick flick up from open goes to the maximum, even a short one.
        sheet->open(0);
        drag(-int(h * 0.03), 1);
        QCOMPARE(sheet->fraction(), menu_sheet::kMaxFraction);

        // Picking inside the sheet adds, and the back step at its root closes it.
        tapFolderIn(sheet->menu(), QStringLiteral("Напої"));
        tapDishIn(sheet->menu(), QStringLiteral("Вода 0,5"));
        // A pick does not close the sheet, so several dishes can be added in a row.
        QCOMPARE(order_.dishes.size(), 1);
        QVERIFY(sheet->menu()->findChild<MenuBreadcrumbs*>()->isVisible());
        // The first step back leaves the drinks folder and the sheet stays. The second finds the
        // menu at the root and reaches the host's callback, which closes it.
        sheet->menu()->navigateBack();
        QVERIFY(sheet->isOpen());
        sheet->menu()->navigateBack();
        QVERIFY(!sheet->isOpen());
        // The page is removed within the test because its callbacks refer to local variables by
        // reference. They must not outlive this function.
        QVERIFY(nav()->maybePop());
        QTRY_VERIFY(!page_);
    }

    // ---- Dish actions ----

    void actionMenuListsTheLinesActions()
    {
        openMenuPage();
        OrderDish fresh = line(QStringLiteral("n-borsch"));
        OrderDish sent = line(QStringLiteral("n-fish-soup"));
        // Saved and printed is what makes a line sent for the action menu. The first line is
        // neither.
        sent.isSaved = true;
        sent.printed = true;
        order_.dishes << fresh << sent;
        auto flow = openActions(fresh.guidIdentifier);
        QTRY_VERIFY(overlay());
        QCOMPARE(overlay()->objectName(), QStringLiteral("v2_action_menu_overlay"));
        // An unsent line can still be changed in all its details. A sent one, checked below, can
        // only be repeated or deleted.
        QCOMPARE(actionEntries(),
                 (QStringList{QStringLiteral("dish_action_condition"), QStringLiteral("dish_action_modifier"),
                              QStringLiteral("dish_action_comment"), QStringLiteral("dish_action_guest"),
                              QStringLiteral("dish_action_submission")}));
        // Escape answers nothing: the flow ends and the line is equal to its copy in every field
        // compared.
        QTest::keyClick(overlay(), Qt::Key_Escape);
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes[0], fresh);

        flow = openActions(sent.guidIdentifier);
        QTRY_VERIFY(overlay());
        QCOMPARE(actionEntries(),
                 (QStringList{QStringLiteral("dish_action_repeat"), QStringLiteral("dish_action_delete")}));
        // The menu passes the id to the host and ends there. The deletion itself, with its
        // questions, is the host's business.
        clickInOverlay(QStringLiteral("dish_action_delete"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(deleted_, QStringList{sent.guidIdentifier});

        // A read-only order shows nothing.
        DishActionsHost host = actionsHost();
        // The order's state is asked for through the host, and a read-only one ends the flow
        // before any overlay is made.
        host.isReadOnly = []() { return true; };
        flow = run(showDishActionsMenu(host, fresh.guidIdentifier));
        QTRY_VERIFY(flow->done);
        QVERIFY(!overlay());
    }

    void moveLineToAnotherGuestInPart()
    {
        openMenuPage();
        OrderDish water = line(QStringLiteral("n-water"));
        water.quantity = 2;
        water.sum = 60;
        order_.dishes << water;
        // Two units and two stamps, so that a move in part has to divide the stamps too.
        order_.orderExciseMarks << OrderExciseMark{water.guidIdentifier, QStringLiteral("stamp-a")}
                                << OrderExciseMark{water.guidIdentifier, QStringLiteral("stamp-b")};
        auto flow = openActions(water.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_guest"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("guest_transfer_sheet")));
        QCOMPARE(overlayTitle(), QStringLiteral("Перенести на гостя"));
        QCOMPARE(overlaySubtitle(), QStringLiteral("Вода 0,5"));
        // The guest who has the line now is marked at the start, and guest 0 stands for everyone
        // at the table.
        QVERIFY(inOverlay(QStringLiteral("guest_choice_1"))->isChecked());
        QVERIFY(inOverlay(QStringLiteral("guest_choice_3")));
        QCOMPARE(inOverlay(QStringLiteral("guest_choice_0"))->text(), QStringLiteral("Всі"));
        auto* count = inOverlay<V2Stepper>(QStringLiteral("transfer_dish_count"));
        QCOMPARE(count->value(), 1);
        // The counter starts at 1 and stops at the quantity of the line, 2. One press on the minus
        // then brings it back to 1, so that half of the line is moved.
        stepperPlus(QStringLiteral("transfer_dish_count"), 5);
        QCOMPARE(count->value(), 2); // no more than the line holds
        QTest::mouseClick(count->findChild<QAbstractButton*>(QStringLiteral("v2_stepper_minus")), Qt::LeftButton);
        clickInOverlay(QStringLiteral("guest_choice_2"));
        clickInOverlay(QStringLiteral("transfer_ok"));
        QTRY_VERIFY(flow->done);
        // The first line keeps its id, its guest and one unit. The unit that moves becomes a new
        // line with an id of its own, and that line is the one selected.
        QCOMPARE(order_.dishes.size(), 2);
        QCOMPARE(order_.dishes[0].quantity, 1.0);
        QCOMPARE(order_.dishes[0].clientsNumber, 1);
        const OrderDish& moved = order_.dishes[1];
        QCOMPARE(moved.quantity, 1.0);
        QCOMPARE(moved.clientsNumber, 2);
        QCOMPARE(selected_, QStringList{moved.guidIdentifier});
        // The stamps follow their units: one stays, one moves.
        QStringList owners;
        for (const OrderExciseMark& mark : order_.orderExciseMarks)
            owners << mark.markIdentifier;
        // Both lists are sorted before they are compared, so the test holds whichever of the two
        // stamps moves and in whatever order the marks are kept.
        owners.sort();
        QStringList expected{water.guidIdentifier, moved.guidIdentifier};
        expected.sort();
        QCOMPARE(owners, expected);
    }

    // 1.5 kg goes to another guest whole: the counter's last step is all of it, not 1 with 0.5 kg
    // left behind with the first guest.
    void weighedLineMovesToAnotherGuestWhole()
    {
        openMenuPage();
        OrderDish fish = line(QStringLiteral("n-water"));
        // 1.5 gives the counter two positions: 1 for one kilo, and 2, which stands for the whole
        // 1.5.
        fish.quantity = 1.5;
        fish.sum = 45;
        fish.isWeight = true;
        order_.dishes << fish;
        auto flow = openActions(fish.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_guest"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("guest_transfer_sheet")));
        auto* count = inOverlay<V2Stepper>(QStringLiteral("transfer_dish_count"));
        QVERIFY(count);
        stepperPlus(QStringLiteral("transfer_dish_count"), 3);
        // Value and label part here: the position is 2 while the label shows 1.50, the amount that
        // will really move. Three presses from 1 stop at this position.
        QCOMPARE(count->value(), 2);
        QCOMPARE(count->findChild<QLabel*>()->text(), QStringLiteral("1.50"));
        clickInOverlay(QStringLiteral("guest_choice_2"));
        shot(QStringLiteral("sheet_guest_weighed"));
        clickInOverlay(QStringLiteral("transfer_ok"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes.size(), 1);
        // The id is unchanged, so the line itself has gone to the other guest and was not split
        // into a new one and an empty rest.
        QCOMPARE(order_.dishes[0].guidIdentifier, fish.guidIdentifier);
        QCOMPARE(order_.dishes[0].quantity, 1.5);
        QCOMPARE(order_.dishes[0].clientsNumber, 2);
    }

    // One step short of the top moves whole kilos and leaves the rest.
    void weighedLineMovesWholeKilosInPart()
    {
        openMenuPage();
        OrderDish fish = line(QStringLiteral("n-water"));
        // The top position here is 3, standing for all of 2.5. One press from 1 gives 2, one short
        // of it, and the label shows the whole number.
        fish.quantity = 2.5;
        fish.price = 30;
        fish.sum = 75;
        order_.dishes << fish;
        auto flow = openActions(fish.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_guest"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("guest_transfer_sheet")));
        stepperPlus(QStringLiteral("transfer_dish_count"), 1);
        QCOMPARE(inOverlay<V2Stepper>(QStringLiteral("transfer_dish_count"))->findChild<QLabel*>()->text(),
                 QStringLiteral("2"));
        clickInOverlay(QStringLiteral("guest_choice_2"));
        clickInOverlay(QStringLiteral("transfer_ok"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes.size(), 2);
        // 2.5 − 2 leaves 0.5, and the sum is worked out again for the rest: 0.5 × 30 = 15. The
        // price is set on the line for that reason.
        QCOMPARE(order_.dishes[0].quantity, 0.5);
        QCOMPARE(order_.dishes[0].sum, 15.0);
        QCOMPARE(order_.dishes[1].quantity, 2.0);
        QCOMPARE(order_.dishes[1].clientsNumber, 2);
    }

    void repeatASentLine()
    {
        openMenuPage();
        OrderDish sent = OrderDish::fromMenuDish(
            [&]() {
                MenuDish d = catalog_->dishByNomenclature(QStringLiteral("n-borsch"))->toMenuDish();
                MenuDish m = d.availableModifiers.front();
                // The same modifier chosen twice. The line gathers the two into one modifier of
                // quantity 2, as the counter in the sheet shows.
                d.chosenModifiers = {m, m};
                return d;
            }(),
            2);
        sent.isSaved = true;
        sent.printed = true;
        order_.dishes << sent;
        auto flow = openActions(sent.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_repeat"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("repeat_sheet")));
        QCOMPARE(overlaySubtitle(), QStringLiteral("Борщ український · 1 × 95.00 ₴"));
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("repeat_note"))->text(),
                 QStringLiteral("Додасться нова позиція у вказаній кількості. Видані страви не зміняться."));
        auto* dish = inOverlay<V2Stepper>(QStringLiteral("repeat_dish_count"));
        // A repeat begins with one portion, and the minus is disabled there: repeating nothing
        // makes no sense.
        QCOMPARE(dish->value(), 1);
        QVERIFY(!dish->findChild<QAbstractButton*>(QStringLiteral("v2_stepper_minus"))->isEnabled());
        QCOMPARE(inOverlay<V2Stepper>(QStringLiteral("repeat_modifier_0"))->value(), 2);
        stepperPlus(QStringLiteral("repeat_dish_count"), 2);
        clickInOverlay(QStringLiteral("repeat_add"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes.size(), 2);
        const OrderDish& fresh = order_.dishes[1];
        QCOMPARE(fresh.quantity, 3.0);
        QCOMPARE(fresh.clientsNumber, 2);
        QVERIFY(!fresh.isSaved);
        QVERIFY(!fresh.printed);
        // The quantity of a modifier is for one portion, so it stays 2 when the dish is repeated
        // three times. It is not multiplied to 6.
        QCOMPARE(fresh.modifiers.front().quantity, 2.0);
        QCOMPARE(fresh.availableConditions.size(), std::size_t(2));
        QCOMPARE(selected_, QStringList{fresh.guidIdentifier});
        // The sent line is equal to its earlier copy; the repeat is a line of its own, for the
        // same guest, neither saved nor printed.
        QCOMPARE(order_.dishes[0], sent);
    }

    void repeatedLineCarriesNoSentMarks()
    {
        openMenuPage();
        OrderDish sent = OrderDish::fromMenuDish(
            [&]() {
                MenuDish d = catalog_->dishByNomenclature(QStringLiteral("n-borsch"))->toMenuDish();
                d.chosenModifiers = {d.availableModifiers.front()};
                return d;
            }(),
            1);
        sent.isSaved = true;
        sent.printed = true;
        sent.cashReceiptPrinted = true;
        sent.submittedAt = QStringLiteral("2026-03-01T12:05:10");
        sent.readyAt = QStringLiteral("2026-03-01T12:25:00");
        // Modifiers carry marks of their own, so they are set on both levels. A repeat that
        // cleared only the dish would still bring sent modifiers into the new line.
        for (OrderDish& m : sent.modifiers) {
            m.printed = true;
            m.cashReceiptPrinted = true;
            m.submittedAt = sent.submittedAt;
        }
        order_.dishes << sent;
        auto flow = openActions(sent.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_repeat"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("repeat_sheet")));
        clickInOverlay(QStringLiteral("repeat_add"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes.size(), 2);
        const OrderDish& fresh = order_.dishes[1];
        // A new line with an old mark would look as if the kitchen already had it. Each mark is
        // therefore checked on the dish and on its modifier.
        QVERIFY(!fresh.printed && !fresh.cashReceiptPrinted);
        QVERIFY(!fresh.submittedAt);
        QVERIFY(!fresh.readyAt);
        QCOMPARE(fresh.modifiers.size(), std::size_t(1));
        QVERIFY(!fresh.modifiers.front().printed && !fresh.modifiers.front().cashReceiptPrinted);
        QVERIFY(!fresh.modifiers.front().submittedAt);
        // "Повтор зустрічки" still lists the old ticket with the old dish only.
        const QList<OncomingGroup> groups = kitchen::oncomingGroups(order_);
        // One group, the old submission. If the repeat had kept submittedAt, the new dish would be
        // listed with it a second time.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().names, QStringList{sent.name});
    }

    void courseForASavedDeferredLineNeverMergesItAway()
    {
        openMenuPage();
        // The two lines are set up so that the change of course makes them alike: the same dish,
        // the first one saved and held at 0, the second one new and already on course 2.
        OrderDish held = line(QStringLiteral("n-fish-soup"));
        held.isSaved = true;
        held.orderOfSubmission = 0;
        held.comment = QStringLiteral("після борщу");
        OrderDish fresh = line(QStringLiteral("n-fish-soup"));
        fresh.orderOfSubmission = 2;
        order_.dishes << held << fresh;
        auto flow = openActions(held.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_submission"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("submission_sheet")));
        clickInOverlay(QStringLiteral("submission_course_2"));
        QTRY_VERIFY(flow->done);
        // The saved line keeps its place, units and comment; it leaves only by a deletion with a reason.
        QCOMPARE(order_.dishes.size(), 2);
        QCOMPARE(order_.dishes[0].guidIdentifier, held.guidIdentifier);
        QCOMPARE(order_.dishes[0].orderOfSubmission, 2.0);
        QCOMPARE(order_.dishes[0].quantity, 1.0);
        QCOMPARE(order_.dishes[0].comment, held.comment);
        QCOMPARE(order_.dishes[1].quantity, 1.0);
        // The host is told once of the change, even though no line was joined.
        QCOMPARE(changed_, 1);
    }

    void courseChangeMergesLines()
    {
        openMenuPage();
        // The opposite of the test above: neither line is saved, so once the second gets course 2
        // as well, the two become one.
        OrderDish first = line(QStringLiteral("n-fish-soup"));
        first.orderOfSubmission = 2;
        OrderDish second = line(QStringLiteral("n-fish-soup"));
        order_.dishes << first << second;
        auto flow = openActions(second.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_submission"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("submission_sheet")));
        QCOMPARE(overlayTitle(), QStringLiteral("Подача"));
        QCOMPARE(inOverlay(QStringLiteral("submission_takeaway"))->text(), QStringLiteral("На виніс"));
        clickInOverlay(QStringLiteral("submission_course_2"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes.size(), 1);
        // 1 + 1 on the line that already had the course. The line being edited is the one that
        // disappears, so the selection moves to the id that remains.
        QCOMPARE(order_.dishes[0].quantity, 2.0);
        QCOMPARE(selected_, QStringList{first.guidIdentifier});

        // Takeaway only switches.
        flow = openActions(first.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_submission"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("submission_sheet")));
        clickInOverlay(QStringLiteral("submission_takeaway"));
        QTRY_VERIFY(flow->done);
        QVERIFY(order_.dishes[0].takeaway);
        // One call of changed() in total for the merge and the takeaway switch together.
        QCOMPARE(changed_, 1);
    }

    void commentAndAttachments()
    {
        openMenuPage();
        OrderDish borsch = line(QStringLiteral("n-borsch"));
        borsch.comment = QStringLiteral("старий");
        order_.dishes << borsch;
        auto flow = openActions(borsch.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_comment"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("comment_sheet")));
        auto* text = inOverlay<QPlainTextEdit>(QStringLiteral("comment_text"));
        QCOMPARE(text->toPlainText(), QStringLiteral("старий"));
        QCOMPARE(text->placeholderText(), QStringLiteral("Наприклад: без цибулі, подати пізніше…"));
        // The sheet opens with the present comment in it. With the text selected, typing replaces
        // it instead of adding to it.
        text->selectAll();
        typeText(text, QStringLiteral("без часнику"));
        clickInOverlay(QStringLiteral("comment_save"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes[0].comment, QStringLiteral("без часнику"));
        QCOMPARE(changed_, 1);

        flow = openActions(borsch.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_condition"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("attachment_sheet")));
        QCOMPARE(overlayTitle(), QStringLiteral("Умова"));
        QCOMPARE(overlaySubtitle(), QStringLiteral("Борщ український"));
        QCOMPARE(inOverlay(QStringLiteral("attachment_row_1"))->text(), QStringLiteral("Гарячіше"));
        // A tap on a row is the whole answer; this sheet has no button to confirm it. Rows are
        // numbered from 0, so this is the second condition.
        clickInOverlay(QStringLiteral("attachment_row_1"));
        QTRY_VERIFY(flow->done);
        QCOMPARE(order_.dishes[0].conditions.size(), std::size_t(1));
        QCOMPARE(order_.dishes[0].conditions.front().name, QStringLiteral("Гарячіше"));

        flow = openActions(borsch.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_modifier"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("attachment_sheet")));
        QCOMPARE(overlayTitle(), QStringLiteral("Модифікатор"));
        clickInOverlay(QStringLiteral("attachment_cancel"));
        QTRY_VERIFY(flow->done);
        QVERIFY(order_.dishes[0].modifiers.empty());
        // The comment and the condition make two changes. The cancelled modifier sheet adds none.
        QCOMPARE(changed_, 2);
    }

    void answerForALineThatIsGoneChangesNothing()
    {
        openMenuPage();
        OrderDish borsch = line(QStringLiteral("n-borsch"));
        order_.dishes << borsch;
        auto flow = openActions(borsch.guidIdentifier);
        QTRY_VERIFY(overlay());
        clickInOverlay(QStringLiteral("dish_action_comment"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("comment_sheet")));
        // Another terminal's change removed the line while the sheet was open.
        order_.dishes.clear();
        clickInOverlay(QStringLiteral("comment_save"));
        QTRY_VERIFY(flow->done);
        // The id kept by the flow no longer matches a line. The flow still has to end in the
        // ordinary way, without telling the host of a change or selecting anything.
        QCOMPARE(changed_, 0);
        QVERIFY(selected_.isEmpty());
    }

    void sheetBackReturnsToTheActionsOnNarrowScreens()
    {
        // At this width the actions come as a bottom sheet, and the sheets after them have a back
        // button. The wide window shows a menu at the point instead.
        app_->resize(600, 900);
        openMenuPage();
        OrderDish borsch = line(QStringLiteral("n-borsch"));
        order_.dishes << borsch;
        auto flow = openActions(borsch.guidIdentifier);
        QTRY_VERIFY(overlay());
        QCOMPARE(overlay()->objectName(), QStringLiteral("v2_bottom_sheet"));
        clickInOverlay(QStringLiteral("dish_action_comment"));
        QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("comment_sheet")));
        clickInOverlay(QStringLiteral("v2_sheet_back"));
        // The first flow ends when back is pressed, although the actions are on screen again. The
        // reopened menu is thus not part of it and is closed separately below.
        QTRY_VERIFY(flow->done);
        QTRY_VERIFY(inOverlay(QStringLiteral("dish_action_comment")));
        QVERIFY(!inOverlay<QWidget>(QStringLiteral("comment_sheet")));
        closeOverlays();
        // The window is shared, and the tests that follow expect the wide layout.
        app_->resize(1280, 800);
    }

    // ---- PNGs ----

    void screenshots()
    {
        // Skipped without the folder, because this test has little to check; its result is the
        // pictures.
        if (qEnvironmentVariable("ZARN_SCREENSHOTS").isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        PhotoStore& photos = PhotoStore::instance();
        photos.resetForTest();
        photos.setFetcher(&noDownloads);
        MenuPhotoCache::instance().clear();
        const QString folder = photos.photosDir();
        const QList<QPair<QString, QColor>> tiles = {{QStringLiteral("n-borsch"), QColor(150, 30, 40)},
                                                     {QStringLiteral("n-fish-soup"), QColor(200, 150, 60)}};
        writeTile(
            QDir(folder).filePath(PhotoStore::fileName(tiles[0].first, QStringLiteral("abcdef1234567890"), false)),
            tiles[0].second);
        writeTile(
            QDir(folder).filePath(PhotoStore::fileName(tiles[1].first, QStringLiteral("1234567890abcdef"), false)),
            tiles[1].second);
        MenuHostSettings settings;
        settings.stopList = {QStringLiteral("n-pumpkin-soup")};
        settings.limitedList = {QStringLiteral("n-fish-soup")};
        settings.limitQuantities = {{QStringLiteral("n-fish-soup"), 3}};
        // Four passes: two sizes, each in the light and the dark theme. Every pass opens its own
        // pages and removes them, so none depends on the one before.
        for (const QSize size : {QSize(1280, 800), QSize(600, 900)}) {
            for (const bool dark : {false, true}) {
                themeNotifier().setValue(
                    AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
                app_->resize(size);
                openMenuPage(settings);
                // The screen below may have held the window wider until the page came.
                app_->resize(size);
                QTRY_COMPARE(app_->size(), size);
                // The store has to be ready before the soups are opened, or the pictures would
                // show placeholders where the tiles should be.
                QTRY_VERIFY(photos.isInitialised());
                shot(QStringLiteral("root"));
                tapFolder(QStringLiteral("Супи"));
                QTRY_VERIFY(!dishCard(QStringLiteral("Борщ український"))->state().photo.isNull());
                shot(QStringLiteral("folder_soups"));
                typeInto(menu_->searchField(), QStringLiteral("ва"));
                shot(QStringLiteral("search"));
                // Leaves the search but keeps the folder, so the borsch can be tapped without
                // going through the tree again.
                menu_->clearSearch(false);
                tapDish(QStringLiteral("Борщ український"));
                QTRY_VERIFY(overlay());
                stepperPlus(QStringLiteral("modifier_count_0"), 2);
                shot(QStringLiteral("modifier_sheet"));
                clickInOverlay(QStringLiteral("modifier_sheet_cancel"));
                QTRY_VERIFY(!overlay());

                OrderDish borsch =
                    OrderDish::fromMenuDish(modifier_sheet::dishWithModifiers(
                                                *catalog_->dishByNomenclature(QStringLiteral("n-borsch")), {1, 2}),
                                            2);
                borsch.orderOfSubmission = 2;
                borsch.quantity = 2;
                attachCondition(borsch, borsch.availableConditions.front());
                // The copy becomes the sent version of the same dish, on an earlier course. The
                // two are told apart by their ids when the actions are opened for each.
                OrderDish sent = borsch.copy();
                sent.isSaved = true;
                sent.printed = true;
                sent.orderOfSubmission = 1;
                order_.dishes = {borsch, sent};
                const QList<QPair<QString, QString>> sheets = {
                    {QStringLiteral("dish_action_comment"), QStringLiteral("comment")},
                    {QStringLiteral("dish_action_guest"), QStringLiteral("guest")},
                    {QStringLiteral("dish_action_submission"), QStringLiteral("submission")},
                    {QStringLiteral("dish_action_condition"), QStringLiteral("condition")}};
                for (const auto& [action, name] : sheets) {
                    auto flow = openActions(borsch.guidIdentifier);
                    QTRY_VERIFY(inOverlay(action));
                    // The action menu looks the same in every round, so it is taken only once.
                    if (name == QLatin1String("comment")) shot(QStringLiteral("dish_actions"));
                    clickInOverlay(action);
                    // Two sheets are named otherwise than their pictures: the guest's is
                    // guest_transfer_sheet and the condition's attachment_sheet. The other two
                    // follow the pattern, for example comment_sheet.
                    QTRY_VERIFY(
                        inOverlay<QWidget>(QStringLiteral("%1_sheet")
                                               .arg(name == QLatin1String("guest") ? QStringLiteral("guest_transfer")
                                                    : name == QLatin1String("condition") ? QStringLiteral("attachment")
                                                                                         : name)));
                    shot(QStringLiteral("sheet_%1").arg(name));
                    closeOverlays();
                    // The flow must have ended before the next one starts, or two of them would be
                    // answering for the same line.
                    QTRY_VERIFY(flow->done);
                }
                auto flow = openActions(sent.guidIdentifier);
                QTRY_VERIFY(inOverlay(QStringLiteral("dish_action_repeat")));
                shot(QStringLiteral("dish_actions_sent"));
                clickInOverlay(QStringLiteral("dish_action_repeat"));
                QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("repeat_sheet")));
                shot(QStringLiteral("sheet_repeat"));
                closeOverlays();
                QTRY_VERIFY(flow->done);
                order_.dishes.clear();
                nav()->maybePop();
                QTRY_VERIFY(!page_);

                // The order screen's compact menu: a sheet over the lines.
                auto* page = new QWidget;
                page_ = page;
                auto* column = new QVBoxLayout(page);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                column->addWidget(new V2Header(QStringLiteral("Стіл 5"), page));
                auto* body = new QWidget(page);
                column->addWidget(body, 1);
                // Something to be seen under the sheet, so that the picture shows how much of the
                // lines it covers.
                auto* lines = new QLabel(QStringLiteral("Позиції замовлення"), body);
                lines->setGeometry(20, 20, 400, 40);
                auto holder = std::make_shared<MenuScrollPosition>();
                auto* sheet = new V2OrderMenuSheet(
                    holder,
                    [holder, settings, this](QWidget* parent) {
                        // The settings are copied and then adapted to the sheet. The original is
                        // used again in the next pass.
                        MenuHostSettings inSheet = settings;
                        inSheet.scrollPositionHolder = holder;
                        inSheet.showRootCrumb = false;
                        inSheet.onSelect = [this](const MenuDish& dish) { addToOrder(dish); };
                        return new MenuWidget(inSheet, catalog_, parent);
                    },
                    nullptr, body);
                nav()->pushPage(page);
                QTRY_COMPARE(nav()->currentPage(), page);
                sheet->open(0);
                shot(QStringLiteral("order_sheet_open"));
                sheet->moveTo(menu_sheet::kMaxFraction, 0);
                tapFolderIn(sheet->menu(), QStringLiteral("Супи"));
                shot(QStringLiteral("order_sheet_max"));
                nav()->maybePop();
                QTRY_VERIFY(!page_);
            }
        }
        // Theme and size go back to what initTestCase() and the other tests started with.
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        app_->resize(1280, 800);
    }

    // ---- Against the simulator: the stand-alone "/menu" ----

    void menuRouteRevealsAScannedDish()
    {
        // The simulator is kept in a member because the two tests after this one use the same
        // process and the same sign-in.
        sim_ = std::make_unique<SimulatorLauncher>();
        QVERIFY2(sim_->start(), qPrintable(sim_->error()));
        signIn();
        openMenuRoute();
        MenuWidget* menu = screen_->menu();
        // The stand-alone menu has no order to add to, so it has no scanner and a typed code only
        // shows its dish.
        QVERIFY(!menu->scanner());
        QCOMPARE(menu->settings().barcodeBehavior, MenuBarcodeBehavior::revealInCatalog);
        QVERIFY(menu->catalog().flat().size() > 100);

        // The code is taken from the back office's own list and not written into the test, so it
        // stays right whatever menu the simulator serves.
        const QJsonArray barcodes = sim_->control().get(QStringLiteral("references/nomenclatureBarcodes")).array();
        QVERIFY(!barcodes.isEmpty());
        const QJsonObject entry = barcodes.at(0).toObject();
        const QString code = entry.value(QStringLiteral("barcodes")).toArray().at(0).toString();
        const auto dish =
            menu->catalog().dishByNomenclature(entry.value(QStringLiteral("guidNomenclature")).toString());
        QVERIFY(dish);
        QLineEdit* field = menu->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        typeText(field, code);
        QTest::keyClick(field, Qt::Key_Return);
        // Compared by pointer: the node on display must be the very one of this catalog, and the
        // only one.
        QCOMPARE(menu->displayedNodes(), (QList<const MenuItem*>{dish.get()}));
        QCOMPARE(notices().last(), QStringLiteral("Знайдено: %1").arg(dish->name));

        // Escape steps back inside the menu before it leaves the screen.
        menu->setFocus();
        // The key goes to the window, as a real Escape would. The first one ends the reveal and
        // the route stays; only the second, with nothing left to undo, returns to the tables.
        QTest::keyClick(app_.get(), Qt::Key_Escape);
        QCOMPARE(nav()->currentRouteName(), Routes::menu);
        QVERIFY(!menu->isSearching());
        QVERIFY(menu->isAtRoot());
        QTest::keyClick(app_.get(), Qt::Key_Escape);
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tables);
    }

    void menuRouteFollowsTheStopListAndANewMenu()
    {
        // Depends on the test before it. Run on its own, this one stops here instead of failing
        // somewhere in the navigation.
        QVERIFY(signedIn_);
        openMenuRoute();
        MenuScreen* screen = screen_;
        const QJsonArray dishes = sim_->control().get(QStringLiteral("dishes")).array();
        const QJsonObject first = dishes.at(0).toObject();
        const QString guid = first.value(QStringLiteral("guidNomenclature")).toString();
        const QString name = first.value(QStringLiteral("name")).toString();

        // The change is made in the back office and then fetched by topic, so the test covers the
        // whole way from the server's list to the mark on the card.
        QCOMPARE(sim_->control().post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), guid}}).status,
                 200);
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicBlackList));
        QLineEdit* field = screen->menu()->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        typeText(field, name);
        // From here on dishCard() has to look into the menu of the route.
        menu_ = screen->menu();
        // Both the card and its mark are waited for. The order of the two conditions matters, as
        // dishCard() is null until the search result is shown.
        QTRY_VERIFY(dishCard(name) && dishCard(name)->state().stopListed);

        // A renamed dish is a new menu: the browser starts afresh on it.
        QPointer<MenuWidget> before = screen->menu();
        QCOMPARE(sim_->control()
                     .post(QStringLiteral("menu/dish"), {{QStringLiteral("guidNomenclature"), guid},
                                                         {QStringLiteral("name"), QStringLiteral("Страва дня")}})
                     .status,
                 200);
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicMenu));
        // The old widget must be gone before the new one is taken from the screen; asked too
        // early, the screen could still return the old one.
        QTRY_VERIFY(!before);
        menu_ = screen->menu();
        QTRY_VERIFY(menu_->isLoaded());
        // A new browser does not inherit the search typed above, nor any folder. The dish keeps
        // its nomenclature and only its name is new.
        QCOMPARE(menu_->searchText(), QString());
        QVERIFY(menu_->isAtRoot());
        QVERIFY(menu_->catalog().dishByNomenclature(guid));
        QCOMPARE(menu_->catalog().dishByNomenclature(guid)->name, QStringLiteral("Страва дня"));
        // After the sign-in cleanup() no longer pops pages, so the test returns to the tables
        // itself.
        QVERIFY(nav()->maybePop());
    }

    void menuRouteWithAGeneratedMenuOf20000()
    {
        QVERIFY(signedIn_);
        const auto reply = sim_->control().post(QStringLiteral("menu/generate"), {{QStringLiteral("items"), 20000}});
        QCOMPARE(reply.status, 200);
        // Menu and barcodes are fetched together. With only the menu renewed, the codes would
        // still belong to the dishes of the old one.
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicMenu));
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicBarcodes));
        openMenuRoute();
        menu_ = screen_->menu();
        QCOMPARE(menu_->catalog().flat().size(), 20000);
        // Only what fits is made, whatever the folder or the search holds.
        QLineEdit* field = menu_->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        typeText(field, QStringLiteral("б"));
        // Over a thousand results but fewer than 80 cards. This is the bound that keeps a long
        // list usable, and the reason why dishCard() can't be used to ask whether a dish was
        // found.
        QVERIFY(menu_->displayedNodes().size() > 1000);
        QVERIFY(view()->shownDishCards().size() < 80);
        // The text is added to the "б" already there, which makes the full name in lower case. The
        // dish has to come first among the results.
        typeText(field, QStringLiteral("орщ домашній №1"));
        QVERIFY(!menu_->displayedNodes().isEmpty());
        QCOMPARE(menu_->displayedNodes().first()->name, QStringLiteral("Борщ домашній №1"));
        field->clear();
        const QJsonArray barcodes = sim_->control().get(QStringLiteral("references/nomenclatureBarcodes")).array();
        // One entry for each generated dish. The folders among the 20,000 nodes have no codes, so
        // the number is compared with the dishes the generator reports.
        QCOMPARE(barcodes.size(), reply.object().value(QStringLiteral("dishes")).toInt());
        const QJsonObject last = barcodes.last().toObject();
        // The last entry of the list, so that the lookup is tried at the far end of a large index.
        typeText(field, last.value(QStringLiteral("barcodes")).toArray().at(0).toString());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(menu_->displayedNodes().size(), 1);
        QCOMPARE(menu_->displayedNodes().first()->guidNomenclature,
                 last.value(QStringLiteral("guidNomenclature")).toString());
        QVERIFY(nav()->maybePop());
    }

private:
    // For a menu that menu_ does not point to, such as the one inside the compact sheet. Like
    // tapFolder(), it reaches only folders that have a card now.
    void tapFolderIn(MenuWidget* menu, const QString& name)
    {
        auto* v = menu->findChild<MenuCatalogView*>(QStringLiteral("menu_catalog"));
        for (MenuFolderCard* card : v->shownFolderCards()) {
            if (card->node()->name == name) {
                QTest::mouseClick(card, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(name));
    }

    // The same for a dish. The test fails with the name when no card shows it, instead of clicking
    // on nothing.
    void tapDishIn(MenuWidget* menu, const QString& name)
    {
        auto* v = menu->findChild<MenuCatalogView*>(QStringLiteral("menu_catalog"));
        for (MenuDishCard* card : v->shownDishCards()) {
            if (card->node()->name == name) {
                QTest::mouseClick(card, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(name));
    }

    // Enrols and signs in as the administrator, as on the first screens, then reads the references.
    void signIn()
    {
        // The old window goes before the settings it may be using are reset, and the new settings
        // source is in place before the new window starts. A window made earlier would have begun
        // with the settings of the fixture part.
        closeOverlays();
        app_.reset();
        SettingsManager::resetForTest();
        SettingsManager::setSource(&DataManager::loadSettingsText);
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        // The whole stack is compared, not just the top route, to be sure that nothing is left
        // from an earlier window.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_->baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_->registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        // Enrolment is answered by the simulator in another process, so it gets ten seconds
        // instead of the usual five.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // Records the biometric prompt as already shown before the sign-in, so that it does not
        // come between the PIN and the tables.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        // The PIN is entered by tapping the keys on the screen, each found by its digit: for 4,
        // the button v2_key_4.
        for (const QChar d : sim_->pinFor(QStringLiteral("ADMIN")))
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        // Reached only if the tables have appeared, as a failed wait above returns from the
        // function. The later tests can therefore rely on the flag.
        signedIn_ = true;
        // Replaces the small fixture in the stores with the simulator's menu, barcodes and other
        // references before a route is opened on them.
        test::waitFor(ReferenceRepository::instance().refreshAll());
    }

    void openMenuRoute()
    {
        // Forgets earlier notices, so that the last one belongs to this visit to the menu.
        PresentationTestHook::reset();
        nav()->pushNamed(Routes::menu);
        // The cast gives null if the navigator shows any other page, and the check after it turns
        // that into a plain failure. The loading may take long with the generated menu, hence the
        // longer wait.
        screen_ = qobject_cast<MenuScreen*>(nav()->currentPage());
        QVERIFY(screen_);
        QTRY_VERIFY_WITH_TIMEOUT(screen_->menu()->isLoaded(), 10000);
    }
};

// Supplies main() with the application object and runs the slots in turn. The generated moc file
// is included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestMenuAndDishActions)
#include "tst_menu_and_dish_actions.moc"
