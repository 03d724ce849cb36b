/*
 * Remembers, per order id, the highest revision already applied and uses it to turn away repeated
 * or older events. A caller asks shouldApply before using an event and calls markApplied
 * afterwards; the check itself records nothing.
 */
#include "model/revision_store.h"

namespace zarn {

RevisionStore& RevisionStore::instance()
{
    // Created on the first call and shared by all callers from then on.
    static RevisionStore store;
    return store;
}

bool RevisionStore::shouldApply(std::optional<qint64> orderId, std::optional<qint64> revision) const
{
    if (!orderId || *orderId <= 0 || !revision) return true;
    const auto it = revisions_.constFind(*orderId);
    // The comparison is strict: with 5 stored, 6 applies while 5 and 4 do not.
    return it == revisions_.constEnd() || *it < *revision;
}

void RevisionStore::markApplied(std::optional<qint64> orderId, std::optional<qint64> revision)
{
    // The same exemptions as in shouldApply, so orders without a server id never occupy an entry.
    if (!orderId || *orderId <= 0 || !revision) return;
    auto it = revisions_.find(*orderId);
    if (it == revisions_.end()) {
        revisions_.insert(*orderId, *revision);
    } else if (*it < *revision) {
        *it = *revision;
    }
}

void RevisionStore::clear()
{
    // Afterwards each order counts as unseen, and any revision applies again.
    revisions_.clear();
}

std::optional<qint64> RevisionStore::appliedRevision(qint64 orderId) const
{
    const auto it = revisions_.constFind(orderId);
    if (it == revisions_.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace zarn
