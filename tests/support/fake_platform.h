#pragma once

#include "platform/platform_services.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace zarn::test {

// Secure storage in memory; can be told to fail, and counts what it was asked.
class FakeSecureStorage final : public platform::SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    QHash<QString, QString> values;
    bool failWrites = false;
    bool failReads = false;
    QStringList writes; // keys written, in order
};

// A keyring whose manners a test sets: it answers, answers late, never answers in time, is locked
// or broken, or is not there at all. A late answer touches only state shared with the keyring, so
// it may arrive after the test has moved on.
class ScriptedKeyring final : public platform::SecureStorage
{
public:
    enum class Manner {
        Answers,     // at once
        AnswersLate, // after delayMs
        Silent,      // after silentMs, long past any deadline, then as Answers
        Locked,      // "not answered" error (locked, denied, broken)
        Absent,      // "no keyring" error on reads; writes refused
    };

    struct State
    {
        Manner manner = Manner::Answers;
        int delayMs = 100;
        int silentMs = 5000;
        QHash<QString, QString> values;
        QStringList writes; // keys written, in order
        // Requests not answered yet. A test waits for none before it ends: a request still asleep
        // when the process exits is memory the leak checker rightly reports.
        int pending = 0;
    };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    std::shared_ptr<State> state = std::make_shared<State>();
};

class FakeLocalAuth final : public platform::LocalAuth
{
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return deviceSupported; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return biometricsSupported; }
    QCoro::Task<QList<platform::BiometricKind>> enrolledBiometrics() override
    {
        // QCoro moves out of what co_return names: a copy keeps the member for the next call.
        QList<platform::BiometricKind> answer = enrolled;
        co_return answer;
    }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        reasons.append(reason);
        if (throwOnAuthenticate) throw platform::LocalAuthError("platform failure");
        co_return authenticateAnswer;
    }

    bool deviceSupported = true;
    bool biometricsSupported = true;
    QList<platform::BiometricKind> enrolled{platform::BiometricKind::Fingerprint};
    bool authenticateAnswer = true;
    bool throwOnAuthenticate = false;
    QStringList reasons;
};

class FakeFilePicker final : public platform::FilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage(QString) override
    {
        std::optional<QString> path = answer;
        co_return path;
    }
    std::optional<QString> answer;
};

class FakeDeviceInfo final : public platform::DeviceInfo
{
public:
    QString computerName() const override { return QStringLiteral("TEST-PC"); }
    QString machineId() const override { return QStringLiteral("test-machine-id"); }
    QString appVersion() const override { return QStringLiteral("0.0.0-test"); }
};

// Registers fakes for every platform service and answers the storage fake for inspection.
FakeSecureStorage& installFakePlatform();

// Replaces the secure storage with the terminal's own wiring (the keyring with the protected file
// beside it, notices to the event log) over a ScriptedKeyring; answers the keyring's state.
std::shared_ptr<ScriptedKeyring::State> installScriptedKeyringWithFileFallback(int deadlineMs = 400);

} // namespace zarn::test
