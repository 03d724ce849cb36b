/*
 * Drives the real client code against a simulator that serves HTTPS and WSS, once with the right
 * CA configured and then with four setups that must be refused. The certificates are made once
 * before the tests, and init() and cleanup() give each run fresh preferences, tokens and data
 * directory. A test starts a simulator with one of the server certificates, stores its address and
 * the CA file in the preferences, and then makes requests. The live channel is checked along with
 * the requests, since it has to reach the same verdict on the certificate.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/stomp_client.h"
#include "network/tls_trust.h"
#include "network/token_store.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Parts of the messages shown to the user, matched with contains(), so the words around them may
// change freely.
const QString kUntrusted = QStringLiteral("центр сертифікації, якому термінал не довіряє");
const QString kNameMismatch = QStringLiteral("на інше ім'я");
const QString kUnreadableCa = QStringLiteral("файл сертифіката CA");

} // namespace

// HTTPS and WSS to a back office whose certificate comes from the restaurant's own CA. The keys
// and certificates are made for the run with the openssl tool; none is kept in the repository.
class TestTls : public QObject
{
    Q_OBJECT

    QTemporaryDir pki_;
    // Created in init() and dropped in cleanup(), so no settings carry over from one run to the
    // next.
    std::unique_ptr<test::TempDataDir> dir_;

    // The full path, for the preferences and the simulator. The openssl calls use bare names
    // instead, because they run inside this directory.
    QString pki(const QString& name) const { return QDir(pki_.path()).filePath(name); }

    bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(pki_.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        // waitForFinished() also returns false if the tool could not be started. The output
        // channels are merged, so the warning contains the tool's error text. A process still
        // running after 30 seconds is killed when the QProcess is destroyed.
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning().noquote() << "openssl" << arguments.join(QLatin1Char(' ')) << process.readAll();
            return false;
        }
        return true;
    }

    bool makeCa(const QString& name)
    {
        // Makes a self-signed certificate and its key in one step. With -nodes the key has no
        // passphrase, so the tool does not stop to ask for one.
        return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name),
                        QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                        name + QStringLiteral(".pem")});
    }

    // A server certificate for the names in san, signed by ca.
    bool makeServer(const QString& name, const QString& ca, const QString& san)
    {
        QFile ext(pki(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        // The names go into an extension file because signing a request does not copy extensions
        // from it by default. The common name is just a label here and matches no host.
        ext.write("subjectAltName=" + san.toLatin1() + "\n");
        // Closed before the tool runs, so that the buffered line is on disk when it is read.
        ext.close();
        // First the key and the signing request, then the certificate signed by the CA. If the
        // first step fails, && skips the second. The CA must have been made by makeCa() already,
        // as its .pem and .key are read here.
        return openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                        QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name),
                        QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                        name + QStringLiteral(".csr")}) &&
               openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                        QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")});
    }

    SimulatorLauncher::Options simOptions(const QString& server) const
    {
        SimulatorLauncher::Options options;
        options.extraArguments = {QStringLiteral("--tls-cert"), pki(server + QStringLiteral(".pem")),
                                  QStringLiteral("--tls-key"), pki(server + QStringLiteral(".key"))};
        return options;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails instead of skipping, so a machine without the tool cannot pass for one where TLS
        // was tested.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QFAIL("the openssl tool is needed (scripts/bootstrap installs it)");
        QVERIFY(pki_.isValid());
        QVERIFY(makeCa(QStringLiteral("restaurant-ca")));
        QVERIFY(makeCa(QStringLiteral("other-ca")));
        // The IP entry is needed because a host given as an address is matched against IP entries
        // and not DNS names.
        QVERIFY(makeServer(QStringLiteral("server"), QStringLiteral("restaurant-ca"),
                           QStringLiteral("IP:127.0.0.1,DNS:localhost")));
        // Signed by the same CA as the good one, so the name is the single thing wrong with it.
        QVERIFY(makeServer(QStringLiteral("elsewhere"), QStringLiteral("restaurant-ca"),
                           QStringLiteral("DNS:pos.elsewhere.example")));
        // A setting shared by the launchers, which is why cleanupTestCase() clears it. The client
        // under test does not use it and gets its CA from the preferences.
        SimulatorLauncher::setTrustedCaFile(pki(QStringLiteral("restaurant-ca.pem")));
    }

    // Runs before each test and each data row. The data directory and platform are replaced before
    // the preferences are loaded again.
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        AuthManager::instance().resetForTest();
    }

    // The live channel is reset first and the directory goes last, after the parts that may still
    // use it.
    void cleanup()
    {
        OrderSocketService::instance().resetForTest();
        TokenStore::resetForTest();
        Prefs::resetForTest();
        dir_.reset();
    }

    void cleanupTestCase() { SimulatorLauncher::setTrustedCaFile(QString()); }

    void registersSignsInAndListensOverHttpsAndWss()
    {
        SimulatorLauncher sim(simOptions(QStringLiteral("server")));
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QVERIFY(sim.baseUrl().startsWith(QLatin1String("https://")));
        // The address and the CA file have to be stored before the first request is made.
        Prefs::saveString(PrefKeys::baseUrl, sim.baseUrl());
        Prefs::saveString(PrefKeys::caCertificateFile, pki(QStringLiteral("restaurant-ca.pem")));

        // The steps depend on each other: registration stores the API key, the login yields the
        // access token, and that token opens the live channel further down.
        QVERIFY(test::waitFor(ApiWrapper().registerDevice(sim.registrationKey())));
        QVERIFY(!Prefs::getString(PrefKeys::apiKey).isEmpty());
        QVERIFY(test::waitFor(AuthManager::instance().login(sim.pinFor(QStringLiteral("WAITER")))));
        QVERIFY(!TokenStore::access().isEmpty());
        QVERIFY(!test::waitFor(ApiWrapper().getTables()).isEmpty());

        auto& socket = OrderSocketService::instance();
        // The spy is attached before the session starts, so an early event is not missed.
        QSignalSpy events(&socket, &OrderSocketService::orderEvent);
        socket.startSession(TokenStore::access());
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10000); // the channel is up over WSS
    }

    void refusedCertificateNamesTheReason_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("CA that did not sign it")
            << QStringLiteral("server") << pki(QStringLiteral("other-ca.pem")) << kUntrusted;
        // An empty path means no extra CA, and the system's own store does not know the
        // restaurant's.
        QTest::newRow("system CAs only") << QStringLiteral("server") << QString() << kUntrusted;
        QTest::newRow("certificate for another name")
            << QStringLiteral("elsewhere") << pki(QStringLiteral("restaurant-ca.pem")) << kNameMismatch;
        // The key file exists and is valid PEM but holds no certificate, so the message has to
        // blame the file and not the server.
        QTest::newRow("CA file that holds no certificate")
            << QStringLiteral("server") << pki(QStringLiteral("restaurant-ca.key")) << kUnreadableCa;
    }

    void refusedCertificateNamesTheReason()
    {
        QFETCH(QString, server);
        QFETCH(QString, caFile);
        QFETCH(QString, reason);
        SimulatorLauncher sim(simOptions(server));
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        Prefs::saveString(PrefKeys::baseUrl, sim.baseUrl());
        Prefs::saveString(PrefKeys::caCertificateFile, caFile);

        // Stays empty if registration goes through, and then the check for the reason fails. Other
        // kinds of exception are not caught, so they cannot pass for a refusal.
        QString refused;
        try {
            test::waitFor(ApiWrapper().registerDevice(sim.registrationKey()));
        } catch (const CertificateException& e) {
            refused = e.reason();
        }
        QVERIFY2(refused.contains(reason), qPrintable(refused));
        // A refused connection must not leave an API key behind, or the terminal would look
        // registered.
        QVERIFY(Prefs::getString(PrefKeys::apiKey).isEmpty());

        // The live channel refuses the same server the same way and never connects.
        StompClient client;
        // With no reconnect delay the client is expected to stop after the failure, which the wait
        // for Inactive below depends on.
        client.setReconnectDelay(0);
        client.setUrl(QUrl(sim.webSocketUrl()));
        QSignalSpy errors(&client, &StompClient::webSocketError);
        QSignalSpy connected(&client, &StompClient::connected);
        client.activate();
        // Looks through all errors received so far, because the one naming the certificate need
        // not be the first.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(errors.cbegin(), errors.cend(),
                        [&](const QList<QVariant>& e) { return e.value(0).toString().contains(reason); }),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), StompClient::State::Inactive, 10000);
        // Checked after the client has become inactive, when a late connection can no longer slip
        // past.
        QVERIFY(connected.isEmpty());
    }
};

// A core application is enough: it provides the event loop that the sockets and waits need, and no
// window is opened.
QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
