/*
 * Checks the rule functions for stamps, the excise bar, transfers and discounts by calling them
 * directly, and drives the stamp dialogs through real widgets with simulated clicks and key
 * presses. One application window is built in initTestCase and shared by the cases, and cleanup
 * closes the dialogs between them because widgets are looked up in whichever overlay is found
 * first. A dialog case starts the dialog's coroutine, which later drops its result into a shared
 * Outcome, then finds widgets by object name, acts on them and polls until the result or an error
 * appears. Scanner timing comes from the now_ counter, not the real clock, so key gaps are exact.
 */
#include "core/prefs.h"
#include "network/api_errors.h"
#include "network/excise_bar_service.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/workflows/discount_rules.h"
#include "ui/workflows/excise_dialogs.h"
#include "ui/workflows/excise_rules.h"
#include "ui/workflows/scanner_wedge.h"
#include "ui/workflows/transfer_rules.h"
#include "ui/workflows/workflow_format.h"
#include "ui/workflows/workflow_widgets.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace zarn;

namespace {

// Result slot shared by a test body and the coroutine that waits for a dialog. The done flag is
// separate from value because a cancelled dialog also finishes with an empty optional: done true
// with no value means cancelled, done false means still open.
template <typename T> struct Outcome
{
    bool done = false;
    T value{};
};

// Both parameters are taken by value, so the coroutine frame owns the task and a share of the
// outcome. A test function that returns early on a failed check therefore leaves nothing dangling
// when the dialog finishes later.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    T value = co_await std::move(task);
    // The value is stored before done is raised, so whoever sees done can read value.
    out->value = value;
    out->done = true;
}

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    // The task returned by keep is dropped on purpose: a QCoro::Task starts running at once and
    // its coroutine goes on after the Task object is gone. The caller follows progress through the
    // returned Outcome alone.
    keep(std::move(task), out);
    return out;
}

// A validator that refuses the stamps it is given and records every stamp it was asked about.
struct ValidatorScript
{
    // Keyed by the exact text the dialog hands to the validator. The dialogs upper-case a stamp
    // before asking, so keys must be written in upper case even when a test types lower case.
    QHash<QString, QString> refusals;
    QStringList asked;
};

// The script comes in by value as a shared pointer, because coroutine parameters are copied into
// the frame while references would not be kept alive. An empty optional means the stamp is
// accepted; otherwise the text is the refusal to show.
QCoro::Task<std::optional<QString>> scriptedCheck(std::shared_ptr<ValidatorScript> script, QString mark)
{
    // Recorded before the verdict, so refused stamps appear in the list too and tests can check
    // both which stamps were asked about and in what order.
    script->asked.append(mark);
    co_return script->refusals.contains(mark) ? std::optional<QString>(script->refusals.value(mark)) : std::nullopt;
}

ExciseMarkValidator validatorOf(std::shared_ptr<ValidatorScript> script)
{
    // The lambda holds its own share of the script, so a dialog that outlives the test body can
    // still call it. It forwards to a free coroutine instead of being one itself, since a
    // coroutine lambda's captures live in the lambda object and not in the coroutine frame.
    return [script](QString mark) { return scriptedCheck(script, std::move(mark)); };
}

// The id becomes the line's guidIdentifier, the key that staging calls and payloads use. The sum
// follows from a fixed price of 100, so a quantity of 0.5 gives 50. Lines count as printed unless
// a test says otherwise, because unprinted ones cannot be staged.
OrderDish dish(const QString& id, double quantity, bool printed = true)
{
    OrderDish d;
    d.name = QStringLiteral("Страва %1").arg(id);
    d.guidIdentifier = id;
    d.quantity = quantity;
    d.price = 100;
    d.sum = 100 * quantity;
    d.printed = printed;
    return d;
}

OrderDetails orderWith(const QList<OrderDish>& dishes)
{
    OrderDetails o;
    o.id = 10;
    o.guid = QStringLiteral("source");
    for (const OrderDish& d : dishes)
        o.dishes.append(d);
    return o;
}

// The defaults make an order that can receive lines: a non-blank guid, not printed and not waiting
// for sync. Tests then spoil one property at a time.
OrderDetails tableOrder(qint64 id, int table, const QString& guid = QStringLiteral("g"))
{
    OrderDetails o;
    o.id = id;
    o.guid = guid;
    o.table.number = table;
    return o;
}

// The name doubles as the guid, so tests need only one string to tie an order's discount to its
// type. Whether it is a markup is carried by the condition text, not by a flag.
DiscountMarkupType type(const QString& name, bool markup, bool adjustable, bool sum = false, double percent = 10)
{
    DiscountMarkupType t;
    t.name = name;
    t.guid = name;
    t.percent = percent;
    t.condition = markup ? QStringLiteral("Наценка") : QStringLiteral("Скидка");
    t.isAdjustable = adjustable;
    t.isSumDiscount = sum;
    return t;
}

} // namespace

// The rules of the order side workflows (stamps, the excise bar, transfer staging, discounts) and
// the stamp dialogs driven as a waiter does, with a scripted validator in place of the server.
class TestWorkflowRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Declared after dir_, so it would be destroyed first, while the temporary directory still
    // exists. cleanupTestCase normally drops it earlier.
    std::unique_ptr<MyApp> app_;
    // Fake time in milliseconds, read by the scanner wedge through the clock set in initTestCase.
    // It moves only in typeKeys, so a slow machine cannot turn a scan into typing.
    qint64 now_ = 1000;

    V2DialogOverlay* overlay() const { return app_->findChild<V2DialogOverlay*>(); }
    // Gives null both when no dialog is open and when the open one has no such widget. That lets a
    // case poll with QTRY_VERIFY until a dialog is built, and also assert that a row or field was
    // not created.
    template <typename T = QAbstractButton> T* inOverlay(const QString& name)
    {
        V2DialogOverlay* o = overlay();
        return o ? o->findChild<T*>(name) : nullptr;
    }

    // Types into the field one key at a time, the given milliseconds apart, then Enter.
    void typeKeys(QLineEdit* field, const QString& text, int gapMs, bool enter)
    {
        now_ += 1000; // whatever was typed before is long past
        for (const QChar ch : text) {
            // The clock moves before the key is sent, so the wedge reads the new time while
            // handling that key. With a gap of 3 a 13-digit code spans 36 ms from first to last
            // key.
            now_ += gapMs;
            // Characters outside Latin-1 would turn into a zero byte here, so this helper suits
            // the digits and Latin letters of codes, not Cyrillic text.
            QTest::keyClick(field, ch.toLatin1());
        }
        if (enter) {
            // Enter comes after the same gap as the other keys, as a scanner sends it, so it
            // belongs to the burst.
            now_ += gapMs;
            QTest::keyClick(field, Qt::Key_Return);
        }
    }

