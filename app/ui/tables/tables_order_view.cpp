/*
 * Lays out order cards by hand on a canvas inside a scroll area, in one column or a grid,
 * optionally grouped under waiter headers. sectionsFor turns orders into card data, setSections
 * matches that data to widgets by key, and relayout places them; a new column count or a resize
 * runs only the last step. Widgets are kept between updates, and cards of departed orders are
 * given to new ones. order_ and headersInOrder_ follow the order of sections_, and relayout relies
 * on that to pair them by position. An event filter on viewport, canvas and cards recognises a
 * pull from the top and asks for a refresh.
 */
#include "ui/tables/tables_order_view.h"

#include "ui/design/app_theme_settings.h"
#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

namespace zarn {

namespace {

constexpr int kHeaderHeight = 36;

} // namespace

// The header ignores the mouse, so a press on it reaches the canvas underneath, where the event
// filter can start a pull.
WaiterGroupHeader::WaiterGroupHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("waiter_group_header"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WaiterGroupHeader::setGroup(const QString& name, int count)
{
    // setSections calls this on each update; leaving early when nothing changed saves a repaint.
    if (name == name_ && count == count_) return;
    name_ = name;
    count_ = count;
    // Comes after the two assignments, since text() reads the fields.
    setAccessibleName(text());
    update();
}

QString WaiterGroupHeader::text() const
{
    return QStringLiteral("%1 · %2").arg(name_).arg(count_);
}

void WaiterGroupHeader::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = V2ThemeText::font(V2TextStyle::itemName);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Keeps 120 free for the count and the line: at width 600 the name may take 480. On a very
    // narrow view it still gets 40.
    const QString name = fm.elidedText(name_, Qt::ElideRight, std::max(40, width() - 120));
    const int nameW = fm.horizontalAdvance(name);
    p.setPen(c.text);
    p.drawText(QRect(0, 0, nameW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    // The count as a small pill, then a hairline to the edge.
    QFont cf = V2ThemeText::font(V2TextStyle::caption);
    cf.setWeight(QFont::Bold);
    p.setFont(cf);
    const QString count = QString::number(count_);
    // The pill has 8 of padding on each side but is at least 26 wide: a digit 8 wide would need 24
    // and gets 26, a number 16 wide gets 32.
    const int pillW = std::max(26, QFontMetrics(cf).horizontalAdvance(count) + 16);
    const QRectF pill(nameW + 10, height() / 2.0 - 11, pillW, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(c.mutedSurface);
    p.drawRoundedRect(pill, 11, 11);
    p.setPen(c.mutedText);
    p.drawText(pill, Qt::AlignCenter, count);
    p.fillRect(QRectF(pill.right() + 12, height() / 2.0, width() - pill.right() - 12, 1), c.border);
}

// Builds the display data without touching a widget. Grouped orders give one titled section per
// waiter, in the order groupByWaiter returns; ungrouped ones share a section with an empty title,
// for which no header is made.
QList<TablesOrderView::Section> TablesOrderView::sectionsFor(const QList<Order>& orders, bool grouped,
                                                             const QHash<QString, QString>& rejectReasons,
                                                             const QHash<QString, QString>& setAsideLabels)
{
    auto cardOf = [&rejectReasons, &setAsideLabels](const Order& o) {
        // The client's guid comes first and the order's other guid is used when it is missing or
        // empty. With neither, the key is empty and both lookups below are skipped.
        const QString key = o.guidClient && !o.guidClient->isEmpty() ? *o.guidClient : o.guid.value_or(QString());
        // An offline edit of an order paid or deleted elsewhere: it needs the waiter, whatever its id.
        if (!key.isEmpty() && setAsideLabels.contains(key)) {
            // This case is checked before the id, so a label here wins over a reject reason. The
            // card is built as rejected, then the stripe and the pending mark are removed and the
            // label becomes its banner.
            V2TableCardData d = V2TableCardData::fromOrder(o, true);
            d.state = V2TableCardState::rejected;
            d.stripe.reset();
            d.pending = false;
            d.banner = setAsideLabels.value(key);
            return d;
        }
        bool rejected = false;
        // Reject reasons count only for negative ids: an order with id 15 is not shown as rejected
        // even if its key is in the table.
        if (o.id < 0) rejected = !key.isEmpty() && rejectReasons.contains(key);
        return V2TableCardData::fromOrder(o, rejected);
    };
    QList<Section> sections;
    if (grouped) {
        for (const auto& [name, group] : tables::groupByWaiter(orders)) {
            Section section{name, {}};
            section.cards.reserve(group.size());
            for (const Order& o : group)
                section.cards.append(cardOf(o));
            sections.append(section);
        }
        return sections;
    }
    Section section;
    section.cards.reserve(orders.size());
    for (const Order& o : orders)
        section.cards.append(cardOf(o));
    // No orders means no section at all, so setSections ends up with no cards and the empty label
    // appears.
    if (!section.cards.isEmpty()) sections.append(section);
    return sections;
}

TablesOrderView::TablesOrderView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("tables_order_view"));
    // It takes the keyboard for scrolling, so a screen reader must be able to say what it holds.
    setAccessibleName(QStringLiteral("Замовлення на столах"));
    setAccessibleRole(this, QAccessible::List);
    setFrameShape(QFrame::NoFrame);
    // The scroll area must not resize the canvas, because relayout computes its size from the
    // cards.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("tables_order_canvas"));
    canvas_->setAutoFillBackground(false);
    setWidget(canvas_);
    // Cards get the same filter when they are created, so a pull can start on a card or on the
    // space around it.
    viewport()->installEventFilter(this);
    canvas_->installEventFilter(this);
    verticalScrollBar()->setSingleStep(40);
    restyleScrollBar();
    // The style sheet holds the colours as plain text and would keep the old ones, so it is
    // rebuilt on a theme change.
    connect(&themeNotifier(), &ThemeNotifier::changed, this, &TablesOrderView::restyleScrollBar);

    empty_ = new QLabel(QStringLiteral("Немає замовлень"), canvas_);
    empty_->setObjectName(QStringLiteral("tables_empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(V2ThemeText::font(V2TextStyle::itemName));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->hide();

    // A child of the scroll area and not of the canvas, so the hint stays at the top of the view
    // instead of scrolling with the cards.
    pullHint_ = new QLabel(this);
    pullHint_->setObjectName(QStringLiteral("tables_pull_hint"));
    pullHint_->setAlignment(Qt::AlignCenter);
    pullHint_->setFont(V2ThemeText::font(V2TextStyle::caption));
    pullHint_->setForegroundRole(QPalette::PlaceholderText);
    pullHint_->hide();
}

void TablesOrderView::restyleScrollBar()
{
    // A slim bar in the palette's colours: the platform's bar with arrows looks foreign here.
    const auto& c = v2Colors();
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 2px 6px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 48px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(c.strongBorder.name(), c.faintText.name()));
}

void TablesOrderView::setColumns(int columns)
{
    // Zero or a negative count becomes 1 before the comparison, so relayout never divides by zero
    // and repeated calls with the same effective value cost nothing.
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    relayout();
}

// Looks for a card in three steps: the one already showing this key, then a spare one, then a new
// widget. In the last two cases the card is entered in cards_ under the new key; the caller still
// has to give it its data.
V2TableCard* TablesOrderView::takeOrCreateCard(const QString& key, QList<V2TableCard*>& spare)
{
    if (V2TableCard* card = cards_.value(key)) return card;
    if (!spare.isEmpty()) {
        // A closed order's card shows the new one: a busy floor opens and closes orders all shift,
        // and making a widget for each would scatter long-lived blocks through the heap.
        V2TableCard* card = spare.takeLast();
        // Only a card passing from one order to another goes through this; a card found under its
        // own key keeps its state.
        card->forgetInteraction();
        cards_.insert(key, card);
        return card;
    }
    auto* card = new V2TableCard(canvas_);
    // The filter and the signals are attached here once per widget. Doing it again on reuse would
    // make a single tap emit cardTapped twice.
    card->installEventFilter(this);
    cards_.insert(key, card);
    // The key is read when the signal comes, not captured: the card may be re-keyed meanwhile.
    connect(card, &V2TableCard::tapped, this, [this, card]() { Q_EMIT cardTapped(card->data().key); });
    connect(card, &V2TableCard::longPressed, this,
            [this, card](QPoint at) { Q_EMIT cardActionsRequested(card->data().key, at); });
    connect(card, &V2TableCard::secondaryClicked, this,
            [this, card](QPoint at) { Q_EMIT cardActionsRequested(card->data().key, at); });
    return card;
}

// Works in phases whose order matters. First the keys are made unique and collected, then cards
// without a key in use become spare, then each data item gets its card, and only then are the
// leftovers removed and the rest placed.
void TablesOrderView::setSections(const QList<Section>& sections)
{
    // A copy is kept because the loop below rewrites keys in it and relayout walks it again later.
    sections_ = sections;
    QSet<QString> used;
    QList<V2TableCard*> order;
    QSet<QString> usedHeaders;
    QList<WaiterGroupHeader*> headers;
    for (Section& section : sections_) {
        if (!section.title.isEmpty()) {
            WaiterGroupHeader* header = headers_.value(section.title);
            if (!header) {
                header = new WaiterGroupHeader(canvas_);
                headers_.insert(section.title, header);
            }
            header->setGroup(section.title, int(section.cards.size()));
            usedHeaders.insert(section.title);
            headers.append(header);
        }
        for (V2TableCardData& data : section.cards) {
            // Two records of one identity would otherwise share a card.
            QString key = data.key;
            // Three records with the key "a" become "a", "a#2" and "a#3". The altered key is
            // written back to the data, so the card map and the emitted signals use it too.
            for (int n = 2; used.contains(key); ++n)
                key = data.key + QStringLiteral("#%1").arg(n);
            data.key = key;
            used.insert(key);
        }
    }
    // Cards whose orders left the floor take the new orders first.
    QList<V2TableCard*> spare;
    // This waits until the keys of every section are known; otherwise a card whose order moved to
    // a later section would be given away. erase returns the next position, so the loop advances
    // only when it keeps an item.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (used.contains(it.key())) {
            ++it;
            continue;
        }
        spare.append(it.value());
        it = cards_.erase(it);
    }
    for (Section& section : sections_) {
        for (const V2TableCardData& data : std::as_const(section.cards)) {
            V2TableCard* card = takeOrCreateCard(data.key, spare);
            card->setData(data);
            order.append(card);
        }
    }
    // Spare cards remain only when more orders left than arrived. With five cards, three of them
    // closed and one new order, the new one takes a spare card and the other two end here.
    for (V2TableCard* card : std::as_const(spare)) {
        // Later, not now: the card may be the one whose tap is being handled.
        card->hide();
        card->deleteLater();
    }
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (usedHeaders.contains(it.key())) {
            ++it;
            continue;
        }
        // Headers are matched by title and not handed to another waiter, so one whose group is
        // gone is hidden and deleted once control returns to the event loop.
        it.value()->hide();
        it.value()->deleteLater();
        it = headers_.erase(it);
    }
    // Both lists are replaced before relayout, which pairs them with the new sections by position.
    order_ = order;
    headersInOrder_ = headers;
    relayout();
}

