/*
 * Connects the settings view to stored preferences, the theme, biometric sign-in, PIN change and
 * device reset. View signals reach handlers that save a value or start a coroutine, and the
 * results return through state_, which render() completes from the preferences and passes to the
 * view. The running flags in state_ and pinChangeRunning_ keep operations from being started
 * twice. Coroutines can outlive the screen, so they hold a QPointer to it and test it after
 * waiting, before touching members.
 */
#include "ui/admin/settings_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "model/reference_entities.h"
#include "network/api_errors.h"
#include "network/auth_manager.h"
#include "network/tls_trust.h"
#include "platform/json.h"
#include "platform/platform_services.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/admin/settings_dialogs.h"
#include "ui/admin/settings_rules.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"

#include <QPointer>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The employee signed in now, as the session stored it; none when nobody is signed in or the
// stored one cannot be read.
std::optional<Employee> signedInEmployee()
{
    // The token decides whether anyone is signed in; employee data stored without a token is
    // ignored.
    if (Prefs::getString(PrefKeys::token).isEmpty()) return std::nullopt;
    const QString text = Prefs::getString(PrefKeys::employee);
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        return Employee::fromJson(parseJson(text));
    } catch (const std::exception& e) {
        log(QStringLiteral("settings: employee read error %1").arg(errorText(e)));
        // Unreadable data counts as nobody signed in, so render() leaves the CA file field locked
        // instead of failing.
        return std::nullopt;
    }
}

} // namespace

// Returns a reference to a factory shared by all screens, so assigning to it replaces the steps of
// later resets. reregister() calls the factory only after the user has confirmed.
std::function<DeviceReregistrationSteps()>& SettingsScreen::reregistrationSteps()
{
    static std::function<DeviceReregistrationSteps()> factory = &deviceReregistrationSteps;
    return factory;
}

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(this);
    layout->addWidget(view_);
    new V2EdgeBackGesture(this, [this]() { close(); });

    // Filled before the handler listens: prefilling must not store a rounded interval back.
    view_->setAutoLogoutText(settings_rules::autoLogoutFieldText(Prefs::getInt(PrefKeys::logoutIntervalMillis)));
    // Does not render by itself, so it has to run before the first render() below.
    loadVersion();

    connect(view_, &SettingsView::backRequested, this, &SettingsScreen::close);
    // These two handlers do not render: a theme change comes back through ThemeNotifier::changed,
    // connected below, which also covers changes made elsewhere.
    connect(view_, &SettingsView::themeModeChosen, this, [](AppThemeMode mode) { setAppThemeMode(mode); });
    connect(view_, &SettingsView::accentChosen, this, [](AppAccentColor accent) { setAppAccentColor(accent); });
    connect(view_, &SettingsView::changePinRequested, this,
            [this]() { spawn(changePin(), QStringLiteral("settings change PIN")); });
    connect(view_, &SettingsView::biometricToggled, this, &SettingsScreen::onBiometricToggled);
    connect(view_, &SettingsView::autoLogoutEdited, this, &SettingsScreen::onAutoLogoutEdited);
    // Set before caFileEdited is connected, so that the prefill is not handled as an edit.
    view_->setCaFileText(Prefs::getString(PrefKeys::caCertificateFile));
    connect(view_, &SettingsView::caFileEdited, this, &SettingsScreen::onCaFileEdited);
    connect(view_, &SettingsView::reregisterRequested, this,
            [this]() { spawn(reregister(), QStringLiteral("settings reregister")); });
    connect(&themeNotifier(), &ThemeNotifier::changed, this, &SettingsScreen::render);

    // Shows the screen at once; the biometric check finishes later and renders again with its
    // result.
    render();
    spawn(checkBiometrics(), QStringLiteral("settings biometrics check"));
}

// Reads the session, server and biometric values afresh on each call, so handlers save a
// preference first and then call this. The version, the field errors, biometric availability and
// the running flags are not read here; they keep what the other methods put into state_.
void SettingsScreen::render()
{
    state_.signedIn = !Prefs::getString(PrefKeys::token).isEmpty();
    const std::optional<Employee> employee = signedInEmployee();
    state_.caFileEditable = employee && employee->isStrictAdmin();
    // "1" means on and anything else off; switching off stores an empty string.
    state_.biometricLoginOn = Prefs::getString(PrefKeys::biometricLogin) == QLatin1String("1");
    state_.serverAddress = Prefs::getString(PrefKeys::baseUrl);
    state_.credentialsInFile = platform::PlatformServices::instance().secureStorage().keepsSecretsInFile();
    view_->render(state_, themeNotifier().value());
    Q_EMIT stateChanged();
}

