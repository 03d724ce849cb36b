#include "model/order_merge.h"

#include <QSet>

#include <algorithm>
#include <string_view>

namespace zarn {

namespace {

const Json* byIdentifier(const Json& list, const Json& guidIdentifier)
{
    if (!list.is_array()) return nullptr;
    for (const Json& item : list) {
        if (item.is_object() && item.contains("guidIdentifier") && item["guidIdentifier"] == guidIdentifier)
            return &item;
    }
    return nullptr;
}

Json valueOf(const Json& object, const std::string& key)
{
    return object.contains(key) ? object[key] : Json();
}

bool isOneOf(const std::string& key, std::initializer_list<std::string_view> keys)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Takes the server's value of each field the waiter left as it was in the baseline.
void takeUnchanged(Json& local, const Json& baseline, const Json& server, std::initializer_list<std::string_view> skip)
{
    for (auto it = server.begin(); it != server.end(); ++it) {
        const std::string& key = it.key();
        if (isOneOf(key, skip)) continue;
        if (valueOf(local, key) == valueOf(baseline, key)) local[key] = it.value();
    }
}

void takeUnchangedLines(Json& local, const Json& baseline, const Json& server)
{
    if (!local.is_array()) return;
    for (Json& line : local) {
        if (!line.is_object() || !line.contains("guidIdentifier")) continue;
        const Json* base = byIdentifier(baseline, line["guidIdentifier"]);
        const Json* theirs = byIdentifier(server, line["guidIdentifier"]);
        // A line of the waiter's own, or one the server no longer has, stays as it is.
        if (!base || !theirs) continue;
        takeUnchanged(line, *base, *theirs, {"modifiers", "conditions"});
        for (const char* attachments : {"modifiers", "conditions"}) {
            if (line.contains(attachments)) {
                takeUnchangedLines(line[attachments], valueOf(*base, attachments), valueOf(*theirs, attachments));
            }
        }
    }
}

} // namespace

OrderListInvalidation orderListInvalidationFor(const QString& eventType)
{
    if (eventType == u"created" || eventType == u"updated") return OrderListInvalidation::refresh;
    if (eventType == u"deleted") return OrderListInvalidation::evictDetailsAndRefresh;
    return OrderListInvalidation::none;
}

OrderDetails mergeOrderConflict(const OrderDetails& server, const OrderDetails& local)
{
    OrderDetails result = OrderDetails::fromJson(server.toJson());
    // The local form fills an absent guidClient from guid; the merge must not invent one.
    result.guidClient = server.guidClient;

    QSet<QString> known;
    for (const OrderDish& dish : result.dishes)
        known.insert(dish.guidIdentifier);

    QSet<QString> added;
    for (const OrderDish& dish : local.dishes) {
        if (known.contains(dish.guidIdentifier)) continue;
        // A saved line the server no longer has was removed there (with a reason, by someone who
        // may stand at the table): bringing it back would bill and cook it again. Only lines this
        // terminal never saved are the waiter's own additions.
        if (dish.isSaved) continue;
        result.dishes.append(OrderDish::fromJson(dish.toJson()));
        known.insert(dish.guidIdentifier);
        added.insert(dish.guidIdentifier);
    }
    for (const OrderExciseMark& mark : local.orderExciseMarks) {
        if (added.contains(mark.markIdentifier)) result.orderExciseMarks.append({mark.markIdentifier, mark.barcode});
    }
    return result;
}

OrderDetails mergeUnchangedFields(const OrderDetails& baseline, const OrderDetails& local, const OrderDetails& server)
{
    Json merged = local.toJson();
    const Json base = baseline.toJson();
    const Json theirs = server.toJson();
    takeUnchanged(merged, base, theirs, {"dishes", "orderExciseMarks", "guidClient", "version"});
    takeUnchangedLines(merged["dishes"], base["dishes"], theirs["dishes"]);
    OrderDetails result = OrderDetails::fromJson(merged);
    result.guidClient = local.guidClient;
    result.version = server.version;

    // A stamp another terminal took off goes, one it added comes; the waiter's own changes stay.
    QList<OrderExciseMark> marks;
    for (const OrderExciseMark& mark : local.orderExciseMarks) {
        if (baseline.orderExciseMarks.contains(mark) && !server.orderExciseMarks.contains(mark)) continue;
        marks.append(mark);
    }
    for (const OrderExciseMark& mark : server.orderExciseMarks) {
        if (!baseline.orderExciseMarks.contains(mark) && !marks.contains(mark)) marks.append(mark);
    }
    result.orderExciseMarks = marks;
    return result;
}

} // namespace zarn
