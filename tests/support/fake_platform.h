#pragma once

#include "platform/platform_services.h"

#include <QHash>
#include <QStringList>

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
    QStringList writes;  // keys written, in order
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

}  // namespace zarn::test
