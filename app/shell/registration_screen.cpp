/*
 * Enrols the device with a server address, an optional CA file and a registration key. submit
 * checks the form, asks for confirmation first when the address would send secrets unencrypted,
 * and then both paths meet in startRegistration, which stores the settings and starts submitImpl.
 * Success replaces the whole stack with the PIN screen; failure unlocks the form again. busy_ and
 * askingAboutHttp_ keep a second attempt from starting while one is running or the question is
 * open.
 */
#include "shell/registration_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "network/api_wrapper.h"
#include "network/tls_trust.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace zarn {

namespace {
// The form keeps 32 px either side down to the narrowest phone-sized window.
constexpr int kNarrowestWidth = 360;
} // namespace

RegistrationScreen::RegistrationScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RegistrationScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new V2Header(QStringLiteral("Вхід"), this));

    auto* area = new QWidget(this);
    // resizeEvent turns this layout between stacked and side by side, hence a QBoxLayout with a
    // changeable direction.
    body_ = new QBoxLayout(QBoxLayout::TopToBottom, area);
    body_->setContentsMargins(32, 24, 32, 32);
    body_->setSpacing(40);
    page->addWidget(area, 1);

    branding_ = new QWidget(area);
    auto* brand = new QVBoxLayout(branding_);
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(16);
    brand->addWidget(new V2LogoMark(72, branding_));
    heading_ = new QLabel(QStringLiteral("Прив'яжіть пристрій"), branding_);
    heading_->setObjectName(QStringLiteral("reg_heading"));
    heading_->setFont(V2ThemeText::font(V2TextStyle::display));
    heading_->setWordWrap(true);
    brand->addWidget(heading_);
    lead_ = new QLabel(QStringLiteral("Введіть адресу сервера та ключ реєстрації з панелі адміністратора"), branding_);
    lead_->setFont(V2ThemeText::font(V2TextStyle::body));
    lead_->setWordWrap(true);
    brand->addWidget(lead_);

    form_ = new V2Card(area);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(28, 28, 28, 28);
    form->setSpacing(18);
    server_ = new V2TextField(QStringLiteral("СЕРВЕР"), form_);
    server_->setObjectName(QStringLiteral("reg_server"));
    server_->setHint(QStringLiteral("https://192.168.0.10:8443"));
    server_->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // Prefilled with the address of the last attempt. The signals are connected further down, so
    // this triggers no handler, and the constructor refreshes the CA field and button itself at
    // the end.
    server_->setText(Prefs::getString(PrefKeys::baseUrl));
    form->addWidget(server_);
    caFile_ = new V2TextField(QStringLiteral("СЕРТИФІКАТ CA"), form_);
    caFile_->setObjectName(QStringLiteral("reg_ca_file"));
    caFile_->lineEdit()->setAccessibleName(QStringLiteral("Сертифікат CA, шлях до файлу PEM"));
    caFile_->setHint(QStringLiteral("Шлях до .pem, якщо CA ресторану власний"));
    caFile_->setText(Prefs::getString(PrefKeys::caCertificateFile));
    form->addWidget(caFile_);
    key_ = new V2TextField(QStringLiteral("КЛЮЧ"), form_);
    key_->setObjectName(QStringLiteral("reg_key"));
    key_->setHint(QStringLiteral("Ключ реєстрації…"));
    key_->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(key_);
    ok_ = new V2PrimaryButton(QStringLiteral("OK"), V2ButtonSize::large, form_);
    ok_->setObjectName(QStringLiteral("reg_ok"));
    form->addSpacing(4);
    form->addWidget(ok_);
    note_ = new QLabel(QStringLiteral("кнопка активна, коли обидва поля заповнені"), form_);
    note_->setFont(V2ThemeText::font(V2TextStyle::caption));
    note_->setAlignment(Qt::AlignCenter);
    form->addWidget(note_);

    body_->addStretch(1);
    body_->addWidget(branding_);
    body_->addWidget(form_);
    body_->addStretch(1);

    connect(server_, &V2TextField::textChanged, this, [this]() {
        refreshCaField();
        refreshButton();
    });
    // An error lasts only until the field is edited; submit checks the file again anyway.
    connect(caFile_, &V2TextField::textChanged, this, [this]() { caFile_->setError(QString()); });
    connect(key_, &V2TextField::textChanged, this, [this]() {
        key_->setError(QString());
        refreshButton();
    });
    // Enter in the key field takes the same way as the button, so submit has to check the form
    // itself and cannot rely on the button being disabled.
    connect(key_, &V2TextField::submitted, this, &RegistrationScreen::submit);
    connect(ok_, &QAbstractButton::clicked, this, &RegistrationScreen::submit);
    refreshCaField();
    refreshButton();
    restyle();
}

