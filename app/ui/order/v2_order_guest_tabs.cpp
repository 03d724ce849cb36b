/*
 * Keeps a horizontally scrolling row of chips whose index in tabs_ equals the guest number, with
 * index 0 for all guests. The owner sets count and selection through setGuests(); a click only
 * emits guestSelected, and the highlight moves when the owner answers with a new setGuests().
 */
#include "ui/order/v2_order_guest_tabs.h"

#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_controls.h"
#include "ui/order/picker_controls.h"

#include <QHBoxLayout>
#include <QScrollBar>

#include <algorithm>

namespace zarn {

V2OrderGuestTabs::V2OrderGuestTabs(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("order_guest_tabs"));
    setAccessibleName(QStringLiteral("Гості"));
    setAccessibleRole(this, QAccessible::PageTabList);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setFixedHeight(52);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(16, 2, 16, 2);
    layout_->setSpacing(8);
    layout_->addStretch(1);
    setWidget(row_);
    useSlimScrollBar(horizontalScrollBar());
}

void V2OrderGuestTabs::setGuests(int guestCount, int selectedGuest)
{
    guestCount = std::max(0, guestCount);
    // count_ starts at -1, so even a first call with 0 guests builds the tab for all. Three guests
    // give four tabs, 0 to 3.
    if (guestCount != count_) {
        count_ = guestCount;
        // Deleting a tab also takes it out of the layout, so the trailing stretch remains and new
        // tabs go in before it.
        qDeleteAll(tabs_);
        tabs_.clear();
        for (int guest = 0; guest <= guestCount; ++guest) {
            auto* tab = new V2Chip(guest == 0 ? QStringLiteral("Всі") : QString::number(guest), row_);
            tab->setObjectName(QStringLiteral("order_guest_tab_%1").arg(guest));
            tab->setAccessibleName(guest == 0 ? QStringLiteral("Всі гості") : QStringLiteral("Гість %1").arg(guest));
            tab->setMinimumWidth(56);
            connect(tab, &QAbstractButton::clicked, this, [this, guest]() {
                // The tab shows the screen's choice, not its own toggling.
                for (int i = 0; i < tabs_.size(); ++i)
                    tabs_.at(i)->setChecked(i == selected_);
                Q_EMIT guestSelected(guest);
            });
            layout_->insertWidget(layout_->count() - 1, tab);
            tabs_.append(tab);
        }
    }
    selected_ = selectedGuest;
    // A selection outside 0 to guestCount leaves every tab unmarked.
    for (int i = 0; i < tabs_.size(); ++i)
        tabs_.at(i)->setChecked(i == selected_);
}

} // namespace zarn
