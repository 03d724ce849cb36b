// A shift compressed into minutes: the whole application signed in, other terminals (the
// simulator acting for them) opening, changing, paying and deleting orders, this terminal saving
// its own, bursts of live events, and the network dropping every few seconds. At the end the tables
// screen's order list equals the server's and resident memory is about what it was after warm-up.
//
// ZARN_SOAK_SECONDS sets the length (60 by default); the figures are printed on standard output.

#include "app_session.h"
#include "core/event_log.h"
#include "data/data_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "support/menu_fixtures.h"
#include "support/process_memory.h"
#include "support/wait_for.h"
#include "ui/tables/tables_screen.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Resident memory of this process in KiB (Linux), 0 elsewhere.
qint64 residentKiB()
{
    return std::max<qint64>(0, test::statusKiB("VmRSS"));
}

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows without a leak.
bool underAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

QString field(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{[] {
        SimulatorLauncher::Options o;
        o.applyDelayMs = 100;
        return o;
    }()};
    std::unique_ptr<test::TempDataDir> dir_;
    test::AppSession session_{sim_};
    QJsonArray dishes_;

    TablesScreen* tables() const { return session_.app() ? session_.app()->findChild<TablesScreen*>() : nullptr; }

    QString dish(int index) const
    {
        return dishes_.at(index % dishes_.size()).toObject().value(field("guidNomenclature")).toString();
    }

    // The open orders as the server lists them: id → version.
    QMap<qint64, qint64> serverList() const
    {
        QMap<qint64, qint64> out;
        for (const QJsonValue& v : sim_.control().get(field("orders")).array()) {
            const QJsonObject o = v.toObject();
            if (o.value(field("isComplete")).toBool()) continue;
            out.insert(o.value(field("id")).toInteger(), o.value(field("version")).toInteger());
        }
        return out;
    }

    QMap<qint64, qint64> terminalList() const
    {
        QMap<qint64, qint64> out;
        if (!tables()) return out;
        for (const Order& o : tables()->orders()) {
            if (o.isComplete.value_or(false)) continue;
            out.insert(o.id, o.version.value_or(-1));
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::AppSession::prepareProcess();
        dishes_ = sim_.control().get(field("dishes")).array();
        QVERIFY(dishes_.size() > 10);
        OrderSocketService::instance().setTimingForTest(300, 5000);
    }

    void cleanupTestCase()
    {
        session_.close();
        Prefs::resetForTest();
    }

    void aShiftEndsWithTheServersOrderList()
    {
        const int seconds =
            qEnvironmentVariableIsSet("ZARN_SOAK_SECONDS") ? qEnvironmentVariableIntValue("ZARN_SOAK_SECONDS") : 60;
        QVERIFY(seconds >= 10);
        // As the host does: the event log goes to its file, not into a growing buffer.
        test::waitFor(EventLog::instance().initFileLogger());
        session_.registerAndSignIn(QStringLiteral("ADMIN"));
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(tables() && !tables()->isLoading(), 10000);

        QSignalSpy events(&OrderSocketService::instance(), &OrderSocketService::orderEvent);
        QRandomGenerator random(20261215);
        QList<qint64> open;
        int othersChanges = 0;
        int ownSaves = 0;
        int ownQueued = 0;
        int drops = 0;
        int bursts = 0;
        int paid = 0;
        qint64 memoryAfterWarmUp = 0;
        // Resident size every tenth of the shift after warm-up: a leak shows as a slope, a heap
        // that settles as a step that stops.
        QStringList memoryTrace;
        qint64 nextSample = 0;
        QElapsedTimer clock;
        clock.start();
        const qint64 total = seconds * 1000LL;
        qint64 nextDrop = 7000;
        qint64 nextBurst = 3000;
        DataManager manager;

        while (clock.elapsed() < total) {
            const qint64 now = clock.elapsed();
            if (memoryAfterWarmUp == 0 && now > total / 5) {
                memoryAfterWarmUp = residentKiB();
                nextSample = now + total / 10;
            }
            if (nextSample > 0 && now >= nextSample) {
                memoryTrace.append(QString::number(residentKiB() / 1024));
                nextSample += total / 10;
            }

            // Another terminal: open, change, pay or delete an order.
            const int action = static_cast<int>(random.bounded(10));
            // Between 8 and 30 open orders: a shift's working set stays about the same size, so
            // that memory can be compared over it.
            if (open.size() < 8 || (action < 3 && open.size() < 30)) {
                const QJsonObject body{
                    {field("dishes"), QJsonArray{QJsonObject{{field("guidNomenclature"), dish(random.bounded(40))}}}},
                    {field("comment"), QStringLiteral("Стіл біля вікна")}};
                const qint64 id = sim_.control().post(field("orders"), body).object().value(field("id")).toInteger();
                if (id > 0) open.append(id);
            } else if (action < 7) {
                const qint64 id = open.at(static_cast<int>(random.bounded(static_cast<quint32>(open.size()))));
                sim_.control().post(QStringLiteral("orders/%1/change").arg(id),
                                    {{field("comment"), QStringLiteral("Зміна %1").arg(now)},
                                     {field("addDish"), QJsonObject{{field("guidNomenclature"), dish(action)}}}});
            } else if (action < 8 && random.bounded(8) == 0) {
                // Paid. A paid order stays in the shift's list (and its document in the terminal's
                // cache) until the shift closes, so the shift's data grows with each one: a table
                // is paid after a dozen or more changes, not after three or four, or the soak would
                // measure the growth of its data rather than what each event leaves behind.
                const qint64 id = open.takeAt(static_cast<int>(random.bounded(static_cast<quint32>(open.size()))));
                sim_.control().post(QStringLiteral("orders/%1/close").arg(id));
                ++paid;
            } else if (action < 9) {
                const qint64 id = open.takeAt(static_cast<int>(random.bounded(static_cast<quint32>(open.size()))));
                sim_.control().post(QStringLiteral("orders/%1/delete").arg(id));
            } else {
                // This terminal changes one of the orders through its data manager.
                const qint64 id = open.at(static_cast<int>(random.bounded(static_cast<quint32>(open.size()))));
                try {
                    OrderDetails order = test::waitFor(manager.getOrderDetails(id));
                    order.comment = QStringLiteral("Офіціант %1").arg(now);
                    const auto saved = test::waitFor(manager.updateOrder(order));
                    if (saved) {
                        ++ownSaves;
                    } else {
                        ++ownQueued;
                    }
                } catch (const std::exception&) {
                    // A refusal (changed meanwhile, closed): the waiter would be shown it.
                }
                --othersChanges;
            }
            ++othersChanges;

            if (now >= nextBurst) {
                // A burst of live events: twenty changes at once.
                for (int i = 0; i < 20 && !open.isEmpty(); ++i) {
                    const qint64 id = open.at(i % open.size());
                    sim_.control().post(QStringLiteral("orders/%1/change").arg(id),
                                        {{field("numberOfClients"), 1 + i % 6}});
                }
                ++bursts;
                nextBurst += 9000;
            }
            if (now >= nextDrop) {
                // The network drops: the live channel is cut and writes fail for a moment.
                sim_.control().post(field("live/drop"));
                sim_.control().injectFault(
                    {{field("path"), field("order/*")}, {field("drop"), true}, {field("times"), 6}});
                ++drops;
                nextDrop += 11000;
            }
            QTest::qWait(static_cast<int>(40 + random.bounded(60)));
        }

        // The network is back: what waits is sent, and the screen catches up.
        sim_.control().clearFaults();
        const QDeadlineTimer sendDeadline(30000);
        while (!DataManager::isDataSent() && !sendDeadline.hasExpired()) {
            if (!DataManager::isSending()) test::waitFor(manager.sendUnsentData());
            QTest::qWait(100);
        }
        QVERIFY(DataManager::isDataSent());
        const QMap<qint64, qint64> server = serverList();
        QTRY_COMPARE_WITH_TIMEOUT(terminalList(), server, 30000);
        const qint64 memoryAtEnd = residentKiB();
        const bool equal = terminalList() == serverList();

        std::printf("soak: %d s, %d changes by other terminals, %d saves by this one (%d queued and resent), "
                    "%d paid, %d event bursts, %d network drops, %lld live events received, %lld open orders, "
                    "lists equal at the end: %s, resident memory after warm-up %lld KiB, at the end %lld KiB\n",
                    seconds, othersChanges, ownSaves, ownQueued, paid, bursts, drops,
                    static_cast<long long>(events.size()), static_cast<long long>(server.size()), equal ? "yes" : "no",
                    static_cast<long long>(memoryAfterWarmUp), static_cast<long long>(memoryAtEnd));
        std::printf("soak: resident memory every %d s after warm-up, MiB: %s\n", seconds / 10,
                    qPrintable(memoryTrace.join(QStringLiteral(" "))));
        // QTest stops printing messages after its limit; the figures must show all the same.
        std::fflush(stdout);
        QVERIFY(drops >= 1);
        QVERIFY(events.size() > othersChanges / 2);
        if (!underAddressSanitizer()) {
            // Flat: a quarter more than after warm-up at most, and never more than 64 MiB more.
            QVERIFY2(memoryAtEnd <= memoryAfterWarmUp + std::min<qint64>(memoryAfterWarmUp / 4, 64 * 1024),
                     qPrintable(QStringLiteral("%1 KiB → %2 KiB").arg(memoryAfterWarmUp).arg(memoryAtEnd)));
        }
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
