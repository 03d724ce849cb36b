#pragma once

#include "sim_auth.h"
#include "sim_faults.h"
#include "sim_http.h"
#include "sim_orders.h"
#include "sim_references.h"
#include "sim_stomp.h"
#include "sim_store.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

namespace zarn::sim {

class SimControl;

struct SimOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8080;
    QString dbPath;
    bool reset = false;
    QString registrationKey; // empty: the stored or a new random one
    int tokenTtlSeconds = 900;
    int applyDelayMs = 1500;
    int heartbeatMs = 5000;
    bool verbose = false;
    bool demoOrders = false;    // a fresh database also gets a few orders of the shift
    QString tlsCertificateFile; // both set: HTTPS and WSS only, with this certificate and key
    QString tlsKeyFile;
};

// The back office: REST API under "/api/", the STOMP live channel at "/ws", the control API under
// "/sim/", all on one port.
class SimServer : public QObject
{
    Q_OBJECT
public:
    explicit SimServer(SimOptions options, QObject* parent = nullptr);
    ~SimServer() override;

    bool start(QString* error);
    quint16 port() const { return port_; }
    QString baseUrl() const;

    SimStore& store() { return store_; }
    SimReferences& references() { return refs_; }
    SimAuth& auth() { return auth_; }
    SimOrders& orders() { return *orders_; }
    SimStompBroker& broker() { return *broker_; }
    SimFaults& faults() { return faults_; }
    const SimOptions& options() const { return options_; }

    // Announces that a reference list changed on its topic.
    void publishReference(const QString& topic);
    // Wipes the restaurant's data and seeds the demo restaurant again (devices and staff stay).
    void resetRestaurant();

private:
    struct Route
    {
        QByteArray method;
        QStringList pattern; // "{}" matches one segment
        bool authorised;
        std::function<SimResponse(const SimRequest&, const QStringList& args, const SimActor& actor)> handler;
    };

    void addRoute(const char* method, const QString& pattern, bool authorised, decltype(Route::handler) handler);
    void buildRoutes();
    void seedDemoOrders();
    SimDispatch dispatch(const SimRequest& request);
    SimResponse handleApi(const SimRequest& request, const QString& apiPath);
    Json injectedConflict(const SimFault& fault, const SimRequest& request, const QString& apiPath) const;
    SimResponse referenceList(const QString& name);

    SimResponse restrictionCreate(const QString& list, const SimRequest& request, const SimActor& actor);
    SimResponse restrictionUpdate(qint64 id, const SimRequest& request, const SimActor& actor);
    SimResponse restrictionDelete(const QString& list, qint64 id, const SimActor& actor);
    SimResponse photoGet(const QString& guid, const SimRequest& request);
    SimResponse photoPut(const QString& guid, const SimRequest& request, const SimActor& actor);
    SimResponse photoDelete(const QString& guid, const SimActor& actor);
    SimResponse logoPost(const SimRequest& request, const SimActor& actor);

    SimOptions options_;
    SimStore store_;
    SimReferences refs_;
    SimAuth auth_;
    SimFaults faults_;
    SimStompBroker* broker_ = nullptr; // child
    SimOrders* orders_ = nullptr;      // child
    SimHttpServer* http_ = nullptr;    // child
    std::unique_ptr<SimControl> control_;
    QList<Route> routes_;
    quint16 port_ = 0;
};

} // namespace zarn::sim
