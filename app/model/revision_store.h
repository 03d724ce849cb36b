#pragma once

#include <QHash>

#include <optional>

namespace zarn {

// The highest revision applied per order, so that live events older than what the terminal has
// already seen are recognised as stale. Memory only; cleared when the signed-in session ends.
class RevisionStore
{
public:
    static RevisionStore& instance();

    // Orders not yet on the server (id 0 or less) and events without a revision always apply.
    bool shouldApply(std::optional<qint64> orderId, std::optional<qint64> revision) const;
    // The stored revision never decreases.
    void markApplied(std::optional<qint64> orderId, std::optional<qint64> revision);
    void clear();

    std::optional<qint64> appliedRevision(qint64 orderId) const;

private:
    QHash<qint64, qint64> revisions_;
};

}  // namespace zarn