void SettingsScreen::close()
{
    Navigator* navigator = navigatorKey();
    // Pops only while this screen is the current page, so a late back request or gesture cannot
    // close a page lying above it.
    if (navigator && navigator->currentPage() == this) navigator->maybePop();
}

void SettingsScreen::loadVersion()
{
    try {
        state_.version = platform::PlatformServices::instance().deviceInfo().appVersion();
    } catch (const std::exception& e) {
        log(QStringLiteral("settings version load error %1").arg(errorText(e)));
        // The version is only informative, so a failure leaves it empty and the screen still
        // opens.
        state_.version.clear();
    }
}

void SettingsScreen::onAutoLogoutEdited(const QString& text)
{
    const AutoLogoutValidation result = settings_rules::validateAutoLogoutMinutes(text);
    // Valid text is stored at each edit: "15" saves 900000 and empty text saves -1. Refused text
    // saves nothing, so the previous interval stays in force while the error is shown.
    if (result.intervalMillis) Prefs::saveInt(PrefKeys::logoutIntervalMillis, *result.intervalMillis);
    // Renders only when the error appears, changes or goes away, not on every keystroke.
    if (result.error != state_.autoLogoutError) {
        state_.autoLogoutError = result.error;
        render();
    }
}

void SettingsScreen::onCaFileEdited(const QString& path)
{
    // Relies on the permission found by the last render(). A refused edit puts the stored path
    // back into the field.
    if (!state_.caFileEditable) {
        log(QStringLiteral("settings: CA file change refused, no administrator signed in"));
        view_->setCaFileText(Prefs::getString(PrefKeys::caCertificateFile));
        return;
    }
    // A file that holds no certificate is not stored: every HTTPS request would then be refused.
    const QString trimmed = path.trimmed();
    // An empty path is valid and means that only the system CAs are used; any other path must
    // yield at least one certificate.
    const bool usable = trimmed.isEmpty() || !TlsTrust::readCaFile(trimmed).isEmpty();
    // An unchanged path is neither saved nor logged again. An unusable one leaves the stored path
    // in place and only sets the error below.
    if (usable && trimmed != Prefs::getString(PrefKeys::caCertificateFile)) {
        Prefs::saveString(PrefKeys::caCertificateFile, trimmed);
        log(QStringLiteral("settings: CA file %1")
                .arg(trimmed.isEmpty() ? QStringLiteral("(system CAs only)") : trimmed));
    }
    const QString error = usable ? QString() : QStringLiteral("Файл не знайдено або в ньому немає сертифіката PEM");
    if (error != state_.caFileError) {
        state_.caFileError = error;
        render();
    }
}

// Asks for device support, biometric capability and enrolled kinds one after another, then stores
// the combined answer. The user may leave during any of these waits, hence the test of self after
// each.
QCoro::Task<> SettingsScreen::checkBiometrics()
{
    QPointer<SettingsScreen> self(this);
    try {
        platform::LocalAuth& auth = platform::PlatformServices::instance().localAuth();
        auto supportedTask = auth.isDeviceSupported();
        const bool supported = co_await std::move(supportedTask);
        if (!self) co_return;
        auto canCheckTask = auth.canCheckBiometrics();
        const bool canCheck = co_await std::move(canCheckTask);
        if (!self) co_return;
        auto enrolledTask = auth.enrolledBiometrics();
        const QList<platform::BiometricKind> enrolled = co_await std::move(enrolledTask);
        if (!self) co_return;
        log(QStringLiteral("biometrics: supported=%1 canCheck=%2 enrolled=%3")
                .arg(supported ? QStringLiteral("true") : QStringLiteral("false"),
                     canCheck ? QStringLiteral("true") : QStringLiteral("false"),
                     settings_rules::biometricKindsText(enrolled)));
        state_.biometricsAvailable = settings_rules::biometricsAvailable(supported, canCheck, enrolled);
    } catch (const std::exception& e) {
        log(QStringLiteral("biometrics availability check error %1").arg(errorText(e)));
        // Logging does not need the screen, so it comes before this test; the members below do.
        if (!self) co_return;
        // A failed check counts as unavailable.
        state_.biometricsAvailable = false;
    }
    render();
}

