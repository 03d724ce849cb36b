#pragma once

#include <QSet>
#include <QString>

#include <deque>
#include <optional>

namespace zarn {

// The mutation ids this terminal sent, so that the live channel's echo of our own writes can be
// told from other terminals' changes. Memory only, bounded; cleared when the signed-in session ends.
class MutationTracker
{
public:
    static constexpr int capacity = 100;

    static MutationTracker& instance();

    void registerMine(const QString& id);
    bool isMine(const std::optional<QString>& id) const;
    void clear();

    // A write that got no answer may have been applied all the same. Sent again unchanged (the
    // same request text) it carries the id of that first try, so the server answers with what it
    // made instead of applying it twice; any other write gets a new id. Either is registered.
    QString idForWrite(const QString& request, bool* repeated = nullptr);
    void writeUnanswered(const QString& request, const QString& id);
    void writeAnswered(const QString& request);

    int size() const { return static_cast<int>(order_.size()); }

private:
    std::deque<QString> order_;
    QSet<QString> ids_;
    // request text → mutation id, oldest first; as bounded as the ids.
    std::deque<std::pair<QString, QString>> unanswered_;
};

}  // namespace zarn
