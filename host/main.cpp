#include "app_loader.h"
#include "command_line.h"
#include "data_fonts.h"
#include "main_window.h"
#include "system_appearance.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <windows.h>

#include <io.h>

namespace {

// A windowed program has no standard streams of its own. Started from a console it writes to
// that console; started under a debugger it gets a console of its own. Streams the caller has
// redirected (to a file or a pipe) are kept.
bool boundToSomething(std::FILE* stream)
{
    const int fd = _fileno(stream);
    return fd >= 0 && _get_osfhandle(fd) >= 0;
}

void reopenOnConsole(std::FILE* stream)
{
#ifdef _MSC_VER
    std::FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stream);
#else
    static_cast<void>(std::freopen("CONOUT$", "w", stream));
#endif
}

void bindConsole()
{
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) {
        if (!IsDebuggerPresent() || !AllocConsole()) return;
    }
    if (!boundToSomething(stdout)) reopenOnConsole(stdout);
    if (!boundToSomething(stderr)) reopenOnConsole(stderr);
}

} // namespace
#endif

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    bindConsole();
#endif
    // Answered before the toolkit starts: no window, no display needed, no file touched.
    const HostCommand command = parseHostCommand(argc, argv);
    if (command != HostCommand::run) return printHostInformation(command, stdout);

#ifdef Q_OS_WIN
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarn"));
    QApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    // Matches the desktop entry, so the desktop shows the window under the terminal's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("zarn"));
#ifndef Q_OS_WIN
    // Windows takes the icon from the executable's resource.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("zarn"));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
#endif

    // The interface's typeface ships in the data folder; it is there before the first widget,
    // whether or not the system has it.
    loadDataFonts(QDir(AppLoader::dataDir()).filePath(QStringLiteral("fonts")));

    // The application ignores its arguments; they are passed on all the same, less the program.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    AppLoader loader;
    if (!loader.load(AppLoader::libraryPath())) {
        std::fprintf(stderr, "zarn: cannot load the application library: %s\n", qPrintable(loader.errorString()));
        return 1;
    }

    MainWindow window;
    // The "system" appearance follows the system's setting from the first screen on.
    SystemAppearance appearance(SystemAppearance::platformReader(),
                                [&loader](bool dark) { loader.setSystemAppearance(dark); });
    appearance.refresh();
    if (!loader.registerPlugins() || !loader.start(&window, arguments)) {
        std::fprintf(stderr, "zarn: cannot start the application: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    appearance.watch(&window);
    QObject::connect(&window, &MainWindow::systemColoursChanged, &appearance, &SystemAppearance::refresh);
    appearance.watchDesktopPortal();
    // Closing the window asks the application first: an order being edited saves its draft.
    window.setQuitAsker([&loader](std::function<void()> mayClose) { loader.requestQuit(std::move(mayClose)); });
    window.showAfterFirstFrame();
    const int code = application.exec();

#ifdef Q_OS_WIN
    CoUninitialize();
#endif
    return code;
}
