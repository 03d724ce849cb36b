#include "data_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// The fonts of the build's data folder, loaded the way the host loads them, on a system whose
// font configuration has no folder at all: the interface's family must come from the data folder.
class TestHostFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shippedFontsStandInForMissingSystemFonts()
    {
        const QString folder = QStringLiteral(ZARN_BUILD_DIR "/data/fonts");
        QVERIFY2(!QFontDatabase::families().contains(QStringLiteral("Manrope")),
                 "the system's fonts leaked in; the test would prove nothing");
        const QStringList added = loadDataFonts(folder);
        QVERIFY2(added.contains(QStringLiteral("Manrope")), qPrintable(added.join(QStringLiteral(", "))));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Manrope")));
        const QFont bold(QStringLiteral("Manrope"), 12, QFont::Bold);
        QCOMPARE(QFontInfo(bold).family(), QStringLiteral("Manrope"));
        QCOMPARE(QFontInfo(bold).weight(), int(QFont::Bold));
        QVERIFY2(QFile::exists(QDir(folder).filePath(QStringLiteral("LICENSE-Manrope.txt"))),
                 "the fonts must ship with their licence");
    }

    void aFolderWithoutFontsAddsNothing()
    {
        QTemporaryDir empty;
        QFile stray(empty.filePath(QStringLiteral("notes.ttf.txt")));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("not a font");
        stray.close();
        QCOMPARE(loadDataFonts(empty.path()), QStringList());
        QCOMPARE(loadDataFonts(empty.filePath(QStringLiteral("missing"))), QStringList());
    }
};

int main(int argc, char** argv)
{
    // A font configuration without any font folder, set before the toolkit reads it.
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("fonts.conf"));
    QFile conf(file);
    if (!conf.open(QIODevice::WriteOnly)) return 1;
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(file));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestHostFonts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_fonts.moc"
