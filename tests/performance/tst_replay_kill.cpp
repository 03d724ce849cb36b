// An offline queue replayed against the back office by a terminal that is killed part-way through,
// then started again on the same data folder: every order reaches the server exactly once and
// nothing stays queued, wherever the kill landed.

#include "core/prefs.h"
#include "data/data_manager.h"
#include "platform/uuid.h"
#include "support/wait_for.h"

#include "../datalayer/sim_session.h"

#include <QHash>
#include <QProcess>
#include <QTest>

using namespace zarn;

namespace {

constexpr int kOrders = 30;

} // namespace

class TestReplayKill : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> signInDir_;
    std::unique_ptr<test::SimSession> sim_;
    OrderDetails pattern_;

    // One run of the helper on the current data folder; it has been started when this returns true.
    bool startHelper(QProcess& helper, const QStringList& mode)
    {
        helper.setProgram(QStringLiteral(REPLAY_HELPER));
        helper.setArguments(QStringList{sim_->launcher.baseUrl(), sim_->launcher.registrationKey(),
                                        sim_->launcher.pinFor(QStringLiteral("WAITER"))} +
                            mode);
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start();
        return helper.waitForStarted(5000);
    }

    // How many copies of each order the server holds, by client identifier.
    QHash<QString, int> serverCopies() const
    {
        QHash<QString, int> copies;
        for (const QJsonValue& v : sim_->launcher.control().get(QStringLiteral("orders")).array()) {
            const QJsonObject o = v.toObject();
            const QJsonObject record =
                o.contains(QStringLiteral("record")) ? o.value(QStringLiteral("record")).toObject() : o;
            ++copies[record.value(QStringLiteral("guidClient")).toString()];
        }
        return copies;
    }

    int ordersOnServer(const QStringList& guidClients) const
    {
        const QHash<QString, int> copies = serverCopies();
        int n = 0;
        for (const QString& guidClient : guidClients)
            n += copies.value(guidClient) > 0 ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        signInDir_ = std::make_unique<test::TempDataDir>();
        test::SimulatorLauncher::Options options;
        options.applyDelayMs = 0;
        sim_ = std::make_unique<test::SimSession>(options);
        QVERIFY2(sim_->start(), qPrintable(sim_->launcher.error()));
        pattern_ = sim_->newLocalOrder(sim_->dishes.at(3));
        QVERIFY(!pattern_.dishes.isEmpty());
    }

    void cleanupTestCase()
    {
        Prefs::resetForTest();
        DataManager::resetForTest();
        sim_.reset();
    }

    void everyOrderReachesTheServerOnceWhereverTheReplayIsKilled_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<int>("killWhenOnServer"); // -1: the helper stops or kills itself
        QTest::newRow("before the first send") << QStringList{QStringLiteral("hold")} << -1;
        // Confirmed by the server, still in the stored queue: sent again under the same mutation ids.
        QTest::newRow("after a few confirmations")
            << QStringList{QStringLiteral("die-after"), QStringLiteral("4")} << -1;
        QTest::newRow("after all but the last confirmation")
            << QStringList{QStringLiteral("die-after"), QString::number(kOrders - 1)} << -1;
        QTest::newRow("killed from outside while sending") << QStringList{QStringLiteral("run")} << kOrders / 3;
    }

    void everyOrderReachesTheServerOnceWhereverTheReplayIsKilled()
    {
        QFETCH(QStringList, mode);
        QFETCH(int, killWhenOnServer);

        test::TempDataDir dir;
        Prefs::resetForTest();
        DataManager::resetForTest();
        test::waitFor(Prefs::init());
        QStringList guidClients;
        Json queue = Json::array();
        for (int i = 0; i < kOrders; ++i) {
            OrderDetails order = OrderDetails::createNew();
            order.table = pattern_.table;
            order.numberOfClients = 1 + i % 4;
            order.dishes = pattern_.dishes;
            for (OrderDish& line : order.dishes)
                line.guidIdentifier = platform::newUuid();
            order.pendingMutationId = platform::newUuid();
            guidClients.append(order.guidClient.value());
            queue.push_back(order.toJson());
        }
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, dumpJson(queue));
        QVERIFY(Prefs::sync());
        // The helpers own the preference file while they run.
        Prefs::resetForTest();

        {
            // A replay can end before a poll sees it half done: each create is held up a little, so
            // the kill lands while orders are still being sent.
            if (killWhenOnServer >= 0) {
                sim_->launcher.control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                                                 {QStringLiteral("delayMs"), 60},
                                                                 {QStringLiteral("times"), -1}});
            }
            QProcess helper;
            QVERIFY(startHelper(helper, mode));
            QByteArray out;
            const auto said = [&helper, &out](const char* word) {
                out += helper.readAllStandardOutput();
                return out.contains(word);
            };
            if (mode.first() == QLatin1String("hold")) {
                QTRY_VERIFY_WITH_TIMEOUT(said("READY"), 20000);
                helper.kill();
            } else if (killWhenOnServer >= 0) {
                QTRY_VERIFY_WITH_TIMEOUT(ordersOnServer(guidClients) >= killWhenOnServer, 20000);
                helper.kill();
            }
            QVERIFY(helper.waitForFinished(30000));
            sim_->launcher.control().clearFaults();
            QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
            if (mode.first() == QLatin1String("hold")) QCOMPARE(ordersOnServer(guidClients), 0);
        }

        // The terminal starts again on the same folder and replays what its stored queue holds.
        QProcess restarted;
        QVERIFY(startHelper(restarted, {QStringLiteral("run")}));
        QVERIFY(restarted.waitForFinished(60000));
        const QByteArray said = restarted.readAllStandardOutput();
        QVERIFY2(said.contains("DONE 1 0"), said.constData());

        const QHash<QString, int> copies = serverCopies();
        for (const QString& guidClient : guidClients)
            QCOMPARE(copies.value(guidClient), 1);
        test::waitFor(Prefs::init());
        QVERIFY(parseJson(Prefs::getString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"))).empty());
        Prefs::resetForTest();
    }
};

QTEST_GUILESS_MAIN(TestReplayKill)
#include "tst_replay_kill.moc"
