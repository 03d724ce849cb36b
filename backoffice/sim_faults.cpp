/*
 * Keeps an ordered list of planted faults and hands one to a request that matches. add() turns a
 * JSON rule into a checked SimFault with a compiled pattern, take() finds the first match, counts
 * the hit and drops the fault once used up, and toJson() lists what is still planted. take() only
 * reports the fault; applying it is left to its caller.
 */
#include "sim_faults.h"

namespace zarn::sim {

Json SimFault::toJson() const
{
    Json out{{"id", id},
             {"path", str(pattern)},
             {"method", method.isEmpty() ? Json(nullptr) : Json(method.toStdString())},
             {"status", status},
             {"body", body},
             {"delayMs", delayMs},
             {"drop", drop},
             {"afterApply", afterApply},
             {"conflict", conflict.isEmpty() ? Json(nullptr) : Json(str(conflict))},
             {"contentType", contentType.isEmpty() ? Json(nullptr) : Json(contentType.toStdString())},
             {"times", times},
             {"hits", hits}};
    // The key appears only when the rule gave one, so a listing tells "not given" from "given as
    // null".
    if (retryAfterSet) out["retryAfter"] = retryAfter.isEmpty() ? Json(nullptr) : Json(retryAfter.toStdString());
    return out;
}

qint64 SimFaults::add(const Json& rule)
{
    SimFault fault;
    fault.pattern = body::requiredString(rule, "path").trimmed();
    if (fault.pattern.isEmpty()) badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("path is empty"));
    // Upper case, because take() compares the method exactly: a rule with "post" has to hit
    // "POST".
    fault.method = body::optionalString(rule, "method").toUpper().toLatin1();
    fault.status = static_cast<int>(body::optionalInt(rule, "status").value_or(0));
    fault.body = rule.contains("body") ? rule["body"] : Json(nullptr);
    fault.delayMs = static_cast<int>(body::optionalInt(rule, "delayMs").value_or(0));
    fault.drop = body::optionalBool(rule, "drop");
    fault.afterApply = body::optionalBool(rule, "afterApply");
    // One hit by default. take() removes a fault only when times is above zero, so zero or a
    // negative count keeps it planted.
    fault.times = static_cast<int>(body::optionalInt(rule, "times").value_or(1));
    fault.conflict = body::optionalString(rule, "conflict").trimmed();
    // A conflict code alone implies 409, while an explicit status wins. This has to come before
    // the check for an effect below, which would refuse a rule with only a conflict.
    if (!fault.conflict.isEmpty() && fault.status == 0) fault.status = 409;
    if (rule.contains("retryAfter")) {
        const Json& value = rule["retryAfter"];
        fault.retryAfterSet = true;
        if (value.is_string()) {
            fault.retryAfter = QByteArray::fromStdString(value.get<std::string>());
        } else if (value.is_number()) {
            // The number's JSON text becomes the header value, so 30 is served as "30".
            fault.retryAfter = QByteArray::fromStdString(value.dump());
        } else if (!value.is_null()) {
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("retryAfter is a text, a number or null"),
                       Json{{"field", "retryAfter"}});
        }
        // A header value cannot hold a line break; anything else is served as given, however unreadable.
        if (fault.retryAfter.contains('\r') || fault.retryAfter.contains('\n')) {
            badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("retryAfter must be one line"),
                       Json{{"field", "retryAfter"}});
        }
    }
    fault.contentType = body::optionalString(rule, "contentType").trimmed().toUtf8();
    if (fault.contentType.contains('\r') || fault.contentType.contains('\n')) {
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("contentType must be one line"),
                   Json{{"field", "contentType"}});
    }
    // afterApply does not count as an effect, since it only changes when another one takes place.
    if (fault.status == 0 && fault.delayMs <= 0 && !fault.drop && fault.contentType.isEmpty()) {
        badRequest(QStringLiteral("VALIDATION_ERROR"),
                   QStringLiteral("a fault needs status, conflict, delayMs, drop or contentType"));
    }
    if (fault.status != 0 && (fault.status < 100 || fault.status > 599)) {
        badRequest(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("status must be an HTTP status"));
    }
    // '*' stands for any run of characters, '/' included; everything else is literal.
    QStringList parts = fault.pattern.split(QLatin1Char('*'));
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    const QString regex = parts.join(QStringLiteral(".*"));
    // The anchors demand the whole path: "order/update" does not hit "order/update/5".
    fault.regex = QRegularExpression(QStringLiteral("^") + regex + QStringLiteral("$"));
    // Every refusal above throws first, so a bad rule uses up no id and leaves the list as it was.
    fault.id = nextId_++;
    faults_.append(fault);
    return fault.id;
}

std::optional<SimFault> SimFaults::take(const QByteArray& method, const QString& apiPath, const QString& fullPath)
{
    for (int i = 0; i < faults_.size(); ++i) {
        SimFault& fault = faults_[i];
        if (!fault.method.isEmpty() && fault.method != method) continue;
        if (!fault.regex.match(apiPath).hasMatch() && !fault.regex.match(fullPath).hasMatch()) continue;
        ++fault.hits;
        // Copied after counting, so the copy includes this hit, and before removeAt(), which would
        // leave the reference dangling. With times 2 the first hit keeps the fault and the second
        // removes it.
        SimFault hit = fault;
        if (fault.times > 0 && fault.hits >= fault.times) faults_.removeAt(i);
        return hit;
    }
    return std::nullopt;
}

Json SimFaults::toJson() const
{
    Json out = Json::array();
    for (const SimFault& fault : faults_)
        out.push_back(fault.toJson());
    return out;
}

} // namespace zarn::sim
