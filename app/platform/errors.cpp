/*
 * Takes a ZarnError's text directly from toString() and decodes any other what() as UTF-8.
 */
#include "platform/errors.h"

namespace zarn {

QString errorText(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const ZarnError*>(&e)) {
        return own->toString();
    }
    return QString::fromUtf8(e.what());
}

}  // namespace zarn
