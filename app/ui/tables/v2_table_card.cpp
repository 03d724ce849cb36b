/*
 * Draws one order as a card and turns mouse, wheel and key input into the signals tapped,
 * longPressed and secondaryClicked. fromOrder() flattens an Order into texts and flags, and
 * setData() stores them and refreshes the card if anything differs. geometryFor() is the shared
 * layout: painting, the wheel's hit test, the scroll limit and the indicator's position take their
 * rectangles from it. A grid cell has a fixed height and scrolls its dishes as rows; elsewhere
 * heightForWidth() fits the card to its content, with the dishes joined into wrapped text.
 */
#include "ui/tables/v2_table_card.h"

#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_theme.h"
#include "ui/tables/hourglass_sync_indicator.h"
#include "ui/tables/table_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

namespace zarn {

namespace {

constexpr int kStripe = 5;
// Content starts 12 past the stripe, at 17.
constexpr int kLeft = kStripe + 12;
constexpr int kRight = 12;
constexpr int kTop = 12;
constexpr int kBannerHeight = 24;
constexpr int kDishRow = 22;
constexpr int kBottomRow = 28;
constexpr int kRadius = 16;
constexpr int kPressSlop = 10;

const QString kUnsentBadge = QStringLiteral("не відправлено");
const QString kRejectedBanner = QStringLiteral("відхилено сервером");
const QString kPendingPill = QStringLiteral("обробляється");

// Fonts are asked for on every paint of hundreds of cards: build them once.
struct CardFonts
{
    QFont title = V2ThemeText::font(V2TextStyle::sheetTitle);
    QFont caption = V2ThemeText::font(V2TextStyle::caption);
    QFont body = V2ThemeText::font(V2TextStyle::body);
    QFont dish = [] {
        QFont f = V2ThemeText::font(V2TextStyle::body);
        f.setPixelSize(14);
        return f;
    }();
    QFont amount = V2ThemeText::font(V2TextStyle::amount);
    QFont small = [] {
        QFont f = V2ThemeText::font(V2TextStyle::caption);
        f.setPixelSize(11);
        f.setWeight(QFont::Bold);
        return f;
    }();
};

const CardFonts& fonts()
{
    // Built at the first call rather than at program start, because fonts need the application
    // object to exist. The same fonts then serve for the rest of the run.
    static const CardFonts f;
    return f;
}

int joinedDishHeight(const QString& text, int width)
{
    if (text.isEmpty() || width <= 0) return 0;
    const QFontMetrics fm(fonts().dish);
    const QRect r = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    // The cap of three lines matches the maxLines that paintEvent() passes to drawWrapped(). With
    // a line spacing of 18, text that needs five lines still gets 54.
    return std::min(r.height(), fm.lineSpacing() * 3);
}

// Draws text wrapped into box, at most maxLines lines, the last one elided.
void drawWrapped(QPainter& p, const QRectF& box, const QString& text, int maxLines)
{
    const QFontMetricsF fm(p.font());
    // The layout is used only to find the line breaks. Each line is drawn separately at y plus the
    // ascent, because drawText() with a point expects the baseline.
    QTextLayout layout(text, p.font());
    layout.beginLayout();
    double y = box.top();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        ++lines;
        // On the last allowed line, a line end short of the text size means something is left
        // over. The whole remainder from this line's start is elided, not just the wrapped piece,
        // so the line fills up to the ellipsis.
        if (lines == maxLines && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart());
            p.drawText(QPointF(box.left(), y + fm.ascent()), fm.elidedText(rest, Qt::ElideRight, box.width()));
            break;
        }
        p.drawText(QPointF(box.left(), y + fm.ascent()), text.mid(line.textStart(), line.textLength()));
        y += fm.lineSpacing();
    }
    layout.endLayout();
}

} // namespace

