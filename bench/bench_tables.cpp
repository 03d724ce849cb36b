// What the tables screen costs with a full floor: 500 open orders of 5 lines each. A full refresh
// without network (decode the cached order list and documents, reconcile the amounts, compose and
// sort, lay out the cards) and one live card update are each printed beside a plain
// nlohmann::ordered_json parse of the same bytes (list and documents) in the same run, so they read
// as ratios. A refresh decodes the documents only when their cache text changed; the first paint
// decodes everything and builds every card.
// Widgets run on the offscreen platform; inputs are generated here.

#include "busy_floor.h"
#include "model/order_amounts.h"
#include "model/order_details.h"
#include "network/socket_events.h"
#include "ui/design/v2_theme.h"
#include "ui/tables/cached_documents.h"
#include "ui/tables/tables_order_view.h"
#include "ui/tables/tables_rules.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zarn;

namespace {

using namespace zarn::bench;

struct Inputs
{
    std::string orders;  // the cached order list (orders.json)
    std::string details; // the cached documents (order_details.json)
    QList<Order> decodedOrders;
};

const Inputs& inputs()
{
    static const Inputs in = [] {
        Inputs i;
        Json list = Json::array();
        Json docs = Json::array();
        for (int n = 0; n < kOrders; ++n) {
            const OrderDetails o = makeOrder(n);
            Order summary = o.toOrder();
            summary.backgroundColor = o.backgroundColor;
            list.push_back(summary.toJson());
            docs.push_back(o.toJson());
        }
        i.orders = list.dump();
        i.details = docs.dump();
        for (const Json& j : list)
            i.decodedOrders.append(Order::fromJson(j));
        return i;
    }();
    return in;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inputs().orders.size() + inputs().details.size()));
}

// The screen's refresh without network: decode the cached order list (and the documents, when their
// text changed since the last refresh), compose (reconciling the amounts from the documents and
// sorting) and give the view its sections.
void refresh(TablesOrderView& view, bool grouped, const QString& detailsText)
{
    const Json list = Json::parse(inputs().orders);
    QList<Order> orders;
    orders.reserve(kOrders);
    for (const Json& j : list)
        orders.append(Order::fromJson(j));
    const QList<OrderDetails>& details = CachedDocuments::decode(detailsText);
    const QList<Order> composed = tables::composeOrderList(std::move(orders), {}, &details, kRounding);
    view.setSections(TablesOrderView::sectionsFor(tables::openOrders(composed), grouped, {}));
}

const QString& detailsText()
{
    static const QString text = QString::fromStdString(inputs().details);
    return text;
}

struct Screen
{
    TablesOrderView view;
    Screen()
    {
        view.resize(1280, 720);
        view.setColumns(5);
        view.show();
    }
};

// The parts of a refresh, to see where its time goes.
void BM_Part_decode(benchmark::State& state)
{
    for (auto _ : state) {
        const Json list = Json::parse(inputs().orders);
        const Json docs = Json::parse(inputs().details);
        QList<Order> orders;
        for (const Json& j : list)
            orders.append(Order::fromJson(j));
        QList<OrderDetails> details;
        for (const Json& j : docs)
            details.append(OrderDetails::fromJson(j));
        benchmark::DoNotOptimize(orders);
        benchmark::DoNotOptimize(details);
    }
}

void BM_Part_compose(benchmark::State& state)
{
    QList<OrderDetails> details;
    for (const Json& j : Json::parse(inputs().details))
        details.append(OrderDetails::fromJson(j));
    for (auto _ : state) {
        QList<Order> orders = inputs().decodedOrders;
        benchmark::DoNotOptimize(tables::composeOrderList(std::move(orders), {}, &details, kRounding));
    }
}

void BM_Part_view(benchmark::State& state)
{
    Screen screen;
    QList<Order> orders = inputs().decodedOrders;
    tables::sortOrderList(orders);
    screen.view.setSections(TablesOrderView::sectionsFor(orders, false, {}));
    for (auto _ : state)
        screen.view.setSections(TablesOrderView::sectionsFor(tables::openOrders(orders), false, {}));
}

void BM_Parse_raw(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(inputs().orders));
        benchmark::DoNotOptimize(Json::parse(inputs().details));
    }
    setBytes(state);
}

void BM_Refresh_reused_cards(benchmark::State& state)
{
    Screen screen;
    refresh(screen.view, false, detailsText()); // the cards exist: every later refresh reuses them
    for (auto _ : state)
        refresh(screen.view, false, detailsText());
    setBytes(state);
    state.counters["cards"] = screen.view.cardCount();
}

void BM_Refresh_grouped(benchmark::State& state)
{
    Screen screen;
    refresh(screen.view, true, detailsText());
    for (auto _ : state)
        refresh(screen.view, true, detailsText());
    setBytes(state);
}

void BM_Refresh_first_paint(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CachedDocuments::forget();
        state.ResumeTiming();
        Screen screen; // every card is built and every document decoded: the first paint
        refresh(screen.view, false, detailsText());
        state.PauseTiming();
        screen.view.hide();
        state.ResumeTiming();
    }
    setBytes(state);
}

// One live event: the transient flags land on one order; the list is composed and sorted again,
// the view finds the one card that changed and repaints it.
void BM_Live_card_update(benchmark::State& state)
{
    Screen screen;
    QList<Order> orders = inputs().decodedOrders;
    tables::sortOrderList(orders);
    screen.view.setSections(TablesOrderView::sectionsFor(orders, false, {}));
    QPixmap canvas(300, 220);
    bool pending = false;
    const qint64 id = orders[3].id;
    for (auto _ : state) {
        pending = !pending;
        for (Order& o : orders) {
            if (o.id == id) o.syncPending = pending;
        }
        tables::sortOrderList(orders);
        screen.view.setSections(TablesOrderView::sectionsFor(orders, false, {}));
        V2TableCard* card = screen.view.cardFor(tables::orderIdentityKey(orders[3]));
        card->render(&canvas);
    }
}

BENCHMARK(BM_Parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_compose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_view)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_reused_cards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_grouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh_first_paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Live_card_update)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // CPU time is what the work costs; wall time on a shared machine also holds the other programs.
    void printRatios() const
    {
        const auto raw = times_.find("BM_Parse_raw");
        if (raw == times_.end() || raw->second.first <= 0) return;
        struct Row
        {
            const char* what;
            const char* name;
        };
        const Row rows[] = {
            {"refresh, cards reused", "BM_Refresh_reused_cards"},
            {"refresh, grouped view", "BM_Refresh_grouped"},
            {"first paint: all decoded and built", "BM_Refresh_first_paint"},
            {"  part: decode list and documents", "BM_Part_decode"},
            {"  part: reconcile, compose, sort", "BM_Part_compose"},
            {"  part: cards updated and laid out", "BM_Part_view"},
            {"one live card update", "BM_Live_card_update"},
        };
        std::printf(
            "\n500 orders x 5 lines (%.1f MB of JSON); plain parse of the same bytes: %.3f ms cpu, %.3f ms wall\n",
            double(inputs().orders.size() + inputs().details.size()) / 1e6, raw->second.first, raw->second.second);
        std::printf("%-36s %9s %9s %8s\n", "", "cpu ms", "wall ms", "ratio");
        for (const Row& r : rows) {
            const auto t = times_.find(r.name);
            if (t == times_.end()) continue;
            std::printf("%-36s %9.3f %9.3f %8.2f\n", r.what, t->second.first, t->second.second,
                        t->second.first / raw->second.first);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    V2ThemeText::loadFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
