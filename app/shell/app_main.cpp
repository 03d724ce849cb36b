#include "shell/app_main.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/photo_store.h"
#include "platform/file_fallback_secure_storage.h"
#include "platform/platform_services.h"
#include "shell/app_lifecycle.h"
#include "shell/loading_screen.h"
#include "shell/my_app.h"
#include "shell/session_services.h"
#include "shell/widget_file_picker.h"

#include <QVBoxLayout>
#include <QWidget>

namespace zarn {

namespace {

// The start screen opens the order cache files and the offline queue once the preferences are open.
// A busy floor's files and a long outage's queue take milliseconds to read; the PIN screen does not
// wait for them.
QCoro::Task<> openCacheFiles()
{
    OrderCacheStore::startReading();
    DataManager::startReadingQueue();
    co_return;
}

} // namespace

bool registerPlatformPlugin(const QString& name)
{
    auto& services = platform::PlatformServices::instance();
    if (name == QLatin1String("file_picker")) {
        services.setFilePicker(makeWidgetFilePicker());
    } else if (name == QLatin1String("secure_storage")) {
        // Without a keyring the secrets go to a file only this user can read: kept in memory alone,
        // the registration would be gone at every restart.
        services.setSecureStorage(platform::makeSecureStorageWithFileFallback(
            platform::makeKeychainSecureStorage(), [](const QString& notice) { log(notice); }));
    } else if (name == QLatin1String("local_auth")) {
        services.setLocalAuth(platform::makeSystemLocalAuth());
    } else if (name == QLatin1String("screen_info") || name == QLatin1String("window_manager")) {
        // The toolkit answers screen and window questions itself; these are kept for the
        // registration order only.
    } else {
        return false;
    }
    services.noteRegistered(name);
    return true;
}

bool appMain(QWidget* window, const QStringList& arguments)
{
    Q_UNUSED(arguments);
    if (!window) return false;
    spawn(initFileLogger(), QStringLiteral("initFileLogger"));
    // The keyring answers over IPC; asked now, it answers while the window and the first screen
    // are built, and the start screen finds the credentials there or nearly.
    spawn(Prefs::init(), QStringLiteral("prefs init"));
    SessionServices::wireAuthCallbacks();
    // The photo store hears the live channel's photo events only once it exists; created here,
    // before any session can open the channel, no event finds it missing.
    PhotoStore::instance();
    AppLifecycle::instance().watchApplication();
    SettingsManager::setSource(&DataManager::loadSettingsText);
    LoadingScreen::cacheFilesOpener() = &openCacheFiles;
    platform::PlatformServices::instance().setDeviceInfo(platform::makeSystemDeviceInfo());

    // No application display name is set: the platform would append it to every window title,
    // and the window's title is the restaurant's alone.

    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new MyApp(window);
    layout->addWidget(root);
    return true;
}

} // namespace zarn
