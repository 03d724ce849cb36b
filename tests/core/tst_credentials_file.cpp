/*
 * Runs Prefs and TokenStore against a scripted keyring with a file behind it, and checks where
 * secrets land and what survives a restart. init() gives each case a fresh data directory,
 * platform and keyring; a case then picks the keyring's manner, stores secrets, may restart, and
 * reads them back. The directory and the keyring state outlive restart(), so values read after it
 * come from one of those two stores. cleanup() lets pending keyring requests end before it takes
 * these pieces down.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/token_store.h"
#include "platform/file_fallback_secure_storage.h"
#include "platform/json.h"
#include "platform/platform_services.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace zarn;
using Manner = test::ScriptedKeyring::Manner;

namespace {

// Three distinct, recognisable values, so that a search of the plain settings or the log for one
// of them cannot match by chance.
const QString kApiKey = QStringLiteral("device-key-7f3a91");
const QString kAccess = QStringLiteral("access-token-c0ffee");
const QString kRefresh = QStringLiteral("refresh-token-b16b00b5");

// Returns -1 when stat fails, for example on a missing file, which cannot equal an expected mode.
// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
// those fails the comparison too.
int modeBits(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace

// Where a terminal keeps its device key and tokens when the desktop's keyring is missing, silent
// or locked, and what it tells about it.
class TestCredentialsFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    // Shared with the installed keyring: a case changes the manner and reads the stored values
    // through it while the storage is in use.
    std::shared_ptr<test::ScriptedKeyring::State> keyring_;

    QString credentialsPath() const { return dir_->filePath(QString::fromLatin1(platform::kCredentialsFileName)); }

    // What registration and a PIN sign-in store, each the way the terminal stores it.
    void registerAndSignIn()
    {
        // A failing QVERIFY leaves just this helper; the calling case is marked failed but runs
        // on.
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, kApiKey)));
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::token, kAccess)));
        test::waitFor(TokenStore::saveRefresh(kRefresh));
        // The base URL is no secret and must not show up in the credentials file.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("https://pos.example:8443"));
        QVERIFY(Prefs::sync());
    }

    void restart()
    {
        // Both resets come before init(), which loads the credentials again from whatever the
        // keyring or the file holds.
        Prefs::resetForTest();
        TokenStore::resetForTest();
        test::waitFor(Prefs::init());
    }

    static void setManner(test::ScriptedKeyring::State& keyring, int manner)
    {
        keyring.manner = static_cast<Manner>(manner);
    }

private Q_SLOTS:
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        // Has to be in place before Prefs::init() below, which already asks the keyring for
        // credentials.
        keyring_ = test::installScriptedKeyringWithFileFallback(300);
        keyring_->delayMs = 60;
        keyring_->silentMs = 3000;
        Prefs::resetForTest();
        TokenStore::resetForTest();
        test::waitFor(Prefs::init());
    }

    void cleanup()
    {
        // A silent keyring answers late; its requests end before the next case, not at exit.
        QTRY_COMPARE_WITH_TIMEOUT(keyring_->pending, 0, 10000);
        // Prefs and TokenStore go before the platform services they store through, and the
        // directory goes last, when nothing here uses its files any more.
        Prefs::resetForTest();
        TokenStore::resetForTest();
        platform::PlatformServices::instance().reset();
        dir_.reset();
    }

    void registrationSurvivesARestart_data()
    {
        QTest::addColumn<int>("whenRegistering");
        QTest::addColumn<int>("atRestart");
        QTest::newRow("no keyring either time") << int(Manner::Absent) << int(Manner::Absent);
        QTest::newRow("keyring refuses, then is locked") << int(Manner::Locked) << int(Manner::Locked);
        QTest::newRow("keyring silent both times") << int(Manner::Silent) << int(Manner::Silent);
        // The secrets are in the file by then. An answering but empty keyring must not hide them.
        QTest::newRow("keyring appears later") << int(Manner::Absent) << int(Manner::Answers);
        // Here the secrets are in the keyring, so the start has to wait for the late answer; there
        // is no file to read instead.
        QTest::newRow("keyring works, answers late at restart") << int(Manner::Answers) << int(Manner::AnswersLate);
    }

    void registrationSurvivesARestart()
    {
        QFETCH(int, whenRegistering);
        QFETCH(int, atRestart);
        setManner(*keyring_, whenRegistering);
        registerAndSignIn();
        setManner(*keyring_, atRestart);
        restart();
        // Even a silent or locked keyring does not count as unanswered when the file supplies the
        // credentials.
        QVERIFY(!Prefs::credentialsUnanswered());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), kApiKey);
        QCOMPARE(Prefs::getString(PrefKeys::token), kAccess);
        QCOMPARE(test::waitFor(TokenStore::readRefresh()), std::optional<QString>(kRefresh));
    }

    void fileIsReadableByItsOwnerAlone_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("created") << QStringLiteral("created");
        QTest::newRow("rewritten") << QStringLiteral("rewritten");
        QTest::newRow("created with an open umask") << QStringLiteral("umask");
        QTest::newRow("rewritten after a copy widened it") << QStringLiteral("widened");
    }

    void fileIsReadableByItsOwnerAlone()
    {
        QFETCH(QString, step);
        setManner(*keyring_, int(Manner::Absent));
        // A plain create with mode 0666 would give 0666 under umask 0 and 0644 under 022. Neither
        // is 0600, so the storage has to restrict the file itself. The umask belongs to the whole
        // process and is put back below.
        const mode_t previousUmask = ::umask(step == QLatin1String("umask") ? 0 : 022);
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, kApiKey)));
        if (step == QLatin1String("widened")) {
            // Makes the file readable by group and others, then restarts, so that the write below
            // meets an existing file with too wide a mode.
            QVERIFY(::chmod(QFile::encodeName(credentialsPath()).constData(), 0644) == 0);
            restart();
            QCOMPARE(Prefs::getString(PrefKeys::apiKey), kApiKey);
        }
        // The rewritten and widened rows store a second secret; the other two check the file as
        // first created.
        if (step != QLatin1String("created") && step != QLatin1String("umask"))
            QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::token, kAccess)));
        ::umask(previousUmask);
        // A failure prints decimal numbers: 0600 shows as 384, 0644 as 420.
        QCOMPARE(modeBits(credentialsPath()), 0600);
        // Nothing half-written or temporary is left beside it.
        QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("credentials*")}, QDir::Files),
                 QStringList{QString::fromLatin1(platform::kCredentialsFileName)});
    }

    void fileHoldsTheSecretsAndNothingElseLeaksThem()
    {
        setManner(*keyring_, int(Manner::Absent));
        // An employee record goes through the plain setter. It is missing from the expected JSON
        // below, so the comparison fails if it ends up among the secrets.
        Prefs::saveString(PrefKeys::employee, QStringLiteral("{\"name\":\"Олена\"}"));
        registerAndSignIn();
        // Waits for log lines first; the search for leaked secrets would pass trivially on an
        // empty log.
        QTRY_VERIFY(!EventLog::instance().bufferedLines().isEmpty());

        QFile file(credentialsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json stored = parseJson(file.readAll());
        const Json expected = Json::parse(R"({"apiKey":")" + toStd(kApiKey) + R"(","token":")" + toStd(kAccess) +
                                          R"(","zarn_refresh_token":")" + toStd(kRefresh) + R"("})");
        // Both sides are parsed and dumped the same way, so whitespace in the file does not
        // matter, while an extra or missing key does.
        QCOMPARE(dumpJson(stored), dumpJson(expected));

        const QString plain = test::readTextFile(Prefs::filePath());
        const QString log = EventLog::instance().bufferedLines().join(QLatin1Char('\n'));
        for (const QString& secret : {kApiKey, kAccess, kRefresh}) {
            QVERIFY2(!plain.contains(secret), qPrintable(secret));
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        }
        // Told once, naming the file, whatever number of secrets went there.
        const QStringList notices =
            EventLog::instance().bufferedLines().filter(QStringLiteral("credentials are kept in"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains(credentialsPath()));
        QVERIFY(platform::PlatformServices::instance().secureStorage().keepsSecretsInFile());
    }

    void workingKeyringLeavesNoFile()
    {
        // No manner is set, as a freshly installed keyring answers.
        registerAndSignIn();
        // Read straight from the keyring's state, so a value cached in Prefs cannot make this
        // pass.
        QCOMPARE(keyring_->values.value(PrefKeys::apiKey), kApiKey);
        QCOMPARE(keyring_->values.value(TokenStore::kRefreshKey), kRefresh);
        QVERIFY(!QFile::exists(credentialsPath()));
        QVERIFY(!platform::PlatformServices::instance().secureStorage().keepsSecretsInFile());
    }

    void fileStaysTheStoreUntilItIsEmptied()
    {
        setManner(*keyring_, int(Manner::Absent));
        registerAndSignIn();
        // The keyring answers from here on, yet the new token must go to the file that already
        // holds the others. Splitting the secrets could leave an old token in one store and a
        // newer one in the other.
        setManner(*keyring_, int(Manner::Answers));
        const QString newer = QStringLiteral("access-token-newer");
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::token, newer)));
        QVERIFY(!keyring_->values.contains(PrefKeys::token));
        restart();
        QCOMPARE(Prefs::getString(PrefKeys::token), newer);

        // Re-registration clears the store: the file goes, and the keyring is used again.
        QVERIFY(test::waitFor(Prefs::clearAsync()));
        // The refresh token is cleared through TokenStore, apart from the Prefs keys; the file
        // must be gone after both.
        test::waitFor(TokenStore::clearRefresh());
        QVERIFY(!QFile::exists(credentialsPath()));
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, kApiKey)));
        QCOMPARE(keyring_->values.value(PrefKeys::apiKey), kApiKey);
        QVERIFY(!QFile::exists(credentialsPath()));
    }

    // A keyring slower than its deadline keeps the sign-in's token write waiting; the sign-out
    // clears the token meanwhile; then the write gives up on the keyring. The sign-out came last
    // and must win, in the file as in the keyring, or the next start signs the old waiter in.
    void signedOutAccessTokenStaysOutAfterARestart_data()
    {
        QTest::addColumn<bool>("allKeysCleared");
        QTest::newRow("access token emptied") << false;
        QTest::newRow("keys cleared at sign-out") << true;
    }

    void signedOutAccessTokenStaysOutAfterARestart()
    {
        QFETCH(bool, allKeysCleared);
        // Stored while the keyring still answers, so the API key lives there and must outlast the
        // sign-out.
        QVERIFY(test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, kApiKey)));
        // Shortened from 3000 so the late answers end sooner, well inside the 10-second wait
        // below. It is set before the write it applies to.
        keyring_->silentMs = 1000;
        setManner(*keyring_, int(Manner::Silent));
        // Deliberately not waited for: the clear below has to overtake this write while it is
        // still pending.
        TokenStore::saveAccess(kAccess);
        if (allKeysCleared) {
            Prefs::clearExcludingBaseUrlAndApiKey();
        } else {
            TokenStore::clearAccess();
        }
        // Read at once, with requests possibly still pending: the sign-out must show in memory
        // without waiting for the keyring.
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
        // Every request of both, late answers of the keyring included, has ended.
        QTRY_COMPARE_WITH_TIMEOUT(keyring_->pending, 0, 10000);
        QVERIFY(!keyring_->values.contains(PrefKeys::token));
        QVERIFY(!test::readTextFile(credentialsPath()).contains(kAccess));

        setManner(*keyring_, int(Manner::Answers));
        // With the keyring answering again, a token left behind in either store would come back
        // here.
        restart();
        QCOMPARE(Prefs::getString(PrefKeys::token), QString());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), kApiKey);
    }

    void silentOrLockedKeyringIsNotTakenForNoRegistration_data()
    {
        QTest::addColumn<int>("manner");
        QTest::addColumn<bool>("answeredAtStart");
        QTest::newRow("silent") << int(Manner::Silent) << false;
        QTest::newRow("locked") << int(Manner::Locked) << false;
        QTest::newRow("late but in time") << int(Manner::AnswersLate) << true;
    }

    void silentOrLockedKeyringIsNotTakenForNoRegistration()
    {
        QFETCH(int, manner);
        QFETCH(bool, answeredAtStart);
        // Registers with an answering keyring, so there is no file to fall back on when it goes
        // silent or locked.
        registerAndSignIn();
        QVERIFY(!QFile::exists(credentialsPath()));
        setManner(*keyring_, manner);
        restart();
        // This flag tells an unread registration from a missing one, since the API key reads as
        // empty in both. A late answer that arrives in time leaves it false and the key present.
        QCOMPARE(Prefs::credentialsUnanswered(), !answeredAtStart);
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), answeredAtStart ? kApiKey : QString());
        // Nothing was written anywhere on the way: the registration is where it was.
        QCOMPARE(keyring_->values.value(PrefKeys::apiKey), kApiKey);
        QVERIFY(!QFile::exists(credentialsPath()));

        setManner(*keyring_, int(Manner::Answers));
        // Recovers the credentials without a restart. In the row that was answered at start, the
        // retry must leave the values as they were.
        test::waitFor(Prefs::retryCredentials());
        QVERIFY(!Prefs::credentialsUnanswered());
        QCOMPARE(Prefs::getString(PrefKeys::apiKey), kApiKey);
        QCOMPARE(Prefs::getString(PrefKeys::token), kAccess);
    }
};

QTEST_GUILESS_MAIN(TestCredentialsFile)
#include "tst_credentials_file.moc"
