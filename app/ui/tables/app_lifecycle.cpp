/*
 * Holds one process-wide application state and signals only real changes; if first used before a
 * QGuiApplication exists, it follows nothing until followApplication(true) is called again.
 */
#include "ui/tables/app_lifecycle.h"

#include <QGuiApplication>

namespace zarn {

AppLifecycle& AppLifecycle::instance()
{
    static auto* lifecycle = new AppLifecycle;
    return *lifecycle;
}

AppLifecycle::AppLifecycle()
{
    followApplication(true);
}

void AppLifecycle::setState(Qt::ApplicationState state)
{
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void AppLifecycle::followApplication(bool follow)
{
    // Dropping the old connection first keeps repeated calls from connecting twice.
    QObject::disconnect(follow_);
    follow_ = {};
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!follow || !app) return;
    follow_ = connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::setState);
}

} // namespace zarn
