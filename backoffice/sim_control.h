#pragma once

#include "sim_http.h"

namespace zarn::sim {

class SimServer;

// The "/sim/" API for tests and demos: faults, acting as another terminal or as the back office,
// print jobs, settings of the simulator, reset. Answers only callers on this machine.
class SimControl
{
public:
    explicit SimControl(SimServer& server) : server_(server) {}

    SimResponse handle(const SimRequest& request);

private:
    SimResponse route(const SimRequest& request, const QStringList& path);
    Json otherTerminalEmployee() const;
    Json actingEmployee(const Json& input) const;

    SimServer& server_;
};

} // namespace zarn::sim
