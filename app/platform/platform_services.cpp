/*
 * Holds the program's one set of platform services and the default implementations it starts with.
 * The constructor and reset fill the four slots with defaults that answer "nothing here" without
 * throwing, and the setters replace them one at a time. The getters can therefore dereference
 * without a check, as no slot is ever left null.
 */
#include "platform/platform_services.h"

namespace zarn::platform {

namespace {

class AbsentSecureStorage final : public SecureStorage
{
public:
    // A read answers "no such secret" rather than throwing SecureStorageError, so callers cannot
    // tell missing storage from a missing key.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> write(QString, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString) override { co_return false; }
};

class AbsentDeviceInfo final : public DeviceInfo
{
public:
    QString computerName() const override { return {}; }
    QString machineId() const override { return {}; }
    QString appVersion() const override { return {}; }
};

class UnsupportedLocalAuth final : public LocalAuth
{
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override { co_return {}; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

class CancelledFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage(QString) override { co_return std::nullopt; }
};

}  // namespace

// Built on the first call, then shared by later callers.
PlatformServices& PlatformServices::instance()
{
    static PlatformServices services;
    return services;
}

PlatformServices::PlatformServices()
{
    reset();
}

// Destroys the current services, so references taken from the getters earlier must not be used
// afterwards; the same holds for a slot replaced by a setter.
void PlatformServices::reset()
{
    secureStorage_ = std::make_unique<AbsentSecureStorage>();
    deviceInfo_ = std::make_unique<AbsentDeviceInfo>();
    localAuth_ = std::make_unique<UnsupportedLocalAuth>();
    filePicker_ = std::make_unique<CancelledFilePicker>();
    registered_.clear();
}

SecureStorage& PlatformServices::secureStorage() { return *secureStorage_; }
DeviceInfo& PlatformServices::deviceInfo() { return *deviceInfo_; }
LocalAuth& PlatformServices::localAuth() { return *localAuth_; }
FilePicker& PlatformServices::filePicker() { return *filePicker_; }

// A null pointer is ignored and the current service stays, as in the other setters.
void PlatformServices::setSecureStorage(std::unique_ptr<SecureStorage> storage)
{
    if (storage) secureStorage_ = std::move(storage);
}
void PlatformServices::setDeviceInfo(std::unique_ptr<DeviceInfo> info)
{
    if (info) deviceInfo_ = std::move(info);
}
void PlatformServices::setLocalAuth(std::unique_ptr<LocalAuth> auth)
{
    if (auth) localAuth_ = std::move(auth);
}
void PlatformServices::setFilePicker(std::unique_ptr<FilePicker> picker)
{
    if (picker) filePicker_ = std::move(picker);
}

// Only creates the object; it takes effect once handed to setLocalAuth.
std::unique_ptr<LocalAuth> makeSystemLocalAuth()
{
    // Neither Linux nor the other desktops we build for offer a biometric API that Qt reaches;
    // say so rather than pretend.
    return std::make_unique<UnsupportedLocalAuth>();
}

}  // namespace zarn::platform
