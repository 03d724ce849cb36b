// The fault matrix: each row puts one fault between the terminal and the back office (or into the
// terminal's own files) and checks the end-to-end counts: orders on the server, how many times the
// server applied each write, what is left waiting, what the waiter is shown, and that the terminal
// still saves and sends afterwards. The README's testing section lists the rows.

#include "core/event_log.h"
#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_repository.h"
#include "datalayer/sim_session.h"
#include "model/mutation_tracker.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/http_transport.h"
#include "network/order_socket_service.h"
#include "network/socket_events.h"
#include "network/token_store.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Shortens the many JSON keys, paths and codes below. Input is read as Latin-1, one character per
// byte, so it suits plain ASCII only; the Ukrainian texts in this file go through QStringLiteral
// instead.
QString kField(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

// The cases share one simulator session and one data directory, and init() clears faults, queues
// and counters before each row. A write case sets a fault, saves through DataManager, lifts the
// fault, resends, and then counts on the server's own records, so the terminal's word is not the
// only evidence. reopenStores() plays a restart inside this process.
// serverRestartKeepsTheQueuedOrder() stops the simulator that sim_ started, so new cases belong
// above it.
class TestFaultMatrix : public QObject
{
    Q_OBJECT

private:
    // Declared before sim_ and therefore destroyed after it. The helper's order file and some of
    // the damaged files are written here.
    test::TempDataDir dir_;
    std::unique_ptr<test::SimSession> sim_;
    // Raised by the onSessionLost hook from initTestCase() and set back to 0 by init().
    // expiredTokenStorm() requires that it stays 0.
    int sessionLost_ = 0;

    SimulatorLauncher::Control control() const { return sim_->launcher.control(); }

    void fault(QJsonObject rule)
    {
        // A rule that names no count gets -1 and is meant to last until clearFaults(), so that
        // retries inside one save meet it as well. Rows that need a single hit pass times 1
        // themselves.
        if (!rule.contains(kField("times"))) rule.insert(kField("times"), -1);
        QVERIFY(control().injectFault(rule) > 0);
    }

    // The server's records of this client identifier (the server's own order list).
    QList<QJsonObject> serverRecords(const QString& guidClient) const
    {
        // All matches are kept, not just the first, because a create applied twice shows up as two
        // records with the same guidClient.
        QList<QJsonObject> out;
        for (const QJsonValue& v : control().get(kField("orders")).array()) {
            if (v.toObject().value(kField("guidClient")).toString() == guidClient) out.append(v.toObject());
        }
        return out;
    }

    // Used where the order already has a server id. An unknown id gives an empty object, whose
    // version reads as 0 and which has no lines, so the checks on it fail and do not crash.
    QJsonObject serverRecordById(qint64 id) const
    {
        for (const QJsonValue& v : control().get(kField("orders")).array()) {
            if (v.toObject().value(kField("id")).toInteger() == id) return v.toObject();
        }
        return {};
    }

    // How many lines of the server's record carry this line identifier.
    static int linesWith(const QJsonObject& record, const QString& guidIdentifier)
    {
        int n = 0;
        for (const QJsonValue& line : record.value(kField("orderNomenclature")).toArray()) {
            if (line.toObject().value(kField("guidIdentifier")).toString() == guidIdentifier) ++n;
        }
        return n;
    }

    // An order another terminal created, read by this one, with one new line of its waiter.
    std::pair<OrderDetails, QString> serverOrderWithANewLine(int dish)
    {
        OrderDetails order = sim_->serverOrder(sim_->dishes.at(dish));
        OrderDish line = order.dishes.first();
        // The copied line keeps its dish but must count as a different line: it gets an identifier
        // of its own, loses the guid of the original and is marked neither printed nor saved. The
        // identifier is returned so that linesWith() can look for exactly this line.
        line.guidIdentifier = platform::newUuid();
        line.guid.clear();
        line.printed = false;
        line.isSaved = false;
        order.dishes.append(line);
        return {order, line.guidIdentifier};
    }

    // What a restart of the terminal's process leaves: only what reached the disk.
    void restartTerminal()
    {
        // Both stores are written out first, because reopenStores() throws away what is in memory
        // and a cache write may still be waiting out its delay.
        QVERIFY(Prefs::sync());
        OrderCacheStore::flush();
        reopenStores();
    }

    // Forgets the state held in memory and reads the stores again from disk. It does not flush,
    // and callers rely on that: killedWhileWriting() must find what the helper left and
    // corruptedFile() must find the damage. restartTerminal() is the variant that saves first.
    void reopenStores()
    {
        Prefs::resetForTest();
        DataManager::resetForTest();
        OrderCacheStore::resetForTest();
        MutationTracker::instance().clear();
        test::waitFor(Prefs::init());
        OrderCacheStore::init();
        // Stored again because the preferences may have come back damaged or empty, and without
        // the address no later step would reach the simulator.
        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
    }

    // The terminal still works: a new order is saved at once and is on the server once.
    void checkStillSaves()
    {
        // A new order with its own guidClient, so records left by earlier steps or rows cannot add
        // to the count of one below.
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(1));
        DataManager manager;
        const auto saved = test::waitFor(manager.createOrder(order));
        QVERIFY(saved.has_value());
        QVERIFY(saved->id > 0);
        QCOMPARE(serverRecords(order.guidClient.value()).size(), 1);
    }

    // Clears the unsent orders, their refusal reasons and the print requests. Drafts and the two
    // order caches are not touched, so a case that leaves a draft has to discard it itself.
    void emptyQueues()
    {
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"));
        Prefs::saveString(PrefKeys::unsentRejectReasons, QStringLiteral("{}"));
        ApiWrapper::saveScheduledRequestList({});
    }

    // Looks at the buffered lines only. init() resets the log, so the count covers the current row
    // and nothing before it.
    int countLogLines(const QString& text) const
    {
        const QStringList lines = EventLog::instance().bufferedLines();
        return static_cast<int>(
            std::count_if(lines.cbegin(), lines.cend(), [&text](const QString& l) { return l.contains(text); }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SimulatorLauncher::Options options;
        options.applyDelayMs = 0;
        sim_ = std::make_unique<test::SimSession>(options);
        QVERIFY2(sim_->start(), qPrintable(sim_->launcher.error()));
        OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(20));
        OrderSocketService::instance().setTimingForTest(300, 5000);
        AuthManager::instance().onSessionLost = [this] { ++sessionLost_; };
    }

    void init()
    {
        QVERIFY(control().clearFaults());
        // hostilePeer() points the address at its own server. If it stops before putting the
        // address back, this line does so for the next row.
        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
        emptyQueues();
        DataManager::resetForTest();
        AuthManager::instance().resetForTest();
        EventLog::instance().resetForTest();
        sessionLost_ = 0;
    }

    void cleanupTestCase()
    {
        OrderSocketService::instance().resetForTest();
        // The hook captures this and AuthManager is shared by the whole process, so it is taken
        // out before the test object goes away.
        AuthManager::instance().onSessionLost = nullptr;
        OrderCacheStore::flush();
    }

    // ---- A write meets a fault: it waits, is resent once, and the server applies it once ----

    void writeMeetsAFault_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QJsonObject>("rule");
        // Tells what the server has already done when the terminal gives up. The end state is the
        // same either way; only the check made during the fault depends on it.
        QTest::addColumn<bool>("appliedDespiteTheFault");

        // The rules differ in when they strike: without afterApply the server never acts on the
        // write, with it the write is done and only the answer goes wrong. The path is missing
        // here because the test adds it for create or update.
        const QJsonObject cut{{kField("drop"), true}};
        const QJsonObject lostAnswer{{kField("drop"), true}, {kField("afterApply"), true}};
        const QJsonObject error500{{kField("status"), 500}};
        const QJsonObject error500AfterApply{{kField("status"), 500}, {kField("afterApply"), true}};
        // Longer than the request's deadline: the terminal gives up while the server applies it.
        const QJsonObject slow{{kField("delayMs"), static_cast<qint64>(ApiWrapper::kRequestDeadline.count() + 1500)},
                               {kField("times"), 1}};
        QTest::newRow("create, network cut before the answer") << true << cut << false;
        QTest::newRow("create, answer lost after the server applied it") << true << lostAnswer << true;
        QTest::newRow("create, 500") << true << error500 << false;
        QTest::newRow("create, 500 after the server applied it") << true << error500AfterApply << true;
        QTest::newRow("create, time-out") << true << slow << true;
        QTest::newRow("update, network cut before the answer") << false << cut << false;
        QTest::newRow("update, answer lost after the server applied it") << false << lostAnswer << true;
        QTest::newRow("update, 500") << false << error500 << false;
    }

    // Follows one write through the fault, a restart, the resend and a second resend. The version
    // shows how often an update was applied. With an order read at version 4, a cut leaves 4
    // during the fault and 5 after the resend, while a lost answer gives 5 at once and must still
    // be 5 at the end. A create ends with one record at version 1.
    void writeMeetsAFault()
    {
        QFETCH(bool, create);
        QFETCH(QJsonObject, rule);
        QFETCH(bool, appliedDespiteTheFault);

        OrderDetails order;
        QString newLine;
        qint64 versionBefore = 0;
        if (create) {
            order = sim_->newLocalOrder(sim_->dishes.at(5));
            newLine = order.dishes.first().guidIdentifier;
        } else {
            std::tie(order, newLine) = serverOrderWithANewLine(6);
            versionBefore = order.version.value_or(0);
            // The checks below compare against this number plus one, so the order must come with a
            // real version; 0 would stand for a missing one.
            QVERIFY(versionBefore > 0);
        }
        const QString guidClient = order.guidClient.value_or(QString());
        const qint64 id = order.id;
        // The server's records of this order: one for an update, none or one for a create.
        const auto records = [&] {
            if (create) return serverRecords(guidClient);
            // This list has one element even when the server does not know the id. The size check
            // then passes, but the version of the empty object reads as 0 and the checks on it
            // fail.
            return QList<QJsonObject>{serverRecordById(id)};
        };
        // Limited to the one path under test, so the control calls and the other requests of the
        // row are not disturbed.
        rule.insert(kField("path"), create ? kField("order/create") : kField("order/update"));
        fault(rule);

        DataManager manager;
        const auto answer = test::waitFor(create ? manager.createOrder(order) : manager.updateOrder(order));
        // The waiter is told the order is kept on this terminal: no answer, and the status dot
        // says something waits.
        QVERIFY(!answer.has_value());
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        QVERIFY(!DataManager::isDataSent());
        const QList<QJsonObject> during = records();
        QCOMPARE(during.size(), create ? (appliedDespiteTheFault ? 1 : 0) : 1);
        if (!create) {
            QCOMPARE(during.first().value(kField("version")).toInteger(),
                     versionBefore + (appliedDespiteTheFault ? 1 : 0));
        }

        // Across a restart of the terminal, then with the network back.
        restartTerminal();
        // The memory copy is gone at this point, so the order counted here was read back from
        // disk.
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        QVERIFY(control().clearFaults());
        // Here the resend may meet a server that already applied the write. It still has to
        // succeed and clear the queue, as if this were the first time.
        QVERIFY(test::waitFor(manager.sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(DataManager::isDataSent());

        // Nothing lost, nothing applied twice.
        const QList<QJsonObject> after = records();
        QCOMPARE(after.size(), 1);
        QCOMPARE(linesWith(after.first(), newLine), 1);
        // For a row whose first attempt was applied, a resend taken as a new change would show
        // here as versionBefore + 2, or as 2 for a create.
        QCOMPARE(after.first().value(kField("version")).toInteger(), create ? 1 : versionBefore + 1);
        // A second resend finds nothing to send.
        QVERIFY(test::waitFor(manager.sendUnsentData()));
        QCOMPARE(records().first().value(kField("version")).toInteger(), create ? 1 : versionBefore + 1);
        checkStillSaves();
    }

    // ---- A queued order meets a refusal when it is resent ----

    void queuedOrderMeetsA409_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sentInTheSameRun"); // merged with the server's version and sent again
        QTest::addColumn<QString>("reason");        // what the order's card says; empty: nothing

        // The rows fall into three groups. The first two are settled within one sendUnsentData()
        // run. The next two leave the order queued without telling the waiter a reason, and the
        // next run sends it. The last two keep it queued with a text for the order's card.
        QTest::newRow("VERSION_CONFLICT") << "VERSION_CONFLICT" << true << QString();
        QTest::newRow("ORDER_PRINTED") << "ORDER_PRINTED" << true << QString();
        QTest::newRow("ORDER_SYNC_PENDING") << "ORDER_SYNC_PENDING" << false << QString();
        QTest::newRow("DUPLICATE_SYNC") << "DUPLICATE_SYNC" << false << QString();
        QTest::newRow("DISH_STOP_LISTED")
            << "DISH_STOP_LISTED" << false << QStringLiteral("Страва потрапила до стоп-листа");
        QTest::newRow("INSUFFICIENT_WHITE_LIST_QUANTITY")
            << "INSUFFICIENT_WHITE_LIST_QUANTITY" << false << QStringLiteral("Недостатньо залишку. Доступно: 0");
    }

    // A dropped update puts the order in the queue first, so that the refusal is met by the resend
    // and not by the direct save. Whatever the code, the row ends with the new line on the server
    // once and the version one higher than at the start.
    void queuedOrderMeetsA409()
    {
        QFETCH(QString, code);
        QFETCH(bool, sentInTheSameRun);
        QFETCH(QString, reason);

        auto [order, newLine] = serverOrderWithANewLine(7);
        const qint64 versionBefore = order.version.value_or(0);
        fault({{kField("path"), kField("order/update")}, {kField("drop"), true}});
        DataManager manager;
        QVERIFY(!test::waitFor(manager.updateOrder(order)).has_value());
        QVERIFY(control().clearFaults());

        // The back office's own refusal where it has one (the lists), an injected one otherwise.
        const QString nomenclature = order.dishes.last().guidNomenclature;
        // A text for the waiter is expected only for the two list refusals, so a non-empty reason
        // tells these rows from the rest.
        const bool availability = !reason.isEmpty();
        if (code == QLatin1String("DISH_STOP_LISTED")) {
            QCOMPARE(control().post(kField("stop-list"), {{kField("guidNomenclature"), nomenclature}}).status, 200);
        } else if (code == QLatin1String("INSUFFICIENT_WHITE_LIST_QUANTITY")) {
            QCOMPARE(
                control()
                    .post(kField("white-list"), {{kField("guidNomenclature"), nomenclature}, {kField("quantity"), 0}})
                    .status,
                200);
        } else {
            // times 1 refuses a single update. The next attempt goes through, in the same run or
            // in the following one, depending on the code.
            fault({{kField("path"), kField("order/update")}, {kField("conflict"), code}, {kField("times"), 1}});
        }

        const bool firstRun = test::waitFor(manager.sendUnsentData());
        // The run reports false while an order stays behind, so its result has to agree with the
        // queue length checked next.
        QCOMPARE(firstRun, sentInTheSameRun);
        const int stillQueued = sentInTheSameRun ? 0 : 1;
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), stillQueued);
        QCOMPARE(DataManager::isDataSent(), sentInTheSameRun);
        // No reason means an empty optional and not an empty string, so the two cases are built
        // separately.
        QCOMPARE(DataManager::getUnsentRejectReason(order.guid, order.guidClient),
                 reason.isEmpty() ? std::optional<QString>() : std::optional<QString>(reason));
        const QJsonObject afterFirst = serverRecordById(order.id);
        QCOMPARE(linesWith(afterFirst, newLine), sentInTheSameRun ? 1 : 0);
        QCOMPARE(afterFirst.value(kField("version")).toInteger(), versionBefore + (sentInTheSameRun ? 1 : 0));

        // A refusal for availability stays with the waiter, who decides; the others clear up.
        if (availability) {
            // Both entries are removed whichever list the row used. The rows share the dish at
            // index 7, so an entry left behind would refuse it in the next row too.
            control().del(QStringLiteral("stop-list/%1").arg(nomenclature));
            control().del(QStringLiteral("white-list/%1").arg(nomenclature));
            QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
            DataManager::resetForTest(); // the next run of the program tries it once more
        }
        // For the rows already settled this run has nothing to send, and the version check below
        // shows that it changes nothing.
        QVERIFY(test::waitFor(manager.sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        const QJsonObject afterSecond = serverRecordById(order.id);
        QCOMPARE(linesWith(afterSecond, newLine), 1);
        QCOMPARE(afterSecond.value(kField("version")).toInteger(), versionBefore + 1);
        QCOMPARE(DataManager::getUnsentRejectReason(order.guid, order.guidClient), std::optional<QString>());
    }

    // ---- The live channel drops: it comes back, and the order list then equals the server's ----

    void liveChannelDropLosesNoChange()
    {
        // Takes the channel through a connect, a forced drop and a reconnect while orders appear
        // on the server. The events recorded by the spy show the reconnect, and the final
        // comparison of lists shows that the gap cost nothing.
        auto& channel = OrderSocketService::instance();
        QSignalSpy events(&channel, &OrderSocketService::orderEvent);
        channel.startSession(TokenStore::access());
        const auto connectedCount = [&events] {
            return std::count_if(events.cbegin(), events.cend(), [](const QList<QVariant>& a) {
                return a.first().value<OrderSocketEvent>().type == OrderSocketEventType::connected;
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(connectedCount(), 1, 5000);

        QCOMPARE(control().post(kField("live/drop")).status, 200);
        // Another terminal changes things while the channel is down or coming back.
        const qint64 during = sim_->serverOrderId(sim_->dishes.at(9));
        // The spy keeps the first connected event, so the count reaches 2 only through a new
        // connection.
        QTRY_COMPARE_WITH_TIMEOUT(connectedCount(), 2, 8000);
        // This order is created once the channel is back and must be announced by an event. The
        // one created during the drop has no such check, as its announcement may fall into the
        // gap; the list fetched below has to contain it.
        const qint64 after = sim_->serverOrderId(sim_->dishes.at(10));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(events.cbegin(), events.cend(),
                        [after](const QList<QVariant>& a) { return a.first().value<OrderSocketEvent>().id == after; }),
            5000);

        // What the tables screen fetches on "connected" is the server's list, both orders in it.
        DataManager manager;
        const QList<Order> local = test::waitFor(manager.getOrders());
        // Sets are compared because the order in which the two lists come does not matter here.
        QSet<qint64> localIds;
        for (const Order& o : local)
            localIds.insert(o.id);
        QSet<qint64> serverIds;
        // Asks the server directly with the terminal's token, past DataManager and its local copy,
        // so that the two lists come by different ways.
        const auto serverList =
            SimulatorLauncher::request("GET", sim_->launcher.apiUrl() + QStringLiteral("order/getList"), {},
                                       {{"Authorization", TokenStore::access().toUtf8()}});
        QCOMPARE(serverList.status, 200);
        for (const QJsonValue& v : serverList.array())
            serverIds.insert(v.toObject().value(kField("id")).toInteger());
        QCOMPARE(localIds, serverIds);
        QVERIFY(localIds.contains(during) && localIds.contains(after));
        channel.stopSession();
    }

    // ---- A storm of expired tokens: one refresh per expiry, every write once, the session kept ----

    void expiredTokenStorm()
    {
        // Four rounds of three writes make twelve orders. Each round expires the token once, so
        // four refreshes are expected in all, not twelve.
        constexpr int rounds = 4;
        constexpr int writesPerRound = 3;
        QStringList guidClients;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(control().expireAccessTokens());
            // Sized once and never grown, so the managers do not move while their tasks run. They
            // are declared before the tasks and so are destroyed after them.
            std::vector<DataManager> managers(writesPerRound);
            std::vector<QCoro::Task<std::optional<OrderDetails>>> writes;
            for (int i = 0; i < writesPerRound; ++i) {
                const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(11 + i));
                guidClients.append(order.guidClient.value());
                // A QCoro task starts running when it is created. The three creates are therefore
                // under way together before the first is awaited, and they meet the same expired
                // token.
                writes.push_back(managers[static_cast<size_t>(i)].createOrder(order));
            }
            for (auto& write : writes)
                QVERIFY(test::waitFor(std::move(write)).has_value());
        }
        // A higher number would mean that writes of one round refreshed separately. Lines of
        // earlier cases are not in the count, since init() resets the log.
        QCOMPARE(countLogLines(QStringLiteral("auth refresh: 200")), rounds);
        QCOMPARE(sessionLost_, 0);
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        for (const QString& guidClient : guidClients)
            QCOMPARE(serverRecords(guidClient).size(), 1);
        checkStillSaves();
    }

    // ---- The process is killed while it writes: the next start finds one whole version ----

    void killedWhileWriting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("writesBeforeKill");
        // Four kinds with two moments each make eight rows. The number is how many writes must be
        // confirmed before the kill, so the late rows also cover a store that has been rewritten
        // several times.
        for (const char* kind : {"queue", "cache", "draft", "print"}) {
            QTest::addRow("%s, early", kind) << QString::fromLatin1(kind) << 1;
            QTest::addRow("%s, later", kind) << QString::fromLatin1(kind) << 6;
        }
    }

    // Runs the helper on this test's own data directory, kills it after some confirmed writes and
    // opens the stores it left. The last confirmed number is the lower limit for what must be
    // found. A newer version is fine, as the helper may have finished a write without having
    // printed it yet.
    void killedWhileWriting()
    {
        QFETCH(QString, kind);
        QFETCH(int, writesBeforeKill);

        // A large order, so that each write takes a while and a kill lands inside one.
        OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(12));
        const OrderDish line = order.dishes.first();
        for (int i = 0; i < 150; ++i) {
            OrderDish copy = line;
            // Copies with the same identifier would be one line to the terminal's code; an
            // identifier of their own keeps them apart and the order large.
            copy.guidIdentifier = platform::newUuid();
            order.dishes.append(copy);
        }
        const QString guidClient = order.guidClient.value();
        const QString orderPath = dir_.filePath(QStringLiteral("killed-order.json"));
        {
            QFile file(orderPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dumpJsonBytes(order.toJson()));
        }
        QString workStation;
        // A print request refers to an order by the server's guid, which a local order does not
        // have. This row therefore creates one on the server, takes over its guid and writes the
        // file again, since the helper reads the guid from there.
        if (kind == QLatin1String("print")) {
            const qint64 id = sim_->serverOrderId(sim_->dishes.at(12));
            const OrderDetails onServer = test::waitFor(DataManager().getOrderDetails(id));
            order.guid = onServer.guid;
            QFile file(orderPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dumpJsonBytes(order.toJson()));
            const auto printers =
                test::waitFor(ApiWrapper().getPrintersByOrder(QString::number(onServer.table.operatingModeId)));
            const auto kitchen = std::find_if(printers.cbegin(), printers.cend(),
                                              [](const Printer& p) { return p.type == Printer::typeOncoming; });
            // The request is addressed to the first ONCOMING printer of the table's operating
            // mode, and without one there is nothing to test.
            QVERIFY(kitchen != printers.cend());
            workStation = kitchen->guid;
        }
        // Jobs of earlier rows are removed, because the print branch below compares the total
        // number of jobs with the number of waiting requests.
        control().del(kField("print-jobs"));

        // The helper owns the preference file while it runs; its writes find no network.
        for (const char* path : {"order/create", "printing/create"})
            fault({{kField("path"), QString::fromLatin1(path)}, {kField("drop"), true}});
        // Written out and then released, so that the helper starts from current files and this
        // process holds no state that could later overwrite what the helper saved.
        QVERIFY(Prefs::sync());
        OrderCacheStore::flush();
        Prefs::resetForTest();
        OrderCacheStore::resetForTest();

        QProcess helper;
        helper.setProgram(QStringLiteral(STORE_WRITER_HELPER));
        // workStation is empty except for the print kind, and the helper uses it in that kind
        // only.
        helper.setArguments({kind, orderPath, workStation});
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start();
        QVERIFY2(helper.waitForStarted(5000), qPrintable(helper.errorString()));
        QByteArray out;
        int acknowledged = 0;
        const auto lastAcknowledged = [&] {
            // Output is gathered across calls, so a line split between two reads is joined again.
            // The number follows the eight characters of the prefix: "written 12" gives 12. With
            // no such line at the end the result is 0 and the waiting goes on.
            out += helper.readAllStandardOutput();
            const QList<QByteArray> lines = out.trimmed().split('\n');
            const QByteArray last = lines.last();
            acknowledged = last.startsWith("written ") ? last.mid(8).toInt() : 0;
            return acknowledged;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lastAcknowledged() >= writesBeforeKill, 30000);
        helper.kill();
        QVERIFY(helper.waitForFinished(5000));
        // A crash exit proves that the kill ended the helper. Had one of its writes failed, it
        // would have left by itself with code 1.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        // Reads what was printed between the last poll and the kill. This raises the lower limit,
        // so a confirmed write from that moment is checked too.
        lastAcknowledged();

        reopenStores();
        QVERIFY(control().clearFaults());
        // The version found is whole and not older than the last one the helper saw written.
        const auto generationOf = [](const QString& text) {
            // "gen 12" gives 12. Any other text, a missing comment included, gives -1, which is
            // below the confirmed number and fails the check.
            return text.startsWith(QLatin1String("gen ")) ? text.mid(4).toInt() : -1;
        };
        if (kind == QLatin1String("queue")) {
            const QList<OrderDetails> queued = DataManager::getUnsentOrdersDetailsList();
            // The helper queued the same order again and again, so one entry shows that a later
            // version replaces the earlier one and does not join it.
            QCOMPARE(queued.size(), 1);
            // All lines must be there: a version cut off in the middle of a write would have
            // fewer, or could not be read at all.
            QCOMPARE(queued.first().dishes.size(), order.dishes.size());
            QVERIFY(generationOf(queued.first().comment.value_or(QString())) >= acknowledged);
            // The resend delivers it, once.
            QVERIFY(test::waitFor(DataManager().sendUnsentData()));
            QCOMPARE(serverRecords(guidClient).size(), 1);
        } else if (kind == QLatin1String("cache")) {
            const QList<OrderDetails> cached = test::waitFor(DataManager().getOrderDetailsList(true));
            const auto it = std::find_if(cached.cbegin(), cached.cend(),
                                         [&](const OrderDetails& o) { return o.guidClient == order.guidClient; });
            QVERIFY(it != cached.cend());
            QCOMPARE(it->dishes.size(), order.dishes.size());
            QVERIFY(generationOf(it->comment.value_or(QString())) >= acknowledged);
        } else if (kind == QLatin1String("draft")) {
            const auto draft = OrderRepository::instance().restoreDraft(7);
            QVERIFY(draft.has_value());
            QCOMPARE(draft->dishes.size(), order.dishes.size());
            QVERIFY(generationOf(draft->comment.value_or(QString())) >= acknowledged);
            // init() does not clear drafts, and corruptedFile() expects none for employee 7 unless
            // it can be read, so this one is removed here.
            test::waitFor(OrderRepository::instance().discardDraft(7));
        } else {
            // Requests pile up instead of replacing each other, so here the count takes the place
            // of the generation. With 6 confirmed there may be 6, or 7 if the kill came after the
            // seventh was saved but before it was printed.
            const int waiting = DataManager::pendingPrintCount();
            QVERIFY2(waiting == acknowledged || waiting == acknowledged + 1, qPrintable(QString::number(waiting)));
            QVERIFY(test::waitFor(ApiWrapper().sendAllScheduledRequests()));
            QCOMPARE(DataManager::pendingPrintCount(), 0);
            // Each waiting request printed once.
            QSet<QString> messages;
            int jobs = 0;
            for (const QJsonValue& job : control().printJobs()) {
                ++jobs;
                messages.insert(job.toObject().value(kField("message")).toString());
            }
            QCOMPARE(jobs, waiting);
            // The messages differ by generation, so as many messages as jobs means that none was
            // printed twice.
            QCOMPARE(messages.size(), jobs);
            QVERIFY(messages.contains(QStringLiteral("gen %1").arg(acknowledged)));
        }
        checkStillSaves();
    }

    // ---- Corrupted files: the next start reads what is whole, sets the rest aside, still works ----

    void corruptedFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        // The length is given because the content begins with a zero byte, where a length measured
        // as for a C string would stop.
        QTest::newRow("preferences, binary garbage") << "prefs" << QByteArray("\x00\xff[General\n=\x01\x02", 13);
        QTest::newRow("order list cache, cut short") << "orders" << QByteArray("[{\"id\":5,\"table\":{\"id\":1");
        QTest::newRow("order details cache, wrong kinds") << "details" << QByteArray("{\"id\":\"five\"}");
        // Only the broken half is listed here. corruptedFile() appends a whole order to it, so the
        // reader has to skip one element and keep the other.
        QTest::newRow("offline queue, one broken element") << "queue-element" << QByteArray("[{\"id\":true}]");
        QTest::newRow("offline queue, not a list") << "queue" << QByteArray("{\"orders\":[{\"id\":");
        QTest::newRow("draft, cut short") << "draft" << QByteArray("{\"employeeId\":7,\"order\":{\"dishes\":[");
        QTest::newRow("print queue, wrong kinds") << "print" << QByteArray("[{\"url\":5},\"x\",null]");
    }

    // Puts the damage where the kind says, either into a file on disk or into a stored preference
    // value, and then reopens the stores as a restart would. All kinds must end alike: readable
    // queues, no draft, no pending prints, caches refilled by the server and a terminal that
    // saves.
    void corruptedFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);

        // A whole order waits in the queue beside whatever gets broken, and must survive it.
        const OrderDetails waiting = sim_->newLocalOrder(sim_->dishes.at(13));
        QVERIFY(Prefs::sync());
        OrderCacheStore::flush();
        const QString text = QString::fromUtf8(content);
        if (kind == QLatin1String("prefs")) {
            // The store is released before its file is overwritten, so that the damage stays in
            // place until reopenStores() reads it.
            Prefs::resetForTest();
            QFile file(dir_.filePath(QString::fromLatin1(Prefs::kFileName)));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        } else if (kind == QLatin1String("orders") || kind == QLatin1String("details")) {
            OrderCacheStore::resetForTest();
            QFile file(kind == QLatin1String("orders") ? OrderCacheStore::ordersPath()
                                                       : OrderCacheStore::orderDetailsPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        } else if (kind == QLatin1String("queue")) {
            Prefs::saveString(PrefKeys::unsentOrderDetailsList, text);
        } else if (kind == QLatin1String("queue-element")) {
            Json list = parseJson(text);
            list.push_back(waiting.toJson());
            Prefs::saveString(PrefKeys::unsentOrderDetailsList, dumpJson(list));
        } else if (kind == QLatin1String("draft")) {
            Prefs::saveString(PrefKeys::draftKeyPrefix + QStringLiteral("7"), text);
        } else if (kind == QLatin1String("print")) {
            Prefs::saveString(PrefKeys::scheduledRequestList, text);
        }
        // A store whose file was just damaged has been reset and is left alone here. The others
        // are written out, which is also what brings the damaged preference values to disk.
        if (kind != QLatin1String("prefs")) QVERIFY(Prefs::sync());
        if (kind != QLatin1String("orders") && kind != QLatin1String("details")) OrderCacheStore::flush();

        reopenStores();
        // The store is writable again: what is saved from now on reaches the disk.
        QVERIFY(Prefs::sync());
        DataManager manager;
        // A broken cache copy is refused with a clear error until the server's answer replaces it;
        // every other reader answers.
        if (kind == QLatin1String("orders")) {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(manager.getOrders(true)));
        } else if (kind == QLatin1String("details")) {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(manager.getOrderDetailsList(true)));
        } else {
            // No result is compared: it is enough that these local reads do not throw when the
            // damage lies elsewhere.
            test::waitFor(manager.getOrders(true));
            test::waitFor(manager.getOrderDetailsList(true));
        }
        const QList<OrderDetails> queued = DataManager::getUnsentOrdersDetailsList();
        // Holds for each kind. The draft that was cut short must read as no draft at all and must
        // not raise an error.
        QVERIFY(!OrderRepository::instance().restoreDraft(7).has_value());
        // None of the three elements of the broken print queue is a usable request, so nothing may
        // be counted as waiting.
        QCOMPARE(DataManager::pendingPrintCount(), 0);
        if (kind == QLatin1String("queue")) {
            // Nothing in it could be read, yet nothing is thrown away: the text waits beside the store.
            QVERIFY(queued.isEmpty());
            const QStringList aside =
                QDir(dir_.path()).entryList({QStringLiteral("unsent_queue_unreadable_*.txt")}, QDir::Files);
            // Exactly one file with the unreadable text is expected, and its bytes must equal what
            // was stored, so that nothing is altered on the way.
            QCOMPARE(aside.size(), 1);
            QFile file(dir_.filePath(aside.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
            QVERIFY(file.remove());
        }
        if (kind == QLatin1String("queue-element")) {
            // The whole element is still there and is delivered once.
            QVERIFY(std::any_of(queued.cbegin(), queued.cend(),
                                [&](const OrderDetails& o) { return o.guidClient == waiting.guidClient; }));
            test::waitFor(manager.sendUnsentData());
            QCOMPARE(serverRecords(waiting.guidClient.value()).size(), 1);
        }
        // Fresh reads from the server replace the broken copies.
        QVERIFY(!test::waitFor(manager.getOrders()).isEmpty());
        QVERIFY(!test::waitFor(manager.getOrderDetailsList()).isEmpty());
        // The same local reads that threw for the damaged caches must now answer, which shows that
        // the server's lists were also saved.
        QVERIFY(!test::waitFor(manager.getOrders(true)).isEmpty());
        QVERIFY(!test::waitFor(manager.getOrderDetailsList(true)).isEmpty());
        checkStillSaves();
        emptyQueues();
    }

    // ---- Hostile answers: refused with a clear error, the local copy answers, nothing lost ----

    void hostileOrderListFromTheSimulator_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("wrong types") << QJsonValue(
            QJsonArray{QJsonObject{{kField("id"), kField("seven")}, {kField("table"), QJsonArray{1}}}});
        // 1e300 and 1e19 are both beyond a 64-bit signed integer, whose limit is about 9.2e18, so
        // they must be refused and not cut to some other id.
        QTest::newRow("huge numbers") << QJsonValue(
            QJsonArray{QJsonObject{{kField("id"), 1e300},
                                   {kField("createdDate"), kField("2026-12-15 10:00:00")},
                                   {kField("table"), 1e19},
                                   {kField("orderDishes"), QJsonArray{}}}});
        QTest::newRow("not a list") << QJsonValue(QJsonObject{{kField("orders"), QJsonArray{}}});
    }

    // The first read leaves a good local copy. ApiWrapper must then throw on the bad body, while
    // DataManager catches the same error, logs it and answers from the copy. Status 200 matters:
    // only the content tells that the answer is bad.
    void hostileOrderListFromTheSimulator()
    {
        QFETCH(QJsonValue, body);
        sim_->serverOrderId(sim_->dishes.at(2));
        DataManager manager;
        const QList<Order> good = test::waitFor(manager.getOrders());
        QVERIFY(!good.isEmpty());
        fault({{kField("path"), kField("order/getList")}, {kField("status"), 200}, {kField("body"), body}});
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(ApiWrapper().getOrders()));
        const QList<Order> answered = test::waitFor(manager.getOrders());
        QCOMPARE(answered.size(), good.size());
        // Both calls met the bad body, yet one line is expected in all.
        QCOMPARE(countLogLines(QStringLiteral("orders err ")), 1);
        QVERIFY(control().clearFaults());
        checkStillSaves();
    }

    // The server has stored the order, but its answer cannot be read, so the terminal has to treat
    // the create as unanswered and queue it. One record at version 1 after the resend shows that
    // the repeated create was recognised.
    void hostileAnswerToACreateIsResentOnce()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(14));
        fault({{kField("path"), kField("order/create")},
               {kField("status"), 200},
               {kField("afterApply"), true},
               {kField("body"), QJsonObject{{kField("id"), kField("x")}, {kField("orderNomenclature"), 5}}}});
        DataManager manager;
        QVERIFY(!test::waitFor(manager.createOrder(order)).has_value());
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        QVERIFY(control().clearFaults());
        QVERIFY(test::waitFor(manager.sendUnsentData()));
        const QList<QJsonObject> records = serverRecords(order.guidClient.value());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(kField("version")).toInteger(), 1);
    }

    // A peer that is not the back office: nesting and sizes no server sends.
    void hostilePeer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const int depth = 100000;
        QTest::newRow("100,000-deep nesting")
            << (QByteArray(depth, '[') + QByteArray(depth, ']')) << QStringLiteral("nested deeper than");
        QTest::newRow("100,000-deep objects") << (QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray(depth, '}'))
                                              << QStringLiteral("nested deeper than");
        // Valid records, so that only the size refuses it.
        QByteArray big = "[";
        const QByteArray record =
            "{\"id\":1,\"createdDate\":\"2026-12-15 10:00:00\",\"table\":1,\"orderDishes\":[\"Борщ\"],\"comment\":\"" +
            QByteArray(1000, 'x') + "\"},";
        // Adds records until the body reaches 50 MiB, 52,428,800 bytes. Each one ends with a
        // comma, so the last comma is cut off below to keep the array valid.
        while (big.size() < 50 * 1024 * 1024)
            big += record;
        big.chop(1);
        big += ']';
        QTest::newRow("50 MB body") << big << QStringLiteral("larger than");
    }

    // Fetches a good list from the simulator, then points the terminal at a peer that gives the
    // hostile body to any request. ApiWrapper must refuse it with the expected text, and
    // DataManager must still answer from its copy.
    void hostilePeer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        sim_->serverOrderId(sim_->dishes.at(2));
        DataManager manager;
        const QList<Order> good = test::waitFor(manager.getOrders());
        QVERIFY(!good.isEmpty());

        test::FakeHttpServer peer([body](const test::RecordedRequest&) {
            test::ScriptedReply reply;
            reply.body = body;
            reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            return reply;
        });
        // Switched only after the good list is in, because from here on no request of the terminal
        // reaches the simulator.
        Prefs::saveString(PrefKeys::baseUrl, peer.baseUrl());
        try {
            test::waitFor(ApiWrapper().getOrders());
            QFAIL("the answer was accepted");
        } catch (const ZarnError& e) {
            QVERIFY2(e.toString().contains(error), qPrintable(e.toString()));
        }
        // The local copy answers meanwhile, and the real server is used again afterwards.
        QCOMPARE(test::waitFor(manager.getOrders()).size(), good.size());
        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
        checkStillSaves();
    }

    // ---- The back office restarts while an order waits (last: the restarted one serves to the end) ----

    void serverRestartKeepsTheQueuedOrder()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(8));
        const QString guidClient = order.guidClient.value();
        // Port and database path are read before stop(), as the restarted simulator needs both:
        // the path to find the old data and the port to be found by the terminal.
        const quint16 port = sim_->launcher.port();
        const QString database = sim_->launcher.databasePath();
        sim_->launcher.stop();

        DataManager manager;
        QVERIFY(!test::waitFor(manager.createOrder(order)).has_value());
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        // Reads answer from the local copies meanwhile.
        const auto cashDate = test::waitFor(manager.getCashDateAndConnection());
        QVERIFY(!cashDate.alive);

        SimulatorLauncher::Options options;
        options.applyDelayMs = 0;
        options.databasePath = database;
        options.extraArguments = {QStringLiteral("--port"), QString::number(port)};
        SimulatorLauncher restarted(options);
        QVERIFY2(restarted.start(), qPrintable(restarted.error()));
        // The stored address and control() still use the old port, so the send and the server
        // counts below work only if the new process took it over.
        QCOMPARE(restarted.port(), port);

        QVERIFY(test::waitFor(manager.sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        // The first attempt met no server at all, so this one record can only come from the
        // resend.
        QCOMPARE(serverRecords(guidClient).size(), 1);
        QVERIFY(test::waitFor(manager.getCashDateAndConnection()).alive);
        checkStillSaves();
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
