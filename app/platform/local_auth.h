#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <stdexcept>

namespace zarn::platform {

enum class BiometricKind { Face, Fingerprint, Iris, Strong, Weak };

// Raised by LocalAuth when the platform itself fails (not when the user refuses).
class LocalAuthError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Local user authentication (biometrics). Where the platform has none, the implementation
// says so: not supported, nothing enrolled, and authenticate() answers false.
class LocalAuth
{
public:
    virtual ~LocalAuth() = default;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<QList<BiometricKind>> enrolledBiometrics() = 0;
    // True when the user proved who they are; false when they refused or cancelled.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

}  // namespace zarn::platform
