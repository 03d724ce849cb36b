#pragma once

#include "platform/device_info.h"
#include "platform/file_picker.h"
#include "platform/local_auth.h"
#include "platform/secure_storage.h"

#include <QStringList>

#include <memory>

namespace zarn::platform {

// The registry of OS services. The host registers the real implementations at start (the
// "plug-ins"); tests register fakes. A service that nobody registered answers as an absent one
// would: storage fails, authentication is unsupported, the picker is cancelled.
class PlatformServices
{
public:
    static PlatformServices& instance();

    SecureStorage& secureStorage();
    DeviceInfo& deviceInfo();
    LocalAuth& localAuth();
    FilePicker& filePicker();

    void setSecureStorage(std::unique_ptr<SecureStorage> storage);
    void setDeviceInfo(std::unique_ptr<DeviceInfo> info);
    void setLocalAuth(std::unique_ptr<LocalAuth> auth);
    void setFilePicker(std::unique_ptr<FilePicker> picker);

    // Names of the plug-ins registered so far, in registration order.
    QStringList registeredPlugins() const { return registered_; }
    void noteRegistered(const QString& name) { registered_.append(name); }

    // Back to nothing registered (tests).
    void reset();

private:
    PlatformServices();

    std::unique_ptr<SecureStorage> secureStorage_;
    std::unique_ptr<DeviceInfo> deviceInfo_;
    std::unique_ptr<LocalAuth> localAuth_;
    std::unique_ptr<FilePicker> filePicker_;
    QStringList registered_;
};

// The real implementations available on this platform.
std::unique_ptr<SecureStorage> makeKeychainSecureStorage();
std::unique_ptr<DeviceInfo> makeSystemDeviceInfo();
std::unique_ptr<LocalAuth> makeSystemLocalAuth();

}  // namespace zarn::platform
