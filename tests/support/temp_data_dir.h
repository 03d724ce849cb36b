#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zarn::test {

// A fresh application-support folder for one test: ZARN_DATA_DIR points at it while it lives.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// Reads a whole file as UTF-8 text; "" when it cannot be read.
QString readTextFile(const QString& path);

}  // namespace zarn::test
