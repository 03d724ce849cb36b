#include "data_fonts.h"

#include <QDir>
#include <QFontDatabase>

QStringList loadDataFonts(const QString& folder)
{
    QStringList families;
    const QDir dir(folder);
    const QStringList files =
        dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    // The families are asked for once all files are in: asking after each file would have the
    // toolkit read the system's whole font list again every time.
    QList<int> ids;
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id >= 0) ids.append(id);
    }
    for (const int id : std::as_const(ids)) {
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) families.append(family);
        }
    }
    return families;
}