void SettingsScreen::onBiometricToggled(bool on)
{
    // A toggle during a running confirmation is ignored, so a second prompt cannot start.
    if (state_.biometricChangeRunning) return;
    if (on) {
        spawn(enableBiometrics(), QStringLiteral("settings biometrics on"));
        return;
    }
    // Switching off needs no confirmation and takes effect at once, whereas switching on goes
    // through enableBiometrics().
    Prefs::saveString(PrefKeys::biometricLogin, QString());
    showV2Notice(QStringLiteral("Біометрію вимкнено"));
    render();
}

QCoro::Task<> SettingsScreen::enableBiometrics()
{
    QPointer<SettingsScreen> self(this);
    // Set before the first wait, so that onBiometricToggled() and changePin() already see it while
    // the prompt is open.
    state_.biometricChangeRunning = true;
    render();
    try {
        auto task = platform::PlatformServices::instance().localAuth().authenticate(
            QStringLiteral("Підтвердіть біометрію для входу"));
        const bool confirmed = co_await std::move(task);
        if (confirmed) {
            // Stored even if the screen has closed meanwhile, because the user did confirm; only
            // the notice needs the screen.
            Prefs::saveString(PrefKeys::biometricLogin, QStringLiteral("1"));
            if (self) showV2Notice(QStringLiteral("Біометрію увімкнено"));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric authenticate error %1").arg(errorText(e)));
        if (self) showV2Notice(QStringLiteral("Біометрія недоступна"));
    }
    if (!self) co_return;
    // Reached after success, refusal and error alike. The render that follows reads the stored
    // value again, so after a refusal the state still says off.
    state_.biometricChangeRunning = false;
    render();
}

QCoro::Task<> SettingsScreen::changePin()
{
    // Allows one PIN change at a time and none during a biometric change or a reset.
    // pinChangeRunning_ is set before the dialog opens, so a second request cannot open another
    // one.
    if (pinChangeRunning_ || state_.biometricChangeRunning || state_.reregistering) co_return;
    QPointer<SettingsScreen> self(this);
    pinChangeRunning_ = true;
    auto dialog = showV2ChangePinDialog();
    const auto pins = co_await std::move(dialog);
    if (!self) co_return;
    if (!pins) {
        // Cancelling has to release the flag, or the PIN could not be changed again on this
        // screen.
        pinChangeRunning_ = false;
        co_return;
    }
    QString message;
    try {
        auto task = AuthManager::instance().changePin(pins->first, pins->second);
        const bool changed = co_await std::move(task);
        // A wrong old PIN comes back as false, not as an exception.
        message = changed ? QStringLiteral("PIN змінено") : QStringLiteral("Старий PIN невірний");
    } catch (const RateLimitedException&) {
        message = QStringLiteral("Забагато спроб, спробуйте пізніше");
    } catch (const ApiValidationException& e) {
        // A missing message and an empty one both fall back to the general text, so *e.message is
        // read only when it holds something. The specific handlers stand before std::exception
        // because the first matching one is taken.
        message = e.message.value_or(QString()).isEmpty() ? QStringLiteral("Некоректний PIN") : *e.message;
    } catch (const std::exception& e) {
        log(QStringLiteral("change PIN error %1").arg(errorText(e)));
        message = QStringLiteral("Помилка з'єднання");
    }
    // The outcome is gathered in a local string, so the screen is needed only from here on to
    // release the flag and show the notice.
    if (!self) co_return;
    pinChangeRunning_ = false;
    showV2Notice(message);
}

QCoro::Task<> SettingsScreen::reregister()
{
    if (state_.reregistering) co_return;
    QPointer<SettingsScreen> self(this);
    // Counted before the question, so that the dialog can say how many unsent orders would be
    // lost.
    const int pending = int(DataManager::getUnsentOrdersDetailsList().size());
    auto ask = showV2ReregisterConfirmDialog(pending);
    const bool confirmed = co_await std::move(ask);
    // The flag is tested again because it is set only after confirmation: two dialogs could have
    // been opened, and the second "Так" must not start another reset.
    if (!self || !confirmed || state_.reregistering) co_return;
    state_.reregistering = true;
    render();
    try {
        auto task = performDeviceReregistration(reregistrationSteps()());
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("device reregister error %1").arg(errorText(e)));
        if (!self) co_return;
        // Only a failure clears the flag, which lets the user try again; after success it stays
        // set while the app moves to registration.
        state_.reregistering = false;
        render();
        showV2Notice(QStringLiteral("Не вдалося скинути пристрій"));
        co_return;
    }
    // The device is no longer enrolled whether or not this screen is still shown: registration it is.
    if (Navigator* navigator = navigatorKey()) navigator->pushNamedAndRemoveUntil(Routes::registration, QVariant());
}

} // namespace zarn
