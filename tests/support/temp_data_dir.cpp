/*
 * Swaps ZARN_DATA_DIR for a temporary folder and puts the former state back at the end, so objects
 * that overlap must be destroyed in reverse order.
 */
#include "support/temp_data_dir.h"

#include <QFile>

namespace zarn::test {

TempDataDir::TempDataDir()
{
    // Noted separately because a variable set to "" and an unset one both read as an empty array.
    hadPrevious_ = qEnvironmentVariableIsSet("ZARN_DATA_DIR");
    previous_ = qgetenv("ZARN_DATA_DIR");
    qputenv("ZARN_DATA_DIR", dir_.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    if (hadPrevious_) {
        qputenv("ZARN_DATA_DIR", previous_);
    } else {
        qunsetenv("ZARN_DATA_DIR");
    }
}

QString readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace zarn::test
