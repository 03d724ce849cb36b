// Writes one draft through the debounced path, says so on stdout and then idles until it is
// killed: the crash test restores the draft in another process.
// Arguments: employee id, path of an order in its local JSON form.

#include "core/prefs.h"
#include "data/order_repository.h"
#include "platform/json.h"
#include "support/fake_platform.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: draft_writer_helper EMPLOYEE_ID ORDER_JSON\n");
        return 2;
    }
    const qint64 employeeId = args.at(1).toLongLong();
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(2)));
        return 2;
    }
    const zarn::OrderDetails order = zarn::OrderDetails::fromJson(zarn::parseJson(file.readAll()));

    zarn::test::installFakePlatform();
    zarn::test::waitFor(zarn::Prefs::init());
    auto& repository = zarn::OrderRepository::instance();
    QObject::connect(&repository, &zarn::OrderRepository::draftOperationFinished, &app, [](quint64, bool ok) {
        std::printf(ok ? "DRAFT_WRITTEN\n" : "DRAFT_FAILED\n");
        std::fflush(stdout);
    });
    repository.scheduleDraftSave(order, employeeId);
    std::printf("SCHEDULED\n");
    std::fflush(stdout);
    return app.exec();
}
