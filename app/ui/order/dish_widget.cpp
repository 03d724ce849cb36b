/*
 * Draws one order line as a card with its own buttons and turns clicks, taps, long presses and
 * left swipes into signals; it does not edit the line itself. New content enters through setData,
 * which rebuilds the buttons if needed, refreshes their quantities and drops the cached height
 * before asking for a new layout. geometryFor is the one source of positions: the height queries,
 * button placement and painting all read it, so a change to a row's size belongs there. An
 * attachment's place in the modifiers-then-conditions list is its row number throughout, linking
 * painted text, buttons and row positions. The swipe offset is applied on top of that geometry,
 * separately for the painted card and the buttons.
 */
#include "ui/order/dish_widget.h"

#include "ui/design/v2_icons.h"
#include "ui/design/v2_theme.h"
#include "ui/order/order_screen_rules.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zarn {

using order_screen::formatMoney;
using order_screen::formatQuantity;

// ---- LineControlButton ----

LineControlButton::LineControlButton(Kind kind, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), kind_(kind)
{
    // Apart from the quantity, the buttons show just an icon, so the same text serves screen
    // readers and the tooltip.
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(V2ThemeText::font(V2TextStyle::price));
    resize(sizeHint());
}

// The flag and font are set before the resize because sizeHint reads both: the flag picks the side
// length, and the font decides how wide a quantity is.
void LineControlButton::setSmall(bool small)
{
    small_ = small;
    setFont(V2ThemeText::font(small ? V2TextStyle::caption : V2TextStyle::price));
    resize(sizeHint());
}

// Icon buttons are squares of 40, or 32 when small. A quantity keeps that height but widens with
// its text: at normal size a text 30 wide gives max(52, 50) = 52, and one 45 wide gives 65. It
// must be applied again after each text change.
QSize LineControlButton::sizeHint() const
{
    const int side = small_ ? 32 : 40;
    if (kind_ != Kind::quantity) return {side, side};
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    return {std::max(small_ ? 40 : 52, textWidth + 20), side};
}

void LineControlButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 keeps the outline and its antialiased edge inside the widget. With a radius
    // of half the height, square buttons come out as circles and a wider quantity as a pill.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool enabled = isEnabled();
    const double radius = box.height() / 2;
    // Default glyph colour; the remove branch below replaces it, so it has to be settled before
    // the switch paints.
    QColor ink = enabled ? c.text : c.disabledText;
    if (kind_ == Kind::remove) {
        p.setPen(QPen(enabled ? c.dangerBorder : c.border, 1));
        p.setBrush(isDown() ? c.dangerSoft : c.surface);
        ink = enabled ? c.danger : c.disabledText;
    } else if (kind_ == Kind::quantity) {
        p.setPen(QPen(enabled ? c.selection : c.border, 1.2));
        p.setBrush(isDown() ? c.softAccent : c.surface);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? c.strongBorder : c.mutedSurface);
    }
    p.drawRoundedRect(box, radius, radius);
    const double glyph = small_ ? 16 : 20;
    const QRectF glyphBox(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph);
    switch (kind_) {
    case Kind::minus:
        paintV2Icon(p, V2Icon::minus, glyphBox, ink);
        break;
    case Kind::plus:
        paintV2Icon(p, V2Icon::plus, glyphBox, ink);
        break;
    case Kind::remove:
        paintOrderGlyph(p, OrderGlyph::trash, glyphBox, ink);
        break;
    case Kind::quantity:
        p.setFont(font());
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, text());
        break;
    }
}

// ---- DishWidget ----

