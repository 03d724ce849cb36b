#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn::platform {

// Lets the user choose an image file. The real one is a dialog and lives with the widgets;
// tests register one that answers a prepared path.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, std::nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImage(QString title) = 0;
};

}  // namespace zarn::platform
