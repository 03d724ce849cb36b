/*
 * Keeps restaurant orders as JSON documents and carries out the writes that terminals make on
 * them. Each stored document wraps the order record that clients see together with bookkeeping:
 * applied mutation ids, the command waiting to run, discounts and deletions. Create, update, print
 * and the excise stamp calls check the request, change the record, raise its version, save it and
 * announce it on the broker at once. Commands are checked and parked in "pending" first, and a
 * timer applies them later. Refusals leave as HttpError, so the checks stand before the changes,
 * and money fields are right only after recalc has run.
 */
#include "sim_orders.h"

#include "sim_payment_types.h"
#include "sim_stomp.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <cmath>

namespace zarn::sim {

namespace {

const QString kOrders = QStringLiteral("orders");
const QString kMutations = QStringLiteral("mutations");
const QString kPrintJobs = QStringLiteral("printJobs");
// Slack for comparing quantities, which are doubles and often sums of fractions. 0.1 + 0.2 comes
// out slightly above 0.3, and without the slack such a difference would count as an increase, or
// as a dish that went missing.
constexpr double kEpsilon = 0.000001;

// Dishes stand on their own; modifiers and conditions hang on a dish through guidOwner. Only these
// three spellings are accepted by normaliseLines.
const char* const kTypeMenu = "TYPE_MENU";
const char* const kTypeModifier = "TYPE_MODIFIER";
const char* const kTypeCondition = "TYPE_CONDITION";

// The ADMIN role passes without a look at the permission list. For anyone else the permission has
// to be present and be the boolean true; a missing key, a null or the text "true" counts as no.
bool can(const Json& employee, const char* permission)
{
    if (textOf(employee, "role") == QLatin1String("ADMIN")) return true;
    // A const JSON object must not be indexed with a key it lacks, so the key is tested before it
    // is read.
    if (!employee.is_object() || !employee.contains("permissions")) return false;
    const Json& permissions = employee["permissions"];
    auto it = permissions.find(permission);
    return it != permissions.end() && it->is_boolean() && it->get<bool>();
}

// Leaves by exception when the permission is missing, so a caller puts it ahead of its first
// change and needs no result to test.
void requirePermission(const Json& employee, const char* permission)
{
    if (!can(employee, permission)) {
        throw HttpError(403, QStringLiteral("FORBIDDEN"),
                        QStringLiteral("permission required: %1").arg(QString::fromUtf8(permission)));
    }
}

// Keeps modifiers and conditions out of stock counts, kitchen tickets and dish lists. An order
// holding only such lines counts as having no dishes.
bool isDish(const Json& line)
{
    return textOf(line, "nomenclatureType") == QLatin1String(kTypeMenu);
}

// Tells the client which version the order has now. The expected version is null unless the caller
// was comparing one: an update sent with version 3 to an order at version 5 gets expectedVersion 3
// and currentVersion 5.
Json conflictBody(const Json& record, std::optional<qint64> expected = std::nullopt)
{
    return Json{{"orderId", record["id"]},
                {"expectedVersion", expected ? Json(*expected) : Json(nullptr)},
                {"currentVersion", record["version"]}};
}

// Quantities of dish lines by nomenclature; optionally only the printed ones.
QHash<QString, double> quantities(const Json& lines, bool printedOnly)
{
    QHash<QString, double> out;
    for (const Json& line : lines) {
        if (!isDish(line) || (printedOnly && !boolOf(line, "printed"))) continue;
        // Several lines of the same nomenclature add up, since operator[] starts a new key at 0.
        // Lines of 1 and 2 portions give 3, so splitting or joining lines leaves the figure
        // unchanged.
        out[textOf(line, "guidNomenclature")] += numberOf(line, "quantity");
    }
    return out;
}

// What went to the kitchen, by nomenclature: the printed quantities, except that a weighed line
// counts as one portion. Its quantity is a weight, measured and corrected before the bill (the
// precheck writes it); only taking the line away needs a reason.
QHash<QString, double> sentPortions(const Json& lines)
{
    QHash<QString, double> out;
    for (const Json& line : lines) {
        if (!isDish(line) || !boolOf(line, "printed")) continue;
        // value() hands back a stored null as it is, and calling value() on something that is not
        // an object throws. Hence the type test at each level before going deeper.
        const Json dto = line.value("nomenclatureDTO", Json::object());
        const Json traits = dto.is_object() ? dto.value("productCharacteristicsDTO", Json::object()) : Json::object();
        const bool weighed = traits.is_object() && boolOf(traits, "isWeight");
        const double quantity = numberOf(line, "quantity");
        // A weighed line corrected from 0.350 to 0.280 counts 1 before and 1 after, so update sees
        // nothing taken away. An unweighed line going from 2 to 1 does show as a loss.
        out[textOf(line, "guidNomenclature")] += weighed ? (quantity > kEpsilon ? 1.0 : 0.0) : quantity;
    }
    return out;
}

// Copies just the named keys of a reference entry, so the rest of the entry stays out of the
// order. A key the entry lacks becomes null, which gives the result the same shape for any entry.
Json publicReference(const Json& item, std::initializer_list<const char*> keys)
{
    Json out = Json::object();
    for (const char* key : keys)
        out[key] = item.contains(key) ? item[key] : Json(nullptr);
    return out;
}

// Reads the record by const indexing, so the record must already hold the keys named here; create
// writes them from the start. The order's version travels as "revision", and an empty mutation id
// is sent as null.
Json eventOf(const QString& type, const Json& record, const SimActor& actor)
{
    return Json{{"type", str(type)},
                {"id", record["id"]},
                {"guid", record["guid"]},
                {"guidClient", record["guidClient"]},
                {"revision", record["version"]},
                {"lastActivityAt", record["lastActivityAt"]},
                {"mutationId", actor.mutationId.isEmpty() ? Json(nullptr) : Json(str(actor.mutationId))},
                {"initiator", str(actor.initiator)},
                {"isComplete", record["isComplete"]},
                {"isPrinted", record["isPrinted"]},
                {"syncPending", record["syncPending"]}};
}

// Stamps are compared and stored in this form, so " ab123456 " and "AB123456" are the same stamp.
QString normaliseStamp(const QString& stamp)
{
    return stamp.trimmed().toUpper();
}

// Expects a stamp that normaliseStamp has already treated, because lower case letters do not
// match. It takes 6 to 64 digits and Latin or Cyrillic capitals, the Ukrainian ones included;
// "AB12" is too short. The expression is static so that it is built once.
bool isStampFormat(const QString& stamp)
{
    static const QRegularExpression format(QStringLiteral("^[0-9A-ZА-ЯІЇЄҐ]{6,64}$"));
    return format.match(stamp).hasMatch();
}

} // namespace

// Holds references to the store, the references and the broker, so these must outlive this object.
// Construction starts no timers: commands left over from an earlier run wait until resumePending
// is called.
SimOrders::SimOrders(SimStore& store, SimReferences& references, SimStompBroker& broker, int applyDelayMs,
                     QObject* parent)
    : QObject(parent), store_(store), refs_(references), broker_(broker), applyDelayMs_(applyDelayMs)
{}

// Timers are lost when the process stops, while the accepted command stays in the stored document.
// This sets a new timer for each order that still has one, with the full delay counted from now.
void SimOrders::resumePending()
{
    for (const auto& [key, w] : store_.list(kOrders)) {
        if (w["pending"].is_object()) {
            const qint64 id = intOf(w["record"], "id");
            // Captures the id and not the document, since applyPending reads the order afresh when
            // the timer fires. Passing this as the context drops the timer if the object is
            // destroyed first.
            QTimer::singleShot(applyDelayMs_, this, [this, id] { applyPending(id); });
        }
    }
}

// Reads one order's whole document as a copy; changes to it last only once save is called. An
// unknown id gives a value that is not an object, which callers have to test. Deleted orders are
// returned like the others, so callers look at "deleted" too.
Json SimOrders::wrapper(qint64 id) const
{
    Json w = store_.get(kOrders, SimStore::padded(id));
    if (!w.is_object()) return w;
    // Every key is present from the start: adding a key to an ordered JSON object moves its members,
    // which would leave references to the order record dangling.
    for (const char* key : {"mutations", "discounts", "deletions"}) {
        if (!w.contains(key)) w[key] = Json::array();
    }
    for (const char* key : {"pending", "deletionReason"}) {
        // Null in "pending" means that no command is waiting. The other methods test for an object
        // there.
        if (!w.contains(key)) w[key] = nullptr;
    }
    if (!w.contains("deleted")) w["deleted"] = false;
    return w;
}

// The storage key comes from the id inside the record, so a wrapper built by hand needs its
// record's id set before it is saved.
void SimOrders::save(const Json& w)
{
    store_.put(kOrders, SimStore::padded(intOf(w["record"], "id")), w);
}

// Callers save first and announce afterwards, so a listener that reacts by reading the order can
// find the state it was told about.
void SimOrders::announce(const QString& type, const Json& record, const SimActor& actor)
{
    broker_.publish(QStringLiteral("/topic/orders"), eventOf(type, record, actor));
}

// Accepts either the order's own guid or the one the client gave it, and scans the documents until
// the first match. Deleted orders are passed over. An empty guid or no match gives null, so the
// result needs an is_object test.
Json SimOrders::findByGuid(const QString& guid) const
{
    if (guid.isEmpty()) return nullptr;
    for (const auto& [key, w] : store_.documents(kOrders)) {
        if (boolOf(w, "deleted")) continue;
        if (textOf(w["record"], "guid") == guid || textOf(w["record"], "guidClient") == guid) return w;
    }
    return nullptr;
}

// The gate in front of nearly every write. The order of the tests decides which refusal the client
// sees: missing, deleted, closed, command pending, then printed. A closed order is marked printed
// as well by otherClose, and it has to be reported as closed. allowPrinted waives only the last
// test. The result is a copy that the caller changes and saves.
Json SimOrders::openWrapper(qint64 id, bool allowPrinted) const
{
    const Json w = wrapper(id);
    if (!w.is_object()) notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no order %1").arg(id));
    const Json& record = w["record"];
    if (boolOf(w, "deleted"))
        conflict(QStringLiteral("ORDER_DELETED"), QStringLiteral("the order was deleted"), conflictBody(record));
    if (boolOf(record, "isComplete"))
        conflict(QStringLiteral("ORDER_CLOSED"), QStringLiteral("the order is closed"), conflictBody(record));
    // No other write through this gate gets in while a command waits, so an order never has more
    // than one pending and the command meets the state it was checked against.
    if (w["pending"].is_object()) {
        conflict(QStringLiteral("ORDER_SYNC_PENDING"), QStringLiteral("the order is being processed"),
                 conflictBody(record));
    }
    if (!allowPrinted && boolOf(record, "isPrinted")) {
        conflict(QStringLiteral("ORDER_PRINTED"), QStringLiteral("the order has a printed precheck"),
                 conflictBody(record));
    }
    return w;
}

// Reports the current version without throwing, for callers that are already building a conflict
// answer. An id above 0 wins over the guid, and it finds deleted orders too, which the guid does
// not. An unknown order gives a null currentVersion.
Json SimOrders::conflictOf(qint64 id, const QString& guid) const
{
    const Json w = id > 0 ? wrapper(id) : findByGuid(guid);
    if (!w.is_object()) return Json{{"orderId", id > 0 ? Json(id) : Json(nullptr)}, {"currentVersion", nullptr}};
    return Json{{"orderId", w["record"]["id"]}, {"currentVersion", w["record"]["version"]}};
}

Json SimOrders::all() const
{
    Json out = Json::array();
    for (const auto& [key, w] : store_.documents(kOrders)) {
        if (!boolOf(w, "deleted")) out.push_back(w["record"]);
    }
    return out;
}

// Builds the short form of each order that is not deleted: the header fields and the names of its
// dishes, without the lines themselves. Two lines of the same dish give its name twice.
Json SimOrders::list() const
{
    Json out = Json::array();
    for (const auto& [key, w] : store_.documents(kOrders)) {
        if (boolOf(w, "deleted")) continue;
        const Json& r = w["record"];
        Json dishes = Json::array();
        for (const Json& line : r["orderNomenclature"]) {
            if (isDish(line)) dishes.push_back(line["name"]);
        }
        Json item{{"id", r["id"]},
                  {"number", r["number"]},
                  {"guid", r["guid"]},
                  {"guidClient", r["guidClient"]},
                  {"createdDate", r["createdDate"]},
                  {"sum", r["sum"]},
                  {"comment", r["comment"]},
                  {"isComplete", r["isComplete"]},
                  {"isPrinted", r["isPrinted"]},
                  {"changed", r["changed"]},
                  {"numberOfClients", r["numberOfClients"]},
                  {"employee", r["employee"]},
                  {"table", r["table"].is_object() ? r["table"]["number"] : Json(0)},
                  {"fullTableNumber", r["fullTableNumber"]},
                  {"orderDishes", dishes},
                  {"backgroundColor", r["backgroundColor"]},
                  {"version", r["version"]},
                  {"syncPending", r["syncPending"]},
                  {"serviceFee", r["serviceFee"]}};
        // These keys are filled in when the order is paid. The record is const here and must not
        // be indexed by a key it lacks, so each is tested, and an absent one is listed as null.
        for (const char* key : {"lastActivityAt",
                                "paidAt",
                                "paymentType",
                                "paymentTypeGuid",
                                "paymentTypeName",
                                "receiptId",
                                "receiptGuid",
                                "receiptNumber",
                                "receiptNumberKkm",
                                "shiftNumberKkm",
                                "paymentOperationType",
                                "paymentSumDocument",
                                "paymentSumWithoutDiscounts",
                                "paymentDiscountAmount",
                                "paymentMarkupAmount",
                                "certificateAmount",
                                "paidAmount",
                                "isPrintedOnKkm",
                                "isPrepayment",
                                "prepaymentSum"}) {
            item[key] = r.contains(key) ? r[key] : Json(nullptr);
        }
        out.push_back(std::move(item));
    }
    return out;
}

// A reader's counterpart to openWrapper: closed, printed and pending orders are returned, and only
// missing or deleted ones are refused.
Json SimOrders::byId(qint64 id) const
{
    const Json w = wrapper(id);
    if (!w.is_object() || boolOf(w, "deleted"))
        notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no order %1").arg(id));
    return w["record"];
}

// Turns the lines a client sent into the form that is stored. A line is matched to its stored
// predecessor by guidIdentifier, and what the server keeps about it (printed, submittedAt,
// readyAt, cashReceiptPrinted) comes from there and not from the request. Names, prices and the
// owner links are checked against the references and the request itself. For a new order previous
// is empty. Neither argument is changed, and the first fault refuses the whole list.
Json SimOrders::normaliseLines(const Json& lines, const Json& previous) const
{
    QHash<QString, Json> before;
    for (const Json& line : previous)
        before.insert(textOf(line, "guidIdentifier"), line);
    // Dish identifiers are gathered in a pass of their own, because a modifier may stand in the
    // list before the dish that owns it.
    QSet<QString> dishIds;
    QSet<QString> seen;
    int index = 0;
    for (const Json& line : lines) {
        if (!line.is_object()) {
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("orderNomenclature[%1] must be an object").arg(index));
        }
        if (body::requiredString(line, "nomenclatureType") == QLatin1String(kTypeMenu)) {
            dishIds.insert(body::requiredString(line, "guidIdentifier"));
        }
        ++index;
    }
    const QString stamp = nowStamp();
    Json out = Json::array();
    for (const Json& line : lines) {
        const QString type = body::requiredString(line, "nomenclatureType");
        if (type != QLatin1String(kTypeMenu) && type != QLatin1String(kTypeModifier) &&
            type != QLatin1String(kTypeCondition)) {
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("unknown nomenclatureType %1").arg(type),
                       Json{{"field", "nomenclatureType"}});
        }
        const QString id = body::requiredString(line, "guidIdentifier");
        if (id.isEmpty())
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("guidIdentifier is empty"),
                       Json{{"field", "guidIdentifier"}});
        // Owner links, excise stamps and the match with stored lines all go by this identifier, so
        // one used twice would make them ambiguous.
        if (seen.contains(id))
            badRequest(QStringLiteral("DUPLICATE_LINE"), QStringLiteral("guidIdentifier %1 is used twice").arg(id));
        seen.insert(id);
        const QString nomenclature = body::requiredString(line, "guidNomenclature");
        const Json node = refs_.nomenclature(nomenclature);
        if (!node.is_object()) {
            badRequest(QStringLiteral("UNKNOWN_NOMENCLATURE"), QStringLiteral("no nomenclature %1").arg(nomenclature),
                       Json{{"guidNomenclature", str(nomenclature)}});
        }
        const double quantity = body::requiredNumber(line, "quantity");
        if (quantity <= 0)
            badRequest(QStringLiteral("INVALID_QUANTITY"), QStringLiteral("quantity must be above 0"),
                       Json{{"field", "quantity"}});
        // The price sent with the line wins over the one in the references. For a line already
        // printed this value is replaced further down by the stored price.
        double price = body::optionalNumber(line, "price").value_or(numberOf(node, "price"));
        if (price < 0)
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("price must not be negative"),
                       Json{{"field", "price"}});
        // A missing course counts as 1. Zero is allowed and holds the dish back: submitToKitchen
        // sends only dishes with a course of 1 or more.
        const double course = body::optionalNumber(line, "orderOfSubmission").value_or(1.0);
        if (course < 0)
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("orderOfSubmission must not be negative"));
        // A dish never has an owner, so one sent for it is dropped. Any other line has to name a
        // dish of the same request; a dish that is only in the stored order does not count,
        // because the new list replaces the old one.
        QString owner = body::optionalString(line, "guidOwner");
        if (type == QLatin1String(kTypeMenu)) {
            owner.clear();
        } else if (!dishIds.contains(owner)) {
            badRequest(QStringLiteral("UNKNOWN_OWNER"), QStringLiteral("line %1 belongs to no dish line").arg(id));
        }
        const Json prev = before.value(id, Json(nullptr));
        // For a known line the stored flag decides, so a client cannot mark a sent dish as unsent.
        // Only a line with a new identifier takes the flag from the request, as when a printed
        // dish is split.
        bool printed = prev.is_object() ? boolOf(prev, "printed") : body::optionalBool(line, "printed");
        Json submittedAt = prev.is_object() ? prev["submittedAt"] : Json(nullptr);
        if (!prev.is_object() && printed) {
            // A printed line split off another one (a dish moved to another guest) keeps its ticket time.
            for (const Json& old : previous) {
                // The loop does not stop at the first match, so the last printed line of the same
                // nomenclature gives the time. If there is none, the time of this request is used.
                if (boolOf(old, "printed") && textOf(old, "guidNomenclature") == nomenclature)
                    submittedAt = old["submittedAt"];
            }
            if (submittedAt.is_null()) submittedAt = str(stamp);
        }
        // Once a dish has gone to the kitchen its price is fixed. A line stored at 100 and sent
        // again at 80 stays at 100.
        if (prev.is_object() && printed) price = numberOf(prev, "price");
        QString name = body::optionalString(line, "name");
        // A name made only of blanks counts as missing and is replaced by the one in the
        // references.
        if (name.trimmed().isEmpty()) name = textOf(node, "name");
        QString menuGuid = body::optionalString(line, "guid");
        if (menuGuid.isEmpty()) menuGuid = textOf(node, "guid");
        Json characteristics =
            node.contains("productCharacteristicsDTO") ? node["productCharacteristicsDTO"] : Json::object();
        // The sum is worked out here from price and quantity, and a sum sent by the client is not
        // read. Guest numbers lose their fraction, so 2.9 becomes 2. The nomenclature part is
        // copied from the references, and later checks for weighed and excise goods read it from
        // the line.
        out.push_back(
            Json{{"name", str(name)},
                 {"guid", str(menuGuid)},
                 {"guidNomenclature", str(nomenclature)},
                 {"guidIdentifier", str(id)},
                 {"guidOwner", owner.isEmpty() ? Json(nullptr) : Json(str(owner))},
                 {"nomenclatureType", str(type)},
                 {"quantity", quantity},
                 {"price", price},
                 {"sum", lineSum(price, quantity)},
                 {"orderOfSubmission", course},
                 {"clientsNumber", static_cast<qint64>(body::optionalNumber(line, "clientsNumber").value_or(0))},
                 {"takeaway", body::optionalBool(line, "takeaway")},
                 {"comment", str(body::optionalString(line, "comment"))},
                 {"cashReceiptPrinted", prev.is_object() ? prev["cashReceiptPrinted"] : Json(false)},
                 {"printed", printed},
                 {"submittedAt", submittedAt},
                 {"readyAt", prev.is_object() ? prev["readyAt"] : Json(nullptr)},
                 {"barcode", body::optionalString(line, "barcode").isEmpty()
                                 ? Json(nullptr)
                                 : Json(str(body::optionalString(line, "barcode")))},
                 {"nomenclatureDTO", Json{{"id", refs_.nomenclatureId(nomenclature)},
                                          {"name", node["name"]},
                                          {"guid", str(nomenclature)},
                                          {"productCharacteristicsDTO", characteristics}}}});
    }
    return out;
}

