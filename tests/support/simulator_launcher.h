#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zarn::test {

// Starts the build's back-office simulator on a free port with a temporary database, for integration
// tests that need the real peer. Stops it when destroyed.
class SimulatorLauncher
{
public:
    struct Options
    {
        int tokenTtlSeconds = 900;
        int applyDelayMs = 150;
        int heartbeatMs = 10000;
        QString registrationKey; // empty: the simulator draws one (read back from its output)
        QString databasePath;    // empty: a fresh file in a temporary folder
        QStringList extraArguments;
    };

    struct Employee
    {
        QString name;
        QString role; // "ADMIN", "MANAGER", "WAITER"
        QString pin;
    };

    // One answer of the simulator.
    struct Reply
    {
        int status = 0; // 0 when the request failed in transport
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString error;

        QJsonValue json() const;
        QJsonObject object() const { return json().toObject(); }
        QJsonArray array() const { return json().toArray(); }
        QByteArray header(const QByteArray& name) const;
    };

    // Client of the simulator's "/sim/" control API (paths relative to "/sim/").
    class Control
    {
    public:
        explicit Control(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

        Reply get(const QString& path) const;
        Reply post(const QString& path, const QJsonObject& body = {}) const;
        Reply del(const QString& path) const;

        // Plants a fault on an API path ("order/update", "order/*/delete-positions"); answers its id.
        qint64 injectFault(const QJsonObject& rule) const;
        bool clearFaults() const;
        QJsonArray printJobs() const;
        bool reset() const;
        bool setConfig(const QJsonObject& config) const;
        bool expireAccessTokens() const;

    private:
        QString baseUrl_;
    };

    SimulatorLauncher();
    explicit SimulatorLauncher(Options options);
    ~SimulatorLauncher();
    SimulatorLauncher(const SimulatorLauncher&) = delete;
    SimulatorLauncher& operator=(const SimulatorLauncher&) = delete;

    // Starts the program and waits until it has printed its address, key and staff; false with error().
    bool start(int timeoutMs = 15000);
    void stop();
    bool isRunning() const;

    quint16 port() const { return port_; }
    QString baseUrl() const { return baseUrl_; } // "http(s)://127.0.0.1:PORT" (the terminal's baseUrl)
    QString apiUrl() const { return baseUrl_ + QStringLiteral("/api/"); }
    QString webSocketUrl() const; // "ws(s)://127.0.0.1:PORT/ws"
    QString registrationKey() const { return registrationKey_; }
    QList<Employee> employees() const { return employees_; }
    QString pinFor(const QString& role) const; // the first employee with that role
    QString databasePath() const { return databasePath_; }
    QString output() const { return output_; }
    QString error() const { return error_; }
    Control control() const { return Control(baseUrl_); }

    // The CA certificates (PEM) that request() trusts beside the system's, for a simulator started
    // with "--tls-cert"; "" trusts the system's alone. Only the test's own requests: the terminal
    // under test gets its trust from its own settings.
    static void setTrustedCaFile(const QString& path);

    // One HTTP request to any URL of the simulator, waited for (tests only).
    static Reply request(const QByteArray& method, const QString& url, const QByteArray& body = {},
                         const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 10000);

private:
    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString baseUrl_;
    QString registrationKey_;
    QList<Employee> employees_;
    QString databasePath_;
    QString output_;
    QString error_;
};

} // namespace zarn::test
