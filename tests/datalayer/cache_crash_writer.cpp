// Rewrites one cache file in a loop until it is killed: the crash test of the cache files kills it
// at a random moment and checks that the file still holds one whole text.
#include "data/cache_file.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

QString variant(char which)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < 4000; ++i) {
        if (i > 0) text += QLatin1Char(',');
        text += QStringLiteral("{\"id\":%1,\"variant\":\"%2\",\"comment\":\"Столик біля вікна\"}")
                    .arg(i)
                    .arg(QLatin1Char(which));
    }
    text += QLatin1Char(']');
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString a = variant('A');
    const QString b = variant('B');
    zarn::cache_file::writeText(path, a);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (quint64 n = 0;; ++n)
        zarn::cache_file::writeText(path, (n % 2) ? a : b);
}
