/*
 * Turns one JSON object into a Setting: id and guid must be present, while the other fields are
 * read as optional, with boolValue falling back to false.
 */
#include "core/setting.h"

namespace zarn {

Setting Setting::fromJson(const Json& object)
{
    json::requiredObject(object, "setting");
    Setting s;
    s.id = json::requiredInt(object, "id");
    s.guid = json::requiredString(object, "guid");
    s.name = json::optionalString(object, "name");
    s.boolValue = json::optionalBool(object, "boolValue", false);
    s.guidValue = json::optionalString(object, "guidValue");
    s.code = json::optionalString(object, "code");
    s.otherValue = json::optionalString(object, "otherValue");
    return s;
}

} // namespace zarn
