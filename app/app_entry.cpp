/*
 * Adapts C calls to the C++ application: UTF-8 bytes become QString, and a bool result becomes 0
 * for true, 1 for false.
 */
#include "app_entry.h"

#include "shell/app_lifecycle.h"
#include "shell/app_main.h"
#include "ui/design/system_color_scheme.h"

#include <QString>
#include <QStringList>

extern "C" {

int zarn_app_register_plugin(const char* name)
{
    return zarn::registerPlatformPlugin(QString::fromUtf8(name)) ? 0 : 1;
}

int zarn_app_start(QWidget* window, int argc, char** argv)
{
    QStringList arguments;
    // Starts at 0, so argv[0] is passed on too.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    return zarn::appMain(window, arguments) ? 0 : 1;
}

void zarn_app_request_quit(void (*mayClose)(void* context), void* context)
{
    // Captures only the raw pointers, so context must stay valid until the callback runs.
    zarn::AppLifecycle::instance().requestQuit([mayClose, context]() {
        if (mayClose) mayClose(context);
    });
}

void zarn_app_set_system_appearance(int dark)
{
    zarn::setSystemPrefersDark(dark != 0);
}
}
