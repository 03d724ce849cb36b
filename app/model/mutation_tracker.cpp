#include "model/mutation_tracker.h"

namespace zarn {

MutationTracker& MutationTracker::instance()
{
    static MutationTracker tracker;
    return tracker;
}

void MutationTracker::registerMine(const QString& id)
{
    // A known id keeps its place: re-sending a write must not extend its life.
    if (ids_.contains(id)) return;
    ids_.insert(id);
    order_.push_back(id);
    if (order_.size() > capacity) {
        ids_.remove(order_.front());
        order_.pop_front();
    }
}

bool MutationTracker::isMine(const std::optional<QString>& id) const
{
    return id && ids_.contains(*id);
}

void MutationTracker::clear()
{
    order_.clear();
    ids_.clear();
}

}  // namespace zarn
