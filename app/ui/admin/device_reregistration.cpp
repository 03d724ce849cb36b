#include "ui/admin/device_reregistration.h"

#include "core/prefs.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "platform/errors.h"
#include "shell/session_services.h"

#include <vector>

namespace zarn {

QCoro::Task<> performDeviceReregistration(DeviceReregistrationSteps steps)
{
    if (steps.stopLiveChannel) steps.stopLiveChannel();
    if (steps.resetReferenceRepository) steps.resetReferenceRepository();
    if (steps.discardOrderSession) {
        auto task = steps.discardOrderSession();
        co_await std::move(task);
    }
    if (steps.signOut) {
        auto task = steps.signOut();
        co_await std::move(task);
    }
    if (steps.clearPreferences) {
        auto task = steps.clearPreferences();
        co_await std::move(task);
    }
}

QCoro::Task<> clearDeviceRegistrationPrefsPreservingAppearance(AppThemeSettings appearance)
{
    auto cleared = Prefs::clearAsync();
    const bool clearedOk = co_await std::move(cleared);
    // All six writes start before the first is awaited.
    std::vector<QCoro::Task<bool>> writes;
    writes.push_back(Prefs::setStringAsync(PrefKeys::baseUrl, QString()));
    writes.push_back(Prefs::setStringAsync(PrefKeys::apiKey, QString()));
    writes.push_back(Prefs::setStringAsync(PrefKeys::token, QString()));
    writes.push_back(Prefs::setStringAsync(PrefKeys::refreshTokenFallback, QString()));
    writes.push_back(Prefs::setStringAsync(PrefKeys::appTheme, AppThemeModes::storageName(appearance.mode)));
    writes.push_back(Prefs::setStringAsync(PrefKeys::appAccent, AppAccentColors::storageName(appearance.accent)));
    bool allWritten = clearedOk;
    for (auto& write : writes) {
        const bool ok = co_await std::move(write);
        allWritten = allWritten && ok;
    }
    // A registration half forgotten would send the next start to the PIN screen of a server
    // that no longer knows this device.
    if (!allWritten) throw ZarnError(QStringLiteral("preferences were not cleared"));
}

DeviceReregistrationSteps deviceReregistrationSteps()
{
    DeviceReregistrationSteps steps;
    steps.clearPreferences = []() -> QCoro::Task<> {
        return clearDeviceRegistrationPrefsPreservingAppearance(themeNotifier().value());
    };
    steps.discardOrderSession = []() -> QCoro::Task<> { return OrderSession::instance().discard(); };
    steps.signOut = []() -> QCoro::Task<> { return AuthManager::instance().logout(); };
    // Tests and the shell may have put their own services behind the session hooks.
    steps.resetReferenceRepository = []() {
        if (const auto& reset = SessionServices::hooks().resetReferences) {
            reset();
        } else {
            ReferenceRepository::instance().reset();
        }
        // The writes this terminal made belong to the session that ends here.
        MutationTracker::instance().clear();
        RevisionStore::instance().clear();
    };
    steps.stopLiveChannel = []() {
        if (const auto& stop = SessionServices::hooks().stopLiveChannel) {
            stop();
        } else {
            OrderSocketService::instance().stopSession();
        }
    };
    return steps;
}

} // namespace zarn
