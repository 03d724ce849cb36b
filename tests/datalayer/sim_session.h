/*
 * Starts a simulator, registers and signs in a terminal against it, and gathers the dish
 * identifiers of its menu for tests to order from. start() has to succeed before the other methods
 * are used, because they need the running launcher, the stored base URL and the token. Orders
 * posted through the control channel stand for another terminal's work; serverOrder() reads one
 * back through the data layer, and newLocalOrder() borrows its table and lines for an order the
 * server has not seen.
 */
#pragma once

#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "model/mutation_tracker.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "platform/uuid.h"
#include "support/fake_platform.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace zarn::test {

// A signed-in terminal against a fresh simulator: the common ground of the data layer's
// integration tests.
class SimSession
{
public:
    explicit SimSession(SimulatorLauncher::Options options = {}, QString role = QStringLiteral("WAITER"))
        : launcher(std::move(options)), role_(std::move(role))
    {}

    bool start()
    {
        storage = &installFakePlatform();
        if (!launcher.start()) return false;
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        // Stored before registration and login, since both reach the server through this
        // preference.
        Prefs::saveString(PrefKeys::baseUrl, launcher.baseUrl());
        if (!test::waitFor(ApiWrapper().registerDevice(launcher.registrationKey()))) return false;
        if (!test::waitFor(AuthManager::instance().login(launcher.pinFor(role_)))) return false;
        // Walks the menu depth first. A node that is no group and has a guidNomenclature gives a
        // dish; children are visited whatever the node is, and a missing list reads as empty,
        // which ends the recursion.
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (!node.value(QStringLiteral("isGroup")).toBool() && node.contains(QStringLiteral("guidNomenclature"))) {
                dishes.append(node.value(QStringLiteral("guidNomenclature")).toString());
            }
            for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
                walk(child.toObject());
        };
        // The header carries the token that login stored, so this request has to come after it.
        walk(SimulatorLauncher::request("GET", launcher.apiUrl() + QStringLiteral("nomenclature-menu/getAll"), {},
                                        {{"Authorization", Prefs::getString(PrefKeys::token).toUtf8()}})
                 .object());
        return dishes.size() > 10;
    }

    // An order another terminal created on the server, as this terminal reads it.
    OrderDetails serverOrder(const QString& dish)
    {
        return test::waitFor(DataManager().getOrderDetails(serverOrderId(dish)));
    }

    // Gives 0, the default of toInteger(), when the answer holds no numeric id.
    qint64 serverOrderId(const QString& dish) const
    {
        const QJsonObject body{
            {QStringLiteral("dishes"), QJsonArray{QJsonObject{{QStringLiteral("guidNomenclature"), dish}}}}};
        return launcher.control().post(QStringLiteral("orders"), body).object().value(QStringLiteral("id")).toInteger();
    }

    // A new order of this terminal, never sent, with the lines of a server order.
    OrderDetails newLocalOrder(const QString& dish)
    {
        const OrderDetails pattern = serverOrder(dish);
        OrderDetails order = OrderDetails::createNew();
        order.table = pattern.table;
        order.numberOfClients = 2;
        // The loop variable is a copy. A new guidIdentifier, an empty guid and both flags off turn
        // it into a line no server has seen.
        for (OrderDish line : pattern.dishes) {
            line.guidIdentifier = platform::newUuid();
            line.guid.clear();
            line.printed = false;
            line.isSaved = false;
            order.dishes.append(line);
        }
        return order;
    }

    // The server's orders with this client identifier.
    int serverCopies(const QString& guidClient) const
    {
        int n = 0;
        for (const QJsonValue& v : launcher.control().get(QStringLiteral("orders")).array()) {
            const QJsonObject o = v.toObject();
            // An entry may wrap its order in a record object or be the order itself; both shapes
            // count.
            const QJsonObject record =
                o.contains(QStringLiteral("record")) ? o.value(QStringLiteral("record")).toObject() : o;
            if (record.value(QStringLiteral("guidClient")).toString() == guidClient) ++n;
        }
        return n;
    }

    SimulatorLauncher launcher;
    QString role_;
    FakeSecureStorage* storage = nullptr;
    QStringList dishes;
};

} // namespace zarn::test
