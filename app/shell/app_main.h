#pragma once

#include <QStringList>

class QWidget;

namespace zarn {

// The application's entry, run by the host inside its window: starts the event log, wires the
// session callbacks and builds the root. The arguments are passed on by the host and not read.
// Answers false when the root could not be built.
bool appMain(QWidget* window, const QStringList& arguments);

// Registers the real implementation of one platform plug-in by name ("file_picker",
// "secure_storage", "local_auth", "screen_info", "window_manager"). Answers false for an
// unknown name.
bool registerPlatformPlugin(const QString& name);

}  // namespace zarn
