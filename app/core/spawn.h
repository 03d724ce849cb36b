#pragma once

#include <QCoroTask>
#include <QString>

namespace zarn {

// Runs a task that nobody awaits. An exception it throws would otherwise vanish without a
// trace; here it is written to the event log as "{what}: {error}".
void spawn(QCoro::Task<> task, QString what);

} // namespace zarn
