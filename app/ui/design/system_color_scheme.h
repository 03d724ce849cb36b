#pragma once

#include <optional>

namespace zarn {

// The operating system's light or dark appearance as the host last reported it; nothing until it
// has. The "system" theme mode follows it while the terminal runs, so a change restyles the
// window only in that mode.
std::optional<bool> systemPrefersDark();
void setSystemPrefersDark(bool dark);

} // namespace zarn
