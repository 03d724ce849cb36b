#include "app_loader.h"
#include "main_window.h"

#include <QApplication>

#include <cstdio>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <windows.h>
#endif

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // Started from a console: write diagnostics there; started under a debugger: give it one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        AllocConsole();
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarn"));
    QApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));

    // The application ignores its arguments; they are passed on all the same, less the program.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    AppLoader loader;
    if (!loader.load(AppLoader::libraryPath())) {
        std::fprintf(stderr, "zarn: cannot load the application library: %s\n", qPrintable(loader.errorString()));
        return 1;
    }

    MainWindow window;
    if (!loader.registerPlugins() || !loader.start(&window, arguments)) {
        std::fprintf(stderr, "zarn: cannot start the application: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    // Closing the window asks the application first: an order being edited saves its draft.
    window.setQuitAsker([&loader](std::function<void()> mayClose) { loader.requestQuit(std::move(mayClose)); });
    window.showAfterFirstFrame();
    const int code = application.exec();

#ifdef Q_OS_WIN
    CoUninitialize();
#endif
    return code == 0 ? 0 : code;
}
