#pragma once

#include <QByteArray>
#include <QString>

namespace zarn::cache_file {

// The full path of a file in the application-support folder.
QString pathOf(const QString& fileName);

// Replaces the whole file through a temporary file and a rename, so a crash between writes leaves
// either the old text or the new one. Throws ZarnError naming the file on failure.
void writeText(const QString& path, const QString& text);
void writeBytes(const QString& path, const QByteArray& bytes);

// The whole file as UTF-8 text. Throws ZarnError when it exists but cannot be read.
QString readText(const QString& path);

} // namespace zarn::cache_file