// Checks the excise stamps of a request and returns them in normalised form. A missing or null key
// gives an empty array, so a caller that must tell "none sent" from "an empty list sent" looks at
// the request itself, as update does. Each stamp must name a line of the new list, have the right
// format and be unused. create passes 0 as the order id because it has none yet.
Json SimOrders::normaliseMarks(const Json& in, const Json& lines, qint64 orderId) const
{
    Json out = Json::array();
    auto it = in.find("orderExciseMarks");
    if (it == in.end() || it->is_null()) return out;
    if (!it->is_array())
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("orderExciseMarks must be an array"),
                   Json{{"field", "orderExciseMarks"}});
    QSet<QString> lineIds;
    for (const Json& line : lines)
        lineIds.insert(textOf(line, "guidIdentifier"));
    QSet<QString> seen;
    for (const Json& mark : *it) {
        if (!mark.is_object())
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("each excise mark must be an object"));
        const QString owner = body::requiredString(mark, "markIdentifier");
        // Normalised before the duplicate test and before storing, so two spellings of one stamp
        // cannot both get in.
        const QString stamp = normaliseStamp(body::requiredString(mark, "barcode"));
        if (!lineIds.contains(owner))
            badRequest(QStringLiteral("LINE_NOT_FOUND"), QStringLiteral("excise mark of no line %1").arg(owner));
        if (!isStampFormat(stamp))
            badRequest(QStringLiteral("INVALID_EXCISE_MARK"), QStringLiteral("not an excise stamp: %1").arg(stamp));
        if (seen.contains(stamp))
            badRequest(QStringLiteral("EXCISE_MARK_ALREADY_USED"), QStringLiteral("stamp %1 given twice").arg(stamp));
        seen.insert(stamp);
        out.push_back(Json{{"markIdentifier", str(owner)}, {"barcode", str(stamp)}});
    }
    // A stamp belongs to one bottle: one already recorded on another order is refused.
    for (const auto& [key, w] : store_.documents(kOrders)) {
        // The order being written is left out, or an update that repeats its own stamps would
        // collide with itself. Deleted orders give their stamps free, while closed ones still hold
        // theirs.
        if (boolOf(w, "deleted") || intOf(w["record"], "id") == orderId) continue;
        for (const Json& mark : w["record"]["orderExciseMarks"]) {
            const QString stamp = normaliseStamp(textOf(mark, "barcode"));
            if (seen.contains(stamp)) {
                badRequest(QStringLiteral("EXCISE_MARK_ALREADY_USED"),
                           QStringLiteral("the stamp %1 is already recorded on order %2")
                               .arg(stamp, textOf(w["record"], "number")));
            }
        }
    }
    return out;
}

// Looks at the growth of each dish over the whole order, not at single lines. Keeping or lowering
// a quantity passes even for a dish stopped since. Nothing is reserved here: the caller goes on to
// consumeWhiteList once the remaining checks are done.
void SimOrders::checkAvailability(const Json& oldLines, const Json& newLines)
{
    const QHash<QString, double> before = quantities(oldLines, false);
    const QHash<QString, double> after = quantities(newLines, false);
    QSet<QString> stopped;
    for (const Json& item : refs_.list(QStringLiteral("blackList")))
        stopped.insert(textOf(item, "guidNomenclature"));
    QHash<QString, double> limits;
    for (const Json& item : refs_.list(QStringLiteral("whiteList"))) {
        limits.insert(textOf(item, "guidNomenclature"), numberOf(item, "quantity"));
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // The white list already had this order's earlier quantity taken off, so only the increase
        // is compared with it. Going from 2 to 5 requests 3; with 2 left that is refused, with
        // requested 3 and available 2.
        const double increase = it.value() - before.value(it.key(), 0.0);
        if (increase <= kEpsilon) continue;
        if (stopped.contains(it.key())) {
            conflict(QStringLiteral("DISH_STOP_LISTED"), QStringLiteral("the dish is on the stop list"),
                     Json{{"guidNomenclature", str(it.key())}, {"requested", increase}, {"available", 0.0}});
        }
        // Only dishes named on the white list are limited. One that is not on it can be ordered in
        // any quantity unless it is on the stop list.
        if (limits.contains(it.key()) && increase > limits.value(it.key()) + kEpsilon) {
            conflict(QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY"), QStringLiteral("not enough left of the dish"),
                     Json{{"guidNomenclature", str(it.key())},
                          {"requested", increase},
                          {"available", limits.value(it.key())}});
        }
    }
}

