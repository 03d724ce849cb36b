// How long the screen can stall on a busy floor: a 1 ms timer runs on the UI thread while, for
// three seconds, the open tables screen refreshes 500 orders whose documents changed, the order
// caches are saved and written, a waiter's order and draft are saved and the log takes bursts of lines. The longest gap between
// two ticks of the timer is the longest time the screen could not answer a tap.
//
// Usage: bench_ui_stall
// Prints the figure with its goal (no gap over 16 ms) and PASS or MISS.

#include "busy_floor.h"
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_repository.h"
#include "ui/tables/cached_documents.h"
#include "ui/tables/tables_order_view.h"
#include "ui/tables/tables_rules.h"

#include "../tests/support/fake_platform.h"
#include "../tests/support/wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace zarn;
using namespace zarn::bench;

namespace {

struct Floor
{
    QList<Order> orders;
    QList<OrderDetails> details;
};

// The floor after `round` live changes: one order gains a line each time, as a waiter's save does.
Floor floorAt(int round)
{
    Floor f;
    for (int n = 0; n < kOrders; ++n) {
        OrderDetails o = makeOrder(n);
        if (n == round % kOrders) o.comment = QStringLiteral("змінено %1").arg(round);
        f.orders.append(o.toOrder());
        f.details.append(o);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    qputenv("ZARN_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::installFakePlatform();
    test::waitFor(Prefs::init());
    auto logger = initFileLogger();
    OrderCacheStore::init();
    // The cache files are written 100 ms after a change instead of 500, so that the writes fall
    // between the rounds, which come every 150 ms; each write does the same work.
    OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(100));

    constexpr int kRounds = 6;
    std::vector<Floor> floors;
    for (int round = 0; round < kRounds; ++round)
        floors.push_back(floorAt(round));

    TablesOrderView view;
    view.resize(1280, 720);
    view.setColumns(5);
    view.show();
    // The screen as a waiter finds it after signing in: its 500 cards made and shown once. Making
    // them is the screen opening, not a refresh, and is printed on its own.
    QElapsedTimer firstShow;
    firstShow.start();
    {
        const Floor& f = floors.back();
        const QList<Order> composed = tables::composeOrderList(QList<Order>(f.orders), {}, &f.details, kRounding);
        view.setSections(TablesOrderView::sectionsFor(tables::openOrders(composed), false, {}));
        QCoreApplication::processEvents();
    }
    const double firstShowMs = static_cast<double>(firstShow.nsecsElapsed()) / 1e6;

    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 longest = 0;
    QString during = QStringLiteral("nothing");
    QString now = QStringLiteral("start");
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 t = clock.nsecsElapsed();
        if (last >= 0 && t - last > longest) {
            longest = t - last;
            during = now;
        }
        last = t;
    });
    tick.start();

    // Each step is what one event of the terminal does; the timer runs between them.
    int round = 0;
    bool stepping = false;
    const auto step = [&]() {
        if (stepping) return; // a step waits on a pool thread; the next one comes after it
        stepping = true;
        const Floor& f = floors[static_cast<std::size_t>(round % kRounds)];
        now = QStringLiteral("saving the order caches");
        // The fetched lists stored for the caches, as the data manager does with each answer.
        test::waitFor(OrderCacheStore::saveOrderList(f.orders));
        test::waitFor(OrderCacheStore::saveOrderDetailsList(f.details));
        QCoreApplication::processEvents();

        now = QStringLiteral("refreshing 500 orders: decoding the list");
        QList<Order> orders = test::waitFor(DataManager().getOrders(true));
        QCoreApplication::processEvents();
        now = QStringLiteral("refreshing 500 orders: decoding the documents");
        test::waitFor(CachedDocuments::prepare()); // as the tables screen does before it reconciles
        const QList<OrderDetails>& details = CachedDocuments::current();
        QCoreApplication::processEvents();
        now = QStringLiteral("refreshing 500 orders: composing");
        const QList<Order> composed = tables::composeOrderList(std::move(orders), {}, &details, kRounding);
        QCoreApplication::processEvents();
        now = QStringLiteral("refreshing 500 orders: the cards");
        view.setSections(TablesOrderView::sectionsFor(tables::openOrders(composed), false, {}));
        QCoreApplication::processEvents();

        now = QStringLiteral("saving an order: its document into the cache");
        OrderDetails saved = details.value((round * 7 + 3) % kOrders);
        saved.comment = QStringLiteral("збережено %1").arg(round);
        DataManager::addToOrderDetailsLocalList(saved); // as a confirmed save does
        QCoreApplication::processEvents();
        now = QStringLiteral("back on the tables: the documents after the save");
        test::waitFor(CachedDocuments::prepare());
        QCoreApplication::processEvents();

        now = QStringLiteral("saving a draft");
        OrderRepository::instance().scheduleDraftSave(details.value(round % kOrders), 1 + round % 4);
        QCoreApplication::processEvents();

        now = QStringLiteral("logging");
        for (int i = 0; i < 300; ++i)
            log(QStringLiteral("OrderSocket emit: UPDATED id:%1 rev:%2").arg(1000 + i).arg(round));
        now = QStringLiteral("idle");
        ++round;
        stepping = false;
    };
    QTimer work;
    work.setInterval(150);
    QObject::connect(&work, &QTimer::timeout, step);
    work.start();
    QTimer::singleShot(3000, &app, [&app] { app.quit(); });
    QApplication::exec();
    tick.stop();

    const double ms = static_cast<double>(longest) / 1e6;
    std::printf("longest gap of the 1 ms timer: %.1f ms, while %s (%d rounds of refresh, cache save, draft, log)\n", ms,
                during.toUtf8().constData(), round);
    std::printf("opening the screen with 500 orders (making and showing their cards, once): %.1f ms\n", firstShowMs);
    std::printf("FIGURE UI stall: longest gap %.1f ms on a busy floor (goal <= 16 ms): %s\n", ms,
                ms <= 16.0 ? "PASS" : "MISS");
    OrderCacheStore::flush();
    return 0;
}
