#pragma once

#include "sim_json.h"

#include <QList>
#include <QRegularExpression>

#include <optional>

namespace zarn::sim {

// A fault that tests plant on a path: a status, a delay, or a cut connection, for the next N requests.
struct SimFault
{
    qint64 id = 0;
    QString pattern;   // "order/update", "order/*/delete-positions", "/api/v2/auth/*"
    QByteArray method; // empty: any
    int status = 0;    // 0: answer normally
    Json body;         // answer body for an injected status (null: a standard error body)
    int delayMs = 0;
    bool drop = false;       // cut the connection instead of answering
    bool afterApply = false; // process the request first, then fail the answer (a lost answer)
    QString conflict;        // a conflict code ("DUPLICATE_SYNC"): a 409 with the addressed order's versions
    bool retryAfterSet = false;
    QByteArray retryAfter;  // with retryAfterSet: the injected answer's "retry-after" ("" for none)
    QByteArray contentType; // non-empty: the answer's Content-Type, exactly so
    int times = 1;          // how many requests it hits; -1 for every one
    int hits = 0;
    QRegularExpression regex;

    Json toJson() const;
};

class SimFaults
{
public:
    // Reads a rule from a control request body; 400 on bad input.
    qint64 add(const Json& rule);
    std::optional<SimFault> take(const QByteArray& method, const QString& apiPath, const QString& fullPath);
    void clear() { faults_.clear(); }
    Json toJson() const;

private:
    QList<SimFault> faults_;
    qint64 nextId_ = 1;
};

} // namespace zarn::sim
