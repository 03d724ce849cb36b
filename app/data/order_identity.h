#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// An order's identity as stored documents spell it, so that finding one in a long list compares
// bytes instead of decoding every element's identifiers. Empty means absent, as for
// sameOrderIdentity.
struct Identity
{
    std::string guidClient;
    std::string guid;
};

inline Identity identityOf(const std::optional<QString>& guidClient, const std::optional<QString>& guid)
{
    return {guidClient ? guidClient->toStdString() : std::string(), guid ? guid->toStdString() : std::string()};
}

// Whether a stored element with these identifiers is that order: by the terminal's own guid when both
// have one, else by the server's.
inline bool isSameOrder(const Identity& wanted, std::string_view guidClient, std::string_view guid)
{
    if (!wanted.guidClient.empty() && !guidClient.empty()) return guidClient == wanted.guidClient;
    return !wanted.guid.empty() && !guid.empty() && guid == wanted.guid;
}

} // namespace zarn
