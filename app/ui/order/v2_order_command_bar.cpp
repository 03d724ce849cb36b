/*
 * Draws the wide footer: a row of custom-painted action buttons with dividers at the left, then
 * the precheck slot and the save button at fixed widths. The caller passes in the actions that
 * fit; setActions() rebuilds the buttons from them, and setState() touches only the precheck slot
 * and the save button, so the two can be called independently. The button widths come from the
 * same formula the partition uses, and the spacing here has to agree with its constants, or the
 * row would no longer fit what was counted.
 */
#include "ui/order/v2_order_command_bar.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace zarn {

OrderActionButton::OrderActionButton(const V2OrderActionItem& item, QWidget* parent)
    : QAbstractButton(parent), item_(item)
{
    setObjectName(QStringLiteral("order_action_%1").arg(item.id));
    setText(item.label);
    setToolTip(item.label);
    setAccessibleName(item.label);
    setCursor(Qt::PointingHandCursor);
    setFont(V2ThemeText::font(V2TextStyle::caption));
    // The size is fixed once from the label. A changed item needs a new button, which setActions()
    // creates.
    setFixedSize(sizeHint());
}

QSize OrderActionButton::sizeHint() const
{
    // Rounds to whole pixels: 11 characters give 7.5 * 11 + 64 = 146.5, which becomes 147.
    return {static_cast<int>(std::lround(order_command_bar::actionWidthFor(item_))), 52};
}

// paintEvent() reads the hover state through underMouse(), so entering and leaving must each ask
// for a repaint.
void OrderActionButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void OrderActionButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void OrderActionButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? c.softAccent : c.mutedSurface);
        p.drawRoundedRect(box, 12, 12);
    }
    const QColor ink = isEnabled() ? c.text : c.disabledText;
    QString label = item_.label;
    // The value isn't counted in the button's width, so a long one is cut off by the elision
    // below.
    if (!item_.value.isEmpty()) label += QStringLiteral(" · ") + item_.value;
    const QFontMetrics fm(font());
    const double iconSize = 20;
    // Takes off the icon, the gap after it and 20 px of side room. The narrowest button, 136 px,
    // has a 134 px box and so 86 px for text.
    const double available = box.width() - iconSize - 8 - 20;
    const QString shown = fm.elidedText(label, Qt::ElideRight, static_cast<int>(available));
    const double contentWidth = iconSize + 8 + fm.horizontalAdvance(shown);
    // Icon and text are centred as one group, measured after elision, so short labels don't hang
    // to the left.
    const double left = box.center().x() - contentWidth / 2;
    paintOrderGlyph(p, item_.icon, QRectF(left, box.center().y() - iconSize / 2, iconSize, iconSize),
                    isEnabled() ? c.icon : c.disabledText);
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRectF(left + iconSize + 8, box.top(), available + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               shown);
}

namespace {

class ThinDivider : public QWidget
{
public:
    explicit ThinDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), v2Colors().border);
    }
};

} // namespace

V2OrderCommandBar::V2OrderCommandBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("order_command_bar"));
    keepV2NoticesAbove(this);
    auto* row = new QHBoxLayout(this);
    using namespace order_command_bar;
    // In a bar as wide as the window, the margins and fixed slots take 16 + 180 + 8 + 280 + 16 =
    // 500 px. The partition reserves 516, which leaves 16 px to absorb the rounding of button
    // widths.
    row->setContentsMargins(kOuterPadding / 2, 12, kTrailingPadding, 12);
    row->setSpacing(0);
    actionsRow_ = new QHBoxLayout;
    actionsRow_->setContentsMargins(0, 0, 0, 0);
    actionsRow_->setSpacing(0);
    row->addLayout(actionsRow_);
    row->addStretch(1);
    precheck_ = new OrderPrecheckButton(this);
    precheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    precheck_->setFixedWidth(kPrecheckWidth);
    row->addWidget(precheck_);
    row->addSpacing(kGap);
    save_ = makeOrderSaveButton(this);
    save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save_->setFixedWidth(kSaveWidth);
    save_->setFixedHeight(56);
    row->addWidget(save_);
    connect(precheck_, &OrderPrecheckButton::precheckRequested, this, &V2OrderCommandBar::precheckRequested);
    connect(precheck_, &OrderPrecheckButton::cancelPrecheckRequested, this,
            &V2OrderCommandBar::cancelPrecheckRequested);
    connect(save_, &QAbstractButton::clicked, this, &V2OrderCommandBar::saveRequested);
}

void V2OrderCommandBar::setActions(const QList<V2OrderActionItem>& direct)
{
    // An equal list keeps the existing buttons, along with their hover and pressed state.
    if (direct == actions_) return;
    actions_ = direct;
    while (QLayoutItem* item = actionsRow_->takeAt(0)) {
        // Deferred deletion matters because actionTriggered is emitted from inside a button's
        // click: a slot may call setActions() while that button is still on the call stack. The
        // layout item isn't a QObject and is deleted directly.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (qsizetype i = 0; i < actions_.size(); ++i) {
        if (i > 0) {
            // Half of the gap on each side of the divider keeps the widths the partition counted.
            actionsRow_->addSpacing(order_command_bar::kActionGap / 2);
            actionsRow_->addWidget(new ThinDivider(this), 0, Qt::AlignVCenter);
            // The divider takes 1 px of the gap, so 4 + 1 + 3 adds up to the 8 px of kActionGap.
            actionsRow_->addSpacing(order_command_bar::kActionGap / 2 - 1);
        }
        auto* button = new OrderActionButton(actions_.at(i), this);
        const QString id = actions_.at(i).id;
        connect(button, &QAbstractButton::clicked, this, [this, button, id]() {
            // The window is looked up at click time, so the anchor matches the button's current
            // position, and the id is captured by value, independent of later changes to actions_.
            QWidget* root = window();
            const QRect anchor(button->mapTo(root, QPoint(0, 0)), button->size());
            Q_EMIT actionTriggered(id, anchor);
        });
        actionsRow_->addWidget(button);
    }
}

void V2OrderCommandBar::setState(const V2OrderFooterState& state)
{
    applyFooterStateToSave(save_, state);
    // The compact size is never used here, so the slot keeps the 56 px height of the save button.
    precheck_->setState(state.cancelPrecheckShown, state.precheckEnabled, false);
}

void V2OrderCommandBar::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

} // namespace zarn
