#pragma once

#include "platform/json.h"

#include <QString>

namespace zarn {

// One record of the terminal settings that the restaurant's administrator keeps on the server.
struct Setting
{
    qint64 id = 0;
    QString guid;
    QString name;
    bool boolValue = false;
    QString guidValue;
    QString code;
    QString otherValue;

    // Throws JsonFormatError when id is not an integer or guid is missing or not a text.
    static Setting fromJson(const Json& object);
};

} // namespace zarn
