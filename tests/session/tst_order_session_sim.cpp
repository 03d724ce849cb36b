#include "core/event_log.h"
#include "core/prefs.h"
#include "data/deferred_release_scheduler.h"
#include "data/order_merge_summary.h"
#include "data/order_session.h"
#include "model/mutation_tracker.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "platform/errors.h"
#include "support/fake_platform.h"
#include "support/menu_fixtures.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;
using test::SimulatorLauncher;

// Two terminals on one order, the second played by the simulator: the session follows the
// other terminal's changes over the live channel while keeping this waiter's edits.
class TestOrderSessionSim : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_;
    std::unique_ptr<test::TempDataDir> dir_;
    OrderTable table_;
    MenuDish dish_;
    MenuDish otherDish_;
    MenuDish bottle_; // sold with an excise stamp per bottle
    Employee me_;
    int stamps_ = 0;

    OrderSession& session() { return OrderSession::instance(); }

    OrderDetails savedOrder()
    {
        OrderDetails order = OrderDetails::createNew();
        order.table = table_;
        order.numberOfClients = 2;
        order.employee = me_;
        OrderDish line = OrderDish::fromMenuDish(dish_, 1);
        line.orderOfSubmission = 1;
        order.dishes.append(line);
        ApiWrapper api;
        return test::waitFor(api.createOrder(order, QStringLiteral("create-%1").arg(order.guid)));
    }

    // An order with one line sent at once and one kept back from the kitchen.
    OrderDetails savedOrderWithDeferredLine(QString& deferredIdentifier)
    {
        OrderDetails order = OrderDetails::createNew();
        order.table = table_;
        order.numberOfClients = 2;
        order.employee = me_;
        OrderDish sent = OrderDish::fromMenuDish(dish_, 1);
        sent.orderOfSubmission = 1;
        OrderDish held = OrderDish::fromMenuDish(dish_, 2);
        held.orderOfSubmission = 0;
        deferredIdentifier = held.guidIdentifier;
        order.dishes = {sent, held};
        ApiWrapper api;
        return test::waitFor(api.createOrder(order, QStringLiteral("create-%1").arg(order.guid)));
    }

    static const OrderDish* lineOf(const OrderDetails& order, const QString& identifier)
    {
        for (const OrderDish& d : order.dishes) {
            if (d.guidIdentifier == identifier) return &d;
        }
        return nullptr;
    }

    static QString describe(const SaveResult& result)
    {
        QString text = QStringLiteral("outcome %1").arg(static_cast<int>(result.outcome));
        if (!result.error) return text;
        try {
            std::rethrow_exception(result.error);
        } catch (const std::exception& e) {
            return text + QStringLiteral(": ") + errorText(e);
        }
        return text;
    }

    // A stamp no order of this run has used: four letters and six digits.
    QString freshStamp() { return QStringLiteral("SESS%1").arg(++stamps_, 6, 10, QLatin1Char('0')); }

    QList<QJsonObject> kitchenTickets(qint64 orderId)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : sim_.control().printJobs()) {
            const QJsonObject job = v.toObject();
            if (job.value(QStringLiteral("type")).toString() == QLatin1String("ONCOMING") &&
                job.value(QStringLiteral("orderId")).toInteger() == orderId)
                out.append(job);
        }
        return out;
    }

    void openDirty(const OrderDetails& order)
    {
        QVERIFY(session().openExisting(order, me_));
        OrderDish local = OrderDish::fromMenuDish(otherDish_, 2);
        local.orderOfSubmission = 1;
        session().activeOrder()->dishes.append(local);
        session().markDirty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, sim_.baseUrl());
        QVERIFY(test::waitFor(ApiWrapper().registerDevice(sim_.registrationKey())));
        QVERIFY(test::waitFor(AuthManager::instance().login(sim_.pinFor(QStringLiteral("WAITER")))));
        ApiWrapper api;
        me_ = test::waitFor(api.getCurrentEmployee());
        table_ = test::waitFor(api.getTables()).first();
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        dish_ = test::findDish(*menu, 0)->toMenuDish();
        otherDish_ = test::findDish(*menu, 1)->toMenuDish();
        for (int i = 0; const MenuItem* node = test::findDish(*menu, i); ++i) {
            const auto& traits = node->productCharacteristicsDTO;
            if (traits && traits->isExcise.value_or(false) && traits->requestExciseMarkBarcode.value_or(false) &&
                node->children.empty()) {
                bottle_ = node->toMenuDish();
                break;
            }
        }
        QVERIFY(!bottle_.guidNomenclature.isEmpty());

        auto& socket = OrderSocketService::instance();
        socket.setTimingForTest(300, 5000);
        QSignalSpy connected(&socket, &OrderSocketService::orderEvent);
        socket.startSession(TokenStore::access());
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty(), 5000);
    }

    void init() { session().resetForTest(); }

    void cleanupTestCase()
    {
        session().resetForTest();
        OrderSocketService::instance().resetForTest();
        Prefs::resetForTest();
    }

    void ownSaveEchoIsNotReconciled()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        QSignalSpy changes(&session(), &OrderSession::changed);
        const SaveResult result = test::waitFor(session().save(false, true));
        QCOMPARE(result.outcome, SaveOutcome::sentOnline);
        // Let the echo arrive: it is this terminal's own, so no reconcile starts.
        QTest::qWait(500);
        const QStringList lines = EventLog::instance().bufferedLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) {
            return l.contains(QStringLiteral("OrderSession: WS updated")) && l.contains(QStringLiteral("mine=true"));
        }));
        QVERIFY(!session().isReconciling());
        QCOMPARE(session().active()->dishes.size(), 2);
    }

    void foreignChangeIsMergedIntoTheEdits()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        const SimulatorLauncher::Reply changed =
            sim_.control().post(QStringLiteral("orders/%1/change").arg(order.id),
                                {{QStringLiteral("comment"), QStringLiteral("за вікном")}});
        QCOMPARE(changed.status, 200);
        // QTRY_* evaluates its expression more than once, so wait on a state without side effects.
        QTRY_COMPARE_WITH_TIMEOUT(session().active()->comment, std::optional<QString>(QStringLiteral("за вікном")),
                                  5000);
        QTRY_VERIFY(!session().isReconciling());
        QVERIFY(session().consumeMergeNotice());
        QCOMPARE(session().active()->dishes.size(), 2); // the waiter's new line is still there
        QVERIFY(session().isDirty());
        // The merged order saves with the server's version.
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        QCOMPARE(test::waitFor(ApiWrapper().getOrderDetails(order.id)).dishes.size(), 2);
    }

    void lineReleasedToTheKitchenElsewhereStaysReleasedAfterTheNextSave()
    {
        QString held;
        const OrderDetails order = savedOrderWithDeferredLine(held);
        QVERIFY(lineOf(order, held));
        QCOMPARE(lineOf(order, held)->orderOfSubmission, 0.0);
        openDirty(order); // the waiter adds a line and has not saved yet

        DeferredReleaseScheduler scheduler;
        QVERIFY(test::waitFor(scheduler.releaseNow({held}, order.id)));
        const OrderDetails released = test::waitFor(ApiWrapper().getOrderDetails(order.id));
        QCOMPARE(lineOf(released, held)->orderOfSubmission, 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!session().isReconciling() && session().active()->version == released.version, 5000);
        QVERIFY(session().isDirty());

        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        const OrderDetails stored = test::waitFor(ApiWrapper().getOrderDetails(order.id));
        QCOMPARE(stored.dishes.size(), 3); // the waiter's line arrived
        QVERIFY(lineOf(stored, held));
        QCOMPARE(lineOf(stored, held)->orderOfSubmission, 1.0);
        QVERIFY(lineOf(stored, held)->printed);
    }

    void printedElsewhereLocksWithTheServersVersion()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/print-precheck").arg(order.id)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(session().active()->isPrinted.value_or(false), 5000);
        QVERIFY(session().consumePrecheckLock());
        QVERIFY(!session().isDirty());
        QVERIFY(session().active()->isPrinted.value_or(false));
        QCOMPARE(session().active()->dishes.size(), 1);
    }

    // Another terminal deleted a saved line with a reason while this waiter was adding one: the
    // merge keeps the waiter's new line, leaves the deleted one deleted and says so.
    void lineDeletedElsewhereIsNotBroughtBackBySave()
    {
        const OrderDetails order = savedOrder();
        const QString gone = order.dishes.first().guidIdentifier;
        openDirty(order);
        const QString mine = session().active()->dishes.last().guidIdentifier;
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("orders/%1/change").arg(order.id), {{QStringLiteral("removeLine"), gone}})
                     .status,
                 200);
        QTRY_VERIFY_WITH_TIMEOUT(!lineOf(*session().active(), gone), 5000);
        QTRY_VERIFY(!session().isReconciling());
        QVERIFY(session().consumeMergeNotice());
        const OrderMergeSummary summary = session().consumeMergeSummary();
        QCOMPARE(summary.removed.size(), 1);
        QVERIFY(lineOf(*session().active(), mine));

        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        const OrderDetails stored = test::waitFor(ApiWrapper().getOrderDetails(order.id));
        QVERIFY(!lineOf(stored, gone));
        QVERIFY(lineOf(stored, mine));
    }

    // The order was deleted while the live channel was away, so no event told the session: the save
    // is refused as deleted, and that is the deleted conflict, which offers "Зберегти як нове".
    void saveRefusedAsDeletedOpensTheDeletedConflict()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        session().stopWatching();
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/delete").arg(order.id)).status, 200);
        const SaveResult result = test::waitFor(session().save());
        QCOMPARE(result.outcome, SaveOutcome::conflict);
        QCOMPARE(session().remoteConflict(), RemoteConflictKind::deleted);
        session().rebornAsNew();
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        QVERIFY(session().active()->id > 0 && session().active()->id != order.id);
    }

    // The server applied a save but its answer was lost: the echo is this terminal's own (no "someone
    // changed it"), the order is what the server made of the save, and a retry of the unchanged
    // order carries the same mutation id, so nothing is sent twice.
    void lostAnswerToOwnSaveIsRecognisedByItsEcho()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        const QString mine = session().active()->dishes.last().guidIdentifier;
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                                    {QStringLiteral("afterApply"), true},
                                    {QStringLiteral("status"), 502},
                                    {QStringLiteral("times"), 1}});
        const SaveResult lost = test::waitFor(session().save(false, true));
        QCOMPARE(lost.outcome, SaveOutcome::failed);
        const QString mutationId = session().active()->pendingMutationId.value_or(QString());
        QVERIFY(!mutationId.isEmpty());

        // The echo arrives: the session takes the server's version as the save's answer.
        QTRY_VERIFY_WITH_TIMEOUT(!session().isDirty(), 5000);
        QTRY_VERIFY(!session().isReconciling());
        QVERIFY(!session().consumeMergeNotice());
        QVERIFY(lineOf(*session().active(), mine));
        QVERIFY(lineOf(*session().active(), mine)->isSaved);
        const OrderDetails stored = test::waitFor(ApiWrapper().getOrderDetails(order.id));
        QCOMPARE(stored.dishes.size(), 2);
    }

    void retryAfterNoAnswerKeepsTheMutationId()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        session().stopWatching(); // no echo: only the retry can tell
        sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                                    {QStringLiteral("afterApply"), true},
                                    {QStringLiteral("status"), 502},
                                    {QStringLiteral("times"), 1}});
        QCOMPARE(test::waitFor(session().save(false, true)).outcome, SaveOutcome::failed);
        const QString first = session().active()->pendingMutationId.value_or(QString());
        QVERIFY(!first.isEmpty());
        // The same order again: the server recognises the write it applied and answers with it.
        const SaveResult again = test::waitFor(session().save(false, true));
        QCOMPARE(again.outcome, SaveOutcome::sentOnline);
        QVERIFY(!session().consumeMergeNotice());
        QCOMPARE(test::waitFor(ApiWrapper().getOrderDetails(order.id)).dishes.size(), 2);
        // An edit after that is a new write.
        session().markDirty();
        QVERIFY(!session().active()->pendingMutationId.has_value());
    }

    void paidElsewhereGoesOnAsNewWithOnlyTheNewLines()
    {
        // A bottle with its stamp, sent to the kitchen, then paid at the till while the waiter
        // adds another bottle of their own.
        OrderDetails order = OrderDetails::createNew();
        order.table = table_;
        order.numberOfClients = 2;
        order.employee = me_;
        OrderDish sold = OrderDish::fromMenuDish(bottle_, 1);
        sold.orderOfSubmission = 1;
        sold.barcode = QStringLiteral("4820000000017");
        order.dishes = {sold};
        order.orderExciseMarks = {{sold.guidIdentifier, freshStamp()}};
        const OrderDetails saved =
            test::waitFor(ApiWrapper().createOrder(order, QStringLiteral("create-%1").arg(order.guid)));
        QVERIFY(session().openExisting(saved, me_));
        OrderDish mine = OrderDish::fromMenuDish(bottle_, 2);
        mine.orderOfSubmission = 1;
        mine.barcode = QStringLiteral("4820000000017");
        const QString mineStamp = freshStamp();
        session().activeOrder()->dishes.append(mine);
        session().activeOrder()->orderExciseMarks.append({mine.guidIdentifier, mineStamp});
        session().markDirty();
        const OrderDetails edits = *session().active();

        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/close").arg(saved.id)).status, 200);
        // The paid version comes back with its precheck printed; the waiter's edits stay in view
        // while the screen asks what becomes of them.
        QTRY_VERIFY_WITH_TIMEOUT(session().active()->isComplete && session().active()->isPrinted.value_or(false) &&
                                     !session().isReconciling(),
                                 5000);
        QVERIFY(session().isDirty());
        QCOMPARE(session().active()->dishes.size(), edits.dishes.size());
        QVERIFY(lineOf(*session().active(), mine.guidIdentifier));
        session().rebornAsNew(GoneOnServer::closed);
        const SaveResult result = test::waitFor(session().save());
        QVERIFY2(result.outcome == SaveOutcome::sentOnline, qPrintable(describe(result)));
        const qint64 id = session().active()->id;
        QVERIFY(id > 0 && id != saved.id);

        // The new order bills and cooks only the waiter's bottle, with its own stamp.
        const OrderDetails created = test::waitFor(ApiWrapper().getOrderDetails(id));
        QCOMPARE(created.dishes.size(), 1);
        QCOMPARE(created.dishes.first().guidIdentifier, mine.guidIdentifier);
        QCOMPARE(created.orderExciseMarks.size(), 1);
        QCOMPARE(created.orderExciseMarks.first().barcode, mineStamp);
        const QList<QJsonObject> tickets = kitchenTickets(id);
        QCOMPARE(tickets.size(), 1);
        QCOMPARE(tickets.first().value(QStringLiteral("lines")).toArray().size(), 1);
        const OrderDetails paid = test::waitFor(ApiWrapper().getOrderDetails(saved.id));
        QVERIFY(paid.isComplete);
        QCOMPARE(paid.dishes.size(), 1);
    }

    void deletedElsewhereKeepsItsSentLinesSent()
    {
        const OrderDetails order = savedOrder(); // its line went to the kitchen when it was saved
        QVERIFY(order.dishes.first().printed);
        openDirty(order);
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/delete").arg(order.id)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(session().remoteConflict(), RemoteConflictKind::deleted, 5000);
        session().rebornAsNew();
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::sentOnline);
        const qint64 id = session().active()->id;
        QVERIFY(id > 0 && id != order.id);

        const OrderDetails created = test::waitFor(ApiWrapper().getOrderDetails(id));
        QCOMPARE(created.dishes.size(), 2);
        QVERIFY(lineOf(created, order.dishes.first().guidIdentifier));
        QVERIFY(lineOf(created, order.dishes.first().guidIdentifier)->printed);
        // The kitchen gets a ticket for the waiter's new line only: the sent one is not cooked twice.
        const QList<QJsonObject> tickets = kitchenTickets(id);
        QCOMPARE(tickets.size(), 1);
        const QJsonArray lines = tickets.first().value(QStringLiteral("lines")).toArray();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().toObject().value(QStringLiteral("name")).toString(), otherDish_.name);
    }

    void deletedElsewhereIsOfferedAsNew()
    {
        const OrderDetails order = savedOrder();
        openDirty(order);
        QCOMPARE(sim_.control().post(QStringLiteral("orders/%1/delete").arg(order.id)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(session().remoteConflict(), RemoteConflictKind::deleted, 5000);
        QCOMPARE(test::waitFor(session().save()).outcome, SaveOutcome::failed);
        session().rebornAsNew();
        const SaveResult result = test::waitFor(session().save());
        QCOMPARE(result.outcome, SaveOutcome::sentOnline);
        QVERIFY(session().active()->id > 0);
        QVERIFY(session().active()->id != order.id);
    }
};

QTEST_GUILESS_MAIN(TestOrderSessionSim)
#include "tst_order_session_sim.moc"
