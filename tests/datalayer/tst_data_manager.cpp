/*
 * Drives the data manager against a running simulator and checks what becomes of orders that
 * cannot be sent at once: how they queue, survive a restart, get refused, merged or set aside, and
 * leave when the server has them. One signed-in session serves the whole class, so the server's
 * orders pile up, while init() clears faults, queue and reject reasons before each test. Failures
 * come from injected faults, from a base URL with a port where no server is expected, or from a
 * proxy that holds a request on its way. Outcomes are read from the queue, the simulator's orders
 * and its fault counters.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "holding_proxy.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "network/order_socket_service.h"
#include "network/socket_events.h"
#include "platform/app_support_dir.h"
#include "sim_session.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;

class TestDataManager : public QObject
{
    Q_OBJECT

private:
    // Declared before sim_, so it is built first and destroyed last: the session has its data
    // folder for as long as it lives.
    test::TempDataDir dir_;
    std::unique_ptr<test::SimSession> sim_;

    test::SimulatorLauncher::Control control() const { return sim_->launcher.control(); }

    // A status of 0 or less and an empty body are left out of the rule. The default of -1 for
    // times is for rules meant to last until clearFaults(). The result is the id of the rule, by
    // which faultHits() finds its counter.
    qint64 injectFault(const QString& path, int status, const QByteArray& body = {}, int times = -1)
    {
        QJsonObject rule{{QStringLiteral("path"), path}, {QStringLiteral("times"), times}};
        if (status > 0) rule.insert(QStringLiteral("status"), status);
        if (!body.isEmpty()) rule.insert(QStringLiteral("body"), QJsonDocument::fromJson(body).object());
        return control().injectFault(rule);
    }

    // Gives -1 when no rule has this id, so a rule that was cleared is not mistaken for one that
    // was never hit.
    int faultHits(qint64 id) const
    {
        for (const QJsonValue& v : control().get(QStringLiteral("faults")).array()) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) {
                return v.toObject().value(QStringLiteral("hits")).toInt();
            }
        }
        return -1;
    }

    // What a restart of the terminal's process leaves: only what reached the disk.
    void restartTerminal()
    {
        // Pending writes go to disk first, because the resets below drop what is only in memory;
        // clearing the tracker makes the terminal forget which mutations were its own. Prefs is
        // loaded before the order cache, whose init() may take over old values from it. A check
        // that fails here leaves only this helper, and the calling test goes on.
        QVERIFY(Prefs::sync());
        OrderCacheStore::flush();
        Prefs::resetForTest();
        DataManager::resetForTest();
        OrderCacheStore::resetForTest();
        MenuStore::resetForTest();
        MutationTracker::instance().clear();
        test::waitFor(Prefs::init());
        OrderCacheStore::init();
    }

    // The terminal talks to the simulator through a proxy that holds the next request to `held`
    // until it is released, so a test can act while that request is out.
    std::unique_ptr<test::HoldingProxy> holdNext(const QByteArray& held)
    {
        // The proxy listens as soon as it is built, so its port is known for the base URL. The
        // caller has to keep the result until the requests sent through it are done. The
        // preference stays on the proxy until the test or init() sets it back.
        auto proxy = std::make_unique<test::HoldingProxy>(QStringLiteral("127.0.0.1"), sim_->launcher.port());
        Prefs::saveString(PrefKeys::baseUrl, proxy->baseUrl());
        proxy->holdNext(held);
        return proxy;
    }

    // A new line of this terminal that repeats an existing one.
    static OrderDish unsavedCopyOf(OrderDish line)
    {
        // The new identifier lets hasLine() tell this line from the one it repeats, also in the
        // server's copy of the order.
        line.guidIdentifier = platform::newUuid();
        line.guid.clear();
        line.printed = false;
        line.isSaved = false;
        return line;
    }

    static bool hasLine(const OrderDetails& order, const QString& guidIdentifier)
    {
        return std::any_of(order.dishes.begin(), order.dishes.end(),
                           [&](const OrderDish& d) { return d.guidIdentifier == guidIdentifier; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::SimulatorLauncher::Options options;
        options.applyDelayMs = 0;
        // Started once, because launching, registering and signing in would be repeated for each
        // test otherwise. Tests therefore cannot expect an empty server: they count copies by
        // guidClient or look for their own ids.
        sim_ = std::make_unique<test::SimSession>(options);
        QVERIFY2(sim_->start(), qPrintable(sim_->launcher.error()));
        OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(20));
    }

    void init()
    {
        // A rule left by a test that failed halfway would hit this one too. The base URL returns
        // to the simulator after tests that pointed it at a proxy or a dead port, and the manager
        // is reset after the queue is emptied, so that it does not go on with what it kept from
        // before.
        control().clearFaults();
        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]"));
        Prefs::saveString(PrefKeys::unsentRejectReasons, QStringLiteral("{}"));
        DataManager::resetForTest();
    }

    void cleanupTestCase()
    {
        // The first test stops the session itself, but a failed check there returns before it gets
        // so far.
        OrderSocketService::instance().stopSession();
        OrderCacheStore::flush();
    }

    void offlineOrderSurvivesRestartAndIsSentOnce()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(5));
        const QString guidClient = order.guidClient.value();
        // Drops each create for as long as the rule stands, so the order cannot reach the server,
        // as the count of 0 copies below confirms.
        control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                          {QStringLiteral("drop"), true},
                                          {QStringLiteral("times"), -1}});

        // An empty result means the write was not confirmed. The order is then in the queue with a
        // mutation id, which later attempts have to reuse so that they are the same write and not
        // a new one.
        QVERIFY(!test::waitFor(DataManager().createOrder(order)).has_value());
        const QList<OrderDetails> queued = DataManager::getUnsentOrdersDetailsList();
        QCOMPARE(queued.size(), 1);
        const QString mutationId = queued.first().pendingMutationId.value_or(QString());
        QVERIFY(!mutationId.isEmpty());
        QCOMPARE(sim_->serverCopies(guidClient), 0);
        QVERIFY(!DataManager::isDataSent());

        restartTerminal();
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().first().pendingMutationId, mutationId);
        // The queue kept the id over the restart but the tracker did not. The resend therefore has
        // to register it again, or isMine() would fail on the echo further down.
        QVERIFY(!MutationTracker::instance().isMine(mutationId));

        control().clearFaults();
        auto& channel = OrderSocketService::instance();
        QSignalSpy events(&channel, &OrderSocketService::orderEvent);
        // The channel has to be connected before the order is sent, or its event could pass
        // unheard. The events are cleared after the connected one, so the search below sees only
        // what follows.
        channel.startSession(Prefs::getString(PrefKeys::token));
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 5000);
        QCOMPARE(events.first().first().value<OrderSocketEvent>().type, OrderSocketEventType::connected);
        events.clear();

        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(DataManager::isDataSent());
        QCOMPARE(sim_->serverCopies(guidClient), 1);

        // Searches by guidClient, since other events may come in between, and gives nullopt until
        // the event is there, which lets the check below poll it.
        const auto echo = [&]() -> std::optional<OrderSocketEvent> {
            for (const auto& args : events) {
                const auto e = args.first().value<OrderSocketEvent>();
                if (e.guidClient == guidClient) return e;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(echo().has_value(), 5000);
        // The event bears the id given before the restart, so the terminal can tell its own write
        // from a change made elsewhere.
        QCOMPARE(echo()->mutationId, mutationId);
        QVERIFY(MutationTracker::instance().isMine(echo()->mutationId));

        // A second run finds nothing to send and the server still holds one copy.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QCOMPARE(sim_->serverCopies(guidClient), 1);
        // The confirmed order is in the local order-details cache under its server id.
        const auto cached = test::waitFor(DataManager().getOrderDetailsList(true));
        QVERIFY(std::any_of(cached.begin(), cached.end(),
                            [&](const OrderDetails& o) { return o.guidClient == guidClient && o.id > 0; }));
        channel.stopSession();
    }

    void queuedUpdateRefusal_data()
    {
        // The rows fall into two kinds. After a sync conflict the order waits without a reason,
        // and the second run tries it again and fails, hence false. After any other refusal a
        // reason is stored and the second run skips the entry, so it has nothing to fail on and
        // answers true, although the order is still queued.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason"); // empty: left waiting without a reason
        QTest::addColumn<bool>("secondRun");

        QTest::newRow("sync pending") << 409 << QByteArray(R"({"code":"ORDER_SYNC_PENDING","message":"busy"})")
                                      << QString() << false;
        QTest::newRow("duplicate sync") << 409 << QByteArray(R"({"code":"DUPLICATE_SYNC"})") << QString() << false;
        QTest::newRow("validation") << 400 << QByteArray(R"({"code":"VALIDATION_ERROR","message":"Стіл не знайдено"})")
                                    << QStringLiteral("Стіл не знайдено") << true;
        // With no message from the server, a fixed text stands in, so the waiter still sees a
        // reason.
        QTest::newRow("validation without message")
            << 400 << QByteArray(R"({"code":"VALIDATION_ERROR"})") << QStringLiteral("Відхилено сервером") << true;
        QTest::newRow("stop list")
            << 409 << QByteArray(R"({"code":"DISH_STOP_LISTED","guidNomenclature":"g","requested":2,"available":7})")
            << QStringLiteral("Страва потрапила до стоп-листа") << true;
        // Here the available amount goes into the text, as 2.5. The stop-list row above also
        // carries an amount, 7, but its text does not show it.
        QTest::newRow("short")
            << 409
            << QByteArray(
                   R"({"code":"INSUFFICIENT_WHITE_LIST_QUANTITY","guidNomenclature":"g","requested":4,"available":2.5})")
            << QStringLiteral("Недостатньо залишку. Доступно: 2.5") << true;
    }

    void queuedUpdateRefusal()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QFETCH(bool, secondRun);

        OrderDetails order = sim_->serverOrder(sim_->dishes.at(6));
        order.comment = QStringLiteral("змінено офлайн");
        DataManager::addToUnsentOrderDetailsList(order);
        // The rule has no limit on its uses, so it would answer the second run as well; whether
        // that run sends anything is up to the data manager.
        injectFault(QStringLiteral("order/update"), status, body);

        QVERIFY(!test::waitFor(DataManager().sendUnsentData()));
        const QList<OrderDetails> queue = DataManager::getUnsentOrdersDetailsList();
        QCOMPARE(queue.size(), 1);
        QVERIFY(sameOrderIdentity(queue.first(), order));
        // The entry was queued without a mutation id by this test. The failed attempt has to leave
        // one in the stored entry, so that a retry repeats the same write.
        QVERIFY(!queue.first().pendingMutationId.value_or(QString()).isEmpty());
        const auto stored = DataManager::getUnsentRejectReason(order.guid, order.guidClient);
        if (reason.isEmpty()) {
            QVERIFY(!stored.has_value());
        } else {
            QCOMPARE(stored.value_or(QString()), reason);
        }
        // Rejected entries are skipped for the rest of the run of the program; waiting ones are tried again.
        QCOMPARE(test::waitFor(DataManager().sendUnsentData()), secondRun);
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
    }

    // An offline edit of an order that was paid or deleted elsewhere can never be sent: it leaves
    // the queue (the dot turns green, nothing is tried again) and waits aside with the waiter's
    // dishes, for the waiter to see.
    void editOfAnOrderGoneElsewhereIsSetAside_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("kind");
        QTest::newRow("paid") << QStringLiteral("close") << int(SetAsideKind::closed);
        QTest::newRow("deleted") << QStringLiteral("delete") << int(SetAsideKind::deleted);
    }

    void editOfAnOrderGoneElsewhereIsSetAside()
    {
        QFETCH(QString, action);
        QFETCH(int, kind);
        // init() does not clear this list, so the row before could leave an entry and spoil the
        // count of 1.
        Prefs::saveString(PrefKeys::setAsideOrderEdits, QStringLiteral("[]"));
        OrderDetails local = sim_->serverOrder(sim_->dishes.at(10));
        // A line the server has never seen stands for the work that would be lost if the edit were
        // just thrown away.
        const OrderDish mine = unsavedCopyOf(local.dishes.first());
        local.dishes.append(mine);
        DataManager::addToUnsentOrderDetailsList(local);
        QCOMPARE(control().post(QStringLiteral("orders/%1/%2").arg(local.id).arg(action)).status, 200);

        // True although the edit was not delivered: once set aside, it no longer counts as
        // something to send.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(DataManager::isDataSent());
        QVERIFY(!DataManager::getUnsentRejectReason(local.guid, local.guidClient).has_value());
        const QList<SetAsideOrder> aside = DataManager::setAsideOrders();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(int(aside.first().kind), kind);
        QVERIFY(hasLine(aside.first().order, mine.guidIdentifier));
        QVERIFY(!aside.first().reason.isEmpty());

        // It survives a restart and the waiter's deletion takes it away.
        restartTerminal();
        QCOMPARE(DataManager::setAsideOrders().size(), 1);
        // A run with an empty queue leaves the set-aside entry alone. The removal that follows has
        // to find it there, as the order is no longer in the queue.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        DataManager::removeLocalUnsentOrder(local.guid, local.guidClient);
        QVERIFY(DataManager::setAsideOrders().isEmpty());
    }

    // The create's answer was lost, the waiter then added a dish and saved again while writes still
    // failed, and meanwhile another terminal changed the order: the queued create is refused as a
    // stale version. It must become an update of the order the server made, merged, not wait forever.
    void queuedCreateOfAnOrderChangedElsewhereIsMerged()
    {
        OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(11));
        const QString guidClient = order.guidClient.value();
        // With afterApply the server creates the order and only then answers 502. The terminal
        // takes it for a failure and queues the order, yet the server already has one copy. The
        // rule is used up by this one call.
        control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                          {QStringLiteral("afterApply"), true},
                                          {QStringLiteral("status"), 502},
                                          {QStringLiteral("times"), 1}});
        QVERIFY(!test::waitFor(DataManager().createOrder(order)).has_value());
        QCOMPARE(sim_->serverCopies(guidClient), 1);

        // The waiter's next edit starts from the queued copy, which has the same guidClient as the
        // order the server made.
        OrderDetails again = DataManager::getUnsentOrdersDetailsList().first();
        const OrderDish added = unsavedCopyOf(again.dishes.first());
        again.dishes.append(added);
        again.pendingMutationId.reset(); // an edit: a new write
        // This failure has no afterApply, so the added dish is not on the server until the resend
        // brings it.
        injectFault(QStringLiteral("order/create"), 500, {}, 1);
        QVERIFY(!test::waitFor(DataManager().createOrder(again)).has_value());

        // Both creates ended in an error, so the terminal does not know the server's id; it is
        // looked up by guidClient among the wrapped or bare records.
        qint64 serverId = 0;
        for (const QJsonValue& v : control().get(QStringLiteral("orders")).array()) {
            const QJsonObject o = v.toObject();
            const QJsonObject record = o.contains(QStringLiteral("record")) ? o.value(QStringLiteral("record")).toObject() : o;
            if (record.value(QStringLiteral("guidClient")).toString() == guidClient)
                serverId = record.value(QStringLiteral("id")).toInteger();
        }
        QVERIFY(serverId > 0);
        QCOMPARE(control()
                     .post(QStringLiteral("orders/%1/change").arg(serverId),
                           QJsonObject{{QStringLiteral("comment"), QStringLiteral("з іншого термінала")}})
                     .status,
                 200);

        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        // Still one copy: the queued create became an update of the existing order and did not
        // make a second one.
        QCOMPARE(sim_->serverCopies(guidClient), 1);
        const OrderDetails server = test::waitFor(DataManager().getOrderDetails(serverId));
        // The merge has to keep both lines of this terminal and also the comment set elsewhere,
        // which this terminal had not touched.
        QVERIFY(hasLine(server, added.guidIdentifier));
        QVERIFY(hasLine(server, order.dishes.first().guidIdentifier));
        QCOMPARE(server.comment.value_or(QString()), QStringLiteral("з іншого термінала"));
    }

    void versionConflictIsMergedAndResentOnce()
    {
        const OrderDetails original = sim_->serverOrder(sim_->dishes.at(8));
        OrderDetails local = original;
        OrderDish mine = local.dishes.first();
        mine.guidIdentifier = platform::newUuid();
        mine.guid.clear();
        mine.printed = false;
        mine.isSaved = false;
        local.dishes.append(mine);

        // Another terminal changes the order first, so the queued copy carries an old version.
        const auto changed =
            control().post(QStringLiteral("orders/%1/change").arg(original.id),
                           QJsonObject{{QStringLiteral("addDish"),
                                        QJsonObject{{QStringLiteral("guidNomenclature"), sim_->dishes.at(9)}}}});
        QCOMPARE(changed.status, 200);
        DataManager::addToUnsentOrderDetailsList(local);
        // The rule changes nothing but 1 ms of delay; it is there to count the update requests.
        const qint64 counter =
            control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/update")},
                                              {QStringLiteral("delayMs"), 1},
                                              {QStringLiteral("times"), -1}});

        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        // One hit for the queued copy, which is refused for its old version, and one for the
        // merged copy, which is accepted. A third would mean a repeat, and a single one that the
        // stale copy went through.
        QCOMPARE(faultHits(counter), 2);
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        const OrderDetails server = test::waitFor(DataManager().getOrderDetails(original.id));
        const auto has = [&](const std::function<bool(const OrderDish&)>& match) {
            return std::any_of(server.dishes.begin(), server.dishes.end(), match);
        };
        // This terminal's line and the dish added elsewhere must both be there. Sending the local
        // copy over the newer order would lose the second.
        QVERIFY(has([&](const OrderDish& d) { return d.guidIdentifier == mine.guidIdentifier; }));
        QVERIFY(has([&](const OrderDish& d) { return d.guidNomenclature == sim_->dishes.at(9); }));
    }

    // The waiter's save of an order fails in transport while an older version of the same order is
    // on its way to the server; the older one's success must not take the newer one out of the queue.
    void sendKeepsANewerQueuedVersion_data()
    {
        QTest::addColumn<bool>("byResendRun");
        QTest::newRow("resend run") << true;
        QTest::newRow("interactive save") << false;
    }

    void sendKeepsANewerQueuedVersion()
    {
        QFETCH(bool, byResendRun);
        const OrderDetails original = sim_->serverOrder(sim_->dishes.at(14));
        OrderDetails older = original;
        older.comment = QStringLiteral("змінено офлайн");
        // Both versions have the same identity and so compete for one place in the queue. The
        // newer one differs by its comment and one more line.
        OrderDetails newer = older;
        newer.comment = QStringLiteral("ще новіша версія");
        const OrderDish added = unsavedCopyOf(newer.dishes.first());
        newer.dishes.append(added);

        // Declared before the manager and the tasks, so it is destroyed after them and the held
        // request does not lose its relay early.
        const auto proxy = holdNext("POST /api/order/update");
        DataManager dm;
        // Each row starts one of the two kinds of task and has to keep it suspended until the
        // release; the other optional stays empty.
        std::optional<QCoro::Task<bool>> run;
        std::optional<QCoro::Task<std::optional<OrderDetails>>> save;
        if (byResendRun) {
            DataManager::addToUnsentOrderDetailsList(older);
            run.emplace(dm.sendUnsentData());
        } else {
            save.emplace(dm.updateOrder(older));
        }
        // Polling also runs the event loop, which the task needs to get its request out to the
        // proxy.
        QTRY_VERIFY(proxy->isHolding());

        // Only the newer save meets the dead port: the older request is already at the proxy. The
        // base URL goes back before the release, so that whatever the run sends next has a server
        // again.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(!test::waitFor(DataManager().updateOrder(newer)).has_value());
        Prefs::saveString(PrefKeys::baseUrl, proxy->baseUrl());
        proxy->release();
        if (run) {
            QVERIFY(test::waitFor(std::move(*run)));
        } else {
            QVERIFY(test::waitFor(std::move(*save)).has_value());
        }

        const QList<OrderDetails> queue = DataManager::getUnsentOrdersDetailsList();
        QCOMPARE(queue.size(), 1);
        // The whole newer version has to be left. Clearing the queue by identity alone when the
        // older write succeeds would have dropped it.
        QCOMPARE(queue.first().comment, newer.comment);
        QCOMPARE(queue.first().dishes.size(), newer.dishes.size());
        QVERIFY(!DataManager::isDataSent());

        // The next run delivers it: the added dish reaches the server after all.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        const OrderDetails server = test::waitFor(DataManager().getOrderDetails(original.id));
        QVERIFY(hasLine(server, added.guidIdentifier));
        // Of the newer version only the added line is expected on the server. Its comment does not
        // replace the one from the older write, which the server had taken by then.
        QCOMPARE(server.comment, older.comment);
    }

    // Queue [a, b]; while a's request is out, the waiter's newer b is queued. The run sends b as the
    // queue holds it now, not the copy it read at its start.
    void resendSendsTheQueuedVersionAsItIsNow()
    {
        OrderDetails first = sim_->serverOrder(sim_->dishes.at(15));
        first.comment = QStringLiteral("перше");
        OrderDetails second = sim_->serverOrder(sim_->dishes.at(16));
        second.comment = QStringLiteral("стара версія");
        DataManager::addToUnsentOrderDetailsList(first);
        DataManager::addToUnsentOrderDetailsList(second);

        // The first entry's update is the one that gets held, which stops the run between its two
        // entries.
        const auto proxy = holdNext("POST /api/order/update");
        DataManager dm;
        auto run = dm.sendUnsentData();
        QTRY_VERIFY(proxy->isHolding());

        OrderDetails newer = second;
        newer.comment = QStringLiteral("нова версія");
        const OrderDish added = unsavedCopyOf(newer.dishes.first());
        newer.dishes.append(added);
        DataManager::addToUnsentOrderDetailsList(newer); // what the waiter's failed save leaves
        proxy->release();

        QVERIFY(test::waitFor(std::move(run)));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        const OrderDetails server = test::waitFor(DataManager().getOrderDetails(second.id));
        // No other write has touched this order on the server, so the newer comment arrives
        // together with the added line. A run that sent the copy read at its start would leave the
        // old comment here.
        QCOMPARE(server.comment, newer.comment);
        QVERIFY(hasLine(server, added.guidIdentifier));
        QCOMPARE(test::waitFor(DataManager().getOrderDetails(first.id)).comment, first.comment);
    }

    // Queue [a, b]; while a's request is out, the waiter deletes the local b and takes c. The run sends
    // a, never b, and leaves c for the next run.
    void resendWalksTheEntriesQueuedAtItsStart()
    {
        const OrderDetails a = sim_->newLocalOrder(sim_->dishes.at(20));
        const OrderDetails b = sim_->newLocalOrder(sim_->dishes.at(21));
        const OrderDetails c = sim_->newLocalOrder(sim_->dishes.at(22));
        DataManager::addToUnsentOrderDetailsList(a);
        DataManager::addToUnsentOrderDetailsList(b);

        const auto proxy = holdNext("POST /api/order/create");
        DataManager dm;
        auto run = dm.sendUnsentData();
        QTRY_VERIFY(proxy->isHolding());
        // Removes an entry the run has not reached yet and adds one behind it, so the queue
        // changes under the walk.
        DataManager::removeLocalUnsentOrder(b.guid, b.guidClient);
        DataManager::addToUnsentOrderDetailsList(c);
        proxy->release();

        // True even though c is still queued: the answer covers the entries the run set out with.
        QVERIFY(test::waitFor(std::move(run)));
        QCOMPARE(sim_->serverCopies(a.guidClient.value()), 1);
        // A run that worked from a copy of the queue would have sent the deleted order and left
        // one copy of it on the server.
        QCOMPARE(sim_->serverCopies(b.guidClient.value()), 0);
        QCOMPARE(sim_->serverCopies(c.guidClient.value()), 0);
        const QList<OrderDetails> left = DataManager::getUnsentOrdersDetailsList();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().guidClient, c.guidClient);

        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QCOMPARE(sim_->serverCopies(c.guidClient.value()), 1);
    }

    // A version queued before a save began is part of what the save sends: it leaves with it.
    void interactiveSaveClearsTheVersionItSupersedes()
    {
        OrderDetails order = sim_->serverOrder(sim_->dishes.at(17));
        order.comment = QStringLiteral("офлайн");
        // A dead port makes the save fail in transport, and that puts the order into the queue.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(!test::waitFor(DataManager().updateOrder(order)).has_value());
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);

        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
        order.comment = QStringLiteral("онлайн");
        order.pendingMutationId.reset(); // edited since: a new write
        QVERIFY(test::waitFor(DataManager().updateOrder(order)).has_value());
        // No resend run takes place in this test; the successful save itself has to take the
        // earlier version out.
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(DataManager::isDataSent());
    }

    void unreadableQueueElementsAreSetAsideAndTheRestSent()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(18));
        // The first element lacks most fields of an order but has a text guid to show it under.
        // The second has a number as its guid and a text where the dishes should be, so it offers
        // no key.
        const QByteArray withKey = R"({"guid":"x"})";
        const QByteArray withoutKey = R"({"guid":5,"dishes":"none"})";
        // Written straight into the preference, because the queue's own methods take decoded
        // orders and could not store such elements.
        Prefs::saveString(
            PrefKeys::unsentOrderDetailsList,
            QStringLiteral("[%1,%2,%3]")
                .arg(QString::fromUtf8(withKey), dumpJson(order.toJson()), QString::fromUtf8(withoutKey)));

        // False because two elements stayed behind, yet the readable order between them has gone
        // out.
        QVERIFY(!test::waitFor(DataManager().sendUnsentData()));
        QCOMPARE(sim_->serverCopies(order.guidClient.value()), 1);
        // Kept exactly as stored, and shown as refused where there is a key to show it under.
        QCOMPARE(Prefs::getString(PrefKeys::unsentOrderDetailsList),
                 dumpJson(Json::array({parseJson(withKey), parseJson(withoutKey)})));
        QCOMPARE(DataManager::getUnsentRejectReason(QStringLiteral("x"), std::nullopt).value_or(QString()),
                 QStringLiteral("Не вдалося прочитати збережене замовлення"));
        // The decoded list leaves out what cannot be read, so it is empty while the stored text
        // still has two elements. isDataSent() has to go by the stored ones, or the waiter would
        // be told that nothing is left.
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(!DataManager::isDataSent());

        // They were reported; later runs pass them by, and new orders still queue and go out.
        const OrderDetails later = sim_->newLocalOrder(sim_->dishes.at(19));
        DataManager::addToUnsentOrderDetailsList(later);
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QCOMPARE(sim_->serverCopies(later.guidClient.value()), 1);

        // The waiter deletes the refused order from its card.
        DataManager::removeLocalUnsentOrder(QStringLiteral("x"), std::nullopt);
        QVERIFY(!DataManager::getUnsentRejectReason(QStringLiteral("x"), std::nullopt).has_value());
        // Only the element with guid x leaves. The other one has no key to ask for it by and stays
        // as stored.
        QCOMPARE(Prefs::getString(PrefKeys::unsentOrderDetailsList), dumpJson(Json::array({parseJson(withoutKey)})));
    }

    void readsFallBackToLocalCopiesAndRecover()
    {
        // This round of reads has to come while the server answers: it leaves the local copies
        // that the offline reads below fall back on.
        DataManager dm;
        const auto tables = test::waitFor(dm.getTables());
        QVERIFY(!tables.isEmpty());
        const auto orders = test::waitFor(dm.getOrders());
        const auto details = test::waitFor(dm.getOrderDetailsList());
        const QString settings = test::waitFor(dm.getSettings());
        const QString menu = test::waitFor(dm.getMenu());
        const Employee employee = test::waitFor(dm.getCurrentEmployee());
        const auto cash = test::waitFor(dm.getCashDateAndConnection());
        QVERIFY(cash.alive);
        QVERIFY(!settings.isEmpty());
        QVERIFY(!menu.isEmpty());
        QCOMPARE(test::waitFor(dm.checkAuth()), 200);

        // The server goes away; another terminal meanwhile opens an order there.
        const qint64 newId = sim_->serverOrderId(sim_->dishes.at(10));
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(test::waitFor(dm.getTables()), tables);
        // Equal to the earlier list, so without the order opened in between: the answer is the
        // stored copy.
        QCOMPARE(test::waitFor(dm.getOrders()), orders);
        QCOMPARE(test::waitFor(dm.getOrderDetailsList()).size(), details.size());
        QCOMPARE(test::waitFor(dm.getSettings()), settings);
        QCOMPARE(test::waitFor(dm.getMenu()), menu);
        QCOMPARE(test::waitFor(dm.getCurrentEmployee()), employee);
        const auto offline = test::waitFor(dm.getCashDateAndConnection());
        // The last known date is still given, and only the alive flag tells that it did not come
        // from the server.
        QVERIFY(!offline.alive);
        QCOMPARE(offline.date, cash.date);
        // With a server the result was its status, 200; -1 stands for no answer at all.
        QCOMPARE(test::waitFor(dm.checkAuth()), -1);

        // The server is back: the answers come from it again.
        Prefs::saveString(PrefKeys::baseUrl, sim_->launcher.baseUrl());
        const auto fresh = test::waitFor(dm.getOrders());
        // The order opened while the terminal was cut off is in no local copy, so finding it
        // proves that the list came from the server.
        QVERIFY(std::any_of(fresh.begin(), fresh.end(), [&](const Order& o) { return o.id == newId; }));
        QVERIFY(test::waitFor(dm.getCashDateAndConnection()).alive);
    }

    void concurrentDetailFetchesShareOneRequest()
    {
        const qint64 id = sim_->serverOrder(sim_->dishes.at(11)).id;
        // The delay of 200 ms keeps the first request open while the second call arrives, and the
        // rule counts how many get through.
        const qint64 counter =
            control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/byId/*")},
                                              {QStringLiteral("delayMs"), 200},
                                              {QStringLiteral("times"), -1}});
        // Two managers are used because the sharing must work across instances; screens may each
        // have their own.
        DataManager a;
        DataManager b;
        auto first = a.getOrderDetails(id);
        auto second = b.getOrderDetails(id);
        const OrderDetails one = test::waitFor(std::move(first));
        const OrderDetails two = test::waitFor(std::move(second));
        QCOMPARE(one.toJsonString(), two.toJsonString());
        QCOMPARE(faultHits(counter), 1);
    }

    // A request that left before the terminal heard of a change may bring the older version: a
    // caller after the change gets a request of its own, with the change in it.
    void detailFetchAfterAHeardChangeIsItsOwn()
    {
        const OrderDetails order = sim_->serverOrder(sim_->dishes.at(12));
        const qint64 counter =
            control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/byId/*")},
                                              {QStringLiteral("delayMs"), 300},
                                              {QStringLiteral("times"), -1}});
        // Tells the store which version this terminal knows at the moment the first request
        // leaves.
        RevisionStore::instance().markApplied(order.id, order.version);
        DataManager a;
        auto before = a.getOrderDetails(order.id);
        // The change below may only be made once the request has reached the simulator, or it
        // could be answered with the new comment and the case would not arise.
        QTRY_COMPARE_WITH_TIMEOUT(faultHits(counter), 1, 5000); // on its way, with the old version
        QCOMPARE(control()
                     .post(QStringLiteral("orders/%1/change").arg(order.id),
                           QJsonObject{{QStringLiteral("comment"), QStringLiteral("нове")}})
                     .status,
                 200);
        // This news is what keeps the second caller off the open request. Without it, both calls
        // would share one answer, possibly the old one.
        RevisionStore::instance().markApplied(order.id, order.version.value_or(0) + 1); // the live channel's news
        DataManager b;
        auto after = b.getOrderDetails(order.id);
        QCOMPARE(test::waitFor(std::move(after)).comment.value_or(QString()), QStringLiteral("нове"));
        // Waited for so that it does not run on into the next test. Its content is not checked,
        // because it may rightly be the older version.
        test::waitFor(std::move(before));
        QCOMPARE(faultHits(counter), 2);
        // The store is shared by the whole process, so the versions marked here are taken out
        // again for the tests that follow.
        RevisionStore::instance().clear();
    }

    void concurrentDetailFetchesShareTheFailure()
    {
        control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/byId/*")},
                                          {QStringLiteral("status"), 500},
                                          {QStringLiteral("delayMs"), 100},
                                          {QStringLiteral("times"), -1}});
        // The delay keeps the first request open until the second call joins it. Each caller has
        // its own task, and each has to get the error when it waits, not just the one that sent
        // the request.
        auto first = DataManager().getOrderDetails(424242);
        auto second = DataManager().getOrderDetails(424242);
        QVERIFY_THROWS_EXCEPTION(ZarnError, test::waitFor(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(ZarnError, test::waitFor(std::move(second)));
    }

    void secondSendWhileSendingAnswersNo()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(12));
        DataManager::addToUnsentOrderDetailsList(order);
        control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                          {QStringLiteral("delayMs"), 300},
                                          {QStringLiteral("times"), 1}});
        // A QCoro task runs at once up to its first suspension, so the flag is already set when
        // the next line reads it.
        auto running = DataManager().sendUnsentData();
        QVERIFY(DataManager::isSending());
        // The second call has to answer false and leave the queue to the first; sending as well
        // could bring the order to the server twice.
        QVERIFY(!test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(test::waitFor(std::move(running)));
        QVERIFY(!DataManager::isSending());
        QCOMPARE(sim_->serverCopies(order.guidClient.value()), 1);
    }

    void writeFailureQueuesUnlessNetworkOnly()
    {
        const OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(13));
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        // With true as its second value the argument asks for a write over the network or not at
        // all, so the failure leaves no trace in the queue. The two plain calls after it do queue
        // the order.
        QVERIFY(!test::waitFor(DataManager().createOrder(order, {QString(), true})).has_value());
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
        QVERIFY(!test::waitFor(DataManager().createOrder(order)).has_value());
        QVERIFY(!test::waitFor(DataManager().createOrder(order)).has_value());
        const auto queue = DataManager::getUnsentOrdersDetailsList();
        // Two failed saves of one order make one entry, because an entry is replaced by identity
        // and not added again.
        QCOMPARE(queue.size(), 1);
    }

    void emptyOrdersAreNeitherSentNorQueued()
    {
        OrderDetails empty = OrderDetails::createNew();
        // Saving an empty order is an error the caller hears of, while queueing one is passed over
        // in silence.
        QVERIFY_THROWS_EXCEPTION(EmptyOrderSaveException, test::waitFor(DataManager().createOrder(empty)));
        DataManager::addToUnsentOrderDetailsList(empty);
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());

        // One stored by an older version leaves the queue without a request.
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[%1]").arg(dumpJson(empty.toJson())));
        // The empty order was put into the preference directly, since the queue would have turned
        // it away. The run answers true because dropping it leaves nothing unsent.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(DataManager::getUnsentOrdersDetailsList().isEmpty());
    }

    void enqueueTwiceKeepsTheLaterAtTheEnd()
    {
        OrderDetails a = sim_->newLocalOrder(sim_->dishes.at(5));
        const OrderDetails b = sim_->newLocalOrder(sim_->dishes.at(6));
        DataManager::addToUnsentOrderDetailsList(a);
        DataManager::addToUnsentOrderDetailsList(b);
        a.comment = QStringLiteral("друга версія");
        DataManager::addToUnsentOrderDetailsList(a);
        const auto queue = DataManager::getUnsentOrdersDetailsList();
        // From [a, b], queueing a again gives [b, a]: its old entry is taken out and the later
        // version goes to the end, so the size stays 2.
        QCOMPARE(queue.size(), 2);
        QVERIFY(sameOrderIdentity(queue.at(0), b));
        QCOMPARE(queue.at(1).comment, a.comment);

        DataManager::removeLocalUnsentOrder(a.guid, a.guidClient);
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), 1);
    }

    // The screens read the queued orders on every refresh and tap, and the decoded list is kept
    // between reads: every way the queue changes must show in the next read, and what a caller does
    // to its copy must not.
    void theQueuedOrdersFollowEveryChangeOfTheQueue()
    {
        // Reads the queue anew on each call, so each check below sees what a screen would get at
        // that moment. The comments serve as short names for the orders.
        const auto comments = [] {
            QStringList out;
            for (const OrderDetails& o : DataManager::getUnsentOrdersDetailsList())
                out.append(o.comment.value_or(QString()));
            return out;
        };
        const auto withComment = [](OrderDetails order, const QString& comment) {
            order.comment = comment;
            return order;
        };
        const OrderDetails a = withComment(sim_->newLocalOrder(sim_->dishes.at(5)), QStringLiteral("a"));
        const OrderDetails b = withComment(sim_->newLocalOrder(sim_->dishes.at(6)), QStringLiteral("b"));
        const OrderDetails c = withComment(sim_->newLocalOrder(sim_->dishes.at(7)), QStringLiteral("c"));
        QCOMPARE(comments(), QStringList());

        DataManager::addToUnsentOrderDetailsList(a);
        QCOMPARE(comments(), QStringList({QStringLiteral("a")}));
        DataManager::addToUnsentOrderDetailsList(b);
        QCOMPARE(comments(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));

        QList<OrderDetails> copy = DataManager::getUnsentOrdersDetailsList();
        // QList shares its data until someone writes; this access detaches the copy, so the kept
        // list must stay as it was.
        copy[0].comment = QStringLiteral("змінено в копії");
        QCOMPARE(comments(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));

        DataManager::addToUnsentOrderDetailsList(withComment(a, QStringLiteral("a2")));
        QCOMPARE(comments(), QStringList({QStringLiteral("b"), QStringLiteral("a2")}));

        // A resend that cannot reach the server gives each entry it tried its mutation id in place.
        const auto mutationOf = [](const OrderDetails& order) {
            // An order that is missing gives a text of its own, apart from the empty string of one
            // that is queued without an id.
            for (const OrderDetails& o : DataManager::getUnsentOrdersDetailsList()) {
                if (sameOrderIdentity(o, order)) return o.pendingMutationId.value_or(QString());
            }
            return QStringLiteral("not queued");
        };
        // Queued by hand and not yet tried, so it has no mutation id.
        QCOMPARE(mutationOf(b), QString());
        control().injectFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                          {QStringLiteral("drop"), true},
                                          {QStringLiteral("times"), -1}});
        QVERIFY(!test::waitFor(DataManager().sendUnsentData()));
        QVERIFY(!mutationOf(b).isEmpty());
        // Writing the ids in place must neither reorder the entries nor drop one.
        QCOMPARE(comments(), QStringList({QStringLiteral("b"), QStringLiteral("a2")}));
        control().clearFaults();

        // Sent by the waiter's own save: the order leaves the queue.
        QVERIFY(test::waitFor(DataManager().createOrder(withComment(a, QStringLiteral("a2")))).has_value());
        QCOMPARE(comments(), QStringList({QStringLiteral("b")}));

        DataManager::removeUnsentOrderDetails(b);
        QCOMPARE(comments(), QStringList());

        // Written by other means (another version, a restore): the stored text is the truth.
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, dumpJson(Json::array({c.toJson(), a.toJson()})));
        QCOMPARE(comments(), QStringList({QStringLiteral("c"), QStringLiteral("a")}));

        DataManager::removeLocalUnsentOrder(c.guid, c.guidClient);
        QCOMPARE(comments(), QStringList({QStringLiteral("a")}));

        // The server already has this order from the save above. The stored copy still has to
        // leave the queue.
        QVERIFY(test::waitFor(DataManager().sendUnsentData()));
        QCOMPARE(comments(), QStringList());
    }

    // The stored queue is read on a pool thread at start. What the first reader gets is what is
    // stored when it asks: a write after the read began wins, and a text that cannot be read is
    // set aside as it is without the early read.
    void theQueueReadAtStartIsWhatIsStored_data()
    {
        // The letters name orders: ab is stored as an array of a and b, and ! as a text that
        // breaks off and cannot be parsed. In the last row no file is set aside, because the
        // broken text has been replaced before the first reader asks for the queue.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("writtenAfter"); // empty: nothing written after the read began
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("as stored") << "ab" << "" << QStringList{"a", "b"} << false;
        QTest::newRow("written after the read began") << "ab" << "c" << QStringList{"c"} << false;
        QTest::newRow("unreadable") << "!" << "" << QStringList() << true;
        QTest::newRow("unreadable, then written") << "!" << "c" << QStringList{"c"} << false;
    }

    void theQueueReadAtStartIsWhatIsStored()
    {
        QFETCH(QString, stored);
        QFETCH(QString, writtenAfter);
        QFETCH(QStringList, expected);
        QFETCH(bool, setAside);
        QMap<QChar, OrderDetails> orders;
        for (const QChar name : {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('c')}) {
            // The map grows by one each time round, so the three orders use dishes 5, 6 and 7.
            OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(5 + orders.size()));
            order.comment = QString(name);
            orders.insert(name, order);
        }
        const auto text = [&orders](const QString& names) {
            if (names == QLatin1String("!")) return QStringLiteral("[{\"id\": обрізано");
            Json array = Json::array();
            for (const QChar name : names)
                array.push_back(orders.value(name).toJson());
            return dumpJson(array);
        };
        const QDir dir(platform::applicationSupportDir());
        // The folder serves the whole class and rows leave their files in it, so only the
        // difference in count is checked.
        const QStringList setAsideBefore = dir.entryList({QStringLiteral("unsent_queue_unreadable_*.txt")}, QDir::Files);

        Prefs::saveString(PrefKeys::unsentOrderDetailsList, text(stored));
        // Drops the decoded queue kept from before, so that the early read has to start from the
        // text just stored.
        DataManager::resetForTest();
        DataManager::startReadingQueue();
        // Comes after the read has begun, so what was read is out of date. The first reader has to
        // notice this and decode the stored text instead.
        if (!writtenAfter.isEmpty()) Prefs::saveString(PrefKeys::unsentOrderDetailsList, text(writtenAfter));

        QStringList comments;
        for (const OrderDetails& o : DataManager::getUnsentOrdersDetailsList())
            comments.append(o.comment.value_or(QString()));
        QCOMPARE(comments, expected);
        const QStringList setAsideAfter = dir.entryList({QStringLiteral("unsent_queue_unreadable_*.txt")}, QDir::Files);
        QCOMPARE(setAsideAfter.size() - setAsideBefore.size(), setAside ? 1 : 0);
        // The queue read early is the queue: it changes and is stored like any other.
        DataManager::addToUnsentOrderDetailsList(orders.value(QLatin1Char('c')));
        // Adding c replaces it where it is queued already: [c] stays at 1. Otherwise the queue
        // grows, from [a, b] to 3 and from the unreadable text, read as empty, to 1.
        QCOMPARE(DataManager::getUnsentOrdersDetailsList().size(), expected.contains(QStringLiteral("c")) ? expected.size() : expected.size() + 1);
    }

    // Elements stored by other versions may spell their fields in another order or lack the local
    // identifier; each is still found as its own order, never taken for its neighbour.
    void findsQueuedOrdersWhateverOrderTheirFieldsComeIn()
    {
        const OrderDetails plain = sim_->newLocalOrder(sim_->dishes.at(5));
        OrderDetails reordered = sim_->newLocalOrder(sim_->dishes.at(6));
        OrderDetails withoutLocalId = sim_->newLocalOrder(sim_->dishes.at(7));
        // Without guidClient, only the server-side guid is left to identify this order.
        withoutLocalId.guidClient.reset();

        Json backwards = Json::object();
        const Json forwards = reordered.toJson();
        std::vector<std::pair<std::string, Json>> fields;
        for (const auto& [key, value] : forwards.items())
            fields.emplace_back(key, value);
        for (auto it = fields.rbegin(); it != fields.rend(); ++it)
            backwards[it->first] = it->second;
        // Makes sure the reversal has taken effect: if Json sorted its keys, both would begin
        // alike and the test would prove nothing.
        QVERIFY(backwards.begin().key() != forwards.begin().key());

        Json stored = Json::array({plain.toJson(), backwards, withoutLocalId.toJson(), plain.toJson()});
        // Same content as the first element but with both keys changed, which makes it another
        // order. A search that compared anything but the keys would confuse the two.
        stored[3]["guidClient"] = "інший-локальний-ключ";
        stored[3]["guid"] = "інший-ключ";
        Prefs::saveString(PrefKeys::unsentOrderDetailsList, dumpJson(stored));

        withoutLocalId.comment = QStringLiteral("нова версія");
        DataManager::addToUnsentOrderDetailsList(withoutLocalId);
        DataManager::removeLocalUnsentOrder(reordered.guid, reordered.guidClient);

        const auto queue = DataManager::getUnsentOrdersDetailsList();
        // Four elements were stored. The edited order without a local identifier moves to the end
        // and the reversed one is removed, which leaves the plain one, its copy with other keys,
        // and the edited one.
        QCOMPARE(queue.size(), 3);
        QVERIFY(sameOrderIdentity(queue.at(0), plain));
        QCOMPARE(queue.at(1).guidClient, std::optional<QString>(QStringLiteral("інший-локальний-ключ")));
        QVERIFY(sameOrderIdentity(queue.at(2), withoutLocalId));
        QCOMPARE(queue.at(2).comment, withoutLocalId.comment);
    }

    // Support reads which order a step was about, not the order: the log never holds whole orders
    // or order lists, however large they are.
    void theLogNamesOrdersWithoutHoldingThem()
    {
        EventLog::instance().resetForTest();
        OrderDetails order = sim_->newLocalOrder(sim_->dishes.at(7));
        // A text that is found nowhere else: if it turns up in a log line, a whole order was
        // written there.
        const QString marker = QStringLiteral("коментар-який-не-для-журналу");
        order.comment = marker;
        const auto created = test::waitFor(DataManager().createOrder(order));
        QVERIFY(created.has_value());
        OrderDetails changed = *created;
        changed.dishes.append(unsavedCopyOf(changed.dishes.first()));
        QVERIFY(test::waitFor(DataManager().updateOrder(changed)).has_value());
        const QList<Order> orders = test::waitFor(DataManager().getOrders());
        // The fetched list contains the marker as well, so the test also covers lists that might
        // be logged when they are read.
        QVERIFY(std::any_of(orders.begin(), orders.end(), [&](const Order& o) { return o.comment == marker; }));

        const QStringList lines = EventLog::instance().bufferedLines();
        const QString key = order.identityKey();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(key); }));
        // The message of a failed check is cut to 300 characters, so it does not print a whole
        // order itself.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(marker), qPrintable(line.left(300)));
    }

    void availabilityText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("available");
        QTest::addColumn<QString>("text");
        const QString shortCode = QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY");
        // Amounts lose needless zeros, so 3.0 reads as 3, while 0.125 keeps its three decimals.
        // The stop-list text ignores the amount.
        QTest::newRow("whole") << shortCode << 3.0 << QStringLiteral("Недостатньо залишку. Доступно: 3");
        QTest::newRow("half") << shortCode << 2.5 << QStringLiteral("Недостатньо залишку. Доступно: 2.5");
        QTest::newRow("three decimals") << shortCode << 0.125 << QStringLiteral("Недостатньо залишку. Доступно: 0.125");
        QTest::newRow("stop list") << QStringLiteral("DISH_STOP_LISTED") << 4.5
                                   << QStringLiteral("Страва потрапила до стоп-листа");
    }

    void availabilityText()
    {
        QFETCH(QString, code);
        QFETCH(double, available);
        QFETCH(QString, text);
        // The exception is filled in by hand, so the wording is checked without a request.
        AvailabilityConflictException e;
        e.code = code;
        e.available = available;
        QCOMPARE(DataManager::availabilityRejectMessage(e), text);
    }

    void settingsLoadThroughTheDataManager()
    {
        // Settings are held for the whole process, so each part of the test starts with a reset
        // and names its source again.
        SettingsManager::resetForTest();
        SettingsManager::setSource(&DataManager::loadSettingsText);
        QVERIFY(test::waitFor(SettingsManager::load()));
        QVERIFY(!SettingsManager::settings().isEmpty());
        // A successful load leaves this text in the preferences; the next part has no server and
        // must answer from it.
        const QString stored = Prefs::getString(PrefKeys::settings);
        QVERIFY(!stored.isEmpty());

        // Without a server the stored copy answers; without either the load fails and defaults rule.
        SettingsManager::resetForTest();
        SettingsManager::setSource(&DataManager::loadSettingsText);
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(test::waitFor(SettingsManager::load()));
        QCOMPARE(SettingsManager::settings().size(), SettingsManager::parseList(stored).size());

        SettingsManager::resetForTest();
        SettingsManager::setSource(&DataManager::loadSettingsText);
        Prefs::saveString(PrefKeys::settings, QString());
        // With neither server nor stored copy the load answers false and the list is empty, but
        // the questions about single settings still get a default answer: a table number must be
        // chosen.
        QVERIFY(!test::waitFor(SettingsManager::load()));
        QVERIFY(SettingsManager::settings().isEmpty());
        QVERIFY(SettingsManager().needChooseTableNumber());
        SettingsManager::resetForTest();
    }

    void cashDateWithoutServerOrCopyIsTheEpoch()
    {
        Prefs::saveString(PrefKeys::cashDate, QString());
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        // Neither source has a date, and the call still answers instead of throwing: a date at 0
        // ms, with the flag telling that the server was not reached.
        const auto cash = test::waitFor(DataManager().getCashDateAndConnection());
        QVERIFY(!cash.alive);
        QCOMPARE(cash.date.toMSecsSinceEpoch(), 0);
    }
};

// Sockets, timers and the coroutines need an event loop but no window system.
QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_data_manager.moc"
