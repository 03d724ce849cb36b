#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace zarn::test {

// A TCP relay between the terminal and the simulator that can hold one request on its way: the
// request whose first line starts with the armed prefix ("POST /api/order/update") stays in the
// relay, unseen by the simulator, until release(). Everything else passes both ways untouched, so
// a test can interleave other work with a write that is provably in flight.
class HoldingProxy : public QObject
{
public:
    HoldingProxy(QString upstreamHost, quint16 upstreamPort)
        : upstreamHost_(std::move(upstreamHost)), upstreamPort_(upstreamPort)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    ~HoldingProxy() override
    {
        // The sockets go with their owners below; none of their last signals may reach a link.
        for (const auto& link : links_) {
            if (link->client) QObject::disconnect(link->client, nullptr, this, nullptr);
            QObject::disconnect(link->upstream.get(), nullptr, this, nullptr);
        }
    }
    HoldingProxy(const HoldingProxy&) = delete;
    HoldingProxy& operator=(const HoldingProxy&) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    void holdNext(QByteArray requestLinePrefix) { armed_ = std::move(requestLinePrefix); }
    bool isHolding() const { return held_ != nullptr; }

    void release()
    {
        Link* link = held_;
        held_ = nullptr;
        if (!link) return;
        link->holding = false;
        forward(*link);
    }

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> upstream;
        QByteArray pending; // bytes from the client not yet forwarded
        bool holding = false;
    };

    void accept()
    {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            auto link = std::make_unique<Link>();
            Link* l = link.get();
            l->client = client;
            l->upstream = std::make_unique<QTcpSocket>();
            QTcpSocket* upstream = l->upstream.get();
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, l] {
                const QByteArray data = l->client->readAll();
                if (!l->holding && !armed_.isEmpty() && data.startsWith(armed_)) {
                    armed_.clear();
                    l->holding = true;
                    held_ = l;
                }
                l->pending += data;
                forward(*l);
            });
            QObject::connect(upstream, &QTcpSocket::connected, this, [this, l] { forward(*l); });
            QObject::connect(upstream, &QTcpSocket::readyRead, this, [l] {
                if (l->client) l->client->write(l->upstream->readAll());
            });
            QObject::connect(upstream, &QTcpSocket::disconnected, this, [l] {
                if (l->client) l->client->disconnectFromHost();
            });
            QObject::connect(client, &QTcpSocket::disconnected, this, [l] { l->upstream->disconnectFromHost(); });
            upstream->connectToHost(upstreamHost_, upstreamPort_);
            links_.push_back(std::move(link));
        }
    }

    void forward(Link& link)
    {
        if (link.holding || link.pending.isEmpty()) return;
        if (link.upstream->state() != QAbstractSocket::ConnectedState) return; // sent once connected
        link.upstream->write(link.pending);
        link.pending.clear();
    }

    QString upstreamHost_;
    quint16 upstreamPort_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Link>> links_;
    QByteArray armed_;
    Link* held_ = nullptr;
};

} // namespace zarn::test
