/*
 * Shows an order's lines as a scrolling column of cards, with a header wherever the display group
 * changes. setLines matches the new data to existing cards and headers by key, lays the rows out
 * again only if their sequence differs, and then passes the data to the cards. Card signals are
 * sent on as requests that carry the card's current position, and the list itself changes no order
 * data. setListLayout adapts the padding, the veil and the floating button, while scrolling waits
 * for the event loop so that it measures finished geometry.
 */
#include "ui/order/order_dishes_list_widget.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_theme.h"
#include "ui/order/order_screen_rules.h"
#include "ui/order/picker_controls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarn {

namespace {

// Groups -3, -2 and -1 have fixed names; other numbers go into the name, so group 2 gives
// order_section_course_2. A group that appears twice in the list gives two headers with the same
// object name.
QString sectionObjectName(int group)
{
    switch (group) {
    case -3:
        return QStringLiteral("order_section_sent");
    case -2:
        return QStringLiteral("order_section_takeaway");
    case -1:
        return QStringLiteral("order_section_deferred");
    default:
        return QStringLiteral("order_section_course_%1").arg(group);
    }
}

// Uses the same group numbers as sectionObjectName, so a new special group needs a case in both.
OrderGlyph sectionGlyph(int group)
{
    switch (group) {
    case -3:
        return OrderGlyph::sent;
    case -2:
        return OrderGlyph::takeaway;
    case -1:
        return OrderGlyph::clock;
    default:
        return OrderGlyph::course;
    }
}

// Paints the background colour at 40 % over the list: a read-only order's lines read at 60 %.
class Dimmer : public QWidget
{
public:
    explicit Dimmer(QWidget* parent) : QWidget(parent)
    {
        // Lets clicks and wheel events reach the list under the veil, so a read-only order can
        // still be scrolled.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("order_list_dimmer"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor veil = v2Colors().background;
        veil.setAlphaF(0.4f);
        QPainter(this).fillRect(rect(), veil);
    }
};

} // namespace

// ---- OrderSectionHeader ----

