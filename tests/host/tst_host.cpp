/*
 * Copies the built host into an empty temporary folder, starts it as a child process and judges it
 * from outside by exit code, output and the files it leaves. The build must produce the host and
 * the application library first and pass their paths and the version as string macros. What lies
 * beside the copied executable decides the outcome: without "data/app.so" only the information
 * options succeed.
 */
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the real host executable: it must refuse to start without its application library and
// start the terminal (event log with banner) when the library is in "data" beside it.
class TestHost : public QObject
{
    Q_OBJECT

    static QProcessEnvironment environment(const QString& dataDir)
    {
        // Starts from the caller's environment, so library paths stay valid, and redirects only
        // the display and the data folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZARN_DATA_DIR"), dataDir);
        return env;
    }

private Q_SLOTS:
    void informationOptionsAnswerWithoutAWindowOrFiles_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("firstLine");
        // The two literals are joined at compile time, so ZARN_VERSION must be a quoted string.
        QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("zarn " ZARN_VERSION);
        QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage: zarn [--version | --help]");
    }

    void informationOptionsAnswerWithoutAWindowOrFiles()
    {
        QFETCH(QString, option);
        QFETCH(QString, firstLine);
        // The host alone, without its data folder, in an empty home; xcb without a display aborts
        // any attempt to open a window.
        QTemporaryDir install;
        const QString exe = install.filePath(QStringLiteral("zarn"));
        QVERIFY(QFile::copy(QStringLiteral(ZARN_HOST_PATH), exe));
        QTemporaryDir home;
        QTemporaryDir data;
        // Starts empty on purpose: inheriting the environment would pass on DISPLAY, and xcb could
        // then open a window.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ZARN_DATA_DIR"), data.path());
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(exe, {option});
        QVERIFY(host.waitForFinished(30000));
        // Comes before the exit code, which has a meaning only after a normal exit.
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        QCOMPARE(out.split(QLatin1Char('\n')).first(), firstLine);
        QVERIFY(out.endsWith(QLatin1Char('\n')));
        // Hidden entries are included because traces in a home folder, such as .config, usually
        // start with a dot.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(install.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("zarn")});
    }

    void missingLibraryEndsWithExitCodeOne()
    {
        // Holds nothing but the executable, so there is no "data" folder to load the library from.
        QTemporaryDir install;
        const QString exe = install.filePath(QStringLiteral("zarn"));
        QVERIFY(QFile::copy(QStringLiteral(ZARN_HOST_PATH), exe));
        QTemporaryDir data;
        QProcess host;
        host.setProcessEnvironment(environment(data.path()));
        host.start(exe, {});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
        QVERIFY(host.readAllStandardError().contains("cannot load the application library"));
        // The run must end before a log is begun.
        QVERIFY(!QFile::exists(QDir(data.path()).filePath(QStringLiteral("zarn_log.txt"))));
    }

    void startsTheTerminalAndWritesTheLogBanner()
    {
        QTemporaryDir install;
        const QString exe = install.filePath(QStringLiteral("zarn"));
        QVERIFY(QFile::copy(QStringLiteral(ZARN_HOST_PATH), exe));
        QVERIFY(QDir(install.path()).mkdir(QStringLiteral("data")));
        QVERIFY(QFile::copy(QStringLiteral(ZARN_APP_LIB_PATH), install.filePath(QStringLiteral("data/app.so"))));
        QTemporaryDir data;
        // Declared after the folders and so destroyed first: if a check fails, the destructor
        // kills the child before its folders are removed.
        QProcess host;
        host.setProcessEnvironment(environment(data.path()));
        host.start(exe, {QStringLiteral("--ignored-argument")});
        QVERIFY(host.waitForStarted(10000));

        const QString logFile = QDir(data.path()).filePath(QStringLiteral("zarn_log.txt"));
        // The start screen opens the preferences and logs it; the line reaches the file in a batch.
        QTRY_VERIFY_WITH_TIMEOUT(zarn::test::readTextFile(logFile).contains(QStringLiteral(" init ")), 20000);
        // Writing the log is not enough; the terminal must stay open afterwards.
        QCOMPARE(host.state(), QProcess::Running);
        const QStringList lines = zarn::test::readTextFile(logFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(QStringLiteral("=== ZARN log started ")));
        // Date, "T", time with three decimals, then a space.
        static const QRegularExpression lineForm(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} "));
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(lineForm.match(lines[i]).hasMatch(), qPrintable(lines[i]));

        // Asks the process to close; only its end within 10 seconds is checked, not its exit code.
        host.terminate();
        QVERIFY(host.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
