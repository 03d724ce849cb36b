#pragma once

#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "shell/loading_screen.h"
#include "shell/session_services.h"
#include "support/fake_platform.h"

namespace zarn::test {

// The process-wide wiring the host and the application do at start, for a test that runs the whole
// application in its own process: the fake platform services, fresh preferences and order caches,
// no session hooks, the settings read through the data manager, and the order caches read at once
// by the start screen, so that a test sees them as soon as the screen has gone on.
inline void wireApplicationProcess()
{
    installFakePlatform();
    Prefs::resetForTest();
    OrderCacheStore::resetForTest();
    SessionServices::hooks() = {};
    SettingsManager::setSource(&DataManager::loadSettingsText);
    LoadingScreen::cacheFilesOpener() = []() -> QCoro::Task<> {
        OrderCacheStore::init();
        co_return;
    };
}

} // namespace zarn::test
