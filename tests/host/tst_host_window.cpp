#include "app_entry.h"
#include "app_loader.h"
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/order_cache_store.h"
#include "data/photo_store.h"
#include "main_window.h"
#include "network/order_socket_service.h"
#include "shell/app_lifecycle.h"
#include "shell/navigator.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/temp_data_dir.h"
#include "system_appearance.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/v2_theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarn;

Q_DECLARE_METATYPE(zarn::AppThemeMode)

namespace {

// What a screen does on quit: a step that takes a while, e.g. writing the order's draft.
QCoro::Task<> saveDraftWhenAsked(test::Gate* gate, QStringList* events)
{
    events->append(QStringLiteral("handler started"));
    co_await qCoro(gate, &test::Gate::opened);
    log(QStringLiteral("draft written on quit"));
    events->append(QStringLiteral("handler finished"));
}

QCoro::Task<> neverEnds(test::Gate* gate)
{
    co_await qCoro(gate, &test::Gate::opened);
}

// Notes when the window goes away, among the handler's own events.
class HideRecorder : public QObject
{
public:
    explicit HideRecorder(QStringList* events) : events_(events) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) events_->append(QStringLiteral("window closed"));
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList* events_;
};

} // namespace

// The host's window with the application started in it, as the host does, and the window's
// close asking the application through the library's entry.
class TestHostWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<MainWindow> window_;
    test::Gate lateGate_; // opened at cleanup, so a handler left waiting can end

    MainWindow& startWindow()
    {
        window_ = std::make_unique<MainWindow>();
        if (zarn_app_start(window_.get(), 0, nullptr) != 0) qFatal("the application did not start");
        window_->setQuitAsker([](std::function<void()> mayClose) {
            AppLoader::requestQuitThrough(&zarn_app_request_quit, std::move(mayClose));
        });
        window_->show();
        return *window_;
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        OrderCacheStore::resetForTest();
        AppLifecycle::instance().resetForTest();
    }

    void cleanup()
    {
        lateGate_.open();
        window_.reset();
        AppLifecycle::instance().resetForTest();
        OrderCacheStore::resetForTest();
        Prefs::resetForTest();
        EventLog::instance().resetForTest();
        dir_.reset();
    }

    void windowTitleIsTheRestaurantsAlone()
    {
        MainWindow& window = startWindow();
        QCOMPARE(window.windowTitle(), QStringLiteral("Tovi Restaurant"));
        // A display name of the application would be appended to it by the platform.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    void closingWaitsForTheQuitHandlers()
    {
        MainWindow& window = startWindow();
        // The start screen has opened the preferences and the cache files and moved on.
        QTRY_COMPARE(navigatorKey()->routeNames(), QStringList{QStringLiteral("/reg")});
        // The last debounced write of the order list is still pending when the user closes.
        OrderCacheStore::setWriteDelayForTest(std::chrono::hours(1));
        OrderCacheStore::saveOrders(QStringLiteral("[{\"id\":42}]"));

        QStringList events;
        test::Gate gate;
        QObject screen;
        AppLifecycle::instance().addQuitHandler(&screen,
                                                [&gate, &events]() { return saveDraftWhenAsked(&gate, &events); });
        HideRecorder recorder(&events);
        window.installEventFilter(&recorder);

        window.close();
        QTRY_COMPARE(events, QStringList{QStringLiteral("handler started")});
        window.close(); // a second click on close while the application works asks nothing new
        QVERIFY(window.isVisible());
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("orders.json"))));

        gate.open();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(events, (QStringList{QStringLiteral("handler started"), QStringLiteral("handler finished"),
                                      QStringLiteral("window closed")}));
        // Written before the window went: the caches and the event log.
        QCOMPARE(test::readTextFile(dir_->filePath(QStringLiteral("orders.json"))), QStringLiteral("[{\"id\":42}]"));
        QVERIFY(
            test::readTextFile(dir_->filePath(EventLog::kFileName)).contains(QStringLiteral("draft written on quit")));
    }

    void aHandlerOfAScreenThatIsGoneDoesNotRun()
    {
        MainWindow& window = startWindow();
        QStringList events;
        test::Gate gate;
        auto screen = std::make_unique<QObject>();
        AppLifecycle::instance().addQuitHandler(screen.get(),
                                                [&gate, &events]() { return saveDraftWhenAsked(&gate, &events); });
        screen.reset();
        window.close();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(events.isEmpty());
    }

    void aHandlerThatNeverEndsHoldsTheWindowOnlyUntilTheDeadline()
    {
        MainWindow& window = startWindow();
        AppLifecycle::instance().setQuitDeadlineForTest(std::chrono::milliseconds(200));
        QObject screen;
        test::Gate* gate = &lateGate_;
        AppLifecycle::instance().addQuitHandler(&screen, [gate]() { return neverEnds(gate); });
        window.close();
        QVERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }

    void applicationStateChangesReachTheScreens()
    {
        startWindow();
        QObject screen;
        QList<Qt::ApplicationState> heard;
        connect(&AppLifecycle::instance(), &AppLifecycle::applicationStateChanged, &screen,
                [&heard](Qt::ApplicationState state) { heard.append(state); });
        // The platform's announcements as the toolkit passes them on (the offscreen platform makes
        // none of its own); the application starts active or inactive, so each one is a change.
        const QList<Qt::ApplicationState> announced{Qt::ApplicationHidden, Qt::ApplicationSuspended,
                                                    Qt::ApplicationInactive, Qt::ApplicationActive};
        for (const Qt::ApplicationState state : announced) {
            Q_EMIT qApp->applicationStateChanged(state);
            QCOMPARE(AppLifecycle::instance().applicationState(), state);
            QCOMPARE(heard.last(), state);
        }
    }

    void theSystemModeFollowsTheSystemWhileRunning_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("expectDark");
        QTest::newRow("system turns dark") << AppThemeMode::system << true << true;
        QTest::newRow("system turns light") << AppThemeMode::system << false << false;
        QTest::newRow("light stays light") << AppThemeMode::light << true << false;
        QTest::newRow("dark stays dark") << AppThemeMode::dark << false << true;
    }

    void theSystemModeFollowsTheSystemWhileRunning()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(bool, systemDark);
        QFETCH(bool, expectDark);
        MainWindow& window = startWindow();
        themeNotifier().setValue({mode, AppAccentColor::terracotta});
        // The system's setting as the host reads it, changed while the terminal runs; the toolkit
        // then sends the window a theme change.
        bool setting = !systemDark;
        SystemAppearance appearance([&setting]() -> std::optional<bool> { return setting; },
                                    [](bool dark) { zarn_app_set_system_appearance(dark ? 1 : 0); });
        appearance.refresh();
        appearance.watch(&window);
        setting = systemDark;
        QEvent themeChange(QEvent::ThemeChange);
        QApplication::sendEvent(&window, &themeChange);

        QCOMPARE(v2Colors().dark, expectDark);
        const QColor background = QColor::fromRgba(expectDark ? 0xFF12110F : 0xFFFAF9F7);
        QCOMPARE(QApplication::palette().color(QPalette::Window), background);
        themeNotifier().setValue({});
    }

    void photoEventsReachTheStoreBeforeAnyScreenAsksForIt()
    {
        startWindow();
        const QString guid = QStringLiteral("a7f3c2d4-0000-4000-8000-000000000001");
        OrderSocketService::instance().handleMenuMessage(
            QStringLiteral(R"({"type":"PHOTO_UPDATED","nomenclatureGuid":"%1","photoHash":"abcdef0123456789"})")
                .arg(guid));
        QCOMPARE(PhotoStore::instance().knownHash(guid).value_or(QStringLiteral("<none>")),
                 QStringLiteral("abcdef0123456789"));
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