namespace {

// Text starts at kStripe + kPadX = 20 from the left edge, while the right side keeps 16.
// geometryFor and paintEvent each compute these edges from the constants, so both follow a change
// here.
constexpr int kPadX = 16;
constexpr int kStripe = 4;
constexpr int kPadTop = 12;
constexpr int kPadBottom = 12;
constexpr int kGap = 6;
constexpr int kControlGap = 6;
constexpr int kAttachmentGap = 4;

QFont nameFont()
{
    return V2ThemeText::font(V2TextStyle::itemName);
}

QFont smallFont()
{
    return V2ThemeText::font(V2TextStyle::caption);
}

QFont amountFont()
{
    return V2ThemeText::font(V2TextStyle::price);
}

// The name in at most two lines; the second is cut with an ellipsis when the name is longer.
QStringList nameLines(const QString& text, const QFont& font, int width)
{
    // Too narrow to break sensibly: the name is returned whole as a single line.
    if (width <= 10) return {text};
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // This is the second pass. The remainder is taken from the original text rather than from
        // the laid-out line, so that elidedText sees all that is left and can mark the cut.
        if (lines.size() == 1) {
            // The rest of the text goes on the second line, cut when it does not fit.
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one entry comes back, so an unnamed line still reserves one line of height in
    // geometryFor.
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

// A guest number of zero or below gives an empty string, which callers treat as no badge.
QString guestBadge(const OrderDish& line)
{
    return line.clientsNumber > 0 ? QStringLiteral("Гість %1").arg(line.clientsNumber) : QString();
}

QColor dimmed(const QColor& ink, const QColor& background, bool dim)
{
    // A line already sent to the kitchen reads at 85 %.
    return dim ? mixColors(ink, background, 0.15) : ink;
}

} // namespace

// Result of one layout pass, in card coordinates without the swipe offset; painting and
// placeControls each add that offset themselves.
struct DishWidget::Geometry
{
    QRectF card;
    QStringList name;
    QRectF nameRect;
    // Left edge of the main buttons or, when they are hidden, of the quantity and price text drawn
    // in their place.
    double controlsLeft = 0;
    double controlsTop = 0;
    double controlHeight = 40;
    // Stays at -1 when there is no conflict message; paintEvent reads it only when there is one.
    double conflictTop = -1;
    double infoTop = 0;
    double stampsTop = 0;
    // One top per attachment, in the order of attachments().
    QList<double> attachmentTops;
    double attachmentHeight = 22;
    int height = 0;
};

DishWidget::DishWidget(QWidget* parent) : QWidget(parent)
{
    // The vertical policy is fixed, so the height comes from sizeHint, which in turn depends on
    // the current width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMillis);
    // The flag is set before the signal so that the release ending this press emits neither a
    // swipe nor a tap, even if a handler keeps control for a while. The position sent is where the
    // press began.
    connect(&longPress_, &QTimer::timeout, this, [this]() {
        if (!pressing_ || moved_) return;
        longPressFired_ = true;
        Q_EMIT longPressed(pressGlobal_);
    });
}

// Modifiers come first, then conditions; the index here is the row number used elsewhere. The
// pointers refer into data_, so they must not be kept past the next setData.
QList<const OrderDish*> DishWidget::attachments() const
{
    QList<const OrderDish*> out;
    for (const OrderDish& m : data_.line.modifiers)
        out.append(&m);
    for (const OrderDish& c : data_.line.conditions)
        out.append(&c);
    return out;
}

// Equal data returns at once, without a rebuild or repaint. Otherwise the order matters: buttons
// are rebuilt and resized first, because geometryFor sums their widths, and only then is the
// layout invalidated and the buttons placed.
void DishWidget::setData(const DishCardData& data)
{
    if (data == data_) return;
    data_ = data;
    setAccessibleName(data_.line.name);
    setAccessibleDescription(shownTexts().join(QStringLiteral("; ")));
    // The buttons carry the attachments' identities: they are made anew when those change.
    QString key;
    if (data_.controlsShown()) {
        // The key holds the mode and the attachment ids in order: an editable line with
        // attachments a and b gives "e|a|b". Removing b gives "e|a" and new buttons, whereas a
        // changed quantity leaves the key alone and keeps the existing ones. Hidden controls give
        // an empty key, so rebuildControls just deletes the old buttons.
        key = data_.editable() ? QStringLiteral("e") : QStringLiteral("s");
        for (const OrderDish* a : attachments())
            key += QLatin1Char('|') + a->guidIdentifier;
    }
    if (key != controlsKey_) {
        controlsKey_ = key;
        rebuildControls();
    }
    // Runs on each change of data, not just after a rebuild, because the lock is not part of the
    // key.
    for (LineControlButton* b : controls_) {
        b->setEnabled(!data_.locked);
    }
    // Quantities shown in the controls follow the line.
    if (!controls_.isEmpty()) {
        const QList<const OrderDish*> rows = attachments();
        for (LineControlButton* b : controls_) {
            if (b->kind() != LineControlButton::Kind::quantity) continue;
            const int row = b->property("attachmentRow").toInt();
            // Row -1 stands for the line itself. QList::value yields null for a row out of range,
            // and the quantity then falls back to 0.
            const double q = row < 0 ? data_.line.quantity : rows.value(row) ? rows.value(row)->quantity : 0;
            b->setText(formatQuantity(q));
            // A longer number widens the pill, which moves its neighbours and narrows the name;
            // placeControls below works from the new width.
            b->resize(b->sizeHint());
        }
    }
    // No real width is -1, so the next heightForWidth call measures again. It has to be reset
    // before updateGeometry, which makes the parent layout ask for sizes.
    cachedWidth_ = -1;
    updateGeometry();
    placeControls();
    update();
}

// Deletes the buttons and creates the set for the current mode. The order of creation is the order
// from left to right on the card, since placeControls walks the list as it stands. An editable
// line gets minus, quantity, plus and remove, plus the same four small ones per attachment;
// otherwise the line gets just quantity and plus.
void DishWidget::rebuildControls()
{
    qDeleteAll(controls_);
    controls_.clear();
    if (!data_.controlsShown()) return;
    const auto add = [this](LineControlButton::Kind kind, const QString& name, const QString& accessible, int row,
                            bool small) {
        auto* b = new LineControlButton(kind, accessible, this);
        b->setObjectName(name);
        // The row tag is -1 for the line's own buttons, else the index in attachments(). Sizing,
        // placing and quantity updates all tell the buttons apart by it.
        b->setProperty("attachmentRow", row);
        b->setSmall(small);
        // Child widgets created after their parent has become visible stay hidden until shown
        // explicitly.
        b->show();
        controls_.append(b);
        return b;
    };
    const bool editable = data_.editable();
    if (editable) {
        connect(
            add(LineControlButton::Kind::minus, QStringLiteral("order_line_minus"), QStringLiteral("Менше"), -1, false),
            &QAbstractButton::clicked, this, &DishWidget::decrementRequested);
    }
    auto* quantity = add(LineControlButton::Kind::quantity, QStringLiteral("order_line_quantity"),
                         QStringLiteral("Кількість"), -1, false);
    // Setting the text does not resize the button; setData does that for all quantities right
    // after the rebuild.
    quantity->setText(formatQuantity(data_.line.quantity));
    quantity->setEnabled(editable);
    if (editable) connect(quantity, &QAbstractButton::clicked, this, &DishWidget::quantityRequested);
    connect(add(LineControlButton::Kind::plus, QStringLiteral("order_line_plus"), QStringLiteral("Більше"), -1, false),
            &QAbstractButton::clicked, this, &DishWidget::incrementRequested);
    if (editable) {
        connect(add(LineControlButton::Kind::remove, QStringLiteral("order_line_delete"), QStringLiteral("Видалити"),
                    -1, false),
                &QAbstractButton::clicked, this, &DishWidget::removeRequested);
        const QList<const OrderDish*> rows = attachments();
        for (int i = 0; i < rows.size(); ++i) {
            // The id is copied into the handlers because the row pointers lead into data_, which
            // the next setData replaces while the buttons may live on.
            const QString id = rows.at(i)->guidIdentifier;
            const QString what = rows.at(i)->name;
            connect(add(LineControlButton::Kind::minus, QStringLiteral("order_attachment_%1_minus").arg(i),
                        QStringLiteral("Менше: %1").arg(what), i, true),
                    &QAbstractButton::clicked, this, [this, id]() { Q_EMIT attachmentDecrement(id); });
            auto* q = add(LineControlButton::Kind::quantity, QStringLiteral("order_attachment_%1_quantity").arg(i),
                          QStringLiteral("Кількість: %1").arg(what), i, true);
            q->setText(formatQuantity(rows.at(i)->quantity));
            connect(q, &QAbstractButton::clicked, this, [this, id]() { Q_EMIT attachmentQuantity(id); });
            connect(add(LineControlButton::Kind::plus, QStringLiteral("order_attachment_%1_plus").arg(i),
                        QStringLiteral("Більше: %1").arg(what), i, true),
                    &QAbstractButton::clicked, this, [this, id]() { Q_EMIT attachmentIncrement(id); });
            connect(add(LineControlButton::Kind::remove, QStringLiteral("order_attachment_%1_delete").arg(i),
                        QStringLiteral("Прибрати: %1").arg(what), i, true),
                    &QAbstractButton::clicked, this, [this, id]() { Q_EMIT attachmentRemove(id); });
        }
    }
}

// Walks down the card with a running y. For example, with 40 high controls, a one-line name 20
// high, no conflict or stamps and two editable attachments: the first row starts at 12 and the
// name, centred in it, at 22; info is at 58, the attachments at 84 and 120, and the height is 156
// + 12 = 168.
DishWidget::Geometry DishWidget::geometryFor(int width) const
{
    Geometry g;
    g.card = QRectF(0, 0, width, 0);
    const double left = kStripe + kPadX;
    const double right = width - kPadX;
    // Room taken by the main controls at the right of the name.
    double controlsWidth = 0;
    const bool shown = data_.controlsShown();
    const bool editable = data_.editable();
    if (shown) {
        for (const LineControlButton* b : controls_) {
            // Each button adds a trailing gap. With a 52 wide quantity the four editable buttons
            // take 40 + 52 + 40 + 40 + 4 × 6 = 196; controlsLeft later gives one gap back, so the
            // last button ends exactly at the right padding.
            if (b->property("attachmentRow").toInt() < 0) controlsWidth += b->width() + kControlGap;
        }
        if (controlsWidth == 0) controlsWidth = 2 * 52 + kControlGap; // before the buttons exist
    } else {
        controlsWidth =
            QFontMetrics(smallFont()).horizontalAdvance(order_screen::quantityTimesPrice(data_.line)) + kControlGap;
    }
    // At width 400 with 196 for controls, the name gets 384 - 20 - 196 - 8 = 160. The floor of 40
    // keeps some name on very narrow cards, at the price of running into the controls.
    const double nameWidth = std::max(40.0, right - left - controlsWidth - 8);
    g.name = nameLines(data_.line.name, nameFont(), static_cast<int>(nameWidth));
    const double lineHeight = QFontMetrics(nameFont()).height();
    const double nameHeight = lineHeight * g.name.size();
    g.controlHeight = shown ? 40 : lineHeight;
    const double firstRow = std::max(nameHeight, g.controlHeight);
    double y = kPadTop;
    g.nameRect = QRectF(left, y + (firstRow - nameHeight) / 2, nameWidth, nameHeight);
    g.controlsLeft = right - controlsWidth + kControlGap;
    g.controlsTop = y + (firstRow - g.controlHeight) / 2;
    y += firstRow + kGap;
    if (!data_.conflictMessage.isEmpty()) {
        g.conflictTop = y;
        y += 20 + kGap;
    }
    g.infoTop = y;
    y += 22;
    // Stamps take 18 each plus 2 above the block: two of them starting from y = 80 sit at 82 and
    // 100, and y becomes 118. Without stamps nothing is added.
    g.stampsTop = y + (data_.stamps.isEmpty() ? 0 : 2);
    y += data_.stamps.size() * 18 + (data_.stamps.isEmpty() ? 0 : 2);
    // Editable rows are taller to hold the 32 high small buttons; plain text rows need just 22.
    g.attachmentHeight = editable ? 36 : 22;
    const int rows = static_cast<int>(data_.line.modifiers.size() + data_.line.conditions.size());
    if (rows > 0) y += kAttachmentGap;
    for (int i = 0; i < rows; ++i) {
        g.attachmentTops.append(y);
        y += g.attachmentHeight;
    }
    y += kPadBottom;
    // Rounded up, since font heights may leave a fraction and rounding down would cut into the
    // bottom padding.
    g.height = static_cast<int>(std::ceil(y));
    g.card.setHeight(g.height);
    return g;
}

// Remembers the height for a single width. Whatever geometryFor starts to depend on must also
// reset cachedWidth_, as setData does, or the card keeps its old height.
int DishWidget::heightForWidth(int width) const
{
    // A layout pass asks every card of a long order; each measures its text once per change.
    if (width != cachedWidth_) {
        cachedWidth_ = width;
        cachedHeight_ = geometryFor(width).height;
    }
    return cachedHeight_;
}

QSize DishWidget::sizeHint() const
{
    // Before the first layout there is no width to measure against, so 480 is assumed.
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

QSize DishWidget::minimumSizeHint() const
{
    return {200, heightForWidth(std::max(200, width()))};
}

// Moves the buttons to match the painted card. They are child widgets and do not follow the
// painter's translation, so the swipe offset is added here; it must run again whenever the width,
// the data or the offset changes.
void DishWidget::placeControls()
{
    if (controls_.isEmpty()) return;
    const Geometry g = geometryFor(width());
    const double shift = swipeOffset_;
    double x = g.controlsLeft;
    for (LineControlButton* b : controls_) {
        const int row = b->property("attachmentRow").toInt();
        if (row >= 0) continue;
        b->move(static_cast<int>(x + shift), static_cast<int>(g.controlsTop + (g.controlHeight - b->height()) / 2));
        x += b->width() + kControlGap;
    }
    // Attachment controls right-aligned on their rows, in the order minus, quantity, plus, delete.
    QHash<int, QList<LineControlButton*>> byRow;
    for (LineControlButton* b : controls_) {
        const int row = b->property("attachmentRow").toInt();
        if (row >= 0) byRow[row].append(b);
    }
    // QHash has no fixed order, which does not matter here: each row is placed on its own, and the
    // buttons within a row keep their creation order.
    for (auto it = byRow.cbegin(); it != byRow.cend(); ++it) {
        if (it.key() >= g.attachmentTops.size()) continue;
        double total = 0;
        for (const LineControlButton* b : it.value())
            total += b->width() + kControlGap;
        // Right-aligned, with the last gap given back. At width 400, buttons of 32, 40, 32 and 32
        // total 160 with gaps, so the row starts at 400 - 16 - 160 + 6 = 230 and its last button
        // ends at 384.
        double bx = width() - kPadX - total + kControlGap;
        const double top = g.attachmentTops.at(it.key());
        for (LineControlButton* b : it.value()) {
            b->move(static_cast<int>(bx + shift), static_cast<int>(top + (g.attachmentHeight - b->height()) / 2));
            bx += b->width() + kControlGap;
        }
    }
}

void DishWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void DishWidget::changeEvent(QEvent* event)
{
    // Colours are fetched from the theme on each paint, so a repaint is enough to follow a palette
    // change.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

// The card's texts roughly from top to bottom, which setData joins into the accessible
// description. Names, comments and messages are given in full here, even where the painting
// shortens them, so a text added to paintEvent should be added here too.
QStringList DishWidget::shownTexts() const
{
    QStringList texts{data_.line.name};
    if (!data_.controlsShown()) texts.append(order_screen::quantityTimesPrice(data_.line));
    if (!data_.conflictMessage.isEmpty()) texts.append(data_.conflictMessage);
    if (!guestBadge(data_.line).isEmpty()) texts.append(guestBadge(data_.line));
    if (!data_.line.comment.isEmpty()) texts.append(QStringLiteral("«%1»").arg(data_.line.comment));
    texts.append(order_screen::lineAmountText(data_.line) + QStringLiteral(" ₴"));
    texts.append(data_.stamps);
    const bool editable = data_.editable();
    for (const OrderDish* a : attachments()) {
        texts.append(QStringLiteral("+ %1").arg(a->name));
        if (!editable) texts.append(order_screen::quantityTimesPrice(*a));
    }
    return texts;
}

void DishWidget::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    const Geometry g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool conflict = !data_.conflictMessage.isEmpty();
    const bool unsaved = !data_.line.isSaved;
    const bool dim = data_.line.printed;

    // Behind a card swiped to the left: the actions it opens.
    if (swipeOffset_ < 0) {
        // The coloured layer stays in place while the card slides off it. Its label area is as
        // wide as the uncovered strip, up to 120: an offset of -50 gives 50, one of -200 gives
        // 120.
        const QRectF under = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawRoundedRect(under, 14, 14);
        p.setFont(V2ThemeText::font(V2TextStyle::button));
        p.setPen(c.onAccent);
        p.drawText(QRectF(under.right() - std::min(-swipeOffset_, 120.0), under.top(), std::min(-swipeOffset_, 120.0),
                          under.height()),
                   Qt::AlignCenter, QStringLiteral("Дії"));
        // Shifts everything painted from here on; the layer above must therefore be drawn first.
        p.translate(swipeOffset_, 0);
    }

    const QColor pendingTint = mixColors(c.surface, c.accent, c.dark ? 0.10 : 0.05);
    const QColor pendingBorder = mixColors(c.border, c.accent, 0.45);
    QColor fill = c.surface;
    QColor border = c.border;
    double borderWidth = 1;
    // Later cases override earlier ones. A selected unsaved line keeps the tinted fill but takes
    // the selection border, and a conflict replaces both fill and border.
    if (unsaved) {
        fill = pendingTint;
        border = pendingBorder;
    }
    if (data_.selected) {
        border = c.selection;
        borderWidth = 2;
    }
    if (conflict) {
        fill = c.errorSoft;
        border = c.error;
        borderWidth = 2;
    }
    // A pen is centred on its path, so insetting by half its width keeps the whole border inside
    // the widget.
    const QRectF card = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.setPen(QPen(border, borderWidth));
    p.setBrush(fill);
    p.drawPath(shape);
    if (unsaved || conflict) {
        // The clip gives the square stripe the card's rounded corners; restoring removes it before
        // the text is drawn.
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(card.left(), card.top(), kStripe, card.height()), conflict ? c.error : c.accent);
        p.restore();
    }

    // Dimming blends towards the card's actual fill, so these colours can be computed only after
    // the state has chosen it.
    const QColor text = dimmed(c.text, fill, dim);
    const QColor muted = dimmed(c.mutedText, fill, dim);
    const double left = kStripe + kPadX;
    const double right = width() - kPadX;

    // Name, up to two lines.
    p.setFont(nameFont());
    p.setPen(text);
    const double lineHeight = QFontMetrics(nameFont()).height();
    for (int i = 0; i < g.name.size(); ++i) {
        p.drawText(QRectF(g.nameRect.left(), g.nameRect.top() + i * lineHeight, g.nameRect.width(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, g.name.at(i));
    }
    if (!data_.controlsShown()) {
        p.setFont(smallFont());
        p.setPen(muted);
        p.drawText(QRectF(g.controlsLeft, g.controlsTop, right - g.controlsLeft, g.controlHeight),
                   Qt::AlignRight | Qt::AlignVCenter, order_screen::quantityTimesPrice(data_.line));
    }

    if (conflict) {
        paintOrderGlyph(p, OrderGlyph::warning, QRectF(left, g.conflictTop + 1, 18, 18), c.error);
        p.setFont(smallFont());
        p.setPen(c.error);
        p.drawText(QRectF(left + 24, g.conflictTop, right - left - 24, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(smallFont())
                       .elidedText(data_.conflictMessage, Qt::ElideRight, static_cast<int>(right - left - 24)));
    }

    // Guest badge, comment, amount.
    double x = left;
    p.setFont(smallFont());
    const QFontMetrics small(smallFont());
    const QString amount = order_screen::lineAmountText(data_.line) + QStringLiteral(" ₴");
    const QFontMetrics amountMetrics(amountFont());
    const double amountWidth = amountMetrics.horizontalAdvance(amount);
    const QString badge = guestBadge(data_.line);
    if (!badge.isEmpty()) {
        const double w = small.horizontalAdvance(badge) + 16;
        const QRectF pill(x, g.infoTop + 1, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(dimmed(c.mutedSurface, fill, dim));
        p.drawRoundedRect(pill, 10, 10);
        p.setPen(muted);
        p.drawText(pill, Qt::AlignCenter, badge);
        x += w + 8;
    }
    if (!data_.line.comment.isEmpty()) {
        // The comment gets what lies between the badge and the amount. With right = 384, an amount
        // 60 wide and no badge, that is 384 - 60 - 12 - 20 = 292. At 24 or less it is left out, as
        // little more than an ellipsis would fit.
        const double room = right - amountWidth - 12 - x;
        if (room > 24) {
            p.setPen(muted);
            QFont italic = smallFont();
            italic.setItalic(true);
            p.setFont(italic);
            p.drawText(QRectF(x, g.infoTop, room, 22), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(italic).elidedText(QStringLiteral("«%1»").arg(data_.line.comment), Qt::ElideRight,
                                                       static_cast<int>(room)));
        }
    }
    p.setFont(amountFont());
    p.setPen(text);
    p.drawText(QRectF(right - amountWidth - 2, g.infoTop, amountWidth + 2, 22), Qt::AlignRight | Qt::AlignVCenter,
               amount);

    // Excise stamps.
    p.setFont(smallFont());
    p.setPen(muted);
    for (int i = 0; i < data_.stamps.size(); ++i) {
        // Cutting in the middle keeps both the beginning and the end of a long stamp readable.
        p.drawText(QRectF(left, g.stampsTop + i * 18, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(QStringLiteral("Марка %1").arg(data_.stamps.at(i)), Qt::ElideMiddle,
                                    static_cast<int>(right - left)));
    }

    // Modifiers, then conditions.
    const bool editable = data_.editable();
    const QList<const OrderDish*> rows = attachments();
    for (int i = 0; i < rows.size() && i < g.attachmentTops.size(); ++i) {
        const OrderDish& a = *rows.at(i);
        const double top = g.attachmentTops.at(i);
        // Editable rows leave the right side to the buttons, which paint themselves; other rows
        // show quantity and price as text there.
        const QString tail = editable ? QString() : order_screen::quantityTimesPrice(a);
        const double tailWidth = editable ? 4 * (32 + kControlGap) : small.horizontalAdvance(tail) + 8;
        p.setPen(a.isCondition() ? muted : text);
        p.drawText(QRectF(left + 8, top, right - left - 8 - tailWidth, g.attachmentHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(QStringLiteral("+ %1").arg(a.name), Qt::ElideRight,
                                    static_cast<int>(right - left - 8 - tailWidth)));
        if (!editable) {
            p.setPen(muted);
            p.drawText(QRectF(right - tailWidth, top, tailWidth, g.attachmentHeight), Qt::AlignRight | Qt::AlignVCenter,
                       tail);
        }
    }
}

// Starts a gesture: all flags are reset so nothing carries over from the previous one, and the
// long press timer starts. Other mouse buttons go to the base class and leave the state alone.
void DishWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressing_ = true;
    moved_ = false;
    swiping_ = false;
    longPressFired_ = false;
    pressPosition_ = event->position().toPoint();
    pressGlobal_ = event->globalPosition().toPoint();
    longPress_.start();
    Q_EMIT pressed();
    event->accept();
}

void DishWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressing_) return;
    const QPoint delta = event->position().toPoint() - pressPosition_;
    // Small jitter still counts as a tap or long press. The distance is the sum of both axes, so a
    // move of 5 and 4 gives 9 and cancels both.
    if (delta.manhattanLength() > 8) {
        moved_ = true;
        longPress_.stop();
    }
    // Only a read-write order offers the actions by swipe; the card never leaves.
    if (!data_.readOnly && delta.x() < -10 && std::abs(delta.x()) > std::abs(delta.y())) swiping_ = true;
    // Once begun, a swipe lasts until release, even if the pointer turns vertical or comes back.
    // The offset stays between half the width to the left and 0, so dragging right never moves the
    // card.
    if (swiping_) {
        swipeOffset_ = std::clamp(static_cast<double>(delta.x()), -0.5 * width(), 0.0);
        placeControls();
        update();
    }
}

// Ends the gesture with at most one signal: none after a long press, swiped after a far enough
// swipe, tapped if the pointer hardly moved. A short swipe just returns the card to its place.
void DishWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressing_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressing_ = false;
    longPress_.stop();
    // Must be worked out before the offset and the swiping flag are cleared below.
    const bool swipedFar = swiping_ && -swipeOffset_ > kSwipeFraction * width();
    const bool wasSwiping = swiping_;
    swiping_ = false;
    // The card and its buttons go back before any signal, so a handler finds the widget at rest.
    if (swipeOffset_ != 0) {
        swipeOffset_ = 0;
        placeControls();
        update();
    }
    if (longPressFired_) return;
    if (swipedFar) {
        Q_EMIT swiped();
        return;
    }
    if (!wasSwiping && !moved_) Q_EMIT tapped();
}

// Accepting the event keeps it from also reaching the parent widget. The position is global,
// unlike the widget's local mouse coordinates.
void DishWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    Q_EMIT contextRequested(event->globalPos());
}

} // namespace zarn
