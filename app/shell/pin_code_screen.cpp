/*
 * Drives sign-in by PIN or biometrics and moves on to the tables. All that is shown lives in
 * state_: handlers change it and call render, which passes it to the view, while the view's
 * signals come back to setPin, signIn and biometricSignIn. firstEntry decides once, after
 * construction, between going straight on, offering biometrics and plain PIN entry. The network
 * and biometric steps are coroutines that may outlive the screen, so those that use its members
 * hold a QPointer to it and check it after waiting.
 */
#include "shell/pin_code_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "network/api_errors.h"
#include "network/auth_manager.h"
#include "network/tls_trust.h"
#include "network/token_store.h"
#include "platform/platform_services.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

namespace {

void goToTables()
{
    // With no untilName the whole stack is replaced, so going back from the tables cannot return
    // to the PIN screen.
    if (Navigator* navigator = navigatorKey()) navigator->pushNamedAndRemoveUntil(Routes::tables, QVariant());
}

// Called after a PIN or biometric sign-in, but not when firstEntry finds a stored token and goes
// straight on.
void storeLoginTime()
{
    Prefs::saveInt(PrefKeys::loginTime, QDateTime::currentMSecsSinceEpoch());
}

} // namespace

// Handed out by reference so it can be changed; startLock reads it when starting the timer, so a
// new value applies from the next lock.
int& PinCodeScreen::lockTickMillis()
{
    static int millis = 1000;
    return millis;
}

PinCodeScreen::PinCodeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PinCodeScreen"));
    // The screen itself takes the typed digits, so it is what a screen reader lands on.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Введіть ПІН"));
    setAccessibleRole(this, QAccessible::Form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PinScreenView(this);
    layout->addWidget(view_);
    lockTimer_ = new QTimer(this);
    connect(lockTimer_, &QTimer::timeout, this, [this]() {
        // A lock of 30 takes 30 ticks. The tick that reaches 0 stops the timer, and its render
        // gives the keypad and button back.
        state_.lockSeconds = std::max(0, state_.lockSeconds - 1);
        if (state_.lockSeconds == 0) lockTimer_->stop();
        render();
    });
    connect(view_, &PinScreenView::pinEdited, this, &PinCodeScreen::setPin);
    connect(view_, &PinScreenView::loginRequested, this, &PinCodeScreen::signIn);
    connect(view_, &PinScreenView::settingsRequested, this, []() {
        if (Navigator* navigator = navigatorKey()) navigator->pushNamed(Routes::settings);
    });
    connect(view_, &PinScreenView::biometricRequested, this,
            [this]() { spawn(biometricSignIn(), QStringLiteral("biometric login")); });
    // state_.loading starts out true, so this first render shows the loader until firstEntry has
    // decided.
    render();
    // The decision waits for the navigator to have put the screen on its stack.
    QTimer::singleShot(0, this, &PinCodeScreen::firstEntry);
}

void PinCodeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is taken on each show, so typed digits arrive here again after a return from the
    // settings.
    setFocus();
}

void PinCodeScreen::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is let through because numeric-pad digits carry it; any other, as in
    // Ctrl+1, leaves the key to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Typed keys go through the on-screen keypad and reach setPin by the same path as taps.
        // Key_7 minus Key_0 is 7, which gives the character '7'.
        view_->keypad()->press(V2Key::digit, QChar(u'0' + (key - Qt::Key_0)));
    } else if (key == Qt::Key_Backspace) {
        view_->keypad()->press(V2Key::del, QChar());
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // signIn checks length, busy and lock itself, so Enter after three digits does nothing.
        signIn();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PinCodeScreen::render()
{
    // A screen reader hears only how many digits are in, never which ones.
    setAccessibleDescription(QStringLiteral("Введено цифр: %1 з 6").arg(state_.pin.size()));
    view_->render(state_);
    Q_EMIT stateChanged();
}

void PinCodeScreen::firstEntry()
{
    if (decided_) return;
    decided_ = true;
    if (!Prefs::getString(PrefKeys::token).isEmpty()) {
        // A waiter is still signed in: straight on, the loader stays until the tables are shown.
        QPointer<PinCodeScreen> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self) goToTables();
        });
        return;
    }
    state_.loading = false;
    if (Prefs::getString(PrefKeys::biometricLogin) == QLatin1String("1")) {
        // Rendered before the prompt starts, so the keypad with its biometric key is already there
        // if the waiter cancels and types the PIN instead.
        state_.biometricsOffered = true;
        render();
        spawn(biometricSignIn(), QStringLiteral("biometric login"));
        return;
    }
    render();
}

void PinCodeScreen::setPin(const QString& pin)
{
    // Edits during a login or a lock are dropped. Otherwise at most six characters are kept:
    // "12345678" becomes "123456".
    if (state_.busy || state_.lockSeconds > 0) return;
    state_.pin = pin.left(6);
    render();
}

void PinCodeScreen::signIn()
{
    const qsizetype n = state_.pin.size();
    if (state_.busy || state_.lockSeconds > 0 || n < 4 || n > 6) return;
    // Set before the coroutine starts, so a second Enter or click fails the check above and cannot
    // send the PIN twice.
    state_.busy = true;
    render();
    spawn(signInImpl(state_.pin), QStringLiteral("pin login"));
}

void PinCodeScreen::startLock(int seconds)
{
    // A new lock replaces a running one and starts a full interval. Zero or a negative number of
    // seconds means no lock, and the timer stays stopped.
    lockTimer_->stop();
    state_.lockSeconds = std::max(0, seconds);
    if (state_.lockSeconds > 0) lockTimer_->start(lockTickMillis());
    render();
}

