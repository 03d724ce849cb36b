/*
 * Tells this terminal's own writes from others by id and lets a repeated write reuse its first id.
 * order_ and ids_ hold the same ids, one for eviction order, one for lookup. A caller takes an id
 * from idForWrite, then reports the outcome through writeUnanswered or writeAnswered.
 */
#include "model/mutation_tracker.h"

#include "platform/uuid.h"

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
    // Queue and set drop the same id, so they stay in step: the 101st id pushes out the first.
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
    unanswered_.clear();
}

QString MutationTracker::idForWrite(const QString& request, bool* repeated)
{
    if (repeated) *repeated = false;
    for (const auto& [text, id] : unanswered_) {
        if (text == request) {
            // The id may have been evicted since the first try; this puts it back.
            registerMine(id);
            if (repeated) *repeated = true;
            return id;
        }
    }
    const QString id = platform::newUuid();
    registerMine(id);
    return id;
}

void MutationTracker::writeUnanswered(const QString& request, const QString& id)
{
    // Dropping the old entry first keeps one entry per request text and moves it to the newest
    // end.
    writeAnswered(request);
    unanswered_.emplace_back(request, id);
    if (unanswered_.size() > static_cast<std::size_t>(capacity)) unanswered_.pop_front();
}

void MutationTracker::writeAnswered(const QString& request)
{
    for (auto it = unanswered_.begin(); it != unanswered_.end(); ++it) {
        if (it->first == request) {
            unanswered_.erase(it);
            return;
        }
    }
}

}  // namespace zarn
