// The menu of a big restaurant: 20,000 nodes (groups, dishes, modifiers). Each figure is printed
// beside a plain nlohmann::ordered_json parse of the same bytes in the same run, so it reads as a
// ratio. The goal a waiter feels: the order screen opens without network in under 100 ms, and a
// search keystroke answers in under 8 ms.
//
//   catalog      parse + build the tree + flatten + lower the names for the search
//   open_cold_first_frame  the menu browser on a menu not parsed yet: its first frame at 1280 x 800,
//                          while the menu is parsed on a worker thread
//   open_cold_menu_shown   the same until the parsed menu is shown
//   open_warm              the menu browser on the catalog already parsed (shared with the order screen)
//   keystroke    one letter typed into the search field, the results laid out and drawn

#include "data/menu_store.h"
#include "data/photo_store.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/menu_widget.h"

#include <QApplication>
#include <QCoroTask>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "generated_menu.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace zarn;

namespace {

using namespace zarn::bench;

const QString& menuText()
{
    static const QString text = QString::fromStdString(menuBytes());
    return text;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * menuBytes().size()));
}

MenuHostSettings orderScreenSettings()
{
    MenuHostSettings settings;
    settings.showRootCrumb = true;
    return settings;
}

// What the waiter sees: the widget laid out at its size and drawn once.
void drawOnce(QWidget& widget)
{
    QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_Menu20k_parse_raw(benchmark::State& state)
{
    const std::string& bytes = menuBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
    setBytes(state);
}

void BM_Menu20k_catalog(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuCatalog::fromText(menuText()));
    setBytes(state);
}

void waitUntilLoaded(const MenuWidget& widget)
{
    while (!widget.isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The menu read from the menu store with no parse ready: the screen's first frame. The parse goes
// on on a worker thread meanwhile (its end is not timed here).
void BM_Menu20k_open_cold_first_frame(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MenuCatalog::resetSharedForTest();
        state.ResumeTiming();
        {
            MenuWidget widget(orderScreenSettings());
            widget.resize(1280, 800);
            widget.show();
            drawOnce(widget);
            state.PauseTiming();
            waitUntilLoaded(widget);
        }
        state.ResumeTiming();
    }
}

// The same until the menu itself is shown: the background parse included.
void BM_Menu20k_open_cold_menu_shown(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MenuCatalog::resetSharedForTest();
        state.ResumeTiming();
        MenuWidget widget(orderScreenSettings());
        widget.resize(1280, 800);
        widget.show();
        drawOnce(widget);
        waitUntilLoaded(widget);
        drawOnce(widget);
    }
}

void BM_Menu20k_open_warm(benchmark::State& state)
{
    const auto catalog = MenuCatalog::fromText(menuText());
    for (auto _ : state) {
        MenuWidget widget(orderScreenSettings(), catalog);
        widget.resize(1280, 800);
        widget.show();
        drawOnce(widget);
    }
}

void sendKey(QWidget* to, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &release);
}

// The waiter taps the search field: with the keyboard there, keys are typing, not a scanner.
QLineEdit* focusSearch(MenuWidget& widget)
{
    QApplication::setActiveWindow(&widget);
    QLineEdit* field = widget.searchField();
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    return field->hasFocus() ? field : nullptr;
}

// One letter typed into the empty field: the whole flat list is searched and the first screenful
// of about 1,700 results laid out and drawn.
void BM_Menu20k_keystroke(benchmark::State& state)
{
    MenuWidget widget(orderScreenSettings(), MenuCatalog::fromText(menuText()));
    widget.resize(1280, 800);
    widget.show();
    drawOnce(widget);
    QLineEdit* field = focusSearch(widget);
    if (!field) {
        state.SkipWithError("the search field takes no focus");
        return;
    }
    for (auto _ : state) {
        sendKey(field, Qt::Key_unknown, QStringLiteral("б"));
        drawOnce(widget);
        state.PauseTiming();
        sendKey(field, Qt::Key_Backspace, QString());
        state.ResumeTiming();
    }
    sendKey(field, Qt::Key_unknown, QStringLiteral("б"));
    state.counters["results"] = double(widget.displayedNodes().size());
    if (widget.displayedNodes().size() < 1000) state.SkipWithError("the search found too little");
}

// A further letter: "бо" narrows the results.
void BM_Menu20k_keystroke_narrowing(benchmark::State& state)
{
    MenuWidget widget(orderScreenSettings(), MenuCatalog::fromText(menuText()));
    widget.resize(1280, 800);
    widget.show();
    QLineEdit* field = focusSearch(widget);
    if (!field) {
        state.SkipWithError("the search field takes no focus");
        return;
    }
    sendKey(field, Qt::Key_unknown, QStringLiteral("б"));
    drawOnce(widget);
    for (auto _ : state) {
        sendKey(field, Qt::Key_unknown, QStringLiteral("о"));
        drawOnce(widget);
        state.PauseTiming();
        sendKey(field, Qt::Key_Backspace, QString());
        state.ResumeTiming();
    }
    sendKey(field, Qt::Key_unknown, QStringLiteral("о"));
    state.counters["results"] = double(widget.displayedNodes().size());
    if (widget.searchText() != QStringLiteral("бо") || widget.displayedNodes().isEmpty()) {
        state.SkipWithError("the search did not run");
    }
}

BENCHMARK(BM_Menu20k_parse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_catalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_open_cold_first_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_open_cold_menu_shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_open_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Menu20k_keystroke_narrowing)->Unit(benchmark::kMillisecond);

// Wall time per iteration (what the waiter waits), kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        struct Row
        {
            const char* what;
            const char* name;
            double goalMs; // 0: no goal
        };
        const Row rows[] = {
            {"parse + tree + flatten + index", "BM_Menu20k_catalog", 0},
            {"screen's first frame, menu not parsed", "BM_Menu20k_open_cold_first_frame", 100},
            {"menu shown after its background parse", "BM_Menu20k_open_cold_menu_shown", 0},
            {"menu opened on the shared catalog", "BM_Menu20k_open_warm", 100},
            {"search keystroke (first letter)", "BM_Menu20k_keystroke", 8},
            {"search keystroke (narrowing)", "BM_Menu20k_keystroke_narrowing", 8},
        };
        const auto raw = times_.find("BM_Menu20k_parse_raw");
        const auto rawCpu = cpu_.find("BM_Menu20k_parse_raw");
        if (raw == times_.end() || raw->second <= 0 || rawCpu == cpu_.end() || rawCpu->second <= 0) return;
        std::printf("\n%-38s %9s %8s %9s %8s %8s\n", "20,000-node menu / raw parse", "wall ms", "ratio", "cpu ms",
                    "ratio", "goal ms");
        std::printf("%-38s %9.3f %8s %9.3f %8s %8s\n", "raw nlohmann parse of the bytes", raw->second, "1",
                    rawCpu->second, "1", "-");
        for (const Row& r : rows) {
            const auto t = times_.find(r.name);
            const auto c = cpu_.find(r.name);
            if (t == times_.end() || c == cpu_.end()) continue;
            std::printf("%-38s %9.3f %8.3f %9.3f %8.3f %8s\n", r.what, t->second, t->second / raw->second, c->second,
                        c->second / rawCpu->second, r.goalMs > 0 ? QByteArray::number(r.goalMs).constData() : "-");
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpu_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("ZARN_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    // The menu as the terminal keeps it: in the menu store, written once.
    QCoro::waitFor(MenuStore::save(menuText()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("input: menu of %d nodes, %zu bytes\n", kNodes, menuBytes().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
