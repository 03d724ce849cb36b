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

    int size() const { return static_cast<int>(order_.size()); }

private:
    std::deque<QString> order_;
    QSet<QString> ids_;
};

}  // namespace zarn