// Takes the difference between two states of an order off the white list. A positive difference
// uses stock up and a negative one gives it back, so passing an empty array as the new lines
// returns the whole order. It needs the old lines, so it has to be called with them before they
// are overwritten, or with a copy.
void SimOrders::consumeWhiteList(const Json& oldLines, const Json& newLines)
{
    const QHash<QString, double> before = quantities(oldLines, false);
    const QHash<QString, double> after = quantities(newLines, false);
    Json list = refs_.list(QStringLiteral("whiteList"));
    bool changed = false;
    for (Json& item : list) {
        const QString guid = textOf(item, "guidNomenclature");
        const double delta = after.value(guid, 0.0) - before.value(guid, 0.0);
        if (std::abs(delta) <= kEpsilon) continue;
        // Rounded to thousandths so that fractions do not pile up errors: 5 less 0.35 is stored as
        // 4.65. The result stops at zero, so taking 3 from 1 leaves 0.
        item["quantity"] = std::max(0.0, std::round((numberOf(item, "quantity") - delta) * 1000.0) / 1000.0);
        changed = true;
    }
    // The list is written and announced only if some entry really changed, so an order without
    // limited dishes causes no traffic on that topic.
    if (changed) {
        refs_.putList(QStringLiteral("whiteList"), list);
        broker_.publish(QStringLiteral("/topic/whiteList"), Json{{"type", "UPDATED"}, {"at", str(nowStamp())}});
    }
}

// Sends the dishes that are due and not yet sent, as one print job, and marks them in the record.
// The caller saves the record afterwards, which is what keeps the same dishes from going out again
// with the next write.
void SimOrders::submitToKitchen(Json& record, const SimActor& actor)
{
    // One stamp serves all dishes of this ticket. reprintOncoming later finds the ticket by that
    // very value, so the stamp must not be taken line by line.
    const QString stamp = nowStamp();
    QSet<QString> sent;
    Json ticket = Json::array();
    for (Json& line : record["orderNomenclature"]) {
        // Held back are dishes with a course below 1; a line without a course counts as 1 and goes
        // out.
        if (!isDish(line) || boolOf(line, "printed") || numberOf(line, "orderOfSubmission", 1) < 1) continue;
        line["printed"] = true;
        line["submittedAt"] = str(stamp);
        sent.insert(textOf(line, "guidIdentifier"));
        ticket.push_back(Json{{"name", line["name"]},
                              {"quantity", line["quantity"]},
                              {"comment", line["comment"]},
                              {"guest", line["clientsNumber"]}});
    }
    // Nothing new to cook means no ticket, so an update that only changes the comment prints
    // nothing.
    if (sent.isEmpty()) return;
    // Modifiers follow their dish in a second pass, since one may stand ahead of its dish in the
    // list and the set of sent dishes is complete only now.
    for (Json& line : record["orderNomenclature"]) {
        if (!isDish(line) && sent.contains(textOf(line, "guidOwner"))) {
            line["printed"] = true;
            line["submittedAt"] = str(stamp);
        }
    }
    addPrintJob(Json{{"type", "ONCOMING"},
                     {"orderId", record["id"]},
                     {"orderNumber", record["number"]},
                     {"table", record["fullTableNumber"]},
                     {"submittedAt", str(stamp)},
                     {"lines", ticket},
                     {"by", str(actor.initiator)}});
}

// Works out all derived amounts from the lines, the wrapper's discounts and the service percent,
// and changes only the document in memory. Nothing is added to earlier results, so running it
// twice does no harm. Lines of 100 and 50 with a 10 % discount and a 5 % markup give base 150,
// discount 15, markup 7.5 and sum 142.5. A service percent of 10 adds a fee of 15, kept apart from
// the sum.
void SimOrders::recalc(Json& w) const
{
    Json& r = w["record"];
    double base = 0;
    for (const Json& line : r["orderNomenclature"])
        base += numberOf(line, "sum");
    base = round2(base);
    double discount = 0;
    double markup = 0;
    Json applied = Json::array();
    // Each discount is taken from the same base and not from what the one before it left. Two
    // discounts of 10 % on 200 take 20 each, 40 together and not 38, so their order does not
    // matter.
    for (const Json& d : w["discounts"]) {
        const bool isMarkup = boolOf(d, "isMarkup");
        // A fixed amount cannot exceed the base: 300 off a base of 250 counts as 250.
        double amount =
            boolOf(d, "isSum") ? std::min(base, numberOf(d, "sum")) : percentOf(base, numberOf(d, "percent"), 2, false);
        amount = round2(amount);
        (isMarkup ? markup : discount) += amount;
        applied.push_back(Json{{"discountMarkupTypeGuid", d["typeGuid"]},
                               {"isManual", boolOf(d, "manual")},
                               {"isAutomatic", false},
                               {"sumDiscount", isMarkup ? 0.0 : amount},
                               {"sumMarkup", isMarkup ? amount : 0.0}});
    }
    // Keeps the bill from going below zero when several discounts add up. With base 100, markup 10
    // and two discounts of 60 %, the 120 is cut to 110 and the sum comes out as 0.
    discount = std::min(round2(discount), base + markup);
    r["orderDiscounts"] = applied;
    r["amountDiscountDocument"] = discount;
    r["amountMarkupDocument"] = round2(markup);
    r["manualDiscountControl"] =
        std::any_of(w["discounts"].begin(), w["discounts"].end(), [](const Json& d) { return boolOf(d, "manual"); });
    const double sum = round2(base - discount + markup);
    r["sum"] = sum;
    // The fee is taken on the lines before discounts, rounded the way the restaurant's setting says.
    const double percent = numberOf(r, "servicePercent");
    const QString method = textOf(refs_.settingByCode(QStringLiteral("0004000090")), "otherValue");
    // The setting picks the step and the direction of rounding. For 10 % of 127.85, which is
    // 12.785, the four named methods give in turn 12, 12.7, 13 and 12.8. Any other value of the
    // setting, or none, rounds to kopecks and gives 12.79. A percent of zero or less means no fee.
    double fee = 0.0;
    if (percent <= 0)
        fee = 0.0;
    else if (method == QStringLiteral("БезКопеекЦелые"))
        fee = percentOf(base, percent, 0, true);
    else if (method == QStringLiteral("ДоДесятокКопеекЦелые"))
        fee = percentOf(base, percent, 1, true);
    else if (method == QStringLiteral("БезКопеекОкруглять"))
        fee = percentOf(base, percent, 0, false);
    else if (method == QStringLiteral("ДоДесятокКопеекОкруглять"))
        fee = percentOf(base, percent, 1, false);
    else
        fee = percentOf(base, percent, 2, false);
    r["serviceFee"] = fee;
    // The colour follows the flags, with printed ahead of pending. A change of isPrinted or
    // syncPending therefore needs a recalc too, even when no amount has moved.
    r["backgroundColor"] =
        boolOf(r, "isPrinted") ? "255, 224, 130" : (boolOf(r, "syncPending") ? "200, 220, 255" : "255, 255, 255");
}

// Checks the part of a request that concerns the order as a whole and returns it as a separate
// object, so a refusal leaves the stored record untouched. current is the stored record on an
// update and null on a create. Only the number of guests falls back to it; a comment or a
// reference that is not sent comes out empty.
Json SimOrders::header(const Json& in, const Json* current) const
{
    Json out = Json::object();
    const Json& table = body::requiredObject(in, "table");
    const QString tableGuid = body::optionalString(table, "guid");
    if (!tableGuid.isEmpty()) {
        // The table is copied from the references and only its guid is taken from the request, so
        // a client's outdated name or number is not stored.
        const Json known = refs_.findByGuid(QStringLiteral("tables"), tableGuid);
        if (!known.is_object())
            badRequest(QStringLiteral("UNKNOWN_TABLE"), QStringLiteral("no table %1").arg(tableGuid),
                       Json{{"field", "table"}});
        out["table"] = known;
        out["fullTableNumber"] = std::to_string(intOf(known, "number"));
    } else {
        // Takeaway orders have no table; the placeholder is kept as the terminal sent it.
        out["table"] = Json{
            {"id", 0}, {"name", ""}, {"guid", ""}, {"number", 0}, {"operatingModeGuid", ""}, {"operatingModeId", 0}};
        out["fullTableNumber"] = nullptr;
    }
    // Resolves a reference field by its guid. The key is tried first and then the alternative
    // spelling, if there is one. A missing field, a null or an empty guid means none and gives
    // null, while a guid the references do not know is refused. What is stored are the named keys
    // of the known entry, not what the client sent.
    const auto reference = [&](const char* key, const char* alt, const QString& list,
                               std::initializer_list<const char*> keys) -> Json {
        Json value = in.contains(key) ? in[key] : Json(nullptr);
        if (value.is_null() && alt && in.contains(alt)) value = in[alt];
        if (value.is_null()) return nullptr;
        if (!value.is_object())
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("field '%1' must be an object").arg(QLatin1String(key)), Json{{"field", key}});
        const QString guid = body::optionalString(value, "guid");
        if (guid.isEmpty()) return nullptr;
        const Json known = refs_.findByGuid(list, guid);
        if (!known.is_object())
            badRequest(QStringLiteral("UNKNOWN_REFERENCE"), QStringLiteral("no %1 %2").arg(QLatin1String(key), guid),
                       Json{{"field", key}});
        return publicReference(known, keys);
    };
    out["documentCategory"] = reference("documentCategory", nullptr, QStringLiteral("documentCategories"),
                                        {"id", "name", "guid", "takeaway", "deferred", "useServicePercent"});
    out["categoryOfGuest"] =
        reference("categoryOfGuest", nullptr, QStringLiteral("categoriesOfGuests"), {"id", "name", "guid"});
    out["sourceOfAppealDTO"] =
        reference("sourceOfAppealDTO", "sourceOfAppeal", QStringLiteral("sourceOfAppeal"), {"id", "name", "guid"});
    out["comment"] = str(body::optionalString(in, "comment"));
    const auto guests = body::optionalNumber(in, "numberOfClients");
    // A fraction is cut off, so 2.7 guests become 2. Without a number an update keeps the stored
    // count and a new order starts at 0.
    out["numberOfClients"] =
        guests ? Json(static_cast<qint64>(std::trunc(*guests))) : (current ? (*current)["numberOfClients"] : Json(0));
    out["isSeparateChecks"] = body::optionalBool(in, "isSeparateChecks");
    return out;
}

