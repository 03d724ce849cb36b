#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Loads the application library and calls its entry points.
class AppLoader
{
public:
    // The data folder: "data" beside the executable.
    static QString dataDir();
    static QString libraryPath();

    // False (with errorString()) when the library or one of its entry points is missing.
    bool load(const QString& path);
    QString errorString() const { return error_; }

    // The plug-ins in the order the application expects them.
    static const QStringList& pluginNames();
    bool registerPlugins();
    bool start(QWidget* window, const QStringList& arguments);
    using QuitFn = void (*)(void (*mayClose)(void*), void* context);

    // Asks the application whether it may quit; mayClose runs when it has answered (at once with
    // a library that cannot be asked).
    void requestQuit(std::function<void()> mayClose) { requestQuitThrough(quit_, std::move(mayClose)); }
    static void requestQuitThrough(QuitFn quit, std::function<void()> mayClose);

    // Tells the application the system's appearance; a library without that entry keeps its guess.
    void setSystemAppearance(bool dark)
    {
        if (appearance_) appearance_(dark ? 1 : 0);
    }

private:
    using RegisterFn = int (*)(const char*);
    using StartFn = int (*)(QWidget*, int, char**);
    using AppearanceFn = void (*)(int);

    QLibrary library_;
    RegisterFn register_ = nullptr;
    StartFn start_ = nullptr;
    QuitFn quit_ = nullptr;
    AppearanceFn appearance_ = nullptr;
    QString error_;
};
