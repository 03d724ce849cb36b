#pragma once

#include <QString>

namespace zarn::platform {

// What the terminal tells the back office about the machine it runs on at registration.
class DeviceInfo
{
public:
    virtual ~DeviceInfo() = default;
    virtual QString computerName() const = 0;
    virtual QString machineId() const = 0;
    // The application's version as packaged ("0.1.0").
    virtual QString appVersion() const = 0;
};

}  // namespace zarn::platform