private Q_SLOTS:
    // Order matters: the temporary directory and the fake platform are in place before preferences
    // are loaded, and hooks, theme and clock are set before the window is built on them. Waiting
    // for the registration route ensures start-up navigation is over before the first dialog
    // opens.
    void initTestCase()
    {
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        SessionServices::hooks() = {};
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        // The lambda reads the member at each call, so later changes made by typeKeys are seen
        // without setting the clock again.
        ScannerWedge::clock() = [this]() { return now_; };
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        QTRY_COMPARE(app_->navigator()->currentRouteName(), Routes::registration);
    }

    // Qt Test calls this before each case and each data row, so presentation state recorded by one
    // row does not reach the next.
    void init() { PresentationTestHook::reset(); }

    void cleanup()
    {
        // No dialog of one case stays over the next.
        closeAllV2Overlays();
        // The overlay object can outlive the close call by a few turns of the event loop. Without
        // this wait the next case could find the old form by name and act on it.
        QTRY_VERIFY(!overlay());
    }

    void cleanupTestCase()
    {
        // The window goes before the preferences are reset, so no widget is left running on
        // preferences that were cleared under it.
        app_.reset();
        Prefs::resetForTest();
    }

    // ---- Stamp and bottle formats ----

    void stampAndBottleFormats_data()
    {
        // The rows stand on both sides of each limit. A stamp is four Latin letters and six digits
        // in either case, so ABC1234567 fails although it also has ten characters. A bottle code
        // is 6 to 14 digits, hence the pairs 5 and 6, 14 and 15.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stamp");
        QTest::addColumn<bool>("bottle");
        QTest::newRow("lower-case stamp") << "abcd123456" << true << false;
        QTest::newRow("three letters") << "ABC1234567" << false << false;
        QTest::newRow("five digits") << "ABCD12345" << false << false;
        QTest::newRow("cyrillic letters") << QStringLiteral("АБВГ123456") << false << false;
        QTest::newRow("bottle of 5") << "12345" << false << false;
        QTest::newRow("bottle of 6") << "123456" << false << true;
        QTest::newRow("bottle of 14") << "12345678901234" << false << true;
        QTest::newRow("bottle of 15") << "123456789012345" << false << false;
    }

    void stampAndBottleFormats()
    {
        QFETCH(QString, text);
        QFETCH(bool, stamp);
        QFETCH(bool, bottle);
        // Both predicates run on each row, which also shows that no sample passes as both. The
        // stamp-plus-bottle dialog depends on this to send a scan to the right field.
        QCOMPARE(excise::isExciseMark(text), stamp);
        QCOMPARE(excise::isBottleBarcode(text), bottle);
    }

    void removalStampsAreNormalisedOnce()
    {
        // Trimming and upper-casing come before duplicates are dropped: " abcd123456 " and
        // "ABCD123456" become one stamp, kept at its first position, and the empty entry
        // disappears.
        QCOMPARE(excise::normalizeExciseRemovalBarcodes({QStringLiteral(" abcd123456 "), QStringLiteral(""),
                                                         QStringLiteral("ABCD123456"), QStringLiteral("wxyz000001")}),
                 QStringList({QStringLiteral("ABCD123456"), QStringLiteral("WXYZ000001")}));
    }

    void multiStampChecksInOrder_data()
    {
        // The rows fix which error wins. An empty field would also fail the format check, yet it
        // gets its own message. Repeats and clashes with other lines are found regardless of case,
        // so "used000001" is matched against USED000001 and reported in upper case.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty field") << QStringList{"ABCD123456", ""}
                                     << QStringLiteral("Заповніть усі поля акцизних марок");
        QTest::newRow("bad format") << QStringList{"ABCD123456", "AB12"} << excise::kFormatError;
        QTest::newRow("repeated in other case")
            << QStringList{"abcd123456", "ABCD123456"} << QStringLiteral("Марки повторюються");
        QTest::newRow("taken by another line")
            << QStringList{"ABCD123456", "used000001"} << QStringLiteral("Марка вже є в замовленні: USED000001");
        QTest::newRow("fine") << QStringList{"ABCD123456", "ABCD123457"} << QString();
    }

    void multiStampChecksInOrder()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        // No error comes back as an empty optional, turned into an empty string here so that the
        // "fine" row can share the text column.
        QCOMPARE(excise::multiMarkError(values, {QStringLiteral("USED000001")}).value_or(QString()), error);
    }

    void removalRequestThatCannotBeMet()
    {
        // The arguments are the number to remove and the number of unique stamps available. A
        // negative number is refused as invalid, 3 out of 2 as impossible, and 2 out of 2 is
        // allowed because taking everything is a valid request.
        QVERIFY(excise::removalImpossibleText(-1, 2)->startsWith(QStringLiteral("Некоректна кількість марок")));
        QCOMPARE(*excise::removalImpossibleText(3, 2),
                 QStringLiteral("Неможливо зняти рівно 3 марок: у позиції доступно лише 2 унікальних. Скасуйте дію та "
                                "оновіть замовлення."));
        QVERIFY(!excise::removalImpossibleText(2, 2));
    }

    // ---- The excise bar's texts and filters ----

    void barTableLabel_data()
    {
        // The label comes from the first source that has text: the full number, then the table
        // name, then the numeric value. The first two rows fill later sources as well, to prove
        // the precedence. Texts are trimmed, and a number shows two decimals only when it has a
        // fraction: 7 but 7.50.
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("label");
        QTest::newRow("full number") << " 12A "
                                     << "Тераса" << 12.0 << "12A";
        QTest::newRow("name") << "" << QStringLiteral(" Тераса ") << 12.0 << QStringLiteral("Тераса");
        QTest::newRow("whole number") << ""
                                      << "" << 7.0 << "7";
        QTest::newRow("fraction") << ""
                                  << "" << 7.5 << "7.50";
    }

    void barTableLabel()
    {
        QFETCH(QString, full);
        QFETCH(QString, name);
        QFETCH(double, number);
        QFETCH(QString, label);
        ExciseBarOrder o;
        o.fullTableNumber = full;
        o.tableName = name;
        o.tableNumber = number;
        QCOMPARE(excise::tableLabel(o), label);
        // An order with nothing filled in gets a dash, so the label is not left blank.
        QCOMPARE(excise::tableLabel(ExciseBarOrder{}), QStringLiteral("—"));
    }

    void barTimeAndTotal()
    {
        // A full timestamp is cut to day, month, hours and minutes, while a text that is not one,
        // such as a bare "19:05", is shown as it came.
        QCOMPARE(excise::createdTimeText(QStringLiteral("2026-03-14T19:05:33")), QStringLiteral("14.03 19:05"));
        QCOMPARE(excise::createdTimeText(QStringLiteral("19:05")), QStringLiteral("19:05"));
        ExciseBarOrder o;
        o.sum = 0.1;
        o.serviceFee = 0.2;
        // Kopecks, not binary fractions: 0.1 + 0.2 is 0.30 exactly.
        QCOMPARE(excise::orderTotalText(o), QStringLiteral("0.30 ₴"));
    }

    void barLineSubtitle()
    {
        ExciseBarOrderLine line;
        line.guidIdentifier = QStringLiteral("l1");
        line.requestExciseMarkBarcode = true;
        QCOMPARE(excise::lineSubtitle(line), QStringLiteral("Акцизну марку ще не додано"));
        line.requestExciseMarkBarcode = false;
        QCOMPARE(excise::lineSubtitle(line), QStringLiteral("Порційний облік · марку ще не додано"));
        // Stamps are matched to the line by guidIdentifier, so the one belonging to "other" is
        // left out and the two for l1 are joined in their stored order.
        line.marks = {{QStringLiteral("l1"), QStringLiteral("ABCD123456")},
                      {QStringLiteral("other"), QStringLiteral("X")},
                      {QStringLiteral("l1"), QStringLiteral("ABCD123457")}};
        QCOMPARE(excise::lineSubtitle(line), QStringLiteral("Порційний облік · ABCD123456, ABCD123457"));
    }

    void barEmployeeFilterOptions()
    {
        ExciseBarOrder a;
        a.employeeName = QStringLiteral("Петро");
        ExciseBarOrder b;
        b.employeeName = QStringLiteral("Анна");
        // Without the on-shift list the orders' waiters stand in, sorted; a chosen name that left
        // the list stays right after "all".
        QCOMPARE(excise::employeeFilterOptions({}, {a, b, a}, QStringLiteral("Ірина")),
                 QStringList(
                     {excise::kAllWaiters, QStringLiteral("Ірина"), QStringLiteral("Анна"), QStringLiteral("Петро")}));
        // Once an on-shift list is given, it replaces the names taken from orders: Петро has an
        // order here but is not offered.
        QCOMPARE(excise::employeeFilterOptions({QStringLiteral("Олег")}, {a}, std::nullopt),
                 QStringList({excise::kAllWaiters, QStringLiteral("Олег")}));
        QCOMPARE(excise::visibleOrders({a, b}, QStringLiteral("Анна"), QString()).size(), 1);
    }

    void barFailureTexts_data()
    {
        // An int picks the exception type because the test has to build and pass the concrete type
        // itself. The opening flag changes the text only between the two 403 rows, where the same
        // refusal is worded for adding or for cancelling a stamp.
        QTest::addColumn<int>("kind"); // 0 conflict, 1 validation, 2 excise-bar HTTP, 3 other
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("opening");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed") << 0 << "ORDER_CLOSED" << 409 << true
                                << QStringLiteral("Замовлення вже оплачено/проведено");
        QTest::newRow("deleted") << 0 << "ORDER_DELETED" << 409 << true << QStringLiteral("Замовлення видалено");
        QTest::newRow("duplicate") << 0 << "DUPLICATE_SYNC" << 409 << true
                                   << QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
        QTest::newRow("validation") << 1 << "EXCISE_MARK_ALREADY_USED" << 400 << true
                                    << QStringLiteral("вже використана");
        QTest::newRow("forbidden to open")
            << 2 << "FORBIDDEN" << 403 << true << QStringLiteral("Недостатньо прав для додавання акцизної марки");
        QTest::newRow("forbidden to cancel")
            << 2 << "FORBIDDEN" << 403 << false << QStringLiteral("Недостатньо прав для видалення акцизної марки");
        QTest::newRow("transport") << 3 << "" << 0 << true << QStringLiteral("Не вдалося виконати");
    }

    void barFailureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(bool, opening);
        QFETCH(QString, text);
        if (kind == 0) {
            VersionConflictException e;
            e.code = code;
            QCOMPARE(excise::barFailureText(e, opening), text);
        } else if (kind == 1) {
            ApiValidationException e;
            e.code = code;
            // The expected text is also what goes in as the message: a validation error shows the
            // server's own words, while conflicts are translated from their code.
            e.message = text;
            QCOMPARE(excise::barFailureText(e, opening), text);
        } else if (kind == 2) {
            ExciseBarHttpException e;
            e.status = status;
            e.code = code;
            QCOMPARE(excise::barFailureText(e, opening), text);
        } else {
            QCOMPARE(excise::barFailureText(TransportException(QStringLiteral("no route")), opening), text);
        }
    }

    // ---- The scanner typed like a keyboard ----

    void scanBurstIsTellsApartFromTyping()
    {
        // The first burst has keys at 1000 to 1045, 5 ms apart, and ends at 1055. The letters
        // cycle through A to D, which gives ABCDABCDAB, four letters not being followed by digits,
        // so the buffer judges speed and length and leaves the code format to others.
        ScanBuffer buffer(80);
        for (int i = 0; i < 10; ++i)
            buffer.add(QString(QLatin1Char('A' + i % 4)), 1000 + i * 5);
        QCOMPARE(buffer.finish(1055).value_or(QString()), QStringLiteral("ABCDABCDAB"));
        // Keys a second apart are a person's.
        for (int i = 0; i < 10; ++i)
            buffer.add(QStringLiteral("1"), 5000 + i * 1000);
        // The last key came at 14000, only 50 ms before finish, so it is the second-long gaps
        // between keys that rule this out, not a late Enter.
        QVERIFY(!buffer.finish(14050));
        // A burst too short for any code is not a scan.
        buffer.add(QStringLiteral("12"), 20000);
        QVERIFY(!buffer.finish(20005));
    }

    // ---- The stamp-plus-bottle dialog ----

    void stampWithBottleShowsBothErrors_data()
    {
        // Form errors are gathered for both fields in one press instead of stopping at the first.
        // An empty expected text means the field shows no error, as for the valid bottle next to a
        // stamp already in the order.
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("bottle");
        QTest::addColumn<QString>("markError");
        QTest::addColumn<QString>("bottleError");
        QTest::newRow("bad both") << "ABC1"
                                  << "12a" << excise::kFormatError << excise::kBarcodeDigits;
        QTest::newRow("stamp in order") << "used000001"
                                        << "4820000000017" << excise::kMarkInOrder << QString();
        QTest::newRow("short bottle") << "ABCD123456"
                                      << "12345" << QString() << excise::kBarcodeDigits;
    }

    void stampWithBottleShowsBothErrors()
    {
        QFETCH(QString, mark);
        QFETCH(QString, bottle);
        QFETCH(QString, markError);
        QFETCH(QString, bottleError);
        auto script = std::make_shared<ValidatorScript>();
        auto dialog = start(showExciseWithBarcodeDialog(QStringLiteral("Горілка Хортиця 0,5"), validatorOf(script),
                                                        {QStringLiteral("USED000001")}));
        // The dialog is built asynchronously, so the form pointer is taken only after polling has
        // found it.
        QTRY_VERIFY(inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form")));
        auto* form = inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form"));
        form->markField()->setText(mark);
        form->bottleField()->setText(bottle);
        QTest::mouseClick(inOverlay(QStringLiteral("excise_ok")), Qt::LeftButton);
        QCOMPARE(form->markField()->error(), markError);
        QCOMPARE(form->bottleField()->error(), bottleError);
        // Local checks come first: while either field is wrong the validator is not called, which
        // spares the server a pointless request.
        QVERIFY(script->asked.isEmpty());
        // Typing clears only that field's error.
        form->markField()->setText(QStringLiteral("X"));
        QCOMPARE(form->markField()->error(), QString());
        QCOMPARE(form->bottleField()->error(), bottleError);
        // The dialog is left open here and closed by cleanup. Its coroutine may therefore finish
        // after this function has returned, which the shared Outcome allows for.
        QVERIFY(!dialog->done);
    }

    void stampWithBottleRefusedByValidatorStaysOpen()
    {
        auto script = std::make_shared<ValidatorScript>();
        script->refusals.insert(QStringLiteral("ABCD123456"), QStringLiteral("Марка вже використана"));
        auto dialog = start(showExciseWithBarcodeDialog(QStringLiteral("Горілка"), validatorOf(script), {}));
        QTRY_VERIFY(inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form")));
        auto* form = inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form"));
        form->markField()->setText(QStringLiteral("abcd123456"));
        form->bottleField()->setText(QStringLiteral(" 4820000000017 "));
        QTest::mouseClick(inOverlay(QStringLiteral("excise_ok")), Qt::LeftButton);
        // The refusal passes through a coroutine, so it is polled for, unlike the format errors,
        // which are compared right after the click.
        QTRY_COMPARE(form->markField()->error(), QStringLiteral("Марка вже використана"));
        QCOMPARE(script->asked, QStringList{QStringLiteral("ABCD123456")});
        // After a refusal the form must leave its busy state as well as stay open, or the waiter
        // could not correct the stamp and press OK again.
        QVERIFY(!dialog->done && !form->isBusy());
        form->markField()->setText(QStringLiteral("abcd123457"));
        QTest::mouseClick(inOverlay(QStringLiteral("excise_ok")), Qt::LeftButton);
        QTRY_VERIFY(dialog->done);
        // The result holds cleaned values: the bottle typed with spaces around it comes back
        // trimmed and the lower-case stamp in upper case.
        QVERIFY(dialog->value ==
                std::optional(ExciseWithBarcode{QStringLiteral("4820000000017"), QStringLiteral("ABCD123457")}));
    }

    void scannedCodesGoToTheirOwnFields()
    {
        auto script = std::make_shared<ValidatorScript>();
        auto dialog = start(showExciseWithBarcodeDialog(QStringLiteral("Горілка"), validatorOf(script), {}));
        QTRY_VERIFY(inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form")));
        auto* form = inOverlay<ExciseWithBarcodeForm>(QStringLiteral("excise_with_barcode_form"));
        // The bottle is scanned while the stamp field has the focus: it lands in the bottle field.
        typeKeys(form->markField()->lineEdit(), QStringLiteral("4820000000017"), 3, true);
        // The digits first went to the focused stamp field as ordinary keys, so recognising the
        // scan also has to take them out again. The Enter that ended the scan must not submit,
        // because the stamp is still missing.
        QCOMPARE(form->markField()->text(), QString());
        QCOMPARE(form->bottleField()->text(), QStringLiteral("4820000000017"));
        QVERIFY(!dialog->done);
        // Typed by hand, slowly, the stamp stays where it was typed; scanning it then submits.
        typeKeys(form->bottleField()->lineEdit(), QStringLiteral("12"), 400, false);
        QCOMPARE(form->bottleField()->text(), QStringLiteral("482000000001712"));
        // The slow keys left 15 digits, one more than a bottle code may have, so the field is put
        // right before the stamp is scanned. Otherwise the submit below would be refused.
        form->bottleField()->setText(QStringLiteral("4820000000017"));
        typeKeys(form->bottleField()->lineEdit(), QStringLiteral("WXYZ000001"), 3, true);
        QTRY_VERIFY(dialog->done);
        QVERIFY(dialog->value ==
                std::optional(ExciseWithBarcode{QStringLiteral("4820000000017"), QStringLiteral("WXYZ000001")}));
    }

    // ---- The multi-stamp dialog ----

    void multiStampChecksOnlyNewStamps()
    {
        auto script = std::make_shared<ValidatorScript>();
        // The arguments after the title are the line's own stamps, the number of fields, the
        // validator and the stamps used by other lines. The own stamp fills field 1 as it was
        // given, without upper-casing. Polling for field 3, the last one, means the earlier fields
        // exist too.
        auto dialog = start(showExciseMarkDialog(QStringLiteral("Коньяк"), {QStringLiteral("abcd000001")}, 3,
                                                 validatorOf(script), {QStringLiteral("TAKE000001")}));
        QTRY_VERIFY(inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_3")));
        QCOMPARE(inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_1"))->text(), QStringLiteral("abcd000001"));
        inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2"))->setText(QStringLiteral("take000001"));
        inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_3"))->setText(QStringLiteral("abcd000003"));
        QTest::mouseClick(inOverlay(QStringLiteral("excise_marks_ok")), Qt::LeftButton);
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("excise_marks_error"))->text(),
                 QStringLiteral("Марка вже є в замовленні: TAKE000001"));
        inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2"))->setText(QStringLiteral("abcd000002"));
        // Editing a field clears the shared error at once, without waiting for the next press of
        // OK.
        QVERIFY(inOverlay<QLabel>(QStringLiteral("excise_marks_error"))->text().isEmpty());
        QTest::mouseClick(inOverlay(QStringLiteral("excise_marks_ok")), Qt::LeftButton);
        QTRY_VERIFY(dialog->done);
        QCOMPARE(*dialog->value, QStringList({"ABCD000001", "ABCD000002", "ABCD000003"}));
        // The line's own stamp is not asked about again, the new ones in field order.
        QCOMPARE(script->asked, QStringList({"ABCD000002", "ABCD000003"}));
    }

    void multiStampFirstRefusalKeepsItOpen()
    {
        auto script = std::make_shared<ValidatorScript>();
        script->refusals.insert(QStringLiteral("ABCD000001"), QStringLiteral("Марку відхилено сервером"));
        // The second stamp would be refused as well, with a different text. Seeing the first text
        // and just one entry in asked proves that stamps are checked one after another and that
        // the first refusal stops the rest.
        script->refusals.insert(QStringLiteral("ABCD000002"), QStringLiteral("second"));
        auto dialog = start(showExciseMarkDialog(QStringLiteral("Коньяк"), {}, 2, validatorOf(script), {}));
        QTRY_VERIFY(inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2")));
        inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_1"))->setText(QStringLiteral("ABCD000001"));
        inOverlay<QLineEdit>(QStringLiteral("excise_marks_input_2"))->setText(QStringLiteral("ABCD000002"));
        QTest::mouseClick(inOverlay(QStringLiteral("excise_marks_ok")), Qt::LeftButton);
        QTRY_COMPARE(inOverlay<QLabel>(QStringLiteral("excise_marks_error"))->text(),
                     QStringLiteral("Марку відхилено сервером"));
        QCOMPARE(script->asked, QStringList{QStringLiteral("ABCD000001")});
        QVERIFY(!dialog->done);
    }

    // ---- The stamp-removal dialog ----

    void removalTicksExactlyTheCount()
    {
        // The numbers say that 1 portion stays and 2 stamps must go. Four entries hold three
        // different stamps once case is ignored, so the rows are numbered 0 to 2.
        auto dialog = start(showExciseMarksRemoveDialog({QStringLiteral("abcd000001"), QStringLiteral("ABCD000001"),
                                                         QStringLiteral("ABCD000002"), QStringLiteral("ABCD000003")},
                                                        1, 2));
        QTRY_VERIFY(inOverlay(QStringLiteral("excise_remove_row_2")));
        QVERIFY(!inOverlay(QStringLiteral("excise_remove_row_3"))); // the repeated stamp counts once
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("excise_remove_rule"))->text(),
                 QStringLiteral("Залишиться 1 од. Потрібно зняти рівно 2 марок."));
        auto* ok = inOverlay(QStringLiteral("excise_remove_ok"));
        QTest::mouseClick(inOverlay(QStringLiteral("excise_remove_row_2")), Qt::LeftButton);
        QVERIFY(!ok->isEnabled());
        QTest::mouseClick(inOverlay(QStringLiteral("excise_remove_row_0")), Qt::LeftButton);
        QVERIFY(ok->isEnabled());
        // With two rows ticked the remaining one is disabled, so the count cannot be exceeded. OK
        // is enabled at exactly two, not at one.
        QVERIFY(!inOverlay(QStringLiteral("excise_remove_row_1"))->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(dialog->done);
        // Stamps come back in the order they were ticked, row 2 before row 0, and not in list
        // order.
        QCOMPARE(*dialog->value, QStringList({"ABCD000003", "ABCD000001"}));
    }

    void removalWithTooFewStampsOffersNoList()
    {
        // Two spellings of one stamp leave a single unique one while 2 are needed, so a message
        // takes the place of the rows. OK stays disabled and the only way on is to cancel, which
        // finishes the dialog with no value.
        auto dialog =
            start(showExciseMarksRemoveDialog({QStringLiteral("ABCD000001"), QStringLiteral("abcd000001")}, 0, 2));
        QTRY_VERIFY(inOverlay<QLabel>(QStringLiteral("excise_remove_message")));
        QVERIFY(!inOverlay(QStringLiteral("excise_remove_row_0")));
        QVERIFY(!inOverlay(QStringLiteral("excise_remove_ok"))->isEnabled());
        QTest::mouseClick(inOverlay(QStringLiteral("excise_remove_cancel")), Qt::LeftButton);
        QTRY_VERIFY(dialog->done);
        QVERIFY(!dialog->value);
    }

    // ---- Transfer staging ----

    void stagingKeepsWithinRemaining()
    {
        OrderTransferStaging s(orderWith({dish(QStringLiteral("a"), 3), dish(QStringLiteral("b"), 1, false)}));
        // A copy of the line is enough for the checks below: staging does not change the line's
        // quantity but keeps the staged amounts apart, and remaining subtracts them.
        const OrderDish a = s.lines().at(0);
        QCOMPARE(s.stage(QStringLiteral("a"), 1), 1.0);
        QCOMPARE(s.remaining(a), 2.0);
        QCOMPARE(s.stage(QStringLiteral("a"), 5), 2.0); // clamped to what is left
        QCOMPARE(s.remaining(a), 0.0);
        QVERIFY(!s.canSelectSource(a));
        QCOMPARE(s.stage(QStringLiteral("b"), 1), 0.0); // not printed
        QVERIFY(!s.sourceEmpty());                      // the unprinted line stays
        // Both stage and unstage return what was really moved, not what was asked for. Staged 1
        // and then 2 of the 5 requested, the line has 3 to take back, and its entry goes away once
        // it reaches zero.
        QCOMPARE(s.unstage(QStringLiteral("a"), 3), 3.0);
        QVERIFY(s.stagedEntries().isEmpty());
    }

    void stagingEverythingEmptiesTheSource()
    {
        OrderTransferStaging s(orderWith({dish(QStringLiteral("a"), 2), dish(QStringLiteral("b"), 0.5)}));
        // The line is selected first to show that staging everything also drops the source
        // selection, which would otherwise point at a line with nothing left.
        s.toggleSource(s.lines().at(0));
        s.stageAllPrinted();
        QVERIFY(s.sourceEmpty());
        QVERIFY(s.sourceSelection().isEmpty());
        QCOMPARE(s.pendingLineCount(), 2);
        QCOMPARE(s.pendingQuantity(), 2.5);
        const Json payload = s.payloadLines();
        QCOMPARE(payload.size(), size_t(2));
        QCOMPARE(payload[1]["guidIdentifier"].get<std::string>(), std::string("b"));
        QCOMPARE(payload[1]["quantity"].get<double>(), 0.5);
        // Clearing the pending lines has to drop the target selection too, since the selected
        // entry no longer exists.
        s.toggleTarget(QStringLiteral("a"));
        s.clearPending();
        QVERIFY(s.targetSelection().isEmpty());
        QVERIFY(!s.hasPending());
    }

    // Ten portions of 0.1 are the whole line: the server gets 1, not 0.9999999999999999, and the line
    // has nothing left; portions add up as decimals and keep to the keypad's thousandths.
    void portionsAddUpToTheWholeLine_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("portion");
        QTest::addColumn<int>("times");
        QTest::newRow("ten of 0.1 from 1") << 1.0 << 0.1 << 10;
        QTest::newRow("three of 0.1 from 0.3") << 0.3 << 0.1 << 3;
        QTest::newRow("seven of 0.3 from 2.1") << 2.1 << 0.3 << 7;
        // Staging 0.333 leaves 0.0003, less than the smallest amount that can be entered, so the
        // rest goes along and the payload carries the full 0.3333 rather than 0.333.
        QTest::newRow("0.333 of a third of a kilo") << 0.3333 << 0.333 << 1;
    }

    void portionsAddUpToTheWholeLine()
    {
        QFETCH(double, quantity);
        QFETCH(double, portion);
        QFETCH(int, times);
        OrderTransferStaging s(orderWith({dish(QStringLiteral("a"), quantity)}));
        for (int i = 0; i < times; ++i)
            QVERIFY(s.stage(QStringLiteral("a"), portion) > 0);
        QCOMPARE(s.remaining(s.lines().at(0)), 0.0);
        QVERIFY(s.sourceEmpty());
        const Json payload = s.payloadLines();
        QCOMPARE(payload.size(), size_t(1));
        QCOMPARE(payload[0]["quantity"].get<double>(), quantity);
        // QCOMPARE on doubles tolerates tiny differences and would accept 0.9999999999999999 for
        // 1. Comparing the serialised text checks the exact number the server receives.
        QCOMPARE(payload[0]["quantity"].dump(), Json(quantity).dump());
    }

    void stagedAmountsKeepToThousandths()
    {
        OrderTransferStaging s(orderWith({dish(QStringLiteral("a"), 2)}));
        QCOMPARE(s.stage(QStringLiteral("a"), 0.1234), 0.123);
        QCOMPARE(s.stage(QStringLiteral("a"), 0.2), 0.2);
        // 0.1234 is cut to 0.123 and 0.2 is added, giving 0.323 out of 2, so 1.677 remains. The
        // text comparison also shows that no binary tail such as 0.32300000000000001 gets into the
        // payload.
        QCOMPARE(QString::fromStdString(s.payloadLines()[0]["quantity"].dump()), QStringLiteral("0.323"));
        QCOMPARE(s.remaining(s.lines().at(0)), 1.677);
        QCOMPARE(s.pendingQuantity(), 0.323);
        // Taking back all but a crumb below a gram takes back all of it.
        QCOMPARE(s.unstage(QStringLiteral("a"), 0.3229), 0.323);
        QVERIFY(s.stagedEntries().isEmpty());
    }

    void transferTargets()
    {
        OrderDetails printed = tableOrder(3, 5);
        printed.isPrinted = true;
        OrderDetails pending = tableOrder(4, 5);
        pending.syncPending = true;
        OrderDetails good = tableOrder(6, 5);
        OrderDetails unregistered = tableOrder(-1, 5);
        OrderDetails noGuid = tableOrder(7, 5, QStringLiteral(" "));
        // One order qualifies and each of the others fails for a single reason: printed, waiting
        // for sync, a negative id, a blank guid, or being the source order itself, which has id
        // 10.
        const QList<OrderDetails> orders{printed, pending, good, unregistered, noGuid, tableOrder(10, 5)};
        const QList<OrderDetails> valid = transfer::validExistingTransferTargetOrders(orders, 10, 5);
        QCOMPARE(valid.size(), 1);
        QCOMPARE(valid.first().id, qint64(6));
        // Orders that cannot take lines still keep their table occupied.
        QCOMPARE(transfer::occupyingOrders({printed, pending}, 5).size(), 2);
        QCOMPARE(transfer::tableStatus({printed, pending}, 10, 5), QStringLiteral("Тільки нове замовлення"));
        QCOMPARE(transfer::tableStatus({good, tableOrder(8, 5)}, 10, 5), QStringLiteral("2 доступні замовлення"));

        OrderTable free;
        free.number = 9;
        free.guid = QStringLiteral("t9");
        OrderTable freeNoGuid;
        freeNoGuid.number = 11;
        OrderTable busy;
        busy.number = 5;
        busy.guid = QStringLiteral("t5");
        const QList<OrderTable> tables{free, freeNoGuid, busy};
        // A new order needs a table that has a guid and no orders on it. The typed number is
        // trimmed, so " 9 " finds the free table; 11 has no guid and 5 is occupied.
        QCOMPARE(transfer::newOrderTableFor(tables, orders, QStringLiteral(" 9 "))->guid, QStringLiteral("t9"));
        QVERIFY(!transfer::newOrderTableFor(tables, orders, QStringLiteral("11")));
        QVERIFY(!transfer::newOrderTableFor(tables, orders, QStringLiteral("5")));
        QCOMPARE(transfer::visibleTables(tables, orders, QString()).size(), 1);
    }

    void stripeColours_data()
    {
        // Anything other than three numbers from 0 to 255 gives the fallback, and so does a colour
        // as close to white as 250,251,255. Spaces after the commas are accepted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        const QColor fallback(Qt::gray);
        QTest::newRow("red") << "200, 40, 40" << QColor(200, 40, 40);
        QTest::newRow("white") << "250,251,255" << fallback;
        QTest::newRow("out of range") << "256,0,0" << fallback;
        QTest::newRow("two numbers") << "10,20" << fallback;
        QTest::newRow("not a number") << "a,b,c" << fallback;
    }

    void stripeColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(transfer::parseStripeColor(text, QColor(Qt::gray)), colour);
    }

    void quantityTexts_data()
    {
        // At most three decimals are shown and trailing zeros are dropped, so 1.5 does not become
        // 1.500 and 0.3333 becomes 0.333.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2.0 << "2";
        QTest::newRow("quarter") << 0.25 << "0.25";
        QTest::newRow("half") << 1.5 << "1.5";
        QTest::newRow("third") << 0.3333 << "0.333";
    }

    void quantityTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(workflow::formatQuantity(value), text);
    }

    void moveRefusals_data()
    {
        // Codes with a fixed wording keep it even when the server sends a message, as the "busy"
        // and "closed" rows show. VERSION_CONFLICT prefers the server's words and falls back to
        // its own text when there are none.
        QTest::addColumn<int>("kind"); // 0 conflict, 1 validation, 2 other
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notice");
        QTest::newRow("sync pending") << 0 << "ORDER_SYNC_PENDING"
                                      << "busy"
                                      << QStringLiteral(
                                             "Замовлення вже обробляється. Дочекайтеся завершення синхронізації.");
        QTest::newRow("closed") << 0 << "ORDER_CLOSED"
                                << "closed" << QStringLiteral("Замовлення вже закрите та недоступне для перенесення.");
        QTest::newRow("changed, no message")
            << 0 << "VERSION_CONFLICT"
            << "" << QStringLiteral("Замовлення змінилося. Оновіть його та повторіть перенесення.");
        QTest::newRow("changed, server's words")
            << 0 << "VERSION_CONFLICT" << QStringLiteral("Склад змінився") << QStringLiteral("Склад змінився");
        QTest::newRow("validation, no message") << 1 << "INVALID_QUANTITY"
                                                << "" << QStringLiteral("Перевірте вибрані позиції та кількість");
        QTest::newRow("transport") << 2 << ""
                                   << "" << QStringLiteral("Не вдалося перенести");
    }

    void moveRefusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, notice);
        // An empty column stands for a missing message, so the fallback texts are tested with no
        // value at all and not with an empty string.
        const std::optional<QString> m = message.isEmpty() ? std::nullopt : std::optional(message);
        if (kind == 0) {
            VersionConflictException e;
            e.code = code;
            e.message = m;
            QCOMPARE(transfer::moveFailure(e).notice, notice);
            QVERIFY(transfer::moveFailure(e).log.startsWith(QStringLiteral("order_transfer: movePositions conflict ") +
                                                            code));
        } else if (kind == 1) {
            ApiValidationException e;
            e.code = code;
            e.message = m;
            QCOMPARE(transfer::moveFailure(e).notice, notice);
        } else {
            QCOMPARE(transfer::moveFailure(TransportException(QStringLiteral("down"))).notice, notice);
        }
    }

    // ---- Discounts ----

    void manualValueLimits_data()
    {
        // The limit of 100 applies to percentage discounts, with 100 itself allowed. A markup may
        // exceed it, and a sum discount is an amount of money, so 500 is accepted.
        QTest::addColumn<bool>("markup");
        QTest::addColumn<bool>("sum");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("refused");
        QTest::newRow("discount of 100%") << false << false << 100.0 << false;
        QTest::newRow("discount of 100.5%") << false << false << 100.5 << true;
        QTest::newRow("markup of 150%") << true << false << 150.0 << false;
        QTest::newRow("sum discount of 500") << false << true << 500.0 << false;
    }

    void manualValueLimits()
    {
        QFETCH(bool, markup);
        QFETCH(bool, sum);
        QFETCH(double, value);
        QFETCH(bool, refused);
        QCOMPARE(discount::manualValueError(type(QStringLiteral("t"), markup, true, sum), value).has_value(), refused);
    }

    void servicePercentLimits()
    {
        // Both ends of the range are valid: 0 and 100 pass and 101 is refused.
        QVERIFY(!discount::servicePercentError(0));
        QVERIFY(!discount::servicePercentError(100));
        QCOMPARE(discount::servicePercentError(101).value_or(QString()), discount::kPercentRange);
    }

    void appliedCardsLeaveOutEmptyAutomatic()
    {
        OrderDetails order;
        // The fourth value is shown as a discount with a minus and the fifth as a markup with a
        // plus. The empty automatic row auto0 yields no card, auto1 gets a general title and
        // cannot be removed, and "night" takes its title from the matching type and can be. Manual
        // control adds the third card.
        order.orderDiscounts = {OrderDiscount{QStringLiteral("auto0"), false, true, 0, 0},
                                OrderDiscount{QStringLiteral("auto1"), false, true, 12.5, 0},
                                OrderDiscount{QStringLiteral("night"), false, false, 0, 30}};
        order.manualDiscountControl = true;
        order.amountDiscountDocument = 0;
        order.amountMarkupDocument = 0;
        const QList<discount::AppliedCard> cards =
            discount::appliedCards(order, {type(QStringLiteral("night"), true, false)});
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0].title, QStringLiteral("Знижка/націнка"));
        // The sign is the typographic minus U+2212, not a hyphen, so a text built with an ordinary
        // "-" would not match.
        QCOMPARE(cards[0].amount, QStringLiteral("\u221212.50"));
        QVERIFY(!cards[0].removable);
        QCOMPARE(cards[1].title, QStringLiteral("night"));
        QCOMPARE(cards[1].amount, QStringLiteral("+30.00"));
        QVERIFY(cards[1].removable && cards[1].markup);
        QVERIFY(cards[2].manualEntry);
        // Both document amounts are zero, so there is no figure to show, yet the card stays to
        // tell the waiter that manual control is on.
        QCOMPARE(cards[2].amount, QStringLiteral("активна"));
        // While the order waits for sync the same cards are built, but none of them may be
        // removed.
        order.syncPending = true;
        for (const discount::AppliedCard& card : discount::appliedCards(order, {}))
            QVERIFY(!card.removable);
    }

    void tilesUnderManualControl()
    {
        OrderDetails order;
        order.manualDiscountControl = true;
        // Manual control disables a fixed discount tile but leaves an adjustable one usable. With
        // the last argument false the adjustable tile is disabled as well.
        QVERIFY(discount::isTileDisabled(type(QStringLiteral("fixed"), false, false), order, true));
        QVERIFY(!discount::isTileDisabled(type(QStringLiteral("free"), false, true), order, true));
        QVERIFY(discount::isTileDisabled(type(QStringLiteral("free"), false, true), order, false));
        QCOMPARE(discount::tileBadge(type(QStringLiteral("p"), false, false, false, 15)), QStringLiteral("15%"));
        // This type still has the default 10 percent, but a sum discount shows the sign Σ and
        // ignores the percentage.
        QCOMPARE(discount::tileBadge(type(QStringLiteral("s"), false, true, true)), QStringLiteral("Σ"));
    }

    void commandRefusalTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("manual active") << "MANUAL_DISCOUNT_ACTIVE" << discount::kManualActive;
        QTest::newRow("closed") << "ORDER_CLOSED" << QStringLiteral("Замовлення вже оплачено/проведено");
        QTest::newRow("pending") << "ORDER_SYNC_PENDING"
                                 << QStringLiteral("Замовлення обробляється — спробуйте за кілька секунд");
        // A conflict code without a wording of its own gets the general failure text.
        QTest::newRow("other") << "ORDER_PRINTED" << discount::kFailed;
    }

    void commandRefusalTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        VersionConflictException e;
        e.code = code;
        QCOMPARE(discount::commandFailureText(e), text);
        // The status 409 alone is not enough to pick a specific text: an exception without a
        // conflict code gets the general one.
        QCOMPARE(discount::commandFailureText(HttpStatusException(409, QStringLiteral("u"))), discount::kFailed);
    }

    void discountPermissions()
    {
        // The waiter role gives no right to discounts by itself. The manual discounts permission
        // opens them but not the service percentage, which the ADMIN role may change with no
        // listed permission. With no employee at all the answer is no.
        Employee waiter;
        waiter.role = QStringLiteral("WAITER");
        QVERIFY(!discount::mayApplyDiscounts(waiter));
        waiter.permissions = {{permission::manualDiscounts, true}};
        QVERIFY(discount::mayApplyDiscounts(waiter));
        QVERIFY(!discount::mayChangeServicePercent(waiter));
        Employee admin;
        admin.role = QStringLiteral("ADMIN");
        QVERIFY(discount::mayChangeServicePercent(admin));
        QVERIFY(!discount::mayApplyDiscounts(std::nullopt));
    }
};

// Creates the application object that the widgets need and runs the slots of the class. The
// generated moc source is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestWorkflowRules)
#include "tst_workflow_rules.moc"
