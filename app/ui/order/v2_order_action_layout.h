#pragma once

#include "ui/order/order_glyphs.h"

#include <QList>
#include <QString>

namespace zarn {

// One order command as the footer and the "more" menu show it.
struct V2OrderActionItem
{
    QString id;
    OrderGlyph icon = OrderGlyph::comment;
    QString label;
    QString value; // shown beside the label (number of guests, table number); may be empty

    bool operator==(const V2OrderActionItem&) const = default;
};

// How the wide footer shares one row: the direct actions at the left, then the precheck slot and
// the save button. The actions that do not fit go behind the header's "more" button.
namespace order_command_bar {
constexpr int kOuterPadding = 32;
constexpr int kPrecheckWidth = 180;
constexpr int kGap = 8;
constexpr int kSaveWidth = 280;
constexpr int kTrailingPadding = 16;
constexpr int kActionGap = 8;
constexpr double kMinActionWidth = 136;
constexpr double kMaxActionWidth = 252;

// 7.5 per character of the label (code points) + 64, kept within 136 … 252.
double actionWidthFor(const V2OrderActionItem& action);
} // namespace order_command_bar

// How many of the actions, taken in order, fit into the wide footer of a window this wide.
int directActionCountFor(const QList<V2OrderActionItem>& actions, int windowWidth);

struct V2OrderActionPartition
{
    QList<V2OrderActionItem> direct;   // shown in the footer
    QList<V2OrderActionItem> overflow; // behind "more"
};
V2OrderActionPartition partitionActionsFor(const QList<V2OrderActionItem>& actions, int windowWidth);

} // namespace zarn
