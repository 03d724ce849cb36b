/*
 * Runs the kitchen, printing and position flows of the order screen in the whole application
 * against a back-office simulator. The terminal is registered, signed in and given its reference
 * data once, and the tests then share that application and simulator; before each test, init goes
 * back to the tables screen and clears faults, print jobs and the two settings in use. A test
 * usually creates an order, queues answers for the coming dialogs in the order they will be asked,
 * triggers an action, and compares the simulator's orders and print jobs with the local session.
 * Much of the work is asynchronous, so results are polled with the QTRY macros.
 */
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/deferred_release_scheduler.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/revision_store.h"
#include "model/order_dish_logic.h"
#include "network/api_wrapper.h"
#include "network/order_socket_service.h"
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
#include "ui/order/availability_conflict_sheet.h"
#include "ui/order/deferred_release_sheet.h"
#include "ui/order/dish_widget.h"
#include "ui/order/excise_stamp_hooks.h"
#include "ui/order/oncoming_dialog.h"
#include "ui/order/order_dishes_list_widget.h"
#include "ui/order/order_screen.h"
#include "ui/order/printing_dialog.h"
#include "ui/order/source_of_appeal_dialog.h"
#include "ui/order/split_check_dialog.h"
#include "ui/tables/tables_screen.h"
#include "ui/tables/tables_widgets.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// A dish as the simulator lists it. The traits keep the raw characteristics object, so the helpers
// and tests can read flags such as isWeight or requestExciseMarkBarcode without a field for each.
struct SimDish
{
    QString name;
    QString guidNomenclature;
    QJsonObject traits;
    bool hasModifiers = false;
};

// Terminal settings by their back-office codes.
const QString kAskSplitCheck = QStringLiteral("0004000037");
const QString kChooseSource = QStringLiteral("0004000054");

// Looks in the hook's record, not on the screen, so a notice counts even after it has gone. The
// text must match exactly.
bool noticeShown(const QString& text)
{
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice") && o.text == text) return true;
    }
    return false;
}

// Used where a notice must come exactly once; noticeShown would not notice a repetition.
int noticeCount(const QString& text)
{
    int n = 0;
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.kind == QLatin1String("notice") && o.text == text) ++n;
    }
    return n;
}

// Overlays of whatever kind count, including those the hook answered without showing them. That
// makes it fit for checking that a question was not asked at all.
bool presentedWithTitle(const QString& title)
{
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.title == title) return true;
    }
    return false;
}

// Gives the text of the first overlay with this title since the record was last reset, or an empty
// string if there was none.
QString dialogText(const QString& title)
{
    for (const PresentedOverlay& o : PresentationTestHook::presented()) {
        if (o.title == title) return o.text;
    }
    return {};
}

// A dialog that runs while the test clicks.
template <typename T> struct Outcome
{
    // Becomes true after the value has been stored, so a test that has seen it true may read the
    // value.
    bool done = false;
    T value{};
};

// The outcome is passed by value, so the coroutine keeps it alive even if the test has already
// ended. If the awaited task throws, done stays false and a test polling it times out.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    out->value = co_await std::move(task);
    out->done = true;
}

// The task returned by keep is dropped on purpose: a QCoro coroutine starts running at the call
// and goes on without its handle. The test follows it through the returned outcome while it clicks
// in the dialog.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    keep(std::move(task), out);
    return out;
}

} // namespace

