#include "shell/my_app.h"

#include "shell/event_log.h"
#include "shell/navigator.h"
#include "shell/route_observer.h"
#include "shell/routes.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

MyApp::MyApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MyApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(this);
    navigator_->setRoutes(routeTable());
    navigator_->setObserver(&routeObserver());
    layout->addWidget(navigator_);

    navigatorKey() = navigator_;
    overlayHost() = this;

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    escape->setAutoRepeat(true);
    connect(escape, &QShortcut::activated, this, &MyApp::handleEscape);

    connect(&themeNotifier(), &ThemeNotifier::changed, this, &MyApp::applyTheme);
    applyTheme();

    screenshotDir_ = qEnvironmentVariable("ZARN_SCREENSHOTS");
    if (!screenshotDir_.isEmpty()) {
        QDir().mkpath(screenshotDir_);
        connect(navigator_, &Navigator::stackChanged, this, &MyApp::captureScreenshotLater);
    }

    navigator_->pushNamed(Routes::loading);
}

MyApp::~MyApp()
{
    // The key and the host are QPointers; they clear themselves. Nothing else outlives us.
}

void MyApp::handleEscape()
{
    // An overlay (dialog, sheet) on top takes Escape first.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QWidget* child = *it;
        if (child != navigator_ && child->isVisible() && child->metaObject()->indexOfMethod("dismiss()") >= 0) {
            QMetaObject::invokeMethod(child, "dismiss");
            return;
        }
    }
    navigator_->maybePop();
}

void MyApp::applyTheme()
{
    const AppThemeSettings settings = themeNotifier().value();
    bool dark = settings.mode == AppThemeMode::dark;
    if (settings.mode == AppThemeMode::system) {
        // Qt 6.4 has no colour-scheme hint; the platform palette tells light from dark.
        dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x1c, 0x1a, 0x19));
        palette.setColor(QPalette::WindowText, QColor(0xf3, 0xef, 0xea));
        palette.setColor(QPalette::Base, QColor(0x2a, 0x27, 0x25));
        palette.setColor(QPalette::Text, QColor(0xf3, 0xef, 0xea));
        palette.setColor(QPalette::Button, QColor(0x33, 0x2f, 0x2c));
        palette.setColor(QPalette::ButtonText, QColor(0xf3, 0xef, 0xea));
    } else {
        palette.setColor(QPalette::Window, QColor(0xf7, 0xf4, 0xf0));
        palette.setColor(QPalette::WindowText, QColor(0x23, 0x1f, 0x1c));
        palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
        palette.setColor(QPalette::Text, QColor(0x23, 0x1f, 0x1c));
        palette.setColor(QPalette::Button, QColor(0xff, 0xff, 0xff));
        palette.setColor(QPalette::ButtonText, QColor(0x23, 0x1f, 0x1c));
    }
    palette.setColor(QPalette::Highlight, QColor(0xc2, 0x5b, 0x3f));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
}

void MyApp::captureScreenshotLater()
{
    QPointer<MyApp> self(this);
    QTimer::singleShot(300, this, [self]() {
        if (!self || !self->navigator_->currentPage()) return;
        QString name = Navigator::routeName(self->navigator_->currentPage());
        if (name.isEmpty()) name = QStringLiteral("page");
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (name == QLatin1String("_")) name = QStringLiteral("_root");
        const QString file = QDir(self->screenshotDir_).filePath(QStringLiteral("route%1.png").arg(name));
        if (self->window()->grab().save(file)) {
            log(QStringLiteral("screenshot %1").arg(file));
        }
    });
}

}  // namespace zarn