// Makes a new order, unless the request turns out to be a repeat. A known mutation id is answered
// with its order, and a known guidClient turns the call into an update. Only then are the header,
// lines, stamps and stock checked. The number is drawn after these checks, so a request refused by
// them uses up no number and leaves nothing behind.
Json SimOrders::create(const Json& in, const SimActor& actor)
{
    const Json& lines = body::requiredArray(in, "orderNomenclature");
    QString guidClient = body::optionalString(in, "guidClient");
    QString guid = body::optionalString(in, "guid");
    if (guidClient.isEmpty()) guidClient = guid;
    // A create that arrives twice (a resend after a lost answer) yields the order made the first time.
    if (!actor.mutationId.isEmpty()) {
        // This collection leads from a mutation id to an order id, which a repeated create needs
        // because it does not know the order's id. If that order has been deleted since, the
        // request goes on as a new create.
        const Json known = store_.get(kMutations, actor.mutationId);
        if (known.is_number()) {
            const Json w = wrapper(known.get<qint64>());
            if (w.is_object() && !boolOf(w, "deleted")) return w["record"];
        }
    }
    // findByGuid also matches the server's guid, so guidClient is compared once more. A client
    // guid that happens to equal another order's own guid must not turn the create into an update
    // of that order.
    const Json existing = findByGuid(guidClient);
    if (existing.is_object() && textOf(existing["record"], "guidClient") == guidClient)
        return updateFromCreate(existing["record"], in, actor);
    // A guid that is missing or already taken is replaced, so that a lookup by guid cannot hit two
    // orders. The client keeps its own handle in guidClient, which falls back to the guid.
    if (guid.isEmpty() || findByGuid(guid).is_object()) guid = newUuid();
    if (guidClient.isEmpty()) guidClient = guid;

    const Json head = header(in, nullptr);
    Json normalised = normaliseLines(lines, Json::array());
    const Json marks = normaliseMarks(in, normalised, 0);
    checkAvailability(Json::array(), normalised);

    const qint64 id = store_.nextId(QStringLiteral("order"));
    const QString stamp = nowStamp();
    // The id is padded to five digits for the number: 42 gives ЗМ-00042. The service percent is
    // fixed here from the document category. update copies a new category but leaves this percent
    // alone, and only the service-percent command changes it later.
    Json r{
        {"id", id},
        {"number", str(QStringLiteral("ЗМ-%1").arg(id, 5, 10, QLatin1Char('0')))},
        {"guid", str(guid)},
        {"guidClient", str(guidClient)},
        {"createdDate", str(stamp)},
        {"sum", 0.0},
        {"comment", head["comment"]},
        {"isComplete", false},
        {"isPrinted", false},
        {"changed", false},
        {"numberOfClients", head["numberOfClients"]},
        {"employee", actor.employee},
        {"table", head["table"]},
        {"fullTableNumber", head["fullTableNumber"]},
        {"categoryOfGuest", head["categoryOfGuest"]},
        {"documentCategory", head["documentCategory"]},
        {"orderNomenclature", normalised},
        {"orderExciseMarks", marks},
        {"amountMarkupDocument", 0.0},
        {"amountDiscountDocument", 0.0},
        {"servicePercent", boolOf(head["documentCategory"], "useServicePercent") ? refs_.servicePercentSetting() : 0.0},
        {"serviceFee", 0.0},
        {"backgroundColor", "255, 255, 255"},
        {"version", 1},
        {"syncPending", false},
        {"sourceOfAppealDTO", head["sourceOfAppealDTO"]},
        {"isSeparateChecks", head["isSeparateChecks"]},
        {"orderDiscounts", Json::array()},
        {"manualDiscountControl", false},
        {"markForDeletion", false},
        {"lastActivityAt", str(stamp)}};
    // Present as null until otherClose fills them in, so readers find the same keys in open and
    // paid orders.
    for (const char* key :
         {"paidAt", "paymentType", "paymentTypeGuid", "paymentTypeName", "receiptId", "receiptGuid", "receiptNumber",
          "receiptNumberKkm", "shiftNumberKkm", "paymentOperationType", "paymentSumDocument",
          "paymentSumWithoutDiscounts", "paymentDiscountAmount", "paymentMarkupAmount", "certificateAmount",
          "paidAmount", "isPrintedOnKkm", "isPrepayment", "prepaymentSum"}) {
        r[key] = nullptr;
    }
    // The record is copied into the wrapper here. From this point on changes go through
    // w["record"]; a change to r would not be saved.
    Json w{{"record", r},
           {"mutations", Json::array()},
           {"pending", nullptr},
           {"deleted", false},
           {"discounts", Json::array()},
           {"deletions", Json::array()},
           {"deletionReason", nullptr}};
    if (!actor.mutationId.isEmpty()) {
        // The id is noted twice: in the order, where a repeated update or stamp call looks for it,
        // and in the collection by which a repeated create finds the order.
        w["mutations"].push_back(str(actor.mutationId));
        store_.put(kMutations, actor.mutationId, id);
    }
    // The steps depend on each other. The ticket is marked in the record before it is saved, and
    // recalc comes after all changes so that the saved and announced amounts are the final ones.
    consumeWhiteList(Json::array(), normalised);
    submitToKitchen(w["record"], actor);
    recalc(w);
    save(w);
    announce(QStringLiteral("CREATED"), w["record"], actor);
    return w["record"];
}

Json SimOrders::updateFromCreate(const Json& record, const Json& in, const SimActor& actor)
{
    // A terminal that never saw the answer to its create (it was lost) sends its newer state of the order as
    // another create. The order is the terminal's own, so the create is applied as an update of it, under
    // every rule of an update. A create that names no version was made from the state of the first create,
    // version 1; if the order moved on since (another terminal, the back office), that is a version conflict,
    // not a licence to write over the newer state.
    Json asUpdate = in;
    asUpdate["id"] = record["id"];
    // With no version sent, an order still at version 1 takes the change and moves to 2. One
    // already at version 3 is refused with expectedVersion 1 and currentVersion 3.
    const auto version = body::optionalInt(in, "version");
    if (!version || *version < 1) asUpdate["version"] = 1;
    return update(asUpdate, actor);
}

// Replaces the lines and header of an open order. In turn it finds the order, answers a repeat,
// tests state and version, checks the content, guards the dishes already sent, takes stock, and
// only then changes the record. The caller has to send all lines: one left out is removed, which
// is allowed only for dishes not yet sent to the kitchen.
Json SimOrders::update(const Json& in, const SimActor& actor)
{
    const Json& lines = body::requiredArray(in, "orderNomenclature");
    const qint64 id = body::optionalInt(in, "id").value_or(0);
    // An id above 0 decides; otherwise guidClient is used, and guid if that is missing too.
    Json found =
        id > 0 ? wrapper(id) : findByGuid(body::optionalString(in, "guidClient", body::optionalString(in, "guid")));
    if (!found.is_object()) notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no such order"));
    const qint64 orderId = intOf(found["record"], "id");
    // The same write sent again (a retry after a lost answer) is answered with the state it produced.
    if (!actor.mutationId.isEmpty()) {
        // This stands ahead of openWrapper and the version test on purpose. The first attempt has
        // raised the version, and the order may have been printed or closed since, so a repeat
        // would otherwise be refused although it succeeded.
        for (const Json& m : found["mutations"]) {
            if (m == str(actor.mutationId) && !boolOf(found, "deleted")) return found["record"];
        }
    }
    Json w = openWrapper(orderId, false);
    Json& r = w["record"];
    const auto version = body::optionalInt(in, "version");
    // The version must match exactly, and a request without one is refused as well. If two
    // terminals both hold version 4, the first write makes it 5 and the second, still sending 4,
    // gets the conflict instead of overwriting the first.
    if (!version || *version != intOf(r, "version")) {
        conflict(QStringLiteral("VERSION_CONFLICT"), QStringLiteral("the order was changed meanwhile"),
                 conflictBody(r, version));
    }
    const Json head = header(in, &r);
    Json normalised = normaliseLines(lines, r["orderNomenclature"]);
    // The terminal sends the stamps it holds; without the key the stored ones stay.
    const bool marksSent = in.contains("orderExciseMarks") && !in["orderExciseMarks"].is_null();
    const Json sentMarks = normaliseMarks(in, normalised, orderId);
    // Compared by nomenclature and not by line, so that a sent dish can be split among guests. A
    // printed line of 3 turned into printed lines of 1 and 2 still counts 3 and passes; turned
    // into a single line of 2 it is refused.
    const QHash<QString, double> printedBefore = sentPortions(r["orderNomenclature"]);
    const QHash<QString, double> printedAfter = sentPortions(normalised);
    for (auto it = printedBefore.cbegin(); it != printedBefore.cend(); ++it) {
        if (printedAfter.value(it.key(), 0.0) < it.value() - kEpsilon) {
            badRequest(QStringLiteral("PRINTED_LINES_NEED_REASON"),
                       QStringLiteral("dishes sent to the kitchen are removed with delete-positions and a reason"),
                       Json{{"guidNomenclature", str(it.key())}});
        }
    }
    checkAvailability(r["orderNomenclature"], normalised);
    // Has to run while the record still holds the old lines, since the difference is taken from
    // them. It also stands after the last refusal, because it writes to the store.
    consumeWhiteList(r["orderNomenclature"], normalised);
    // The rest of the record is not taken from the request: employee, guids, service percent and
    // creation date stay as stored.
    for (const char* key : {"table", "fullTableNumber", "documentCategory", "categoryOfGuest", "sourceOfAppealDTO",
                            "comment", "numberOfClients", "isSeparateChecks"}) {
        r[key] = head[key];
    }
    r["orderNomenclature"] = normalised;
    // Stamps of lines that are gone go with them.
    QSet<QString> ids;
    for (const Json& line : normalised)
        ids.insert(textOf(line, "guidIdentifier"));
    Json marks = Json::array();
    // An empty list sent by the terminal clears the stamps, while a missing or null key keeps
    // those whose line still exists. The result is gathered in an array of its own because the
    // stored one may be the one being read.
    for (const Json& mark : marksSent ? sentMarks : r["orderExciseMarks"]) {
        if (ids.contains(textOf(mark, "markIdentifier"))) marks.push_back(mark);
    }
    r["orderExciseMarks"] = marks;
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    r["changed"] = true;
    // Runs on the new lines, so dishes added by this update go to the kitchen as a ticket of their
    // own. Lines sent earlier carry their printed flag over and are not sent again.
    submitToKitchen(r, actor);
    if (!actor.mutationId.isEmpty()) {
        w["mutations"].push_back(str(actor.mutationId));
        store_.put(kMutations, actor.mutationId, orderId);
    }
    recalc(w);
    save(w);
    announce(QStringLiteral("UPDATED"), w["record"], actor);
    return w["record"];
}

