#pragma once

#include "platform/file_picker.h"

#include <memory>

namespace zarn {

// The desktop's own file dialog, restricted to images.
std::unique_ptr<platform::FilePicker> makeWidgetFilePicker();

}  // namespace zarn