void TablesOrderView::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

bool TablesOrderView::isEmptyShown() const
{
    // isHidden tells whether the label itself was hidden, so the answer also holds while the whole
    // view is off screen, where isVisible would be false.
    return !empty_->isHidden();
}

void TablesOrderView::resizeEvent(QResizeEvent* event)
{
    // The base class handles the new size first; the cards are then fitted to the viewport's
    // width.
    QScrollArea::resizeEvent(event);
    relayout();
}

// Goes through the sections from top to bottom, with y as the top of the next row. It creates
// nothing and can be repeated at any time; widgets already in place are left alone.
void TablesOrderView::relayout()
{
    const int width = viewport()->width();
    const int cols = std::max(1, columns_);
    const bool grid = cols > 1;
    // The width left after two margins and the gaps between columns is shared equally: three
    // columns have two gaps. A cell is never narrower than 120.
    const int cellW = std::max(120, (width - 2 * kMargin - (cols - 1) * kGap) / cols);
    int y = kMargin;
    int index = 0;
    int headerIndex = 0;
    for (const Section& section : std::as_const(sections_)) {
        if (!section.title.isEmpty()) {
            // The counter moves only for titled sections, just as setSections adds a header only
            // for those.
            WaiterGroupHeader* header = headersInOrder_.value(headerIndex++);
            if (header) {
                const QRect r(kMargin, y, width - 2 * kMargin, kHeaderHeight);
                if (header->geometry() != r) header->setGeometry(r);
                // A child made after its parent is on screen stays hidden until shown, so new
                // headers, and new cards below, are shown once they have their place.
                if (header->isHidden()) header->show();
            }
            y += kHeaderHeight + 8;
        }
        int column = 0;
        int rowHeight = 0;
        // i counts within the section, while index runs on across sections because order_ is one
        // flat list.
        for (qsizetype i = 0; i < section.cards.size(); ++i, ++index) {
            V2TableCard* card = order_.value(index);
            if (!card) continue;
            card->setGridCell(grid);
            // Grid cells share a fixed height so the rows line up; in a single column each card is
            // as high as its content needs at this width. The cell mode is set before the height
            // is asked for.
            const int h = grid ? V2TableCard::kGridHeight : card->heightForWidth(cellW);
            const QRect r(kMargin + column * (cellW + kGap), y, cellW, h);
            if (card->geometry() != r) card->setGeometry(r);
            if (card->isHidden()) card->show();
            rowHeight = std::max(rowHeight, h);
            // A full row moves y down and starts again at column 0. With three columns and five
            // cards this happens after the third card, and the last two leave column at 2.
            if (++column == cols) {
                column = 0;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
        }
        // Only a row left unfinished is added here; a full one has already moved y.
        if (column != 0) y += rowHeight + kGap;
        if (!section.title.isEmpty()) y += 8;
    }
    const bool empty = order_.isEmpty();
    empty_->setVisible(empty);
    if (empty) {
        // The label fills the view except for the bottom space, but is at least 160 high. In a
        // tall enough viewport the canvas then equals the viewport's height and there is nothing
        // to scroll.
        empty_->setGeometry(0, 0, width, std::max(160, viewport()->height() - kBottomSpace));
        y = empty_->height();
    }
    // The canvas is at least as high as the viewport, so a short list still covers the view, and a
    // long one can scroll kBottomSpace past its last row.
    const QSize size(width, std::max(viewport()->height(), y + kBottomSpace));
    if (canvas_->size() != size) canvas_->resize(size);
}

bool TablesOrderView::eventFilter(QObject* watched, QEvent* event)
{
    // Pull to refresh: a press at the top of the list dragged down past the threshold.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Only a press at the very top arms the pull; further down a drag leaves pullStart_ empty
        // and the move handler does nothing.
        if (me->button() == Qt::LeftButton && verticalScrollBar()->value() == 0) {
            // Global coordinates are used because the events come from cards, canvas and viewport,
            // each with its own origin.
            pullStart_ = me->globalPosition().toPoint();
            pulling_ = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (pullStart_ && (me->buttons() & Qt::LeftButton)) {
            const int dy = me->globalPosition().toPoint().y() - pullStart_->y();
            // Up to 12 of travel is taken for the jitter of a tap. Once passed, the gesture stays
            // a pull until release, even if the pointer goes back up.
            if (dy > 12) pulling_ = true;
            if (pulling_) {
                pullHint_->setText(dy >= kPullThreshold ? QStringLiteral("Відпустіть, щоб оновити")
                                                        : QStringLiteral("Потягніть, щоб оновити"));
                pullHint_->setGeometry(0, 4, viewport()->width(), 24);
                // Dragging back to the start hides the hint, though the gesture is still tracked
                // and the hint returns on the way down.
                pullHint_->setVisible(dy > 12);
                pullHint_->raise();
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool wasPulling = pulling_;
        // The distance is taken before pullStart_ is cleared. Clearing also means that a release
        // passed on to a parent, and seen again by this filter, cannot ask for a second refresh.
        const int dy = pullStart_ ? me->globalPosition().toPoint().y() - pullStart_->y() : 0;
        pullStart_.reset();
        pulling_ = false;
        pullHint_->hide();
        // The distance at release decides: pulling past the threshold and then back above it
        // cancels the refresh.
        if (wasPulling && dy >= kPullThreshold) {
            Q_EMIT refreshRequested();
            // The press ends as a pull, not as a tap on the card under it.
            if (qobject_cast<V2TableCard*>(watched)) return true;
        }
        break;
    }
    default:
        break;
    }
    // Anything else goes on to its receiver, so taps and long presses still reach the cards.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace zarn
