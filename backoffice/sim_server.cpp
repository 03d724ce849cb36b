/*
 * Runs a simulated restaurant back office: an HTTP API over one store, with STOMP messages
 * announcing changes. start() opens and, if needed, seeds the store, then listens, so it has to
 * succeed before baseUrl() means anything. From then on dispatch() receives each request, gives
 * /sim paths to the control object, and passes /api/ paths through fault injection to handleApi().
 * That one matches the route table, resolves the employee and runs the handler inside a store
 * transaction. Handlers refuse by throwing, which is what undoes their writes. Orders, reference
 * lists and tokens live in helper objects that share the same store.
 */
#include "sim_server.h"

#include "sim_control.h"
#include "sim_demo_data.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTextStream>

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <system_error>

namespace zarn::sim {

namespace {

// A white-list quantity is stored as decimal(15,3): above 0, at most three decimals. Judged on the
// decimal text the number stands for (the shortest that reads back as it), as the database reads it;
// quantity × 1000 in doubles misses a whole number by more than any tolerance past eight digits.
bool fitsDecimal15_3(double quantity)
{
    // The negated comparison refuses zero, negatives and the -1 that callers pass for a value that
    // is not a number. The limit of 1e12 leaves 12 digits before the point, which with three
    // decimals makes the 15.
    if (!std::isfinite(quantity) || !(quantity > 0) || quantity >= 1e12) return false;
    std::array<char, 64> buffer{};
    // Without a precision argument, fixed format writes the shortest text that reads back as the
    // same double, and no exponent that would hide decimals.
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), quantity, std::chars_format::fixed);
    // A tiny value such as 1e-300 does not fit in 64 characters in fixed form. Refusing it is
    // right, because it needs far more than three decimals.
    if (written.ec != std::errc()) return false;
    const std::string_view text(buffer.data(), written.ptr);
    const std::size_t point = text.find('.');
    // No point means a whole number. For 0.125 the text has 5 characters with the point at 1, so 5
    // - 1 - 1 = 3 decimals pass; 1.2345 gives 6 - 1 - 1 = 4 and is refused.
    return point == std::string_view::npos || text.size() - point - 1 <= 3;
}

} // namespace

namespace {

// Store collection where start() looks for the menu and the cash date route finds its value.
const QString kRef = QStringLiteral("ref");

// The prefix tells an action made at a terminal from one marked "backoffice", as the closing of
// the demo order is. seedDemoOrders() builds the same form by hand, so change both together.
QString initiatorOf(const Json& employee)
{
    return QStringLiteral("terminal:") + textOf(employee, "name");
}

// Gate for photos and the logo. The black and white lists are stricter: they compare the role with
// ADMIN directly, so a MANAGER passes here but not there.
bool isAdminAccess(const Json& employee)
{
    const QString role = textOf(employee, "role");
    return role == QLatin1String("ADMIN") || role == QLatin1String("MANAGER");
}

// Judges by the leading bytes alone, so a damaged image with a good start still gets a type. The
// result serves both as the content type of an answer and, when empty, as the sign that an upload
// is refused.
QByteArray imageType(const QByteArray& data)
{
    if (data.startsWith("\x89PNG")) return "image/png";
    if (data.startsWith("\xFF\xD8")) return "image/jpeg";
    return {};
}

// Turns a captured path segment into an id. Text that is no number, or one too large for 64 bits,
// is answered as not found rather than as a bad request. Zero and negative numbers get through, so
// the lookup that follows has to cope with them.
qint64 pathId(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // notFound() leaves by an exception, so the return below is reached only with a parsed id.
    if (!ok) notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("not an id: %1").arg(text));
    return id;
}

// The small picture of menus and lists; the master stays as uploaded.
QByteArray makeTile(const QByteArray& master)
{
    QImage image;
    // A picture that cannot be decoded is used unchanged as its own tile, so photoPut() has
    // something to store under both sizes.
    if (!image.loadFromData(master)) return master;
    // Shrinks to fit a 320 by 320 box and keeps the proportions: 1600 by 900 becomes 320 by 180.
    // Smaller pictures are not enlarged.
    if (image.width() > 320 || image.height() > 320)
        image = image.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The tile keeps the format of the master, so a PNG does not lose its transparency to JPEG. A
    // failed save falls back to the master as well.
    if (!image.save(&buffer, master.startsWith("\x89PNG") ? "PNG" : "JPEG")) return master;
    return out;
}

} // namespace

// Wires the parts together without opening the store or a port; both wait for start(). That is why
// the HTTP callbacks may refer to control_ and the routes, which are set up after http_.
SimServer::SimServer(SimOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), refs_(store_), auth_(store_, options_.tokenTtlSeconds)
{
    // The broker asks auth_ whether a token belongs to an employee, so STOMP clients are admitted
    // by the same access tokens as API requests.
    broker_ =
        new SimStompBroker([this](const QString& token) { return auth_.employeeForAccessToken(token).has_value(); },
                           options_.heartbeatMs, this);
    // Needs the finished broker, which is dereferenced here, so these two lines cannot change
    // places.
    orders_ = new SimOrders(store_, refs_, *broker_, options_.applyDelayMs, this);
    // One server carries both kinds of traffic: plain requests go to dispatch(), while ownership
    // of an upgraded WebSocket moves to the broker.
    http_ = new SimHttpServer([this](const SimRequest& request) { return dispatch(request); },
                              [this](std::unique_ptr<QWebSocket> socket) { broker_->accept(std::move(socket)); }, this);
    control_ = std::make_unique<SimControl>(*this);
    buildRoutes();
}