// Checks a command at the moment it arrives, so the terminal gets the refusal at once and not
// after the delay. It changes nothing. applyCommand relies on these checks for the shape of the
// request, but looks up lines and move targets again, because time passes in between.
void SimOrders::validateCommand(const Json& w, const QString& name, const Json& in, const Json& employee) const
{
    const Json& r = w["record"];
    // Returns a copy of a dish line. A modifier's identifier is treated as not found, since
    // commands act on dishes and their attachments follow.
    const auto lineById = [&](const QString& id) -> Json {
        for (const Json& line : r["orderNomenclature"]) {
            if (isDish(line) && textOf(line, "guidIdentifier") == id) return line;
        }
        notFound(QStringLiteral("LINE_NOT_FOUND"), QStringLiteral("no dish line %1 in the order").arg(id));
    };
    // Checks the list of lines a command names: not empty, no line twice, each a dish of this
    // order. The quantity may be left out when deleting, which means the whole line, but a move
    // has to give it. Naming a line twice is refused, or two entries could together ask for more
    // than the line holds.
    const auto checkLines = [&](bool needQuantity) {
        const Json& lines = body::requiredArray(in, "lines");
        if (lines.empty())
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("lines must not be empty"),
                       Json{{"field", "lines"}});
        QSet<QString> seen;
        for (const Json& entry : lines) {
            if (!entry.is_object())
                badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("each line must be an object"));
            const QString id = body::requiredString(entry, "guidIdentifier");
            if (seen.contains(id))
                badRequest(QStringLiteral("DUPLICATE_LINE"), QStringLiteral("line %1 given twice").arg(id));
            seen.insert(id);
            const Json line = lineById(id);
            const auto quantity = needQuantity ? std::optional<double>(body::requiredNumber(entry, "quantity"))
                                               : body::optionalNumber(entry, "quantity");
            // Of a line with quantity 2 anything above 0 up to 2 can be taken; 2.5 is refused.
            if (quantity && (*quantity <= 0 || *quantity > numberOf(line, "quantity") + kEpsilon)) {
                badRequest(QStringLiteral("INVALID_QUANTITY"),
                           QStringLiteral("quantity must be above 0 and at most the line's"),
                           Json{{"field", "quantity"}, {"guidIdentifier", str(id)}});
            }
            if (entry.contains("removeBarcodes") && !entry["removeBarcodes"].is_array() &&
                !entry["removeBarcodes"].is_null()) {
                badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("removeBarcodes must be an array"));
            }
        }
    };
    // With required false the reason may be missing, but one that is given must still be in the
    // list.
    const auto checkReason = [&](const QString& list, bool required) {
        const QString reason = body::optionalString(in, "reasonGuid");
        if (reason.isEmpty()) {
            if (required)
                badRequest(QStringLiteral("REASON_REQUIRED"), QStringLiteral("a reason is required"),
                           Json{{"field", "reasonGuid"}});
            return;
        }
        if (!refs_.findByGuid(list, reason).is_object()) {
            badRequest(QStringLiteral("UNKNOWN_REASON"), QStringLiteral("no reason %1").arg(reason),
                       Json{{"field", "reasonGuid"}});
        }
    };

    if (name == QLatin1String("delete-positions")) {
        requirePermission(employee, "FrontOfficeУдалениеСоставаЗаказов");
        checkLines(false);
        checkReason(QStringLiteral("refusalReasons"), true);
    } else if (name == QLatin1String("delete-with-reason")) {
        requirePermission(employee, "FrontOfficeУдалениеЗаказов");
        checkReason(QStringLiteral("refusalReasons"), false);
    } else if (name == QLatin1String("move-positions")) {
        requirePermission(employee, "FrontOfficeПереносСоставаЗаказов");
        // The terminal chose the lines from the order as it last saw it. A line another terminal has
        // removed or reduced since means the source changed under it: a conflict, not a bad request.
        if (in.contains("lines") && in["lines"].is_array()) {
            for (const Json& entry : in["lines"]) {
                if (!entry.is_object()) continue;
                const QString id = textOf(entry, "guidIdentifier");
                const auto quantity = body::optionalNumber(entry, "quantity");
                bool present = false;
                bool enough = true;
                for (const Json& line : r["orderNomenclature"]) {
                    if (!isDish(line) || textOf(line, "guidIdentifier") != id) continue;
                    present = true;
                    // A missing quantity passes at this point; checkLines(true) below insists on
                    // it.
                    enough = !quantity || *quantity <= numberOf(line, "quantity") + kEpsilon;
                }
                if (!present || !enough) {
                    conflict(QStringLiteral("VERSION_CONFLICT"),
                             QStringLiteral("Склад замовлення змінився на іншому терміналі"), conflictBody(r));
                }
            }
        }
        checkLines(true);
        // What the kitchen has not been sent yet belongs to the order being taken, not to another table.
        for (const Json& entry : in["lines"]) {
            const QString id = textOf(entry, "guidIdentifier");
            if (!boolOf(lineById(id), "printed")) {
                badRequest(QStringLiteral("LINE_NOT_PRINTED"),
                           QStringLiteral("Переносяться тільки роздруковані страви"),
                           Json{{"guidIdentifier", str(id)}});
            }
        }
        const QString targetOrder = body::optionalString(in, "targetOrderGuid");
        const QString targetTable = body::optionalString(in, "targetTableGuid");
        const bool isNew = body::optionalBool(in, "isNewOrder");
        // Exactly one target is allowed, and a table counts only together with isNewOrder. With
        // only an order the sides are false and true, with only a new table true and false, and
        // both pass. Giving both targets makes both sides false, giving none makes both true, and
        // either is refused.
        if (targetOrder.isEmpty() == (targetTable.isEmpty() || !isNew)) {
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("give either targetOrderGuid or targetTableGuid with isNewOrder"));
        }
        if (!targetOrder.isEmpty()) {
            const Json target = findByGuid(targetOrder);
            if (!target.is_object())
                notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no target order %1").arg(targetOrder));
            if (intOf(target["record"], "id") == intOf(r, "id"))
                badRequest(QStringLiteral("SAME_ORDER"), QStringLiteral("the target is the source order"));
            // Called for its refusals alone, the result is dropped. A target that is closed,
            // printed or waiting for a command of its own cannot take dishes.
            openWrapper(intOf(target["record"], "id"), false);
        } else if (!refs_.findByGuid(QStringLiteral("tables"), targetTable).is_object()) {
            badRequest(QStringLiteral("UNKNOWN_TABLE"), QStringLiteral("no table %1").arg(targetTable),
                       Json{{"field", "targetTableGuid"}});
        }
        for (const char* key : {"targetNumberOfClients", "sourceNumberOfClients"}) {
            const auto guests = body::optionalInt(in, key);
            if (guests && *guests < 1)
                badRequest(QStringLiteral("VALIDATION_ERROR"),
                           QStringLiteral("%1 must be at least 1").arg(QLatin1String(key)));
        }
    } else if (name == QLatin1String("change-employee")) {
        requirePermission(employee, "FrontOfficeИзменениеСотрудникаЗаказов");
        const QString guid = body::requiredString(in, "employeeGuid");
        if (!store_.get(QStringLiteral("employees"), guid).is_object()) {
            badRequest(QStringLiteral("UNKNOWN_EMPLOYEE"), QStringLiteral("no employee %1").arg(guid),
                       Json{{"field", "employeeGuid"}});
        }
    } else if (name == QLatin1String("precheck-cancel")) {
        requirePermission(employee, "FrontOfficeОтменаПречекаЗаказов");
        if (!boolOf(r, "isPrinted"))
            conflict(QStringLiteral("ORDER_NOT_PRINTED"), QStringLiteral("the order has no printed precheck"),
                     conflictBody(r));
        checkReason(QStringLiteral("refusalReasons"), false);
    } else if (name == QLatin1String("apply-discount")) {
        const QString guid = body::requiredString(in, "discountMarkupTypeGuid");
        const Json type = refs_.findByGuid(QStringLiteral("discountTypes"), guid);
        // Folders, types no longer current and adjustable types cannot be applied. A type without
        // the isActual flag counts as current.
        if (!type.is_object() || boolOf(type, "isFolder") || !boolOf(type, "isActual", true) ||
            boolOf(type, "isAdjustable")) {
            badRequest(QStringLiteral("UNKNOWN_DISCOUNT_TYPE"),
                       QStringLiteral("no discount type %1 to apply").arg(guid),
                       Json{{"field", "discountMarkupTypeGuid"}});
        }
        // A manual discount shuts out the typed ones until it is removed, and the same type cannot
        // be applied twice. Both show only on looking through the discounts already on the order.
        for (const Json& d : w["discounts"]) {
            if (boolOf(d, "manual")) {
                conflict(QStringLiteral("MANUAL_DISCOUNT_ACTIVE"),
                         QStringLiteral("Діє довільна знижка — типові не застосовуються. Зніміть довільну, щоб "
                                        "обрати тип."),
                         conflictBody(r));
            }
            if (textOf(d, "typeGuid") == guid)
                badRequest(QStringLiteral("DISCOUNT_ALREADY_APPLIED"),
                           QStringLiteral("the discount is already applied"));
        }
    } else if (name == QLatin1String("apply-manual-discount")) {
        requirePermission(employee, "FrontOfficeРазрешитьИспользованиеРучныхСкидок");
        const double percent = body::optionalNumber(in, "percent").value_or(0);
        const double sum = body::optionalNumber(in, "sum").value_or(0);
        // The sides are equal when both values are above 0 or neither is, and both cases are
        // refused. Zero and negative values count as not given, so a percent of 10 with a sum of 0
        // passes.
        if ((percent > 0) == (sum > 0))
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("give exactly one of percent and sum above 0"));
        // A discount cannot take more than the whole bill; a markup has no such ceiling.
        if (percent > 100 && !body::optionalBool(in, "isMarkup"))
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("a discount percent must be at most 100"),
                       Json{{"field", "percent"}});
        checkReason(QStringLiteral("manualDiscountReasons"), true);
    } else if (name == QLatin1String("service-percent")) {
        requirePermission(employee, "FrontOfficeРазрешитьИзменятьПроцентЗаОбслуживание");
        const double percent = body::requiredNumber(in, "percent");
        if (percent < 0 || percent > 100)
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("percent must be between 0 and 100"),
                       Json{{"field", "percent"}});
    } else if (name == QLatin1String("delete-discount")) {
        const QString guid = body::optionalString(in, "discountMarkupTypeGuid");
        const bool manual = body::optionalBool(in, "manual");
        // Refuses a request that gives both a type and manual, and one that gives neither. With
        // only a guid the sides are false and true, with only manual true and false.
        if (guid.isEmpty() == !manual)
            badRequest(QStringLiteral("VALIDATION_ERROR"),
                       QStringLiteral("give discountMarkupTypeGuid or manual, not both"));
        const bool present = std::any_of(w["discounts"].begin(), w["discounts"].end(), [&](const Json& d) {
            return manual ? boolOf(d, "manual") : textOf(d, "typeGuid") == guid;
        });
        if (!present)
            badRequest(QStringLiteral("DISCOUNT_NOT_APPLIED"), QStringLiteral("no such discount on the order"));
    } else {
        notFound(QStringLiteral("NOT_FOUND"), QStringLiteral("no command %1").arg(name));
    }
}

// Accepts a command: checks it, stores it as pending, answers, and leaves the work to applyPending
// after the delay. Until then the lines and discounts are unchanged and the order is marked
// syncPending. Discount and service-percent commands are answered with the record, which still
// shows the old amounts; the others get a short status.
Json SimOrders::command(qint64 id, const QString& name, const Json& in, const SimActor& actor)
{
    const bool answersRecord = name.contains(QLatin1String("discount")) || name == QLatin1String("service-percent");
    const Json existing = wrapper(id);
    if (existing.is_object() && !actor.mutationId.isEmpty()) {
        // The same change sent again while the first is still being applied is refused: accepting it twice
        // would tell the terminal it was accepted anew.
        if (existing["pending"].is_object() && textOf(existing["pending"], "mutationId") == actor.mutationId) {
            conflict(QStringLiteral("DUPLICATE_SYNC"), QStringLiteral("the same change is already being processed"),
                     conflictBody(existing["record"]));
        }
        // Once applied, it is answered as the first time and not applied again.
        for (const Json& m : existing["mutations"]) {
            if (m != str(actor.mutationId)) continue;
            const Json& r = existing["record"];
            if (answersRecord) return r;
            return Json{
                {"status", "ACCEPTED"}, {"orderId", id}, {"syncPending", r["syncPending"]}, {"duplicate", true}};
        }
    }
    // These three are meant for orders with a printed precheck, and cancelling the precheck even
    // requires one. The remaining commands are refused until it has been cancelled.
    const bool allowPrinted = name == QLatin1String("precheck-cancel") || name == QLatin1String("change-employee") ||
                              name == QLatin1String("delete-with-reason");
    Json w = openWrapper(id, allowPrinted);
    validateCommand(w, name, in, actor.employee);
    Json& r = w["record"];
    // Holds all that applying needs, including the employee and the sender, so the command can
    // still be carried out after a restart, when the request itself is gone.
    w["pending"] = Json{{"command", str(name)},
                        {"body", in},
                        {"employee", actor.employee},
                        {"mutationId", str(actor.mutationId)},
                        {"initiator", str(actor.initiator)},
                        {"acceptedAt", str(nowStamp())}};
    if (!actor.mutationId.isEmpty()) w["mutations"].push_back(str(actor.mutationId));
    r["syncPending"] = true;
    // The version rises here and once more when the command is applied: 5 becomes 6, then 7. A
    // terminal still working from 5 is refused after either step.
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    // No amount has changed yet; this gives the order the colour of a pending one.
    recalc(w);
    save(w);
    announce(QStringLiteral("UPDATED"), r, actor);
    // Started after save, because applyPending reads the order back from the store and does
    // nothing if it finds no pending command there.
    QTimer::singleShot(applyDelayMs_, this, [this, id] { applyPending(id); });
    if (answersRecord) return r;
    return Json{{"status", "ACCEPTED"}, {"orderId", id}, {"syncPending", true}};
}

// Second half of a command, run by a timer. It carries out what is pending, clears it, and saves
// everything in one store transaction, so a move cannot end up with only one of its two orders
// written.
void SimOrders::applyPending(qint64 id)
{
    Json w = wrapper(id);
    // Nothing to do if the order was removed or the command is gone, for instance because
    // otherDelete cleared it. A second timer for the same order ends here as well.
    if (!w.is_object() || !w["pending"].is_object()) return;
    // A copy, since the document it sits in is changed below and may be read anew.
    const Json pending = w["pending"];
    SimActor actor{pending["employee"], textOf(pending, "mutationId"), textOf(pending, "initiator")};
    store_.begin();
    try {
        try {
            // The two levels of try part two kinds of failure. A refusal drops the command: the
            // document is read again to shed half-made changes, and the steps below free the
            // order. Any other exception goes to the outer handler, which rolls back and leaves
            // the command pending.
            applyCommand(w, textOf(pending, "command"), pending["body"], actor);
        } catch (const HttpError&) {
            // The order changed in a way the command no longer fits; it is dropped, as the back office would.
            w = wrapper(id);
        }
        // Cleared for dropped commands too, or the order would refuse further writes for good.
        w["pending"] = nullptr;
        Json& r = w["record"];
        r["syncPending"] = false;
        r["version"] = intOf(r, "version") + 1;
        r["lastActivityAt"] = str(nowStamp());
        recalc(w);
        save(w);
        store_.commit();
    } catch (const std::exception& error) {
        // Runs from a timer: nothing above would catch it. The command stays pending for the next start.
        store_.rollback();
        QTextStream(stderr) << "applying a command on order " << id << " failed: " << error.what() << Qt::endl;
        return;
    }
    // Reached only after the commit, so a failed attempt announces no new state of this order.
    announce(boolOf(w, "deleted") ? QStringLiteral("DELETED") : QStringLiteral("UPDATED"), w["record"], actor);
}