V2TableCardData V2TableCardData::fromOrder(const Order& order, bool hasRejectReason)
{
    V2TableCardData d;
    d.key = tables::orderIdentityKey(order);
    d.orderId = order.id;
    d.tableText = order.table;
    d.timeText = tables::createdTimeText(order.createdDate);
    d.number = tables::displayedNumber(order);
    // A missing comment and one of blanks only both end up empty, and an empty comment takes no
    // row on the card.
    d.comment = order.comment ? order.comment->trimmed() : QString();
    d.dishNames = order.orderDishes;
    d.amountText = tables::amountText(order);
    d.state = tables::cardState(order, hasRejectReason);
    // Only a normal card takes its stripe colour and pending flag from the order; paintEvent()
    // shows the other states in danger colours.
    if (d.state == V2TableCardState::normal) {
        d.stripe = tables::stripeColor(order.backgroundColor);
        d.pending = order.syncPending.value_or(false);
    }
    return d;
}

V2TableCard::V2TableCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("v2_table_card"));
    setFocusPolicy(Qt::StrongFocus);
    // Enter or Space opens the order, as a tap does: to a screen reader the card is a button.
    setAccessibleRole(this, QAccessible::Button);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPressMillis);
    connect(longPress_, &QTimer::timeout, this, [this]() {
        if (!pressAt_) return;
        // Marked before the signal goes out, so a release handled during or after the connected
        // slots no longer counts as a tap.
        longPressFired_ = true;
        Q_EMIT longPressed(mapToGlobal(*pressAt_));
    });
}

bool V2TableCard::setData(const V2TableCardData& data)
{
    if (data == data_) return false;
    // Has to be compared before data_ is overwritten.
    const bool dishesChanged = data.dishNames != data_.dishNames;
    data_ = data;
    setObjectName(QStringLiteral("table_card:") + data_.key);
    // An update that leaves the dishes alone keeps the scroll position. A shorter list only pulls
    // it back: an offset of 110 with a new maximum of 44 becomes 44. maxDishScroll() reads data_,
    // so this follows the assignment.
    if (dishesChanged) dishScroll_ = std::min(dishScroll_, maxDishScroll());
    // Created the first time the card is pending, then kept and merely shown or hidden.
    if (data_.pending && !indicator_) {
        indicator_ = new HourglassSyncIndicator(this);
    }
    if (indicator_) {
        indicator_->setVisible(data_.pending);
        placeIndicator();
    }
    refreshAccessibleName();
    update();
    return true;
}

void V2TableCard::forgetInteraction()
{
    // A focus ring would now point at an order nobody moved to.
    if (hasFocus()) clearFocus();
    // A press begun on the earlier order must not end as a long press or a tap on the next one:
    // the timer is stopped, and without pressAt_ a left release emits nothing.
    longPress_->stop();
    pressAt_.reset();
    longPressFired_ = false;
    dishScroll_ = 0;
}

void V2TableCard::refreshAccessibleName()
{
    QStringList parts{QStringLiteral("Стіл %1").arg(data_.tableText)};
    // An order without a number adds no part, so the spoken name has no gap. The dishes go into
    // the description, which keeps the name short.
    if (data_.number) parts.append(QStringLiteral("№ %1").arg(*data_.number));
    parts.append(data_.amountText);
    if (data_.pending) parts.append(kPendingPill);
    if (data_.state == V2TableCardState::unsent) parts.append(kUnsentBadge);
    if (data_.state == V2TableCardState::rejected) parts.append(data_.banner.isEmpty() ? kRejectedBanner : data_.banner);
    setAccessibleName(parts.join(QStringLiteral(", ")));
    setAccessibleDescription(data_.dishNames.join(QStringLiteral(", ")));
}

void V2TableCard::setGridCell(bool gridCell)
{
    if (gridCell_ == gridCell) return;
    gridCell_ = gridCell;
    // The offset has a meaning only inside a grid cell, so a switch either way starts from the
    // top.
    dishScroll_ = 0;
    updateGeometry();
    update();
}

int V2TableCard::heightForWidth(int width) const
{
    if (gridCell_) return kGridHeight;
    // These sums mirror the row steps in geometryFor() and must change together with them. A
    // normal card without a comment and with 36 of dish text gets 12 + 28 + 20 + 44 + 40 = 144.
    // geometryFor() then puts the dishes between y = 60 and bottom = 104, and 104 - 60 - 8 gives
    // back the 36.
    int h = kTop + (data_.state == V2TableCardState::rejected ? kBannerHeight + 6 : 0);
    h += 28 + 20; // title, number
    if (!data_.comment.isEmpty()) h += 22;
    const int dishes = joinedDishHeight(data_.dishNames.join(QStringLiteral(" · ")), width - kLeft - kRight);
    h += dishes > 0 ? dishes + 8 : 4;
    h += kBottomRow + kTop;
    return h;
}

