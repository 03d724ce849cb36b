// The order screen on a big restaurant's data, without network: a menu of 20,000 nodes read from
// the terminal's menu file, and orders of 12 and of 200 lines. Each figure is printed beside a
// plain nlohmann::ordered_json parse of the same menu bytes in the same run, so it reads as a
// ratio. The goal a waiter feels: the order screen opens in under 100 ms.
//
//   open_cold        the menu file read and parsed, the screen built with the menu beside the
//                    lines, laid out and drawn at 1280 x 800 (the first order of a shift)
//   open_warm        the same with the menu already parsed (every further order)
//   open_200_lines   the warm open of an order of 200 lines
//   plus_200_lines   one tap on "+" of a line in that order, the card redrawn

#include "data/menu_store.h"
#include "data/order_session.h"
#include "model/order_details.h"
#include "platform/json.h"
#include "ui/order/dish_widget.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/menu_widget.h"
#include "ui/order/order_dishes_list_widget.h"
#include "ui/order/order_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "generated_menu.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace zarn;

namespace {

using namespace zarn::bench;

OrderDetails makeOrder(int lines)
{
    OrderDetails o = OrderDetails::createNew();
    o.id = 4242;
    o.number = QStringLiteral("000777");
    o.numberOfClients = 4;
    o.table.number = 7;
    o.version = 3;
    o.isPrinted = false;
    for (int i = 0; i < lines; ++i) {
        OrderDish d;
        d.name = QStringLiteral("%1 №%2")
                     .arg(i % 2 ? QStringLiteral("Вареники з картоплею") : QStringLiteral("Борщ"))
                     .arg(i + 1);
        d.guid = id("menu", i);
        d.guidNomenclature = id("nom", i);
        d.guidIdentifier = id("line", i);
        d.quantity = 1 + i % 3;
        d.price = 45.5 + i;
        d.sum = d.price * d.quantity;
        d.orderOfSubmission = 1 + i % 3;
        d.clientsNumber = 1 + i % 4;
        d.printed = i % 4 == 0;
        d.isSaved = i % 2 == 0;
        d.comment = i % 7 == 0 ? QStringLiteral("без цибулі") : QString();
        o.dishes.append(d);
    }
    return o;
}

void writeMenuFile()
{
    QFile file(MenuStore::path());
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (file.open(QIODevice::WriteOnly)) file.write(menuBytes().data(), qint64(menuBytes().size()));
}

void drawOnce(QWidget& widget)
{
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// Until the screen has taken its order and the menu beside it shows the menu.
void settle(OrderScreen& screen)
{
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MenuWidget* menu = screen.menu();
        if (menu && menu->isLoaded() && !menu->catalog().isEmpty() && screen.lineList()->count() > 0) return;
    }
}

void openScreen(benchmark::State& state, int lines, bool cold)
{
    const OrderDetails order = makeOrder(lines);
    for (auto _ : state) {
        state.PauseTiming();
        OrderSession::instance().resetForTest();
        OrderSession::instance().adopt(order, std::nullopt);
        if (cold) {
            MenuStore::resetForTest();
            MenuCatalog::resetSharedForTest();
        }
        state.ResumeTiming();
        OrderScreen screen(QVariant::fromValue(order));
        screen.resize(1280, 800);
        screen.show();
        settle(screen);
        drawOnce(screen);
        state.PauseTiming();
        if (screen.lineList()->count() != lines) state.SkipWithError("the lines were not shown");
        state.ResumeTiming();
    }
}

void BM_OrderScreen_parse_raw(benchmark::State& state)
{
    const std::string& bytes = menuBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
}

void BM_OrderScreen_open_cold(benchmark::State& state)
{
    openScreen(state, 12, true);
}

void BM_OrderScreen_open_warm(benchmark::State& state)
{
    openScreen(state, 12, false);
}

void BM_OrderScreen_open_200_lines(benchmark::State& state)
{
    openScreen(state, 200, false);
}

void BM_OrderScreen_plus_200_lines(benchmark::State& state)
{
    const OrderDetails order = makeOrder(200);
    OrderSession::instance().resetForTest();
    OrderSession::instance().adopt(order, std::nullopt);
    OrderScreen screen(QVariant::fromValue(order));
    screen.resize(1280, 800);
    screen.show();
    settle(screen);
    // An unsaved line in the middle of the order, selected: "+" counts it up in place.
    int middle = -1;
    for (int i = 100; i < screen.lineList()->count() && middle < 0; ++i) {
        const OrderDish& line = screen.lineList()->cardAt(i)->data().line;
        if (!line.isSaved && !line.printed) middle = i;
    }
    screen.selectLine(middle);
    DishWidget* card = screen.lineList()->selectedCard();
    auto* plus = card ? card->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")) : nullptr;
    if (!plus) {
        state.SkipWithError("no plus on the selected line");
        return;
    }
    drawOnce(screen);
    for (auto _ : state) {
        plus->click();
        QCoreApplication::processEvents();
        drawOnce(screen);
    }
}

BENCHMARK(BM_OrderScreen_parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderScreen_open_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderScreen_open_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderScreen_open_200_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderScreen_plus_200_lines)->Unit(benchmark::kMillisecond);

// Wall time per iteration, kept for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const struct
        {
            const char* what;
            const char* name;
            const char* goal;
        } rows[] = {
            {"order screen, menu file parsed", "BM_OrderScreen_open_cold", "100"},
            {"order screen, menu already parsed", "BM_OrderScreen_open_warm", "100"},
            {"order of 200 lines opened", "BM_OrderScreen_open_200_lines", "100"},
            {"one + in an order of 200 lines", "BM_OrderScreen_plus_200_lines", "-"},
        };
        const auto raw = times_.find("BM_OrderScreen_parse_raw");
        if (raw == times_.end() || raw->second <= 0) return;
        std::printf("\n%-36s %10s %10s %8s %8s\n", "20,000-node menu / raw parse", "wall ms", "parse ms", "ratio",
                    "goal ms");
        for (const auto& r : rows) {
            const auto t = times_.find(r.name);
            if (t == times_.end()) continue;
            std::printf("%-36s %10.3f %10.3f %8.3f %8s\n", r.what, t->second, raw->second, t->second / raw->second,
                        r.goal);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("ZARN_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    writeMenuFile();
    std::printf("input: menu of %d nodes, %zu bytes; orders of 12 and 200 lines\n", kNodes, menuBytes().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