SimServer::~SimServer() = default;

// Brings the server up in a fixed order: store, seed data, address, TLS, listening, pending
// orders. The first step that fails ends the start with false and, when error is given, a text for
// the user. Steps already done are not undone, so a store seeded before a bad address stays
// seeded.
bool SimServer::start(QString* error)
{
    if (!store_.open(options_.dbPath, error)) return false;
    try {
        // Clearing has to come before the menu check, so that an emptied store counts as fresh and
        // is seeded in the same start.
        if (options_.reset) store_.clearAll();
        // The menu entry marks a store that was already seeded. A restart on an existing database
        // finds it and keeps the data as it was.
        const bool fresh = !store_.contains(kRef, QStringLiteral("menu"));
        if (fresh) seedDemoRestaurant(store_);
        // Runs on every start, fresh or not, and after the clearing, which could otherwise wipe
        // what it sets up.
        auth_.initRegistrationKey(options_.registrationKey);
        // Comes after the restaurant data, because the demo orders are built from its waiters,
        // dishes and tables.
        if (fresh && options_.demoOrders) seedDemoOrders();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    QHostAddress address;
    // setAddress() parses numeric addresses and does not resolve names, so localhost needs a case
    // of its own. Any other host name is refused.
    if (options_.host == QLatin1String("localhost")) {
        address = QHostAddress::LocalHost;
    } else if (!address.setAddress(options_.host)) {
        if (error) *error = QStringLiteral("not an IP address: %1").arg(options_.host);
        return false;
    }
    // Giving just one of the two files is an error; otherwise the server would quietly start
    // without encryption. With neither, it serves plain HTTP.
    if (!options_.tlsCertificateFile.isEmpty() || !options_.tlsKeyFile.isEmpty()) {
        if (options_.tlsCertificateFile.isEmpty() || options_.tlsKeyFile.isEmpty()) {
            if (error) *error = QStringLiteral("TLS needs both --tls-cert and --tls-key");
            return false;
        }
        QString tlsError;
        if (!http_->setTls(options_.tlsCertificateFile, options_.tlsKeyFile, &tlsError)) {
            if (error) *error = tlsError;
            return false;
        }
    }
    // TLS is set up by now, so the first connection already uses it. The returned port is kept for
    // baseUrl(), and 0 stands for failure.
    port_ = http_->listen(address, options_.port);
    if (port_ == 0) {
        if (error) *error = QStringLiteral("cannot listen on %1:%2").arg(options_.host).arg(options_.port);
        return false;
    }
    // Last on purpose: a start that failed earlier leaves pending orders untouched.
    orders_->resumePending();
    return true;
}

QString SimServer::baseUrl() const
{
    QString host = options_.host;
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3")
        .arg(http_->isTls() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(port_);
}

// Fills a fresh store with a few orders, made through the same SimOrders object that serves the
// API. Dishes and tables are picked by their position in the seeded data, so reordering that data
// changes which ones appear.
void SimServer::seedDemoOrders()
{
    QList<Json> waiters;
    for (const auto& [guid, record] : store_.list(QStringLiteral("employees"))) {
        // A record wraps the employee together with shift data such as onShift, so only the inner
        // object is kept.
        if (textOf(record["employee"], "role") == QLatin1String("WAITER")) waiters.append(record["employee"]);
    }
    Json dishes = Json::array();
    // Flattens the menu tree depth first, a node before its children, which fixes the positions
    // that the picks refer to. A node without isGroup counts as a group and is not collected,
    // though its children are still visited. Excise dishes are left out.
    std::function<void(const Json&)> walk = [&](const Json& node) {
        if (!boolOf(node, "isGroup", true) && !boolOf(node["productCharacteristicsDTO"], "isExcise"))
            dishes.push_back(node);
        for (const Json& child : node.value("children", Json::array()))
            walk(child);
    };
    walk(refs_.menu());
    const Json tables = refs_.list(QStringLiteral("tables"));
    if (waiters.isEmpty() || dishes.size() < 40 || tables.size() < 10) return;
    const auto order = [&](int table, std::initializer_list<int> picks, int guests, const Json& waiter) {
        Json lines = Json::array();
        for (int pick : picks)
            lines.push_back(
                Json{{"guidNomenclature", dishes[static_cast<size_t>(pick)]["guidNomenclature"]}, {"quantity", 1}});
        // There is no request here, so the actor is put together by hand, with an empty mutation
        // id.
        SimActor actor{waiter, QString(), QStringLiteral("terminal:") + textOf(waiter, "name")};
        return orders_->otherCreate(Json{{"tableGuid", tables[static_cast<size_t>(table)]["guid"]},
                                         {"dishes", lines},
                                         {"numberOfClients", guests}},
                                    actor);
    };
    order(1, {0, 12, 25, 60}, 2, waiters.front());
    order(4, {3, 14, 33, 38, 90}, 4, waiters.back());
    order(13, {20, 45}, 1, waiters.front());
    const Json paid = order(6, {7, 30, 31}, 3, waiters.back());
    // The id comes from the order just created. This one is paid by card, while the other three
    // are left as they were created.
    orders_->otherClose(intOf(paid, "id"), Json{{"paymentType", "CARD"}},
                        SimActor{waiters.back(), QString(), QStringLiteral("backoffice")});
}

// Tells subscribers that a list changed, but not what changed: the message holds just the topic
// and a time. Call it after the new data has been written, since a client may react by fetching
// the list at once.
void SimServer::publishReference(const QString& topic)
{
    broker_->publish(topic, Json{{"type", "UPDATED"}, {"topic", str(topic)}, {"at", str(nowStamp())}});
}

// Puts the demo data back while the server keeps running. The collections are emptied first, so no
// old entries remain among the seeded ones.
void SimServer::resetRestaurant()
{
    for (const QString& collection : restaurantCollections())
        store_.clearCollection(collection);
    seedDemoRestaurant(store_);
    // Seeding writes to the store directly and bypasses refs_, whose menu index would go on
    // describing the old menu. It must be dropped before clients are told to look again.
    refs_.forgetIndex();
    for (const char* topic :
         {"/topic/menu", "/topic/tables", "/topic/documentCategories", "/topic/categoriesOfGuests", "/topic/blackList",
          "/topic/whiteList", "/topic/settings", "/topic/cash", "/topic/nomenclatureBarcodes"}) {
        publishReference(QString::fromUtf8(topic));
    }
}

// Splits the pattern once, so matching a request is a comparison of segments. A "{}" stands for
// one non-empty segment, handed to the handler in path order: "order/{}/excise-marks" with
// order/5/excise-marks gives the arguments ["5"].
void SimServer::addRoute(const char* method, const QString& pattern, bool authorised, decltype(Route::handler) handler)
{
    routes_.append(Route{QByteArray(method), pattern.split(QLatin1Char('/')), authorised, std::move(handler)});
}

SimResponse SimServer::referenceList(const QString& name)
{
    return SimResponse::json(refs_.list(name));
}

// Fills the table that handleApi() searches from the top, taking the first entry whose path and
// method both fit. Paths are written without the leading /api/. Patterns may overlap across
// methods: GET whiteList/getAll returns the list, while DELETE on the same path meets whiteList/{}
// and fails in pathId().
void SimServer::buildRoutes()
{
    using Args = QStringList;
    // Called inside the handlers, so a body that cannot be parsed throws within the transaction
    // and is answered like any other refusal.
    const auto parsed = [](const SimRequest& request) { return body::parseObject(request.body); };

    // The five routes marked false run without an employee lookup, so their actor has no employee.
    // They hand the whole request to auth_, which has to find the key, PIN or token it needs
    // there.
    addRoute("POST", QStringLiteral("keysjournal/regkey"), false,
             [this](const SimRequest& r, const Args&, const SimActor&) { return auth_.registerDevice(r); });
    addRoute("POST", QStringLiteral("v2/auth/login"), false,
             [this](const SimRequest& r, const Args&, const SimActor&) { return auth_.login(r); });
    addRoute("POST", QStringLiteral("v2/auth/refresh"), false,
             [this](const SimRequest& r, const Args&, const SimActor&) { return auth_.refresh(r); });
    addRoute("POST", QStringLiteral("v2/auth/logout"), false,
             [this](const SimRequest& r, const Args&, const SimActor&) { return auth_.logout(r); });
    addRoute("PUT", QStringLiteral("v2/auth/pin"), false,
             [this](const SimRequest& r, const Args&, const SimActor&) { return auth_.changePin(r); });

    addRoute("GET", QStringLiteral("order/getAll"), true,
             [this](const SimRequest&, const Args&, const SimActor&) { return SimResponse::json(orders_->all()); });
    addRoute("GET", QStringLiteral("order/getList"), true,
             [this](const SimRequest&, const Args&, const SimActor&) { return SimResponse::json(orders_->list()); });
    addRoute("GET", QStringLiteral("order/byId/{}"), true, [this](const SimRequest&, const Args& a, const SimActor&) {
        return SimResponse::json(orders_->byId(pathId(a[0])));
    });
    addRoute("POST", QStringLiteral("order/create"), true,
             [this, parsed](const SimRequest& r, const Args&, const SimActor& actor) {
                 return SimResponse::json(orders_->create(parsed(r), actor));
             });
    addRoute("POST", QStringLiteral("order/update"), true,
             [this, parsed](const SimRequest& r, const Args&, const SimActor& actor) {
                 return SimResponse::json(orders_->update(parsed(r), actor));
             });
    for (const char* command :
         {"delete-positions", "delete-with-reason", "move-positions", "change-employee", "precheck-cancel",
          "apply-discount", "apply-manual-discount", "service-percent", "delete-discount"}) {
        // Each handler captures its own copy of the command name, because the loop variable is
        // gone by the time a request arrives. POST order/5/move-positions ends in command(5,
        // "move-positions", ...).
        const QString name = QString::fromUtf8(command);
        addRoute("POST", QStringLiteral("order/{}/") + name, true,
                 [this, parsed, name](const SimRequest& r, const Args& a, const SimActor& actor) {
                     return SimResponse::json(orders_->command(pathId(a[0]), name, parsed(r), actor));
                 });
    }
    addRoute("POST", QStringLiteral("order/{}/reprint-oncoming"), true,
             [this, parsed](const SimRequest& r, const Args& a, const SimActor& actor) {
                 return SimResponse::json(orders_->reprintOncoming(pathId(a[0]), parsed(r), actor));
             });
    addRoute("POST", QStringLiteral("order/{}/excise-marks"), true,
             [this, parsed](const SimRequest& r, const Args& a, const SimActor& actor) {
                 return SimResponse::json(orders_->addExciseMark(pathId(a[0]), parsed(r), actor));
             });
    addRoute("POST", QStringLiteral("order/{}/excise-marks/remove"), true,
             [this, parsed](const SimRequest& r, const Args& a, const SimActor& actor) {
                 return SimResponse::json(orders_->removeExciseMark(pathId(a[0]), parsed(r), actor));
             });
    addRoute("GET", QStringLiteral("excise-bar/orders"), true, [this](const SimRequest&, const Args&, const SimActor&) {
        return SimResponse::json(orders_->exciseBarOrders());
    });
    addRoute("POST", QStringLiteral("excise-marks/validate"), true,
             [this, parsed](const SimRequest& r, const Args&, const SimActor&) {
                 // Nothing is taken from a return value: a mark that is refused has to throw, and
                 // any normal return is reported as valid.
                 orders_->validateExciseMark(parsed(r));
                 return SimResponse::json(Json{{"valid", true}});
             });
    addRoute("POST", QStringLiteral("printing/create"), true,
             [this, parsed](const SimRequest& r, const Args&, const SimActor& actor) {
                 return SimResponse::json(orders_->print(parsed(r), actor));
             });

    // Pairs a public path with the name of the list in refs_. The two are spelled differently, and
    // a wrong name would not fail but answer an empty array.
    const QList<QPair<QString, QString>> lists{
        {QStringLiteral("discount-markup-type/getAll"), QStringLiteral("discountTypes")},
        {QStringLiteral("manual-discount-reason/getAll"), QStringLiteral("manualDiscountReasons")},
        {QStringLiteral("tables/getAll"), QStringLiteral("tables")},
        {QStringLiteral("document-categories/getAll"), QStringLiteral("documentCategories")},
        {QStringLiteral("categories-of-guests/getAll"), QStringLiteral("categoriesOfGuests")},
        {QStringLiteral("source-of-appeal/getAll"), QStringLiteral("sourceOfAppeal")},
        {QStringLiteral("refusal-reason/getAll"), QStringLiteral("refusalReasons")},
        {QStringLiteral("nomenclature-barcodes/getAll"), QStringLiteral("nomenclatureBarcodes")},
        {QStringLiteral("whiteList/getAll"), QStringLiteral("whiteList")},
        {QStringLiteral("blackList/getAll"), QStringLiteral("blackList")},
        {QStringLiteral("restaurant/getAll"), QStringLiteral("restaurant")},
        {QStringLiteral("settings/getAll"), QStringLiteral("settings")}};
    for (const auto& [path, name] : lists) {
        // The name is copied into a new capture because C++17 does not let a lambda capture a
        // structured binding directly.
        addRoute("GET", path, true,
                 [this, list = name](const SimRequest&, const Args&, const SimActor&) { return referenceList(list); });
    }
    addRoute("GET", QStringLiteral("nomenclature-menu/getAll"), true,
             [this](const SimRequest&, const Args&, const SimActor&) { return SimResponse::json(refs_.menu()); });
    addRoute("GET", QStringLiteral("settings/getCashDate"), true,
             [this](const SimRequest&, const Args&, const SimActor&) {
                 const Json date = store_.get(kRef, QStringLiteral("cashDate"));
                 // Sent as bare text rather than JSON, so there are no quotes around the date.
                 // When no date is stored the body is empty and the answer is still a success.
                 return SimResponse::bytes(
                     QByteArray::fromStdString(date.is_string() ? date.get<std::string>() : std::string()),
                     "text/plain; charset=utf-8");
             });
    addRoute("GET", QStringLiteral("employee/current"), true,
             [](const SimRequest&, const Args&, const SimActor& actor) { return SimResponse::json(actor.employee); });
    addRoute("GET", QStringLiteral("employee/on-shift"), true, [this](const SimRequest&, const Args&, const SimActor&) {
        Json out = Json::array();
        for (const auto& [guid, record] : store_.list(QStringLiteral("employees"))) {
            // A record without the flag counts as on shift, so an employee is hidden only by an
            // explicit false.
            if (boolOf(record, "onShift", true)) out.push_back(record["employee"]);
        }
        return SimResponse::json(out);
    });
    // Finds the printers of an operating mode given by number. Printers are compared by the guid
    // of their mode, so the tables, which carry both number and guid, act as the bridge. An
    // unknown mode gives an empty array.
    addRoute("GET", QStringLiteral("workStation/byOMid/{}"), true,
             [this](const SimRequest&, const Args& a, const SimActor&) {
                 const qint64 mode = pathId(a[0]);
                 const Json tables = refs_.list(QStringLiteral("tables"));
                 Json out = Json::array();
                 for (const Json& printer : refs_.list(QStringLiteral("printers"))) {
                     for (const Json& table : tables) {
                         if (intOf(table, "operatingModeId") == mode &&
                             textOf(table, "operatingModeGuid") == textOf(printer, "operatingModeGuid")) {
                             out.push_back(printer);
                             // One matching table is enough. Without the break, a printer would be
                             // listed once for every table of its mode.
                             break;
                         }
                     }
                 }
                 return SimResponse::json(out);
             });

    // Both lists share creation and deletion, and the captured name selects the list. Only the
    // white list gets a PUT, since a quantity is all that can be changed and black list entries
    // carry a fixed 0.
    for (const char* list : {"blackList", "whiteList"}) {
        const QString name = QString::fromUtf8(list);
        addRoute("POST", name, true, [this, name](const SimRequest& r, const Args&, const SimActor& actor) {
            return restrictionCreate(name, r, actor);
        });
        addRoute("DELETE", name + QStringLiteral("/{}"), true,
                 [this, name](const SimRequest&, const Args& a, const SimActor& actor) {
                     return restrictionDelete(name, pathId(a[0]), actor);
                 });
    }
    addRoute("PUT", QStringLiteral("whiteList/{}"), true,
             [this](const SimRequest& r, const Args& a, const SimActor& actor) {
                 return restrictionUpdate(pathId(a[0]), r, actor);
             });

    addRoute("GET", QStringLiteral("nomenclature/{}/photo"), true,
             [this](const SimRequest& r, const Args& a, const SimActor&) { return photoGet(a[0], r); });
    addRoute("PUT", QStringLiteral("nomenclature/{}/photo"), true,
             [this](const SimRequest& r, const Args& a, const SimActor& actor) { return photoPut(a[0], r, actor); });
    addRoute("DELETE", QStringLiteral("nomenclature/{}/photo"), true,
             [this](const SimRequest&, const Args& a, const SimActor& actor) { return photoDelete(a[0], actor); });
    addRoute("GET", QStringLiteral("restaurant/logo"), true, [this](const SimRequest&, const Args&, const SimActor&) {
        const QByteArray logo = store_.blob(QStringLiteral("logo"));
        if (logo.isEmpty()) notFound(QStringLiteral("LOGO_NOT_FOUND"), QStringLiteral("the restaurant has no logo"));
        // The store keeps only the bytes, so the content type is worked out from them again.
        return SimResponse::bytes(logo, imageType(logo));
    });
    addRoute("POST", QStringLiteral("restaurant/logo"), true,
             [this](const SimRequest& r, const Args&, const SimActor& actor) { return logoPost(r, actor); });
}

// Decides what a request meets before and after the real handler. A fault can replace the handler,
// so that nothing changes, or act afterwards, so that the client sees a failure although the work
// was done.
SimDispatch SimServer::dispatch(const SimRequest& request)
{
    SimDispatch out;
    // Control requests are answered before any fault is looked up, so an injected fault cannot
    // block the calls that manage the simulator.
    if (request.path == QLatin1String("/sim") || request.path.startsWith(QLatin1String("/sim/"))) {
        out.response = control_->handle(request);
        return out;
    }
    if (!request.path.startsWith(QLatin1String("/api/"))) {
        out.response = SimResponse::json(Json{{"code", "NOT_FOUND"}, {"message", "no such path"}}, 404);
        return out;
    }
    // Drops the five characters of "/api/", so "/api/order/getAll" becomes "order/getAll", the
    // form the routes use.
    const QString apiPath = request.path.mid(5);
    const std::optional<SimFault> fault = faults_.take(request.method, apiPath, request.path);
    const auto injected = [&](const SimFault& f) {
        Json payload =
            f.body.is_null() ? Json{{"code", "INJECTED_FAULT"}, {"message", "fault injected by a test"}} : f.body;
        // A conflict takes precedence over a plain body, which then serves as the base of the
        // conflict payload.
        if (!f.conflict.isEmpty()) payload = injectedConflict(f, request, apiPath);
        SimResponse response = SimResponse::json(payload, f.status);
        // Three cases: a value set for the fault is sent as given, a value set but empty
        // suppresses the header, and with nothing set a 429 gets 30 seconds.
        if (f.retryAfterSet) {
            if (!f.retryAfter.isEmpty()) response.headers.append(qMakePair(QByteArray("retry-after"), f.retryAfter));
        } else if (f.status == 429) {
            response.headers.append(qMakePair(QByteArray("retry-after"), QByteArray("30")));
        }
        return response;
    };
    // The handler is skipped only if the fault drops the connection or has a status. One with just
    // a delay or a content type falls through, and the request is processed normally.
    if (fault && !fault->afterApply && (fault->drop || fault->status != 0)) {
        out.dropConnection = fault->drop;
        out.delayMs = fault->delayMs;
        if (!fault->drop) out.response = injected(*fault);
        if (!fault->contentType.isEmpty()) out.response.contentType = fault->contentType;
        return out;
    }
    out.response = handleApi(request, apiPath);
    if (fault) {
        out.delayMs = fault->delayMs;
        // The transaction has ended by now, so a successful change stays in the store even though
        // its answer is lost.
        if (fault->afterApply && fault->drop) out.dropConnection = true;
        // The injected answer is built after the handler ran, so a conflict reports the order
        // version as it stands after this request.
        if (fault->afterApply && fault->status != 0) out.response = injected(*fault);
        if (!fault->contentType.isEmpty()) out.response.contentType = fault->contentType;
    }
    if (options_.verbose) {
        QTextStream(stdout) << request.method << ' ' << request.path << " -> " << out.response.status << Qt::endl;
    }
    return out;
}

// Builds a conflict answer with the real versions of the addressed order. The body of the fault
// supplies extra fields and may set the message, but the code, order id and both versions are
// overwritten.
Json SimServer::injectedConflict(const SimFault& fault, const SimRequest& request, const QString& apiPath) const
{
    // The order is the one the request addresses: in the path ("order/{id}/...") or, for a create or an
    // update, in the body. A body that cannot be read leaves the order fields null.
    qint64 id = 0;
    QString guid;
    const QStringList segments = apiPath.split(QLatin1Char('/'));
    // toLongLong() gives 0 for text, so order/byId/7 yields no id from "byId" and the body is
    // searched next.
    if (segments.size() >= 3 && segments[0] == QLatin1String("order")) id = segments[1].toLongLong();
    Json sent = Json::object();
    try {
        sent = body::parseObject(request.body);
    } catch (const HttpError&) {
    }
    if (id <= 0) {
        id = intOf(sent, "id");
        // The client's own guid wins over the plain one when both are sent.
        guid = textOf(sent, "guidClient").isEmpty() ? textOf(sent, "guid") : textOf(sent, "guidClient");
    }
    Json payload = fault.body.is_object() ? fault.body : Json::object();
    const Json order = orders_->conflictOf(id, guid);
    payload["code"] = str(fault.conflict);
    if (!payload.contains("message")) payload["message"] = "conflict injected by a test";
    payload["orderId"] = order["orderId"];
    // Repeats the version the client sent, and null if it was missing or not an integer.
    payload["expectedVersion"] =
        sent.contains("version") && sent["version"].is_number_integer() ? sent["version"] : Json(nullptr);
    payload["currentVersion"] = order["currentVersion"];
    return payload;
}

// Finds the route, then runs its handler as one unit of work. A handler that returns is committed
// whatever status it returns; only an exception rolls back. A handler that has already written
// something must therefore throw to refuse.
SimResponse SimServer::handleApi(const SimRequest& request, const QString& apiPath)
{
    const QStringList segments = apiPath.split(QLatin1Char('/'));
    const Route* match = nullptr;
    QStringList args;
    // Remembers that the path fitted some route with another method, which separates a 405 from a
    // 404.
    bool pathKnown = false;
    for (const Route& route : routes_) {
        if (route.pattern.size() != segments.size()) continue;
        // Collected afresh for each route, so segments captured by a route that failed later on do
        // not leak into the arguments.
        QStringList captured;
        bool ok = true;
        for (int i = 0; i < segments.size() && ok; ++i) {
            if (route.pattern[i] == QLatin1String("{}")) {
                // An empty segment does not count as a value, so order//excise-marks matches
                // nothing.
                ok = !segments[i].isEmpty();
                captured.append(segments[i]);
            } else {
                ok = route.pattern[i] == segments[i];
            }
        }
        if (!ok) continue;
        pathKnown = true;
        if (route.method == request.method) {
            match = &route;
            args = captured;
            break;
        }
    }
    if (!match) {
        if (pathKnown)
            return SimResponse::json(Json{{"code", "METHOD_NOT_ALLOWED"}, {"message", "method not allowed here"}}, 405);
        return SimResponse::json(Json{{"code", "NOT_FOUND"}, {"message", "no such path"}}, 404);
    }
    // Opened before the employee lookup, so whatever that lookup does to the store is covered by
    // the same commit or rollback.
    store_.begin();
    try {
        SimActor actor;
        if (match->authorised) {
            actor.employee = auth_.requireEmployee(request);
            actor.initiator = initiatorOf(actor.employee);
        }
        // Read for open routes too. It travels with the actor, so order commands receive it along
        // with the employee.
        actor.mutationId = QString::fromUtf8(request.header("x-mutation-id")).trimmed();
        SimResponse response = match->handler(request, args, actor);
        store_.commit();
        return response;
    } catch (const HttpError& error) {
        // Refusals such as badRequest() or conflict() arrive here and keep their own status and
        // body. Anything written before the throw is undone.
        store_.rollback();
        return SimResponse::error(error);
    } catch (const std::exception& error) {
        store_.rollback();
        // The details go to the error stream; the client gets a general message without them.
        QTextStream(stderr) << "internal error on " << request.path << ": " << error.what() << Qt::endl;
        return SimResponse::json(
            Json{{"code", "INTERNAL_ERROR"}, {"message", "the server failed; nothing was changed"}}, 500);
    }
}

// Adds a dish to the black or white list. The checks run from role to dish, quantity and
// duplicate, and an id is drawn only once all have passed.
SimResponse SimServer::restrictionCreate(const QString& list, const SimRequest& request, const SimActor& actor)
{
    // Stricter than isAdminAccess(): a MANAGER is refused here.
    if (textOf(actor.employee, "role") != QLatin1String("ADMIN"))
        forbidden(QStringLiteral("only an administrator manages the lists"));
    const Json in = body::parseObject(request.body);
    const Json guidValue = in.contains("guidNomenclature") ? in["guidNomenclature"] : Json(nullptr);
    if (!guidValue.is_string() || guidValue.get<std::string>().empty()) {
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("guidNomenclature is required"),
                   Json{{"guidNomenclature", "Оберіть позицію меню"}});
    }
    const QString guid = qstr(guidValue.get<std::string>());
    const Json node = refs_.nomenclature(guid);
    if (!node.is_object()) {
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("no such dish"),
                   Json{{"guidNomenclature", "Невідома позиція меню"}});
    }
    // Stays 0 for the black list, where any quantity sent is ignored.
    double quantity = 0;
    if (list == QLatin1String("whiteList")) {
        const Json q = in.contains("quantity") ? in["quantity"] : Json(nullptr);
        // A missing or non-numeric quantity becomes -1, which fails the check below and gets the
        // same message as zero.
        quantity = q.is_number() ? q.get<double>() : -1;
        if (!fitsDecimal15_3(quantity)) {
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("quantity must be > 0 with at most three decimals"),
                       Json{{"quantity", "Кількість має бути більше 0, не більше трьох знаків після коми"}});
        }
    }
    Json entries = refs_.list(list);
    for (const Json& entry : entries) {
        if (textOf(entry, "guidNomenclature") == guid) {
            // The answer includes the id of the existing entry, so the client can find it without
            // reading the list.
            conflict(QStringLiteral("DUPLICATE_ENTRY"), QStringLiteral("the dish is already on the list"),
                     Json{{"guidNomenclature", "Позиція вже у списку"}, {"id", entry["id"]}});
        }
    }
    // Both lists draw from the same counter, so an id taken here is not shared between them. The
    // name is copied from the menu at this moment, and a later rename of the dish does not reach
    // the entry.
    const Json item{{"id", store_.nextId(QStringLiteral("listEntry"))},
                    {"name", node["name"]},
                    {"guidNomenclature", str(guid)},
                    {"quantity", quantity}};
    entries.push_back(item);
    refs_.putList(list, entries);
    // The list name doubles as the end of the topic, so it has to match the names in
    // resetRestaurant().
    publishReference(QStringLiteral("/topic/") + list);
    return SimResponse::json(item, 202);
}

