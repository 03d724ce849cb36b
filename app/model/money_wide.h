#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The whole-number arithmetic under the money rules, for the model's own amounts code.
namespace zarn::money::detail {

using Wide = __int128;

// Places a double is scaled to at most.
inline constexpr int kMaxPlaces = 18;

Wide pow10(int n);
// The decimal the double stands for at `places` decimals, half away from zero; nothing when it is
// not finite, not below 10^19 or places is out of 0 … kMaxPlaces.
std::optional<Wide> scaledWide(double value, int places);
Wide roundHalfAwayDiv(Wide value, Wide divisor);
Wide floorDiv(Wide value, Wide divisor);
// Held within the 64-bit range.
qint64 saturated(Wide value);
double fromScaledWide(Wide units, int places);
// price × quantity at twelve places, both held within their ranges first.
Wide lineCostWide(double price, double quantity);
Wide lineKopecksWide(double price, double quantity);

} // namespace zarn::money::detail
