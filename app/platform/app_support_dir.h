#pragma once

#include <QString>

namespace zarn::platform {

// The folder that holds every file of the terminal (event log, caches, photos, preferences).
// ZARN_DATA_DIR overrides the platform's application-support folder, so tests and several
// terminals on one machine never share files. Creates the folder; answers "" when it cannot.
QString applicationSupportDir();

// Joins a file name to the application-support folder with the platform's separator.
// Answers "" when there is no such folder.
QString applicationSupportFile(const QString& fileName);

}  // namespace zarn::platform