// The kitchen, printing and position flows of the order screen, driven as a waiter drives them
// against the back-office simulator: precheck with weights, split checks and the source, the
// printer picker and the print resend queue, messages, oncoming reprints, planned releases,
// deleting saved positions, availability conflicts.
class TestKitchenAndPrinting : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    // Members are destroyed in reverse order, so the application would go before the data
    // directory and the simulator it works with. Keep the declarations in this order.
    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;
    Employee employee_;
    // Maps a table's number to its guid. Tests name tables by number, while the simulator wants
    // the guid when an order is created.
    QHash<int, QString> tableGuids_;
    QList<SimDish> dishes_;
    QJsonArray categories_;

    Navigator* nav() { return app_->navigator(); }
    SimulatorLauncher::Control control() { return sim_.control(); }
    OrderSession& session() { return OrderSession::instance(); }
    // Null while another page is in front. Each opening of an order pushes a new page, so call
    // this again rather than keeping the pointer.
    OrderScreen* screen() { return qobject_cast<OrderScreen*>(nav()->currentPage()); }

    // Several widgets may carry the same name, for instance in an overlay that is already closed,
    // so the first visible one is taken. It also finds buttons of the page itself, such as
    // order_save. It gives null when there is none, which lets a test poll until the button
    // appears.
    QAbstractButton* overlayButton(const QString& name)
    {
        for (QAbstractButton* b : app_->findChildren<QAbstractButton*>(name)) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    }

    // A click on a disabled button would do nothing and surface only later as a timeout, so that
    // is checked first. A failed check leaves this helper only, not the calling test, though the
    // failure is recorded.
    void click(QAbstractButton* button, const char* what)
    {
        QVERIFY2(button, what);
        QVERIFY2(button->isEnabled(), what);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Signs in the way a person does, digit by digit on the PIN page, so the login itself runs for
    // real.
    void signIn()
    {
        nav()->pushNamedAndRemoveUntil(Routes::pin, QVariant());
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        for (const QChar d : sim_.pinFor(QStringLiteral("ADMIN")))
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
        // The list must hold the tables page alone: the login replaces the PIN page instead of
        // stacking on top of it.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        employee_ = test::waitFor(DataManager().getCurrentEmployee());
        // A short debounce lets changes made in the simulator during a test reach the terminal
        // quickly.
        ReferenceRepository::instance().setDebounceForTest(std::chrono::milliseconds(50));
        ReferenceRepository::instance().start();
        // The token is read from the preferences, so the socket session can start only after the
        // login has finished.
        OrderSocketService::instance().startSession(Prefs::getString(PrefKeys::token));
    }

    // Fills both sides: the application's own repositories, and the test's copies, which are read
    // straight from the simulator. Runs once, after sign-in.
    void loadReferences()
    {
        test::waitFor(ReferenceRepository::instance().refreshAll());
        test::waitFor(DataManager().getMenu());
        for (const QJsonValue& t : control().get(QStringLiteral("references/tables")).array()) {
            tableGuids_.insert(t.toObject().value(QStringLiteral("number")).toInt(),
                               t.toObject().value(QStringLiteral("guid")).toString());
        }
        categories_ = control().get(QStringLiteral("references/documentCategories")).array();
        for (const QJsonValue& d : control().get(QStringLiteral("dishes")).array()) {
            const QJsonObject dish = d.toObject();
            // Dishes without a price are left out; a missing price reads as 0 and is skipped too.
            if (dish.value(QStringLiteral("price")).toDouble() <= 0) continue;
            dishes_.append({dish.value(QStringLiteral("name")).toString(),
                            dish.value(QStringLiteral("guidNomenclature")).toString(),
                            dish.value(QStringLiteral("productCharacteristicsDTO")).toObject(),
                            dish.value(QStringLiteral("hasModifiers")).toBool()});
        }
        // The tests ask for plain dishes up to index 5, so fewer than six dishes could not be
        // enough.
        QVERIFY(dishes_.size() >= 6);
    }

    // A plain dish of the menu (no weight, no stamp, fixed price); the n-th one.
    const SimDish& plain(int n)
    {
        // The index starts at 0 and counts only the matching dishes, so different indices give
        // different dishes. If there are too few, the first dish of the list is returned, whatever
        // its kind. The reference points into dishes_, which is filled once at the start and not
        // changed afterwards, so tests may keep it.
        int seen = 0;
        for (const SimDish& d : dishes_) {
            if (d.hasModifiers || d.traits.value(QStringLiteral("isWeight")).toBool() ||
                d.traits.value(QStringLiteral("isExcise")).toBool() ||
                d.traits.value(QStringLiteral("isSpecified")).toBool())
                continue;
            if (seen++ == n) return d;
        }
        return dishes_.first();
    }

    const SimDish& weighed()
    {
        // Falls back to the first dish when the menu has none sold by weight.
        for (const SimDish& d : dishes_) {
            if (d.traits.value(QStringLiteral("isWeight")).toBool()) return d;
        }
        return dishes_.first();
    }

    QString categoryGuid(bool deferred)
    {
        // Takes the first category with the wanted deferred flag that is not for takeaway. An
        // empty result makes simOrder leave the category out.
        for (const QJsonValue& c : categories_) {
            const QJsonObject category = c.toObject();
            if (category.value(QStringLiteral("deferred")).toBool() == deferred &&
                !category.value(QStringLiteral("takeaway")).toBool())
                return category.value(QStringLiteral("guid")).toString();
        }
        return {};
    }

    // Another terminal's order at the table; course 0 keeps a line back from the kitchen.
    qint64 simOrder(int table, const QList<std::tuple<QString, double, int>>& lines, int guests = 2,
                    const QString& category = QString())
    {
        // The order is created in the simulator directly, past the terminal, which learns of it
        // like any order from elsewhere. Each line is a nomenclature guid, a quantity and a
        // course.
        QJsonArray dishes;
        for (const auto& [nomenclature, quantity, course] : lines) {
            dishes.append(QJsonObject{{QStringLiteral("guidNomenclature"), nomenclature},
                                      {QStringLiteral("quantity"), quantity},
                                      {QStringLiteral("orderOfSubmission"), course}});
        }
        QJsonObject body{{QStringLiteral("tableGuid"), tableGuids_.value(table)},
                         {QStringLiteral("numberOfClients"), guests},
                         {QStringLiteral("dishes"), dishes}};
        // The key is left out altogether when no category was asked for, instead of being sent as
        // an empty guid.
        if (!category.isEmpty()) body.insert(QStringLiteral("documentCategoryGuid"), category);
        return control().post(QStringLiteral("orders"), body).object().value(QStringLiteral("id")).toInteger();
    }

    QJsonObject simRecord(qint64 id)
    {
        // Asks the simulator again at each call, so it can be polled until a change arrives. An
        // unknown id gives an empty object, whose values read as false, 0 or an empty string.
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) return v.toObject();
        }
        return {};
    }

    QList<QJsonObject> jobs(const QString& type, qint64 orderId = 0)
    {
        // Reads the simulator's print jobs anew at each call. An orderId of 0 means jobs of
        // whatever order.
        QList<QJsonObject> out;
        for (const QJsonValue& v : control().printJobs()) {
            const QJsonObject job = v.toObject();
            if (job.value(QStringLiteral("type")).toString() != type) continue;
            if (orderId && job.value(QStringLiteral("orderId")).toInteger() != orderId) continue;
            out.append(job);
        }
        return out;
    }

    void openOrder(qint64 id)
    {
        // The details are fetched first, because the session is opened from them.
        const OrderDetails order = test::waitFor(OrderRepository::instance().fetchOrderDetails(id));
        QVERIFY(session().openExisting(order, employee_));
        // The page receives a copy of the session's order as its argument, so the session must
        // already be open here; without an active order the dereference would be invalid.
        nav()->pushNamed(Routes::order, QVariant::fromValue(*session().active()));
        QTRY_VERIFY(screen());
        QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
    }

    void openNewOrder(int table, const QList<std::pair<SimDish, double>>& lines)
    {
        // Builds the order inside the session instead of tapping dishes. The lines bypass the
        // screen's _addDish, so the steps that method takes for a new dish, such as asking for a
        // stamp, are not run for them.
        QVERIFY(session().begin(employee_));
        const auto tables = ReferenceRepository::instance().tables();
        for (const OrderTable& t : tables) {
            // An unknown table number leaves the order without its table, so the number must be
            // one from the simulator's references.
            if (t.number == table) session().activeOrder()->table = t;
        }
        session().activeOrder()->numberOfClients = 2;
        for (const auto& [dish, quantity] : lines) {
            MenuDish m;
            m.name = dish.name;
            m.guid = dish.guidNomenclature;
            m.guidNomenclature = dish.guidNomenclature;
            // The test sets its own price of 100 whatever the menu says, and the sum has to follow
            // by hand: 3 units make 300.
            m.price = 100;
            m.isPiece = true;
            OrderDish line = OrderDish::fromMenuDish(m, 1);
            // Course 1 lets the line go to the kitchen; course 0 would keep it back.
            line.orderOfSubmission = 1;
            line.quantity = quantity;
            line.sum = 100 * quantity;
            session().activeOrder()->dishes.append(line);
        }
        // The order was edited through its pointer, so the session has to be told that there are
        // unsaved changes.
        session().markDirty();
        nav()->pushNamed(Routes::order, QVariant::fromValue(*session().active()));
        QTRY_VERIFY(screen());
    }

    // Returns a copy of the first matching line, so it has to be called again to see a later
    // quantity. Without a match the result is a default OrderDish with an empty guidNomenclature,
    // which a test can use to show that a dish was not added.
    OrderDish lineOf(const QString& nomenclature)
    {
        for (const OrderDish& d : session().activeOrder()->dishes) {
            if (d.guidNomenclature == nomenclature) return d;
        }
        return {};
    }

    // Changes the setting in the simulator and returns once the terminal has taken it over, so a
    // test can rely on it at once.
    void setSetting(const QString& code, bool on)
    {
        control().post(QStringLiteral("settings"), {{QStringLiteral("code"), code}, {QStringLiteral("boolValue"), on}});
        // Knows two settings: a code other than kAskSplitCheck is checked as the source setting. A
        // further code would need its own case here, or the wait would look at the wrong value.
        // The manager is created anew at each poll.
        const auto want = [code, on]() {
            const SettingsManager settings;
            return code == kAskSplitCheck ? settings.needAskPrintSplitCheck() == on
                                          : settings.needChooseSourceOFAppeal() == on;
        };
        QTRY_VERIFY_WITH_TIMEOUT(want(), 5000);
    }

    void backToTables()
    {
        // Overlays a test left open are closed with an empty answer, so the coroutines waiting for
        // them can finish instead of running on into the next test.
        for (auto* overlay : app_->findChildren<V2DialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
            overlay->close(QVariant());
        // Gives those coroutines a turn of the event loop before the session they may still use is
        // discarded.
        QTest::qWait(10);
        // Unsaved changes are thrown away here, so going back to the tables does not depend on an
        // exit prompt.
        if (session().active()) test::waitFor(session().discard());
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QTRY_VERIFY(!session().active());
        // Faults can be set to repeat without end, so one left behind by a test has to be removed
        // for the next.
        control().clearFaults();
        // Comes last, so that whatever is presented on the way back does not count in the next
        // test's record.
        PresentationTestHook::reset();
    }

    void shot(const QString& name)
    {
        // Pictures are taken only when the environment variable names a folder; otherwise the call
        // does nothing.
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(300);
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        // The name carries the window size and the theme, so the rounds of the screenshot test do
        // not overwrite each other: the oncoming dialog in dark gives
        // kitchen_oncoming_1280x800_dark.png.
        const QString file = QStringLiteral("kitchen_%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

    V2DialogOverlay* topOverlay()
    {
        // Later children are drawn above earlier ones, so the search runs from the end and stops
        // at the first visible overlay.
        const auto all = app_->findChildren<V2DialogOverlay*>();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if ((*it)->isVisible()) return *it;
        }
        return nullptr;
    }

    void closeOverlays()
    {
        // Closing one overlay may leave another beneath it, hence the loop. The short wait lets
        // the closed one disappear before the next search.
        while (V2DialogOverlay* o = topOverlay()) {
            o->close(QVariant());
            QTest::qWait(20);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the simulator nothing else can work, so the run stops here with the launcher's
        // own message.
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        // The hooks, the settings and the presentation record are global state, so they are
        // brought to a known state before the application is created.
        SessionServices::hooks() = {};
        SettingsManager::resetForTest();
        // The reset comes first and the source after it, so the source set here is the one in
        // force when the application starts.
        SettingsManager::setSource(&DataManager::loadSettingsText);
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        PresentationTestHook::reset();
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        // The data directory is new, so the terminal is not registered yet and must open the
        // registration page.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // Set before signing in, because signIn expects the tables page to be the only route after
        // the PIN.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        signIn();
        loadReferences();
    }

    void init()
    {
        // Runs before each test and each data row. Size and theme are set again because the
        // screenshot test changes both.
        app_->resize(1280, 800);
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        backToTables();
        // With the delay the order stays in its processing state for a moment. The deletion test
        // needs that to see the screen read-only before the change is applied.
        control().setConfig({{QStringLiteral("applyDelayMs"), 600}});
        // Jobs of earlier tests would be counted too wherever no order id is given, so the list
        // starts empty.
        control().del(QStringLiteral("print-jobs"));
        // Both questions are switched off by default, so a test does not have to queue answers for
        // them unless it turns them on.
        setSetting(kAskSplitCheck, false);
        setSetting(kChooseSource, false);
    }

    void cleanupTestCase()
    {
        // The session is discarded while the application and the socket are still there; the
        // application goes last of the three.
        if (session().active()) test::waitFor(session().discard());
        OrderSocketService::instance().stopSession();
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- Precheck ----

    void precheckWithWeightSplitChecksAndSource()
    {
        // Switches on both optional questions, so the precheck asks everything it can: weight,
        // source, separate checks and printer.
        setSetting(kAskSplitCheck, true);
        setSetting(kChooseSource, true);
        const SimDish& meat = weighed();
        const qint64 id = simOrder(3, {{plain(0).guidNomenclature, 2, 1}, {meat.guidNomenclature, 1, 1}}, 3);
        openOrder(id);
        // Takes the second source of the list, so a flow that simply used the first one would fail
        // the comparison below.
        const QString source = control()
                                   .get(QStringLiteral("references/sourceOfAppeal"))
                                   .array()
                                   .at(1)
                                   .toObject()
                                   .value(QStringLiteral("guid"))
                                   .toString();
        // The printers depend on the order, so the session must be open before they are asked for.
        // The same list gives the guid that answers the picker.
        const QList<Printer> printers = test::waitFor(DataManager().getPrintersPrechek(*session().active()));
        QVERIFY(!printers.isEmpty());
        // The hook hands out answers in the order they were queued, not by dialog, so these four
        // lines must follow the order of the questions.
        PresentationTestHook::answerNext(0.35);                // the weight
        PresentationTestHook::answerNext(source);              // the source of appeal
        PresentationTestHook::answerNext(true);                // separate checks
        PresentationTestHook::answerNext(printers.at(0).guid); // the printer
        click(overlayButton(QStringLiteral("order_precheck")), "precheck");
        QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("PRECHECK"), id).size(), 1, 8000);
        // A printed precheck ends the waiter's work on the order, so the application returns to
        // the tables by itself.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QVERIFY(presentedWithTitle(QStringLiteral("Друкувати роздільний чек?")));
        const QJsonObject job = jobs(QStringLiteral("PRECHECK"), id).first();
        QVERIFY(job.value(QStringLiteral("isSeparateChecks")).toBool());
        QCOMPARE(job.value(QStringLiteral("sourceOfAppealGuid")).toString(), source);
        const QJsonObject record = simRecord(id);
        QVERIFY(record.value(QStringLiteral("isPrinted")).toBool());
        bool weighedLine = false;
        // The weighed line was created with quantity 1 and must now hold the entered 0.35. The
        // flag shows that the line was found at all; otherwise an order without it would pass the
        // loop unchecked.
        for (const QJsonValue& l : record.value(QStringLiteral("orderNomenclature")).toArray()) {
            if (l.toObject().value(QStringLiteral("guidNomenclature")).toString() == meat.guidNomenclature) {
                QCOMPARE(l.toObject().value(QStringLiteral("quantity")).toDouble(), 0.35);
                weighedLine = true;
            }
        }
        QVERIFY(weighedLine);
    }

    void printThatLeavesTheOrderEndsItsSession_data()
    {
        QTest::addColumn<QString>("print");
        QTest::newRow("precheck") << QStringLiteral("precheck");
        QTest::newRow("message to the administrator") << QStringLiteral("message");
    }
    void printThatLeavesTheOrderEndsItsSession()
    {
        QFETCH(QString, print);
        const bool precheck = print == QLatin1String("precheck");
        // The two rows use different tables, so the order of the first row does not meet that of
        // the second.
        const qint64 id = simOrder(precheck ? 25 : 26, {{plain(0).guidNomenclature, 1, 1}}, 1);
        openOrder(id);
        // Prechecks and messages have their own printer lists, so the one matching the action is
        // asked for.
        const QList<Printer> printers = test::waitFor(precheck ? DataManager().getPrintersPrechek(*session().active())
                                                               : DataManager().getPrintersMessage(*session().active()));
        QVERIFY(!printers.isEmpty());
        if (precheck) {
            PresentationTestHook::answerNext(printers.at(0).guid);
            click(overlayButton(QStringLiteral("order_precheck")), "precheck");
        } else {
            // A message asks two things, first its text and then the printer; the precheck of a
            // single plain dish asks for the printer alone.
            PresentationTestHook::answerNext(QStringLiteral("Гість просить рахунок"));
            PresentationTestHook::answerNext(printers.at(0).guid);
            screen()->_dispatchOrderAction(QStringLiteral("notify"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(jobs(precheck ? QStringLiteral("PRECHECK") : QStringLiteral("MESSAGE"), id).size(), 1,
                                  8000);
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        // The waiter is done with the order: nothing keeps following it behind the tables screen.
        QVERIFY(!session().active());
        QVERIFY(!session().isWatching());
    }

    void cancellingTheSecondWeightCancelsThePrecheck()
    {
        // The same weighed dish stands on two lines with different courses, so the keypad comes
        // twice.
        const SimDish& meat = weighed();
        const qint64 id = simOrder(4, {{meat.guidNomenclature, 1, 1}, {meat.guidNomenclature, 2, 2}}, 1);
        openOrder(id);
        // This is a copy, so it keeps the lines as they were while the session's order goes
        // through the precheck.
        const OrderDetails before = *session().active();
        PresentationTestHook::answerNext(0.5);
        // An invalid QVariant stands for a cancelled dialog. The first weight of 0.5 has been
        // given by then and must not stay on its line.
        PresentationTestHook::answerNext(QVariant()); // the second keypad is cancelled
        click(overlayButton(QStringLiteral("order_precheck")), "precheck");
        QTRY_VERIFY(!screen()->isBusy());
        QCOMPARE(session().active()->dishes, before.dishes);
        // No printer picker may have been asked for, and the back office must not have the order
        // as printed.
        QVERIFY(!presentedWithTitle(QStringLiteral("Оберіть принтер")));
        QVERIFY(!simRecord(id).value(QStringLiteral("isPrinted")).toBool());
    }

    void precheckWhoseSaveFailsKeepsThePickerOpenAndTheLines()
    {
        const SimDish& meat = weighed();
        const qint64 id = simOrder(5, {{meat.guidNomenclature, 1, 1}}, 1);
        openOrder(id);
        const OrderDetails before = *session().active();
        // The update keeps failing with 503: a times value of -1 leaves the fault in place until
        // the faults are cleared.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                               {QStringLiteral("status"), 503},
                               {QStringLiteral("times"), -1}});
        // Only the weight is answered in advance. The printer picker finds no queued answer and
        // really opens, so the test can see it stay open.
        PresentationTestHook::answerNext(0.42);
        click(overlayButton(QStringLiteral("order_precheck")), "precheck");
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("printing_printer_0")), 8000);
        click(overlayButton(QStringLiteral("printing_printer_0")), "printer");
        // The label is looked up again at each poll, since it may not exist before the save has
        // failed.
        QTRY_VERIFY_WITH_TIMEOUT(app_->findChild<QLabel*>(QStringLiteral("printing_warning_text")) &&
                                     app_->findChild<QLabel*>(QStringLiteral("printing_warning_text"))->isVisible(),
                                 10000);
        QCOMPARE(app_->findChild<QLabel*>(QStringLiteral("printing_warning_text"))->text(),
                 QStringLiteral("Замовлення не збережено. Перевірте зв’язок і спробуйте ще раз."));
        // The printer must be clickable again, so the waiter can retry from the same picker.
        QVERIFY(overlayButton(QStringLiteral("printing_printer_0"))->isEnabled());
        // The weight of 0.42 was not saved, so quantity and sum must both be back at their old
        // values; one without the other would give a wrong price.
        QCOMPARE(session().active()->dishes.first().quantity, before.dishes.first().quantity);
        QCOMPARE(session().active()->dishes.first().sum, before.dishes.first().sum);
        QCOMPARE(nav()->currentRouteName(), Routes::order);
        QCOMPARE(jobs(QStringLiteral("PRECHECK"), id).size(), 0);
    }

    void printLostInTransportIsResentOnceAndSurvivesARestart_data()
    {
        // The three rows cover the three ways a waiting print gets sent again. The first part is
        // shared, then the probe row goes its own way and returns early.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the waiter taps the queue") << QStringLiteral("tap");
        QTest::newRow("the connection comes back") << QStringLiteral("reconnect");
        QTest::newRow("the server answers again") << QStringLiteral("probe");
    }
    void printLostInTransportIsResentOnceAndSurvivesARestart()
    {
        QFETCH(QString, trigger);
        // The tables screen asks every few seconds whether the server answers while work waits; the
        // other triggers are watched with it out of the way.
        TablesScreen::resendProbeMillis() = trigger == QLatin1String("probe") ? 500 : 600000;
        // The guard puts the interval of 3000 back even when a failed check leaves the test early;
        // the value is static and would otherwise stay for later tests.
        auto restore = qScopeGuard([] { TablesScreen::resendProbeMillis() = 3000; });
        const bool byTap = trigger == QLatin1String("tap");
        // Each trigger has its own table, so the rows do not meet each other's orders.
        const qint64 id = simOrder(byTap ? 6 : (trigger == QLatin1String("probe") ? 18 : 17),
                                   {{plain(1).guidNomenclature, 1, 1}}, 1);
        openOrder(id);
        const QList<Printer> printers = test::waitFor(DataManager().getPrintersPrechek(*session().active()));
        QVERIFY(!printers.isEmpty());
        // The server does not count as there (its cash date fails): a return to the tables resends
        // nothing by itself; only the trigger under test does.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
                               {QStringLiteral("status"), 500},
                               {QStringLiteral("times"), -1}});
        // The first three print requests are dropped without an answer, which is the lost
        // transport this test is about; an error status would be an answer from the server.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("printing/create")},
                               {QStringLiteral("drop"), true},
                               {QStringLiteral("times"), 3}});
        PresentationTestHook::answerNext(printers.at(0).guid);
        click(overlayButton(QStringLiteral("order_precheck")), "precheck");
        // The waiter is told once and leaves; the ticket waits, it is not lost.
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        QCOMPARE(noticeCount(kPrintQueuedNotice), 1);
        // The ticket must wait in the terminal's queue and must not have reached the simulator, so
        // both sides are checked.
        QCOMPARE(DataManager::pendingPrintCount(), 1);
        QCOMPARE(jobs(QStringLiteral("PRECHECK"), id).size(), 0);
        if (trigger == QLatin1String("probe")) {
            // Nothing but the server's return: it goes within seconds.
            control().clearFaults();
            QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("PRECHECK"), id).size(), 1, 5000);
            QTRY_COMPARE(DataManager::pendingPrintCount(), 0);
            // Sending by hand once more must find nothing to send, so the number of jobs stays at
            // 1.
            test::waitFor(DataManager().sendUnsentData());
            QCOMPARE(jobs(QStringLiteral("PRECHECK"), id).size(), 1);
            return;
        }
        control().clearFaults();
        // The server takes prints again but still does not count as back.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("settings/getCashDate")},
                               {QStringLiteral("status"), 500},
                               {QStringLiteral("times"), -1}});

        // A restart: the preferences are read back from disk.
        QVERIFY(Prefs::sync());
        // Drops the values held in memory and loads them again, so the waiting print counted below
        // must come from what the sync wrote to disk.
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        // DataManager keeps state of its own, which a real restart would lose as well.
        DataManager::resetForTest();
        QCOMPARE(DataManager::pendingPrintCount(), 1);

        // The tables screen shows what waits; a tap resends it.
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        PrintQueueChip* chip = nullptr;
        // The tables page has just been created anew, so the chip is looked up again at each try
        // until it is there and visible.
        QTRY_VERIFY((chip = app_->findChild<PrintQueueChip*>(QStringLiteral("tables_print_queue"))) &&
                    chip->isVisible());
        QCOMPARE(chip->count(), 1);
        if (byTap) {
            QTest::mouseClick(chip, Qt::LeftButton);
        } else {
            // Breaks the live connections from the simulator's side; the terminal's reconnection
            // is then what triggers the resend.
            control().post(QStringLiteral("live/drop"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("PRECHECK"), id).size(), 1, 8000);
        QTRY_COMPARE(DataManager::pendingPrintCount(), 0);
        // The chip is there for waiting prints only, so it must disappear once the queue is empty.
        QTRY_VERIFY(!app_->findChild<PrintQueueChip*>(QStringLiteral("tables_print_queue"))->isVisible());
        // A further send must not print again, because the queue entry has to be gone after the
        // success.
        test::waitFor(DataManager().sendUnsentData());
        QCOMPARE(jobs(QStringLiteral("PRECHECK"), id).size(), 1);
        QVERIFY(simRecord(id).value(QStringLiteral("isPrinted")).toBool());
    }

    void messageToTheAdministratorIsPrinted()
    {
        const qint64 id = simOrder(7, {{plain(2).guidNomenclature, 1, 1}}, 2);
        openOrder(id);
        const QList<Printer> printers = test::waitFor(DataManager().getPrintersMessage(*session().active()));
        QVERIFY(!printers.isEmpty());
        // The answers follow the order of the dialogs: the text of the message, then the printer.
        PresentationTestHook::answerNext(QStringLiteral("Гість просить рахунок"));
        PresentationTestHook::answerNext(printers.at(0).guid);
        screen()->_dispatchOrderAction(QStringLiteral("notify"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("MESSAGE"), id).size(), 1, 8000);
        // The text must arrive unchanged in the print job, Ukrainian letters included.
        QCOMPARE(jobs(QStringLiteral("MESSAGE"), id).first().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Гість просить рахунок"));
        QTRY_VERIFY(noticeShown(QStringLiteral("Повідомлення відправлено")));
        // The order had no unsaved changes, so the screen closes after the message. The next test
        // covers the case where it must stay.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
    }

    void messageFromAChangedOrderStaysOnTheOrder()
    {
        const qint64 id = simOrder(21, {{plain(2).guidNomenclature, 1, 1}}, 2);
        openOrder(id);
        // The waiter adds a dish and, before saving, sends a message.
        MenuDish m;
        m.name = plain(0).name;
        m.guid = plain(0).guidNomenclature;
        m.guidNomenclature = plain(0).guidNomenclature;
        m.price = 50;
        // Adding goes through the screen here, so the order becomes changed the way a waiter's tap
        // changes it. The call works asynchronously, hence the polling for the second line.
        screen()->_addDish(OrderDish::fromMenuDish(m, 1));
        QTRY_COMPARE(session().active()->dishes.size(), 2);
        QVERIFY(screen()->isChanged());
        const QList<Printer> printers = test::waitFor(DataManager().getPrintersMessage(*session().active()));
        QVERIFY(!printers.isEmpty());
        PresentationTestHook::answerNext(QStringLiteral("Принесіть дитячий стілець"));
        PresentationTestHook::answerNext(printers.at(0).guid);
        screen()->_dispatchOrderAction(QStringLiteral("notify"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("MESSAGE"), id).size(), 1, 8000);
        QTRY_VERIFY(noticeShown(QStringLiteral("Повідомлення відправлено")));
        // The edits are still the waiter's to save: the order stays open with them.
        QCOMPARE(nav()->routeNames(), (QStringList{Routes::tables, Routes::order}));
        QVERIFY(screen()->isChanged());
        QVERIFY(session().isDirty());
        QCOMPARE(session().active()->dishes.size(), 2);
        // Leaving still goes through the exit prompt.
        QTest::keyClick(screen(), Qt::Key_Escape);
        QTRY_VERIFY(overlayButton(QStringLiteral("order_exit_save")));
        // Saving from the prompt must send the added dish: the back office then has two lines
        // instead of one.
        click(overlayButton(QStringLiteral("order_exit_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 8000);
        QCOMPARE(simRecord(id).value(QStringLiteral("orderNomenclature")).toArray().size(), 2);
    }

    void oncomingTicketIsReprinted_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one ticket") << false;
        QTest::newRow("all tickets") << true;
    }
    void oncomingTicketIsReprinted()
    {
        QFETCH(bool, all);
        // Both lines are created together, so the order already has a ticket that can be printed
        // again.
        const qint64 id = simOrder(8, {{plain(0).guidNomenclature, 1, 1}, {plain(1).guidNomenclature, 1, 1}}, 2);
        openOrder(id);
        QVERIFY(screen()->orderActions().size() > 0);
        // The time a line was submitted identifies its kitchen ticket. It is the value the dialog
        // answers with for a single ticket and the value the print job carries.
        const QString stamp = session().active()->dishes.first().submittedAt.value_or(QString());
        QVERIFY(!stamp.isEmpty());
        PresentationTestHook::answerNext(all ? QStringLiteral("all") : stamp);
        screen()->_dispatchOrderAction(QStringLiteral("oncoming"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs(QStringLiteral("ONCOMING_REPRINT"), id).size(), 1, 8000);
        QCOMPARE(jobs(QStringLiteral("ONCOMING_REPRINT"), id).first().value(QStringLiteral("oncomingTime")).toString(),
                 all ? QStringLiteral("all") : stamp);
        QTRY_VERIFY(noticeShown(QStringLiteral("Повтор зустрічки поставлено в чергу (1С)")));
    }

    void printedPrecheckIsCancelledWithAReason()
    {
        const qint64 id = simOrder(9, {{plain(0).guidNomenclature, 1, 1}}, 2);
        // The precheck is printed on the simulator's side, as from another terminal. The returned
        // version tells which revision the terminal has to reach.
        const qint64 printed =
            control().post(QStringLiteral("orders/%1/print-precheck").arg(id)).object().value(QStringLiteral("version")).toInteger();
        QVERIFY(printed > 0);
        // The terminal has heard of the precheck before the waiter opens the order.
        QTRY_VERIFY_WITH_TIMEOUT(RevisionStore::instance().appliedRevision(id).value_or(0) >= printed, 5000);
        openOrder(id);
        // A printed order is locked for editing, and cancelling the precheck is what unlocks it.
        QVERIFY(screen()->_isReadOnly());
        // The two answers are the index of the reason and the confirmation.
        PresentationTestHook::answerNext(0);
        PresentationTestHook::answerNext(QStringLiteral("yes"));
        screen()->_cancelPrecheck();
        // Three stages are waited for in turn: the request is accepted into the queue, the back
        // office clears the printed flag, and the open order learns of it.
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Скасування пречека в черзі (1С)")), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!simRecord(id).value(QStringLiteral("isPrinted")).toBool(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!session().active()->isPrinted.value_or(false), 8000);
    }

    // ---- Kitchen release ----

    void deferredLinesAreSentNowAndTheTicketPrintsOnce()
    {
        // Both lines have course 0 and the order a deferred category, so they are held back from
        // the kitchen when the order opens.
        const qint64 id =
            simOrder(10, {{plain(0).guidNomenclature, 1, 0}, {plain(1).guidNomenclature, 1, 0}}, 2, categoryGuid(true));
        openOrder(id);
        QVERIFY(order_screen::hasPendingDeferredLines(*session().active()));
        screen()->_dispatchOrderAction(QStringLiteral("deferred_send"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Позиції відправлено на кухню")), 8000);
        QTRY_VERIFY(!order_screen::hasPendingDeferredLines(*session().active()));
        // The two lines must share one kitchen ticket instead of printing one each.
        QCOMPARE(jobs(QStringLiteral("ONCOMING"), id).size(), 1);
    }

    void releasePlannedWhileTheNetworkIsDownGoesOnceWhenItReturns()
    {
        // The scheduler is a singleton that lives on behind the screens, which is why the plan can
        // be carried out after the order has been left.
        DeferredReleaseScheduler& scheduler = DeferredReleaseScheduler::instance();
        const qint64 id = simOrder(11, {{plain(2).guidNomenclature, 2, 0}}, 2, categoryGuid(true));
        openOrder(id);
        const QDateTime at = QDateTime::currentDateTime().addSecs(3600);
        // The sheet's answer is the planned time itself, one hour from now, so nothing is due
        // until the clock is moved.
        PresentationTestHook::answerNext(at);
        screen()->_dispatchOrderAction(QStringLiteral("deferred_schedule"));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(kitchen::releaseScheduledNotice(at)), 8000);
        QCOMPARE(scheduler.jobs().size(), 1);
        QCOMPARE(scheduler.jobs().first().orderId, id);
        // The order is closed and its session discarded, yet the planned release must remain in
        // the scheduler.
        backToTables();

        // The planned time comes while the back office cannot be reached.
        scheduler.setClock([at]() { return at.addSecs(60); });
        // The pattern covers the requests whose path begins with "order", and they are dropped for
        // as long as the fault stands.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order*")},
                               {QStringLiteral("drop"), true},
                               {QStringLiteral("times"), -1}});
        test::waitFor(scheduler.processDue());
        // The failed attempt must keep the job for another try, and no ticket may have been
        // printed.
        QCOMPARE(scheduler.jobs().size(), 1);
        QCOMPARE(jobs(QStringLiteral("ONCOMING"), id).size(), 0);

        // Back, but the first answer is lost after the server applied it.
        control().clearFaults();
        // With afterApply the simulator carries out the update and then answers 502. The terminal
        // cannot tell this from a failure, so it has to find out on its next attempt.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                               {QStringLiteral("afterApply"), true},
                               {QStringLiteral("status"), 502},
                               {QStringLiteral("times"), 1}});
        // The first run loses its answer and the second settles the job. Although up to two
        // requests were made, just one ticket may exist.
        test::waitFor(scheduler.processDue());
        test::waitFor(scheduler.processDue());
        QTRY_VERIFY(scheduler.jobs().isEmpty());
        QCOMPARE(jobs(QStringLiteral("ONCOMING"), id).size(), 1);
        // A third run with an empty job list must not print either.
        test::waitFor(scheduler.processDue());
        QCOMPARE(jobs(QStringLiteral("ONCOMING"), id).size(), 1);
        // Takes the shifted clock off the singleton again, so later tests are not an hour ahead.
        scheduler.setClock({});
    }

    void releaseTimeInThePastKeepsTheSheetOpen()
    {
        // The proposal is made at 10:00; the waiter presses "Запланувати" after it has passed.
        auto calls = std::make_shared<int>(0);
        const QDateTime opened(QDate(2026, 12, 15), QTime(10, 0));
        // The first call of the clock gives 10:00 for the proposal, later calls 11:00, so the
        // proposed time has passed when the button is pressed. The counter is shared, so it goes
        // on counting even if the function is copied.
        auto sheet = start(
            showV2DeferredReleaseSheet([calls, opened]() { return (*calls)++ == 0 ? opened : opened.addSecs(3600); }));
        QTRY_VERIFY(overlayButton(QStringLiteral("deferred_release_schedule")));
        click(overlayButton(QStringLiteral("deferred_release_schedule")), "schedule");
        QTRY_VERIFY(noticeShown(QStringLiteral("Оберіть майбутній час")));
        // The sheet must stay open after the notice, so the waiter can choose another time.
        QVERIFY(!sheet->done);
        QVERIFY(overlayButton(QStringLiteral("deferred_release_schedule")));
        click(overlayButton(QStringLiteral("deferred_release_cancel")), "cancel");
        QTRY_VERIFY(sheet->done);
        // A cancelled sheet answers with an empty optional, not with the proposed time.
        QVERIFY(!sheet->value.has_value());
    }

    // ---- Deleting a saved position ----

    void savedLineIsDeletedWithAReasonWhileAnotherTerminalEdits()
    {
        const SimDish& soup = plain(3);
        // Three units, so the deletion has to ask how many of them go.
        const qint64 id = simOrder(12, {{soup.guidNomenclature, 3, 1}, {plain(4).guidNomenclature, 1, 1}}, 2);
        openOrder(id);
        // Only the reason and the quantity are answered in advance. The confirmation has no queued
        // answer and really opens, which gives the other terminal time to change the order.
        PresentationTestHook::answerNext(0);   // the reason
        PresentationTestHook::answerNext(1.0); // one unit of three
        screen()->_onDeletePosition(lineOf(soup.guidNomenclature));
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("delete_position_yes")), 8000);
        QCOMPARE(dialogText(QStringLiteral("Видалити позицію?")),
                 QStringLiteral("«%1»: буде видалено 1 од. із 3.").arg(lineOf(soup.guidNomenclature).name));

        // Another terminal changes the order while the waiter confirms.
        control().post(QStringLiteral("orders/%1/change").arg(id),
                       {{QStringLiteral("comment"), QStringLiteral("Без цибулі")}});
        // Waits until the change has reached the open order before confirming, so the deletion
        // starts from an order that has moved on beneath the dialog.
        QTRY_COMPARE_WITH_TIMEOUT(session().active()->comment.value_or(QString()), QStringLiteral("Без цибулі"), 8000);
        click(overlayButton(QStringLiteral("delete_position_yes")), "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Видалення позиції в обробці (1С)")), 8000);
        // The deletion is accepted but not applied yet, and the order must not be edited in the
        // meantime.
        QVERIFY(screen()->_isReadOnly());

        // Applied a moment later: the line has two units, the other terminal's comment stays.
        QTRY_COMPARE_WITH_TIMEOUT(lineOf(soup.guidNomenclature).quantity, 2.0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen()->_isReadOnly(), 10000);
        QCOMPARE(session().active()->comment.value_or(QString()), QStringLiteral("Без цибулі"));
        QCOMPARE(session().active()->dishes.size(), 2);
        double onServer = 0;
        // The quantities are added up, so the check holds even if the back office keeps the dish
        // on more than one line: 3 - 1 = 2.
        for (const QJsonValue& l : simRecord(id).value(QStringLiteral("orderNomenclature")).toArray()) {
            if (l.toObject().value(QStringLiteral("guidNomenclature")).toString() == soup.guidNomenclature)
                onServer += l.toObject().value(QStringLiteral("quantity")).toDouble();
        }
        QCOMPARE(onServer, 2.0);
    }

    void refusedDeletionLeavesTheOrderAsItWas()
    {
        const SimDish& soup = plain(3);
        const qint64 id = simOrder(13, {{soup.guidNomenclature, 1, 1}}, 2);
        openOrder(id);
        // The fault makes the deletion fail once with a business conflict, an answer from the back
        // office rather than a lost connection.
        control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*/delete-positions")},
                               {QStringLiteral("conflict"), QStringLiteral("ORDER_CLOSED")},
                               {QStringLiteral("times"), 1}});
        // The line has one unit, so no quantity is asked. An answer queued for it would be handed
        // to the confirmation and shift the later ones.
        PresentationTestHook::answerNext(0);
        PresentationTestHook::answerNext(QStringLiteral("yes"));
        PresentationTestHook::answerNext(true);
        screen()->_onDeletePosition(lineOf(soup.guidNomenclature));
        QTRY_COMPARE_WITH_TIMEOUT(dialogText(QStringLiteral("Помилка")),
                                  QStringLiteral("Замовлення вже оплачено/проведено"), 8000);
        // A line of quantity 1 asks no quantity.
        QVERIFY(!presentedWithTitle(QStringLiteral("Скільки одиниць видалити?")));
        QCOMPARE(dialogText(QStringLiteral("Видалити позицію?")),
                 QStringLiteral("«%1» буде видалено із замовлення.").arg(lineOf(soup.guidNomenclature).name));
        // A refusal must lift the processing lock again and leave the line's quantity as it was.
        QVERIFY(!screen()->_isReadOnly());
        QCOMPARE(lineOf(soup.guidNomenclature).quantity, 1.0);
    }

    // ---- Excise stamps ----

    void stampedDishTakesAStampPerUnitAndPartialDeletionTakesItsStampOff()
    {
        const SimDish* bottle = nullptr;
        // Looks for a dish that asks for a stamp and its barcode and has no modifiers. The loop
        // does not stop at the first match, so the last one is used.
        for (const SimDish& d : dishes_) {
            if (d.traits.value(QStringLiteral("requestExciseMarkBarcode")).toBool() && !d.hasModifiers) bottle = &d;
        }
        QVERIFY(bottle);
        auto counter = std::make_shared<int>(0);
        auto removalAsked = std::make_shared<QList<int>>();
        ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
        // The scanner dialogs are replaced by functions that answer at once. Each call makes a new
        // stamp, ACCISE0001, ACCISE0002 and so on, because a stamp may be used once only.
        dialogs.stampWithBarcode =
            [counter](QString, ExciseMarkValidator,
                      QSet<QString> used) -> QCoro::Task<std::optional<ExciseStampDialogs::WithBarcode>> {
            const QString mark = QStringLiteral("ACCISE%1").arg(++*counter, 4, 10, QLatin1Char('0'));
            if (used.contains(mark)) co_return std::nullopt;
            co_return ExciseStampDialogs::WithBarcode{QStringLiteral("4820000000017"), mark};
        };
        // Gives the existing stamps back unchanged, so this dialog neither adds nor removes one.
        dialogs.stamps = [](QString, QStringList existing, int, ExciseMarkValidator,
                            QSet<QString>) -> QCoro::Task<std::optional<QStringList>> { co_return existing; };
        // Records what it was asked and gives up the first stamps of the line, as many as were
        // requested. The two numbers go into a flat list, so a second call would make four entries
        // and fail the comparison below.
        dialogs.removal = [removalAsked](QStringList marks, int remaining,
                                         int toRemove) -> QCoro::Task<std::optional<QStringList>> {
            removalAsked->append({remaining, toRemove});
            co_return marks.mid(0, toRemove);
        };

        openNewOrder(18, {{plain(0), 1}});
        MenuDish m;
        m.name = bottle->name;
        m.guid = bottle->guidNomenclature;
        m.guidNomenclature = bottle->guidNomenclature;
        m.price = 300;
        m.isPiece = true;
        // Waits for each unit before adding the next, since adding runs asynchronously. The three
        // bottles end up on one line with quantity 3.
        for (int i = 0; i < 3; ++i) {
            screen()->_addDish(OrderDish::fromMenuDish(m, 1));
            QTRY_COMPARE(lineOf(bottle->guidNomenclature).quantity, double(i + 1));
        }
        QCOMPARE(session().active()->orderExciseMarks.size(), 3);
        // Read before saving, because the session is gone afterwards. A new order has no server id
        // yet, so this client guid is what the saved order is found by.
        const QString guidClient = session().active()->guidClient.value_or(QString());
        click(overlayButton(QStringLiteral("order_save")), "save");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 8000);
        qint64 id = 0;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("guidClient")).toString() == guidClient)
                id = v.toObject().value(QStringLiteral("id")).toInteger();
        }
        QVERIFY(id > 0);
        QCOMPARE(simRecord(id).value(QStringLiteral("orderExciseMarks")).toArray().size(), 3);

        // One of the three bottles goes back: exactly one stamp comes off with it.
        openOrder(id);
        // Reason, quantity and confirmation are all answered here; the choice of stamps goes to
        // the removal function above.
        PresentationTestHook::answerNext(0);
        PresentationTestHook::answerNext(1.0);
        PresentationTestHook::answerNext(QStringLiteral("yes"));
        screen()->_onDeletePosition(lineOf(bottle->guidNomenclature));
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown(QStringLiteral("Видалення позиції в обробці (1С)")), 8000);
        // Two bottles remain and one stamp has to go.
        QCOMPARE(*removalAsked, (QList<int>{2, 1}));
        QVERIFY(dialogText(QStringLiteral("Видалити позицію?")).endsWith(QStringLiteral("Буде знято марок: 1.")));
        // The back office drops the stamp first in this check, then the open order shows two
        // bottles.
        QTRY_COMPARE_WITH_TIMEOUT(simRecord(id).value(QStringLiteral("orderExciseMarks")).toArray().size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lineOf(bottle->guidNomenclature).quantity, 2.0, 10000);
        // The dialogs are a singleton, so the replacements are taken out for later tests.
        ExciseStampDialogs::instance() = {};
    }

    void stampedLineDecreaseAsksWhichStampsGo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("bottlesLeft");
        QTest::addColumn<int>("stampsOff");
        // Each row starts with 3 bottles and 3 stamps, so the bottles left and the stamps taken
        // off add up to 3. The rows differ in which part of the application must notice the
        // difference.
        QTest::newRow("a typed quantity, 3 to 2") << QStringLiteral("typed") << 22 << 2 << 1;
        QTest::newRow("the availability sheet's reduce, 3 to 1") << QStringLiteral("reduce") << 23 << 1 << 2;
        QTest::newRow("the stamp check before saving, 2 bottles and 3 stamps")
            << QStringLiteral("save") << 24 << 2 << 1;
    }

    void stampedLineDecreaseAsksWhichStampsGo()
    {
        QFETCH(QString, how);
        QFETCH(int, table);
        QFETCH(int, bottlesLeft);
        QFETCH(int, stampsOff);
        const SimDish* bottle = nullptr;
        for (const SimDish& d : dishes_) {
            if (d.traits.value(QStringLiteral("requestExciseMarkBarcode")).toBool() && !d.hasModifiers) bottle = &d;
        }
        QVERIFY(bottle);
        // The counter is static, so it goes on over all rows: the first gets DECR000001 to
        // DECR000003, the next starts at DECR000004.
        static int issued = 0; // stamps are unique across the simulator's orders
        auto removalAsked = std::make_shared<QList<int>>();
        ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
        dialogs.stampWithBarcode = [](QString, ExciseMarkValidator,
                                      QSet<QString>) -> QCoro::Task<std::optional<ExciseStampDialogs::WithBarcode>> {
            co_return ExciseStampDialogs::WithBarcode{QStringLiteral("4820000000017"),
                                                      QStringLiteral("DECR%1").arg(++issued, 6, 10, QLatin1Char('0'))};
        };
        dialogs.stamps = [](QString, QStringList existing, int, ExciseMarkValidator,
                            QSet<QString>) -> QCoro::Task<std::optional<QStringList>> { co_return existing; };
        // Notes the question and hands over the first stamps of the line. The recorded pair shows
        // that the question came once and with the right numbers.
        dialogs.removal = [removalAsked](QStringList marks, int remaining,
                                         int toRemove) -> QCoro::Task<std::optional<QStringList>> {
            removalAsked->append({remaining, toRemove});
            co_return marks.mid(0, toRemove);
        };

        openNewOrder(table, {{plain(0), 1}});
        MenuDish m;
        m.name = bottle->name;
        m.guid = bottle->guidNomenclature;
        m.guidNomenclature = bottle->guidNomenclature;
        m.price = 300;
        m.isPiece = true;
        for (int i = 0; i < 3; ++i) {
            screen()->_addDish(OrderDish::fromMenuDish(m, 1));
            QTRY_COMPARE(lineOf(bottle->guidNomenclature).quantity, double(i + 1));
        }
        // The stamps refer to their line by this identifier, not by the dish, so it is kept for
        // counting them.
        const QString lineId = lineOf(bottle->guidNomenclature).guidIdentifier;
        const auto stampsOfLine = [this, lineId]() {
            return static_cast<int>(std::count_if(
                session().active()->orderExciseMarks.cbegin(), session().active()->orderExciseMarks.cend(),
                [&](const OrderExciseMark& mark) { return mark.markIdentifier == lineId; }));
        };
        QCOMPARE(stampsOfLine(), 3);
        const QString guidClient = session().active()->guidClient.value_or(QString());

        if (how == QLatin1String("typed")) {
            // The waiter taps the line's quantity and types 2.
            DishWidget* card = nullptr;
            // The card is found by the line's identifier, because the plain dish has a card too
            // and the order of the cards should not matter. cardAt ends the loop with null after
            // the last one.
            for (int i = 0; screen()->lineList()->cardAt(i); ++i) {
                if (screen()->lineList()->cardAt(i)->data().line.guidIdentifier == lineId)
                    card = screen()->lineList()->cardAt(i);
            }
            QVERIFY(card);
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 18));
            // The line has to be selected before its quantity button is used, so the selection is
            // awaited first.
            QTRY_VERIFY(card->data().selected);
            auto* quantity = card->findChild<QAbstractButton*>(QStringLiteral("order_line_quantity"));
            QVERIFY(quantity && quantity->isVisible());
            // The typed quantity takes the line from 3 to 2, and the change must be accompanied by
            // the question about one stamp.
            PresentationTestHook::answerNext(2.0);
            QTest::mouseClick(quantity, Qt::LeftButton);
            QTRY_COMPARE(lineOf(bottle->guidNomenclature).quantity, 2.0);
            click(overlayButton(QStringLiteral("order_save")), "save");
        } else if (how == QLatin1String("reduce")) {
            // Between adding and saving, the back office has one bottle left.
            control().post(
                QStringLiteral("white-list"),
                {{QStringLiteral("guidNomenclature"), bottle->guidNomenclature}, {QStringLiteral("quantity"), 1}});
            // The first save is stopped by the limit of one and opens the conflict sheet instead
            // of returning to the tables.
            click(overlayButton(QStringLiteral("order_save")), "save");
            QTRY_VERIFY_WITH_TIMEOUT(overlayButton(QStringLiteral("availability_conflict_reduce")), 8000);
            click(overlayButton(QStringLiteral("availability_conflict_reduce")), "reduce");
            QTRY_COMPARE(lineOf(bottle->guidNomenclature).quantity, 1.0);
            // Reducing changes only the open order, from 3 to 1, so it has to be saved once more.
            click(overlayButton(QStringLiteral("order_save")), "save again");
        } else {
            // A line left with fewer bottles than stamps (a draft of an older version, say).
            for (OrderDish& line : session().activeOrder()->dishes) {
                // Sets the quantity directly, past the screen that would ask about stamps. That
                // leaves 2 bottles with 3 stamps, which the check before saving has to settle.
                if (line.guidIdentifier == lineId) setDishQuantity(line, 2);
            }
            session().markDirty();
            click(overlayButton(QStringLiteral("order_save")), "save");
        }

        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 8000);
        // Exactly one question, with the bottles left and the stamps to take off: 2 and 1 for the
        // typed quantity, 1 and 2 for the reduction.
        QCOMPARE(*removalAsked, (QList<int>{bottlesLeft, stampsOff}));
        // One stamp per bottle reaches the back office.
        QJsonObject stored;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("guidClient")).toString() == guidClient) stored = v.toObject();
        }
        // An order that never arrived would read as having no stamps and no bottles, so its
        // presence is checked first.
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored.value(QStringLiteral("orderExciseMarks")).toArray().size(), bottlesLeft);
        double bottles = 0;
        for (const QJsonValue& l : stored.value(QStringLiteral("orderNomenclature")).toArray()) {
            if (l.toObject().value(QStringLiteral("guidNomenclature")).toString() == bottle->guidNomenclature)
                bottles += l.toObject().value(QStringLiteral("quantity")).toDouble();
        }
        QCOMPARE(bottles, double(bottlesLeft));
        // The limit lives in the simulator and init does not remove it, so it is taken off here
        // before another test orders the same bottle.
        if (how == QLatin1String("reduce"))
            control().del(QStringLiteral("white-list/%1").arg(bottle->guidNomenclature));
        ExciseStampDialogs::instance() = {};
    }

    void stampedBottleAddedAgainKeepsItsModifiersAndLeavesSavedLinesAlone_data()
    {
        QTest::addColumn<bool>("savedFirst");
        QTest::newRow("onto an unsaved line, with a modifier") << false;
        QTest::newRow("beside a saved line kept back from the kitchen") << true;
    }
    void stampedBottleAddedAgainKeepsItsModifiersAndLeavesSavedLinesAlone()
    {
        QFETCH(bool, savedFirst);
        const SimDish* bottle = nullptr;
        for (const SimDish& d : dishes_) {
            if (d.traits.value(QStringLiteral("requestExciseMarkBarcode")).toBool() && !d.hasModifiers) bottle = &d;
        }
        QVERIFY(bottle);
        // Static, so the second row goes on numbering after the stamps of the first.
        static int issued = 0; // stamps are unique across the simulator's orders
        ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
        dialogs.stampWithBarcode = [](QString, ExciseMarkValidator,
                                      QSet<QString>) -> QCoro::Task<std::optional<ExciseStampDialogs::WithBarcode>> {
            co_return ExciseStampDialogs::WithBarcode{QStringLiteral("4820000000017"),
                                                      QStringLiteral("AGAIN%1").arg(++issued, 6, 10, QLatin1Char('0'))};
        };
        dialogs.stamps = [](QString, QStringList existing, int, ExciseMarkValidator,
                            QSet<QString>) -> QCoro::Task<std::optional<QStringList>> { co_return existing; };
        // An empty optional stands for a cancelled removal.
        dialogs.removal = [](QStringList, int, int) -> QCoro::Task<std::optional<QStringList>> {
            co_return std::nullopt; // no stamp comes off in this test
        };
        // One row returns in the middle and a failed check can leave anywhere, so a guard takes
        // the replaced dialogs out in all cases.
        auto forget = qScopeGuard([]() { ExciseStampDialogs::instance() = {}; });
        MenuDish m;
        m.name = bottle->name;
        m.guid = bottle->guidNomenclature;
        m.guidNomenclature = bottle->guidNomenclature;
        m.price = 300;
        m.isPiece = true;
        // Collects copies of the bottle's lines in their order, so the test can tell one line of
        // two bottles from two lines of one.
        const auto bottleLines = [this, bottle]() {
            QList<OrderDish> out;
            for (const OrderDish& d : session().active()->dishes) {
                if (d.guidNomenclature == bottle->guidNomenclature) out.append(d);
            }
            return out;
        };

        if (savedFirst) {
            // Starts without dishes, so the category can be set before the first line is added.
            openNewOrder(29, {});
            // A deferred order: its saved lines stay back from the kitchen, unprinted.
            for (const OrderCategory& c : ReferenceRepository::instance().orderCategories()) {
                if (c.deferred && !c.takeaway) session().setOrderCategory(c);
            }
            // Confirms that new lines will be held back, the condition the rest of this row
            // depends on.
            QVERIFY(session().active()->autoDeferNewLines());
            screen()->_addDish(OrderDish::fromMenuDish(m, 1));
            QTRY_COMPARE(bottleLines().size(), 1);
            const QString guidClient = session().active()->guidClient.value_or(QString());
            click(overlayButton(QStringLiteral("order_save")), "save");
            QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 8000);
            qint64 id = 0;
            for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
                if (v.toObject().value(QStringLiteral("guidClient")).toString() == guidClient)
                    id = v.toObject().value(QStringLiteral("id")).toInteger();
            }
            QVERIFY(id > 0);
            // Opening the order again brings the line back from the back office, now as a saved
            // one.
            openOrder(id);
            QCOMPARE(bottleLines().size(), 1);
            // Saved but not printed is the case in question: the line has not gone to the kitchen,
            // yet a new bottle must not be added to it.
            QVERIFY(bottleLines().first().isSaved);
            QVERIFY(!bottleLines().first().printed);
            QCOMPARE(bottleLines().first().barcode.value_or(QString()), QStringLiteral("4820000000017"));
            screen()->_addDish(OrderDish::fromMenuDish(m, 1));
            // The new bottle is a line of its own that the waiter can still take back.
            QTRY_COMPARE(bottleLines().size(), 2);
            QCOMPARE(bottleLines().at(0).quantity, 1.0);
            QVERIFY(bottleLines().at(0).isSaved);
            // The saved line keeps its quantity of 1, and the new bottle stands beside it as an
            // unsaved line.
            QCOMPARE(bottleLines().at(1).quantity, 1.0);
            QVERIFY(!bottleLines().at(1).isSaved);
            return;
        }
        openNewOrder(30, {{plain(0), 1}});
        screen()->_addDish(OrderDish::fromMenuDish(m, 1));
        QTRY_COMPARE(bottleLines().size(), 1);
        // The second bottle comes with ice chosen for it.
        OrderDish withIce = OrderDish::fromMenuDish(m, 1);
        // The modifier is made up for the test and is not on the simulator's menu. The order is
        // not saved afterwards, so it stays in the terminal.
        OrderDish ice;
        ice.name = QStringLiteral("Лід");
        ice.guid = QStringLiteral("ice");
        ice.guidNomenclature = QStringLiteral("ice");
        ice.price = 10;
        ice.quantity = 1;
        ice.sum = 10;
        withIce.modifiers.push_back(ice);
        screen()->_addDish(withIce);
        // Here the existing line is still unsaved, so the second bottle joins it. The chosen ice
        // must come along instead of being lost in the merge.
        QTRY_COMPARE(bottleLines().first().quantity, 2.0);
        QCOMPARE(bottleLines().size(), 1);
        QCOMPARE(int(bottleLines().first().modifiers.size()), 1);
        QCOMPARE(bottleLines().first().modifiers.front().guidNomenclature, QStringLiteral("ice"));
        // One stamp per bottle, even though both bottles share a line.
        QCOMPARE(session().active()->orderExciseMarks.size(), 2);
    }

    // ---- Availability ----

    void dishThatRunsOutBeforeSavingOffersTheConflictSheet_data()
    {
        QTest::addColumn<QString>("fix");
        QTest::addColumn<double>("left");
        // With one unit left of three, reducing keeps that one and deleting keeps none.
        QTest::newRow("reduce") << QStringLiteral("availability_conflict_reduce") << 1.0;
        QTest::newRow("delete") << QStringLiteral("availability_conflict_delete") << 0.0;
    }
    void dishThatRunsOutBeforeSavingOffersTheConflictSheet()
    {
        QFETCH(QString, fix);
        QFETCH(double, left);
        const SimDish& wine = plain(5);
        const SimDish& bread = plain(4);
        // The bread has no limit and stays, so the order is not empty after the wine has been
        // deleted.
        openNewOrder(14, {{wine, 3}, {bread, 1}});
        // Between adding and saving, the back office has only one left.
        control().post(QStringLiteral("white-list"),
                       {{QStringLiteral("guidNomenclature"), wine.guidNomenclature}, {QStringLiteral("quantity"), 1}});
        click(overlayButton(QStringLiteral("order_save")), "save");
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(fix), 8000);
        QVERIFY(presentedWithTitle(QStringLiteral("Недостатньо залишку")));
        // The screen remembers the conflict until it has been resolved, and the chosen fix must
        // clear it.
        QVERIFY(screen()->availabilityConflict().has_value());
        click(overlayButton(fix), "fix");
        QTRY_VERIFY(!screen()->availabilityConflict().has_value());
        // After a deletion there is no such line, so lineOf gives a default one and its quantity
        // is compared with 0.
        QCOMPARE(lineOf(wine.guidNomenclature).quantity, left);
        // Taken before the second save, which ends the session; the order is looked up by it in
        // the simulator.
        const QString guidClient = session().active()->guidClient.value_or(QString());
        click(overlayButton(QStringLiteral("order_save")), "save again");
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 8000);
        // Stays 0 when the wine has no line in the saved order, which is the expected result after
        // deleting it.
        double saved = 0;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            if (v.toObject().value(QStringLiteral("guidClient")).toString() != guidClient) continue;
            for (const QJsonValue& l : v.toObject().value(QStringLiteral("orderNomenclature")).toArray()) {
                if (l.toObject().value(QStringLiteral("guidNomenclature")).toString() == wine.guidNomenclature)
                    saved += l.toObject().value(QStringLiteral("quantity")).toDouble();
            }
        }
        QCOMPARE(saved, left);
        // Removes the limit, because the next data row orders three units of the same wine again.
        control().del(QStringLiteral("white-list/%1").arg(wine.guidNomenclature));
    }

    void conflictSheetLeavesAnOrderLockedMeanwhileAlone_data()
    {
        QTest::addColumn<QString>("fix");
        QTest::newRow("reduce") << QStringLiteral("availability_conflict_reduce");
        QTest::newRow("delete") << QStringLiteral("availability_conflict_delete");
    }
    void conflictSheetLeavesAnOrderLockedMeanwhileAlone()
    {
        QFETCH(QString, fix);
        const SimDish& wine = plain(5);
        const SimDish& bread = plain(4);
        // The order exists in the back office before the wine is added, so another terminal can
        // work on it. Each row has its own table.
        const qint64 id = simOrder(fix.endsWith(QLatin1String("reduce")) ? 27 : 28, {{bread.guidNomenclature, 1, 1}});
        openOrder(id);
        MenuDish m;
        m.name = wine.name;
        m.guid = wine.guidNomenclature;
        m.guidNomenclature = wine.guidNomenclature;
        m.price = 120;
        m.isPiece = true;
        // Adds the wine one at a time before the limit is set, so none of the three is refused
        // while adding.
        for (int i = 0; i < 3; ++i) {
            screen()->_addDish(OrderDish::fromMenuDish(m, 1));
            QTRY_COMPARE(lineOf(wine.guidNomenclature).quantity, double(i + 1));
        }
        control().post(QStringLiteral("white-list"),
                       {{QStringLiteral("guidNomenclature"), wine.guidNomenclature}, {QStringLiteral("quantity"), 1}});
        // Takes the limit off even when a check fails. The captured reference stays valid because
        // it points into dishes_.
        auto freeWine =
            qScopeGuard([this, &wine]() { control().del(QStringLiteral("white-list/%1").arg(wine.guidNomenclature)); });
        click(overlayButton(QStringLiteral("order_save")), "save");
        QTRY_VERIFY_WITH_TIMEOUT(overlayButton(fix), 8000);
        // While the sheet is open the back office takes another terminal's command on the order
        // and announces it as being processed.
        control().post(QStringLiteral("publish"),
                       {{QStringLiteral("destination"), QStringLiteral("/topic/orders")},
                        {QStringLiteral("body"), QJsonObject{{QStringLiteral("type"), QStringLiteral("UPDATED")},
                                                             {QStringLiteral("id"), id},
                                                             {QStringLiteral("syncPending"), true}}}});
        // First the lock must have arrived, then the reload it may cause must be over. Clicking
        // earlier would test the moment of the reload instead of the locked order.
        QTRY_VERIFY_WITH_TIMEOUT(screen()->_isReadOnly(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!session().isReconciling(), 8000);
        // The three unsaved units must survive the news from the other terminal.
        QCOMPARE(lineOf(wine.guidNomenclature).quantity, 3.0);
        click(overlayButton(fix), "fix");
        // The fix is refused with a notice instead of changing an order that is being processed.
        QTRY_VERIFY(noticeShown(QStringLiteral("Замовлення обробляється — зачекайте кілька секунд")));
        // The waiter's lines stay as they were until the order is theirs to change again.
        QCOMPARE(lineOf(wine.guidNomenclature).quantity, 3.0);
        // The wine must still count as unsaved, so a later save would send it.
        QVERIFY(!lineOf(wine.guidNomenclature).isSaved);
    }

    void stopListAndLimitsAreCheckedWhileAdding()
    {
        const SimDish& wine = plain(5);
        const SimDish& tea = plain(2);
        // The order starts with exactly as many units as the limit set next allows.
        openNewOrder(15, {{wine, 2}});
        control().post(QStringLiteral("white-list"),
                       {{QStringLiteral("guidNomenclature"), wine.guidNomenclature}, {QStringLiteral("quantity"), 2}});
        control().post(QStringLiteral("stop-list"), {{QStringLiteral("guidNomenclature"), tea.guidNomenclature}});
        const auto listed = [](const QList<WhiteBlackListItem>& list, const QString& guid) {
            return std::any_of(list.begin(), list.end(),
                               [&guid](const WhiteBlackListItem& item) { return item.guidNomenclature == guid; });
        };
        // Both lists reach the screen on their own time. Without this wait the additions below
        // could be accepted because the screen does not know the limits yet.
        QTRY_VERIFY_WITH_TIMEOUT(listed(screen()->stopList(), tea.guidNomenclature) &&
                                     listed(screen()->limitedList(), wine.guidNomenclature),
                                 8000);
        // Index 0 is the wine, the only line. A third unit would go over the limit of 2, so the
        // quantity must not move.
        screen()->_onIncrement(0);
        QTRY_VERIFY(noticeShown(QStringLiteral("Доступний залишок: 2")));
        QCOMPARE(lineOf(wine.guidNomenclature).quantity, 2.0);
        MenuDish m;
        m.name = tea.name;
        m.guid = tea.guidNomenclature;
        m.guidNomenclature = tea.guidNomenclature;
        m.price = 40;
        screen()->_addDish(OrderDish::fromMenuDish(m, 1));
        QTRY_VERIFY(noticeShown(QStringLiteral("Позиція знаходиться у стоп-листі")));
        // An empty guid means that lineOf found no tea line, so the stopped dish was not added.
        QCOMPARE(lineOf(tea.guidNomenclature).guidNomenclature, QString());
        control().del(QStringLiteral("white-list/%1").arg(wine.guidNomenclature));
        control().del(QStringLiteral("stop-list/%1").arg(tea.guidNomenclature));
    }

    // ---- Pictures ----

    void screenshots()
    {
        // This test makes pictures for people to look at, so it is skipped unless a folder for
        // them is set.
        if (qEnvironmentVariable("ZARN_SCREENSHOTS").isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        // Two dishes are sent and one is held back by course 0, so both kinds of line appear in
        // the pictures.
        const qint64 id = simOrder(
            16,
            {{plain(0).guidNomenclature, 2, 1}, {plain(1).guidNomenclature, 1, 1}, {plain(2).guidNomenclature, 1, 0}},
            3, categoryGuid(true));
        control().post(QStringLiteral("orders/%1/change").arg(id),
                       {{QStringLiteral("addDish"),
                         QJsonObject{{QStringLiteral("guidNomenclature"), plain(3).guidNomenclature}}}});
        // The exception is filled in a lambda that runs at once, so the result can be a constant.
        const auto stop = [] {
            AvailabilityConflictException e;
            e.code = QStringLiteral("DISH_STOP_LISTED");
            return e;
        }();
        // The underscore is needed because short is a keyword. Three units are requested and 1.5
        // are left, so the sheet has to show a fraction.
        AvailabilityConflictException short_;
        short_.code = QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY");
        short_.requested = 3;
        short_.available = 1.5;
        // Two sizes by two themes give four rounds. A width of 600 is below the compact limit of
        // 840, so the same overlays are also pictured as sheets.
        for (const QSize size : {QSize(1280, 800), QSize(600, 900)}) {
            for (const bool dark : {false, true}) {
                // Each round starts from the tables, so the order page is created again at the new
                // size and in the new theme.
                backToTables();
                app_->resize(size);
                QTRY_COMPARE(app_->size(), size);
                themeNotifier().setValue(
                    AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
                openOrder(id);
                QTest::qWait(200);
                // A copy, so the dialogs below get the same data whatever happens to the open
                // order.
                const OrderDetails order = *session().active();

                // No answer is queued, so the dialog really opens. The same steps follow for the
                // others: start, wait until it is there, take the picture, close, and wait for its
                // task to end before the next one.
                auto split = start(showSplitCheckDialog());
                QTRY_VERIFY(topOverlay());
                shot(QStringLiteral("split_check"));
                closeOverlays();
                QTRY_VERIFY(split->done);

                auto sources = start(showSourceOfAppealDialog());
                QTRY_VERIFY(overlayButton(QStringLiteral("source_of_appeal_row_0")));
                shot(QStringLiteral("source_of_appeal"));
                closeOverlays();
                QTRY_VERIFY(sources->done);

                auto failing = start(showSourceOfAppealDialog([]() -> QCoro::Task<QList<SourceOfAppeal>> {
                    // Simulates a loader that fails, so the sheet offers a retry. The co_return
                    // behind the throw is never reached, but it makes the lambda a coroutine, so
                    // the exception travels through the task instead of leaving the call directly.
                    throw TransportException(QStringLiteral("no network"));
                    co_return {};
                }));
                QTRY_VERIFY(overlayButton(QStringLiteral("source_of_appeal_retry")));
                shot(QStringLiteral("source_of_appeal_failed"));
                closeOverlays();
                QTRY_VERIFY(failing->done);

                auto oncoming = start(showOncomingDialog(kitchen::oncomingGroups(order)));
                QTRY_VERIFY(overlayButton(QStringLiteral("oncoming_all")));
                shot(QStringLiteral("oncoming"));
                closeOverlays();
                QTRY_VERIFY(oncoming->done);

                // Without groups the dialog has no rows to wait for, so the overlay itself is
                // awaited.
                auto none = start(showOncomingDialog({}));
                QTRY_VERIFY(topOverlay());
                shot(QStringLiteral("oncoming_empty"));
                closeOverlays();
                QTRY_VERIFY(none->done);

                auto release = start(showV2DeferredReleaseSheet());
                QTRY_VERIFY(overlayButton(QStringLiteral("deferred_release_schedule")));
                shot(QStringLiteral("release_sheet"));
                // The date and the time open on top of the release sheet, so each must be finished
                // before the next step can reach the sheet's buttons.
                click(overlayButton(QStringLiteral("deferred_release_date")), "date");
                QTRY_VERIFY(overlayButton(QStringLiteral("deferred_release_date_done")));
                shot(QStringLiteral("release_date"));
                click(overlayButton(QStringLiteral("deferred_release_date_done")), "date done");
                QTest::qWait(100);
                click(overlayButton(QStringLiteral("deferred_release_time")), "time");
                QTRY_VERIFY(overlayButton(QStringLiteral("deferred_release_time_done")));
                shot(QStringLiteral("release_time"));
                click(overlayButton(QStringLiteral("deferred_release_time_done")), "time done");
                QTest::qWait(100);
                closeOverlays();
                QTRY_VERIFY(release->done);

                auto stopSheet = start(showAvailabilityConflictSheet(stop, order.dishes.first().name, true));
                QTRY_VERIFY(overlayButton(QStringLiteral("availability_conflict_delete")));
                shot(QStringLiteral("conflict_stop_list"));
                closeOverlays();
                QTRY_VERIFY(stopSheet->done);

                auto shortSheet = start(showAvailabilityConflictSheet(short_, order.dishes.first().name, true));
                QTRY_VERIFY(overlayButton(QStringLiteral("availability_conflict_reduce")));
                shot(QStringLiteral("conflict_short"));
                closeOverlays();
                QTRY_VERIFY(shortSheet->done);

                // The first line has two units, so the reason and the quantity of one are answered
                // and the confirmation is left to appear.
                PresentationTestHook::answerNext(0);
                PresentationTestHook::answerNext(1.0);
                screen()->_onDeletePosition(order.dishes.first());
                QTRY_VERIFY(overlayButton(QStringLiteral("delete_position_yes")));
                shot(QStringLiteral("delete_confirm"));
                // Closing gives no confirmation, so nothing is deleted and the next round finds
                // the order unchanged.
                closeOverlays();

                // The tables screen with tickets waiting to be printed.
                backToTables();
                // A made-up entry in the queue of scheduled requests, in the form of a print that
                // got lost. The screen shows it as waiting without a real ticket behind it.
                Json waiting = Json::object();
                waiting["type"] = "post";
                waiting["url"] = "http://127.0.0.1:1/api/printing/create";
                waiting["headers"] = "{}";
                waiting["body"] = "{}";
                waiting["error"] = "drop ";
                ApiWrapper::addToScheduledRequestList(waiting);
                // The tables page is opened again after the entry has been added, so it starts
                // with a print waiting.
                nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
                QTRY_VERIFY(app_->findChild<PrintQueueChip*>(QStringLiteral("tables_print_queue")) &&
                            app_->findChild<PrintQueueChip*>(QStringLiteral("tables_print_queue"))->isVisible());
                shot(QStringLiteral("tables_print_queue"));
                // Empties the queue again; otherwise the made-up request would stay for the next
                // round, where another one is added.
                ApiWrapper::saveScheduledRequestList({});
            }
        }
    }
};

// The test slots run in the order of their declaration, after initTestCase and before
// cleanupTestCase, all in one process with one application window.
QTEST_MAIN(TestKitchenAndPrinting)
#include "tst_kitchen_and_printing.moc"
