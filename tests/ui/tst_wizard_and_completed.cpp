/*
 * Drives the whole application window through simulated clicks and key presses against a simulated
 * back office, and checks the steps that open a new order and the list of paid orders. Test data
 * goes into the simulator through its control interface, the terminal then reads it through its
 * repositories, and the checks look at page widgets, the route stack and the shared order session.
 * One window, one simulator and one login serve the whole run, and Qt Test calls the test slots in
 * the order they are declared. That order matters: the grouping test builds the shift of five paid
 * orders which the later tests of that screen count on. Tests that touch the wizard set its
 * settings first and empty the session before they begin an order.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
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
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/picker_controls.h"
#include "ui/tables/completed_orders_screen.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/tables_screen.h"
#include "ui/tables/titled_header.h"
#include "ui/tables/wizard_choice_screen_view.h"
#include "ui/tables/wizard_number_screen_view.h"

#include <QAbstractButton>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Codes that setSetting sends to the simulator's settings endpoint. The default table takes a guid
// value and the other four a boolean, so a new code here also needs the matching value key in
// setWizardSettings.
const QString kSettingTable = QStringLiteral("0000000021");
const QString kSettingDefaultTable = QStringLiteral("0000000022");
const QString kSettingGuests = QStringLiteral("0000000023");
const QString kSettingGuestCategory = QStringLiteral("0000000024");
const QString kSettingOrderCategory = QStringLiteral("0000000026");

// Joins the current local date, a T and the given time, with no zone suffix. payOrder passes the
// result on as paidAt, and the part after the T is what the order cards later show as hours and
// minutes.
QString today(const QString& time)
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + time;
}

QString yesterday(const QString& time)
{
    // One calendar day back. A payment with this stamp falls outside the shift of the current cash
    // date, which the grouping test uses to show that it is left out of the list.
    return QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + time;
}

// One paid order as the simulator holds it.
struct PaidOrder
{
    // For an order left open this is the one field payOrder fills; the number, the receipt number
    // and the total keep their defaults because there is no payment reply to read them from.
    qint64 id = 0;
    QString number;
    QString receiptNumber;
    // Sum plus service fee in whole kopecks. Being an integer, it can be added up for section and
    // shift totals and compared exactly, with no floating-point remainder.
    qint64 totalKopecks = 0;
};

} // namespace

// The new-order wizard and the completed orders, driven as a waiter and an administrator would,
// against the back-office simulator.
class TestWizardAndCompleted : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    // Members are destroyed in reverse order of declaration, so the window goes before the
    // temporary data directory, and both go before the simulator. Keep that order when adding
    // members that the window uses.
    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;
    // The signed-in administrator, read once in initTestCase. startNewOrder and
    // leaveUnsavedOrderInSession begin their orders in this employee's name.
    Employee employee_;
    // Table number to guid as the simulator reports it. loadReferences refills it after a
    // simulator reset, so a guid taken from here should not be kept across freshShift.
    QHash<int, QString> tableGuids_;
    // Guids of dishes that have a price and no modifiers. payOrder picks from this list by index,
    // and the tests use indexes 0 to 5.
    QStringList dishes_;

    Navigator* nav() { return app_->navigator(); }
    SimulatorLauncher::Control control() { return sim_.control(); }

    // Searches the current page alone, because pages lower in the stack can hold widgets with the
    // same object names: the table step and the guests step both have keys called v2_key_0 and so
    // on. The result is null when there is no page, no such name, or a widget of another type, and
    // it must be looked up again after a change of page.
    template <typename T = QAbstractButton> T* find(const QString& name)
    {
        return nav()->currentPage() ? nav()->currentPage()->findChild<T*>(name) : nullptr;
    }

    void click(const QString& name)
    {
        // QVERIFY2 returns from this helper and not from the test that called it: the failure is
        // recorded, and the calling test still runs its next line. A disabled button is reported
        // here by name, since a mouse click on it would do nothing and the test would fail later
        // in a less obvious place.
        auto* button = find(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void typeDigits(const QString& digits)
    {
        // The character < stands for the delete key, so a string can correct earlier input: "<<79"
        // presses delete twice, then 7, then 9.
        for (const QChar d : digits) {
            if (d == QLatin1Char('<')) {
                click(QStringLiteral("v2_key_delete"));
            } else {
                click(QStringLiteral("v2_key_%1").arg(d));
            }
        }
    }

    void enterPin(const QString& pin)
    {
        // Looks in the whole window and not through find. The PIN keypad must already exist, which
        // initTestCase makes sure of by waiting for pin_login before calling this.
        for (const QChar d : pin)
            QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("v2_key_%1").arg(d)), Qt::LeftButton);
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")), Qt::LeftButton);
    }

    // Both header getters dereference the result of find, so the current page must have a titled
    // header when they are called. The tests first wait for the expected route.
    QString subtitle() { return find<TitledHeader>(QStringLiteral("titled_header"))->subtitle(); }
    QString title() { return find<TitledHeader>(QStringLiteral("titled_header"))->title(); }

    void setSetting(const QString& code, const QJsonObject& value)
    {
        // Works on a copy of the value and adds the code to it, so callers pass just the typed
        // part, such as a boolValue. A status other than 200 fails here, before the terminal
        // refreshes anything.
        QJsonObject body = value;
        body.insert(QStringLiteral("code"), code);
        QCOMPARE(control().post(QStringLiteral("settings"), body).status, 200);
    }

    // The terminal settings of the wizard, as the back office's administrator would set them; the
    // terminal reads them as its settings topic refresh does.
    void setWizardSettings(bool table, bool guests, bool orderCategory, bool guestCategory,
                           const QString& defaultTableGuid)
    {
        // Writes the five settings one by one, then lets the terminal refresh its settings topic a
        // single time. The values stay in force for later tests, so a test that depends on the
        // wizard's steps has to call this itself.
        setSetting(kSettingTable, {{QStringLiteral("boolValue"), table}});
        setSetting(kSettingDefaultTable, {{QStringLiteral("guidValue"), defaultTableGuid}});
        setSetting(kSettingGuests, {{QStringLiteral("boolValue"), guests}});
        setSetting(kSettingOrderCategory, {{QStringLiteral("boolValue"), orderCategory}});
        setSetting(kSettingGuestCategory, {{QStringLiteral("boolValue"), guestCategory}});
        // Waits for the refresh to finish before SettingsManager is read; without the wait the
        // checks below could still see the values of the previous test.
        test::waitFor(ReferenceRepository::instance().refreshTopic(ReferenceRepository::topicSettings));
        // Reading the values back separates two kinds of failure: a setting that never reached the
        // terminal fails here, and a wrong wizard step fails in the test that follows.
        const SettingsManager settings;
        QCOMPARE(settings.needChooseTableNumber(), table);
        QCOMPARE(settings.needChooseGuestNumber(), guests);
        QCOMPARE(settings.needChooseDocumentCategory(), orderCategory);
        QCOMPARE(settings.needChooseGuestCategory(), guestCategory);
        QCOMPARE(settings.getDefaultTableGuid(), defaultTableGuid);
    }

    // What the tables screen's "+" does: a new order in the session, then the wizard's first step.
    void startNewOrder()
    {
        // The session has to accept a new order, so an earlier one with unsaved changes must be
        // discarded first; backToTables does that. The route argument carries its own copy of the
        // order, while the wizard steps' choices are checked on the session's order.
        QVERIFY(OrderSession::instance().begin(employee_));
        nav()->pushNamed(Routes::tableNumber, QVariant::fromValue(*OrderSession::instance().active()));
    }

    void backToTables()
    {
        // The session is emptied before the pages are taken down, so the next test can begin an
        // order. With no active order there is nothing to discard and only the routes change.
        if (OrderSession::instance().active()) test::waitFor(OrderSession::instance().discard());
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        // Compares the whole stack and not just the top route, which also proves that no wizard or
        // order page is left underneath.
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
    }

    void loadReferences()
    {
        // Refreshes the terminal's own copy first, then asks the simulator directly for the same
        // tables and dishes. Expected guids therefore come from the back office and not from the
        // code under test.
        test::waitFor(ReferenceRepository::instance().refreshAll());
        tableGuids_.clear();
        for (const QJsonValue& t : control().get(QStringLiteral("references/tables")).array()) {
            const QJsonObject table = t.toObject();
            tableGuids_.insert(table.value(QStringLiteral("number")).toInt(),
                               table.value(QStringLiteral("guid")).toString());
        }
        dishes_.clear();
        for (const QJsonValue& d : control().get(QStringLiteral("dishes")).array()) {
            const QJsonObject dish = d.toObject();
            // payOrder posts a dish with nothing but a guid and a quantity, so dishes that carry
            // modifiers are left out. A price above zero gives each paid order a total worth
            // comparing.
            if (dish.value(QStringLiteral("price")).toDouble() > 0 &&
                !dish.value(QStringLiteral("hasModifiers")).toBool())
                dishes_.append(dish.value(QStringLiteral("guidNomenclature")).toString());
        }
        // Twenty covers tables 1 to 12 and 21 to 28. The hash is keyed by number, so two tables
        // with the same number would count once. Six dishes are needed because the grouping test
        // reaches index 5.
        QVERIFY(tableGuids_.size() >= 20);
        QVERIFY(dishes_.size() >= 6);
    }

    // A new shift: a fresh demo restaurant, read again by the terminal, with today's cash date.
    void freshShift()
    {
        // The order of steps matters: the session is emptied while its data still exists, then the
        // simulator is reset, then tables and dishes are read again, and last the cash date. The
        // final check makes sure the stored cash date can be parsed, since the paid orders are
        // listed by shift.
        backToTables();
        QVERIFY(control().reset());
        loadReferences();
        test::waitFor(ReferenceRepository::instance().fetchCash());
        QVERIFY(DataManager::parseCashDate(Prefs::getString(PrefKeys::cashDate)).has_value());
    }

    // Another terminal takes an order at the table; the back office takes its payment.
    PaidOrder payOrder(int table, int dish, int quantity, const QJsonObject& payment)
    {
        // Goes through the simulator's control interface and leaves this terminal's session
        // untouched. For example, payOrder(3, 0, 2, ...) creates an order at table 3 with two
        // portions of the first dish in dishes_.
        const QJsonObject created =
            control()
                .post(QStringLiteral("orders"),
                      {{QStringLiteral("tableGuid"), tableGuids_.value(table)},
                       {QStringLiteral("dishes"),
                        QJsonArray{QJsonObject{{QStringLiteral("guidNomenclature"), dishes_.at(dish)},
                                               {QStringLiteral("quantity"), quantity}}}}})
                .object();
        const qint64 id = created.value(QStringLiteral("id")).toInteger();
        PaidOrder paid;
        paid.id = id;
        // An empty payment object means that no payment is wanted. The order stays open in the
        // simulator, which lets a test check that open orders are not listed as paid.
        if (payment.isEmpty()) return paid; // left open
        // The payment object is sent unchanged, so the caller decides the payment type and the
        // paidAt time. That is how a test can place a payment at a chosen hour or on the day
        // before.
        const SimulatorLauncher::Reply reply = control().post(QStringLiteral("orders/%1/close").arg(id), payment);
        const QJsonObject record = reply.object();
        paid.number = record.value(QStringLiteral("number")).toString();
        paid.receiptNumber = record.value(QStringLiteral("receiptNumber")).toString();
        // Each amount is rounded to kopecks before the two are added. Plain truncation would lose
        // a kopeck, because 19.99 * 100 comes out slightly below 1999 in floating point. A missing
        // service fee reads as 0.
        paid.totalKopecks = qRound64(record.value(QStringLiteral("sum")).toDouble() * 100) +
                            qRound64(record.value(QStringLiteral("serviceFee")).toDouble() * 100);
        return paid;
    }

    // Null while another page is on top, so openCompleted verifies it once before the tests start
    // to use it.
    CompletedOrdersScreen* completed() { return qobject_cast<CompletedOrdersScreen*>(nav()->currentPage()); }

    // A new order at table 6 with one dish the waiter has not saved, held in the session; its
    // guidClient, or nothing when the session would not begin.
    QString leaveUnsavedOrderInSession()
    {
        // Leaves the order in the session without opening a page for it. This is the state in
        // which "+" or a tap on a paid order has to ask what to do with the changes.
        OrderSession& session = OrderSession::instance();
        // An empty result tells the caller that no order was begun; both callers check for it
        // before going on.
        if (!session.begin(employee_)) return {};
        // The lookup result is dereferenced, so table 6 must be among the tables the repository
        // has loaded. The same 6 appears in the dialog text that the tests expect.
        session.setTable(*new_order_wizard::tableByNumber(ReferenceRepository::instance().tables(), 6));
        session.setGuests(2);
        OrderDish dish;
        dish.name = QStringLiteral("Страва");
        dish.guid = dishes_.first();
        dish.guidNomenclature = dishes_.first();
        dish.quantity = 1;
        dish.isSaved = false;
        // The dish is put straight into the order's own list, so markDirty is called to tell the
        // session about the change.
        session.activeOrder()->dishes.append(dish);
        session.markDirty();
        // The client guid identifies the order from outside: comparing it later shows whether the
        // session still holds this order or has moved on to another one.
        return *session.active()->guidClient;
    }

    void openCompleted()
    {
        nav()->pushNamed(Routes::completed);
        QVERIFY(completed());
        // Waits until loading has ended, whatever came of it. The screen may now show a list, an
        // error or an empty shift, so a test that needs the list checks the content itself. Ten
        // seconds replace the usual five because the answer comes from the simulator.
        QTRY_VERIFY_WITH_TIMEOUT(completed()->content() != CompletedOrdersScreen::Content::loading, 10000);
    }

    // The cards as the administrator sees them: in grid order, left to right, top to bottom.
    QList<CompletedOrderCard*> cards()
    {
        // Walks the grid cell by cell instead of using findChildren, whose order follows the
        // creation of widgets and not their place on screen. Empty cells and section headers fail
        // the cast and are skipped.
        QList<CompletedOrderCard*> out;
        auto* grid = qobject_cast<QGridLayout*>(find<QWidget>(QStringLiteral("completed_list"))->layout());
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                QLayoutItem* item = grid->itemAtPosition(row, column);
                if (auto* card = item ? qobject_cast<CompletedOrderCard*>(item->widget()) : nullptr) out.append(card);
            }
        }
        return out;
    }

    QList<qint64> cardIds()
    {
        // Turns the visible order of cards into ids, so one comparison covers both which orders
        // are shown and how they are sorted.
        QList<qint64> ids;
        for (CompletedOrderCard* card : cards())
            ids.append(card->order().id);
        return ids;
    }

    QStringList sectionTitles()
    {
        // Builds one string per section, its title and its total joined by " = ". Only column 0 is
        // read, so a header spanning several columns is not collected again for each of them; rows
        // of cards have no section title and drop out.
        QStringList titles;
        auto* grid = qobject_cast<QGridLayout*>(find<QWidget>(QStringLiteral("completed_list"))->layout());
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* item = grid->itemAtPosition(row, 0);
            if (!item || !item->widget()) continue;
            if (auto* title = item->widget()->findChild<QLabel*>(QStringLiteral("completed_section_title"))) {
                const auto* total = item->widget()->findChild<QLabel*>(QStringLiteral("completed_section_total"));
                titles.append(title->text() + QStringLiteral(" = ") + total->text());
            }
        }
        return titles;
    }

    QStringList chipTexts(QString* checked = nullptr)
    {
        // Chips are named completed_chip_all, then completed_chip_1, completed_chip_2 and so on.
        // The loop stops at the first missing name, so three payment types give four texts, and it
        // reads ten chips at most. The checked argument is written only when a checked chip is
        // met; otherwise it keeps its former value.
        QStringList texts;
        for (int i = 0; i < 10; ++i) {
            const QString name =
                i == 0 ? QStringLiteral("completed_chip_all") : QStringLiteral("completed_chip_%1").arg(i);
            auto* chip = find(name);
            if (!chip) break;
            texts.append(chip->text());
            if (checked && chip->isChecked()) *checked = chip->text();
        }
        return texts;
    }

    void typeSearch(const QString& text)
    {
        // Clears the field first, because keyClicks adds to the text that is already there. The
        // new query then arrives as separate key presses, as it would from a keyboard.
        auto* edit = find<QLineEdit>(QStringLiteral("completed_search_text"));
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    void shot(const QString& name)
    {
        // Does nothing unless the environment names a folder, so tests can call it without a
        // condition of their own. The short wait lets pending layout and painting finish before
        // the window is grabbed.
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(40);
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        // Size and palette are part of the file name, for example completed_1280x800_dark.png, so
        // the passes of the screenshots test do not overwrite each other.
        const QString file = QStringLiteral("%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The simulator has to run first, because its address, registration key and PIN are typed
        // into the application below.
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        // Preferences and settings are cleared before the window is created, since the window
        // picks its first page from them: with nothing stored it has to open on registration.
        Prefs::resetForTest();
        SessionServices::hooks() = {};
        SettingsManager::resetForTest();
        // Done after the reset, so the reset cannot undo it. From here on SettingsManager gets its
        // text from DataManager, which is how the values refreshed by setWizardSettings reach it.
        SettingsManager::setSource(&DataManager::loadSettingsText);
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        PresentationTestHook::reset();

        // Enrol and sign in as the administrator, as on the first screens.
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        // The window must really be shown, because isVisible() is false for a child whose window
        // is hidden and many checks below rely on it.
        app_->show();
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::registration});
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        QTest::mouseClick(app_->findChild<QAbstractButton*>(QStringLiteral("reg_ok")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // Marks the biometric prompt as already shown before the login, so that it does not come
        // between the PIN and the tables screen.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("pin_login")));
        QTest::qWait(50);
        enterPin(sim_.pinFor(QStringLiteral("ADMIN")));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::tables}, 10000);
        // Read after the login has reached the tables screen. The administrator check makes a
        // wrong account fail here and not in some later test.
        employee_ = test::waitFor(DataManager().getCurrentEmployee());
        QVERIFY(employee_.isStrictAdmin());
        loadReferences();
    }

    void cleanupTestCase()
    {
        // The window is destroyed before the preferences are cleared, so no page is still running
        // when its stored values disappear.
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- The new-order wizard ----

    void wizardWithEveryStep()
    {
        // With all four questions switched on and no default table, the header must count to 4.
        // The test takes table 7, 0 guests, the banquet type and a VIP guest, and follows each
        // choice into the session and at last into the order page's argument.
        setWizardSettings(true, true, true, true, QString());
        backToTables();
        startNewOrder();
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
        QTRY_VERIFY(find(QStringLiteral("v2_key_1")) && find(QStringLiteral("v2_key_1"))->isVisible());
        QCOMPARE(title(), QStringLiteral("Номер столу"));
        // Before a table is chosen the header says "Новий стіл"; the later steps show "Стіл 7" in
        // the same place, so the subtitle also proves that the choice was passed on.
        QCOMPARE(subtitle(), QStringLiteral("Новий стіл · крок 1 з 4"));
        auto* next = find(QStringLiteral("wizard_next"));
        QCOMPARE(next->text(), QStringLiteral("Далі"));
        QVERIFY(!next->isEnabled());

        // Table 15 is not in the restaurant (1 … 12 and 21 … 28).
        typeDigits(QStringLiteral("15"));
        QCOMPARE(find<QLabel>(QStringLiteral("wizard_display"))->text(), QStringLiteral("15"));
        QVERIFY(!next->isEnabled());
        // The Return key must obey the same rule as the button: with an unknown table typed it may
        // not move the wizard on.
        QTest::keyClick(find<QWidget>(QStringLiteral("WizardNumberScreenView")), Qt::Key_Return);
        QCOMPARE(nav()->currentRouteName(), Routes::tableNumber);
        // Nothing above the largest table: 7 then 9 would be 79, so the 9 starts again.
        typeDigits(QStringLiteral("<<79"));
        QCOMPARE(find<QLabel>(QStringLiteral("wizard_display"))->text(), QStringLiteral("9"));
        // Removes the 9 that is left in the display and types 7, a table that exists. The caption
        // then names the hall, and the button becomes available.
        typeDigits(QStringLiteral("<7"));
        QVERIFY(next->isEnabled());
        QCOMPARE(find<QLabel>(QStringLiteral("wizard_caption"))->text(), QStringLiteral("Зала, стіл 7"));
        click(QStringLiteral("wizard_next"));

        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestsAmount);
        QCOMPARE(OrderSession::instance().active()->table.number, 7);
        QCOMPARE(OrderSession::instance().active()->table.guid, std::optional<QString>(tableGuids_.value(7)));
        QCOMPARE(title(), QStringLiteral("Кількість гостей"));
        QCOMPARE(subtitle(), QStringLiteral("Стіл 7 · крок 2 з 4"));
        // Looked up again because the earlier pointer belongs to the button of the table step,
        // which is no longer the current page.
        next = find(QStringLiteral("wizard_next"));
        QVERIFY(!next->isEnabled());
        typeDigits(QStringLiteral("0")); // a table without guests is accepted
        QVERIFY(next->isEnabled());
        click(QStringLiteral("wizard_next"));

        QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
        QCOMPARE(OrderSession::instance().active()->numberOfClients, 0);
        QCOMPARE(title(), QStringLiteral("Тип замовлення"));
        QCOMPARE(subtitle(), QStringLiteral("Стіл 7 · крок 3 з 4"));
        auto* view = find<WizardChoiceScreenView>(QStringLiteral("WizardChoiceScreenView"));
        QStringList names;
        for (const WizardChoiceOption& option : view->options())
            names.append(option.name);
        QCOMPARE(names, (QStringList{QStringLiteral("Зала"), QStringLiteral("З собою"),
                                     QStringLiteral("Передзамовлення"), QStringLiteral("Банкет")}));
        // Nothing is selected in advance. A choice step has no separate confirmation here:
        // clicking an option leads to the next step at once.
        QVERIFY(!view->selectedId());
        QCOMPARE(find(QStringLiteral("wizard_option_4"))->accessibleName(), QStringLiteral("Банкет"));
        click(QStringLiteral("wizard_option_4"));

        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestType);
        QCOMPARE(OrderSession::instance().active()->orderCategory->name, QStringLiteral("Банкет"));
        // The banquet category takes the terminal's service percent.
        QCOMPARE(OrderSession::instance().active()->servicePercent, 10.0);
        QCOMPARE(subtitle(), QStringLiteral("Стіл 7 · крок 4 з 4"));
        // Back shows the chosen type, and choosing again goes on.
        click(QStringLiteral("wizard_back"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
        QVERIFY(find<PickerRow>(QStringLiteral("wizard_option_4"))->isSelected());
        QVERIFY(!find<PickerRow>(QStringLiteral("wizard_option_1"))->isSelected());
        click(QStringLiteral("wizard_option_4"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestType);
        click(QStringLiteral("wizard_option_3")); // VIP

        // The wizard pages are gone from the stack once the order opens, so a single step back
        // leads to the tables and not into the last question.
        QTRY_COMPARE(nav()->routeNames(), (QStringList{Routes::tables, Routes::order}));
        const auto opened = Navigator::routeArgument(nav()->currentPage()).value<OrderDetails>();
        QCOMPARE(opened.table.number, 7);
        QCOMPARE(opened.numberOfClients, 0);
        QCOMPARE(opened.orderCategory->name, QStringLiteral("Банкет"));
        QCOMPARE(opened.guestCategory->name, QStringLiteral("VIP"));
        // The page's argument and the session must describe the same order; a differing client
        // guid would mean that the page shows one order while the session edits another.
        QCOMPARE(opened.guidClient, OrderSession::instance().active()->guidClient);
        QVERIFY(nav()->maybePop());
        QCOMPARE(nav()->currentRouteName(), Routes::tables);
    }

    void guestsStepShowsNoNumberUntilOneIsTyped()
    {
        // The step has to tell "nothing typed" from a typed 0. With no input the display holds no
        // digit and the button is off; after 0 the display reads "0" and the button is on.
        setWizardSettings(true, true, true, true, QString());
        backToTables();
        startNewOrder();
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
        QTRY_VERIFY(find(QStringLiteral("v2_key_7")) && find(QStringLiteral("v2_key_7"))->isVisible());
        typeDigits(QStringLiteral("7"));
        click(QStringLiteral("wizard_next"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestsAmount);
        QTRY_VERIFY(find(QStringLiteral("v2_key_0")) && find(QStringLiteral("v2_key_0"))->isVisible());
        auto* display = find<QLabel>(QStringLiteral("wizard_display"));
        auto* next = find(QStringLiteral("wizard_next"));
        // Nothing typed yet: the box shows no number that "Далі" would then refuse.
        static const QRegularExpression digit(QStringLiteral("\\d"));
        QVERIFY2(!display->text().contains(digit), qPrintable(display->text()));
        QVERIFY(!next->isEnabled());
        typeDigits(QStringLiteral("0"));
        QCOMPARE(display->text(), QStringLiteral("0"));
        QVERIFY(next->isEnabled());
        // Deleting the last digit has to return to the state without a number. If it fell back to
        // 0, the step would offer a choice the waiter has not made.
        typeDigits(QStringLiteral("<"));
        QVERIFY(!display->text().contains(digit));
        QVERIFY(!next->isEnabled());
        backToTables();
    }

    void wizardSkipsWhatTheSettingsDoNotAsk_data()
    {
        // Qt Test calls this slot before the test of the same name and runs that test once for
        // each row. Column names and types must match the QFETCH lines there.
        QTest::addColumn<bool>("table");
        QTest::addColumn<bool>("guests");
        QTest::addColumn<bool>("orderCategory");
        QTest::addColumn<bool>("guestCategory");
        QTest::addColumn<int>("defaultTable"); // 0: a guid no table has
        QTest::addColumn<QString>("firstRoute");
        // With nothing to ask, the default table 12 is enough to open the order directly. The next
        // row has the same switches but a guid that matches no table, so the table step has to
        // appear after all.
        QTest::newRow("all off: straight to the order") << false << false << false << false << 12 << Routes::order;
        QTest::newRow("no table with the default guid: the table step stays")
            << false << false << false << false << 0 << Routes::tableNumber;
        QTest::newRow("guests asked") << false << true << false << false << 12 << Routes::guestsAmount;
        QTest::newRow("only the order type asked") << false << false << true << false << 12 << Routes::orderType;
        QTest::newRow("only the guest type asked") << false << false << false << true << 21 << Routes::guestType;
    }

    void wizardSkipsWhatTheSettingsDoNotAsk()
    {
        QFETCH(bool, table);
        QFETCH(bool, guests);
        QFETCH(bool, orderCategory);
        QFETCH(bool, guestCategory);
        QFETCH(int, defaultTable);
        QFETCH(QString, firstRoute);
        // A defaultTable of 0 is turned into a guid that no table has. A real number such as 12 is
        // looked up among the guids read from the simulator.
        const QString guid = defaultTable > 0 ? tableGuids_.value(defaultTable) : QStringLiteral("no-such-table");
        setWizardSettings(table, guests, orderCategory, guestCategory, guid);
        backToTables();
        startNewOrder();
        QTRY_COMPARE(nav()->currentRouteName(), firstRoute);
        // The wizard moves past unasked steps by itself, so the first match could be a route it is
        // merely passing through. Checking again after a pause shows that it has come to rest.
        QTest::qWait(50); // nothing moves on by itself from here
        QCOMPARE(nav()->currentRouteName(), firstRoute);
        // Skipped steps are replaced, never left below: Back returns to the tables.
        QCOMPARE(nav()->routeNames(), (QStringList{Routes::tables, firstRoute}));
        const OrderDetails& order = *OrderSession::instance().active();
        // Whenever the table step is skipped, the order must already carry the default table,
        // although nobody picked it.
        if (firstRoute != Routes::tableNumber) QCOMPARE(order.table.number, defaultTable);
        // On these three routes the guests step has been passed without a question, and the order
        // gets 1 guest. The guests and table rows are left out, because there the number has not
        // been settled yet.
        if (firstRoute == Routes::order || firstRoute == Routes::orderType || firstRoute == Routes::guestType) {
            QCOMPARE(order.numberOfClients, 1);
        }
        // Skipped category questions leave the categories unset instead of filling in a first
        // option, and the service percent stays 0.
        if (firstRoute == Routes::order) {
            QVERIFY(!order.orderCategory);
            QVERIFY(!order.guestCategory);
            QCOMPARE(order.servicePercent, 0.0);
            const auto opened = Navigator::routeArgument(nav()->currentPage()).value<OrderDetails>();
            QCOMPARE(opened.table.number, defaultTable);
            QCOMPARE(opened.numberOfClients, 1);
        }
        if (firstRoute == Routes::tableNumber) {
            // The rest is skipped after the table: 3, then straight to the order.
            typeDigits(QStringLiteral("3"));
            click(QStringLiteral("wizard_next"));
            // Choosing table 3 by hand has to trigger the same skipping as a default table does:
            // guests become 1, no category is set, and the table step itself is gone from the
            // stack.
            QTRY_COMPARE(nav()->routeNames(), (QStringList{Routes::tables, Routes::order}));
            QCOMPARE(OrderSession::instance().active()->table.number, 3);
            QCOMPARE(OrderSession::instance().active()->numberOfClients, 1);
            QVERIFY(!OrderSession::instance().active()->orderCategory);
        }
        QVERIFY(nav()->maybePop());
        QCOMPARE(nav()->currentRouteName(), Routes::tables);
    }

    void tableStepCancelDiscardsTheEmptyOrder()
    {
        setWizardSettings(true, true, true, true, QString());
        backToTables();
        startNewOrder();
        // Kept to prove below that the second order is a new one and not the cancelled one shown
        // again.
        const QString previous = *OrderSession::instance().active()->guidClient;
        QTRY_VERIFY(find(QStringLiteral("wizard_cancel")));
        click(QStringLiteral("wizard_cancel"));
        // The page changes at once, so a plain comparison will do; the session is emptied
        // asynchronously, which is why the next check keeps trying.
        QCOMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QTRY_VERIFY(!OrderSession::instance().active());
        QVERIFY(!OrderSession::instance().isDirty());
        // The next "+" starts a new order.
        startNewOrder();
        QVERIFY(*OrderSession::instance().active()->guidClient != previous);
    }

    void leavingTheWizardLetsPlusStartANewOrder_data()
    {
        // The value selects the branch of the loop in the test below. The last row also changes
        // the settings, so that the wizard starts at a later step.
        QTest::addColumn<QString>("way");
        QTest::newRow("Скасувати on each step") << QStringLiteral("cancel");
        QTest::newRow("Escape on each step") << QStringLiteral("escape");
        QTest::newRow("the header's back on each step") << QStringLiteral("header");
        QTest::newRow("Назад on the first step shown") << QStringLiteral("skipped");
    }

    void leavingTheWizardLetsPlusStartANewOrder()
    {
        QFETCH(QString, way);
        const bool skipped = way == QLatin1String("skipped");
        // With the table and guests not asked, the order type is the first step shown.
        setWizardSettings(!skipped, !skipped, true, true, skipped ? tableGuids_.value(12) : QString());
        backToTables();
        auto* tablesScreen = qobject_cast<TablesScreen*>(nav()->currentPage());
        QVERIFY(tablesScreen);
        // The button is pressed on the tables screen itself, not through startNewOrder, because
        // what that screen does when the wizard is left is part of the test. It has to finish
        // loading first.
        QTRY_VERIFY_WITH_TIMEOUT(!tablesScreen->isLoading(), 10000);
        click(QStringLiteral("tables_add_order"));
        if (skipped) {
            QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
        } else {
            QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
            QTRY_VERIFY(find(QStringLiteral("v2_key_5")));
            typeDigits(QStringLiteral("5"));
            click(QStringLiteral("wizard_next"));
            QTRY_COMPARE(nav()->currentRouteName(), Routes::guestsAmount);
        }
        // The chosen table is an edit: a draft of it is written.
        const Employee waiter = *OrderSession::instance().editor();
        QTRY_VERIFY_WITH_TIMEOUT(OrderRepository::instance().restoreDraft(waiter.id).has_value(), 5000);
        const QString previous = *OrderSession::instance().active()->guidClient;

        // Presses the chosen way out once per page until the tables appear. In the normal rows
        // that takes two presses, from guests to table and from table to the tables screen. The
        // "skipped" row needs one, since its first step lies directly above the tables.
        while (nav()->currentRouteName() != Routes::tables) {
            const QString step = nav()->currentRouteName();
            if (way == QLatin1String("escape")) {
                QTest::keyClick(nav()->currentPage(), Qt::Key_Escape);
            } else if (way == QLatin1String("header")) {
                QTest::mouseClick(find<TitledHeader>(QStringLiteral("titled_header"))->backButton(), Qt::LeftButton);
            } else if (skipped) {
                click(QStringLiteral("wizard_back"));
            } else {
                click(QStringLiteral("wizard_cancel"));
            }
            // Waits for the route to change before the loop presses again, so one page never gets
            // two presses. If a press has no effect, this check ends the test and the loop cannot
            // run forever.
            QTRY_VERIFY(nav()->currentRouteName() != step);
        }
        QTRY_VERIFY(!OrderSession::instance().active());
        QVERIFY(!OrderSession::instance().isDirty());
        // A draft left behind would bring the abandoned order back later, so leaving must clear
        // the stored copy as well as the session.
        QVERIFY(!OrderRepository::instance().restoreDraft(waiter.id).has_value());

        // "+" starts a new order at once.
        PresentationTestHook::reset();
        click(QStringLiteral("tables_add_order"));
        // The first step depends on the row, the table step or the order type, so the check is
        // only that the tables screen has been left.
        QTRY_VERIFY(nav()->currentRouteName() != Routes::tables);
        // Looks through the overlays presented since the reset for a dialog. One here would mean
        // that the abandoned order still counted as unsaved; the message prints its title and
        // text.
        for (const PresentedOverlay& o : PresentationTestHook::presented())
            QVERIFY2(o.kind != QLatin1String("dialog"), qPrintable(o.title + QLatin1String(": ") + o.text));
        QVERIFY(*OrderSession::instance().active()->guidClient != previous);
        backToTables();
    }

    void plusWithUnsavedChangesOffersReturnOrDiscard_data()
    {
        // One row for each button of the dialog; the row names are the buttons' own labels.
        QTest::addColumn<bool>("discard");
        QTest::newRow("Повернутись") << false;
        QTest::newRow("Відкинути") << true;
    }

    void plusWithUnsavedChangesOffersReturnOrDiscard()
    {
        QFETCH(bool, discard);
        setWizardSettings(true, true, false, false, QString());
        backToTables();
        auto* tablesScreen = qobject_cast<TablesScreen*>(nav()->currentPage());
        QVERIFY(tablesScreen);
        QTRY_VERIFY_WITH_TIMEOUT(!tablesScreen->isLoading(), 10000);
        // An order with a dish the waiter has not saved, left in the session.
        OrderSession& session = OrderSession::instance();
        const QString held = leaveUnsavedOrderInSession();
        QVERIFY(!held.isEmpty());

        PresentationTestHook::reset();
        click(QStringLiteral("tables_add_order"));
        // The dialog's buttons are looked up from the window, since find searches within the
        // current page alone.
        QTRY_VERIFY(app_->findChild<QAbstractButton*>(QStringLiteral("tables_unsaved_return")));
        const QList<PresentedOverlay> shown = PresentationTestHook::presented();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Незбережені зміни"));
        QCOMPARE(shown.first().text,
                 QStringLiteral("Є незбережені зміни замовлення (стіл 6). Повернутись до нього чи відкинути зміни?"));
        // The dialog looks the same in both rows, so one picture is enough.
        if (!discard) shot(QStringLiteral("plus_with_unsaved_changes"));
        QTest::mouseClick(app_->findChild<QAbstractButton*>(discard ? QStringLiteral("tables_unsaved_discard")
                                                                    : QStringLiteral("tables_unsaved_return")),
                          Qt::LeftButton);
        // Discarding goes straight on to a new order at the table step, empty and without changes.
        // Returning opens the held order with its one dish, and it must still count as unsaved,
        // because opening it saves nothing.
        if (discard) {
            QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
            QVERIFY(*session.active()->guidClient != held);
            QVERIFY(session.active()->dishes.isEmpty());
            QVERIFY(!session.isDirty());
        } else {
            QTRY_COMPARE(nav()->currentRouteName(), Routes::order);
            QCOMPARE(*session.active()->guidClient, held);
            QCOMPARE(session.active()->dishes.size(), 1);
            QVERIFY(session.isDirty());
        }
        backToTables();
    }

    void homeDiscardsTheNewOrder()
    {
        // Walks to the last of the four steps so that several wizard pages lie on the stack; the
        // home button has to remove them together and drop the order as well.
        setWizardSettings(true, true, true, true, QString());
        backToTables();
        startNewOrder();
        QTRY_VERIFY(find(QStringLiteral("v2_key_5")));
        typeDigits(QStringLiteral("5"));
        click(QStringLiteral("wizard_next"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestsAmount);
        typeDigits(QStringLiteral("2"));
        click(QStringLiteral("wizard_next"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
        click(QStringLiteral("wizard_option_1"));
        QTRY_COMPARE(nav()->currentRouteName(), Routes::guestType);
        // The chosen table makes the order dirty: a second "+" would be refused now.
        QVERIFY(OrderSession::instance().isDirty());
        QCOMPARE(find(QStringLiteral("wizard_home"))->text(), QStringLiteral("На головну"));
        click(QStringLiteral("wizard_home"));
        QTRY_COMPARE(nav()->routeNames(), QStringList{Routes::tables});
        QTRY_VERIFY(!OrderSession::instance().active());
        QVERIFY(!OrderSession::instance().isDirty());
        // The final proof that nothing is held back: the session accepts another order. That order
        // stays active until a later test calls backToTables.
        QVERIFY(OrderSession::instance().begin(employee_));
    }

    void tableStepWaitsForTheTables()
    {
        setWizardSettings(true, true, true, true, QString());
        backToTables();
        // Empties the repository to create the moment before the tables are known. The step must
        // then show the busy indicator; the keypad already exists but is hidden, as an unknown
        // list could not validate any number.
        ReferenceRepository::instance().reset();
        startNewOrder();
        QTRY_COMPARE(nav()->currentRouteName(), Routes::tableNumber);
        QTRY_VERIFY(find<BusyIndicator>(QStringLiteral("busy_indicator"))->isVisible());
        QVERIFY(!find(QStringLiteral("v2_key_7"))->isVisible());
        QVERIFY(!find(QStringLiteral("wizard_next"))->isVisible());
        // The tables screen primes the repository; the step rebuilds with the tables.
        ReferenceRepository::instance().ensurePrimed();
        QTRY_VERIFY(find(QStringLiteral("v2_key_7"))->isVisible());
        // The second 2 is appended, since 22 does not exceed the largest table, 28. This differs
        // from 79 in the full run, where the second digit started a new number.
        typeDigits(QStringLiteral("22"));
        QVERIFY(find(QStringLiteral("wizard_next"))->isEnabled());
        QCOMPARE(find<QLabel>(QStringLiteral("wizard_caption"))->text(), QStringLiteral("Тераса, стіл 22"));
        backToTables();
        // The reset above also dropped whatever else the repository held, so the references are
        // loaded in full again for the tests that follow.
        loadReferences();
    }

    void resumedDraftRoute_data()
    {
        // The rows follow the order in which a resumed draft is examined: a known order, then
        // table, guests, order type and guest type. The first missing answer decides the route.
        // For guests, -1 means not chosen and 0 is a real answer.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("tableNumber");
        QTest::addColumn<QString>("tableGuid"); // null: none
        QTest::addColumn<int>("guests");
        QTest::addColumn<bool>("hasOrderCategory");
        QTest::addColumn<bool>("hasGuestCategory");
        QTest::addColumn<bool>("needOrderCategory");
        QTest::addColumn<bool>("needGuestCategory");
        QTest::addColumn<QString>("route");
        const QString g = QStringLiteral("table-guid");
        // An order with id 12 goes to the order page even though its table, guests and categories
        // are missing; the wizard is not for orders the server already has.
        QTest::newRow("known to the server")
            << qint64(12) << 0 << QString() << -1 << false << false << true << true << Routes::order;
        QTest::newRow("table number 0") << qint64(-1) << 0 << g << 2 << true << true << true << true
                                        << Routes::tableNumber;
        QTest::newRow("no table guid") << qint64(-1) << 5 << QString() << 2 << true << true << true << true
                                       << Routes::tableNumber;
        QTest::newRow("blank table guid")
            << qint64(-1) << 5 << QStringLiteral("  ") << 2 << true << true << true << true << Routes::tableNumber;
        QTest::newRow("guests not chosen")
            << qint64(-1) << 5 << g << -1 << false << false << true << true << Routes::guestsAmount;
        QTest::newRow("no guests chosen is a choice")
            << qint64(0) << 5 << g << 0 << true << true << true << true << Routes::order;
        // Both categories are missing and both are wanted, so the earlier question wins. In the
        // next row the order type is not wanted, and the same draft goes on to the guest type.
        QTest::newRow("order type wanted")
            << qint64(-1) << 5 << g << 2 << false << false << true << true << Routes::orderType;
        QTest::newRow("order type not wanted")
            << qint64(-1) << 5 << g << 2 << false << false << false << true << Routes::guestType;
        QTest::newRow("guest type not wanted")
            << qint64(-1) << 5 << g << 2 << true << false << true << false << Routes::order;
        QTest::newRow("complete") << qint64(-1) << 5 << g << 2 << true << true << true << true << Routes::order;
    }

    void resumedDraftRoute()
    {
        QFETCH(qint64, id);
        QFETCH(int, tableNumber);
        QFETCH(QString, tableGuid);
        QFETCH(int, guests);
        QFETCH(bool, hasOrderCategory);
        QFETCH(bool, hasGuestCategory);
        QFETCH(bool, needOrderCategory);
        QFETCH(bool, needGuestCategory);
        QFETCH(QString, route);
        OrderDetails order = OrderDetails::createNew();
        order.id = id;
        order.table.number = tableNumber;
        // A null string becomes no guid at all, while the blank one stays a guid made of spaces.
        // The two rows reach the function in different forms and must both lead to the table step.
        order.table.guid = tableGuid.isNull() ? std::nullopt : std::optional<QString>(tableGuid);
        order.numberOfClients = guests;
        if (hasOrderCategory) order.orderCategory = OrderCategory{1, QStringLiteral("Зала"), QStringLiteral("c")};
        if (hasGuestCategory) order.guestCategory = GuestCategory{1, QStringLiteral("VIP"), QStringLiteral("g")};
        // The namespace is needed: inside this class the bare name would find the test slot itself
        // and not the function under test.
        QCOMPARE(zarn::resumedDraftRoute(order, needOrderCategory, needGuestCategory), route);
    }

    // ---- Completed orders ----

    void completedOrdersGroupedAndTotalled()
    {
        // Builds the shift that the following tests of this screen reuse: five orders paid today,
        // one paid yesterday and one left open. Changing these payments changes the counts and
        // card positions expected there.
        freshShift();
        const auto cash = [](const QString& paidAt) {
            return QJsonObject{{QStringLiteral("paymentType"), QStringLiteral("CASH")},
                               {QStringLiteral("paidAt"), paidAt}};
        };
        const PaidOrder a = payOrder(3, 0, 2, cash(today(QStringLiteral("12:10:00"))));
        const PaidOrder b = payOrder(5, 1, 1,
                                     {{QStringLiteral("paymentType"), QStringLiteral("CARD")},
                                      {QStringLiteral("paidAt"), today(QStringLiteral("12:40:00"))}});
        const PaidOrder c = payOrder(21, 2, 3, cash(today(QStringLiteral("13:05:00"))));
        const PaidOrder d = payOrder(8, 3, 1,
                                     {{QStringLiteral("paymentType"), QStringLiteral("CASHLESS")},
                                      {QStringLiteral("paidAt"), today(QStringLiteral("11:00:00"))}});
        // An empty type, guid and name make a payment without a name. It must still be listed and
        // counted, in a section of its own called "Без назви".
        const PaidOrder e = payOrder(9, 4, 1,
                                     {{QStringLiteral("paymentType"), QString()},
                                      {QStringLiteral("paymentTypeGuid"), QString()},
                                      {QStringLiteral("paymentTypeName"), QString()},
                                      {QStringLiteral("paidAt"), today(QStringLiteral("10:00:00"))}});
        payOrder(10, 5, 1,
                 {{QStringLiteral("paymentType"), QStringLiteral("CARD")},
                  {QStringLiteral("paidAt"), yesterday(QStringLiteral("22:30:00"))}});
        payOrder(11, 0, 1, {}); // still open

        openCompleted();
        QCOMPARE(completed()->content(), CompletedOrdersScreen::Content::list);
        QCOMPARE(title(), QStringLiteral("Оплачені"));
        QCOMPARE(subtitle(),
                 QStringLiteral("Касова зміна · %1").arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
        // Groups by name (the unnamed one last), newest first inside a group.
        QCOMPARE(cardIds(), (QList<qint64>{d.id, c.id, a.id, b.id, e.id}));
        const auto money = [](qint64 kopecks) { return formatCompletedKopecks(kopecks) + QStringLiteral(" ₴"); };
        QCOMPARE(sectionTitles(),
                 (QStringList{QStringLiteral("Безготівковий розрахунок · 1 = ") + money(d.totalKopecks),
                              QStringLiteral("Готівка · 2 = ") + money(a.totalKopecks + c.totalKopecks),
                              QStringLiteral("Платіжна картка · 1 = ") + money(b.totalKopecks),
                              QStringLiteral("Без назви · 1 = ") + money(e.totalKopecks)}));
        // Five orders make up the shift. Yesterday's payment and the open order must not appear in
        // the sum.
        const qint64 shift = a.totalKopecks + b.totalKopecks + c.totalKopecks + d.totalKopecks + e.totalKopecks;
        QCOMPARE(find<QLabel>(QStringLiteral("completed_total"))->text(),
                 formatCompletedKopecks(shift, true) + QStringLiteral(" ₴"));

        // Index 1 is the first card of the cash section, order c at table 21; the indexes 3 and 4
        // used below are card payment b and the unnamed e.
        CompletedOrderCard* cashCard = cards().at(1);
        QCOMPARE(cashCard->title(), QStringLiteral("№ %1").arg(c.number));
        QCOMPARE(cashCard->meta(), QStringLiteral("Стіл 21 · 13:05 · Готівка"));
        QVERIFY(cashCard->receipt().startsWith(QStringLiteral("док. № %1 · чек ККМ № ").arg(c.receiptNumber)));
        QCOMPARE(cashCard->amount(), money(c.totalKopecks));
        QVERIFY(cashCard->isCash());
        QVERIFY(!cards().at(3)->isCash());
        QCOMPARE(cards().at(3)->meta(), QStringLiteral("Стіл 5 · 12:40 · Платіжна картка"));
        // Without a payment name the line ends after the time and leaves no trailing separator.
        QCOMPARE(cards().at(4)->meta(), QStringLiteral("Стіл 9 · 10:00"));
        QCOMPARE(cashCard->accessibleName(), QStringLiteral("№ %1").arg(c.number));
    }

    void completedChipsFilterWithCounts()
    {
        // Creates no orders of its own and works on the shift left by the grouping test.
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        openCompleted();
        QString checked;
        // The first chip counts 5 while the named ones add up to 1 + 2 + 1 = 4. The missing one is
        // the payment without a name, which gets no chip of its own.
        QCOMPARE(chipTexts(&checked),
                 (QStringList{QStringLiteral("Всі · 5"), QStringLiteral("Безготівковий розрахунок · 1"),
                              QStringLiteral("Готівка · 2"), QStringLiteral("Платіжна картка · 1")}));
        QCOMPARE(checked, QStringLiteral("Всі · 5"));
        const QString total = find<QLabel>(QStringLiteral("completed_total"))->text();
        click(QStringLiteral("completed_chip_2"));
        QCOMPARE(cards().size(), 2);
        for (CompletedOrderCard* card : cards())
            QVERIFY(card->meta().endsWith(QStringLiteral("Готівка")));
        chipTexts(&checked);
        QCOMPARE(checked, QStringLiteral("Готівка · 2"));
        // The shift total stays the whole shift's.
        QCOMPARE(find<QLabel>(QStringLiteral("completed_total"))->text(), total);
        click(QStringLiteral("completed_chip_all"));
        QCOMPARE(cards().size(), 5);
    }

    void completedSearchByTableNumberAndSum()
    {
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        openCompleted();
        auto* edit = find<QLineEdit>(QStringLiteral("completed_search_text"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Номер столу"));
        // The paid orders are at tables 3, 5, 8, 9 and 21, so the digit 2 leaves just table 21.
        typeSearch(QStringLiteral("2"));
        QCOMPARE(cards().size(), 1);
        QCOMPARE(cards().first()->meta().left(8), QStringLiteral("Стіл 21 "));

        // Another mode starts from an empty query.
        click(QStringLiteral("completed_search_number"));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->placeholderText(), QStringLiteral("Документ / чек"));
        QCOMPARE(cards().size(), 5);
        const CompletedOrderCard* card = cards().at(3);
        const QString number = card->order().receiptNumberKkm.value_or(QString());
        typeSearch(number);
        // At least one, and not exactly one, because other documents or receipts may contain the
        // same digits. The card that supplied the number must be among the results.
        QVERIFY(cards().size() >= 1);
        QVERIFY(cardIds().contains(card->order().id));

        click(QStringLiteral("completed_search_sum"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Сума від…"));
        QList<qint64> totals;
        // Takes the totals from the screen's full list of orders and not from the visible cards,
        // so the expected result does not depend on the filter being tested.
        for (const Order& o : completed()->orders())
            totals.append(completedOrderTotalKopecks(o));
        std::sort(totals.begin(), totals.end(), std::greater<>());
        // "from" the second largest total, typed with a comma: the two largest stay.
        const qint64 bound = totals.at(1);
        // The remainder is padded to two digits: 12305 kopecks become "123,05". Without the
        // padding they would read "123,5", which is a larger amount.
        typeSearch(QStringLiteral("%1,%2").arg(bound / 100).arg(bound % 100, 2, 10, QLatin1Char('0')));
        // Counts the matches instead of expecting 2, since a third order whose total equals the
        // bound would rightly stay in the list too.
        QCOMPARE(cards().size(),
                 int(std::count_if(totals.cbegin(), totals.cend(), [bound](qint64 t) { return t >= bound; })));
        for (const CompletedOrderCard* c : cards())
            QVERIFY(completedOrderTotalKopecks(c->order()) >= bound);

        typeSearch(QStringLiteral("999999"));
        QCOMPARE(completed()->content(), CompletedOrdersScreen::Content::nothingFound);
        auto* message = find<StateMessage>(QStringLiteral("completed_message"));
        QVERIFY(message->isVisible());
        QCOMPARE(message->title(), QStringLiteral("Нічого не знайдено"));
        QCOMPARE(message->text(), QStringLiteral("Змініть фільтр або пошуковий запит"));
        // The search row stays to change the query.
        QVERIFY(edit->isVisible());
        // Clearing the query has to bring back the five cards, which shows that the message state
        // is left again without a reload.
        click(QStringLiteral("v2_search_clear"));
        QCOMPARE(cards().size(), 5);
    }

    void completedStates()
    {
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        // Loading: the list answers slowly.
        QVERIFY(control().injectFault({{QStringLiteral("path"), QStringLiteral("order/getList")},
                                       {QStringLiteral("delayMs"), 1500},
                                       {QStringLiteral("times"), 1}}) > 0);
        // Opens the page directly, because openCompleted would wait until the loading state under
        // test was over. The delay applies to one request only.
        nav()->pushNamed(Routes::completed);
        QCOMPARE(completed()->content(), CompletedOrdersScreen::Content::loading);
        QVERIFY(find<BusyIndicator>(QStringLiteral("busy_indicator"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(completed()->content(), CompletedOrdersScreen::Content::list, 10000);

        // Error: no answer and no readable copy on the terminal.
        QVERIFY(control().injectFault({{QStringLiteral("path"), QStringLiteral("order/getList")},
                                       {QStringLiteral("status"), 503},
                                       {QStringLiteral("times"), -1}}) > 0);
        // The stored copy is spoiled after the fault is set and before the reload. With a readable
        // copy the screen would have something to show, and the error state would not be reached.
        OrderCacheStore::saveOrders(QStringLiteral("{broken"));
        click(QStringLiteral("completed_reload"));
        QTRY_COMPARE_WITH_TIMEOUT(completed()->content(), CompletedOrdersScreen::Content::error, 10000);
        auto* message = find<StateMessage>(QStringLiteral("completed_message"));
        QCOMPARE(message->title(), QStringLiteral("Не вдалося завантажити оплачені замовлення"));
        QCOMPARE(message->text(), QStringLiteral("Перевірте з’єднання та спробуйте ще раз"));
        auto* retry = find(QStringLiteral("completed_retry"));
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Повторити"));
        QVERIFY(EventLog::instance()
                    .bufferedLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("completed orders load error")));
        // The fault was set to repeat without limit, so it has to be removed before the retry;
        // otherwise the retry and later tests would fail as well.
        QVERIFY(control().clearFaults());
        click(QStringLiteral("completed_retry"));
        QTRY_COMPARE_WITH_TIMEOUT(completed()->content(), CompletedOrdersScreen::Content::list, 10000);
        QCOMPARE(cards().size(), 5);

        // The selected payment type is gone after a reload: "Всі" again. The shift moves on to
        // yesterday, where only a card payment was taken.
        click(QStringLiteral("completed_chip_1"));
        // Chip 1 is the cashless type with its single order. Yesterday's shift has no such
        // payment, which is what makes the selection disappear.
        QCOMPARE(cards().size(), 1);
        QCOMPARE(
            control()
                .post(QStringLiteral("cash-date"), {{QStringLiteral("date"), yesterday(QStringLiteral("08:00:00"))}})
                .status,
            200);
        // The terminal keeps its own copy of the cash date, so it has to fetch the new one before
        // the reload; the list would otherwise be asked for the old shift.
        test::waitFor(ReferenceRepository::instance().fetchCash());
        click(QStringLiteral("completed_reload"));
        QTRY_COMPARE_WITH_TIMEOUT(completed()->content(), CompletedOrdersScreen::Content::list, 10000);
        QCOMPARE(completed()->selectedPaymentType(), QString());
        QString checked;
        QCOMPARE(chipTexts(&checked), (QStringList{QStringLiteral("Всі · 1"), QStringLiteral("Платіжна картка · 1")}));
        QCOMPARE(checked, QStringLiteral("Всі · 1"));

        // Empty: a shift with no payments yet.
        QCOMPARE(
            control()
                .post(QStringLiteral("cash-date"), {{QStringLiteral("date"), QStringLiteral("2020-01-06T08:00:00")}})
                .status,
            200);
        test::waitFor(ReferenceRepository::instance().fetchCash());
        click(QStringLiteral("completed_reload"));
        QTRY_COMPARE_WITH_TIMEOUT(completed()->content(), CompletedOrdersScreen::Content::empty, 10000);
        // The same message widget that showed the error now carries the text for an empty shift,
        // so the pointer from above still applies.
        QCOMPARE(message->title(), QStringLiteral("Немає оплачених замовлень"));
        QCOMPARE(message->text(), QStringLiteral("За поточну касову зміну оплат ще немає"));
        QCOMPARE(subtitle(), QStringLiteral("Касова зміна · 06.01.2020"));
        QCOMPARE(find<QLabel>(QStringLiteral("completed_total"))->text(), QStringLiteral("0 ₴"));

        // Moves the shift back to today. The tests below expect to find the five paid orders
        // again.
        QCOMPARE(control()
                     .post(QStringLiteral("cash-date"), {{QStringLiteral("date"), today(QStringLiteral("08:00:00"))}})
                     .status,
                 200);
        test::waitFor(ReferenceRepository::instance().fetchCash());
    }

    void paidOrderTappedWhileAnotherHasUnsavedChangesOffersReturnOrDiscard_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("Повернутись") << false;
        QTest::newRow("Відкинути") << true;
    }
    void paidOrderTappedWhileAnotherHasUnsavedChangesOffersReturnOrDiscard()
    {
        QFETCH(bool, discard);
        backToTables();
        openCompleted();
        QCOMPARE(completed()->content(), CompletedOrdersScreen::Content::list);
        // A copy of the order, so it stays valid when the page and its cards go away. Index 2 is
        // the earlier cash payment, at table 3.
        const Order chosen = cards().at(2)->order();
        // An order with a dish the waiter has not saved, left in the session.
        OrderSession& session = OrderSession::instance();
        const QString held = leaveUnsavedOrderInSession();
        QVERIFY(!held.isEmpty());

        PresentationTestHook::reset();
        click(QStringLiteral("completed_order_%1").arg(chosen.id));
        QAbstractButton* answer = nullptr;
        // The assignment sits inside the repeated condition, so the button is kept as soon as it
        // appears and can be clicked afterwards. The dialog uses the same button names as the one
        // on the tables screen.
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer = app_->findChild<QAbstractButton*>(discard ? QStringLiteral("tables_unsaved_discard")
                                                                : QStringLiteral("tables_unsaved_return"))) != nullptr,
            10000);
        // The text has to name table 6, the order with the changes, and not the table of the paid
        // order that was tapped.
        QCOMPARE(PresentationTestHook::presented().last().text,
                 QStringLiteral("Є незбережені зміни замовлення (стіл 6). Повернутись до нього чи відкинути зміни?"));
        QTest::mouseClick(answer, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::order, 10000);
        // Discarding opens the tapped order, which is complete and unchanged. Returning drops the
        // tap and shows the held order with its unsaved dish.
        if (discard) {
            QCOMPARE(session.active()->id, chosen.id);
            QVERIFY(session.active()->isComplete);
            QVERIFY(!session.isDirty());
        } else {
            QCOMPARE(*session.active()->guidClient, held);
            QCOMPARE(session.active()->dishes.size(), 1);
            QVERIFY(session.isDirty());
        }
        backToTables();
    }

    void completedOrderOpensInTheOrderScreen()
    {
        nav()->pushNamedAndRemoveUntil(Routes::tables, QVariant());
        openCompleted();
        QCOMPARE(completed()->content(), CompletedOrdersScreen::Content::list);
        const Order chosen = cards().at(2)->order();

        click(QStringLiteral("completed_order_%1").arg(chosen.id));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::order, 10000);
        QCOMPARE(OrderSession::instance().active()->id, chosen.id);
        QVERIFY(OrderSession::instance().active()->isComplete);
        const auto opened = Navigator::routeArgument(nav()->currentPage()).value<OrderDetails>();
        QCOMPARE(opened.id, chosen.id);
        QVERIFY(opened.paidAt.has_value());
        QVERIFY(nav()->maybePop());
        // The order was opened on top of the list, so going back leads there and not to the
        // tables.
        QCOMPARE(nav()->currentRouteName(), Routes::completed);
        test::waitFor(OrderSession::instance().discard());

        // An order the server no longer gives: the error dialog.
        PresentationTestHook::reset();
        // Queues an empty answer for the next overlay, so the error dialog expected below does not
        // wait for a click.
        PresentationTestHook::answerNext(QVariant());
        const PaidOrder late = payOrder(6, 1, 1,
                                        {{QStringLiteral("paymentType"), QStringLiteral("CARD")},
                                         {QStringLiteral("paidAt"), today(QStringLiteral("14:00:00"))}});
        click(QStringLiteral("completed_reload"));
        // The card has to be on screen before the fault is set, so the failure hits the opening of
        // the order and not the list.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("completed_order_%1").arg(late.id)), 10000);
        QVERIFY(control().injectFault({{QStringLiteral("path"), QStringLiteral("order/byId/*")},
                                       {QStringLiteral("status"), 500},
                                       {QStringLiteral("times"), -1}}) > 0);
        // The tables screen below keeps the cache current from live events; without a cached copy
        // the order has to come from the server, which now fails.
        DataManager::removeOrderDetailsFromCache(late.id);
        click(QStringLiteral("completed_order_%1").arg(late.id));
        QTRY_VERIFY(!PresentationTestHook::presented().isEmpty());
        QCOMPARE(PresentationTestHook::presented().last().title, QStringLiteral("Помилка"));
        QCOMPARE(PresentationTestHook::presented().last().text, QStringLiteral("Не вдалося відкрити замовлення"));
        // The screen must leave its opening state after the failure, and the next check shows that
        // no half-opened order page was put on the stack.
        QTRY_VERIFY(!completed()->isOpening());
        QCOMPARE(nav()->currentRouteName(), Routes::completed);
        QVERIFY(control().clearFaults());
        // The late payment adds one to the five orders of the shift.
        QCOMPARE(chipTexts().first(), QStringLiteral("Всі · 6"));
    }

    // PNGs of every wizard step and of the completed orders in both palettes and both window
    // sizes, when ZARN_SCREENSHOTS names a folder.
    void screenshots()
    {
        if (qEnvironmentVariable("ZARN_SCREENSHOTS").isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        setWizardSettings(true, true, true, true, QString());
        const QList<QSize> sizes = {QSize(1280, 800), QSize(600, 900)};
        // Two sizes and two palettes give four passes with ten pictures each. Every pass begins a
        // new order and walks the wizard again, so no input carries over from the one before.
        for (const QSize& size : sizes) {
            for (const bool dark : {false, true}) {
                themeNotifier().setValue(
                    AppThemeSettings{dark ? AppThemeMode::dark : AppThemeMode::light, AppAccentColor::terracotta});
                app_->resize(size);
                backToTables();
                startNewOrder();
                QTRY_VERIFY(find(QStringLiteral("v2_key_7")) && find(QStringLiteral("v2_key_7"))->isVisible());
                shot(QStringLiteral("wizard_table_empty"));
                typeDigits(QStringLiteral("15"));
                shot(QStringLiteral("wizard_table_unknown"));
                typeDigits(QStringLiteral("<<7"));
                shot(QStringLiteral("wizard_table"));
                click(QStringLiteral("wizard_next"));
                QTRY_COMPARE(nav()->currentRouteName(), Routes::guestsAmount);
                typeDigits(QStringLiteral("4"));
                shot(QStringLiteral("wizard_guests"));
                click(QStringLiteral("wizard_next"));
                QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
                shot(QStringLiteral("wizard_order_type"));
                click(QStringLiteral("wizard_option_1"));
                QTRY_COMPARE(nav()->currentRouteName(), Routes::guestType);
                shot(QStringLiteral("wizard_guest_type"));
                // Goes back one step to picture the order type with its chosen option marked, a
                // state that the forward walk never shows.
                click(QStringLiteral("wizard_back"));
                QTRY_COMPARE(nav()->currentRouteName(), Routes::orderType);
                shot(QStringLiteral("wizard_order_type_chosen"));

                backToTables();
                openCompleted();
                shot(QStringLiteral("completed"));
                click(QStringLiteral("completed_chip_2"));
                shot(QStringLiteral("completed_filtered"));
                // The payment filter is lifted before the search, so the "nothing found" picture
                // comes from the sum alone.
                click(QStringLiteral("completed_chip_all"));
                click(QStringLiteral("completed_search_sum"));
                typeSearch(QStringLiteral("999999"));
                shot(QStringLiteral("completed_nothing_found"));
            }
        }
        // Restores the palette and size set in initTestCase, so the window ends as it began.
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        app_->resize(1280, 800);
    }
};

// Provides a main function with a widget application. The moc output is included right after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestWizardAndCompleted)
#include "tst_wizard_and_completed.moc"
