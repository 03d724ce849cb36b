// Cost of the domain model over plain JSON parsing: each figure is printed beside a plain
// nlohmann::ordered_json parse of the same bytes, so the model's overhead reads as a ratio.
// Inputs are generated here: 1,000 orders of 20 lines, a menu of 10,000 items.

#include "model/menu_item.h"
#include "model/order_amounts.h"
#include "model/order_details.h"
#include "model/server_records.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zarn;

namespace {

// Builds a fixed set of orders and a menu once, keeps them as JSON text and as model objects, and
// times reading, writing and amount calculation on them. The benchmark functions take their data
// from the one Inputs object behind inputs(), so a model run and its baseline work on the same
// orders or menu. RatioReporter stores each run's time under the benchmark's name, and once the
// runs are over printRatios divides model time by raw parse time. Its table finds the runs by
// function name, so renaming a function without its table entry silently drops that row.
constexpr int kOrders = 1000;
constexpr int kLinesPerOrder = 20;
constexpr int kMenuGroups = 100;
constexpr int kItemsPerGroup = 99; // 100 groups + 9,900 items = 10,000 nodes

// Zero-pads the numbers to fixed widths, so ids of one prefix keep the same length: id("line", 12,
// 3) gives line-00000012-0003-4000-8000-000000001203, the last group being 12 * 100 + 3.
QString id(const char* prefix, int a, int b = 0)
{
    return QStringLiteral("%1-%2-%3-4000-8000-%4")
        .arg(QString::fromLatin1(prefix))
        .arg(a, 8, 10, QLatin1Char('0'))
        .arg(b, 4, 10, QLatin1Char('0'))
        .arg(a * 100 + b, 12, 10, QLatin1Char('0'));
}

// Everything but the line and modifier identifiers depends on index alone, so all orders list the
// same dishes while their lines stay distinct.
OrderDish makeLine(int order, int index)
{
    OrderDish d;
    d.name = QStringLiteral("Вареники з картоплею №%1").arg(index);
    d.guid = id("menu", index);
    d.guidNomenclature = id("nom", index);
    d.guidIdentifier = id("line", order, index);
    d.quantity = 1 + index % 3;
    d.price = 45.5 + index;
    // For index 4 the quantity is 1 + 4 % 3 = 2 and the price 49.5, so the sum is 99.
    d.sum = d.price * d.quantity;
    d.orderOfSubmission = 1 + index % 2;
    d.clientsNumber = 1 + index % 4;
    d.comment = index % 5 == 0 ? QStringLiteral("без цибулі") : QString();
    d.printed = index % 2 == 0;
    d.isPiece = true;
    d.measure = QStringLiteral("порц");
    d.submittedAt = QStringLiteral("2026-12-14T19:07:00");
    if (index % 4 == 0) {
        OrderDish m;
        m.kind = DishKind::modifier;
        m.name = QStringLiteral("Сметана");
        m.guid = id("menu-m", index);
        m.guidNomenclature = id("nom-m", index);
        m.guidIdentifier = id("mod", order, index);
        // Ties the modifier to its line, so the line's guidIdentifier has to be set before this
        // point.
        m.guidOwner = d.guidIdentifier;
        m.quantity = 1;
        m.price = 10;
        m.sum = 10;
        m.orderOfSubmission = 1;
        m.clientsNumber = d.clientsNumber;
        m.measure = QStringLiteral("шт");
        d.modifiers.push_back(m);
    }
    return d;
}

// The result depends on n alone, which keeps the input the same from one run of the program to the
// next.
OrderDetails makeOrder(int n)
{
    OrderDetails o;
    o.id = 1000 + n;
    o.number = QStringLiteral("А-%1").arg(n);
    o.guid = id("order", n);
    o.guidClient = id("client", n);
    o.createdDate = QStringLiteral("2026-12-14T18:30:00");
    o.numberOfClients = 4;
    o.table = OrderTable{3, QStringLiteral("Стіл 5"), QStringLiteral("tbl"), 5, QStringLiteral("mode"), 1};
    o.employee =
        Employee{7, QStringLiteral("Оксана"), QStringLiteral("emp"), 70, QStringLiteral("WAITER"), {}, Json::object()};
    o.servicePercent = 10;
    o.version = n;
    for (int i = 0; i < kLinesPerOrder; ++i)
        o.dishes.append(makeLine(n, i));
    // Has to follow the loop, because the subtotal is taken from the lines just appended.
    o.sum = money::fromKopecks(orderLinesSubtotalKopecks(o));
    return o;
}

Json makeMenu()
{
    Json groups = Json::array();
    for (int g = 0; g < kMenuGroups; ++g) {
        Json items = Json::array();
        for (int i = 0; i < kItemsPerGroup; ++i) {
            // Numbers the items across all groups, 0 to 9,899, so that no two share a guid.
            const int n = g * kItemsPerGroup + i;
            // The multiplication scatters the names so they do not arrive sorted: n = 1 gives
            // 7919, n = 2 gives 15838 - 10007 = 5831. Both factors are prime and n stays below
            // 10007, so no name repeats. Prices run from 20 to 319 and start over every 300 items.
            items.push_back(Json{{"name", QStringLiteral("Страва %1").arg((n * 7919) % 10007)},
                                 {"price", 20.0 + n % 300},
                                 {"guid", id("menu", n)},
                                 {"guidNomenclature", id("nom", n)},
                                 {"isGroup", false},
                                 {"children", Json::array()},
                                 {"nomenclatureModifiers", Json::array()},
                                 {"nomenclatureConditions", Json::array()},
                                 {"productCharacteristicsDTO", Json{{"isPiece", true}, {"measure", "шт"}}},
                                 {"photoHash", nullptr}});
        }
        // Group names count down from 100 to 1, against the order of their guids. The items are
        // moved, not copied; the next pass starts with a new array.
        groups.push_back(Json{{"name", QStringLiteral("Група %1").arg(kMenuGroups - g)},
                              {"guid", id("group", g)},
                              {"guidNomenclature", id("gnom", g)},
                              {"isGroup", true},
                              {"children", std::move(items)}});
    }
    // The root comes on top of the groups and items counted above.
    return Json{{"name", "Меню"}, {"guid", "root"}, {"guidNomenclature", "root"}, {"children", std::move(groups)}};
}

// Element n of orders, orderList and serverList is the same order in three forms: the write and
// amount benchmarks start from the objects, the read benchmarks from the text.
struct Inputs
{
    std::string orderList;  // local form, as in the order-details cache
    std::string serverList; // the server's records of the same orders
    std::string menu;
    QList<OrderDetails> orders;
};

const Inputs& inputs()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The benchmarks call inputs() before their timed loop, which keeps the building out of the
    // figures.
    static const Inputs in = [] {
        Inputs i;
        Json local = Json::array();
        Json server = Json::array();
        for (int n = 0; n < kOrders; ++n) {
            i.orders.append(makeOrder(n));
            local.push_back(i.orders.back().toJson());
            server.push_back(OrderDetailsApi::fromOrderDetails(i.orders.back()).toJson());
        }
        i.orderList = local.dump();
        i.serverList = server.dump();
        i.menu = makeMenu().dump();
        return i;
    }();
    return in;
}

