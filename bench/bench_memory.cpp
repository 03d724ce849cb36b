// The terminal's resident size on a big restaurant and over a long shift. It loads a 20,000-node
// menu (stored, parsed into the shared catalog, every dish known to the photo store), 500 open orders
// (both caches, the decoded documents, a card each on the tables screen) and then plays a 12-hour
// shift in fast motion: every hour 100 orders open and close, 3,000 live events arrive (revisions,
// this terminal's mutations, log lines) and the floor is refreshed and its caches rewritten 12 times. The resident size
// is read from /proc after returning freed memory to the system, so it counts what is still held.
//
// Usage: bench_memory
// Prints the figures with their goals (under 150 MB loaded; under 5 MB resident growth from the
// first hour to the twelfth; under 1 MB growth of what the heap holds in use) and PASS or MISS.

#include "busy_floor.h"
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/process_heap.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "data/photo_store.h"
#include "generated_menu.h"
#include "model/mutation_tracker.h"
#include "model/revision_store.h"
#include "platform/json.h"
#include "ui/order/menu_catalog.h"
#include "ui/tables/cached_documents.h"
#include "ui/tables/tables_order_view.h"
#include "ui/tables/tables_rules.h"

#include "../tests/support/fake_platform.h"
#include "../tests/support/process_memory.h"
#include "../tests/support/wait_for.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>

using namespace zarn;
using namespace zarn::bench;

namespace {

// One line of /proc/self/status in MB, -1 where there is none.
double statusMb(const char* key)
{
    const qint64 kib = test::statusKiB(key);
    return kib < 0 ? -1 : static_cast<double>(kib) / 1024.0;
}

// What the program's live allocations hold, big blocks included.
double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMb()
{
    malloc_trim(0);
    return statusMb("VmRSS");
}

// The floor with `opened` orders opened since the start: the oldest close as new ones open.
void refreshFloor(TablesOrderView& view, int opened)
{
    Json list = Json::array();
    Json docs = Json::array();
    for (int n = opened; n < opened + kOrders; ++n) {
        const OrderDetails o = makeOrder(n);
        list.push_back(o.toOrder().toJson());
        docs.push_back(o.toJson());
    }
    OrderCacheStore::saveOrders(dumpJson(list));
    OrderCacheStore::saveOrderDetails(dumpJson(docs));
    QList<Order> orders;
    for (const Json& j : list)
        orders.append(Order::fromJson(j));
    const QList<OrderDetails>& details = CachedDocuments::current();
    const QList<Order> composed = tables::composeOrderList(std::move(orders), {}, &details, kRounding);
    view.setSections(TablesOrderView::sectionsFor(tables::openOrders(composed), false, {}));
    QCoreApplication::processEvents();
    // The cards of closed orders go when the event loop turns; this loop is not the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    qputenv("ZARN_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tuneHeapForALongShift(); // as the application does when it starts
    test::installFakePlatform();
    test::waitFor(Prefs::init());
    auto logger = initFileLogger();
    OrderCacheStore::init();
    const double started = residentMb();

    const QString menu = QString::fromStdString(menuBytes());
    test::waitFor(MenuStore::save(menu));
    const auto catalog = MenuCatalog::shared(menu);
    PhotoStore::instance().seedFromMenu(*catalog->root());

    TablesOrderView view;
    view.resize(1280, 720);
    view.setColumns(5);
    view.show();
    refreshFloor(view, 0);
    const double loaded = residentMb();

    constexpr int kHours = 12;
    constexpr int kOpenedPerHour = 100;
    constexpr int kEventsPerHour = 3000;
    constexpr int kRefreshesPerHour = 12;
    double afterFirstHour = 0;
    double heapAfterFirstHour = 0;
    // 500 open orders at 100 a hour are all new after five hours: from then on the floor's data has
    // turned over once and the heap's layout is what a whole shift keeps.
    constexpr int kTurnoverHour = kOrders / kOpenedPerHour + 1;
    double afterTurnover = 0;
    int opened = 0;
    qint64 revision = 0;
    for (int hour = 1; hour <= kHours; ++hour) {
        for (int r = 0; r < kRefreshesPerHour; ++r) {
            opened += kOpenedPerHour / kRefreshesPerHour + (r < kOpenedPerHour % kRefreshesPerHour ? 1 : 0);
            refreshFloor(view, opened);
            for (int e = 0; e < kEventsPerHour / kRefreshesPerHour; ++e) {
                ++revision;
                RevisionStore::instance().markApplied(1000 + opened + e % kOrders, revision);
                MutationTracker::instance().registerMine(QStringLiteral("mutation-%1").arg(revision));
                log(QStringLiteral("OrderSocket emit: UPDATED id:%1 rev:%2")
                        .arg(1000 + opened + e % kOrders)
                        .arg(revision));
            }
            QCoreApplication::processEvents();
        }
        const double now = residentMb();
        // What the heap holds, beside what the process holds: a slope in the first is kept data,
        // in the second alone the allocator's own.
        const double heap = heapInUseMb();
        std::printf("hour %2d: %.1f MB resident (%.1f anonymous, %.1f files), %.1f MB in use on the heap\n", hour, now,
                    statusMb("RssAnon"), statusMb("RssFile"), heap);
        if (hour == 1) {
            afterFirstHour = now;
            heapAfterFirstHour = heap;
        }
        if (hour == kTurnoverHour) afterTurnover = now;
    }
    OrderCacheStore::flush();
    const double afterShift = residentMb();

    std::printf("resident size: %.1f MB at start, %.1f MB with a 20,000-node menu and 500 orders, %.1f MB after the "
                "first hour, %.1f MB after %d hours (%d orders opened)\n",
                started, loaded, afterFirstHour, afterShift, kHours, opened);
    std::printf("after the open orders turned over once (hour %d) to the last hour: %+.1f MB resident\n",
                kTurnoverHour, afterShift - afterTurnover);
    std::printf("FIGURE memory: %.1f MB resident with a 20,000-node menu and 500 open orders (goal < 150 MB): %s\n",
                loaded, loaded < 150.0 ? "PASS" : "MISS");
    const double growth = afterShift - afterFirstHour;
    std::printf(
        "FIGURE memory growth over a 12-hour shift: %+.1f MB from the first hour to the last (goal < 5 MB): %s\n",
        growth, growth < 5.0 ? "PASS" : "MISS");
    // Resident size can grow while the live data does not: the allocator's pages each keep a few
    // long-lived blocks. This one says whether anything is kept per event.
    const double heapGrowth = heapInUseMb() - heapAfterFirstHour;
    std::printf("FIGURE heap in use over a 12-hour shift: %+.1f MB from the first hour to the last (goal < 1 MB): %s\n",
                heapGrowth, heapGrowth < 1.0 ? "PASS" : "MISS");
    return 0;
}
