/*
 * Finds the application library beside the executable, resolves its C entry points and calls them
 * through stored pointers. load must succeed before registerPlugins or start, which use their
 * pointers unchecked. load and registerPlugins leave the reason for a failure in error_, while
 * start reports its own by the result alone.
 */
#include "app_loader.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <vector>

// Needs a living QCoreApplication, which is where Qt takes the executable's folder from.
QString AppLoader::dataDir()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

QString AppLoader::libraryPath()
{
#ifdef Q_OS_WIN
    return QDir(dataDir()).filePath(QStringLiteral("app.dll"));
#else
    return QDir(dataDir()).filePath(QStringLiteral("app.so"));
#endif
}

bool AppLoader::load(const QString& path)
{
    library_.setFileName(path);
    if (!library_.load()) {
        error_ = library_.errorString();
        return false;
    }
    // The casts check nothing: each function type must match the library's own declaration. A name
    // that is not found resolves to null.
    register_ = reinterpret_cast<RegisterFn>(library_.resolve("zarn_app_register_plugin"));
    start_ = reinterpret_cast<StartFn>(library_.resolve("zarn_app_start"));
    quit_ = reinterpret_cast<QuitFn>(library_.resolve("zarn_app_request_quit"));
    appearance_ = reinterpret_cast<AppearanceFn>(library_.resolve("zarn_app_set_system_appearance"));
    // The quit and appearance entries may be absent; their callers test for null.
    if (!register_ || !start_) {
        error_ = QStringLiteral("%1: entry points missing").arg(path);
        return false;
    }
    return true;
}

const QStringList& AppLoader::pluginNames()
{
    static const QStringList names = {QStringLiteral("file_picker"), QStringLiteral("secure_storage"),
                                      QStringLiteral("local_auth"), QStringLiteral("screen_info"),
                                      QStringLiteral("window_manager")};
    return names;
}

bool AppLoader::registerPlugins()
{
    for (const QString& name : pluginNames()) {
        // The name's bytes last just for this call. The first non-zero answer stops the loop, and
        // plug-ins already registered stay so.
        if (register_(name.toUtf8().constData()) != 0) {
            error_ = QStringLiteral("plug-in %1 was refused").arg(name);
            return false;
        }
    }
    return true;
}

bool AppLoader::start(QWidget* window, const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    storage.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& a : arguments)
        storage.push_back(a.toUtf8());
    // Pointers are taken once storage is full, and stay valid until start_ returns. Two arguments
    // give a count of 2 and three entries, the last null.
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return start_(window, static_cast<int>(storage.size()), argv.data()) == 0;
}

void AppLoader::requestQuitThrough(QuitFn quit, std::function<void()> mayClose)
{
    if (!quit) {
        mayClose();
        return;
    }
    // The answer travels through the C entry as a context pointer; it is taken back exactly once.
    auto answer = std::make_unique<std::function<void()>>(std::move(mayClose));
    quit(
        [](void* context) {
            // Owned again before the call, so it is freed even if the call throws. The library
            // must therefore not call back twice.
            const std::unique_ptr<std::function<void()>> taken(static_cast<std::function<void()>*>(context));
            (*taken)();
        },
        answer.release());
}