// Takes the PIN by value because state_.pin can change while the login is under way.
QCoro::Task<> PinCodeScreen::signInImpl(QString pin)
{
    QPointer<PinCodeScreen> self(this);
    // Failures are only recorded in these locals, since C++ does not allow co_await inside a catch
    // handler and the error dialog has to be awaited.
    bool ok = false;
    std::optional<int> rateLimited;
    std::optional<QString> failure;
    QString certificate;
    try {
        auto task = AuthManager::instance().login(pin);
        ok = co_await std::move(task);
    } catch (const RateLimitedException& e) {
        // The specific exceptions are caught ahead of the general ones, as the first matching
        // handler wins; only a certificate failure adds a reason to the dialog text.
        rateLimited = e.retryAfter;
    } catch (const CertificateException& e) {
        failure = e.toString();
        certificate = e.reason();
    } catch (const ZarnError& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (ok) {
        storeLoginTime();
        auto offer = offerBiometrics();
        // state_.busy stays true during the offer, so the PIN cannot be edited or sent again
        // behind the dialog.
        const bool biometricsEnabled = co_await std::move(offer);
        if (!self) co_return;
        goToTables();
        // After the move: the new stack replaces every overlay of the old one, this notice included.
        if (biometricsEnabled) showV2Notice(kBiometricEnabled);
        co_return;
    }
    // The PIN is cleared after any failed attempt, so the next one starts from empty dots.
    state_.busy = false;
    state_.pin.clear();
    if (rateLimited) {
        log(QStringLiteral("pin rate limited: %1s").arg(*rateLimited));
        // startLock renders by itself, with busy already reset, so the lock text replaces the
        // button at once.
        startLock(*rateLimited);
        co_return;
    }
    render();
    // A login that returns false without throwing sets no failure: the dots empty and no dialog
    // appears.
    if (failure) {
        log(QStringLiteral("pin err %1").arg(*failure));
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), connectionErrorText(certificate));
        co_await std::move(dialog);
    }
}

QCoro::Task<> PinCodeScreen::biometricSignIn()
{
    QPointer<PinCodeScreen> self(this);
    auto readTask = TokenStore::readRefresh();
    const std::optional<QString> refresh = co_await std::move(readTask);
    // Without a stored refresh token there is nothing to renew, so the keypad simply stays as it
    // is.
    if (!self || !refresh || refresh->isEmpty()) co_return;
    bool proved = false;
    try {
        auto auth = platform::PlatformServices::instance().localAuth().authenticate(kBiometricReason);
        proved = co_await std::move(auth);
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric login error %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!self || !proved) co_return;
    // The loader covers the keypad while the tokens are renewed; only a proved identity gets this
    // far.
    state_.loading = true;
    render();
    bool refreshed = false;
    try {
        auto task = AuthManager::instance().refreshTokens();
        refreshed = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric login error %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    if (refreshed) {
        storeLoginTime();
        goToTables();
        co_return;
    }
    // Reached when the renewal answers false or throws; both bring the keypad back for a PIN.
    state_.loading = false;
    render();
}

// Uses only static texts, Prefs and the platform service after its waits, never a member of the
// screen, so it needs no QPointer. The caller checks that the screen still exists.
QCoro::Task<bool> PinCodeScreen::offerBiometrics()
{
    if (Prefs::getString(PrefKeys::biometricLogin) == QLatin1String("1")) co_return false;
    if (Prefs::getString(PrefKeys::biometricPromptShown) == QLatin1String("1")) co_return false;
    auto& auth = platform::PlatformServices::instance().localAuth();
    bool usable = false;
    try {
        auto deviceTask = auth.isDeviceSupported();
        const bool device = co_await std::move(deviceTask);
        auto bioTask = auth.canCheckBiometrics();
        const bool biometrics = co_await std::move(bioTask);
        auto enrolledTask = auth.enrolledBiometrics();
        const QList<platform::BiometricKind> enrolled = co_await std::move(enrolledTask);
        // Either support flag is enough, but something must be enrolled: device true, biometrics
        // false and one enrolled kind is usable, while an empty list never is.
        usable = (device || biometrics) && !enrolled.isEmpty();
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric prompt availability check error %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
    if (!usable) co_return false;
    // Saved before the dialog opens, so the question is asked once only, even if it is answered
    // with no or never answered.
    Prefs::saveString(PrefKeys::biometricPromptShown, QStringLiteral("1"));
    V2DialogOptions options;
    options.title = QStringLiteral("Вхід за біометрією");
    options.text = QStringLiteral("Використовувати Face ID / відбиток пальця замість PIN після простою?");
    options.barrierDismissible = false;
    options.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("biometric_offer_no")},
                       {QStringLiteral("Так"), true, true, QStringLiteral("biometric_offer_yes")}};
    auto dialog = showV2Dialog(options);
    const QVariant answer = co_await std::move(dialog);
    // An empty answer converts to false and counts as a refusal.
    if (!answer.toBool()) co_return false;
    try {
        auto confirm = auth.authenticate(kBiometricConfirmReason);
        const bool proved = co_await std::move(confirm);
        if (proved) {
            // The preference is switched on only after a successful check. A failed or aborted one
            // leaves it off, and the offer does not come back because the prompt is already marked
            // as shown.
            Prefs::saveString(PrefKeys::biometricLogin, QStringLiteral("1"));
            co_return true;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric prompt authenticate error %1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

} // namespace zarn