// Carries out a command on the document in memory. Raising the version, recalc, save and the
// announcement of this order are left to the caller. Two things are written from here directly:
// the white list, and in a move the target order. It throws when a line or target can no longer be
// found.
void SimOrders::applyCommand(Json& w, const QString& name, const Json& in, const SimActor& actor)
{
    Json& r = w["record"];
    // These references point into w and remain good because the array is assigned in place and no
    // key is added to the record. oldLines is a copy taken before the first change, for the white
    // list to compare with.
    Json& lines = r["orderNomenclature"];
    const Json oldLines = lines;
    // Takes out a dish together with the modifiers and conditions it owns and its excise stamps,
    // so none of them is left pointing at a line that no longer exists.
    const auto removeLineAndAttachments = [&](const QString& id) {
        Json kept = Json::array();
        for (const Json& line : lines) {
            if (textOf(line, "guidIdentifier") != id && textOf(line, "guidOwner") != id) kept.push_back(line);
        }
        lines = kept;
        Json marks = Json::array();
        for (const Json& mark : r["orderExciseMarks"]) {
            if (textOf(mark, "markIdentifier") != id) marks.push_back(mark);
        }
        r["orderExciseMarks"] = marks;
    };
    // Gives a position and not a reference, since removing a line moves those behind it. For that
    // reason each entry looks its line up anew.
    const auto lineIndex = [&](const QString& id) -> int {
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (isDish(lines[i]) && textOf(lines[i], "guidIdentifier") == id) return i;
        }
        notFound(QStringLiteral("LINE_NOT_FOUND"), QStringLiteral("no dish line %1").arg(id));
    };

    if (name == QLatin1String("delete-positions")) {
        for (const Json& entry : in["lines"]) {
            const QString id = textOf(entry, "guidIdentifier");
            const int index = lineIndex(id);
            const double have = numberOf(lines[index], "quantity");
            const double remove = numberOf(entry, "quantity", have);
            // Stamps of the bottles taken away are dropped, matched by line and by normalised
            // code. This matters when only part of the line goes; with the whole line its stamps
            // go anyway.
            if (entry.contains("removeBarcodes") && entry["removeBarcodes"].is_array()) {
                QSet<QString> drop;
                for (const Json& code : entry["removeBarcodes"]) {
                    if (code.is_string()) drop.insert(normaliseStamp(qstr(code.get<std::string>())));
                }
                Json marks = Json::array();
                for (const Json& mark : r["orderExciseMarks"]) {
                    if (!(textOf(mark, "markIdentifier") == id &&
                          drop.contains(normaliseStamp(textOf(mark, "barcode")))))
                        marks.push_back(mark);
                }
                r["orderExciseMarks"] = marks;
            }
            // A remainder too small to mean anything counts as nothing, so no line with a quantity
            // near zero stays behind. Taking 1 from 3 keeps the line with 2 and a sum of twice the
            // price.
            if (remove >= have - kEpsilon) {
                removeLineAndAttachments(id);
            } else {
                Json& line = lines[index];
                line["quantity"] = have - remove;
                line["sum"] = lineSum(numberOf(line, "price"), have - remove);
            }
        }
        // A record of what was taken off, why, when and by whom. It stays in the wrapper and is
        // not part of what clients get. The reason key has to be present in the request, even if
        // it is null.
        w["deletions"].push_back(Json{{"reasonGuid", in["reasonGuid"]},
                                      {"lines", in["lines"]},
                                      {"at", str(nowStamp())},
                                      {"by", str(actor.initiator)}});
        consumeWhiteList(oldLines, lines);
    } else if (name == QLatin1String("delete-with-reason")) {
        // The order is only flagged and stays in the store with its lines. Readers skip it from
        // then on, and its dishes go back to the white list.
        w["deleted"] = true;
        w["deletionReason"] = in.contains("reasonGuid") ? in["reasonGuid"] : Json(nullptr);
        r["markForDeletion"] = true;
        consumeWhiteList(oldLines, Json::array());
    } else if (name == QLatin1String("move-positions")) {
        const QString targetGuid = textOf(in, "targetOrderGuid");
        Json target;
        bool created = false;
        if (!targetGuid.isEmpty()) {
            target = findByGuid(targetGuid);
            if (!target.is_object()) notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("target gone"));
            // The target was checked when the command arrived, but it may have been closed,
            // printed or given a command since. A refusal here makes applyPending drop the move.
            target = openWrapper(intOf(target["record"], "id"), false);
        } else {
            const qint64 newId = store_.nextId(QStringLiteral("order"));
            const Json table = refs_.findByGuid(QStringLiteral("tables"), textOf(in, "targetTableGuid"));
            // The new order starts as a copy of the source, so the employee, the category and the
            // service percent carry over. Identity, table, comment, guests, lines and stamps are
            // then set afresh. syncPending has to be reset because the source is still marked
            // pending at this moment. Its discounts are not taken along, as they sit in the
            // wrapper.
            Json nr = r;
            nr["id"] = newId;
            nr["number"] = str(QStringLiteral("ЗМ-%1").arg(newId, 5, 10, QLatin1Char('0')));
            nr["guid"] = str(newUuid());
            nr["guidClient"] = nr["guid"];
            nr["createdDate"] = str(nowStamp());
            nr["comment"] = "";
            nr["isPrinted"] = false;
            nr["changed"] = false;
            nr["syncPending"] = false;
            nr["table"] = table;
            nr["fullTableNumber"] = std::to_string(intOf(table, "number"));
            nr["numberOfClients"] = intOf(in, "targetNumberOfClients", 1);
            nr["orderNomenclature"] = Json::array();
            nr["orderExciseMarks"] = Json::array();
            nr["version"] = 1;
            target = Json{{"record", nr},
                          {"mutations", Json::array()},
                          {"pending", nullptr},
                          {"deleted", false},
                          {"discounts", Json::array()},
                          {"deletions", Json::array()},
                          {"deletionReason", nullptr}};
            created = true;
        }
        Json& tr = target["record"];
        for (const Json& entry : in["lines"]) {
            const QString id = textOf(entry, "guidIdentifier");
            const int index = lineIndex(id);
            const double have = numberOf(lines[index], "quantity");
            const double move = numberOf(entry, "quantity", have);
            const bool whole = move >= have - kEpsilon;
            // A line moved whole keeps its identifier. A part gets a new one, because the old
            // identifier stays with the rest: moving 1 of 3 puts a new line of 1 on the target and
            // leaves the old line with 2.
            const QString newId = whole ? id : newUuid();
            Json dish = lines[index];
            dish["guidIdentifier"] = str(newId);
            dish["quantity"] = whole ? have : move;
            dish["sum"] = lineSum(numberOf(dish, "price"), numberOf(dish, "quantity"));
            tr["orderNomenclature"].push_back(dish);
            // Modifiers and conditions go along and are tied to the identifier the dish has on the
            // target. For a part of a line they are copies with identifiers of their own, as the
            // originals stay with the rest.
            for (const Json& line : lines) {
                if (textOf(line, "guidOwner") != id) continue;
                Json attachment = line;
                if (!whole) attachment["guidIdentifier"] = str(newUuid());
                attachment["guidOwner"] = str(newId);
                tr["orderNomenclature"].push_back(attachment);
            }
            for (const Json& mark : r["orderExciseMarks"]) {
                if (whole && textOf(mark, "markIdentifier") == id) tr["orderExciseMarks"].push_back(mark);
            }
            // Comes last, because the two loops above still read the attachments and stamps that
            // this removes. Stamps travel only with a whole line.
            if (whole) {
                removeLineAndAttachments(id);
            } else {
                lines[index]["quantity"] = have - move;
                lines[index]["sum"] = lineSum(numberOf(lines[index], "price"), have - move);
            }
        }
        if (in.contains("targetNumberOfClients") && in["targetNumberOfClients"].is_number())
            tr["numberOfClients"] = in["targetNumberOfClients"];
        if (in.contains("sourceNumberOfClients") && in["sourceNumberOfClients"].is_number())
            r["numberOfClients"] = in["sourceNumberOfClients"];
        // A new order is announced at version 1, while an existing target moves up by one, so
        // terminals holding its old state are refused on their next write.
        tr["version"] = intOf(tr, "version") + (created ? 0 : 1);
        tr["lastActivityAt"] = str(nowStamp());
        // The caller finishes only the source order, so the target is recalculated, saved and
        // announced here.
        recalc(target);
        save(target);
        announce(created ? QStringLiteral("CREATED") : QStringLiteral("UPDATED"), tr, actor);
        // A source left without dishes stays as it is: deleting it takes a reason, which the terminal asks the
        // waiter for and sends with delete-with-reason.
    } else if (name == QLatin1String("change-employee")) {
        // The order carries the "employee" part of the stored document, not the document itself.
        r["employee"] = store_.get(QStringLiteral("employees"), textOf(in, "employeeGuid"))["employee"];
    } else if (name == QLatin1String("precheck-cancel")) {
        // Opens the order to updates again. The lines keep their own printed flags, which say that
        // the kitchen has them, so nothing is cooked twice.
        r["isPrinted"] = false;
    } else if (name == QLatin1String("apply-discount")) {
        const Json type = refs_.findByGuid(QStringLiteral("discountTypes"), textOf(in, "discountMarkupTypeGuid"));
        // The values are copied from the type, so a later change of the type does not alter this
        // order. The type keeps its figure in "percent" in both cases and isSumDiscount says how
        // to read it: 50 means either 50 % or an amount of 50.
        w["discounts"].push_back(Json{{"typeGuid", type["guid"]},
                                      {"percent", numberOf(type, "percent")},
                                      {"isSum", boolOf(type, "isSumDiscount")},
                                      {"sum", numberOf(type, "percent")},
                                      {"isMarkup", textOf(type, "condition") == QStringLiteral("Наценка")},
                                      {"manual", false}});
    } else if (name == QLatin1String("apply-manual-discount")) {
        Json kept = Json::array();
        // There is at most one manual discount. A new one replaces the old, while typed discounts
        // applied earlier stay.
        for (const Json& d : w["discounts"]) {
            if (!boolOf(d, "manual")) kept.push_back(d);
        }
        const double percent = numberOf(in, "percent");
        // Validation let through exactly one of percent and sum, so a percent that is not above 0
        // means a fixed amount.
        kept.push_back(Json{{"typeGuid", ""},
                            {"percent", percent},
                            {"isSum", percent <= 0},
                            {"sum", numberOf(in, "sum")},
                            {"isMarkup", boolOf(in, "isMarkup")},
                            {"manual", true},
                            {"reasonGuid", in["reasonGuid"]}});
        w["discounts"] = kept;
    } else if (name == QLatin1String("service-percent")) {
        r["servicePercent"] = numberOf(in, "percent");
    } else if (name == QLatin1String("delete-discount")) {
        const bool manual = boolOf(in, "manual");
        const QString guid = textOf(in, "discountMarkupTypeGuid");
        Json kept = Json::array();
        for (const Json& d : w["discounts"]) {
            if (!(manual ? boolOf(d, "manual") : textOf(d, "typeGuid") == guid)) kept.push_back(d);
        }
        w["discounts"] = kept;
    }
}

// Puts the id and the time first and copies the job's fields behind them. A job that brought an
// "id" or "at" of its own would overwrite them.
void SimOrders::addPrintJob(Json job)
{
    const qint64 id = store_.nextId(QStringLiteral("printJob"));
    Json out{{"id", id}, {"at", str(nowStamp())}};
    for (auto it = job.begin(); it != job.end(); ++it)
        out[it.key()] = it.value();
    store_.put(kPrintJobs, SimStore::padded(id), out);
}

Json SimOrders::printJobs() const
{
    Json out = Json::array();
    for (const auto& [key, job] : store_.list(kPrintJobs))
        out.push_back(job);
    return out;
}

void SimOrders::clearPrintJobs()
{
    store_.clearCollection(kPrintJobs);
}

