/*
 * Finds the terminal's data folder anew on each call, with the environment variable going before
 * the platform's location, and creates it with any missing parents; file paths are built on that
 * result, and an empty folder gives an empty path.
 */
#include "platform/app_support_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace zarn::platform {

QString applicationSupportDir()
{
    QString dir = qEnvironmentVariable("ZARN_DATA_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    if (dir.isEmpty()) {
        return {};
    }
    if (!QDir().mkpath(dir)) {
        return {};
    }
    return QDir(dir).absolutePath();
}

QString applicationSupportFile(const QString& fileName)
{
    const QString dir = applicationSupportDir();
    if (dir.isEmpty()) {
        return {};
    }
    return QDir(dir).filePath(fileName);
}

}  // namespace zarn::platform
