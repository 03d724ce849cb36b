/*
 * Lets tests and demos on the same machine steer the simulator. handle() turns remote callers
 * away, opens a store transaction and passes the path to route(), which picks a branch by first
 * segment and method. Order actions run as an SimActor that stands for another terminal, while
 * reference edits are stored first and then announced on their topic. Errors are thrown from any
 * depth and become a response in handle(), which also rolls the store back.
 */
#include "sim_control.h"

#include "sim_demo_data.h"
#include "sim_server.h"

#include <QHash>

#include <functional>

namespace zarn::sim {

namespace {

bool isLocal(const QHostAddress& address)
{
    if (address.isLoopback()) return true;
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok && (v4 >> 24) == 127;
}

} // namespace

Json SimControl::otherTerminalEmployee() const
{
    // The other terminal is run by the last waiter of the staff list.
    Json employee;
    // The first employee is taken whatever the role, as a fallback, and each waiter after that
    // replaces the choice. A staff without waiters gives its first member, and an empty staff
    // gives a null Json. "Last" follows the order in which the store lists the records.
    for (const auto& [guid, record] : server_.store().list(QStringLiteral("employees"))) {
        if (!employee.is_object() || textOf(record["employee"], "role") == QLatin1String("WAITER"))
            employee = record["employee"];
    }
    return employee;
}

Json SimControl::actingEmployee(const Json& input) const
{
    // Another terminal may be run by a named waiter ("employeeGuid"), else by the usual one.
    const QString guid = body::optionalString(input, "employeeGuid");
    if (guid.isEmpty()) return otherTerminalEmployee();
    const Json record = server_.store().get(QStringLiteral("employees"), guid);
    // An unknown guid is an error and does not fall back to the usual waiter; otherwise a test
    // with a mistyped guid would act as someone else unnoticed.
    if (!record.is_object()) {
        badRequest(QStringLiteral("UNKNOWN_EMPLOYEE"), QStringLiteral("no employee %1").arg(guid),
                   Json{{"field", "employeeGuid"}});
    }
    return record["employee"];
}

SimResponse SimControl::handle(const SimRequest& request)
{
    // Refused before the transaction starts, so a remote caller does not touch the store.
    if (!isLocal(request.remoteAddress)) {
        return SimResponse::json(Json{{"code", "FORBIDDEN"}, {"message", "the control API answers this machine only"}},
                                 403);
    }
    QStringList path = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Needs a path with at least one segment; callers hand over only paths that begin with the
    // prefix.
    path.removeFirst(); // "sim"
    // One transaction spans the whole request, so a branch that writes and then throws leaves no
    // half-made change in the store. It covers the store alone: values held in plain members, such
    // as the token lifetime and PIN limit in SimAuth, are not undone by a rollback.
    server_.store().begin();
    try {
        SimResponse response = route(request, path);
        server_.store().commit();
        return response;
    } catch (const HttpError& error) {
        server_.store().rollback();
        return SimResponse::error(error);
    } catch (const std::exception& error) {
        server_.store().rollback();
        return SimResponse::json(Json{{"code", "INTERNAL_ERROR"}, {"message", error.what()}}, 500);
    }
}

// Tries the branches from top to bottom and the first match answers. Several of them return only
// for the methods they know, so "faults" with PUT, for example, runs on to the notFound() at the
// end.
SimResponse SimControl::route(const SimRequest& request, const QStringList& path)
{
    const QByteArray& method = request.method;
    // value() gives an empty string for a segment that is not there, so a bare prefix matches no
    // branch and ends as not found.
    const QString first = path.value(0);
    // An empty body counts as {}, so actions whose fields are optional can be posted without one.
    // Parsing happens on the call, so GET branches do not look at the body.
    const auto in = [&] { return request.body.trimmed().isEmpty() ? Json::object() : body::parseObject(request.body); };
    // Builds the identity for an order action from optional fields of the body. Without
    // "initiator" the change is marked as coming from "other-terminal".
    const auto actorFor = [&](const Json& input) {
        SimActor actor;
        actor.employee = actingEmployee(input);
        actor.initiator = body::optionalString(input, "initiator", QStringLiteral("other-terminal"));
        actor.mutationId = body::optionalString(input, "mutationId");
        return actor;
    };
    // The whole segment must be a number: "17" works, while "17a" or "last" is answered as not
    // found.
    const auto orderId = [&](const QString& text) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        if (!ok) notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("not an order id"));
        return id;
    };
    SimReferences& refs = server_.references();

    // Gives a test what it needs to start: the address, the registration key and the staff with
    // PINs. A pin is null for an employee without a readable one.
    if (first == QLatin1String("info") && method == "GET") {
        Json staff = Json::array();
        for (const DemoEmployee& e : server_.auth().demoEmployees()) {
            staff.push_back(Json{{"name", str(e.name)},
                                 {"role", str(e.role)},
                                 {"pin", e.pin.isEmpty() ? Json(nullptr) : Json(str(e.pin))}});
        }
        return SimResponse::json(Json{{"baseUrl", str(server_.baseUrl())},
                                      {"registrationKey", str(server_.auth().registrationKey())},
                                      {"employees", staff},
                                      {"applyDelayMs", server_.orders().applyDelay()},
                                      {"tokenTtlSeconds", server_.auth().tokenTtl()},
                                      {"liveSessions", server_.broker().connectedSessions()}});
    }
    if (first == QLatin1String("reset") && method == "POST") {
        // Faults go first, so a rule left over from an earlier test does not outlive the reset.
        server_.faults().clear();
        server_.resetRestaurant();
        return SimResponse::json(Json{{"status", "RESET"}});
    }
    if (first == QLatin1String("config") && method == "POST") {
        const Json input = in();
        // Fields that are not sent keep their current values. Negative delays become 0 and
        // lifetimes below 1 become 1.
        if (const auto delay = body::optionalInt(input, "applyDelayMs"))
            server_.orders().setApplyDelay(static_cast<int>(std::max<qint64>(0, *delay)));
        // Applies to pairs issued from now on; tokens already stored keep the expiry that was
        // computed when they were issued.
        if (const auto ttl = body::optionalInt(input, "tokenTtlSeconds"))
            server_.auth().setTokenTtl(static_cast<int>(std::max<qint64>(1, *ttl)));
        const auto attempts = body::optionalInt(input, "pinAttempts");
        const auto lock = body::optionalInt(input, "pinLockSeconds");
        // The two PIN values are set together. One that is not sent goes back to the default of 5
        // attempts or 30 seconds, not to its current value: {"pinAttempts": 3} gives 3 attempts
        // and 30 seconds. The call also clears running counts and locks.
        if (attempts || lock)
            server_.auth().setPinLimit(static_cast<int>(attempts.value_or(5)), static_cast<int>(lock.value_or(30)));
        return SimResponse::json(
            Json{{"applyDelayMs", server_.orders().applyDelay()}, {"tokenTtlSeconds", server_.auth().tokenTtl()}});
    }
    if (first == QLatin1String("tokens") && path.value(1) == QLatin1String("expire") && method == "POST") {
        server_.auth().expireAccessTokens();
        return SimResponse::json(Json{{"status", "EXPIRED"}});
    }
    if (first == QLatin1String("faults")) {
        if (method == "GET") return SimResponse::json(server_.faults().toJson());
        if (method == "DELETE") {
            server_.faults().clear();
            return SimResponse::json(Json{{"status", "CLEARED"}});
        }
        if (method == "POST") return SimResponse::json(Json{{"id", server_.faults().add(in())}});
    }
    if (first == QLatin1String("print-jobs")) {
        if (method == "GET") return SimResponse::json(server_.orders().printJobs());
        if (method == "DELETE") {
            server_.orders().clearPrintJobs();
            return SimResponse::json(Json{{"status", "CLEARED"}});
        }
    }
    // One segment addresses the whole list, three segments an action on one order, as in
    // orders/17/close. An action name that is not listed ends at the notFound() below.
    if (first == QLatin1String("orders")) {
        if (path.size() == 1 && method == "GET") return SimResponse::json(server_.orders().all());
        if (path.size() == 1 && method == "POST") {
            const Json input = in();
            return SimResponse::json(server_.orders().otherCreate(input, actorFor(input)));
        }
        if (path.size() == 3 && method == "POST") {
            const qint64 id = orderId(path[1]);
            const Json input = in();
            const QString action = path[2];
            if (action == QLatin1String("change"))
                return SimResponse::json(server_.orders().otherChange(id, input, actorFor(input)));
            if (action == QLatin1String("print-precheck"))
                return SimResponse::json(server_.orders().otherPrecheck(id, actorFor(input)));
            if (action == QLatin1String("close"))
                return SimResponse::json(server_.orders().otherClose(id, input, actorFor(input)));
            if (action == QLatin1String("delete")) {
                server_.orders().otherDelete(id, actorFor(input));
                return SimResponse::json(Json{{"status", "DELETED"}});
            }
        }
    }
    // Both lists share one flow and differ in name and quantity: a stop-list entry is stored with
    // quantity 0, a white-list entry must bring its own. The guid comes from the body for POST and
    // from the path for DELETE.
    if ((first == QLatin1String("stop-list") || first == QLatin1String("white-list"))) {
        const bool black = first == QLatin1String("stop-list");
        const QString list = black ? QStringLiteral("blackList") : QStringLiteral("whiteList");
        Json entries = refs.list(list);
        QString guid;
        double quantity = 0;
        if (method == "POST" && path.size() == 1) {
            const Json input = in();
            guid = body::requiredString(input, "guidNomenclature");
            if (!black) quantity = body::requiredNumber(input, "quantity");
        } else if (method == "DELETE" && path.size() == 2) {
            guid = path[1];
        } else {
            notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no such control path"));
        }
        // The dish must exist in the menu for DELETE as well as for POST, so a guid that left the
        // menu gives UNKNOWN_NOMENCLATURE either way.
        const Json node = refs.nomenclature(guid);
        if (!node.is_object())
            badRequest(QStringLiteral("UNKNOWN_NOMENCLATURE"), QStringLiteral("no dish %1").arg(guid));
        // Copies the list without the dish. POST then appends a new entry, so a dish appears once
        // however often it is posted, and DELETE of a dish that is not on the list changes
        // nothing.
        Json kept = Json::array();
        for (const Json& entry : entries) {
            if (textOf(entry, "guidNomenclature") != guid) kept.push_back(entry);
        }
        // Stays null for DELETE, which selects the REMOVED answer below.
        Json item;
        if (method == "POST") {
            item = Json{{"id", server_.store().nextId(QStringLiteral("listEntry"))},
                        {"name", node["name"]},
                        {"guidNomenclature", str(guid)},
                        {"quantity", quantity}};
            kept.push_back(item);
        }
        // Written before the announcement, so a client that reads the list on hearing the topic
        // finds the new state.
        refs.putList(list, kept);
        server_.publishReference(QStringLiteral("/topic/") + list);
        return SimResponse::json(item.is_null() ? Json{{"status", "REMOVED"}} : item);
    }
    if (first == QLatin1String("dishes") && method == "GET") {
        // The menu's dishes as one flat list, for tests that need a guid to order.
        Json out = Json::array();
        // A std::function, because a plain lambda cannot call itself by name. A node without an
        // "isGroup" flag is taken for a group and not listed. "group" is the name of the direct
        // parent, not the full path.
        std::function<void(const Json&, const QString&)> walk = [&](const Json& node, const QString& group) {
            if (!boolOf(node, "isGroup", true)) {
                out.push_back(
                    Json{{"name", node["name"]},
                         {"group", str(group)},
                         {"guid", node["guid"]},
                         {"guidNomenclature", node["guidNomenclature"]},
                         {"price", node["price"]},
                         {"productCharacteristicsDTO", node.value("productCharacteristicsDTO", Json::object())},
                         {"hasModifiers", !node.value("nomenclatureModifiers", Json::array()).empty()}});
            }
            for (const Json& child : node.value("children", Json::array()))
                walk(child, textOf(node, "name"));
        };
        walk(refs.menu(), QString());
        return SimResponse::json(out);
    }
    if (first == QLatin1String("menu") && path.value(1) == QLatin1String("dish") && method == "POST") {
        const Json input = in();
        const QString guid = body::requiredString(input, "guidNomenclature");
        const auto price = body::optionalNumber(input, "price");
        const QString name = body::optionalString(input, "name");
        // Changes only what was sent. An empty name counts as not sent, so a dish cannot lose its
        // name here, while a price of 0 is applied.
        const bool found = refs.editNomenclature(guid, [&](Json& node) {
            if (price) node["price"] = *price;
            if (!name.isEmpty()) node["name"] = str(name);
        });
        if (!found) notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no dish %1").arg(guid));
        server_.publishReference(QStringLiteral("/topic/menu"));
        return SimResponse::json(refs.nomenclature(guid));
    }
    if (first == QLatin1String("menu") && path.value(1) == QLatin1String("generate") && method == "POST") {
        // A large menu for load tests, with a barcode per dish, announced as a new menu.
        const auto items = body::optionalNumber(in(), "items");
        // "items" counts menu nodes, groups included, so the answer reports "dishes" separately.
        // Three is the smallest tree generatedMenu() builds.
        if (!items || *items < 3 || *items > 200000) {
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("items: 3 … 200000"));
        }
        // The barcode list is replaced together with the menu, because the generated dishes have
        // new guids and the old codes would point at dishes that are gone.
        Json barcodes;
        refs.putMenu(generatedMenu(int(*items), &barcodes));
        refs.putList(QStringLiteral("nomenclatureBarcodes"), barcodes);
        server_.publishReference(QStringLiteral("/topic/menu"));
        server_.publishReference(QStringLiteral("/topic/nomenclatureBarcodes"));
        return SimResponse::json(Json{{"status", "GENERATED"}, {"items", int(*items)}, {"dishes", barcodes.size()}});
    }
    if (first == QLatin1String("settings") && method == "POST") {
        const Json input = in();
        const QString code = body::requiredString(input, "code");
        Json settings = refs.list(QStringLiteral("settings"));
        bool found = false;
        // Copies just the three value fields, and an explicit null counts as a value. Code, name
        // and guid stay as they were. The changes are made in a local copy until putList() stores
        // it.
        for (Json& setting : settings) {
            if (textOf(setting, "code") != code) continue;
            for (const char* key : {"boolValue", "guidValue", "otherValue"}) {
                if (input.contains(key)) setting[key] = input[key];
            }
            found = true;
        }
        if (!found) notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no setting %1").arg(code));
        refs.putList(QStringLiteral("settings"), settings);
        server_.publishReference(QStringLiteral("/topic/settings"));
        return SimResponse::json(refs.settingByCode(code));
    }
    if (first == QLatin1String("references") && path.size() == 2) {
        // Any reference list replaced as a whole, announced on its topic when it has one.
        static const QHash<QString, QString> topics{
            {QStringLiteral("tables"), QStringLiteral("/topic/tables")},
            {QStringLiteral("documentCategories"), QStringLiteral("/topic/documentCategories")},
            {QStringLiteral("categoriesOfGuests"), QStringLiteral("/topic/categoriesOfGuests")},
            {QStringLiteral("settings"), QStringLiteral("/topic/settings")},
            {QStringLiteral("nomenclatureBarcodes"), QStringLiteral("/topic/nomenclatureBarcodes")},
            {QStringLiteral("blackList"), QStringLiteral("/topic/blackList")},
            {QStringLiteral("whiteList"), QStringLiteral("/topic/whiteList")},
            {QStringLiteral("menu"), QStringLiteral("/topic/menu")},
            {QStringLiteral("sourceOfAppeal"), QString()},
            {QStringLiteral("refusalReasons"), QString()},
            {QStringLiteral("manualDiscountReasons"), QString()},
            {QStringLiteral("discountTypes"), QString()},
            {QStringLiteral("printers"), QString()},
            {QStringLiteral("restaurant"), QString()}};
        const QString name = path[1];
        if (!topics.contains(name))
            notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no reference list %1").arg(name));
        if (method == "GET") return SimResponse::json(name == QLatin1String("menu") ? refs.menu() : refs.list(name));
        if (method == "PUT") {
            // Uses parse() and not the in() helper, because these lists are JSON arrays; only the
            // menu is a single object, the root group.
            const Json value = body::parse(request.body);
            const bool menu = name == QLatin1String("menu");
            if (menu ? !value.is_object() : !value.is_array()) {
                badRequest(QStringLiteral("MALFORMED_BODY"), menu ? QStringLiteral("the menu is one JSON object")
                                                                  : QStringLiteral("a JSON array expected"));
            }
            if (menu) {
                refs.putMenu(value);
            } else {
                refs.putList(name, value);
            }
            if (!topics.value(name).isEmpty()) server_.publishReference(topics.value(name));
            return SimResponse::json(Json{{"status", "REPLACED"}});
        }
    }
    if (first == QLatin1String("cash-date") && method == "POST") {
        // Stored as sent, without checking the format. It goes under the same key that
        // seedDemoRestaurant() fills with a date and time such as "yyyy-MM-ddT08:00:00".
        const QString date = body::requiredString(in(), "date");
        server_.store().put(QStringLiteral("ref"), QStringLiteral("cashDate"), str(date));
        server_.publishReference(QStringLiteral("/topic/cash"));
        return SimResponse::json(Json{{"cashDate", str(date)}});
    }
    if (first == QLatin1String("live") && path.value(1) == QLatin1String("drop") && method == "POST") {
        // Cuts every live-channel connection, as a network failure would; clients reconnect.
        server_.broker().closeAll();
        return SimResponse::json(Json{{"status", "DROPPED"}});
    }
    if (first == QLatin1String("publish") && method == "POST") {
        const Json input = in();
        const QString destination = body::requiredString(input, "destination");
        // Sends to whatever destination the caller names and writes nothing to the store, so
        // clients can be shown a message that matches no stored change. Without "body" an empty
        // object is sent.
        server_.broker().publish(destination, input.contains("body") ? input["body"] : Json::object());
        return SimResponse::json(Json{{"status", "PUBLISHED"}});
    }
    notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no such control path"));
}

} // namespace zarn::sim
