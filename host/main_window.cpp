#include "main_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#ifdef Q_OS_WIN
#include <QSettings>
#include <dwmapi.h>
#include <windows.h>

#include <cwchar>
#endif

MainWindow::MainWindow()
{
    setWindowTitle(kTitle);
    setGeometry(kInitialGeometry); // logical pixels; Qt applies the monitor's scale
    setAttribute(Qt::WA_QuitOnClose);
    applyTitleBarTheme();
}

void MainWindow::showAfterFirstFrame()
{
    // The content is built by now; a zero timer runs after the pending layout and polish
    // events, which is when the first frame can be drawn.
    QTimer::singleShot(0, this, [this]() { showMaximized(); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!asker_ || closeAllowed_) {
        QWidget::closeEvent(event);
        return;
    }
    // The window stays until the application has answered; more clicks on close meanwhile ask
    // nothing new.
    event->ignore();
    if (asking_) return;
    asking_ = true;
    QPointer<MainWindow> self(this);
    asker_([self]() {
        if (!self) return;
        // Queued: the answer may come while Qt is still inside a close of this window, and a
        // nested close() would be ignored.
        QMetaObject::invokeMethod(
            self.data(),
            [self]() {
                if (!self) return;
                self->closeAllowed_ = true;
                self->asking_ = false;
                self->close();
            },
            Qt::QueuedConnection);
    });
}

bool MainWindow::event(QEvent* event)
{
#ifdef Q_OS_WIN
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        applyTitleBarTheme();
    }
#endif
    return QWidget::event(event);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    // Switching between light and dark in the system's settings broadcasts "ImmersiveColorSet";
    // a new accent or colourisation comes as its own message.
    if (eventType != "windows_generic_MSG") return QWidget::nativeEvent(eventType, message, result);
    const MSG* msg = static_cast<const MSG*>(message);
    const bool immersiveColours = msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
                                  std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"ImmersiveColorSet") == 0;
    if (immersiveColours || msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
        applyTitleBarTheme();
        Q_EMIT systemColoursChanged();
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::applyTitleBarTheme()
{
#ifdef Q_OS_WIN
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (!value.isValid()) return;
    const BOOL dark = value.toInt() == 0 ? TRUE : FALSE;
    constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    DwmSetWindowAttribute(reinterpret_cast<HWND>(winId()), kImmersiveDarkMode, &dark, sizeof(dark));
#endif
}