// Shows the CA field for https addresses, and also whenever it holds a path: submit still checks
// and stores that path under http, so it must remain visible to be cleared.
void RegistrationScreen::refreshCaField()
{
    const bool secure = server_->text().trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    caFile_->setVisible(secure || !caFile_->text().trimmed().isEmpty());
}

bool RegistrationScreen::sendsSecretsInClear(const QString& address)
{
    const QUrl url(address.trimmed());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return false;
    // A host name does not parse as an IP address and gives a null one, so names other than
    // localhost count as remote.
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

bool RegistrationScreen::canSubmit() const
{
    // Fields holding only spaces count as empty. The CA file is left out because it is optional.
    return !busy_ && !askingAboutHttp_ && !server_->text().trimmed().isEmpty() && !key_->text().trimmed().isEmpty();
}

void RegistrationScreen::refreshButton()
{
    // canSubmit is false while busy, so busy_ is added to keep the button enabled in its busy
    // look; a press then ends at the check in submit.
    ok_->setEnabled(canSubmit() || busy_);
    ok_->setBusy(busy_);
}

void RegistrationScreen::setBusy(bool busy)
{
    busy_ = busy;
    server_->setEnabled(!busy);
    key_->setEnabled(!busy);
    refreshButton();
}

void RegistrationScreen::submit()
{
    if (!canSubmit()) return;
    const QString caFile = caFile_->text().trimmed();
    // Checked before anything is stored, so a bad path leaves the saved settings alone. An empty
    // path is accepted and means no CA of its own.
    if (!caFile.isEmpty() && TlsTrust::readCaFile(caFile).isEmpty()) {
        caFile_->setError(QStringLiteral("Файл не знайдено або в ньому немає сертифіката PEM"));
        return;
    }
    if (sendsSecretsInClear(server_->text())) {
        spawn(confirmInClearThenRegister(server_->text(), caFile), QStringLiteral("registration over http"));
        return;
    }
    startRegistration(caFile);
}

// Takes both strings by value, because the fields can be edited while the dialog is open and the
// answer belongs to what was entered when it was asked.
QCoro::Task<> RegistrationScreen::confirmInClearThenRegister(QString server, QString caFile)
{
    QPointer<RegistrationScreen> self(this);
    // Set before the first wait, so neither Enter nor the button can open a second dialog.
    askingAboutHttp_ = true;
    refreshButton();
    V2DialogOptions options;
    options.title = QStringLiteral("Незахищене з'єднання");
    options.text = QStringLiteral("Адреса сервера починається з http://, тому ключ пристрою, ПІН-коди й токени "
                                  "передаватимуться мережею ресторану без шифрування. Безпечніше вказати "
                                  "https://.\n\nЗареєструвати пристрій через http://?");
    options.buttons = {{QStringLiteral("Ні"), QVariant(false), false, QStringLiteral("reg_http_no")},
                       {QStringLiteral("Так"), QVariant(true), true, QStringLiteral("reg_http_yes")}};
    auto ask = showV2Dialog(options);
    const QVariant answer = co_await std::move(ask);
    if (!self) co_return;
    // Must be reset before canSubmit is called below, which would otherwise refuse every confirmed
    // registration.
    askingAboutHttp_ = false;
    refreshButton();
    // Only a real bool of true counts as consent; a dialog closed without a button press gives no
    // such value and is taken as no.
    const bool confirmed = answer.typeId() == QMetaType::Bool && answer.toBool();
    // Only the address that was asked about is enrolled.
    if (!confirmed || server_->text() != server || !canSubmit()) co_return;
    log(QStringLiteral("registration over plain http confirmed"));
    startRegistration(caFile);
}

// The caller must have passed canSubmit and the CA check. Settings are written before the request
// starts.
void RegistrationScreen::startRegistration(const QString& caFile)
{
    Prefs::saveString(PrefKeys::caCertificateFile, caFile);
    // The address is kept exactly as typed, also when registration fails, so the next try starts from it.
    Prefs::saveString(PrefKeys::baseUrl, server_->text());
    // PinCodeScreen takes any stored token for a signed-in waiter and skips the PIN, so the one
    // from an earlier enrolment has to go.
    Prefs::saveString(PrefKeys::token, QString());
    setBusy(true);
    spawn(submitImpl(server_->text(), key_->text()), QStringLiteral("registration"));
}

// Has three outcomes: registered, failed with an exception, and refused without one. Only the last
// is blamed on the key and marks its field; an exception leads to a dialog instead.
QCoro::Task<> RegistrationScreen::submitImpl(QString baseUrl, QString key)
{
    Q_UNUSED(baseUrl);
    QPointer<RegistrationScreen> self(this);
    bool registered = false;
    bool failed = false;
    QString certificate;
    try {
        auto task = ApiWrapper().registerDevice(key);
        registered = co_await std::move(task);
    } catch (const CertificateException& e) {
        // Kept apart from other exceptions so that the dialog text can be built from the
        // certificate's reason; for the rest the reason stays empty.
        failed = true;
        certificate = e.reason();
    } catch (const std::exception&) {
        failed = true; // registerDevice has logged the cause
    }
    // The screen may have been destroyed during the request, so no member is touched before this
    // check.
    if (!self) co_return;
    if (registered) {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        if (Navigator* navigator = navigatorKey()) navigator->pushNamedAndRemoveUntil(Routes::pin, QVariant());
        co_return;
    }
    // The form is unlocked before the dialog is awaited, and the key stays in its field for
    // another try.
    setBusy(false);
    if (failed) {
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), connectionErrorText(certificate));
        co_await std::move(dialog);
        co_return;
    }
    key_->setError(kWrongKey);
}

