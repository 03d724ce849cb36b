// Replays an offline queue of 500 orders against the back-office simulator and reports orders per
// second and how the wall time splits between the terminal (this process's CPU time: queue
// bookkeeping, JSON, preferences, the HTTP client) and waiting on the server.
//
// Usage: bench_offline_queue [path/to/backoffice-sim] [orders]
//   The simulator path may also come from ZARN_SIM; by default it is the build folder's
//   backoffice-sim next to this program's bench/ folder. [orders] defaults to 500.
// The last lines are the figures with their goals (at least 200 orders/s, the terminal's CPU under
// 20 % of the wall time), as scripts/bench collects them.
#include "core/prefs.h"
#include "data/data_manager.h"
#include "model/menu_item.h"
#include "model/server_records.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "platform/platform_services.h"
#include "platform/uuid.h"

#include "../tests/support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZARN_CALLGRIND 1
#endif

#include <cstdio>
#include <fstream>
#include <functional>

using namespace zarn;

namespace {

class MemorySecureStorage final : public platform::SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!values_.contains(key)) co_return std::nullopt;
        co_return values_.value(key);
    }
    QCoro::Task<bool> write(QString key, QString value) override
    {
        values_.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        values_.remove(key);
        co_return true;
    }

private:
    QHash<QString, QString> values_;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// `perf record --control=fifo:CTL -D -1` profiles only the replay when ZARN_PERF_CTL names CTL; under
// callgrind, the counts of the replay alone are dumped on their own.
void perfControl(const char* command)
{
#ifdef ZARN_CALLGRIND
    if (qstrcmp(command, "enable") == 0) {
        CALLGRIND_ZERO_STATS;
    } else {
        CALLGRIND_DUMP_STATS_AT("replay");
    }
#endif
    const QByteArray fifo = qgetenv("ZARN_PERF_CTL");
    if (fifo.isEmpty()) return;
    std::ofstream(fifo.constData()) << command << '\n';
}

// What any terminal built on Qt's HTTP client spends for the two requests an order needs (the create
// and the read-back), with nothing of its own around them: the floor under the replay's CPU share.
// Most of it is system calls: Qt 6.4 reads an answer's status line and headers one byte per read()
// (about 110 calls an answer from the simulator), and hands every request and reply between the UI
// thread and its HTTP thread.
struct Floor
{
    int sent = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

Floor bareClientFloor(const QList<QByteArray>& bodies)
{
    QNetworkAccessManager manager;
    const QByteArray token = Prefs::getString(PrefKeys::token).toUtf8();
    static const QRegularExpression idField(QStringLiteral("\"id\"\\s*:\\s*(\\d+)"));
    const auto exchange = [&](QNetworkReply* reply) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status == 200 ? answer : QByteArray();
    };
    Floor floor;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (const QByteArray& body : bodies) {
        QNetworkRequest create(QUrl(ApiWrapper::url(QStringLiteral("order/create"))));
        create.setRawHeader("Content-Type", "application/json");
        create.setRawHeader("Authorization", token);
        create.setRawHeader("X-Mutation-Id", platform::newUuid().toUtf8());
        const QByteArray created = exchange(manager.post(create, body));
        const auto id = idField.match(QString::fromUtf8(created.left(4096)));
        if (!id.hasMatch()) continue;
        QNetworkRequest read(QUrl(ApiWrapper::url(QStringLiteral("order/byId/%1").arg(id.captured(1)))));
        read.setRawHeader("Authorization", token);
        if (!exchange(manager.get(read)).isEmpty()) ++floor.sent;
    }
    floor.wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    floor.cpuSeconds = cpuSeconds() - cpuBefore;
    return floor;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "bench_offline_queue: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString simulator = args.value(1, qEnvironmentVariable("ZARN_SIM"));
    if (simulator.isEmpty()) simulator = QDir(app.applicationDirPath()).filePath(QStringLiteral("../backoffice-sim"));
    const int orderCount = args.value(2, QStringLiteral("500")).toInt();

