/*
 * Reads and replaces whole files, turning failures to open, write or commit into ZarnError with
 * the path and cause.
 */
#include "data/cache_file.h"

#include "platform/app_support_dir.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zarn::cache_file {

QString pathOf(const QString& fileName)
{
    return QDir(platform::applicationSupportDir()).filePath(fileName);
}

void writeText(const QString& path, const QString& text)
{
    writeBytes(path, text.toUtf8());
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // QSaveFile does not create folders, so this comes first; if it fails, the open below reports
    // it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw ZarnError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    if (file.write(bytes) != bytes.size()) {
        // Copied before cancelWriting(), which may change the file's error state.
        const QString error = file.errorString();
        file.cancelWriting();
        throw ZarnError(QStringLiteral("cannot write %1: %2").arg(path, error));
    }
    // Only the commit puts the new content in place; until then the old file stands.
    if (!file.commit()) {
        throw ZarnError(QStringLiteral("cannot replace %1: %2").arg(path, file.errorString()));
    }
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZarnError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace zarn::cache_file
