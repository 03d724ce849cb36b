#pragma once

#include "ui/design/app_theme_settings.h"

#include <QCoroTask>

#include <functional>

namespace zarn {

// The five things that end the terminal's enrolment, as functions so that the order can be checked
// on its own and the real services swapped out.
struct DeviceReregistrationSteps
{
    std::function<QCoro::Task<>()> clearPreferences;
    std::function<QCoro::Task<>()> discardOrderSession;
    std::function<QCoro::Task<>()> signOut;
    std::function<void()> resetReferenceRepository;
    std::function<void()> stopLiveChannel;
};

// Runs the steps: the live channel stops and the references are forgotten first, so that nothing
// arriving meanwhile writes into what is being cleared; then the order session is discarded, the
// server is told of the sign-out, and the preferences are cleared last. A step that fails stops
// the rest and is passed on.
QCoro::Task<> performDeviceReregistration(DeviceReregistrationSteps steps);

// Clears the whole preference store, then writes the four registration values as "" and the
// appearance back, and waits for all six writes.
QCoro::Task<> clearDeviceRegistrationPrefsPreservingAppearance(AppThemeSettings appearance);

// The steps with the application's own services.
DeviceReregistrationSteps deviceReregistrationSteps();

} // namespace zarn
