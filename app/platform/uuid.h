#pragma once

#include <QString>

namespace zarn::platform {

// A random version-4 UUID in canonical text form: 36 lower-case characters, no braces.
QString newUuid();

}  // namespace zarn::platform