V2TableCard::Geometry V2TableCard::geometryFor(int width, int height) const
{
    Geometry g;
    const double x = kLeft;
    const double w = width - kLeft - kRight;
    double y = kTop;
    if (data_.state == V2TableCardState::rejected) {
        g.banner = QRectF(kStripe, 0, width - kStripe, kBannerHeight);
        // Below the banner the content starts at 32 instead of 12.
        y = kBannerHeight + 8;
    }
    const QFontMetrics cm(fonts().caption);
    const double timeW = cm.horizontalAdvance(data_.timeText) + 2;
    g.time = QRectF(x + w - timeW, y, timeW, 26);
    // The time takes the width it needs and the title gets the rest. On a card 300 wide, w is 271;
    // a time of 42 leaves the title 271 - 42 - 8 = 221.
    g.title = QRectF(x, y, w - timeW - 8, 26);
    y += 28;
    g.number = QRectF(x, y, w, 18);
    // Badge and pill share the right end of the number row, so at most one is placed, and the
    // number is shortened to end 8 before it. A rectangle not set here stays empty.
    if (data_.state == V2TableCardState::unsent) {
        const double bw = QFontMetrics(fonts().small).horizontalAdvance(kUnsentBadge) + 16;
        g.badge = QRectF(x + w - bw, y - 1, bw, 20);
        g.number.setWidth(w - bw - 8);
    } else if (data_.pending) {
        const double pw =
            QFontMetrics(fonts().small).horizontalAdvance(kPendingPill) + 8 + HourglassSyncIndicator::kSize + 6 + 10;
        g.pill = QRectF(x + w - pw, y - 2, pw, 22);
        g.number.setWidth(w - pw - 8);
    }
    y += 20;
    if (!data_.comment.isEmpty()) {
        g.comment = QRectF(x, y, w, 20);
        y += 22;
    }
    const double bottom = height - kTop - kBottomRow;
    // The clamp keeps the height from going negative when the card is too low for its rows.
    g.dishes = QRectF(x, y + 4, w, std::max(0.0, bottom - y - 8));
    const QFontMetrics am(fonts().amount);
    const double amountW = std::min(w, double(am.horizontalAdvance(data_.amountText) + 2));
    g.amount = QRectF(x + w - amountW, bottom, amountW, kBottomRow);
    return g;
}

int V2TableCard::dishContentHeight() const
{
    return int(data_.dishNames.size()) * kDishRow;
}

int V2TableCard::maxDishScroll() const
{
    // Outside a grid cell the dishes do not scroll, and the zero makes callers that clamp with it
    // reset the offset.
    if (!gridCell_) return 0;
    const Geometry g = geometryFor(width(), height());
    // Ten dishes need 220; in an area 110 high the offset can run from 0 to 110.
    return std::max(0, dishContentHeight() - int(g.dishes.height()));
}

void V2TableCard::placeIndicator()
{
    if (!indicator_) return;
    const Geometry g = geometryFor(width(), height());
    const int s = HourglassSyncIndicator::kSize;
    // Without a pending order the pill is empty and this position means nothing, but setData()
    // hides the indicator then.
    indicator_->move(int(g.pill.left() + 8), int(g.pill.center().y() - s / 2.0));
}

void V2TableCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller card has less to scroll, so an old offset could leave blank space under the last
    // dish.
    dishScroll_ = std::min(dishScroll_, maxDishScroll());
    placeIndicator();
}

