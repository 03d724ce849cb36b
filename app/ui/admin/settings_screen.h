#pragma once

#include "ui/admin/device_reregistration.h"
#include "ui/admin/settings_view.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace zarn {

// "/settings": the terminal's own settings. Holds the state and the handlers; SettingsView draws.
// Appearance applies at once; the PIN is changed on the server; biometrics and the automatic
// sign-out interval are stored locally; re-registration forgets the server and goes to "/reg".
class SettingsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    const SettingsScreenState& state() const { return state_; }
    SettingsView* view() const { return view_; }

    // The re-registration steps the screen runs (the real services unless a test puts others here).
    static std::function<DeviceReregistrationSteps()>& reregistrationSteps();

Q_SIGNALS:
    // The state changed and was drawn (tests wait on it).
    void stateChanged();

private:
    void render();
    void close();
    void onAutoLogoutEdited(const QString& text);
    void onCaFileEdited(const QString& path);
    void onBiometricToggled(bool on);
    void loadVersion();
    QCoro::Task<> checkBiometrics();
    QCoro::Task<> enableBiometrics();
    QCoro::Task<> changePin();
    QCoro::Task<> reregister();

    SettingsScreenState state_;
    SettingsView* view_ = nullptr;
    bool pinChangeRunning_ = false;
};

} // namespace zarn