// Changes the quantity of a white list entry; the dish itself cannot be changed. The quantity is
// checked before the search, so a bad one is reported even if the id does not exist.
SimResponse SimServer::restrictionUpdate(qint64 id, const SimRequest& request, const SimActor& actor)
{
    if (textOf(actor.employee, "role") != QLatin1String("ADMIN"))
        forbidden(QStringLiteral("only an administrator manages the lists"));
    const Json in = body::parseObject(request.body);
    const Json q = in.contains("quantity") ? in["quantity"] : Json(nullptr);
    const double quantity = q.is_number() ? q.get<double>() : -1;
    if (!fitsDecimal15_3(quantity)) {
        badRequest(QStringLiteral("VALIDATION_ERROR"),
                   QStringLiteral("quantity must be > 0 with at most three decimals"),
                   Json{{"quantity", "Кількість має бути більше 0, не більше трьох знаків після коми"}});
    }
    Json entries = refs_.list(QStringLiteral("whiteList"));
    // Iterates by reference so that the edit lands in entries, which is then written back as a
    // whole list.
    for (Json& entry : entries) {
        if (intOf(entry, "id") != id) continue;
        entry["quantity"] = quantity;
        const Json item = entry;
        refs_.putList(QStringLiteral("whiteList"), entries);
        publishReference(QStringLiteral("/topic/whiteList"));
        return SimResponse::json(item, 202);
    }
    // Throws, which is why the function can end without a return.
    notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no list entry %1").arg(id));
}

