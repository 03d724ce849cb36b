// Replays the offline queue stored in the data folder (ZARN_DATA_DIR) against a back office, as a
// terminal started after an outage does; the kill test stops it at chosen points.
// Arguments: base URL, registration key, PIN, mode, [count]. Modes:
//   hold       sign in, say "READY <queued>" and wait to be killed before anything is sent;
//   die-after  replay, and kill itself the moment <count> orders have left the queue;
//   run        replay to the end and say "DONE <all sent: 1/0> <left in the queue>".

#include "core/prefs.h"
#include "data/data_manager.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "support/fake_platform.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace zarn;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: replay_helper BASE_URL KEY PIN hold|die-after|run [COUNT]\n");
        return 2;
    }
    const QString mode = args.at(4);
    const qsizetype count = args.value(5, QStringLiteral("0")).toLongLong();

    test::installFakePlatform();
    test::waitFor(Prefs::init());
    Prefs::saveString(PrefKeys::baseUrl, args.at(1));
    if (!test::waitFor(ApiWrapper().registerDevice(args.at(2)))) {
        say(QStringLiteral("REGISTRATION_REFUSED"));
        return 3;
    }
    if (!test::waitFor(AuthManager::instance().login(args.at(3)))) {
        say(QStringLiteral("SIGN_IN_REFUSED"));
        return 3;
    }
    const qsizetype queued = DataManager::getUnsentOrdersDetailsList().size();
    say(QStringLiteral("READY %1").arg(queued));
    if (mode == QLatin1String("hold")) return QCoreApplication::exec();

    if (mode == QLatin1String("die-after")) {
        // Checked whenever the event loop turns, which is between every request of the replay.
        auto* watch = new QTimer(&app);
        watch->setInterval(0);
        QObject::connect(watch, &QTimer::timeout, [queued, count] {
            if (queued - DataManager::getUnsentOrdersDetailsList().size() >= count) ::kill(::getpid(), SIGKILL);
        });
        watch->start();
    }
    const bool allSent = test::waitFor(DataManager().sendUnsentData());
    say(QStringLiteral("DONE %1 %2").arg(allSent ? 1 : 0).arg(DataManager::getUnsentOrdersDetailsList().size()));
    Prefs::sync();
    return 0;
}
