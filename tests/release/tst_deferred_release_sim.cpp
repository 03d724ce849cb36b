/*
 * Checks DeferredReleaseScheduler against the back-office simulator, reading the outcome from the
 * server's stored order and its print jobs. initTestCase() enrols the terminal, signs in a waiter
 * and picks the table and dish from which the cases build their orders. A case creates an order,
 * schedules its kept-back line and moves its own clock past the planned time. One case drops
 * requests before the server acts, the other drops answers after it has acted. Either way the
 * first processDue() must keep the job, and the one after clearFaults() must empty the list with
 * the line printed once.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/deferred_release_scheduler.h"
#include "model/menu_item.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "platform/uuid.h"
#include "support/fake_platform.h"
#include "support/menu_fixtures.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// Counts by type because the simulator's list may hold jobs of other types too. A job without a
// type reads as an empty string and is left out.
int oncomingJobs(const QJsonArray& jobs)
{
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const QJsonValue& job) {
        return job.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("ONCOMING");
    }));
}

} // namespace

// A planned release against the back-office simulator: the network is gone at the planned time,
// comes back, and the line reaches the kitchen once.
class TestDeferredReleaseSim : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{SimulatorLauncher::Options{900, 100, 10000, {}, {}, {}}};
    // Held as a member so that the directory lives until the test object goes, after
    // cleanupTestCase() has reset Prefs and the socket service.
    std::unique_ptr<test::TempDataDir> dir_;
    OrderTable table_;
    MenuDish dish_;

    // An order with one line sent at once and one kept back (answered in deferred).
    OrderDetails createWithDeferredLine(OrderDish& deferred)
    {
        OrderDetails draft = OrderDetails::createNew();
        draft.table = table_;
        draft.numberOfClients = 2;
        draft.dishes.append(OrderDish::fromMenuDish(dish_, 1));
        deferred = OrderDish::fromMenuDish(dish_, 2);
        // 0 marks the line as kept back. The release turns it into 1, which is what both cases
        // look for on the server.
        deferred.orderOfSubmission = 0;
        draft.dishes.append(deferred);
        const OrderDetails created = test::waitFor(ApiWrapper().createOrder(draft, platform::newUuid()));
        const auto kept = std::find_if(created.dishes.cbegin(), created.dishes.cend(),
                                       [&](const OrderDish& d) { return d.guidIdentifier == deferred.guidIdentifier; });
        // The empty order is the failure signal: callers check created.id > 0. It covers a line
        // missing from the answer as well as one the server did not keep back, since a release
        // test on either would prove nothing.
        if (kept == created.dishes.cend() || kept->orderOfSubmission != 0) return {};
        return created;
    }

    static double submissionOf(const OrderDetails& order, const QString& identifier)
    {
        for (const auto& d : order.dishes) {
            if (d.guidIdentifier == identifier) return d.orderOfSubmission;
        }
        // -1 is neither 0 (kept back) nor 1 (released), so a line missing from the order fails the
        // comparison with 1.0 and cannot be taken for one that is still waiting.
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        // The address has to be stored before registerDevice(), which is the first request to the
        // simulator, and the login comes after the enrolment.
        Prefs::saveString(PrefKeys::baseUrl, sim_.baseUrl());
        QVERIFY(test::waitFor(ApiWrapper().registerDevice(sim_.registrationKey())));
        QVERIFY(test::waitFor(AuthManager::instance().login(sim_.pinFor(QStringLiteral("WAITER")))));

        ApiWrapper api;
        const auto tables = test::waitFor(api.getTables());
        QVERIFY(!tables.isEmpty());
        table_ = tables.first();
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        const MenuItem* dish = test::findDish(*menu);
        QVERIFY(dish);
        dish_ = dish->toMenuDish();
        OrderSocketService::instance().setTimingForTest(300, 5000);
    }

    // Faults live in the simulator and not in the case, so a rule left by a case that stopped
    // half-way would hit the requests of the next one.
    void init() { sim_.control().clearFaults(); }

    void cleanupTestCase()
    {
        OrderSocketService::instance().resetForTest();
        Prefs::resetForTest();
    }

    void plannedReleaseWaitsForTheNetworkAndGoesOutOnce()
    {
        OrderDish deferred;
        const OrderDetails created = createWithDeferredLine(deferred);
        QVERIFY(created.id > 0);
        ApiWrapper api;

        auto& socket = OrderSocketService::instance();
        QSignalSpy events(&socket, &OrderSocketService::orderEvent);
        socket.startSession(TokenStore::access());
        // Waiting for the first event keeps the release from being announced before the channel
        // listens; the count by mutation id further down depends on it.
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 5000); // connected

        QDateTime now = QDateTime::currentDateTime();
        DeferredReleaseScheduler scheduler;
        // The clock reads now by reference, so assigning to now moves the scheduler's time without
        // any waiting. now is declared before the scheduler and therefore outlives it.
        scheduler.setClock([&now]() { return now; });
        test::waitFor(scheduler.schedule({deferred.guidIdentifier}, created.id, now.addSecs(300)));
        // A copy taken before the failing pass. Comparing it afterwards shows that the retry keeps
        // the same job, mutation id included.
        const DeferredReleaseJob job = scheduler.jobs().first();
        // Taken after the create, so that anything printed for the line sent at once is not
        // counted as the release.
        const int printedBefore = oncomingJobs(sim_.control().printJobs());

        // The planned time comes while the server cannot be reached.
        now = now.addSecs(301);
        // The pattern covers reads as well as saves of the order, so nothing the scheduler asks
        // about it gets through. The clock is now one second past the planned time: 301 against
        // 300.
        QVERIFY(sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/*")},
                                            {QStringLiteral("drop"), true},
                                            {QStringLiteral("times"), -1}}) > 0);
        test::waitFor(scheduler.processDue());
        QCOMPARE(scheduler.jobs().size(), 1);
        QCOMPARE(scheduler.jobs().first(), job);
        QVERIFY(Prefs::getString(PrefKeys::deferredReleaseJobs).contains(job.mutationId));

        // The network is back: the next pass releases it.
        QVERIFY(sim_.control().clearFaults());
        test::waitFor(scheduler.processDue());
        QVERIFY(scheduler.jobs().isEmpty());
        QCOMPARE(Prefs::getString(PrefKeys::deferredReleaseJobs), QStringLiteral("[]"));

        const OrderDetails stored = test::waitFor(api.getOrderDetails(created.id));
        const auto released = std::find_if(stored.dishes.cbegin(), stored.dishes.cend(), [&](const OrderDish& d) {
            return d.guidIdentifier == deferred.guidIdentifier;
        });
        QVERIFY(released != stored.dishes.cend());
        QCOMPARE(released->orderOfSubmission, 1.0);
        QVERIFY(released->printed);
        // One save raises the version by one: an order created at version 1 must be stored at 2. A
        // missing version reads as -1 on the left and fails the check.
        QCOMPARE(stored.version.value_or(-1), created.version.value_or(0) + 1);
        QCOMPARE(oncomingJobs(sim_.control().printJobs()), printedBefore + 1);

        // One change announced, under the job's mutation id; a further pass changes nothing.
        const auto withJobMutation = [&]() {
            // events also holds what came before the release, such as the connected event, so only
            // the job's mutation id is counted. It is a lambda because the waiting macro evaluates
            // it again as events arrive.
            return static_cast<int>(std::count_if(events.cbegin(), events.cend(), [&](const QList<QVariant>& args) {
                return args.first().value<OrderSocketEvent>().mutationId == job.mutationId;
            }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(withJobMutation(), 1, 5000);
        test::waitFor(scheduler.processDue());
        QCOMPARE(test::waitFor(api.getOrderDetails(created.id)).version.value_or(-1), stored.version.value_or(-1));
        QCOMPARE(withJobMutation(), 1);
        socket.stopSession();
    }

    void releaseWhoseAnswerWasLostIsNotSentAgain()
    {
        OrderDish deferred;
        const OrderDetails created = createWithDeferredLine(deferred);
        QVERIFY(created.id > 0);
        QDateTime now = QDateTime::currentDateTime();
        DeferredReleaseScheduler scheduler;
        scheduler.setClock([&now]() { return now; });
        test::waitFor(scheduler.schedule({deferred.guidIdentifier}, created.id, now.addSecs(60)));
        const int printedBefore = oncomingJobs(sim_.control().printJobs());
        now = now.addSecs(61);

        // The server applies the release but the answer never arrives.
        QVERIFY(sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("order/update")},
                                            {QStringLiteral("drop"), true},
                                            {QStringLiteral("afterApply"), true},
                                            {QStringLiteral("times"), 3}}) > 0);
        // The line is released on the server by now, but the scheduler has no answer to show it,
        // so the job must stay.
        test::waitFor(scheduler.processDue());
        QCOMPARE(scheduler.jobs().size(), 1);
        QVERIFY(sim_.control().clearFaults());

        // The next pass sees the line already released and lets the job go without another save.
        test::waitFor(scheduler.processDue());
        QVERIFY(scheduler.jobs().isEmpty());
        const OrderDetails stored = test::waitFor(ApiWrapper().getOrderDetails(created.id));
        QCOMPARE(submissionOf(stored, deferred.guidIdentifier), 1.0);
        // A second save would make this version two higher than the created one, even if the line
        // itself looked the same.
        QCOMPARE(stored.version.value_or(-1), created.version.value_or(0) + 1);
        QCOMPARE(oncomingJobs(sim_.control().printJobs()), printedBefore + 1);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDeferredReleaseSim)
#include "tst_deferred_release_sim.moc"
