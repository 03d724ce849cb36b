/*
 * Runs the simulator as a child process and talks to it in two ways: start() reads its standard
 * output line by line to learn the address, key and staff, and request() sends blocking HTTP
 * calls. Control adds the "/sim/" prefix and turns answers into ids, arrays or booleans. The
 * address comes from the output, so start() must succeed before control() or webSocketUrl() are of
 * use. A Control keeps its own copy of the address, so take a new one after a restart. The trusted
 * CA file is shared by the whole process, not kept per launcher.
 */
#include "support/simulator_launcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

namespace zarn::test {

// An empty or malformed body gives Undefined, which object() and array() turn into an empty object
// or array, so callers need no parse check of their own.
QJsonValue SimulatorLauncher::Reply::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (document.isArray()) return document.array();
    return document.object();
}

QByteArray SimulatorLauncher::Reply::header(const QByteArray& name) const
{
    // Header names are compared without case, as HTTP requires; the first match wins when a name
    // is repeated.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

namespace {

QString& trustedCaFile()
{
    static QString path;
    return path;
}

} // namespace

void SimulatorLauncher::setTrustedCaFile(const QString& path)
{
    trustedCaFile() = path;
}

SimulatorLauncher::Reply SimulatorLauncher::request(const QByteArray& method, const QString& url,
                                                    const QByteArray& body,
                                                    const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // Read anew for each request, so a changed path takes effect from the next call on. The file's
    // certificates are added to a copy of the default configuration, which leaves other network
    // code in the process alone.
    if (!trustedCaFile().isEmpty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(trustedCaFile(), QSsl::Pem);
        request.setSslConfiguration(configuration);
    }
    bool hasType = false;
    for (const auto& [key, value] : headers) {
        request.setRawHeader(key, value);
        hasType = hasType || key.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    // JSON is only the default: a caller's own Content-Type, in whatever case it is spelled, is
    // kept, and a request without a body gets none.
    if (!hasType && !body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    // The nested loop keeps the thread's other events running during the wait. Either the reply or
    // the timer ends it, and isFinished() then tells which one it was.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Reply out;
    if (!reply->isFinished()) {
        reply->abort();
        out.error = QStringLiteral("timeout");
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // A refusal such as 404 also sets reply->error(), but it has a status, so error stays empty
    // and the caller judges by status. Only a failure without any HTTP status is reported as text
    // here.
    if (out.error.isEmpty() && reply->error() != QNetworkReply::NoError && out.status == 0)
        out.error = reply->errorString();
    reply->deleteLater();
    return out;
}

SimulatorLauncher::Reply SimulatorLauncher::Control::get(const QString& path) const
{
    return request("GET", baseUrl_ + QStringLiteral("/sim/") + path);
}

SimulatorLauncher::Reply SimulatorLauncher::Control::post(const QString& path, const QJsonObject& body) const
{
    return request("POST", baseUrl_ + QStringLiteral("/sim/") + path,
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
}

SimulatorLauncher::Reply SimulatorLauncher::Control::del(const QString& path) const
{
    return request("DELETE", baseUrl_ + QStringLiteral("/sim/") + path);
}

qint64 SimulatorLauncher::Control::injectFault(const QJsonObject& rule) const
{
    const Reply reply = post(QStringLiteral("faults"), rule);
    // -1 means the rule was not accepted; an accepted answer without an "id" would read as 0.
    return reply.status == 200 ? reply.object().value(QStringLiteral("id")).toInteger() : -1;
}

bool SimulatorLauncher::Control::clearFaults() const
{
    return del(QStringLiteral("faults")).status == 200;
}

QJsonArray SimulatorLauncher::Control::printJobs() const
{
    return get(QStringLiteral("print-jobs")).array();
}

bool SimulatorLauncher::Control::reset() const
{
    return post(QStringLiteral("reset")).status == 200;
}

bool SimulatorLauncher::Control::setConfig(const QJsonObject& config) const
{
    return post(QStringLiteral("config"), config).status == 200;
}

bool SimulatorLauncher::Control::expireAccessTokens() const
{
    return post(QStringLiteral("tokens/expire")).status == 200;
}

SimulatorLauncher::SimulatorLauncher() : SimulatorLauncher(Options{}) {}

SimulatorLauncher::SimulatorLauncher(Options options) : options_(std::move(options)) {}

SimulatorLauncher::~SimulatorLauncher()
{
    stop();
}

QString SimulatorLauncher::webSocketUrl() const
{
    QString url = baseUrl_;
    url.replace(0, 4, QStringLiteral("ws"));
    return url + QStringLiteral("/ws");
}

QString SimulatorLauncher::pinFor(const QString& role) const
{
    for (const Employee& employee : employees_) {
        if (employee.role == role) return employee.pin;
    }
    return {};
}

bool SimulatorLauncher::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool SimulatorLauncher::start(int timeoutMs)
{
    // An earlier run must end first, because the temporary folder that holds its database may be
    // replaced below.
    stop();
    error_.clear();
    output_.clear();
    employees_.clear();
    databasePath_ = options_.databasePath;
    if (databasePath_.isEmpty()) {
        dir_ = std::make_unique<QTemporaryDir>();
        databasePath_ = QDir(dir_->path()).filePath(QStringLiteral("backoffice.sqlite"));
    }
    // Port 0 lets the system pick a free port, so parallel tests do not collide; the real number
    // is read from the "listening on" line.
    QStringList arguments{QStringLiteral("--port"),
                          QStringLiteral("0"),
                          QStringLiteral("--db"),
                          databasePath_,
                          QStringLiteral("--token-ttl"),
                          QString::number(options_.tokenTtlSeconds),
                          QStringLiteral("--apply-delay-ms"),
                          QString::number(options_.applyDelayMs),
                          QStringLiteral("--heartbeat-ms"),
                          QString::number(options_.heartbeatMs),
                          QStringLiteral("--exit-with-stdin")};
    if (!options_.registrationKey.isEmpty())
        arguments << QStringLiteral("--registration-key") << options_.registrationKey;
    arguments << options_.extraArguments;

    process_ = std::make_unique<QProcess>();
    // Kept apart so that error messages cannot break up the lines parsed below; standard error is
    // read only for the failure text.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(QDir(QStringLiteral(ZARN_BUILD_DIR)).filePath(QStringLiteral("backoffice-sim")), arguments);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("backoffice-sim did not start: ") + process_->errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on (https?://[^\\s]+):(\\d+)"));
    static const QRegularExpression key(QStringLiteral("^registration key: (.+)$"));
    static const QRegularExpression employee(QStringLiteral("^employee: (.+) \\| role (\\S+) \\| PIN (\\S+)$"));
    // Begins after the process has started, so start() can take up to about twice timeoutMs in
    // all.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray pending;
    bool ready = false;
    while (!ready && !deadline.hasExpired()) {
        // At least 1 ms, since a wait of -1 would have no limit. A failed wait ends the loop only
        // if the process is gone; otherwise the deadline decides.
        if (!process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            if (process_->state() != QProcess::Running) break;
            continue;
        }
        pending += process_->readAllStandardOutput();
        qsizetype newline;
        // A chunk may stop in the middle of a line. The rest waits in pending, and decoding whole
        // lines only also keeps multi-byte UTF-8 characters in one piece.
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            output_ += line + QLatin1Char('\n');
            if (const auto m = listening.match(line); m.hasMatch()) {
                port_ = static_cast<quint16>(m.captured(2).toUInt());
                baseUrl_ = m.captured(1) + QLatin1Char(':') + m.captured(2);
            } else if (const auto k = key.match(line); k.hasMatch()) {
                registrationKey_ = k.captured(1);
            } else if (const auto e = employee.match(line); e.hasMatch()) {
                employees_.append({e.captured(1), e.captured(2), e.captured(3)});
            } else if (line == QLatin1String("ready")) {
                ready = true;
            }
        }
    }
    if (!ready || port_ == 0) {
        // Put together before stop(), which destroys the process and its unread error output with
        // it.
        error_ = QStringLiteral("backoffice-sim did not come up: ") + output_ +
                 QString::fromUtf8(process_->readAllStandardError());
        stop();
        return false;
    }
    return true;
}

// Asks the process to end, and kills it if it has not done so within five seconds. The folder,
// address and collected output stay, so a test can still look into the database after stopping.
// Does nothing when no process is held.
void SimulatorLauncher::stop()
{
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
}

} // namespace zarn::test
