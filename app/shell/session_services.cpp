#include "shell/session_services.h"

#include "network/auth_manager.h"
#include "shell/event_log.h"
#include "shell/navigator.h"
#include "shell/routes.h"

namespace zarn::SessionServices {

Hooks& hooks()
{
    static Hooks h;
    return h;
}

void endSession()
{
    const Hooks& h = hooks();
    if (h.discardOrderSession) h.discardOrderSession();
    if (h.stopLiveChannel) h.stopLiveChannel();
    if (h.resetReferences) h.resetReferences();
}

void onSessionLost()
{
    log(QStringLiteral("session lost"));
    endSession();
    if (Navigator* navigator = navigatorKey()) {
        navigator->pushNamedAndRemoveUntil(Routes::pin, QVariant());
    }
}

void onTokensRefreshed()
{
    if (const auto& restart = hooks().restartLiveChannelWithFreshToken) restart();
}

void wireAuthCallbacks()
{
    AuthManager::instance().onSessionLost = &onSessionLost;
    AuthManager::instance().onTokensRefreshed = &onTokensRefreshed;
}

}  // namespace zarn::SessionServices
