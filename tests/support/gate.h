#pragma once

#include <QObject>

namespace zarn::test {

// Holds a scripted asynchronous step open until the test lets it go:
// `co_await qCoro(&gate, &Gate::opened);` in the fake, `gate.open();` in the test.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

}  // namespace zarn::test