// Gives the library the total for its bytes-per-second column. It is called after the loop, when
// the iteration count is final.
void setBytes(benchmark::State& state, const std::string& bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_OrderList_parse_raw(benchmark::State& state)
{
    const std::string& bytes = inputs().orderList;
    // The parsed tree is a temporary, so freeing it is part of the baseline's time too.
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
    setBytes(state, bytes);
}

void BM_OrderList_read_model(benchmark::State& state)
{
    const std::string& bytes = inputs().orderList;
    for (auto _ : state) {
        // The parse is timed along with the decoding, as in the baseline, so a ratio of 1.4 means
        // the model adds 40 % to a plain parse.
        const Json json = Json::parse(bytes);
        QList<OrderDetails> orders;
        // Sized up front so that regrowing the list does not count as model cost.
        orders.reserve(static_cast<qsizetype>(json.size()));
        for (const Json& o : json)
            orders.append(OrderDetails::fromJson(o));
        benchmark::DoNotOptimize(orders);
    }
    setBytes(state, bytes);
}

// Times building the tree and dumping it, with no parse in the loop, so its ratio to the raw parse
// can fall below 1.
void BM_OrderList_write_model(benchmark::State& state)
{
    const QList<OrderDetails>& orders = inputs().orders;
    for (auto _ : state) {
        Json json = Json::array();
        for (const OrderDetails& o : orders)
            json.push_back(o.toJson());
        benchmark::DoNotOptimize(json.dump());
    }
    // The cached text came from the same toJson and dump steps, so its size stands for what one
    // iteration writes.
    setBytes(state, inputs().orderList);
}

void BM_ServerList_parse_raw(benchmark::State& state)
{
    const std::string& bytes = inputs().serverList;
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
    setBytes(state, bytes);
}

void BM_ServerList_toOrderDetails_model(benchmark::State& state)
{
    const std::string& bytes = inputs().serverList;
    for (auto _ : state) {
        const Json json = Json::parse(bytes);
        QList<OrderDetails> orders;
        orders.reserve(static_cast<qsizetype>(json.size()));
        // Each record goes through two conversions, JSON to server record and server record to
        // document, and both are timed.
        for (const Json& o : json)
            orders.append(OrderDetailsApi::fromJson(o).toOrderDetails());
        benchmark::DoNotOptimize(orders);
    }
    setBytes(state, bytes);
}

void BM_ServerList_fromOrderDetails_model(benchmark::State& state)
{
    const QList<OrderDetails>& orders = inputs().orders;
    for (auto _ : state) {
        Json json = Json::array();
        for (const OrderDetails& o : orders)
            json.push_back(OrderDetailsApi::fromOrderDetails(o).toJson());
        benchmark::DoNotOptimize(json.dump());
    }
    setBytes(state, inputs().serverList);
}

void BM_Menu_parse_raw(benchmark::State& state)
{
    const std::string& bytes = inputs().menu;
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
    setBytes(state, bytes);
}

void BM_Menu_read_model(benchmark::State& state)
{
    const std::string& bytes = inputs().menu;
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuItem::fromJson(Json::parse(bytes)));
    setBytes(state, bytes);
}

