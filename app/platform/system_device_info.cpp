/*
 * Answers device questions from Qt on every call, keeping no state of its own.
 */
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace zarn::platform {

namespace {

class SystemDeviceInfo final : public DeviceInfo
{
public:
    QString computerName() const override { return QSysInfo::machineHostName(); }
    // Qt gives an empty array when it can't determine an ID, so callers may get an empty string.
    QString machineId() const override { return QString::fromLatin1(QSysInfo::machineUniqueId()); }
    QString appVersion() const override
    {
        const QString v = QCoreApplication::applicationVersion();
        return v.isEmpty() ? QStringLiteral(ZARN_VERSION) : v;
    }
};

}  // namespace

std::unique_ptr<DeviceInfo> makeSystemDeviceInfo()
{
    return std::make_unique<SystemDeviceInfo>();
}

}  // namespace zarn::platform