    QTemporaryDir dataDir;
    qputenv("ZARN_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(simulator, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                          dataDir.filePath(QStringLiteral("sim.db")), QStringLiteral("--token-ttl"),
                          QStringLiteral("3600"), QStringLiteral("--apply-delay-ms"), QStringLiteral("0"),
                          QStringLiteral("--registration-key"), QStringLiteral("BENCH-KEY")});
    if (!sim.waitForStarted(10000)) return fail(QStringLiteral("cannot start %1").arg(simulator));
    static const QRegularExpression listening(QStringLiteral("listening on (http://[^\\s]+):(\\d+)"));
    static const QRegularExpression waiter(QStringLiteral("^employee: .+ \\| role WAITER \\| PIN (\\d+)$"));
    QString baseUrl;
    QString pin;
    QByteArray pending;
    bool ready = false;
    QElapsedTimer startup;
    startup.start();
    while (!ready && startup.elapsed() < 15000 && sim.waitForReadyRead(15000)) {
        pending += sim.readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (const auto m = listening.match(line); m.hasMatch())
                baseUrl = m.captured(1) + QLatin1Char(':') + m.captured(2);
            if (const auto m = waiter.match(line); m.hasMatch() && pin.isEmpty()) pin = m.captured(1);
            if (line == QLatin1String("ready")) ready = true;
        }
    }
    if (!ready || baseUrl.isEmpty() || pin.isEmpty()) return fail(QStringLiteral("the simulator did not come up"));

    auto& services = platform::PlatformServices::instance();
    services.setSecureStorage(std::make_unique<MemorySecureStorage>());
    services.setDeviceInfo(platform::makeSystemDeviceInfo());
    test::waitFor(Prefs::init());
    Prefs::saveString(PrefKeys::baseUrl, baseUrl);
    if (!test::waitFor(ApiWrapper().registerDevice(QStringLiteral("BENCH-KEY"))))
        return fail(QStringLiteral("registration refused"));
    if (!test::waitFor(AuthManager::instance().login(pin))) return fail(QStringLiteral("sign-in refused"));

    // Dishes that neither list restricts, so every replayed order can be accepted.
    DataManager dm;
    const auto menu = MenuItem::fromJson(parseJson(test::waitFor(dm.getMenu())));
    QSet<QString> restricted;
    for (const auto& item : test::waitFor(dm.refreshBlackList()))
        restricted.insert(item.guidNomenclature);
    for (const auto& item : test::waitFor(dm.refreshWhiteList()))
        restricted.insert(item.guidNomenclature);
    QList<MenuDish> dishes;
    std::function<void(const MenuItem&)> walk = [&](const MenuItem& node) {
        if (!node.isGroup && !node.guidNomenclature.isEmpty() && !restricted.contains(node.guidNomenclature)) {
            dishes.append(node.toMenuDish());
        }
        for (const auto& child : node.children)
            walk(*child);
    };
    walk(*menu);
    const QList<OrderTable> tables = test::waitFor(dm.getTables());
    if (dishes.size() < 2 || tables.isEmpty())
        return fail(QStringLiteral("the demo restaurant has no dishes or tables"));

    // The i-th order a waiter took while the network was away: two dishes at one of the tables.
    const auto offlineOrder = [&tables, &dishes](int i) {
        OrderDetails order = OrderDetails::createNew();
        order.table = tables.at(i % tables.size());
        order.numberOfClients = 2;
        order.dishes.append(OrderDish::fromMenuDish(dishes.at(i % dishes.size()), 1));
        order.dishes.append(OrderDish::fromMenuDish(dishes.at((i * 7 + 3) % dishes.size()), 2));
        return order;
    };

    // The queue as a terminal leaves it after a long outage: every order created offline, each a new
    // one. It is stored in one write; enqueueing one by one is not what is measured here.
    const auto storeOfflineQueue = [&offlineOrder, orderCount]() {
        Json queue = Json::array();
        for (int i = 0; i < orderCount; ++i) {
            OrderDetails order = offlineOrder(i);
            order.pendingMutationId = platform::newUuid();
            queue.push_back(order.toJson());
        }
        QString text = dumpJson(queue);
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, text);
        Prefs::sync();
        return text;
    };
    QElapsedTimer enqueueTimer;
    enqueueTimer.start();
    const QString storedQueue = storeOfflineQueue();
    const double enqueueSeconds = static_cast<double>(enqueueTimer.elapsed()) / 1000.0;
    // When the network comes back the terminal holds the queue in memory: it queued the orders itself,
    // or read them on a pool thread at start. Reading the stored text is measured on its own below.
    DataManager::getUnsentOrdersDetailsList();

    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    perfControl("enable");
    wall.start();
    const bool allSent = test::waitFor(dm.sendUnsentData());
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double terminalSeconds = cpuSeconds() - cpuBefore;
    perfControl("disable");

    const int left = static_cast<int>(DataManager::getUnsentOrdersDetailsList().size());
    const int rejected = static_cast<int>(DataManager::getUnsentRejectReasonsMap().size());
    const int sent = orderCount - left;
    const double terminalShare = std::min(1.0, terminalSeconds / wallSeconds);
    std::printf("offline queue replay: %d orders, %d sent, %d left (%d rejected), all sent: %s\n", orderCount, sent,
                left, rejected, allSent ? "yes" : "no");
    std::printf("building and storing the queue of %d orders: %.2f s\n", orderCount, enqueueSeconds);
    std::printf("replay: %.2f s wall, %.1f orders/s\n", wallSeconds, sent / wallSeconds);
    std::printf("time share: terminal %.0f %% (%.2f s CPU), waiting on the server %.0f %%\n", terminalShare * 100,
                terminalSeconds, (1 - terminalShare) * 100);

    const double ordersPerSecond = sent / wallSeconds;
    const bool fastEnough = allSent && ordersPerSecond >= 200.0;
    const bool lightEnough = terminalShare < 0.20;
    std::printf("FIGURE offline replay: %.0f orders/s for %d orders (goal >= 200): %s\n", ordersPerSecond, orderCount,
                fastEnough ? "PASS" : "MISS");
    std::printf("FIGURE offline replay, terminal CPU: %.0f %% of the wall time (goal < 20 %%): %s\n",
                terminalShare * 100, lightEnough ? "PASS" : "MISS");

    // The same replay once more with a fresh queue, while a 1 ms timer on the UI thread notes its
    // longest wait: the longest the screen could not answer a tap during a resend. Not in the first
    // run, whose CPU time the timer's thousand wakeups a second would swell.
    {
        storeOfflineQueue();
        DataManager::getUnsentOrdersDetailsList();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0; // the resend starts before the timer's first tick: that wait counts too
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 t = clock.nsecsElapsed();
            longest = std::max(longest, t - last);
            last = t;
        });
        tick.start();
        const bool againSent = test::waitFor(dm.sendUnsentData());
        tick.stop();
        std::printf("the UI thread during a replay of %d orders: longest gap of a 1 ms timer %.1f ms%s\n",
                    orderCount, static_cast<double>(longest) / 1e6, againSent ? "" : " (not all sent)");
    }

    // What the tables screen pays on every refresh and every tap on a card while such a queue waits:
    // the queued orders as a list. Stored again as they were before the replay, so the first read
    // parses and decodes them.
    Prefs::saveString(PrefKeys::unsentOrderDetailsList, storedQueue);
    QElapsedTimer readTimer;
    readTimer.start();
    const qsizetype firstRead = DataManager::getUnsentOrdersDetailsList().size();
    const double firstReadMs = static_cast<double>(readTimer.nsecsElapsed()) / 1e6;
    constexpr int kReads = 20;
    readTimer.restart();
    for (int i = 0; i < kReads; ++i)
        DataManager::getUnsentOrdersDetailsList();
    const double nextReadMs = static_cast<double>(readTimer.nsecsElapsed()) / 1e6 / kReads;
    std::printf("the queued orders as the tables screen reads them (%lld orders): first read %.1f ms, each next "
                "read while the queue is unchanged %.2f ms\n",
                static_cast<long long>(firstRead), firstReadMs, nextReadMs);
    // As at a start: the queue is read on a pool thread while the PIN screen and the sign-in take
    // their time, and the tables screen's first read takes what was read.
    DataManager::resetForTest(); // as after a restart: the stored text is all there is
    DataManager::startReadingQueue();
    QThread::msleep(500);
    readTimer.restart();
    DataManager::getUnsentOrdersDetailsList();
    std::printf("the same first read with the queue read on a pool thread at start: %.1f ms\n",
                static_cast<double>(readTimer.nsecsElapsed()) / 1e6);
    Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"));

    // The same orders once more as new ones, sent by the bare client.
    QList<QByteArray> bodies;
    for (int i = 0; i < orderCount; ++i)
        bodies.append(dumpJson(OrderDetailsApi::fromOrderDetails(offlineOrder(i)).toJson()).toUtf8());
    const Floor floor = bareClientFloor(bodies);
    std::printf("for comparison, Qt's HTTP client alone (create and read back, %d of %d orders): %.2f s wall, "
                "%.0f orders/s, its CPU %.0f %% of the wall time\n",
                floor.sent, orderCount, floor.wallSeconds, floor.sent / floor.wallSeconds,
                100 * std::min(1.0, floor.cpuSeconds / floor.wallSeconds));

    Prefs::resetForTest();
    sim.terminate();
    sim.waitForFinished(5000);
    return allSent ? 0 : 2;
}
