#include "shell/loading_screen.h"

#include "shell/navigator.h"
#include "shell/prefs.h"
#include "shell/routes.h"
#include "shell/spawn.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

LoadingScreen::LoadingScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoadingScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* brand = new QLabel(QStringLiteral("ZARN"), this);
    QFont f = brand->font();
    f.setPointSizeF(f.pointSizeF() * 2.4);
    f.setWeight(QFont::Bold);
    brand->setFont(f);
    layout->addWidget(brand, 0, Qt::AlignCenter);
    // Start once the navigator has put this screen on its stack.
    QTimer::singleShot(0, this, [this]() { spawn(start(), QStringLiteral("start screen")); });
}

QCoro::Task<> LoadingScreen::start()
{
    QPointer<LoadingScreen> self(this);
    co_await Prefs::init();
    if (!self) co_return;
    Navigator* navigator = navigatorKey();
    if (!navigator || navigator->currentPage() != this) co_return;
    const bool registered = !Prefs::getString(PrefKeys::apiKey).isEmpty();
    navigator->pushNamedAndRemoveUntil(registered ? Routes::pin : Routes::registration, QVariant());
}

}  // namespace zarn
