#include "platform/uuid.h"

#include <QUuid>

namespace zarn::platform {

QString newUuid()
{
    // QUuid::createUuid draws from the system's random source and sets the version-4 bits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace zarn::platform
