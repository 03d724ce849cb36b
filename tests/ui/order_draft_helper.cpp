// Opens the order screen on an order, adds one unit to its first line as a waiter would, says
// "EDITED", then "DRAFT_WRITTEN" once the draft is on disk, and idles until it is killed: the
// crash test restores the draft in another process.
// Arguments: path of the signed-in employee (local JSON), path of the order (local JSON).

#include "core/prefs.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "platform/json.h"
#include "support/fake_platform.h"
#include "support/wait_for.h"
#include "ui/design/presentation.h"
#include "ui/order/dish_widget.h"
#include "ui/order/order_dishes_list_widget.h"
#include "ui/order/order_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void say(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: order_draft_helper EMPLOYEE_JSON ORDER_JSON\n");
        return 2;
    }
    const zarn::Employee employee = zarn::Employee::fromJson(zarn::parseJson(readAll(args.at(1))));
    const zarn::OrderDetails order = zarn::OrderDetails::fromJson(zarn::parseJson(readAll(args.at(2))));

    zarn::test::installFakePlatform();
    zarn::test::waitFor(zarn::Prefs::init());
    zarn::Prefs::saveString(zarn::PrefKeys::employee, zarn::dumpJson(employee.toJson()));

    QObject::connect(&zarn::OrderRepository::instance(), &zarn::OrderRepository::draftOperationFinished, &app,
                     [](quint64, bool ok) { say(ok ? "DRAFT_WRITTEN" : "DRAFT_FAILED"); });

    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    zarn::overlayHost() = &window;
    zarn::OrderSession::instance().openExisting(order, employee);
    auto* screen = new zarn::OrderScreen(QVariant::fromValue(order), &window);
    layout->addWidget(screen);
    window.show();

    QTimer::singleShot(200, &app, [screen]() {
        zarn::DishWidget* card = screen->lineList()->cardAt(0);
        if (!card) {
            say("NO_LINE");
            return;
        }
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 18));
        QTimer::singleShot(50, screen, [screen]() {
            zarn::DishWidget* selected = screen->lineList()->cardAt(0);
            auto* plus = selected ? selected->findChild<QAbstractButton*>(QStringLiteral("order_line_plus")) : nullptr;
            if (!plus) {
                say("NO_PLUS");
                return;
            }
            QTest::mouseClick(plus, Qt::LeftButton);
            say("EDITED");
        });
    });
    return app.exec();
}