void V2TableCard::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    const CardFonts& f = fonts();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool alarm = data_.state != V2TableCardState::normal;
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, kRadius, kRadius);

    p.setPen(Qt::NoPen);
    p.setBrush(alarm ? c.dangerSoft : c.surface);
    p.drawPath(shape);

    const Geometry g = geometryFor(width(), height());
    p.save();
    // The clip cuts the stripe and the banner to the rounded corners. It is lifted before the
    // border is drawn, or the outer half of the outline would be lost.
    p.setClipPath(shape);
    const QColor stripe = alarm ? c.danger : data_.stripe.value_or(c.border);
    p.fillRect(QRectF(0, 0, kStripe, height()), stripe);
    if (data_.state == V2TableCardState::rejected) {
        p.fillRect(g.banner, c.danger);
        p.setFont(f.small);
        p.setPen(Qt::white);
        const QString banner = data_.banner.isEmpty() ? kRejectedBanner : data_.banner;
        // The text is elided after toUpper(), since capitals are wider; the 24 is the inset of 12
        // on both sides.
        p.drawText(g.banner.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(banner.toUpper(), Qt::ElideRight, int(g.banner.width()) - 24));
    }
    p.restore();

    QColor border = alarm ? c.dangerBorder : c.border;
    if (hasFocus() || hovered_) border = alarm ? c.danger : c.strongBorder;
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // Title and time.
    p.setFont(f.title);
    p.setPen(c.text);
    const QFontMetrics tm(f.title);
    p.drawText(g.title, Qt::AlignVCenter | Qt::AlignLeft,
               tm.elidedText(QStringLiteral("Стіл %1").arg(data_.tableText), Qt::ElideRight, int(g.title.width())));
    p.setFont(f.caption);
    p.setPen(c.mutedText);
    p.drawText(g.time, Qt::AlignVCenter | Qt::AlignRight, data_.timeText);

    if (data_.number) {
        // Uses the caption font and the muted pen still set from the time above.
        p.drawText(g.number, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f.caption).elidedText(QStringLiteral("№ %1").arg(*data_.number), Qt::ElideRight,
                                                      int(g.number.width())));
    }
    if (data_.state == V2TableCardState::unsent) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.danger);
        p.drawRoundedRect(g.badge, g.badge.height() / 2, g.badge.height() / 2);
        p.setFont(f.small);
        p.setPen(Qt::white);
        p.drawText(g.badge, Qt::AlignCenter, kUnsentBadge);
    }

    if (!data_.comment.isEmpty()) {
        paintTableIcon(p, TableIcon::comment, QRectF(g.comment.left(), g.comment.top() + 2, 16, 16), c.icon);
        p.setFont(f.caption);
        p.setPen(c.text);
        const QRectF box = g.comment.adjusted(22, 0, 0, 0);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f.caption).elidedText(data_.comment, Qt::ElideRight, int(box.width())));
    }

    // Dishes.
    p.setFont(f.dish);
    if (gridCell_) {
        p.save();
        p.setClipRect(g.dishes);
        const QFontMetrics dm(f.dish);
        const bool overflow = dishContentHeight() > g.dishes.height();
        // An overflowing list gives up 10 on the right, so names end before the 4 wide scroll bar.
        const double textW = g.dishes.width() - (overflow ? 10 : 0);
        // Skips the rows scrolled out of view. At an offset of 50 drawing starts with index 2,
        // whose top lies at 2 * 22 - 50 = -6 from the area's top; the clip cuts off the part
        // above.
        const int first = dishScroll_ / kDishRow;
        for (int i = first; i < data_.dishNames.size(); ++i) {
            const double y = g.dishes.top() + i * kDishRow - dishScroll_;
            if (y > g.dishes.bottom()) break;
            const QRectF row(g.dishes.left(), y, textW, kDishRow);
            p.setPen(c.text);
            p.drawText(row, Qt::AlignVCenter | Qt::AlignLeft,
                       dm.elidedText(data_.dishNames[i], Qt::ElideRight, int(row.width())));
            if (i + 1 < data_.dishNames.size())
                p.fillRect(QRectF(row.left(), row.bottom() - 0.5, textW, 0.6), c.border);
        }
        if (overflow) {
            // The bar stays visible so the waiter knows there are more dishes than fit.
            const QRectF track(g.dishes.right() - 4, g.dishes.top(), 4, g.dishes.height());
            p.setPen(Qt::NoPen);
            p.setBrush(c.mutedSurface);
            p.drawRoundedRect(track, 2, 2);
            const double ratio = g.dishes.height() / dishContentHeight();
            // The thumb takes the share of the track that is visible: an area of 110 for 220 of
            // content gives 55. At the full offset of 110 it starts 55 down and ends exactly at
            // the track's end. The minimum of 16 keeps it visible for very long lists.
            const double thumbH = std::max(16.0, track.height() * ratio);
            // Used as a divisor, hence at least 1.
            const int maxScroll = std::max(1, maxDishScroll());
            const double thumbY = track.top() + (track.height() - thumbH) * dishScroll_ / maxScroll;
            p.setBrush(c.strongBorder);
            p.drawRoundedRect(QRectF(track.left(), thumbY, 4, thumbH), 2, 2);
        }
        p.restore();
    } else if (!data_.dishNames.isEmpty()) {
        p.setPen(c.text);
        drawWrapped(p, g.dishes, data_.dishNames.join(QStringLiteral(" · ")), 3);
    }

    // Processing pill and amount.
    if (data_.pending) {
        p.setPen(QPen(c.warningBorder, 1));
        p.setBrush(c.warningSoft);
        p.drawRoundedRect(g.pill, g.pill.height() / 2, g.pill.height() / 2);
        p.setFont(f.small);
        p.setPen(c.warning);
        // The hourglass is a child widget that paints itself, so the text only leaves room for it.
        p.drawText(g.pill.adjusted(8 + HourglassSyncIndicator::kSize + 6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   kPendingPill);
    }
    p.setFont(f.amount);
    p.setPen(alarm ? c.danger : c.text);
    p.drawText(g.amount, Qt::AlignVCenter | Qt::AlignRight, data_.amountText);
}

