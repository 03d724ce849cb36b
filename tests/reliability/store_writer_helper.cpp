// Rewrites one kind of stored work in a loop, through the terminal's own code, until it is killed:
// the fault matrix kills it at moments of its choosing and then checks what the next start finds.
// After each write that has reached the disk it prints "written N" (N counts from 1).
//
// Arguments: KIND ORDER_JSON [WORKSTATION_GUID]
//   queue   the order (comment "gen N") waits in the offline queue: its create gets no answer
//   cache   the order (comment "gen N") is merged into the order-details cache
//   draft   the order (comment "gen N") is the draft of employee 7
//   print   a print request ("gen N") for the order's guid joins the resend queue
// The caller makes the server drop these writes (the network is gone for them).

#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_repository.h"
#include "platform/json.h"
#include "support/fake_platform.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace zarn;

namespace {

void say(qint64 n)
{
    std::printf("written %lld\n", static_cast<long long>(n));
    std::fflush(stdout);
}

bool writeOnce(const QString& kind, OrderDetails order, const QString& workStation, qint64 n)
{
    const QString mark = QStringLiteral("gen %1").arg(n);
    order.comment = mark;
    if (kind == QLatin1String("queue")) {
        DataManager manager;
        const auto answer = test::waitFor(manager.createOrder(order));
        return !answer.has_value() && Prefs::sync();
    }
    if (kind == QLatin1String("cache")) {
        order.id = 1000;
        DataManager::addToOrderDetailsLocalList(order);
        OrderCacheStore::flush();
        return true;
    }
    if (kind == QLatin1String("draft")) {
        return test::waitFor(OrderRepository::instance().flushDraft(order, 7));
    }
    if (kind == QLatin1String("print")) {
        PrintingData data;
        data.workStationGuid = workStation;
        data.orderGuid = order.guid;
        data.typeOfPrint = PrintingData::printMessage;
        data.message = mark;
        DataManager manager;
        return test::waitFor(manager.printOrQueue(data)) == PrintOutcome::queued;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: store_writer_helper KIND ORDER_JSON [WORKSTATION_GUID]\n");
        return 2;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const OrderDetails order = OrderDetails::fromJson(parseJson(file.readAll()));
    test::installFakePlatform();
    test::waitFor(Prefs::init());
    OrderCacheStore::init();
    OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(0));
    for (qint64 n = 1;; ++n) {
        if (!writeOnce(args.at(1), order, args.value(3), n)) {
            std::fprintf(stderr, "write %lld failed\n", static_cast<long long>(n));
            return 1;
        }
        say(n);
    }
}
