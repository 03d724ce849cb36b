/*
 * Starts the back-office simulator from command line options, prints what is needed to connect to
 * it and then runs the Qt event loop. The options are gathered into a SimOptions value first, the
 * database directory is made next, and then the server is built and started. A bad number ends the
 * program with code 2, a failed start with 1. Once it runs, SIGTERM, SIGINT or, on request, the
 * end of standard input leads to quit(), so main returns normally and the server is destroyed.
 */
#include "sim_demo_data.h"
#include "sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <QFileInfo>

#include <csignal>
#include <unistd.h>

using namespace zarn::sim;

namespace {

// An absent option counts as success and leaves *out alone, so the caller's preset value serves as
// the default. Text that is not a whole int, or is below min, prints a message and returns false:
// --token-ttl 0 fails because its min is 1.
bool readInt(const QCommandLineParser& parser, const QString& name, int min, int* out)
{
    if (!parser.isSet(name)) return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min) {
        QTextStream(stderr) << "backoffice-sim: --" << name << " needs a whole number of at least " << min << Qt::endl;
        return false;
    }
    *out = value;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("backoffice-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Back-office simulator for the zarn waiter terminal"));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port; 0 picks a free one (default 8080)."),
         QStringLiteral("port")},
        {QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("host")},
        {QStringLiteral("db"), QStringLiteral("SQLite database file (default backoffice.sqlite)."),
         QStringLiteral("file")},
        {QStringLiteral("reset"), QStringLiteral("Start afresh with the demo restaurant.")},
        {QStringLiteral("registration-key"),
         QStringLiteral(
             "Registration key for terminals (else ZARN_SIM_REGISTRATION_KEY, else the stored or a new random one)."),
         QStringLiteral("key")},
        {QStringLiteral("token-ttl"), QStringLiteral("Access token lifetime in seconds (default 900)."),
         QStringLiteral("seconds")},
        {QStringLiteral("apply-delay-ms"), QStringLiteral("Delay before accepted commands are applied (default 1500)."),
         QStringLiteral("ms")},
        {QStringLiteral("heartbeat-ms"), QStringLiteral("STOMP heart-beat the server offers (default 5000)."),
         QStringLiteral("ms")},
        {QStringLiteral("verbose"), QStringLiteral("Print one line per request.")},
        {QStringLiteral("demo-orders"),
         QStringLiteral("Give a fresh database a few open and paid orders of the shift.")},
        {QStringLiteral("tls-cert"),
         QStringLiteral("Serve HTTPS and WSS with this PEM certificate (followed by any intermediates)."),
         QStringLiteral("file")},
        {QStringLiteral("tls-key"), QStringLiteral("The certificate's private key (PEM, unencrypted)."),
         QStringLiteral("file")},
        {QStringLiteral("exit-with-stdin"),
         QStringLiteral("Quit when standard input closes (a test that started it has gone).")},
    });
    // Ends the program itself for --help or an unknown option, so the code below sees only
    // arguments that parsed.
    parser.process(app);

    SimOptions options;
    int port = 8080;
    // The upper bound is tested before the cast to quint16, where 65536 would wrap to 0 and so ask
    // for a free port.
    if (!readInt(parser, QStringLiteral("port"), 0, &port) || port > 65535) return 2;
    options.port = static_cast<quint16>(port);
    if (parser.isSet(QStringLiteral("host"))) options.host = parser.value(QStringLiteral("host"));
    options.dbPath =
        parser.isSet(QStringLiteral("db")) ? parser.value(QStringLiteral("db")) : QStringLiteral("backoffice.sqlite");
    options.reset = parser.isSet(QStringLiteral("reset"));
    options.registrationKey = parser.isSet(QStringLiteral("registration-key"))
                                  ? parser.value(QStringLiteral("registration-key"))
                                  : qEnvironmentVariable("ZARN_SIM_REGISTRATION_KEY");
    if (!readInt(parser, QStringLiteral("token-ttl"), 1, &options.tokenTtlSeconds)) return 2;
    if (!readInt(parser, QStringLiteral("apply-delay-ms"), 0, &options.applyDelayMs)) return 2;
    if (!readInt(parser, QStringLiteral("heartbeat-ms"), 0, &options.heartbeatMs)) return 2;
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    options.demoOrders = parser.isSet(QStringLiteral("demo-orders"));
    options.tlsCertificateFile = parser.value(QStringLiteral("tls-cert"));
    options.tlsKeyFile = parser.value(QStringLiteral("tls-key"));

    const QFileInfo db(options.dbPath);
    // SQLite creates a missing file but not a missing directory, so a path like data/demo.sqlite
    // needs data made first.
    if (!db.absoluteDir().exists()) QDir().mkpath(db.absolutePath());

    SimServer server(options);
    QString error;
    if (!server.start(&error)) {
        QTextStream(stderr) << "backoffice-sim: " << error << Qt::endl;
        return 1;
    }

    QTextStream out(stdout);
    out << "backoffice-sim listening on " << server.baseUrl() << Qt::endl;
    // Swapping the first four letters keeps the rest of the URL: http becomes ws, and https
    // becomes wss.
    out << "live channel: " << QString(server.baseUrl()).replace(0, 4, QStringLiteral("ws")) << "/ws" << Qt::endl;
    out << "database: " << db.absoluteFilePath() << Qt::endl;
    out << "registration key: " << server.auth().registrationKey() << Qt::endl;
    for (const DemoEmployee& employee : server.auth().demoEmployees()) {
        out << "employee: " << employee.name << " | role " << employee.role << " | PIN "
            << (employee.pin.isEmpty() ? QStringLiteral("(changed by the user)") : employee.pin) << Qt::endl;
    }
    // Comes last, after the server has started; Qt::endl flushes, so a program reading this output
    // through a pipe can wait for the word.
    out << "ready" << Qt::endl;

    // A terminating signal ends the event loop, so the database is closed properly.
    static int signalPipe[2] = {-1, -1};
    // A signal handler may call only async-signal-safe functions, which write() is and quit() is
    // not. The handler therefore sends one byte, and the notifier does the quitting from the event
    // loop. The pipe is static because sa_handler takes a plain function, so the lambda cannot
    // capture it. If no pipe can be made, the handlers are not installed and the signals keep
    // their earlier effect.
    if (::pipe(signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        struct sigaction action = {};
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
        };
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    if (parser.isSet(QStringLiteral("exit-with-stdin"))) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [input] {
            char buffer[256];
            // The bytes themselves are dropped; 0 means the end of input and a negative result an
            // error, and both quit.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                // A closed input stays readable, so the notifier would go on firing until the loop
                // ends.
                input->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }
    return app.exec();
}