void V2TableCard::mousePressEvent(QMouseEvent* event)
{
    longPressFired_ = false;
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position().toPoint();
        longPress_->start();
    }
    // Accepting each button, the right one included, makes this card receive the matching release,
    // where secondaryClicked is emitted.
    event->accept();
}

void V2TableCard::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: 6 across and 5 down make 11, which is past the limit
    // of 10 and ends the press.
    if (pressAt_ && (event->position().toPoint() - *pressAt_).manhattanLength() > kPressSlop) {
        // A drag is a scroll of the list, not a press on this card.
        longPress_->stop();
        // With the press forgotten, a release gives no tap even if the pointer has come back.
        pressAt_.reset();
        event->ignore();
        return;
    }
    event->accept();
}

void V2TableCard::mouseReleaseEvent(QMouseEvent* event)
{
    longPress_->stop();
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (rect().contains(at)) Q_EMIT secondaryClicked(mapToGlobal(at));
        event->accept();
        return;
    }
    // Read before the reset below. A tap needs a left press that began here and did not become a
    // drag, no long press in between, and a release inside the card.
    const bool wasPressed = pressAt_.has_value();
    pressAt_.reset();
    if (event->button() == Qt::LeftButton && wasPressed && !longPressFired_ && rect().contains(at)) {
        Q_EMIT tapped();
    }
    longPressFired_ = false;
    event->accept();
}

void V2TableCard::wheelEvent(QWheelEvent* event)
{
    const int maxScroll = maxDishScroll();
    const Geometry g = geometryFor(width(), height());
    const int delta = event->angleDelta().y();
    // The wheel moves the dishes only while the pointer is over them and there is something to
    // scroll.
    if (maxScroll > 0 && g.dishes.contains(event->position()) && delta != 0) {
        // A usual wheel notch is 120, which moves the list by 30. Turning down gives a negative
        // delta, so an offset of 100 would become 130 and is held at a maximum of 110.
        const int next = std::clamp(dishScroll_ - delta / 4, 0, maxScroll);
        if (next != dishScroll_) {
            dishScroll_ = next;
            update();
            event->accept();
            return;
        }
    }
    // At either end of its own list the wheel scrolls the page.
    event->ignore();
}

void V2TableCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT tapped();
        event->accept();
        return;
    case Qt::Key_Menu:
        // A key press has no pointer position, so the centre of the card stands in for it.
        Q_EMIT secondaryClicked(mapToGlobal(rect().center()));
        event->accept();
        return;
    default:
        // Other keys go to the base class, which leaves them unaccepted so that a parent can
        // handle them.
        QWidget::keyPressEvent(event);
    }
}

void V2TableCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // paintEvent() picks the border colour from this flag, hence the repaint here and in
    // leaveEvent().
    hovered_ = true;
    update();
}

void V2TableCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

} // namespace zarn
