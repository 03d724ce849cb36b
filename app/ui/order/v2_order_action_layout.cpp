/*
 * Estimates each action's width from its label alone, without font metrics, and splits the list at
 * the first action that no longer fits the wide footer.
 */
#include "ui/order/v2_order_action_layout.h"

#include <algorithm>

namespace zarn {

namespace order_command_bar {

double actionWidthFor(const V2OrderActionItem& action)
{
    const auto characters = static_cast<double>(action.label.toUcs4().size());
    return std::clamp(7.5 * characters + 64, kMinActionWidth, kMaxActionWidth);
}

} // namespace order_command_bar

int directActionCountFor(const QList<V2OrderActionItem>& actions, int windowWidth)
{
    using namespace order_command_bar;
    // The fixed parts take 516 px, so a 1024 px window leaves 508: three 136 px actions use 136 +
    // 144 + 144 = 424, and a fourth would need 568.
    const double room = windowWidth - kOuterPadding - kPrecheckWidth - kGap - kSaveWidth - kTrailingPadding;
    if (room <= 0 || actions.isEmpty()) return 0;
    double used = 0;
    int count = 0;
    for (const V2OrderActionItem& action : actions) {
        const double needed = actionWidthFor(action) + (count > 0 ? kActionGap : 0);
        // Stopping here, even if a later action is narrower, keeps the direct actions a prefix
        // that one index can cut.
        if (used + needed > room) break;
        used += needed;
        ++count;
    }
    return count;
}

V2OrderActionPartition partitionActionsFor(const QList<V2OrderActionItem>& actions, int windowWidth)
{
    const int count = directActionCountFor(actions, windowWidth);
    V2OrderActionPartition out;
    out.direct = actions.mid(0, count);
    out.overflow = actions.mid(count);
    return out;
}

} // namespace zarn