// Removes an entry by copying all others into a new list, in their old order. An id belonging to
// the other list counts as unknown.
SimResponse SimServer::restrictionDelete(const QString& list, qint64 id, const SimActor& actor)
{
    if (textOf(actor.employee, "role") != QLatin1String("ADMIN"))
        forbidden(QStringLiteral("only an administrator manages the lists"));
    Json entries = refs_.list(list);
    Json kept = Json::array();
    Json removed;
    for (const Json& entry : entries) {
        if (intOf(entry, "id") == id) {
            removed = entry;
        } else {
            kept.push_back(entry);
        }
    }
    // Still null if no entry matched. Testing it before the write means an unknown id neither
    // rewrites the list nor alerts subscribers.
    if (removed.is_null()) notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no list entry %1").arg(id));
    refs_.putList(list, kept);
    publishReference(QStringLiteral("/topic/") + list);
    return SimResponse::json(
        Json{{"id", id}, {"guidNomenclature", removed["guidNomenclature"]}, {"syncPending", false}}, 202);
}

// Serves a stored photo in one of two sizes; a missing or empty size means the master. The guid is
// not checked against the menu: an unknown dish simply has no picture and gets the same 404.
SimResponse SimServer::photoGet(const QString& guid, const SimRequest& request)
{
    const QString size = request.queryValue(QStringLiteral("size")).isEmpty()
                             ? QStringLiteral("master")
                             : request.queryValue(QStringLiteral("size"));
    if (size != QLatin1String("tile") && size != QLatin1String("master")) {
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("size is tile or master"),
                   Json{{"field", "size"}});
    }
    // The key must keep the form that photoPut() writes and photoDelete() removes.
    const QByteArray data = store_.blob(QStringLiteral("photo:%1:%2").arg(guid, size));
    if (data.isEmpty()) notFound(QStringLiteral("PHOTO_NOT_FOUND"), QStringLiteral("the dish has no photo"));
    SimResponse response = SimResponse::bytes(data, imageType(data));
    const Json meta = store_.get(QStringLiteral("photos"), guid);
    // The hash is taken from the master, so both sizes of a photo carry the same tag.
    if (meta.is_object())
        response.headers.append(qMakePair(QByteArray("ETag"), '"' + textOf(meta, "photoHash").toLatin1() + '"'));
    return response;
}

