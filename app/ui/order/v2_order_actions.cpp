/*
 * Builds the precheck slot and the save button, the footer that lays them out side by side, and
 * the menu that lists further order actions. A V2OrderFooterState comes in through setState and is
 * passed on to both buttons, while clicks travel the other way as signals; nothing here changes
 * the order itself. The footer keeps the last state and layout mode, because relayout() needs both
 * to choose sizes and shares. The slot and the save helpers don't depend on this footer, so
 * another one can reuse them.
 */
#include "ui/order/v2_order_actions.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zarn {

namespace {

// Glyphs without a case, such as an item's default OrderGlyph::comment, end in the default branch
// and give V2Icon::none. A new glyph does the same until it gets a case here.
V2Icon menuIconFor(OrderGlyph glyph)
{
    // The shared action menu draws the design system's icons; the nearest one stands in.
    switch (glyph) {
    case OrderGlyph::guests:
        return V2Icon::user;
    case OrderGlyph::table:
        return V2Icon::table;
    case OrderGlyph::category:
        return V2Icon::settings;
    case OrderGlyph::kitchen:
        return V2Icon::check;
    default:
        return V2Icon::none;
    }
}

} // namespace

OrderPrecheckButton::OrderPrecheckButton(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    precheck_ = new V2SecondaryButton(QStringLiteral("Пречек"), V2ButtonSize::large, this);
    precheck_->setObjectName(QStringLiteral("order_precheck"));
    precheck_->setAccessibleName(QStringLiteral("Пречек"));
    cancel_ = new V2SecondaryButton(QStringLiteral("Скасувати пречек"), V2ButtonSize::large, this);
    cancel_->setObjectName(QStringLiteral("order_cancel_precheck"));
    cancel_->setAccessibleName(QStringLiteral("Скасувати пречек"));
    cancel_->setDestructive(true);
    cancel_->hide();
    for (V2SecondaryButton* b : {precheck_, cancel_}) {
        // The ignored horizontal policy lets the slot's width rule instead of the label's, so the
        // one visible button fills the slot and swapping the two doesn't change its size.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(b);
    }
    connect(precheck_, &QAbstractButton::clicked, this, &OrderPrecheckButton::precheckRequested);
    connect(cancel_, &QAbstractButton::clicked, this, &OrderPrecheckButton::cancelPrecheckRequested);
}

// Shows exactly one of the two buttons. precheckEnabled affects only the precheck button; the
// cancel button is offered by being visible. Both buttons and the slot get the same fixed height,
// so the swap doesn't move the row.
void OrderPrecheckButton::setState(bool cancelShown, bool precheckEnabled, bool compactSize)
{
    cancel_->setVisible(cancelShown);
    precheck_->setVisible(!cancelShown);
    precheck_->setEnabled(precheckEnabled);
    const int height = compactSize ? kV2TouchTarget : 56;
    precheck_->setFixedHeight(height);
    cancel_->setFixedHeight(height);
    setFixedHeight(height);
}

// Sets no height, so each caller has to fix one. The accessible name stays the bare verb, while
// applyFooterStateToSave puts the total into the accessible description.
V2PrimaryButton* makeOrderSaveButton(QWidget* parent)
{
    auto* save = new V2PrimaryButton(QStringLiteral("Зберегти"), V2ButtonSize::large, parent);
    save->setObjectName(QStringLiteral("order_save"));
    save->setAccessibleName(QStringLiteral("Зберегти"));
    save->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return save;
}

void applyFooterStateToSave(V2PrimaryButton* save, const V2OrderFooterState& state)
{
    const QString text = QStringLiteral("Зберегти · %1 ₴").arg(state.total);
    // The text is set only when it differs, so repeated states with the same total don't touch the
    // label or the description.
    if (save->text() != text) {
        save->setText(text);
        save->setAccessibleDescription(text);
    }
    // A running save keeps the button enabled even when saveEnabled is false.
    save->setEnabled(state.saveEnabled || state.saving);
    save->setBusy(state.saving);
}

