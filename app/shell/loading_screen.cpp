#include "shell/loading_screen.h"

#include "core/prefs.h"
#include "core/spawn.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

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
    // The brand mark is drawn, not loaded, so it is ready with the first frame; until then the plain
    // background shows.
    loader_->hide();
    QTimer::singleShot(0, loader_, [this]() { loader_->show(); });
    // Start once the navigator has put this screen on its stack.
    QTimer::singleShot(0, this, [this]() { spawn(start(), QStringLiteral("start screen")); });
}

void LoadingScreen::paintEvent(QPaintEvent*)
{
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
    Navigator* navigator = navigatorKey();
    if (!navigator || navigator->currentPage() != this) co_return;
    const bool registered = !Prefs::getString(PrefKeys::apiKey).isEmpty();
    navigator->pushNamedAndRemoveUntil(registered ? Routes::pin : Routes::registration, QVariant());
}

} // namespace zarn
