#pragma once

#include <QObject>

namespace zarn {

// Where screens learn that the application left or returned to the foreground. It follows the
// toolkit's application state by default; the shell (or a test) may feed it instead.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    static AppLifecycle& instance();

    Qt::ApplicationState state() const { return state_; }
    // Publishes a new state; the same state again is not told.
    void setState(Qt::ApplicationState state);
    // Whether the toolkit's own state changes are followed (tests turn this off and drive setState).
    void followApplication(bool follow);

    static bool isResumed(Qt::ApplicationState state) { return state == Qt::ApplicationActive; }

Q_SIGNALS:
    void stateChanged(Qt::ApplicationState state);

private:
    AppLifecycle();

    Qt::ApplicationState state_ = Qt::ApplicationActive;
    QMetaObject::Connection follow_;
};

} // namespace zarn
