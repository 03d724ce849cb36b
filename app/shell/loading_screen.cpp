#include "shell/loading_screen.h"

#include "core/prefs.h"
#include "core/spawn.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

LoadingScreen::CacheFilesOpener& LoadingScreen::cacheFilesOpener()
{
    static CacheFilesOpener opener;
    return opener;
}

LoadingScreen::LoadingScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoadingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    loader_ = new V2BrandLoader(this);
    layout->addWidget(loader_);
    // Most starts are over within a frame or two: a loader that flashes up for them only flickers
    // (and costs the first frame). The plain background shows until a start turns out to be slow.
    loader_->hide();
    QTimer::singleShot(kLoaderDelay, loader_, [this]() {
        if (!keyringPanel_ || keyringPanel_->isHidden()) loader_->show();
    });
    // Start once the navigator has put this screen on its stack.
    QTimer::singleShot(0, this, [this]() { spawn(start(), QStringLiteral("start screen")); });
}

void LoadingScreen::buildKeyringPanel()
{
    keyringPanel_ = new QWidget(this);
    keyringPanel_->setObjectName(QStringLiteral("start_keyring_panel"));
    auto* panel = new QVBoxLayout(keyringPanel_);
    panel->setContentsMargins(32, 32, 32, 32);
    panel->setSpacing(16);
    panel->addStretch(1);
    auto* mark = new V2LogoMark(72, keyringPanel_);
    panel->addWidget(mark, 0, Qt::AlignHCenter);
    keyringHeading_ = new QLabel(QStringLiteral("Сховище ключів не відповідає"), keyringPanel_);
    keyringHeading_->setFont(V2ThemeText::font(V2TextStyle::screenTitle));
    keyringHeading_->setAlignment(Qt::AlignCenter);
    keyringHeading_->setWordWrap(true);
    panel->addWidget(keyringHeading_);
    keyringText_ = new QLabel(QStringLiteral("Реєстрацію пристрою не втрачено. Розблокуйте сховище ключів системи "
                                             "та натисніть «Повторити»."),
                              keyringPanel_);
    keyringText_->setObjectName(QStringLiteral("start_keyring_text"));
    keyringText_->setFont(V2ThemeText::font(V2TextStyle::body));
    keyringText_->setAlignment(Qt::AlignCenter);
    keyringText_->setWordWrap(true);
    // Full width, so that the wrapped lines get the height they need.
    panel->addWidget(keyringText_);
    auto* retryButton = new V2PrimaryButton(QStringLiteral("Повторити"), V2ButtonSize::large, keyringPanel_);
    retryButton->setObjectName(QStringLiteral("start_retry"));
    retryButton->setMinimumWidth(240);
    retryButton_ = retryButton;
    panel->addWidget(retryButton, 0, Qt::AlignHCenter);
    // A keyring that stays broken must not lock the terminal out: enrolling it again is the way on.
    auto* reregister =
        new V2SecondaryButton(QStringLiteral("Зареєструвати заново"), V2ButtonSize::large, keyringPanel_);
    reregister->setObjectName(QStringLiteral("start_reregister"));
    reregister->setMinimumWidth(240);
    panel->addWidget(reregister, 0, Qt::AlignHCenter);
    panel->addStretch(1);
    layout()->addWidget(keyringPanel_);
    keyringPanel_->hide();
    connect(retryButton, &QPushButton::clicked, this, [this]() {
        if (!retrying_) spawn(retry(), QStringLiteral("start screen retry"));
    });
    connect(reregister, &QPushButton::clicked, this, [this]() {
        Navigator* navigator = navigatorKey();
        if (navigator && navigator->currentPage() == this)
            navigator->pushNamedAndRemoveUntil(Routes::registration, QVariant());
    });
}

void LoadingScreen::paintEvent(QPaintEvent*)
{
    // The theme may have changed since the last frame.
    if (keyringPanel_) {
        setLabelColor(keyringHeading_, v2Colors().text);
        setLabelColor(keyringText_, v2Colors().mutedText);
    }
    QPainter p(this);
    p.fillRect(rect(), v2Colors().background);
}

QCoro::Task<> LoadingScreen::start()
{
    QPointer<LoadingScreen> self(this);
    co_await Prefs::init();
    if (!self) co_return;
    if (const CacheFilesOpener& open = cacheFilesOpener()) {
        auto opening = open();
        co_await std::move(opening);
        if (!self) co_return;
    }
    initThemeFromPrefs();
    goOn();
}

void LoadingScreen::goOn()
{
    Navigator* navigator = navigatorKey();
    if (!navigator || navigator->currentPage() != this) return;
    const bool registered = !Prefs::getString(PrefKeys::apiKey).isEmpty();
    // A server address is stored only by a registration, so with one and a silent keyring the
    // device key is unknown rather than absent: sending the terminal to registration would throw
    // its enrolment away.
    if (!registered && Prefs::credentialsUnanswered() && !Prefs::getString(PrefKeys::baseUrl).isEmpty()) {
        showKeyringPanel(true);
        return;
    }
    navigator->pushNamedAndRemoveUntil(registered ? Routes::pin : Routes::registration, QVariant());
}

QCoro::Task<> LoadingScreen::retry()
{
    QPointer<LoadingScreen> self(this);
    retrying_ = true;
    retryButton_->setEnabled(false);
    showKeyringPanel(false);
    co_await Prefs::retryCredentials();
    if (!self) co_return;
    retrying_ = false;
    retryButton_->setEnabled(true);
    goOn();
}

void LoadingScreen::showKeyringPanel(bool shown)
{
    if (!keyringPanel_) buildKeyringPanel();
    loader_->setVisible(!shown);
    keyringPanel_->setVisible(shown);
    if (shown) retryButton_->setFocus(Qt::OtherFocusReason);
}

} // namespace zarn