void BM_Menu_write_model(benchmark::State& state)
{
    // Parsed once outside the loop, so only the writing is timed.
    const auto menu = MenuItem::fromJson(Json::parse(inputs().menu));
    for (auto _ : state)
        benchmark::DoNotOptimize(menu->toJson().dump());
    setBytes(state, inputs().menu);
}

// No JSON is touched in the loop. Adding up the totals makes the result depend on every order, so
// the compiler cannot drop any calculation.
void BM_Amounts_model(benchmark::State& state)
{
    const QList<OrderDetails>& orders = inputs().orders;
    for (auto _ : state) {
        qint64 total = 0;
        for (const OrderDetails& o : orders) {
            total += calculateOrderAmounts(o, service_rounding::roundTenths, true).totalKopecks();
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_Amounts_reconcile_model(benchmark::State& state)
{
    const QList<OrderDetails>& orders = inputs().orders;
    QList<Order> summaries;
    for (const OrderDetails& o : orders)
        summaries.append(o.toOrder());
    for (auto _ : state) {
        // The reconciling works on this list in place, so each iteration starts again from the
        // untouched summaries. QList shares its data until one side is written to, so the real
        // copying falls inside the timed call.
        QList<Order> copy = summaries;
        reconcileOrderSummaryAmounts(copy, orders, service_rounding::roundTenths);
        benchmark::DoNotOptimize(copy);
    }
}

// The unit matters beyond the display: the adjusted times RatioReporter stores are in it, and
// printRatios heads its columns with ms. A different unit on one benchmark would falsify its
// ratio.
BENCHMARK(BM_OrderList_parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderList_read_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderList_write_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerList_parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerList_toOrderDetails_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerList_fromOrderDetails_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu_parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu_read_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu_write_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amounts_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amounts_reconcile_model)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration (steadier than wall time on a shared machine) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Leaves out aggregates such as mean or median, and failed runs. If a name is reported
            // again, the later time replaces the earlier one.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        // The base class prints the usual console table; without this call only the ratios would
        // appear.
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        struct Pair
        {
            const char* what;
            const char* model;
            const char* raw;
        };
        // The two amounts rows have no JSON counterpart, so the order list parse serves them as a
        // yardstick.
        const Pair pairs[] = {
            {"order list read (1,000 x 20 lines)", "BM_OrderList_read_model", "BM_OrderList_parse_raw"},
            {"order list write", "BM_OrderList_write_model", "BM_OrderList_parse_raw"},
            {"server records -> documents", "BM_ServerList_toOrderDetails_model", "BM_ServerList_parse_raw"},
            {"documents -> server records", "BM_ServerList_fromOrderDetails_model", "BM_ServerList_parse_raw"},
            {"menu read (10,000 items)", "BM_Menu_read_model", "BM_Menu_parse_raw"},
            {"menu write", "BM_Menu_write_model", "BM_Menu_parse_raw"},
            {"amounts of 1,000 orders", "BM_Amounts_model", "BM_OrderList_parse_raw"},
            {"reconcile 1,000 summaries", "BM_Amounts_reconcile_model", "BM_OrderList_parse_raw"},
        };
        std::printf("\n%-38s %12s %12s %8s\n", "model / plain ordered_json parse", "model cpu ms", "parse cpu ms",
                    "ratio");
        for (const Pair& p : pairs) {
            const auto m = times_.find(p.model);
            const auto r = times_.find(p.raw);
            // A benchmark left out by a command-line filter or failed has no time stored, so its
            // row is skipped; the last test prevents a division by zero. With 30 ms for the model
            // and 20 ms for the parse the ratio is 1.5.
            if (m == times_.end() || r == times_.end() || r->second <= 0) continue;
            std::printf("%-38s %12.3f %12.3f %8.4f\n", p.what, m->second, r->second, m->second / r->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever the next line still finds is unknown
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Generates the data now, before any benchmark runs, and allows the sizes to be printed first.
    const Inputs& in = inputs();
    std::printf("inputs: order list %zu bytes, server records %zu bytes, menu %zu bytes\n", in.orderList.size(),
                in.serverList.size(), in.menu.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only after the run, since the times are collected while the benchmarks report.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
