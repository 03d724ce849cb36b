#include "support/fake_platform.h"

namespace zarn::test {

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    if (failReads || !values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<bool> FakeSecureStorage::write(QString key, QString value)
{
    writes.append(key);
    if (failWrites) co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> FakeSecureStorage::remove(QString key)
{
    if (failWrites) co_return false;
    values.remove(key);
    co_return true;
}

FakeSecureStorage& installFakePlatform()
{
    auto& services = platform::PlatformServices::instance();
    services.reset();
    auto storage = std::make_unique<FakeSecureStorage>();
    FakeSecureStorage& ref = *storage;
    services.setSecureStorage(std::move(storage));
    services.setLocalAuth(std::make_unique<FakeLocalAuth>());
    services.setFilePicker(std::make_unique<FakeFilePicker>());
    services.setDeviceInfo(std::make_unique<FakeDeviceInfo>());
    return ref;
}

}  // namespace zarn::test