// Stores a photo as master and tile, then records its hash in the photos collection, in the menu
// and in a message. All checks come before the first write.
SimResponse SimServer::photoPut(const QString& guid, const SimRequest& request, const SimActor& actor)
{
    if (!isAdminAccess(actor.employee)) forbidden(QStringLiteral("Змінювати фото може лише адміністратор"));
    if (!refs_.nomenclature(guid).is_object()) {
        badRequest(QStringLiteral("UNKNOWN_NOMENCLATURE"), QStringLiteral("Невідома позиція меню"));
    }
    const auto file = multipartFile(request, "file");
    if (!file)
        badRequest(QStringLiteral("MALFORMED_BODY"),
                   QStringLiteral("expected multipart/form-data with a part named file"));
    // Exactly 10 × 1024 × 1024 = 10485760 bytes still pass.
    if (file->data.size() > 10 * 1024 * 1024)
        badRequest(QStringLiteral("TOO_LARGE"), QStringLiteral("Фото завелике (більше 10 МБ)"));
    if (imageType(file->data).isEmpty())
        badRequest(QStringLiteral("UNSUPPORTED_IMAGE"), QStringLiteral("Підтримуються лише JPEG і PNG"));
    // Keeps 16 of the 64 hex digits. The hash depends on the bytes alone, so uploading the same
    // picture again leaves it unchanged, while another picture gives clients a new value to
    // compare.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(file->data, QCryptographicHash::Sha256).toHex().left(16));
    store_.putBlob(QStringLiteral("photo:%1:master").arg(guid), file->data);
    store_.putBlob(QStringLiteral("photo:%1:tile").arg(guid), makeTile(file->data));
    // This record, not the picture data, is what photoDelete() looks for and photoGet() takes the
    // tag from.
    store_.put(QStringLiteral("photos"), guid, Json{{"photoHash", str(hash)}, {"at", str(nowStamp())}});
    // The menu repeats the hash at every node that stands for the dish, so a client reading the
    // menu can notice a new photo without asking for it.
    refs_.editNomenclature(guid, [&](Json& node) { node["photoHash"] = str(hash); });
    broker_->publish(QStringLiteral("/topic/menu"),
                     Json{{"type", "PHOTO_UPDATED"}, {"nomenclatureGuid", str(guid)}, {"photoHash", str(hash)}});
    return SimResponse::json(Json{{"nomenclatureGuid", str(guid)}, {"photoHash", str(hash)}});
}

