#pragma once

#include <QObject>

#include <functional>

namespace zarn {

// The sign-in manager. Its two callbacks are how an expired session reaches the shell: the
// shell sets them at start-up, the token refresh calls them.
class AuthManager : public QObject
{
    Q_OBJECT

public:
    static AuthManager& instance();

    // The server refused to refresh the session: the terminal must return to the PIN screen.
    std::function<void()> onSessionLost;
    // New tokens were obtained: the live channel reconnects with them.
    std::function<void()> onTokensRefreshed;

private:
    AuthManager() = default;
};

}  // namespace zarn