V2OrderActions::V2OrderActions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("order_footer"));
    keepV2NoticesAbove(this);
    row_ = new QHBoxLayout(this);
    precheck_ = new OrderPrecheckButton(this);
    save_ = makeOrderSaveButton(this);
    connect(precheck_, &OrderPrecheckButton::precheckRequested, this, &V2OrderActions::precheckRequested);
    connect(precheck_, &OrderPrecheckButton::cancelPrecheckRequested, this, &V2OrderActions::cancelPrecheckRequested);
    connect(save_, &QAbstractButton::clicked, this, &V2OrderActions::saveRequested);
    relayout();
}

void V2OrderActions::setLayoutMode(bool compact, bool sheetOpen)
{
    // The count check lets the first layout through even when the mode equals the defaults.
    if (compact == compact_ && sheetOpen == sheetOpen_ && row_->count() > 0) return;
    compact_ = compact;
    sheetOpen_ = sheetOpen;
    relayout();
}

void V2OrderActions::setState(const V2OrderFooterState& state)
{
    // Compared before state_ is overwritten. Only a change of the cancel flag alters the row's
    // shares, so other state changes skip the rebuild.
    const bool cancelChanged = state.cancelPrecheckShown != state_.cancelPrecheckShown;
    state_ = state;
    applyFooterStateToSave(save_, state_);
    precheck_->setState(state_.cancelPrecheckShown, state_.precheckEnabled, compact_ && sheetOpen_);
    if (cancelChanged) relayout();
}

void V2OrderActions::relayout()
{
    // Deleting a layout item leaves its widget alive: both buttons stay children of the footer and
    // are added again below.
    while (row_->count() > 0)
        delete row_->takeAt(0);
    const bool small = compact_ && sheetOpen_;
    row_->setContentsMargins(16, small ? 8 : 12, 16, small ? 8 : 12);
    row_->setSpacing(compact_ ? 10 : 8);
    precheck_->setState(state_.cancelPrecheckShown, state_.precheckEnabled, small);
    save_->setFixedHeight(small ? kV2TouchTarget : 56);
    if (compact_) {
        // The cancel button's longer label takes a larger share.
        precheck_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        save_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The other branch pins minimum and maximum width through setFixedWidth, so both limits
        // must be lifted here or the stretch shares would have no effect after a switch from
        // desktop to compact.
        precheck_->setMinimumWidth(0);
        precheck_->setMaximumWidth(QWIDGETSIZE_MAX);
        save_->setMinimumWidth(0);
        save_->setMaximumWidth(QWIDGETSIZE_MAX);
        // In a 400 px footer the margins and the gap leave 358 px: the precheck slot gets about
        // 119 px at 1:2, and about 143 px at 2:3 when it shows the cancel button.
        row_->addWidget(precheck_, state_.cancelPrecheckShown ? 2 : 1);
        row_->addWidget(save_, state_.cancelPrecheckShown ? 3 : 2);
    } else {
        precheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        precheck_->setFixedWidth(order_command_bar::kPrecheckWidth);
        save_->setFixedWidth(order_command_bar::kSaveWidth);
        row_->addStretch(1);
        row_->addWidget(precheck_);
        row_->addWidget(save_);
    }
}

void V2OrderActions::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

// The arguments are taken by value, so the coroutine owns them while it is suspended on the menu.
QCoro::Task<std::optional<QString>> showOrderActionsMenu(std::optional<QRect> anchor, QList<V2OrderActionItem> actions,
                                                         QString subtitle, QString title)
{
    V2ActionMenuOptions options;
    options.title = title;
    options.subtitle = subtitle;
    options.anchorRect = anchor;
    for (const V2OrderActionItem& item : actions) {
        V2AdaptiveAction action;
        action.value = item.id;
        action.icon = menuIconFor(item.icon);
        action.label = item.label;
        action.detail = item.value;
        action.objectName = QStringLiteral("order_more_%1").arg(item.id);
        options.actions.append(action);
    }
    auto task = showV2AdaptiveActionMenu(options);
    const QVariant picked = co_await std::move(task);
    // An invalid or empty answer counts as no choice, so every action needs a non-empty id to be
    // picked.
    if (!picked.isValid() || picked.toString().isEmpty()) co_return std::nullopt;
    co_return picked.toString();
}

} // namespace zarn
