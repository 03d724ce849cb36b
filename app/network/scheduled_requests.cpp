// The resend queue: requests (print jobs) that failed in transport, kept in the preference
// "scheduledRequestList" and replayed by sendAllScheduledRequests. The access token is never
// stored; a replay carries the token current at the time of the replay.

#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "network/api_wrapper.h"

namespace zarn {

namespace {

// Reads one stored entry; throws JsonFormatError naming the key when it is not usable.
Json normalised(const Json& entry)
{
    json::requiredObject(entry, "scheduledRequest");
    Json out = Json::object();
    out["type"] = json::requiredString(entry, "type").toStdString();
    out["url"] = json::requiredString(entry, "url").toStdString();
    out["headers"] = json::requiredString(entry, "headers").toStdString();
    out["body"] = json::requiredString(entry, "body").toStdString();
    out["error"] = json::requiredString(entry, "error").toStdString();
    QString time = json::optionalString(entry, "time");
    if (time.isEmpty()) time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    out["time"] = time.toStdString();
    return out;
}

} // namespace

QList<Json> ApiWrapper::getScheduledRequestList()
{
    QList<Json> list;
    const QString text = Prefs::getString(PrefKeys::scheduledRequestList);
    if (text.isEmpty()) return list;
    try {
        const Json array = parseJson(text);
        if (!array.is_array()) return list;
        for (const Json& entry : array) {
            try {
                list.append(normalised(entry));
            } catch (const std::exception& e) {
                log(QStringLiteral("scheduledRequest skipped: %1").arg(errorText(e)));
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("scheduledRequestList unreadable: %1").arg(errorText(e)));
    }
    return list;
}

void ApiWrapper::saveScheduledRequestList(const QList<Json>& list)
{
    Json array = Json::array();
    for (const Json& entry : list)
        array.push_back(entry);
    Prefs::saveString(PrefKeys::scheduledRequestList, dumpJson(array));
    // A print job that failed in transport exists nowhere else: it goes to disk now, as the
    // offline queue does, not with the next background write.
    Prefs::sync();
}

void ApiWrapper::addToScheduledRequestList(const Json& request)
{
    QList<Json> list = getScheduledRequestList();
    list.append(normalised(request));
    saveScheduledRequestList(list);
}

QCoro::Task<bool> ApiWrapper::sendAllScheduledRequests()
{
    const QList<Json> queue = getScheduledRequestList();
    QList<Json> keep;
    for (const Json& entry : queue) {
        const QString type = QString::fromStdString(entry["type"].get<std::string>());
        const QString requestUrl = QString::fromStdString(entry["url"].get<std::string>());
        QString mutationId;
        try {
            const Json headersJson = parseJson(QString::fromStdString(entry["headers"].get<std::string>()));
            if (headersJson.is_object() && headersJson.contains("X-Mutation-Id") &&
                headersJson["X-Mutation-Id"].is_string()) {
                mutationId = QString::fromStdString(headersJson["X-Mutation-Id"].get<std::string>());
            }
        } catch (const std::exception&) {
        }
        if (!mutationId.isEmpty()) MutationTracker::instance().registerMine(mutationId);

        if (type == QLatin1String("post")) {
            try {
                const QByteArray body = QByteArray::fromStdString(entry["body"].get<std::string>());
                const ApiResponse r = co_await authPost(requestUrl, body, mutationId);
                log(QStringLiteral("scheduledRequest POST %1").arg(requestUrl));
                if (r.status != 200) keep.append(entry);
            } catch (const std::exception& e) {
                log(QStringLiteral("scheduledRequest post error %1 — оставляю в очереди").arg(errorText(e)));
                keep.append(entry);
            }
        } else if (type == QLatin1String("get")) {
            try {
                const ApiResponse r = co_await authGet(requestUrl);
                log(QStringLiteral("scheduledRequest GET %1").arg(requestUrl));
                if (r.status != 200) keep.append(entry);
            } catch (const std::exception& e) {
                log(QStringLiteral("scheduledRequest get error %1 — оставляю в очереди").arg(errorText(e)));
                keep.append(entry);
            }
        }
        // Entries of any other type are dropped.
    }
    // Entries queued while this pass was sending are kept too, after the ones it kept.
    const QList<Json> now = getScheduledRequestList();
    for (qsizetype i = queue.size(); i < now.size(); ++i)
        keep.append(now[i]);
    saveScheduledRequestList(keep);
    co_return keep.isEmpty();
}

} // namespace zarn
