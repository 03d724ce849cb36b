#pragma once

#include <functional>

namespace zarn {

// What ends with a signed-in session, in one place: every way out (sign-out, idle sign-out,
// a refresh the server refused) goes through endSession(). The services behind the hooks are
// process-wide singletons that register themselves here when they exist.
namespace SessionServices {

struct Hooks
{
    std::function<void()> endOrderSession;
    std::function<void()> stopLiveChannel;
    std::function<void()> resetReferences;
    std::function<void()> restartLiveChannelWithFreshToken;
};

Hooks& hooks();

// Ends the order session (its unsaved edits stay as the editor's draft), stops the live
// channel, resets the reference repository.
void endSession();
// The callbacks of AuthManager, as the shell wires them.
void onSessionLost();
void onTokensRefreshed();
// Sets both callbacks on AuthManager::instance().
void wireAuthCallbacks();

}  // namespace SessionServices

}  // namespace zarn
