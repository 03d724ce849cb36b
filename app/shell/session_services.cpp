#include "shell/session_services.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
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
    if (h.endOrderSession) {
        h.endOrderSession();
    } else {
        // Nobody chose to throw the edits away: they wait in the draft for the next sign-in.
        spawn(OrderSession::instance().endWithDraftKept(), QStringLiteral("OrderSession.endWithDraftKept"));
    }
    if (h.stopLiveChannel) {
        h.stopLiveChannel();
    } else {
        OrderSocketService::instance().stopSession();
    }
    if (h.resetReferences) {
        h.resetReferences();
    } else {
        ReferenceRepository::instance().reset();
    }
    // Only here: a restart of the live channel after a token refresh keeps them.
    MutationTracker::instance().clear();
    RevisionStore::instance().clear();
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
    if (const auto& restart = hooks().restartLiveChannelWithFreshToken) {
        restart();
    } else {
        OrderSocketService::instance().restartWithFreshToken();
    }
}

void wireAuthCallbacks()
{
    AuthManager::instance().onSessionLost = &onSessionLost;
    AuthManager::instance().onTokensRefreshed = &onTokensRefreshed;
}

} // namespace zarn::SessionServices
