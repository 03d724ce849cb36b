// What log() costs its caller: the time spent inside log() per line, on the thread that logs, while
// the file logger runs as in the terminal (batches written every 400 ms). The messages are made
// beforehand, as a caller's own work is not the log's.
//
// Usage: bench_log [lines]   (default 200000)
// Prints the figure with its goal (under 2 µs a line) and PASS or MISS.

#include "core/event_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zarn;

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    qputenv("ZARN_DATA_DIR", dataDir.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int lines = std::max(1000, QCoreApplication::arguments().value(1, QStringLiteral("200000")).toInt());

    auto init = initFileLogger();
    QCoreApplication::processEvents();

    // Lines of the sizes the terminal writes: a request status, a socket event, a queue step.
    const std::vector<QString> messages = {
        QStringLiteral("get order details: 200, 2345 bytes"),
        QStringLiteral(
            "OrderSocket emit: OrderSocketEvent(UPDATED, id:1042, guid:6f1c2b8e-3d4a-4e5f-8a9b-0c1d2e3f4a5b, "
            "guidClient:6f1c2b8e-3d4a-4e5f-8a9b-0c1d2e3f4a5b, rev:7, activity:2026-12-15T12:00:00, mut:null, "
            "by:null, complete:false printed:false sync:false)"),
        QStringLiteral("sendUnsent: 400 при create 6f1c2b8e-3d4a-4e5f-8a9b-0c1d2e3f4a5b — Стіл закрито"),
    };

    constexpr int kBatch = 1000;
    qint64 insideNs = 0;
    double worstBatchNsPerLine = 0;
    QElapsedTimer timer;
    for (int done = 0; done < lines; done += kBatch) {
        timer.start();
        for (int i = 0; i < kBatch; ++i)
            log(messages[static_cast<std::size_t>(i) % messages.size()]);
        const qint64 ns = timer.nsecsElapsed();
        insideNs += ns;
        worstBatchNsPerLine = std::max(worstBatchNsPerLine, static_cast<double>(ns) / kBatch);
        // Let the flush timer and the background append run, as they would between events.
        QCoreApplication::processEvents();
    }
    const double nsPerLine = static_cast<double>(insideNs) / lines;
    std::printf("log(): %.0f ns a line on the caller's thread over %d lines (worst batch of %d: %.0f ns a line)\n",
                nsPerLine, lines, kBatch, worstBatchNsPerLine);
    const bool pass = nsPerLine < 2000.0;
    std::printf("FIGURE log cost: %.2f us a line (goal < 2 us): %s\n", nsPerLine / 1000.0, pass ? "PASS" : "MISS");
    return 0;
}
