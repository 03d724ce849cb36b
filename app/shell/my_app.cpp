#include "shell/my_app.h"

#include "core/event_log.h"
#include "core/process_heap.h"
#include "shell/navigator.h"
#include "shell/route_observer.h"
#include "shell/routes.h"
#include "ui/design/app_theme_settings.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_theme.h"
#include "ui/workflows/excise_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zarn {

MyApp::MyApp(QWidget* parent) : QWidget(parent)
{
    // Before the first order list is read: the heap's settings hold for what comes after them.
    tuneHeapForALongShift();
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(kTitle);
    if (V2ThemeText::loadFonts()) {
        QFont font(V2ThemeText::family);
        font.setPointSizeF(11.5);
        QApplication::setFont(font);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(this);
    navigator_->setRoutes(routeTable());
    navigator_->setObserver(&routeObserver());
    layout->addWidget(navigator_);

    navigatorKey() = navigator_;
    overlayHost() = this;
    installExciseStampDialogs();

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

    // The start benchmark times the first screen after loading from outside the process: one line on
    // standard output, written once that screen has been drawn and the event loop is free to take a tap.
    if (qEnvironmentVariableIsSet("ZARN_REPORT_START")) {
        connect(navigator_, &Navigator::stackChanged, this, &MyApp::reportStartOnce);
    }

    navigator_->pushNamed(Routes::loading);
}

namespace {

// Prints the start line after the first screen's first paint, on the next turn of the event loop:
// a screen pushed but not yet drawn is not one a waiter can see, let alone tap.
class StartReporter : public QObject
{
public:
    StartReporter(QWidget* page, QString route) : QObject(page), route_(std::move(route))
    {
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    void report()
    {
        std::fprintf(stdout, "ZARN_STARTED %s\n", route_.toUtf8().constData());
        std::fflush(stdout);
        // For profiling the start alone: nothing after the line is measured.
        if (qEnvironmentVariable("ZARN_REPORT_START") == QLatin1String("exit")) std::_Exit(0);
    }

    QString route_;
};

} // namespace

void MyApp::reportStartOnce()
{
    QWidget* page = navigator_->currentPage();
    if (startReported_ || !page) return;
    const QString route = Navigator::routeName(page);
    if (route.isEmpty() || route == Routes::loading) return;
    startReported_ = true;
    disconnect(navigator_, &Navigator::stackChanged, this, &MyApp::reportStartOnce);
    new StartReporter(page, route);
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
    // One place restyles everything: the palette roles are rebuilt, the toolkit palette follows
    // them (for the stock widgets inside text fields and scroll areas), and every painted control
    // repaints from the new roles. Nothing is rebuilt, so the navigation stack stays as it is.
    V2ThemeColors::refresh();
    const V2ThemeColors& c = v2Colors();
    QPalette palette;
    palette.setColor(QPalette::Window, c.background);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.surface);
    palette.setColor(QPalette::AlternateBase, c.mutedSurface);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::PlaceholderText, c.faintText);
    palette.setColor(QPalette::Button, c.surface);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::Highlight, c.softAccent);
    palette.setColor(QPalette::HighlightedText, c.text);
    palette.setColor(QPalette::ToolTipBase, c.noticeBackground);
    palette.setColor(QPalette::ToolTipText, QColor(0xF5, 0xF2, 0xED));
    palette.setColor(QPalette::Link, c.selection);
    palette.setColor(QPalette::Mid, c.strongBorder);
    palette.setColor(QPalette::Dark, c.strongBorder);
    palette.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    QApplication::setPalette(palette);
    setPalette(palette);
    setAutoFillBackground(true);
    const auto widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets)
        w->update();
    update();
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

} // namespace zarn
