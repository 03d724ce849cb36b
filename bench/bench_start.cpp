// How fast the terminal starts: from launching the host program to the PIN screen taking taps, set
// against a Qt Widgets hello-world window in the same run. The terminal starts registered, offline,
// with the big restaurant's local copies in its data folder: a 20,000-node menu and 500 open orders
// in both order caches. Each program is launched kRuns times and the fastest launches are compared:
// on a virtual machine one core can be a quarter slower than the other, and which one a launch lands
// on is not the program's doing. Both count as started once their first screen is drawn and the event
// loop is free again.
//
// Usage: bench_start [path/to/zarn]
//   By default the host is the build folder's zarn beside this program's bench/ folder.
// Prints the figure with its goal (the PIN screen within 1.5 times the hello-world window) and PASS
// or MISS. Run as `bench_start --hello`, it is the hello-world window itself.

#include "busy_floor.h"
#include "core/prefs.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "generated_menu.h"
#include "model/json_lists.h"

#include "../tests/support/fake_platform.h"
#include "../tests/support/wait_for.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zarn;
using namespace zarn::bench;

namespace {

constexpr int kRuns = 10;

// The hello-world window counts as shown once its first frame is drawn, the same as the terminal's
// PIN screen: the line follows the first paint, on the next turn of the event loop.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                std::fprintf(stdout, "ZARN_STARTED hello\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

int helloWorld(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Привіт, світе"));
    window.resize(1280, 800);
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}

// A registered terminal whose server is away, with the local copies of a big restaurant.
bool prepareDataFolder()
{
    test::installFakePlatform();
    auto keyring = test::installScriptedKeyringWithFileFallback(300);
    keyring->manner = test::ScriptedKeyring::Manner::Absent; // the secrets go to the credentials file
    test::waitFor(Prefs::init());
    Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:9"));
    if (!test::waitFor(Prefs::setStringAsync(PrefKeys::apiKey, QStringLiteral("bench-api-key")))) return false;
    Prefs::sync();
    test::waitFor(MenuStore::save(QString::fromStdString(menuBytes())));
    QList<Order> orders;
    QList<OrderDetails> documents;
    for (int n = 0; n < kOrders; ++n) {
        documents.append(makeOrder(n));
        orders.append(documents.last().toOrder());
    }
    OrderCacheStore::init();
    OrderCacheStore::saveOrders(dumpJson(json_lists::writeList(orders)));
    OrderCacheStore::saveOrderDetails(dumpJson(json_lists::writeList(documents)));
    OrderCacheStore::flush();
    Prefs::resetForTest();
    return true;
}

// Milliseconds from launch to the program's start line, or -1.
double timeStart(const QString& program, const QStringList& arguments, const QString& expected)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZARN_REPORT_START"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray out;
    double ms = -1;
    while (clock.elapsed() < 30000 && process.waitForReadyRead(30000 - int(clock.elapsed()))) {
        out += process.readAllStandardOutput();
        if (out.contains("ZARN_STARTED")) {
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!out.contains(("ZARN_STARTED " + expected).toUtf8())) {
        std::fprintf(stderr, "bench_start: %s said: %s\n", program.toUtf8().constData(), out.constData());
        ms = -1;
    }
    process.kill();
    process.waitForFinished(5000);
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--hello") == 0) return helloWorld(argc, argv);

    QTemporaryDir dataDir;
    qputenv("ZARN_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // ZARN_BENCH_KEEP=1 leaves the data folder behind, to profile one start of the host by hand.
    if (qEnvironmentVariableIntValue("ZARN_BENCH_KEEP") == 1) {
        dataDir.setAutoRemove(false);
        std::printf("data folder: %s\n", qPrintable(dataDir.path()));
    }
    const QString self = QCoreApplication::applicationFilePath();
    QString host = app.arguments().value(1);
    if (host.isEmpty()) host = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../zarn"));
    if (!prepareDataFolder()) {
        std::fprintf(stderr, "bench_start: the data folder could not be prepared\n");
        return 1;
    }

    std::vector<double> hello;
    std::vector<double> terminal;
    // In pairs of pairs, hello first in one and the terminal first in the other: consecutive launches
    // tend to alternate between the cores, and a plain alternation would give one program all the
    // launches on the faster one.
    const auto launchHello = [&] { hello.push_back(timeStart(self, {QStringLiteral("--hello")}, QStringLiteral("hello"))); };
    const auto launchTerminal = [&] { terminal.push_back(timeStart(host, {}, QStringLiteral("/pin"))); };
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            launchHello();
            launchTerminal();
        } else {
            launchTerminal();
            launchHello();
        }
        if (hello.back() < 0 || terminal.back() < 0) return 1;
    }
    const double helloMs = *std::min_element(hello.begin(), hello.end());
    const double terminalMs = *std::min_element(terminal.begin(), terminal.end());
    const double ratio = terminalMs / helloMs;
    std::printf("hello-world window: %.0f ms; PIN screen with a 20,000-node menu and 500 orders cached: %.0f ms "
                "(fastest of %d launches each; medians %.0f and %.0f ms)\n",
                helloMs, terminalMs, kRuns, median(hello), median(terminal));
    std::printf("FIGURE start: PIN screen in %.2f times a hello-world window's start (goal <= 1.5): %s\n", ratio,
                ratio <= 1.5 ? "PASS" : "MISS");
    return 0;
}