// Undoes what photoPut() stored: both pictures, the record and the hash in the menu. The menu is
// not consulted first, so the photo of a dish that is no longer on it can still be removed.
SimResponse SimServer::photoDelete(const QString& guid, const SimActor& actor)
{
    if (!isAdminAccess(actor.employee)) forbidden(QStringLiteral("Видаляти фото може лише адміністратор"));
    if (!store_.contains(QStringLiteral("photos"), guid))
        notFound(QStringLiteral("PHOTO_NOT_FOUND"), QStringLiteral("the dish has no photo"));
    store_.removeBlob(QStringLiteral("photo:%1:master").arg(guid));
    store_.removeBlob(QStringLiteral("photo:%1:tile").arg(guid));
    store_.remove(QStringLiteral("photos"), guid);
    // Set to null rather than removed, matching the null in the message below.
    refs_.editNomenclature(guid, [](Json& node) { node["photoHash"] = nullptr; });
    broker_->publish(QStringLiteral("/topic/menu"),
                     Json{{"type", "PHOTO_UPDATED"}, {"nomenclatureGuid", str(guid)}, {"photoHash", nullptr}});
    return SimResponse::empty(204);
}

// Replaces the single logo. Unlike a dish photo it gets no tile, hash or message, so a client sees
// the new one when it next asks for it.
SimResponse SimServer::logoPost(const SimRequest& request, const SimActor& actor)
{
    if (!isAdminAccess(actor.employee)) forbidden(QStringLiteral("only an administrator changes the logo"));
    const auto file = multipartFile(request, "file");
    if (!file)
        badRequest(QStringLiteral("MALFORMED_BODY"),
                   QStringLiteral("expected multipart/form-data with a part named file"));
    if (imageType(file->data).isEmpty())
        badRequest(QStringLiteral("UNSUPPORTED_IMAGE"), QStringLiteral("PNG or JPEG expected"));
    // Half the limit for dish photos: 5 × 1024 × 1024 = 5242880 bytes still pass.
    if (file->data.size() > 5 * 1024 * 1024)
        badRequest(QStringLiteral("TOO_LARGE"), QStringLiteral("the logo is too large"));
    store_.putBlob(QStringLiteral("logo"), file->data);
    return SimResponse::json(Json{{"status", "OK"}, {"fileName", str(file->fileName)}, {"size", file->data.size()}});
}

} // namespace zarn::sim