// Prints either a message to the kitchen or bar, which changes no order, or a precheck, which
// marks the order printed and so locks it against update until the precheck is cancelled. Printing
// means storing a job; each kind takes only its own type of printer.
Json SimOrders::print(const Json& in, const SimActor& actor)
{
    const QString printerGuid = body::requiredString(in, "workStationGuid");
    const QString type = body::requiredString(in, "typeOfPrint");
    const Json printer = refs_.findByGuid(QStringLiteral("printers"), printerGuid);
    if (!printer.is_object())
        badRequest(QStringLiteral("UNKNOWN_PRINTER"), QStringLiteral("no printer %1").arg(printerGuid),
                   Json{{"field", "workStationGuid"}});
    const QString orderGuid = body::optionalString(in, "orderGuid");
    const QString message = body::optionalString(in, "message");
    const bool separate = body::optionalBool(in, "isSeparateChecks");
    const QString sourceGuid = body::optionalString(in, "sourceOfAppealGuid");
    if (type == QLatin1String("PRINT_MESSAGE")) {
        if (textOf(printer, "type") != QLatin1String("PRINTERS_ONCOMING")) {
            badRequest(QStringLiteral("WRONG_PRINTER_TYPE"), QStringLiteral("messages go to kitchen and bar printers"));
        }
        if (message.trimmed().isEmpty())
            badRequest(QStringLiteral("EMPTY_MESSAGE"), QStringLiteral("the message is empty"),
                       Json{{"field", "message"}});
        // The order is optional for a message. A guid that is empty or unknown gives a job with a
        // null orderId and no refusal.
        const Json order = findByGuid(orderGuid);
        const qint64 jobId = store_.nextId(QStringLiteral("printJob"));
        store_.put(kPrintJobs, SimStore::padded(jobId),
                   Json{{"id", jobId},
                        {"at", str(nowStamp())},
                        {"type", "MESSAGE"},
                        {"printer", printer["name"]},
                        {"printerGuid", str(printerGuid)},
                        {"orderId", order.is_object() ? order["record"]["id"] : Json(nullptr)},
                        {"message", str(message)},
                        {"by", str(actor.initiator)}});
        return Json{{"status", "PRINTED"}, {"jobId", jobId}};
    }
    if (type != QLatin1String("PRINT_PRECHEK"))
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("unknown typeOfPrint %1").arg(type),
                   Json{{"field", "typeOfPrint"}});
    if (textOf(printer, "type") != QLatin1String("PRINTERS_PRECHEK")) {
        badRequest(QStringLiteral("WRONG_PRINTER_TYPE"), QStringLiteral("prechecks go to precheck printers"));
    }
    const Json found = findByGuid(orderGuid);
    if (!found.is_object()) notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no order %1").arg(orderGuid));
    // An order already printed may be printed again. One that is closed, deleted or waiting for a
    // command is refused.
    Json w = openWrapper(intOf(found["record"], "id"), true);
    Json& r = w["record"];
    if (std::none_of(r["orderNomenclature"].begin(), r["orderNomenclature"].end(),
                     [](const Json& l) { return isDish(l); })) {
        badRequest(QStringLiteral("EMPTY_ORDER"), QStringLiteral("the order has no dishes"));
    }
    if (!sourceGuid.isEmpty()) {
        const Json source = refs_.findByGuid(QStringLiteral("sourceOfAppeal"), sourceGuid);
        if (!source.is_object())
            badRequest(QStringLiteral("UNKNOWN_REFERENCE"), QStringLiteral("no source of appeal %1").arg(sourceGuid),
                       Json{{"field", "sourceOfAppealGuid"}});
        r["sourceOfAppealDTO"] = publicReference(source, {"id", "name", "guid"});
    }
    r["isSeparateChecks"] = separate;
    r["isPrinted"] = true;
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    // Needed before the job is built, because the job copies the sum and the service fee. It also
    // sets the colour of a printed order.
    recalc(w);
    const qint64 jobId = store_.nextId(QStringLiteral("printJob"));
    Json bill = Json::array();
    for (const Json& line : r["orderNomenclature"]) {
        bill.push_back(Json{{"name", line["name"]},
                            {"quantity", line["quantity"]},
                            {"sum", line["sum"]},
                            {"guest", line["clientsNumber"]}});
    }
    store_.put(kPrintJobs, SimStore::padded(jobId),
               Json{{"id", jobId},
                    {"at", str(nowStamp())},
                    {"type", "PRECHECK"},
                    {"printer", printer["name"]},
                    {"printerGuid", str(printerGuid)},
                    {"orderId", r["id"]},
                    {"orderNumber", r["number"]},
                    {"isSeparateChecks", separate},
                    {"sourceOfAppealGuid", str(sourceGuid)},
                    {"lines", bill},
                    {"total", r["sum"]},
                    {"serviceFee", r["serviceFee"]},
                    {"by", str(actor.initiator)}});
    if (!actor.mutationId.isEmpty()) w["mutations"].push_back(str(actor.mutationId));
    save(w);
    announce(QStringLiteral("UPDATED"), r, actor);
    return Json{{"status", "PRINTED"}, {"jobId", jobId}};
}

// Queues a kitchen ticket again, or every ticket of the order when the time is "all". A time such
// as 2026-12-15T14:03:11 has to equal the stamp stored on the lines, which dishes sent together
// share. The order is not changed, and a closed one can be reprinted too.
Json SimOrders::reprintOncoming(qint64 id, const Json& in, const SimActor& actor)
{
    requirePermission(actor.employee, "FrontOfficeПовторныйВыводВстречкиНаПечатьЗаказов");
    const QString time = body::requiredString(in, "oncomingTime");
    const Json r = byId(id);
    Json lines = Json::array();
    for (const Json& line : r["orderNomenclature"]) {
        const QString at = textOf(line, "submittedAt");
        // Without the test for an empty stamp, "all" would also take in dishes that have not been
        // sent to the kitchen.
        if (isDish(line) && !at.isEmpty() && (time == QLatin1String("all") || at == time)) {
            lines.push_back(
                Json{{"name", line["name"]}, {"quantity", line["quantity"]}, {"submittedAt", line["submittedAt"]}});
        }
    }
    if (lines.empty())
        notFound(QStringLiteral("ONCOMING_NOT_FOUND"), QStringLiteral("no kitchen ticket at %1").arg(time));
    addPrintJob(Json{{"type", "ONCOMING_REPRINT"},
                     {"orderId", id},
                     {"orderNumber", r["number"]},
                     {"oncomingTime", str(time)},
                     {"lines", lines},
                     {"by", str(actor.initiator)}});
    return Json{{"status", "QUEUED"}};
}

// A read-only view of the open orders that contain excise goods, each with just those dishes and
// the stamps recorded for them.
Json SimOrders::exciseBarOrders() const
{
    Json out = Json::array();
    for (const auto& [key, w] : store_.documents(kOrders)) {
        const Json& r = w["record"];
        if (boolOf(w, "deleted") || boolOf(r, "isComplete")) continue;
        Json lines = Json::array();
        for (const Json& line : r["orderNomenclature"]) {
            const Json pc = line["nomenclatureDTO"]["productCharacteristicsDTO"];
            if (!isDish(line) || !boolOf(pc, "isExcise")) continue;
            Json marks = Json::array();
            // Numbers the stamps of one line and starts at 1 again for the next. It is made up for
            // this answer and stored nowhere, so it cannot serve to find a stamp later.
            qint64 markId = 1;
            for (const Json& mark : r["orderExciseMarks"]) {
                if (textOf(mark, "markIdentifier") == textOf(line, "guidIdentifier")) {
                    marks.push_back(Json{
                        {"id", markId++}, {"markIdentifier", mark["markIdentifier"]}, {"barcode", mark["barcode"]}});
                }
            }
            // Goods identifiers appear under two sets of names with the same values. exciseSum is
            // 5 % of the line's sum: 200 gives 10.
            lines.push_back(Json{{"id", line["nomenclatureDTO"]["id"]},
                                 {"guid", line["guid"]},
                                 {"guidNomenclature", line["guidNomenclature"]},
                                 {"nomenclatureId", line["nomenclatureDTO"]["id"]},
                                 {"nomenclatureGuid", line["guidNomenclature"]},
                                 {"name", line["name"]},
                                 {"guidIdentifier", line["guidIdentifier"]},
                                 {"nomenclatureName", line["nomenclatureDTO"]["name"]},
                                 {"isExcise", true},
                                 {"exciseMarkAccounting", boolOf(pc, "exciseMarkAccounting")},
                                 {"requestExciseMarkBarcode", boolOf(pc, "requestExciseMarkBarcode")},
                                 {"quantity", line["quantity"]},
                                 {"price", line["price"]},
                                 {"sum", line["sum"]},
                                 {"orderOfSubmission", line["orderOfSubmission"]},
                                 {"clientsNumber", line["clientsNumber"]},
                                 {"takeaway", line["takeaway"]},
                                 {"comment", line["comment"]},
                                 {"cashReceiptPrinted", line["cashReceiptPrinted"]},
                                 {"printed", line["printed"]},
                                 {"barcode", line["barcode"]},
                                 {"classifierCodeNN", "2208"},
                                 {"exciseSum", round2(numberOf(line, "sum") * 0.05)},
                                 {"submittedAt", line["submittedAt"]},
                                 {"readyAt", line["readyAt"]},
                                 {"marks", marks}});
        }
        // Orders without excise dishes are left out rather than listed with no lines.
        if (lines.empty()) continue;
        const Json& table = r["table"];
        out.push_back(Json{{"id", r["id"]},
                           {"number", r["number"]},
                           {"guid", r["guid"]},
                           {"guidClient", r["guidClient"]},
                           {"fullTableNumber", r["fullTableNumber"]},
                           {"tableId", table["id"]},
                           {"tableGuid", table["guid"]},
                           {"tableName", table["name"]},
                           {"tableNumber", table["number"]},
                           {"employeeId", r["employee"].is_object() ? r["employee"]["id"] : Json(nullptr)},
                           {"employeeGuid", r["employee"].is_object() ? r["employee"]["guid"] : Json(nullptr)},
                           {"employeeName", r["employee"].is_object() ? r["employee"]["name"] : Json(nullptr)},
                           {"createdDate", r["createdDate"]},
                           {"lastActivityAt", r["lastActivityAt"]},
                           {"comment", r["comment"]},
                           {"numberOfClients", r["numberOfClients"]},
                           {"sum", r["sum"]},
                           {"serviceFee", r["serviceFee"]},
                           {"isPrinted", r["isPrinted"]},
                           {"changed", r["changed"]},
                           {"version", r["version"]},
                           {"lines", lines}});
    }
    return out;
}

// An empty result means "carry on". That covers a missing or deleted order as well, because
// openWrapper, which callers use next, turns those into the proper refusal.
std::optional<Json> SimOrders::replayed(qint64 id, const SimActor& actor) const
{
    // A write sent again after its answer was lost is answered with the order as it stands, never
    // applied twice.
    if (actor.mutationId.isEmpty()) return std::nullopt;
    const Json w = wrapper(id);
    if (!w.is_object() || boolOf(w, "deleted")) return std::nullopt;
    for (const Json& m : w["mutations"]) {
        if (m == str(actor.mutationId)) return w["record"];
    }
    return std::nullopt;
}

// Checks a stamp without recording it. The format and the use in other orders are tested in any
// case; the line is looked at only if both the order and the line are named. Returning normally
// means that the stamp can be used.
void SimOrders::validateExciseMark(const Json& in) const
{
    const QString stamp = normaliseStamp(body::requiredString(in, "barcode"));
    if (!isStampFormat(stamp)) {
        badRequest(QStringLiteral("INVALID_EXCISE_MARK"), QStringLiteral("not an excise stamp: %1").arg(stamp),
                   Json{{"field", "barcode"}});
    }
    // Unlike normaliseMarks this leaves no order out, because a stamp being added must not be on
    // the same order either. Closed orders count, deleted ones do not.
    for (const auto& [key, w] : store_.list(kOrders)) {
        if (boolOf(w, "deleted")) continue;
        for (const Json& mark : w["record"]["orderExciseMarks"]) {
            if (normaliseStamp(textOf(mark, "barcode")) == stamp) {
                badRequest(QStringLiteral("EXCISE_MARK_ALREADY_USED"),
                           QStringLiteral("Марку вже використано в замовленні %1").arg(textOf(w["record"], "number")),
                           Json{{"field", "barcode"}});
            }
        }
    }
    const auto orderId = body::optionalInt(in, "orderId");
    const QString lineId = body::optionalString(in, "guidIdentifier");
    if (!orderId || lineId.isEmpty()) return;
    const Json r = byId(*orderId);
    for (const Json& line : r["orderNomenclature"]) {
        if (isDish(line) && textOf(line, "guidIdentifier") == lineId) {
            // Stamps go only on dishes whose stored product traits say they are excise goods.
            if (!boolOf(line["nomenclatureDTO"]["productCharacteristicsDTO"], "isExcise")) {
                badRequest(QStringLiteral("NOT_EXCISE_GOODS"), QStringLiteral("the line is not excise goods"));
            }
            return;
        }
    }
    badRequest(QStringLiteral("LINE_NOT_FOUND"), QStringLiteral("no dish line %1").arg(lineId),
               Json{{"field", "guidIdentifier"}});
}

