#pragma once

#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "shell/loading_screen.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/pin_code_screen.h"
#include "shell/routes.h"
#include "support/app_process.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "ui/design/v2_text_field.h"

#include <QAbstractButton>
#include <QTest>

#include <memory>

namespace zarn::test {

// The whole application in this process against a simulator, enrolled and signed in through its
// own screens, as a waiter does it. Failures are reported through QTest; callers check
// QTest::currentTestFailed() after each step.
class AppSession
{
public:
    explicit AppSession(const SimulatorLauncher& sim) : sim_(sim) {}

    // The process-wide wiring the host does at start, with the fake platform services.
    static void prepareProcess()
    {
        wireApplicationProcess();
        OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(20));
    }

    MyApp* app() const { return app_.get(); }
    Navigator* nav() const { return app_->navigator(); }
    void close() { app_.reset(); }

    void click(const QString& name)
    {
        QAbstractButton* b = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((b = app_->findChild<QAbstractButton*>(name)) && b->isVisible(), qPrintable(name),
                                  10000);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Starts the window, enrols the terminal and signs in the first employee of the role.
    void registerAndSignIn(const QString& role)
    {
        app_ = std::make_unique<MyApp>();
        app_->resize(1280, 800);
        app_->show();
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::registration}, 10000);
        app_->findChild<V2TextField*>(QStringLiteral("reg_server"))->setText(sim_.baseUrl());
        app_->findChild<V2TextField*>(QStringLiteral("reg_key"))->setText(sim_.registrationKey());
        click(QStringLiteral("reg_ok"));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->routeNames(), QStringList{Routes::pin}, 10000);
        // The biometric offer after the first sign-in is another screen's business.
        Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
        const auto pinScreen = [this] { return qobject_cast<PinCodeScreen*>(nav()->currentPage()); };
        QTRY_VERIFY_WITH_TIMEOUT(pinScreen() && !pinScreen()->state().loading, 10000);
        for (const QChar digit : sim_.pinFor(role))
            click(QStringLiteral("v2_key_%1").arg(digit));
        click(QStringLiteral("pin_login"));
        QTRY_COMPARE_WITH_TIMEOUT(nav()->currentRouteName(), Routes::tables, 10000);
    }

private:
    const SimulatorLauncher& sim_;
    std::unique_ptr<MyApp> app_;
};

} // namespace zarn::test
