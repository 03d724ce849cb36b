/*
 * Serves the platform interfaces from memory. installFakePlatform() clears the registry and fills
 * it with simple fakes; installScriptedKeyringWithFileFallback() replaces only the secure storage,
 * so it has to come second when a test uses both.
 */
#include "support/fake_platform.h"

#include "core/event_log.h"
#include "platform/app_support_dir.h"
#include "platform/file_fallback_secure_storage.h"

#include <QCoroTimer>

#include <chrono>
#include <utility>

namespace zarn::test {

// A read told to fail looks the same to the caller as a missing key.
QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    if (failReads || !values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<bool> FakeSecureStorage::write(QString key, QString value)
{
    // Recorded before the failure check, so refused writes are listed too.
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

namespace {

// Counts a request as pending from its start to its answer or refusal.
class PendingRequest
{
public:
    // Tying the count to the object's lifetime lowers it on a return, on a throw and when a
    // suspended coroutine is destroyed.
    explicit PendingRequest(std::shared_ptr<ScriptedKeyring::State> state) : state_(std::move(state))
    {
        ++state_->pending;
    }
    ~PendingRequest() { --state_->pending; }
    // A copy would lower the count twice for one request.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

private:
    std::shared_ptr<ScriptedKeyring::State> state_;
};

// Holds its own share of the state across the sleep. Answers returns without sleeping.
QCoro::Task<> keyringPause(std::shared_ptr<ScriptedKeyring::State> state)
{
    const auto manner = state->manner;
    if (manner == ScriptedKeyring::Manner::AnswersLate)
        co_await QCoro::sleepFor(std::chrono::milliseconds(state->delayMs));
    if (manner == ScriptedKeyring::Manner::Silent) co_await QCoro::sleepFor(std::chrono::milliseconds(state->silentMs));
}

} // namespace

QCoro::Task<std::optional<QString>> ScriptedKeyring::read(QString key)
{
    const std::shared_ptr<State> shared = state; // this may be gone when a late answer comes
    const PendingRequest request(shared);
    const Manner manner = shared->manner;
    if (manner == Manner::Locked)
        throw platform::SecureStorageError(platform::SecureStorageError::Kind::NotAnswered, QStringLiteral("locked"));
    if (manner == Manner::Absent)
        throw platform::SecureStorageError(platform::SecureStorageError::Kind::NoKeyring, QStringLiteral("no keyring"));
    co_await keyringPause(shared);
    std::optional<QString> value;
    // Looked up after the pause, so a late read sees values stored while it slept.
    if (shared->values.contains(key)) value = shared->values.value(key);
    co_return value;
}

QCoro::Task<bool> ScriptedKeyring::write(QString key, QString value)
{
    const std::shared_ptr<State> shared = state;
    const PendingRequest request(shared);
    shared->writes.append(key);
    const Manner manner = shared->manner;
    if (manner == Manner::Locked || manner == Manner::Absent) co_return false;
    co_await keyringPause(shared);
    shared->values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> ScriptedKeyring::remove(QString key)
{
    const std::shared_ptr<State> shared = state;
    const PendingRequest request(shared);
    const Manner manner = shared->manner;
    if (manner == Manner::Locked) co_return false;
    // With no keyring there is nothing to remove, which counts as success, while a locked one
    // refuses.
    if (manner == Manner::Absent) co_return true;
    co_await keyringPause(shared);
    shared->values.remove(key);
    co_return true;
}

FakeSecureStorage& installFakePlatform()
{
    auto& services = platform::PlatformServices::instance();
    services.reset();
    auto storage = std::make_unique<FakeSecureStorage>();
    // Taken before the move; it is valid only as long as the services keep this storage.
    FakeSecureStorage& ref = *storage;
    services.setSecureStorage(std::move(storage));
    services.setLocalAuth(std::make_unique<FakeLocalAuth>());
    services.setFilePicker(std::make_unique<FakeFilePicker>());
    services.setDeviceInfo(std::make_unique<FakeDeviceInfo>());
    return ref;
}

// The state is shared before the keyring is moved away, so the test can still change its manner.
// With the default deadline of 400 ms, AnswersLate at 100 ms is in time and Silent at 5000 ms is
// not.
std::shared_ptr<ScriptedKeyring::State> installScriptedKeyringWithFileFallback(int deadlineMs)
{
    auto keyring = std::make_unique<ScriptedKeyring>();
    std::shared_ptr<ScriptedKeyring::State> state = keyring->state;
    platform::PlatformServices::instance().setSecureStorage(std::make_unique<platform::FileFallbackSecureStorage>(
        std::move(keyring),
        [] { return platform::applicationSupportFile(QString::fromLatin1(platform::kCredentialsFileName)); },
        std::chrono::milliseconds(deadlineMs), [](const QString& notice) { log(notice); }));
    return state;
}

} // namespace zarn::test
