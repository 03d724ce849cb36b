/*
 * Checks the Prefs store against a real file in a temporary directory and a fake secure storage.
 * Ordinary keys go to the plain file, while the token and the API key belong in secure storage.
 * Opening the store reads both places, so the directory and the platform must be in place before
 * Prefs::init(). A restart is played by resetForTest() followed by init(); tests that need a
 * particular state on disk prepare it between those two calls.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTest>

#include <sys/file.h>

using namespace zarn;

class TestPrefs : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Borrowed from the installed fake platform and set again before each test; it lets a test
    // look at stored credentials or make their writes fail.
    test::FakeSecureStorage* storage_ = nullptr;

    // Valid only between init() and cleanup(), because the directory object is gone outside them.
    QString plainFile() const { return dir_->filePath(QString::fromLatin1(Prefs::kFileName)); }
    QString plainText() const { return test::readTextFile(plainFile()); }

    // Plays a restart: the store forgets its state and opens again, while the directory and the
    // secure storage stay. What can be read afterwards was therefore persisted.
    void reopen()
    {
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        storage_ = &test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
    }

    // The store is reset before its directory goes away, so it is not left open on a removed path.
    void cleanup()
    {
        Prefs::resetForTest();
        dir_.reset();
    }

    void absentKeysAnswerTheirDefaults_data()
    {
        QTest::addColumn<QString>("key");
        // The list mixes plain keys with the two credentials, since both kinds must answer a
        // missing value alike.
        for (const QString& key : {PrefKeys::baseUrl, PrefKeys::apiKey, PrefKeys::token, PrefKeys::employee,
                                   PrefKeys::unsentOrderDetailsList, PrefKeys::biometricLogin}) {
            QTest::newRow(qPrintable(key)) << key;
        }
    }

    void absentKeysAnswerTheirDefaults()
    {
        QFETCH(QString, key);
        QCOMPARE(Prefs::getString(key), QString());
        QCOMPARE(Prefs::getString(key, QStringLiteral("[]")), QStringLiteral("[]"));
        // Without a second argument a missing number reads as -1. A default of 0 must come back as
        // 0 and not be taken for "none given".
        QCOMPARE(Prefs::getInt(key), -1);
        QCOMPARE(Prefs::getInt(key, 0), 0);
    }

    void readAfterSaveSeesTheNewValue()
    {
        Prefs::saveString(PrefKeys::cashDate, QStringLiteral("2026-12-15"));
        // This value is far above 2147483647, so it would be cut if numbers passed through 32
        // bits.
        Prefs::saveInt(PrefKeys::loginTime, 1765763334000);
        QCOMPARE(Prefs::getString(PrefKeys::cashDate), QStringLiteral("2026-12-15"));
        QCOMPARE(Prefs::getInt(PrefKeys::loginTime), 1765763334000);
    }

    void valuesSurviveARestart()
    {
        // Quotes, backslashes, commas, Cyrillic and an emoji all have to come back unchanged from
        // the INI format, which escapes some of them.
        const QString json = QStringLiteral("[{\"name\":\"Стіл 1, зал \\\"Тераса\\\"\",\"emoji\":\"🍷\"}]");
        Prefs::saveString(PrefKeys::tables, json);
        Prefs::saveInt(PrefKeys::logoutIntervalMillis, 300000);
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("device-key"));
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::baseUrl, QStringLiteral("http://10.0.0.5:8080"))));
        reopen();
        QCOMPARE(Prefs::getString(PrefKeys::tables), json);
        QCOMPARE(Prefs::getInt(PrefKeys::logoutIntervalMillis), 300000);
        QCOMPARE(Prefs::getString(PrefKeys::baseUrl), QStringLiteral("http://10.0.0.5:8080"));
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("device-key"));
    }

    void credentialsNeverReachThePlainFile()
    {
        Prefs::saveString(PrefKeys::token, QStringLiteral("secret-access-token"));
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, QStringLiteral("secret-api-key"))));
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://server"));
        QVERIFY(Prefs::sync());
        // saveString() does not wait for secure storage, so the token is polled for. The API key
        // was saved with an awaited call and can be compared directly.
        QTRY_COMPARE(storage_->values.value(PrefKeys::token), QStringLiteral("secret-access-token"));
        QCOMPARE(storage_->values.value(PrefKeys::apiKey), QStringLiteral("secret-api-key"));
        const QString plain = plainText();
        QVERIFY(plain.contains(QStringLiteral("http://server")));
        QVERIFY(!plain.contains(QStringLiteral("secret")));
        // Even the key names must be missing, so an entry with an empty value would fail too.
        QVERIFY(!plain.contains(QStringLiteral("token")));
        QVERIFY(!plain.contains(QStringLiteral("apiKey")));
    }

    void credentialsFoundInThePlainFileMoveToSecureStorage()
    {
        // The store is closed before the file is written by hand. The QSettings object lives in
        // its own scope because its destructor writes the values to disk.
        Prefs::resetForTest();
        {
            QSettings legacy(plainFile(), QSettings::IniFormat);
            legacy.setValue(PrefKeys::token, QStringLiteral("old-token"));
            legacy.setValue(PrefKeys::apiKey, QStringLiteral("old-key"));
            legacy.setValue(PrefKeys::baseUrl, QStringLiteral("http://old"));
        }
        test::waitFor(Prefs::init());
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("old-token"));
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("old-key"));
        // Compared without polling: the move to secure storage must be complete when init()
        // completes.
        QCOMPARE(storage_->values.value(PrefKeys::token), QStringLiteral("old-token"));
        QCOMPARE(storage_->values.value(PrefKeys::apiKey), QStringLiteral("old-key"));
        const QString plain = plainText();
        QVERIFY(!plain.contains(QStringLiteral("old-token")));
        QVERIFY(!plain.contains(QStringLiteral("old-key")));
        QVERIFY(plain.contains(QStringLiteral("http://old")));
    }

    // The application opens the store as it starts and the start screen asks again: the second
    // caller must not go on before the credentials of the first are in.
    void initWhileAnotherIsLoadingWaitsForTheCredentials()
    {
        auto keyring = test::installScriptedKeyringWithFileFallback(2000);
        keyring->values.insert(PrefKeys::apiKey, QStringLiteral("device-key"));
        keyring->manner = test::ScriptedKeyring::Manner::AnswersLate;
        // The late answer keeps the first opening unfinished while the second init() is called.
        keyring->delayMs = 150;
        Prefs::resetForTest();
        spawn(Prefs::init(), QStringLiteral("first opening"));
        // isOpen() is already true here, though the credentials are still on their way. It
        // therefore does not tell a caller that they can be read; only a completed init() does.
        QVERIFY(Prefs::isOpen());
        test::waitFor(Prefs::init());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("device-key"));
        // Once open, a call completes at once.
        test::waitFor(Prefs::init());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("device-key"));
    }

    // A process killed while it saved can leave the lock file empty or cut short: the next run must
    // save at once, not after Qt's thirty seconds. A lock a running process holds is not touched.
    void abandonedLockFileDoesNotHoldTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // Qt's lock file keeps process id, application name and host name on separate lines, so a
        // single line does not describe a whole owner.
        QTest::newRow("cut short") << QByteArray("4242\n");
    }

    void abandonedLockFileDoesNotHoldTheFirstSave()
    {
        QFETCH(QByteArray, content);
        // The leftover must lie there before init(), as it would after a crash; the save that
        // follows then meets the same path.
        Prefs::resetForTest();
        const QString lockPath = plainFile() + QStringLiteral(".lock");
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(content);
        }
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://after-the-crash"));
        QElapsedTimer saving;
        saving.start();
        QVERIFY(Prefs::sync());
        // Five seconds leaves room for a slow machine and is still far below the thirty that Qt
        // would wait.
        QVERIFY2(saving.elapsed() < 5000, qPrintable(QString::number(saving.elapsed())));
        QVERIFY(plainText().contains(QStringLiteral("http://after-the-crash")));
    }

    // An owner that has created its lock file and not yet written itself into it holds the file's
    // native lock from the start: such a lock is in use, however empty, and stays.
    void emptyLockFileStillHeldStays()
    {
        Prefs::resetForTest();
        const QString lockPath = plainFile() + QStringLiteral(".lock");
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // LOCK_NB makes the call fail instead of block, and 0 means the lock was taken. flock()
        // locks belong to the open file and not to the process, so another open of the same path
        // conflicts even within this one process.
        QCOMPARE(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        test::waitFor(Prefs::init());
        QVERIFY(QFile::exists(lockPath));
        ::flock(lock.handle(), LOCK_UN);
        lock.close();
        // No QLockFile owns this file, so the test removes it itself and leaves no lock behind for
        // later saves.
        QVERIFY(QFile::remove(lockPath));
    }

    void lockHeldByARunningProcessStays()
    {
        Prefs::resetForTest();
        QLockFile held(plainFile() + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        test::waitFor(Prefs::init());
        qint64 pid = 0;
        QString host;
        QString application;
        // getLockInfo() reads the lock file from disk, so it fails if init() removed the file, and
        // the process id shows that the owner is unchanged.
        QVERIFY(held.getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        held.unlock();
    }

    void migrationKeepsThePlainCopyWhenSecureStorageFails()
    {
        Prefs::resetForTest();
        {
            QSettings legacy(plainFile(), QSettings::IniFormat);
            legacy.setValue(PrefKeys::apiKey, QStringLiteral("only-copy"));
        }
        // Set after the plain file is prepared and before the store opens, so it is the
        // migration's own write that fails.
        storage_->failWrites = true;
        test::waitFor(Prefs::init());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QStringLiteral("only-copy"));
        // Removing it would unregister the terminal at the next start.
        QVERIFY(plainText().contains(QStringLiteral("only-copy")));
    }

    // Unlike the migration case, this credential never had a plain copy. A failed secure write
    // must not fall back to the plain file, and sync() still answers true.
    void credentialLivesInMemoryWhenSecureStorageFails()
    {
        storage_->failWrites = true;
        Prefs::saveString(PrefKeys::token, QStringLiteral("in-memory"));
        QCOMPARE(Prefs::getString(PrefKeys::token), QStringLiteral("in-memory"));
        QVERIFY(Prefs::sync());
        QVERIFY(!plainText().contains(QStringLiteral("in-memory")));
    }

    void signOutKeepsRegistrationAppearanceAndUndeliveredWork()
    {
        const QStringList kept = {PrefKeys::apiKey, PrefKeys::baseUrl, PrefKeys::appTheme, PrefKeys::appAccent,
                                  // undelivered work is never thrown away by a sign-out
                                  PrefKeys::unsentOrderDetailsList, PrefKeys::unsentRejectReasons,
                                  PrefKeys::scheduledRequestList, PrefKeys::deferredReleaseJobs,
                                  QStringLiteral("orderDraft.42")};
        const QStringList removed = {PrefKeys::token,    PrefKeys::employee, PrefKeys::settings,      PrefKeys::tables,
                                     PrefKeys::cashDate, PrefKeys::menu,     PrefKeys::biometricLogin};
        // Each value is built from its key, such as "v-orderDraft.42", so values swapped between
        // keys would be noticed.
        for (const QString& k : kept + removed)
            Prefs::saveString(k, QStringLiteral("v-%1").arg(k));
        Prefs::saveInt(PrefKeys::loginTime, 5);
        // The token has to arrive in secure storage before the sign-out, or finding it gone later
        // would prove nothing.
        QTRY_VERIFY(storage_->values.contains(PrefKeys::token));

        Prefs::clearExcludingBaseUrlAndApiKey();
        for (const QString& k : kept)
            QCOMPARE(Prefs::getString(k), QStringLiteral("v-%1").arg(k));
        for (const QString& k : removed)
            QVERIFY2(!Prefs::contains(k), qPrintable(k));
        QCOMPARE(Prefs::getInt(PrefKeys::loginTime), -1);
        QTRY_VERIFY(!storage_->values.contains(PrefKeys::token));
        QVERIFY(storage_->values.contains(PrefKeys::apiKey));

        // The checks so far could be met by memory alone. After a restart they show that the kept
        // values were persisted and the removed ones do not return.
        reopen();
        for (const QString& k : kept)
            QCOMPARE(Prefs::getString(k), QStringLiteral("v-%1").arg(k));
        for (const QString& k : removed)
            QVERIFY2(!Prefs::contains(k), qPrintable(k));
    }

    // Unlike a sign-out, this also takes the API key and the theme. The call is awaited, so secure
    // storage can be checked at once.
    void clearRemovesEverythingIncludingCredentials()
    {
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("k"));
        Prefs::saveString(PrefKeys::appTheme, QStringLiteral("DARK"));
        QVERIFY(test::waitFor(Prefs::clearAsync()));
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), QString());
        QCOMPARE(Prefs::getString(PrefKeys::appTheme), QString());
        QVERIFY(storage_->values.isEmpty());
    }

    void removeAsyncRemovesThePersistedValue()
    {
        // The first awaited call puts a value on disk, so that the removal has something to
        // remove; the restart then rules out a removal in memory only.
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::cashDate, QStringLiteral("x"))));
        QVERIFY(test::waitFor(Prefs::removeAsync(PrefKeys::cashDate)));
        reopen();
        QVERIFY(!Prefs::contains(PrefKeys::cashDate));
    }

    void credentialsAreNeverLogged()
    {
        // Without a log file every line stays in the buffer, where the test can read all of them.
        Prefs::saveString(PrefKeys::token, QStringLiteral("tok-SECRET"));
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("key-SECRET"));
        reopen();
        const QStringList lines = EventLog::instance().bufferedLines();
        // An empty log would let the loop pass without checking anything.
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("SECRET")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