// Records one stamp on a dish line. Orders with a printed precheck are accepted, while closed,
// deleted and pending ones are not.
Json SimOrders::addExciseMark(qint64 id, const Json& in, const SimActor& actor)
{
    requirePermission(actor.employee, "FrontOfficeДобавлениеАкцизнойМарки");
    // Has to come before the checks: a repeated request would find its own stamp on the order and
    // be refused as already used.
    if (const auto replay = replayed(id, actor)) return *replay;
    Json w = openWrapper(id, true);
    Json& r = w["record"];
    const QString lineId = body::requiredString(in, "guidIdentifier");
    const QString stamp = normaliseStamp(body::requiredString(in, "barcode"));
    validateExciseMark(Json{{"barcode", str(stamp)}, {"orderId", id}, {"guidIdentifier", str(lineId)}});
    double quantity = 0;
    for (const Json& line : r["orderNomenclature"]) {
        if (textOf(line, "guidIdentifier") == lineId) quantity = numberOf(line, "quantity");
    }
    int count = 0;
    for (const Json& mark : r["orderExciseMarks"])
        count += textOf(mark, "markIdentifier") == lineId ? 1 : 0;
    // One stamp per unit, with a begun unit counted as whole: quantity 1.5 allows 2 stamps. The
    // slack keeps a quantity a hair above 2 from allowing a third.
    if (count + 1 > std::ceil(quantity - kEpsilon)) {
        badRequest(QStringLiteral("TOO_MANY_MARKS"), QStringLiteral("the line already has a stamp for every unit"));
    }
    // The bottle's own barcode is optional and is noted on the line; without it the line's barcode
    // stays as it was.
    const QString bottle = body::optionalString(in, "bottleBarcode").trimmed();
    if (!bottle.isEmpty()) {
        for (Json& line : r["orderNomenclature"]) {
            if (textOf(line, "guidIdentifier") == lineId) line["barcode"] = str(bottle);
        }
    }
    r["orderExciseMarks"].push_back(Json{{"markIdentifier", str(lineId)}, {"barcode", str(stamp)}});
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    if (!actor.mutationId.isEmpty()) w["mutations"].push_back(str(actor.mutationId));
    // No recalc is needed, since no amount depends on the stamps.
    save(w);
    announce(QStringLiteral("UPDATED"), r, actor);
    return r;
}

// Takes one stamp off a line. Line and stamp must both match, and a stamp that is not there is
// refused before anything is changed.
Json SimOrders::removeExciseMark(qint64 id, const Json& in, const SimActor& actor)
{
    requirePermission(actor.employee, "FrontOfficeУдалениеАкцизнойМарки");
    // Without this a repeated request would be told that the stamp does not exist, although its
    // first attempt had removed it.
    if (const auto replay = replayed(id, actor)) return *replay;
    Json w = openWrapper(id, true);
    Json& r = w["record"];
    const QString lineId = body::requiredString(in, "guidIdentifier");
    const QString stamp = normaliseStamp(body::requiredString(in, "barcode"));
    Json kept = Json::array();
    bool removed = false;
    for (const Json& mark : r["orderExciseMarks"]) {
        // Stops matching after the first hit, so exactly one entry goes even if the same stamp is
        // stored twice on the line.
        if (!removed && textOf(mark, "markIdentifier") == lineId && normaliseStamp(textOf(mark, "barcode")) == stamp) {
            removed = true;
            continue;
        }
        kept.push_back(mark);
    }
    if (!removed) notFound(QStringLiteral("MARK_NOT_FOUND"), QStringLiteral("no such stamp on the line"));
    r["orderExciseMarks"] = kept;
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    if (!actor.mutationId.isEmpty()) w["mutations"].push_back(str(actor.mutationId));
    save(w);
    announce(QStringLiteral("UPDATED"), r, actor);
    return r;
}

// Plays another terminal: builds the request such a terminal would send and passes it to create,
// so the same checks, stock rules and kitchen ticket apply. Without a table it takes the first one
// in the references, without guests it assumes 2.
Json SimOrders::otherCreate(const Json& in, const SimActor& actor)
{
    QString tableGuid = body::optionalString(in, "tableGuid");
    if (tableGuid.isEmpty()) tableGuid = textOf(refs_.list(QStringLiteral("tables"))[0], "guid");
    Json lines = Json::array();
    for (const Json& dish : body::requiredArray(in, "dishes")) {
        if (!dish.is_object())
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("dishes must hold objects"));
        // No price is sent, so normaliseLines fills in the one from the references.
        lines.push_back(Json{{"guidNomenclature", str(body::requiredString(dish, "guidNomenclature"))},
                             {"guidIdentifier", str(newUuid())},
                             {"nomenclatureType", kTypeMenu},
                             {"quantity", body::optionalNumber(dish, "quantity").value_or(1)},
                             {"orderOfSubmission", body::optionalNumber(dish, "orderOfSubmission").value_or(1)},
                             {"clientsNumber", 1}});
    }
    Json order{{"table", Json{{"guid", str(tableGuid)}}},
               {"numberOfClients", body::optionalInt(in, "numberOfClients").value_or(2)},
               {"comment", str(body::optionalString(in, "comment"))},
               {"orderNomenclature", lines}};
    if (in.contains("documentCategoryGuid")) order["documentCategory"] = Json{{"guid", in["documentCategoryGuid"]}};
    return create(order, actor);
}

// Changes an order as if from another terminal, in one of two ways. Removing a line goes through
// the delete-positions code at once, with no pending phase. Adding a dish or changing the comment
// or guests goes through update. If removeLine is present, the other keys are ignored.
Json SimOrders::otherChange(qint64 id, const Json& in, const SimActor& actor)
{
    Json w = openWrapper(id, false);
    Json& r = w["record"];
    if (in.contains("removeLine")) {
        // The other terminal deletes a line with a reason, as a waiter does a dish sent to the kitchen.
        const QString lineId = body::requiredString(in, "removeLine");
        const Json reasons = refs_.list(QStringLiteral("refusalReasons"));
        const Json reason = reasons.empty() ? Json(nullptr) : reasons[0]["guid"];
        // No quantity is given, so the whole line goes. The first refusal reason of the references
        // is used, or null if there are none. applyCommand leaves version, amounts and saving to
        // the steps below.
        applyCommand(w, QStringLiteral("delete-positions"),
                     Json{{"lines", Json::array({Json{{"guidIdentifier", str(lineId)}}})}, {"reasonGuid", reason}},
                     actor);
        Json& changed = w["record"];
        changed["version"] = intOf(changed, "version") + 1;
        changed["lastActivityAt"] = str(nowStamp());
        recalc(w);
        save(w);
        announce(QStringLiteral("UPDATED"), changed, actor);
        return changed;
    }
    Json lines = r["orderNomenclature"];
    if (in.contains("addDish")) {
        const Json& dish = body::requiredObject(in, "addDish");
        lines.push_back(Json{{"guidNomenclature", str(body::requiredString(dish, "guidNomenclature"))},
                             {"guidIdentifier", str(newUuid())},
                             {"nomenclatureType", kTypeMenu},
                             {"quantity", body::optionalNumber(dish, "quantity").value_or(1)},
                             {"orderOfSubmission", body::optionalNumber(dish, "orderOfSubmission").value_or(1)},
                             {"clientsNumber", 1}});
    }
    // The stored record itself serves as the request. Its version is the current one, so the
    // version test passes, and its old lines keep their identifiers and with them their printed
    // state.
    Json order = r;
    order["orderNomenclature"] = lines;
    if (in.contains("comment")) order["comment"] = str(body::optionalString(in, "comment"));
    if (in.contains("numberOfClients")) order["numberOfClients"] = body::requiredInt(in, "numberOfClients");
    return update(order, actor);
}

// Looks for a precheck printer with the operating mode of the order's table; with several the last
// one is used. If none fits, the first printer of the list is tried, and print refuses it when it
// is of another type. print answers only with the job, so the record is read again for the result.
Json SimOrders::otherPrecheck(qint64 id, const SimActor& actor)
{
    const Json r = byId(id);
    QString printer;
    for (const Json& p : refs_.list(QStringLiteral("printers"))) {
        if (textOf(p, "type") == QLatin1String("PRINTERS_PRECHEK") &&
            textOf(p, "operatingModeGuid") == textOf(r["table"], "operatingModeGuid"))
            printer = textOf(p, "guid");
    }
    if (printer.isEmpty()) printer = textOf(refs_.list(QStringLiteral("printers"))[0], "guid");
    print(Json{{"workStationGuid", str(printer)},
               {"orderGuid", r["guid"]},
               {"typeOfPrint", "PRINT_PRECHEK"},
               {"message", ""},
               {"sourceOfAppealGuid", ""},
               {"isSeparateChecks", false}},
          actor);
    return byId(id);
}

// Closes an order as paid without any real payment. The order is marked complete, after which
// openWrapper refuses further writes. Printed orders are accepted, but an order waiting for a
// command is not.
Json SimOrders::otherClose(qint64 id, const Json& in, const SimActor& actor)
{
    Json w = openWrapper(id, true);
    Json& r = w["record"];
    const SimPaymentType payment = paymentTypeFor(in);
    // The guest pays the sum after discounts and markups plus the service fee: 142.5 and 15 make
    // 157.5.
    const double total = round2(numberOf(r, "sum") + numberOf(r, "serviceFee"));
    r["isComplete"] = true;
    r["isPrinted"] = true;
    r["paidAt"] = str(body::optionalString(in, "paidAt", nowStamp()));
    r["paymentType"] = str(payment.code);
    r["paymentTypeGuid"] = str(payment.guid);
    r["paymentTypeName"] = str(payment.name);
    // One counter supplies all receipt numbers: receipt 7 gets the number "7" and the register
    // number "1007". The id has to be set first, because the two lines below read it back.
    r["receiptId"] = store_.nextId(QStringLiteral("receipt"));
    r["receiptGuid"] = str(newUuid());
    r["receiptNumber"] = std::to_string(intOf(r, "receiptId"));
    r["receiptNumberKkm"] = std::to_string(1000 + intOf(r, "receiptId"));
    r["shiftNumberKkm"] = "1";
    r["paymentOperationType"] = "Продаж";
    r["paymentSumDocument"] = total;
    // Takes discounts and markups back out of the total. With a discount of 15 and a markup of
    // 7.5, 157.5 becomes 165, which is the lines' 150 plus the fee of 15.
    r["paymentSumWithoutDiscounts"] =
        round2(total + numberOf(r, "amountDiscountDocument") - numberOf(r, "amountMarkupDocument"));
    r["paymentDiscountAmount"] = r["amountDiscountDocument"];
    r["paymentMarkupAmount"] = r["amountMarkupDocument"];
    r["certificateAmount"] = 0.0;
    r["paidAmount"] = total;
    r["isPrintedOnKkm"] = true;
    r["isPrepayment"] = false;
    r["prepaymentSum"] = 0.0;
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    recalc(w);
    save(w);
    announce(QStringLiteral("UPDATED"), r, actor);
    return r;
}

// Goes around openWrapper, so it also deletes orders that are closed, printed or waiting for a
// command. Only a missing or already deleted order is refused, which keeps the stock from being
// given back twice.
void SimOrders::otherDelete(qint64 id, const SimActor& actor)
{
    Json w = wrapper(id);
    if (!w.is_object() || boolOf(w, "deleted"))
        notFound(QStringLiteral("ORDER_NOT_FOUND"), QStringLiteral("no order %1").arg(id));
    const Json oldLines = w["record"]["orderNomenclature"];
    w["deleted"] = true;
    // A timer may still be running for this order. With nothing pending, applyPending returns
    // without touching the deleted order.
    w["pending"] = nullptr;
    Json& r = w["record"];
    r["markForDeletion"] = true;
    r["syncPending"] = false;
    r["version"] = intOf(r, "version") + 1;
    r["lastActivityAt"] = str(nowStamp());
    consumeWhiteList(oldLines, Json::array());
    save(w);
    announce(QStringLiteral("DELETED"), r, actor);
}

} // namespace zarn::sim