OrderSectionHeader::OrderSectionHeader(int group, QWidget* parent)
    : QWidget(parent), group_(group), title_(order_screen::groupHeaderText(group))
{
    setObjectName(sectionObjectName(group));
    setAccessibleName(title_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize OrderSectionHeader::sizeHint() const
{
    return {200, 34};
}

void OrderSectionHeader::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = group_ == -1 ? c.warning : c.mutedText;
    paintOrderGlyph(p, sectionGlyph(group_), QRectF(4, height() / 2.0 - 7, 14, 14), ink);
    const QFont font = V2ThemeText::font(V2TextStyle::sectionHeader);
    p.setFont(font);
    p.setPen(ink);
    const QString text = title_.toUpper();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    p.drawText(QRectF(26, 0, textWidth + 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The divider starts 12 px after the title: a title 80 px wide puts it at 118, and in a 400 px
    // header it runs for 278 px, ending 4 px short of the edge. A title that leaves no room gets
    // no divider.
    const double lineLeft = 26 + textWidth + 12;
    if (lineLeft < width() - 4) p.fillRect(QRectF(lineLeft, height() / 2.0, width() - lineLeft - 4, 1), c.border);
}

// ---- OrderDishesListWidget ----

OrderDishesListWidget::OrderDishesListWidget(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("order_lines"));
    setAccessibleName(QStringLiteral("Позиції замовлення"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("order_lines_content"));
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 8, 16, 8);
    column_->setSpacing(kCardSpacing);
    // The stretch takes up spare height, so a short list stays at the top.
    column_->addStretch(1);
    setWidget(content_);
    useSlimScrollBar(verticalScrollBar());
    content_->installEventFilter(this);
    viewport()->installEventFilter(this);

    // A child of the viewport and not of the content, so the veil stays over the visible area
    // while the cards scroll beneath it.
    dimmer_ = new Dimmer(viewport());
    dimmer_->hide();

    // Belongs to the scroll area itself, so it keeps its corner while the list scrolls.
    menuButton_ = new V2PrimaryButton(QStringLiteral("Меню"), V2ButtonSize::compact, this);
    menuButton_->setObjectName(QStringLiteral("order_menu_fab"));
    menuButton_->setAccessibleName(QStringLiteral("Меню"));
    menuButton_->setIcon(V2Icon::plus);
    menuButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicking the button leaves the keyboard focus where it was.
    menuButton_->setFocusPolicy(Qt::NoFocus);
    menuButton_->setFixedSize(menuButton_->sizeHint().width() + 8, 52);
    menuButton_->hide();
    connect(menuButton_, &QAbstractButton::clicked, this, &OrderDishesListWidget::openMenuRequested);
}

DishWidget* OrderDishesListWidget::makeCard()
{
    auto* card = new DishWidget(content_);
    // Cards outlive a reordering, so the position is looked up when a signal fires; an index
    // captured here would go stale after the next setLines.
    const auto at = [this, card]() { return indexOf(card); };
    connect(card, &DishWidget::pressed, this, [this, at]() { Q_EMIT selectRequested(at(), false); });
    connect(card, &DishWidget::tapped, this, [this, at]() { Q_EMIT selectRequested(at(), true); });
    connect(card, &DishWidget::longPressed, this,
            [this, at](const QPoint& global) { Q_EMIT actionsRequestedAt(at(), global); });
    connect(card, &DishWidget::contextRequested, this,
            [this, at](const QPoint& global) { Q_EMIT actionsRequestedAt(at(), global); });
    connect(card, &DishWidget::swiped, this, [this, at]() {
        // Read once before emitting, so both requests name the same position even if the selection
        // handler rebuilds the list.
        const int index = at();
        Q_EMIT selectRequested(index, true);
        // The actions open once the selection has been drawn, anchored at the card.
        QTimer::singleShot(0, this, [this, index]() { Q_EMIT actionsRequested(index); });
    });
    connect(card, &DishWidget::incrementRequested, this, [this, at]() { Q_EMIT incrementRequested(at()); });
    connect(card, &DishWidget::decrementRequested, this, [this, at]() { Q_EMIT decrementRequested(at()); });
    connect(card, &DishWidget::removeRequested, this, [this, at]() { Q_EMIT removeRequested(at()); });
    connect(card, &DishWidget::quantityRequested, this, [this, at]() { Q_EMIT quantityRequested(at()); });
    connect(card, &DishWidget::attachmentIncrement, this,
            [this, at](const QString& id) { Q_EMIT attachmentIncrement(at(), id); });
    connect(card, &DishWidget::attachmentDecrement, this,
            [this, at](const QString& id) { Q_EMIT attachmentDecrement(at(), id); });
    connect(card, &DishWidget::attachmentRemove, this,
            [this, at](const QString& id) { Q_EMIT attachmentRemove(at(), id); });
    connect(card, &DishWidget::attachmentQuantity, this,
            [this, at](const QString& id) { Q_EMIT attachmentQuantity(at(), id); });
    return card;
}

// Answers -1 for a card that is no longer shown, as one waiting for deletion may be.
int OrderDishesListWidget::indexOf(const DishWidget* card) const
{
    return static_cast<int>(order_.indexOf(const_cast<DishWidget*>(card)));
}

// Reused entries are taken out of cards_ and headers_, so what remains there afterwards is out of
// use. Each line needs its own guidIdentifier, because the map holds one card per identifier.
void OrderDishesListWidget::setLines(const QList<DishCardData>& cards)
{
    QList<QWidget*> sequence;
    QList<DishWidget*> order;
    QHash<QString, DishWidget*> keptCards;
    QHash<QString, OrderSectionHeader*> keptHeaders;
    QHash<int, int> seen; // a group that comes back further down gets a header of its own
    std::optional<int> previousGroup;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const DishCardData& data = cards.at(i);
        const int group = order_screen::displayGroupOf(data.line);
        if (!previousGroup || *previousGroup != group) {
            // Groups 1, 1, -1, 1 give the keys "1:0", "-1:0" and "1:1", so the second run of group
            // 1 keeps its own header from one call to the next.
            const QString key = QStringLiteral("%1:%2").arg(group).arg(seen[group]++);
            OrderSectionHeader* header = headers_.take(key);
            if (!header) header = new OrderSectionHeader(group, content_);
            keptHeaders.insert(key, header);
            sequence.append(header);
            previousGroup = group;
        }
        DishWidget* card = cards_.take(data.line.guidIdentifier);
        if (!card) card = makeCard();
        // Renamed on every call, because a kept card may have moved to another position.
        card->setObjectName(QStringLiteral("order_line_%1").arg(i));
        keptCards.insert(data.line.guidIdentifier, card);
        order.append(card);
        sequence.append(card);
    }
    // What is left belongs to lines and groups no longer shown.
    for (DishWidget* gone : std::as_const(cards_))
        gone->deleteLater();
    // Deletion waits for the event loop, so a card whose own signal led to this call still exists
    // when that signal returns.
    for (OrderSectionHeader* gone : std::as_const(headers_))
        gone->deleteLater();
    cards_ = keptCards;
    headers_ = keptHeaders;
    order_ = order;

    // Compares widget pointers, so a change inside a line leaves the layout alone. A dropped card
    // or header always makes the sequences differ and so leaves the layout here.
    if (sequence != sequence_) {
        // Deletes only the layout items; the widgets stay children of content_ and are added again
        // below. The old stretch goes too, so a new one has to follow the last row.
        while (column_->count() > 0)
            delete column_->takeAt(0);
        for (QWidget* row : sequence) {
            column_->addWidget(row);
            row->show();
        }
        column_->addStretch(1);
        sequence_ = sequence;
    }
    // The data last: a card measures itself with its new neighbours in place.
    for (qsizetype i = 0; i < cards.size(); ++i)
        order_.at(i)->setData(cards.at(i));
}

void OrderDishesListWidget::setListLayout(const OrderLineListLayout& layout)
{
    layout_ = layout;
    // The bottom padding lets the last card scroll clear of what covers it. The floating button
    // reaches 72 px up (52 high plus a 20 px gap), so 100 leaves some space; with the sheet open,
    // a window height of 800 gives 440.
    int bottom = 8;
    if (layout_.compact) {
        bottom = layout_.sheetOpen ? static_cast<int>(std::lround(layout_.windowHeight * 0.55)) : 100;
    }
    column_->setContentsMargins(16, 8, 16, bottom);
    menuButton_->setVisible(layout_.compact && !layout_.sheetOpen && !layout_.readOnly);
    dimmer_->setVisible(layout_.readOnly);
    dimmer_->raise();
    placeFloatingButton();
}

DishWidget* OrderDishesListWidget::cardAt(int index) const
{
    return index >= 0 && index < order_.size() ? order_.at(index) : nullptr;
}

DishWidget* OrderDishesListWidget::selectedCard() const
{
    for (DishWidget* card : order_) {
        if (card->data().selected) return card;
    }
    return nullptr;
}

// Walks sequence_ because the headers_ hash has no display order.
QList<OrderSectionHeader*> OrderDishesListWidget::sectionHeaders() const
{
    QList<OrderSectionHeader*> out;
    for (QWidget* row : sequence_) {
        if (auto* header = qobject_cast<OrderSectionHeader*>(row)) out.append(header);
    }
    return out;
}

QWidget* OrderDishesListWidget::floatingMenuButton() const
{
    return menuButton_;
}

void OrderDishesListWidget::scrollToSelected(double alignment)
{
    // The guard covers the list being destroyed before the timer fires.
    QPointer<OrderDishesListWidget> self(this);
    QTimer::singleShot(0, this, [self, alignment]() {
        if (self) self->runScroll(alignment);
    });
}

void OrderDishesListWidget::runScroll(double alignment)
{
    // Applies any pending layout now; otherwise the card's position and height could still be the
    // old ones.
    content_->layout()->activate();
    QScrollBar* bar = verticalScrollBar();
    int target = bar->maximum();
    if (DishWidget* card = selectedCard()) {
        const int viewportHeight = viewport()->height();
        // With a card at y 900, 80 high, in a 500 px viewport, alignment 0.5 gives 900 - 420 × 0.5
        // = 690, which centres the card. Alignment 0 gives 900 and 1 gives 480; the clamp below
        // then holds the result to the bar's range.
        const double wanted = card->y() - (viewportHeight - card->height()) * std::clamp(alignment, 0.0, 1.0);
        target = std::clamp(static_cast<int>(std::lround(wanted)), bar->minimum(), bar->maximum());
    }
    // Stopped before the comparison below, so an earlier scroll cannot carry the bar away from a
    // target it has already reached, and two animations never drive it at once.
    if (animation_) animation_->stop();
    if (target == bar->value()) return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollMillis);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    // The animation deletes itself when it stops, and the QPointer then turns null, so the check
    // above never meets a dangling pointer.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool OrderDishesListWidget::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == content_ || watched == viewport()) && event->type() == QEvent::MouseButtonRelease) {
        // A tap that no card took, between or below the cards.
        Q_EMIT deselectRequested();
    }
    // The viewport can change size without the list doing so, for instance when the scroll bar
    // appears, so resizeEvent alone would not keep the veil fitted.
    if (watched == viewport() && event->type() == QEvent::Resize) {
        dimmer_->setGeometry(viewport()->rect());
    }
    return QScrollArea::eventFilter(watched, event);
}

void OrderDishesListWidget::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    dimmer_->setGeometry(viewport()->rect());
    placeFloatingButton();
}

void OrderDishesListWidget::placeFloatingButton()
{
    // Keeps 20 px from the right and bottom edges: in a 400 × 600 list, a 110 × 52 button lands at
    // (270, 528).
    menuButton_->move(width() - menuButton_->width() - 20, height() - menuButton_->height() - 20);
    menuButton_->raise();
}

} // namespace zarn
