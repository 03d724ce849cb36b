#pragma once

#include "ui/design/app_theme_settings.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zarn {

class RoleLabel;
class SettingsRow;
class SettingsSwitch;
class UnitTextField;
class V2Header;
class V2TextField;

// What the settings screen shows; the screen changes it and asks the view to draw it again.
struct SettingsScreenState
{
    QString version;         // "" until read
    QString autoLogoutError; // under the field; "" hides it
    bool biometricsAvailable = false;
    bool biometricChangeRunning = false;
    bool reregistering = false;
    bool signedIn = false; // an access token is stored
    bool biometricLoginOn = false;
    bool credentialsInFile = false; // no keyring took them: they are in the protected file
    QString serverAddress;          // the registered server
    QString caFileError;            // under the CA file field; "" hides it
    // The CA decides whom the terminal trusts with its key, the PINs and the tokens: only a signed-in
    // administrator changes it here (registration sets it too); anybody else sees it read-only.
    bool caFileEditable = false;
};

// One of the three theme modes: a small picture of the palette and its label.
class ThemeModeOption : public QAbstractButton
{
    Q_OBJECT

public:
    ThemeModeOption(AppThemeMode mode, QWidget* parent = nullptr);
    AppThemeMode mode() const { return mode_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppThemeMode mode_;
};

// One accent colour: a swatch, its label and a check mark when it is in force.
class AccentOption : public QAbstractButton
{
    Q_OBJECT

public:
    AccentOption(AppAccentColor accent, QWidget* parent = nullptr);
    AppAccentColor accent() const { return accent_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppAccentColor accent_;
};

// Draws the settings: appearance, security (while signed in), session, device and the version.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 560;

    explicit SettingsView(QWidget* parent = nullptr);

    void render(const SettingsScreenState& state, const AppThemeSettings& appearance);
    // Fills the field without it counting as the user's edit.
    void setAutoLogoutText(const QString& text);
    void setCaFileText(const QString& text);
    V2TextField* caFileField() const { return caFile_; }
    UnitTextField* autoLogoutField() const { return autoLogout_; }
    V2Header* header() const { return header_; }

Q_SIGNALS:
    void backRequested();
    void themeModeChosen(AppThemeMode mode);
    void accentChosen(AppAccentColor accent);
    void changePinRequested();
    void biometricToggled(bool on);
    void autoLogoutEdited(const QString& text);
    void reregisterRequested();
    // The CA file field was left (Enter or focus out) with this text.
    void caFileEdited(const QString& path);

private:
    V2Header* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QList<ThemeModeOption*> modes_;
    QList<AccentOption*> accents_;
    QWidget* securityTitle_ = nullptr;
    QWidget* securityCard_ = nullptr;
    SettingsRow* changePin_ = nullptr;
    SettingsRow* biometric_ = nullptr;
    SettingsSwitch* biometricSwitch_ = nullptr;
    UnitTextField* autoLogout_ = nullptr;
    SettingsRow* reregister_ = nullptr;
    RoleLabel* credentialsNote_ = nullptr;
    RoleLabel* server_ = nullptr;
    V2TextField* caFile_ = nullptr;
    RoleLabel* caLockedNote_ = nullptr;
    RoleLabel* version_ = nullptr;
    bool filling_ = false;
};

} // namespace zarn
