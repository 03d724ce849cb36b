#include "network/auth_manager.h"

namespace zarn {

AuthManager& AuthManager::instance()
{
    static auto* manager = new AuthManager;
    return *manager;
}

}  // namespace zarn