void RegistrationScreen::restyle()
{
    const auto& c = v2Colors();
    setLabelColor(heading_, c.text);
    setLabelColor(lead_, c.mutedText);
    setLabelColor(note_, c.faintText);
}

void RegistrationScreen::paintEvent(QPaintEvent*)
{
    // Repeated on each paint so that the labels follow a change of theme.
    restyle();
    QPainter p(this);
    p.fillRect(rect(), v2Colors().background);
}

// The width is fixed instead of taken from the layout, where the form's fixed width from the last
// resize would count as a minimum and stop the window from narrowing. Navigator passes this hint
// on while the page is on show.
QSize RegistrationScreen::minimumSizeHint() const
{
    return {kNarrowestWidth, QWidget::minimumSizeHint().height()};
}

void RegistrationScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Side by side when the space is clearly wider than high, else branding above the form.
    const bool sideBySide = width() > 1.25 * height();
    body_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The 64 is the body's 32 px margin on both sides: a width of 360 gives a form of 296, and
    // from 544 upwards it stays at 480.
    const int formWidth = std::min(480, width() - 64);
    form_->setFixedWidth(formWidth);
    if (sideBySide) {
        // Undoes the fixed width of the stacked layout, which sets minimum and maximum alike;
        // without this the branding could not shrink beside the form.
        branding_->setMinimumWidth(0);
        branding_->setMaximumWidth(460);
    } else {
        branding_->setFixedWidth(formWidth); // the branding lines up with the form below it
    }
    body_->setAlignment(branding_, sideBySide ? Qt::AlignVCenter : Qt::AlignHCenter);
    body_->setAlignment(form_, sideBySide ? Qt::AlignVCenter : Qt::AlignHCenter);
    body_->setSpacing(sideBySide ? 72 : 28);
}

} // namespace zarn
