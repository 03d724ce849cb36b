#include "core/event_log.h"
#include "core/prefs.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/notify_message_dialog.h"
#include "ui/order/picker_controls.h"
#include "ui/order/printing_dialog.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/order/waiter_picker.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarn;

namespace {

// The answer of a dialog that runs while the test clicks.
template <typename T> struct Outcome
{
    bool done = false;
    T value{};
};

template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    T value = co_await std::move(task);
    out->value = value;
    out->done = true;
}

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<Outcome<T>>();
    // A task nobody holds runs on to its end; the outcome tells the test when it got there.
    keep(std::move(task), out);
    return out;
}

// A print callback the test scripts: each call takes the next outcome (yes/no, or the text of a
// PrintingFlowException), optionally held open by the gate.
struct PrintScript
{
    QList<QVariant> outcomes;
    QList<PrintingData> requests;
    test::Gate* gate = nullptr;
};

QCoro::Task<bool> scriptedPrint(std::shared_ptr<PrintScript> script, PrintingData request)
{
    script->requests.append(request);
    if (script->gate) co_await qCoro(script->gate, &test::Gate::opened);
    const QVariant outcome = script->outcomes.isEmpty() ? QVariant(false) : script->outcomes.takeFirst();
    if (outcome.typeId() == QMetaType::QString) throw PrintingFlowException(outcome.toString());
    co_return outcome.toBool();
}

std::function<QCoro::Task<bool>(PrintingData)> printerOf(std::shared_ptr<PrintScript> script)
{
    return [script](PrintingData request) { return scriptedPrint(script, request); };
}

// A loader of waiters the test scripts in the same way: a list, or a failure when it has none left.
struct WaiterScript
{
    QList<QList<Employee>> answers;
    int calls = 0;
    test::Gate* gate = nullptr;
};

QCoro::Task<QList<Employee>> scriptedWaiters(std::shared_ptr<WaiterScript> script)
{
    ++script->calls;
    if (script->gate) co_await qCoro(script->gate, &test::Gate::opened);
    if (script->answers.isEmpty()) throw ZarnError(QStringLiteral("HTTP 503: employees"));
    QList<Employee> list = script->answers.takeFirst();
    co_return list;
}

// Types text the way a keyboard does, one key event per character (QTest's keyClicks knows ASCII only).
void typeText(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        const int key = ch == QLatin1Char('\n') ? int(Qt::Key_Return) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch == QLatin1Char('\n') ? QString() : QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch == QLatin1Char('\n') ? QString() : QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

Employee employee(qint64 id, const QString& name, const QString& role = QStringLiteral("WAITER"))
{
    Employee e;
    e.id = id;
    e.name = name;
    e.guid = QStringLiteral("guid-%1").arg(id);
    e.role = role;
    return e;
}

Printer printer(const QString& name, const QString& guid)
{
    Printer p;
    p.name = name;
    p.guid = guid;
    p.type = Printer::typePrecheck;
    return p;
}

RefusalReason reason(const QString& name, const QString& guid)
{
    RefusalReason r;
    r.name = name;
    r.guid = guid;
    return r;
}

} // namespace

class TestSharedDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MyApp> app_;

    void startApp(int width = 1280, int height = 800)
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(width, height);
        app_->show();
        QTRY_COMPARE(app_->navigator()->currentRouteName(), Routes::registration);
    }

    V2DialogOverlay* overlay() const { return app_->findChild<V2DialogOverlay*>(); }

    template <typename T = QAbstractButton> T* inOverlay(const QString& name)
    {
        V2DialogOverlay* o = overlay();
        return o ? o->findChild<T*>(name) : nullptr;
    }

    void click(const QString& name)
    {
        auto* button = inOverlay(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Digits, '.' for the point, '<' for delete, 'c' for clear.
    void pressKeys(const QString& keys)
    {
        for (const QChar k : keys) {
            QString name;
            if (k == QLatin1Char('.')) {
                name = QStringLiteral("v2_key_point");
            } else if (k == QLatin1Char('<')) {
                name = QStringLiteral("v2_key_delete");
            } else if (k == QLatin1Char('c')) {
                name = QStringLiteral("v2_key_clear");
            } else {
                name = QStringLiteral("v2_key_%1").arg(k);
            }
            click(name);
        }
    }

    QString keypadDisplay() { return inOverlay<QLabel>(QStringLiteral("quantity_keypad_display"))->text(); }

    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(30);
        const bool dark = themeNotifier().value().mode == AppThemeMode::dark;
        const QString file = QStringLiteral("%1_%2x%3_%4.png")
                                 .arg(name)
                                 .arg(app_->width())
                                 .arg(app_->height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(app_->grab().save(QDir(folder).filePath(file)));
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        PresentationTestHook::reset();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        SessionServices::hooks() = {};
        themeNotifier().setValue(AppThemeSettings{AppThemeMode::light, AppAccentColor::terracotta});
        startApp();
    }

    void cleanup()
    {
        app_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    // ---- Quantity keypad ----

    void keypadKeepsToItsLimits_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("allowDecimal");
        QTest::addColumn<bool>("allowZero");
        QTest::addColumn<int>("maxDigits");
        QTest::addColumn<double>("maxValue"); // below 0: none
        QTest::addColumn<double>("initial");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QVariant>("answer"); // invalid: nothing

        const QString qty = QStringLiteral("Кількість");
        QTest::newRow("OK at once answers the initial value")
            << qty << true << false << 5 << -1.0 << 2.0 << QString() << QStringLiteral("2") << QVariant(2.0);
        QTest::newRow("the first key replaces the initial value")
            << qty << false << false << 5 << -1.0 << 3.0 << QStringLiteral("5") << QStringLiteral("5") << QVariant(5.0);
        QTest::newRow("five digits at most") << qty << false << false << 5 << -1.0 << 1.0 << QStringLiteral("123456")
                                             << QStringLiteral("12345") << QVariant(12345.0);
        QTest::newRow("digits are clamped to nine")
            << qty << false << false << 12 << -1.0 << 1.0 << QStringLiteral("1234567890") << QStringLiteral("123456789")
            << QVariant(123456789.0);
        QTest::newRow("no entry above the maximum")
            << QStringLiteral("Скільки одиниць видалити?") << false << false << 5 << 10.0 << 4.0 << QStringLiteral("11")
            << QStringLiteral("1") << QVariant(1.0);
        QTest::newRow("the maximum itself is accepted")
            << qty << true << false << 5 << 2.5 << 1.0 << QStringLiteral("2.5") << QStringLiteral("2.5")
            << QVariant(2.5);
        QTest::newRow("zero refused like a cancel")
            << qty << true << false << 5 << -1.0 << 1.0 << QStringLiteral("0") << QStringLiteral("0") << QVariant();
        QTest::newRow("zero allowed") << QStringLiteral("Кількість гостей") << false << true << 5 << -1.0 << 2.0
                                      << QStringLiteral("0") << QStringLiteral("0") << QVariant(0.0);
        QTest::newRow("delete as the first key leaves nothing")
            << qty << false << true << 5 << -1.0 << 7.0 << QStringLiteral("<") << QStringLiteral("0") << QVariant(0.0);
        QTest::newRow("decimal point") << qty << true << false << 5 << -1.0 << 1.0 << QStringLiteral(".5")
                                       << QStringLiteral("0.5") << QVariant(0.5);
        QTest::newRow("the point counts as one more character")
            << qty << true << false << 3 << -1.0 << 1.0 << QStringLiteral("123.4") << QStringLiteral("123.")
            << QVariant(123.0);
        QTest::newRow("whole numbers clear instead of a point")
            << QStringLiteral("Номер столу") << false << false << 5 << -1.0 << 12.0 << QStringLiteral("34c7")
            << QStringLiteral("7") << QVariant(7.0);
        QTest::newRow("price in hryvnias") << QStringLiteral("Вільна ціна") << true << false << 8 << -1.0 << 12.5
                                           << QString() << QStringLiteral("12.50 ₴") << QVariant(12.5);
        QTest::newRow("price typed") << QStringLiteral("Вільна ЦІНА") << true << false << 8 << -1.0 << 12.5
                                     << QStringLiteral("7") << QStringLiteral("7 ₴") << QVariant(7.0);
        QTest::newRow("percentage") << QStringLiteral("Знижка, %") << true << false << 3 << 100.0 << 10.0
                                    << QStringLiteral("15") << QStringLiteral("15 %") << QVariant(15.0);
    }

    void keypadKeepsToItsLimits()
    {
        QFETCH(QString, title);
        QFETCH(bool, allowDecimal);
        QFETCH(bool, allowZero);
        QFETCH(int, maxDigits);
        QFETCH(double, maxValue);
        QFETCH(double, initial);
        QFETCH(QString, keys);
        QFETCH(QString, display);
        QFETCH(QVariant, answer);
        QuantityKeypadOptions options;
        options.title = title;
        options.allowDecimal = allowDecimal;
        options.allowZero = allowZero;
        options.maxDigits = maxDigits;
        if (maxValue >= 0) options.maxValue = maxValue;
        auto out = start(showQuantityKeypadDialog(initial, options));
        QTRY_VERIFY(overlay());
        QCOMPARE(inOverlay(QStringLiteral("v2_key_point")) != nullptr, allowDecimal);
        auto* limit = inOverlay<QLabel>(QStringLiteral("quantity_keypad_max"));
        QCOMPARE(limit != nullptr, maxValue >= 0);
        if (limit) QCOMPARE(limit->text(), QStringLiteral("Максимум: %1").arg(quantity_keypad::formatValue(maxValue)));
        pressKeys(keys);
        QCOMPARE(keypadDisplay(), display);
        click(QStringLiteral("quantity_keypad_ok"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value.has_value(), answer.isValid());
        if (answer.isValid()) QCOMPARE(*out->value, answer.toDouble());
        QTRY_VERIFY(!overlay());
    }

    // A precheck weight of 1.005 kg confirmed unchanged is 1.005 kg, not the 1.00 the display used
    // to round it to; "delete all" of 2.345 kg offers 2.345 and takes it.
    void untouchedEntryAnswersItsInitialValue_data()
    {
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("maxValue"); // below 0: none
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("limit");
        QTest::newRow("1.005 kg") << 1.005 << -1.0 << QStringLiteral("1.005") << QString();
        QTest::newRow("0.345 kg") << 0.345 << -1.0 << QStringLiteral("0.345") << QString();
        QTest::newRow("2.345 kg, all of it")
            << 2.345 << 2.345 << QStringLiteral("2.345") << QStringLiteral("Максимум: 2.345");
        QTest::newRow("a third of a kilo")
            << 0.3333 << 0.3333 << QStringLiteral("0.333") << QStringLiteral("Максимум: 0.333");
        QTest::newRow("1.5 kg") << 1.5 << -1.0 << QStringLiteral("1.50") << QString();
    }

    void untouchedEntryAnswersItsInitialValue()
    {
        QFETCH(double, initial);
        QFETCH(double, maxValue);
        QFETCH(QString, display);
        QFETCH(QString, limit);
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Вага/Кількість");
        if (maxValue >= 0) options.maxValue = maxValue;
        auto out = start(showQuantityKeypadDialog(initial, options));
        QTRY_VERIFY(overlay());
        QCOMPARE(keypadDisplay(), display);
        auto* maximum = inOverlay<QLabel>(QStringLiteral("quantity_keypad_max"));
        QCOMPARE(maximum ? maximum->text() : QString(), limit);
        click(QStringLiteral("quantity_keypad_ok"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<double>(initial));
    }

    // The keypad's weights go to the gram: a fourth decimal is not taken, and a typed maximum is
    // the maximum even when arithmetic left it a hair below.
    void typedWeightsKeepToGrams()
    {
        QuantityKeypadOptions options;
        options.maxValue = 0.415 * 3; // 1.245 on paper, 1.2449999999999999 in a double
        auto out = start(showQuantityKeypadDialog(1, options));
        QTRY_VERIFY(overlay());
        pressKeys(QStringLiteral("1.2459"));
        QCOMPARE(keypadDisplay(), QStringLiteral("1.245"));
        click(QStringLiteral("quantity_keypad_ok"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<double>(1.245));
    }

    void keypadHeaderTellsWhatToType_data()
    {
        QTest::addColumn<bool>("allowDecimal");
        QTest::addColumn<QString>("dishName");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("decimal") << true << QString() << QStringLiteral("Введіть значення цифровою клавіатурою");
        QTest::newRow("whole") << false << QString() << QStringLiteral("Введіть ціле значення");
        QTest::newRow("dish") << true << QStringLiteral("Борщ український") << QStringLiteral("Борщ український");
    }

    void keypadHeaderTellsWhatToType()
    {
        QFETCH(bool, allowDecimal);
        QFETCH(QString, dishName);
        QFETCH(QString, subtitle);
        QuantityKeypadOptions options;
        options.allowDecimal = allowDecimal;
        options.dishName = dishName;
        auto out = start(showQuantityKeypadDialog(1, options));
        QTRY_VERIFY(overlay());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_title"))->text(), QStringLiteral("Кількість"));
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_subtitle"))->text(), subtitle);
        click(QStringLiteral("quantity_keypad_cancel"));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    void keypadTakesTheHardwareKeyboard()
    {
        auto out = start(showQuantityKeypadDialog(1, {}));
        QTRY_VERIFY(overlay());
        QWidget* panel = inOverlay<QWidget>(QStringLiteral("quantity_keypad"));
        QTest::keyClicks(panel, QStringLiteral("4,25"));
        QCOMPARE(keypadDisplay(), QStringLiteral("4.25"));
        QTest::keyClick(panel, Qt::Key_Return);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<double>(4.25));
    }

    void keypadEscapeCancels()
    {
        auto out = start(showQuantityKeypadDialog(3, {}));
        QTRY_VERIFY(overlay());
        pressKeys(QStringLiteral("9"));
        QTest::keyClick(inOverlay<QWidget>(QStringLiteral("quantity_keypad")), Qt::Key_Escape);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    void keypadAnswersHeadlessWithinItsLimits_data()
    {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("a number") << QVariant(7.0) << QVariant(7.0);
        QTest::newRow("above the maximum") << QVariant(11.0) << QVariant();
        QTest::newRow("zero") << QVariant(0.0) << QVariant();
        QTest::newRow("dismissed") << QVariant() << QVariant();
    }

    void keypadAnswersHeadlessWithinItsLimits()
    {
        QFETCH(QVariant, given);
        QFETCH(QVariant, answer);
        QuantityKeypadOptions options;
        options.maxValue = 10;
        PresentationTestHook::answerNext(given);
        const auto value = test::waitFor(showQuantityKeypadDialog(1, options));
        QCOMPARE(value.has_value(), answer.isValid());
        if (answer.isValid()) QCOMPARE(*value, answer.toDouble());
        QCOMPARE(PresentationTestHook::presented().last().title, QStringLiteral("Кількість"));
    }

    // ---- Refusal reason picker ----

    void reasonPickerWithoutReasonsSaysSo()
    {
        auto out = start(showRefusalReasonPicker({}, QStringLiteral("Причина скасування пречека")));
        QTRY_VERIFY(overlay());
        auto* empty = inOverlay<StateMessage>(QStringLiteral("reason_picker_empty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->title(), QStringLiteral("Причини не налаштовані"));
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_subtitle"))->text(),
                 QStringLiteral("Оберіть один варіант зі списку 1С"));
        shot(QStringLiteral("reason_picker_empty"));
        click(QStringLiteral("reason_picker_cancel"));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    void reasonPickerAnswersTheTappedReason()
    {
        const QList<RefusalReason> reasons = {reason(QStringLiteral("Гість передумав"), QStringLiteral("r1")),
                                              reason(QStringLiteral("Помилка офіціанта"), QStringLiteral("r2")),
                                              reason(QStringLiteral("Страва закінчилась"), QStringLiteral("r3"))};
        auto out = start(showRefusalReasonPicker(reasons, QStringLiteral("Причина видалення (Стіл №5)")));
        QTRY_VERIFY(overlay());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_title"))->text(),
                 QStringLiteral("Причина видалення (Стіл №5)"));
        auto* row = inOverlay(QStringLiteral("reason_picker_row_1"));
        QCOMPARE(row->accessibleName(), QStringLiteral("Помилка офіціанта"));
        shot(QStringLiteral("reason_picker"));
        click(QStringLiteral("reason_picker_row_1"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<RefusalReason>(reasons.at(1)));
    }

    void reasonPickerListStaysWithinItsShareOfTheWindow()
    {
        QList<RefusalReason> reasons;
        for (int i = 0; i < 40; ++i)
            reasons.append(reason(QStringLiteral("Причина %1").arg(i + 1), QStringLiteral("g%1").arg(i)));
        auto out = start(showRefusalReasonPicker(reasons, QStringLiteral("Причина")));
        QTRY_VERIFY(overlay());
        auto* list = inOverlay<QWidget>(QStringLiteral("reason_picker_list"));
        QWidget* scroll = list->parentWidget()->parentWidget();
        QVERIFY(scroll->height() <= int(app_->height() * 0.62));
        QVERIFY(scroll->height() > 200);
        QTest::keyClick(overlay(), Qt::Key_Escape);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    void reasonPickerAnswersHeadlessByIndexOrGuid()
    {
        const QList<RefusalReason> reasons = {reason(QStringLiteral("А"), QStringLiteral("r1")),
                                              reason(QStringLiteral("Б"), QStringLiteral("r2"))};
        PresentationTestHook::answerNext(1);
        QCOMPARE(test::waitFor(showRefusalReasonPicker(reasons, QStringLiteral("T"))),
                 std::optional<RefusalReason>(reasons.at(1)));
        PresentationTestHook::answerNext(QStringLiteral("r1"));
        QCOMPARE(test::waitFor(showRefusalReasonPicker(reasons, QStringLiteral("T"))),
                 std::optional<RefusalReason>(reasons.at(0)));
        PresentationTestHook::answerNext(5);
        QVERIFY(!test::waitFor(showRefusalReasonPicker(reasons, QStringLiteral("T"))));
    }

    // ---- Printer picker ----

    void printerPickerKeepsTryingUntilPrinted()
    {
        auto script = std::make_shared<PrintScript>();
        test::Gate gate;
        script->gate = &gate;
        const QString notSaved = QStringLiteral("Замовлення не збережено. Перевірте зв’язок і спробуйте ще раз.");
        script->outcomes = {QVariant(notSaved), QVariant(false), QVariant(true)};
        PrintingData request;
        request.orderGuid = QStringLiteral("order-guid");
        request.typeOfPrint = PrintingData::printPrecheck;
        const QList<Printer> printers = {printer(QStringLiteral("Каса 1"), QStringLiteral("p1")),
                                         printer(QStringLiteral("Бар"), QStringLiteral("p2"))};
        auto out = start(showPrintingDialog(printers, request, printerOf(script)));
        QTRY_VERIFY(overlay());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_title"))->text(), QStringLiteral("Оберіть принтер"));
        auto* first = inOverlay<PickerRow>(QStringLiteral("printing_printer_0"));
        auto* second = inOverlay<PickerRow>(QStringLiteral("printing_printer_1"));
        auto* cancel = inOverlay(QStringLiteral("printing_cancel"));
        auto* warning = inOverlay<QWidget>(QStringLiteral("printing_warning"));
        QVERIFY(!warning->isVisible());

        // While the print runs: progress on the picked row, the rest and "Скасувати" disabled.
        click(QStringLiteral("printing_printer_1"));
        QCOMPARE(script->requests.size(), 1);
        QVERIFY(second->isBusy());
        QVERIFY(!first->isEnabled());
        QVERIFY(!cancel->isEnabled());
        shot(QStringLiteral("printing_busy"));
        QTest::keyClick(overlay(), Qt::Key_Escape);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(script->requests.size(), 1); // no second print while one runs
        QVERIFY(overlay());

        // The flow's own failure text, and the picker stays open.
        gate.open();
        QTRY_VERIFY(!second->isBusy());
        QVERIFY(first->isEnabled() && second->isEnabled() && cancel->isEnabled());
        QVERIFY(warning->isVisible());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("printing_warning_text"))->text(), notSaved);
        QVERIFY(!out->done);
        // The card grows with the warning: both printers stay in full view.
        auto* rows = inOverlay<CappedScrollArea>(QString());
        QVERIFY(rows);
        QTRY_COMPARE(rows->verticalScrollBar()->maximum(), 0);
        shot(QStringLiteral("printing_failed"));

        // A plain "not printed".
        click(QStringLiteral("printing_printer_0"));
        QVERIFY(!warning->isVisible());
        gate.open();
        QTRY_VERIFY(!first->isBusy());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("printing_warning_text"))->text(), printing_dialog::kNotPrinted);
        QVERIFY(!out->done);

        click(QStringLiteral("printing_printer_0"));
        gate.open();
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QTRY_VERIFY(!overlay());
        QCOMPARE(script->requests.size(), 3);
        QCOMPARE(script->requests.at(0).workStationGuid, QStringLiteral("p2"));
        QCOMPARE(script->requests.at(2).workStationGuid, QStringLiteral("p1"));
        QCOMPARE(script->requests.at(2).orderGuid, QStringLiteral("order-guid"));
        QCOMPARE(script->requests.at(2).typeOfPrint, PrintingData::printPrecheck);
    }

    void printerPickerCancelAnswersNo()
    {
        auto script = std::make_shared<PrintScript>();
        auto out = start(showPrintingDialog({printer(QStringLiteral("Каса"), QStringLiteral("p1"))}, PrintingData{},
                                            printerOf(script)));
        QTRY_VERIFY(overlay());
        shot(QStringLiteral("printing"));
        click(QStringLiteral("printing_cancel"));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
        QVERIFY(script->requests.isEmpty());
    }

    void printerPickerAnswersHeadlessByPrintingOnce()
    {
        auto script = std::make_shared<PrintScript>();
        script->outcomes = {QVariant(QStringLiteral("не збережено"))};
        const QList<Printer> printers = {printer(QStringLiteral("Каса"), QStringLiteral("p1")),
                                         printer(QStringLiteral("Бар"), QStringLiteral("p2"))};
        PresentationTestHook::answerNext(QStringLiteral("p2"));
        QVERIFY(!test::waitFor(showPrintingDialog(printers, PrintingData{}, printerOf(script))));
        script->outcomes = {QVariant(true)};
        PresentationTestHook::answerNext(0);
        QVERIFY(test::waitFor(showPrintingDialog(printers, PrintingData{}, printerOf(script))));
        QCOMPARE(script->requests.size(), 2);
        QCOMPARE(script->requests.at(0).workStationGuid, QStringLiteral("p2"));
        QCOMPARE(script->requests.at(1).workStationGuid, QStringLiteral("p1"));
    }

    void printingFlowExceptionKeepsItsText()
    {
        const PrintingFlowException e(QStringLiteral("Замовлення не збережено."));
        QCOMPARE(e.toString(), QStringLiteral("Замовлення не збережено."));
        QCOMPARE(errorText(e), QStringLiteral("Замовлення не збережено."));
        const ZarnError& base = e;
        QCOMPARE(base.toString(), QStringLiteral("Замовлення не збережено."));
    }

    // ---- Message editor ----

    void messageEditorSendsTheTrimmedText()
    {
        auto out = start(showNotifyMessageDialog(QStringLiteral("Стіл № 5 · повідомлення адміністратору")));
        QTRY_VERIFY(overlay());
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_title"))->text(), QStringLiteral("Повідомити"));
        QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_subtitle"))->text(),
                 QStringLiteral("Стіл № 5 · повідомлення адміністратору"));
        auto* editor = inOverlay<QPlainTextEdit>(QStringLiteral("notify_message_editor"));
        QCOMPARE(editor->placeholderText(), QStringLiteral("Текст повідомлення…"));
        auto* send = inOverlay(QStringLiteral("notify_message_send"));
        QVERIFY(!send->isEnabled());
        shot(QStringLiteral("notify_message_empty"));
        typeText(editor, QStringLiteral("   "));
        QVERIFY(!send->isEnabled());
        typeText(editor, QStringLiteral("Гість просить рахунок\nі серветки  "));
        QVERIFY(send->isEnabled());
        shot(QStringLiteral("notify_message"));
        click(QStringLiteral("notify_message_send"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<QString>(QStringLiteral("Гість просить рахунок\nі серветки")));
    }

    void messageEditorCancelAnswersNothing()
    {
        auto out = start(showNotifyMessageDialog(QStringLiteral("Стіл № 2")));
        QTRY_VERIFY(overlay());
        typeText(inOverlay<QPlainTextEdit>(QStringLiteral("notify_message_editor")), QStringLiteral("Текст"));
        click(QStringLiteral("notify_message_cancel"));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    // ---- Waiter picker ----

    void waiterPickerChecksTheCurrentWaiter_data()
    {
        QTest::addColumn<qint64>("currentId"); // 0: absent
        QTest::addColumn<QString>("currentName");
        QTest::addColumn<int>("checkedRow"); // -1: none
        QTest::newRow("by id") << qint64(2) << QStringLiteral("Олена Коваленко") << 1;
        QTest::newRow("by name without an id") << qint64(0) << QStringLiteral(" Олена Коваленко ") << 2;
        QTest::newRow("an unknown id checks nothing") << qint64(9) << QStringLiteral("Олена Коваленко") << -1;
    }

    void waiterPickerChecksTheCurrentWaiter()
    {
        QFETCH(qint64, currentId);
        QFETCH(QString, currentName);
        QFETCH(int, checkedRow);
        auto script = std::make_shared<WaiterScript>();
        script->answers = {{employee(1, QStringLiteral("Марія Шевченко")),
                            employee(2, QStringLiteral("Андрій Бондаренко")),
                            employee(3, QStringLiteral("Олена Коваленко"), QStringLiteral("ADMIN"))}};
        auto* view = new WaiterPickerView([script]() { return scriptedWaiters(script); }, app_.get());
        view->setCurrentWaiter(currentId > 0 ? std::optional<qint64>(currentId) : std::nullopt, currentName);
        view->setGeometry(40, 40, 480, 400);
        view->show();
        QTRY_COMPARE(view->state(), WaiterPickerView::State::list);
        for (int i = 0; i < 3; ++i) {
            auto* row = view->findChild<PickerRow*>(QStringLiteral("waiter_picker_row_%1").arg(i));
            QVERIFY(row);
            QCOMPARE(row->isSelected(), i == checkedRow);
        }
        QCOMPARE(view->findChild<PickerRow*>(QStringLiteral("waiter_picker_row_2"))->subtitle(),
                 QStringLiteral("Адміністратор"));
        QSignalSpy picked(view, &WaiterPickerView::employeePicked);
        QTest::mouseClick(view->findChild<PickerRow*>(QStringLiteral("waiter_picker_row_0")), Qt::LeftButton);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().value<Employee>().id, 1);
        QCOMPARE(script->calls, 1);
    }

    void waiterPickerLoadsFailsAndRetries()
    {
        test::Gate gate;
        auto script = std::make_shared<WaiterScript>();
        script->gate = &gate;
        auto* view = new WaiterPickerView([script]() { return scriptedWaiters(script); }, app_.get());
        view->setGeometry(40, 40, 480, 400);
        QCOMPARE(script->calls, 0); // nothing until it is shown
        view->show();
        QCOMPARE(view->state(), WaiterPickerView::State::loading);
        QVERIFY(view->findChild<BusyIndicator*>()->isVisible());
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("waiter_picker_title"))->text(), QStringLiteral("Офіціант"));
        gate.open();
        QTRY_COMPARE(view->state(), WaiterPickerView::State::failed);
        auto* message = view->findChild<StateMessage*>(QStringLiteral("waiter_picker_message"));
        QCOMPARE(message->title(), QStringLiteral("Не вдалося завантажити офіціантів"));
        auto* retry = view->findChild<QAbstractButton*>(QStringLiteral("waiter_picker_retry"));
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Повторити"));

        script->answers = {{}};
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(view->state(), WaiterPickerView::State::loading);
        gate.open();
        QTRY_COMPARE(view->state(), WaiterPickerView::State::empty);
        QCOMPARE(message->title(), QStringLiteral("Немає офіціантів на зміні"));
        QVERIFY(!retry->isVisible());
        QCOMPARE(script->calls, 2);
    }

    void waiterPickerListStaysWithinItsShareOfTheWindow()
    {
        auto script = std::make_shared<WaiterScript>();
        QList<Employee> many;
        for (int i = 1; i <= 30; ++i)
            many.append(employee(i, QStringLiteral("Офіціант %1").arg(i)));
        script->answers = {many};
        auto* view = new WaiterPickerView([script]() { return scriptedWaiters(script); }, app_.get());
        view->show();
        QTRY_COMPARE(view->state(), WaiterPickerView::State::list);
        view->adjustSize();
        auto* list = view->findChild<QWidget*>(QStringLiteral("waiter_picker_list"));
        QWidget* scroll = list->parentWidget()->parentWidget();
        QVERIFY(scroll->height() <= int(app_->height() * 0.36));
        QVERIFY(scroll->height() > 150);
    }

    void waiterPickerInAPanel()
    {
        // The table actions' "Змінити офіціанта" panel holds the view; picking closes the panel.
        auto script = std::make_shared<WaiterScript>();
        script->answers = {{employee(1, QStringLiteral("Марія Шевченко")),
                            employee(2, QStringLiteral("Андрій Бондаренко")),
                            employee(3, QStringLiteral("Олена Коваленко"), QStringLiteral("ADMIN"))}};
        V2AdaptiveDetailOptions options;
        options.title = QStringLiteral("Змінити офіціанта");
        options.subtitle = QStringLiteral("Стіл 5");
        options.maxWidth = 520;
        options.contentBuilder = [script]() {
            auto* view = new WaiterPickerView([script]() { return scriptedWaiters(script); });
            view->setCurrentWaiter(2, QStringLiteral("Андрій Бондаренко"));
            QObject::connect(view, &WaiterPickerView::employeePicked, view, [view](const Employee& e) {
                V2DialogOverlay::closeEnclosing(view, QVariant::fromValue<qint64>(e.id));
            });
            return view;
        };
        auto out = start(showV2AdaptiveDetail(options));
        QTRY_VERIFY(overlay());
        QTRY_COMPARE(inOverlay<WaiterPickerView>(QStringLiteral("waiter_picker"))->state(),
                     WaiterPickerView::State::list);
        shot(QStringLiteral("waiter_picker_panel"));
        click(QStringLiteral("waiter_picker_row_2"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value.toLongLong(), 3);
    }

    void waiterFilterDialogPicksAndClears()
    {
        const QList<Employee> staff = {employee(1, QStringLiteral("Марія Шевченко")),
                                       employee(2, QStringLiteral("Андрій Бондаренко")),
                                       employee(3, QStringLiteral("Олена Коваленко"), QStringLiteral("ADMIN"))};
        {
            auto out = start(showWaiterPickerDialog(staff.at(1), staff, true));
            QTRY_VERIFY(overlay());
            QCOMPARE(inOverlay<QLabel>(QStringLiteral("v2_dialog_title"))->text(),
                     QStringLiteral("Офіціанти на зміні"));
            QVERIFY(!inOverlay<PickerRow>(QStringLiteral("waiter_filter_row_0"))->isSelected());
            QVERIFY(inOverlay<PickerRow>(QStringLiteral("waiter_filter_row_1"))->isSelected());
            shot(QStringLiteral("waiter_filter"));
            click(QStringLiteral("waiter_filter_clear"));
            QTRY_VERIFY(out->done);
            QCOMPARE(out->value.outcome, WaiterPickerOutcome::cleared);
            QVERIFY(!out->value.employee);
        }
        QTRY_VERIFY(!overlay());
        {
            auto out = start(showWaiterPickerDialog(std::nullopt, staff, false));
            QTRY_VERIFY(overlay());
            QVERIFY(!inOverlay(QStringLiteral("waiter_filter_clear")));
            click(QStringLiteral("waiter_filter_row_2"));
            QTRY_VERIFY(out->done);
            QCOMPARE(out->value.outcome, WaiterPickerOutcome::picked);
            QCOMPARE(out->value.employee->name, QStringLiteral("Олена Коваленко"));
        }
        QTRY_VERIFY(!overlay());
        {
            auto out = start(showWaiterPickerDialog(staff.at(0), staff, true));
            QTRY_VERIFY(overlay());
            click(QStringLiteral("v2_adaptive_modal_close"));
            QTRY_VERIFY(out->done);
            QCOMPARE(out->value.outcome, WaiterPickerOutcome::dismissed);
        }
    }

    void waiterFilterDialogAnswersHeadless()
    {
        const QList<Employee> staff = {employee(4, QStringLiteral("Ігор Мельник"), QStringLiteral("MANAGER"))};
        PresentationTestHook::answerNext(QVariant::fromValue<qint64>(4));
        const WaiterPickerResult picked = test::waitFor(showWaiterPickerDialog(std::nullopt, staff, false));
        QCOMPARE(picked.outcome, WaiterPickerOutcome::picked);
        QCOMPARE(picked.employee->id, 4);
        PresentationTestHook::answerNext(waiter_picker::kClear);
        QCOMPARE(test::waitFor(showWaiterPickerDialog(staff.at(0), staff, true)).outcome, WaiterPickerOutcome::cleared);
        PresentationTestHook::answerNext(QVariant());
        QCOMPARE(test::waitFor(showWaiterPickerDialog(staff.at(0), staff, true)).outcome,
                 WaiterPickerOutcome::dismissed);
    }

    // PNGs of the dialogs in both palettes and both window sizes when ZARN_SCREENSHOTS names a folder.
    void screenshots()
    {
        if (qEnvironmentVariable("ZARN_SCREENSHOTS").isEmpty()) QSKIP("ZARN_SCREENSHOTS is not set");
        const QList<QSize> sizes = {QSize(1280, 800), QSize(600, 900)};
        for (const QSize& size : sizes) {
            for (const bool dark : {false, true}) {
                app_.reset();
                // The start screen takes the appearance from the preferences.
                Prefs::saveString(PrefKeys::appTheme, dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"));
                startApp(size.width(), size.height());
                QTRY_COMPARE(themeNotifier().value().mode, dark ? AppThemeMode::dark : AppThemeMode::light);

                QuantityKeypadOptions price;
                price.title = QStringLiteral("Вільна ціна");
                price.dishName = QStringLiteral("Вареники з картоплею");
                price.maxDigits = 8;
                auto keypad = start(showQuantityKeypadDialog(125.5, price));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("keypad_price"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(keypad->done);

                QuantityKeypadOptions units;
                units.title = QStringLiteral("Скільки одиниць видалити?");
                units.allowDecimal = false;
                units.maxValue = 3;
                auto del = start(showQuantityKeypadDialog(1, units));
                QTRY_VERIFY(overlay());
                pressKeys(QStringLiteral("2"));
                shot(QStringLiteral("keypad_units"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(del->done);

                QuantityKeypadOptions weight;
                weight.title = QStringLiteral("Скільки одиниць видалити?");
                weight.dishName = QStringLiteral("Сьомга на грилі");
                weight.maxValue = 2.345;
                auto all = start(showQuantityKeypadDialog(2.345, weight));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("keypad_weight"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(all->done);

                const QList<RefusalReason> reasons = {
                    reason(QStringLiteral("Гість передумав"), QStringLiteral("r1")),
                    reason(QStringLiteral("Помилка офіціанта"), QStringLiteral("r2")),
                    reason(QStringLiteral("Страва закінчилась"), QStringLiteral("r3")),
                    reason(QStringLiteral("Довге очікування"), QStringLiteral("r4"))};
                auto picker = start(showRefusalReasonPicker(reasons, QStringLiteral("Причина видалення (Стіл №5)")));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("reason_picker"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(picker->done);

                auto message = start(showNotifyMessageDialog(QStringLiteral("Стіл № 5 · повідомлення адміністратору")));
                QTRY_VERIFY(overlay());
                typeText(inOverlay<QPlainTextEdit>(QStringLiteral("notify_message_editor")),
                         QStringLiteral("Гість за столом 5 просить рахунок"));
                shot(QStringLiteral("notify_message"));
                click(QStringLiteral("notify_message_cancel"));
                QTRY_VERIFY(message->done);

                auto script = std::make_shared<PrintScript>();
                test::Gate gate;
                script->gate = &gate;
                script->outcomes = {QVariant(false), QVariant(true)};
                auto printing =
                    start(showPrintingDialog({printer(QStringLiteral("Каса 1 · пречек"), QStringLiteral("p1")),
                                              printer(QStringLiteral("Бар · пречек"), QStringLiteral("p2"))},
                                             PrintingData{}, printerOf(script)));
                QTRY_VERIFY(overlay());
                click(QStringLiteral("printing_printer_0"));
                shot(QStringLiteral("printing_busy"));
                gate.open();
                QTRY_VERIFY(inOverlay<QWidget>(QStringLiteral("printing_warning"))->isVisible());
                shot(QStringLiteral("printing_failed"));
                click(QStringLiteral("printing_printer_0"));
                gate.open();
                QTRY_VERIFY(printing->done);

                const QList<Employee> staff = {employee(1, QStringLiteral("Марія Шевченко")),
                                               employee(2, QStringLiteral("Андрій Бондаренко")),
                                               employee(3, QStringLiteral("Олена Коваленко"), QStringLiteral("ADMIN")),
                                               employee(4, QStringLiteral("Ігор Мельник"), QStringLiteral("MANAGER"))};
                auto filter = start(showWaiterPickerDialog(staff.at(1), staff, true));
                QTRY_VERIFY(overlay());
                shot(QStringLiteral("waiter_filter"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(filter->done);

                auto failing = std::make_shared<WaiterScript>();
                V2AdaptiveDetailOptions panel;
                panel.title = QStringLiteral("Змінити офіціанта");
                panel.subtitle = QStringLiteral("Стіл 5");
                panel.maxWidth = 520;
                panel.contentBuilder = [failing]() {
                    return new WaiterPickerView([failing]() { return scriptedWaiters(failing); });
                };
                auto failed = start(showV2AdaptiveDetail(panel));
                QTRY_VERIFY(overlay());
                QTRY_COMPARE(inOverlay<WaiterPickerView>(QStringLiteral("waiter_picker"))->state(),
                             WaiterPickerView::State::failed);
                shot(QStringLiteral("waiter_picker_failed"));
                QTest::keyClick(overlay(), Qt::Key_Escape);
                QTRY_VERIFY(failed->done);
            }
        }
    }
};

QTEST_MAIN(TestSharedDialogs)
#include "tst_shared_dialogs.moc"
