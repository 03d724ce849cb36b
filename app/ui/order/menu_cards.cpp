/*
 * Shows a menu as folder and dish cards in one scrolling canvas, building only the cards near the
 * view. Data runs one way: setContent stores the node lists, computeGeometry turns them and the
 * viewport width into g_, and layoutCards binds pooled cards to the rows in range. Scrolling
 * repeats only the last step, while a resize repeats the last two, because layoutCards trusts
 * whatever g_ holds. Taps travel back through the card's current node into the view's signals.
 * Lists and cards hold plain node pointers, so the nodes must outlive their stay in the view.
 */
#include "ui/order/menu_cards.h"

#include "ui/design/v2_theme.h"
#include "ui/order/menu_glyphs.h"
#include "ui/order/menu_widget.h"
#include "ui/order/picker_controls.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

// computeGeometry and layoutCards both build the folder row pitch from this height, so the section
// height and the card positions agree.
constexpr int kFolderHeight = 84;
constexpr int kSectionTitleHeight = 34;
constexpr int kSectionGap = 14;
constexpr int kOverscan = 240; // cards made beyond the view, so a scroll does not show holes
constexpr double kDisabledOpacity = 0.52;

// Up to maxLines lines of text in the box, the last one elided.
void drawWrapped(QPainter& p, const QRectF& box, const QString& text, int maxLines)
{
    const QFontMetricsF fm(p.font());
    QTextLayout layout(text, p.font());
    layout.beginLayout();
    double y = box.top();
    int lines = 0;
    QString rest = text;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line breaks, so it must be set before the start and length
        // of the line are read.
        line.setLineWidth(box.width());
        ++lines;
        const int start = line.textStart();
        // True only on the last allowed line with text still left over: with maxLines 2, a
        // 30-character text whose second line starts at 14 and takes 10 ends at 24, so it is
        // elided.
        const bool last = lines == maxLines && start + line.textLength() < text.size();
        if (last) {
            // Elides everything from the line's start, not just the part that fitted: the fitted
            // part alone would get no ellipsis.
            const QString tail = fm.elidedText(text.mid(start), Qt::ElideRight, box.width());
            // drawText at a point takes the baseline, while y is the top of the line, hence the
            // ascent.
            p.drawText(QPointF(box.left(), y + fm.ascent()), tail);
        } else {
            // The break leaves the separating space at the end of the line; trimming drops it.
            p.drawText(QPointF(box.left(), y + fm.ascent()), text.mid(start, line.textLength()).trimmed());
        }
        y += fm.lineSpacing();
    }
    layout.endLayout();
}

QFont weighted(V2TextStyle style, QFont::Weight weight)
{
    QFont f = V2ThemeText::font(style);
    f.setWeight(weight);
    return f;
}

} // namespace

// Decides whether setState may skip its work. The node is compared by address, so a change inside
// the same node does not count as a new look. Photos are compared by cache key, which copies of
// one pixmap share, so no pixels are read.
bool DishCardState::sameLook(const DishCardState& other) const
{
    return node == other.node && stopListed == other.stopListed && limited == other.limited &&
           disabled == other.disabled && limitText == other.limitText && photo.cacheKey() == other.photo.cacheKey();
}

// ---- MenuFolderCard ----

MenuFolderCard::MenuFolderCard(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Counts direct children only, subfolders and dishes alike; what lies inside a subfolder is not
// added.
QString MenuFolderCard::countText(const MenuItem& folder)
{
    return QStringLiteral("%1 елем.").arg(folder.children.size());
}

// Rebinds a pooled card. The early return keeps relayout during a scroll cheap, as a card that
// keeps its folder is not repainted. Null releases the card: its names are cleared and paintEvent
// then draws nothing.
void MenuFolderCard::setNode(const MenuItem* node)
{
    if (node == node_) return;
    node_ = node;
    const QString name = node ? node->name : QString();
    setObjectName(node ? QStringLiteral("menu_folder_%1").arg(node->guid) : QString());
    setText(name);
    setAccessibleName(name);
    setToolTip(name);
    update();
}

void MenuFolderCard::paintEvent(QPaintEvent*)
{
    if (!node_) return;
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on the path, so half a pixel of inset keeps the whole stroke
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(underMouse() ? c.strongBorder : c.border, 1));
    p.setBrush(isDown() ? c.mutedSurface : c.surface);
    p.drawRoundedRect(box, 14, 14);
    const QRectF tile(14, height() / 2.0 - 22, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(c.softAccent);
    p.drawRoundedRect(tile, 12, 12);
    paintMenuGlyph(p, MenuGlyph::folder, tile.adjusted(10, 10, -10, -10), c.selection);
    const double left = tile.right() + 12;
    const QRectF text(left, 14, width() - left - 12, height() - 28);
    p.setPen(c.text);
    p.setFont(weighted(V2TextStyle::itemName, QFont::DemiBold));
    const QFontMetricsF fm(p.font());
    // The block is centred before it is drawn, so the number of name lines has to be known first;
    // a name wider than the text box counts as two.
    const bool twoLines = fm.horizontalAdvance(node_->name) > text.width();
    const double nameHeight = fm.lineSpacing() * (twoLines ? 2 : 1);
    // The 18 is the caption's 16 plus the gap of 2 above it. In a card 84 high the text box is 56;
    // with a line spacing of 20, a one-line name starts at 14 + (56 - 20 - 18) / 2 = 23.
    const double top = text.top() + (text.height() - nameHeight - 18) / 2;
    drawWrapped(p, QRectF(text.left(), top, text.width(), nameHeight), node_->name, 2);
    p.setFont(V2ThemeText::font(V2TextStyle::caption));
    p.setPen(c.mutedText);
    p.drawText(QRectF(text.left(), top + nameHeight + 2, text.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
               countText(*node_));
}

// ---- MenuDishCard ----

MenuDishCard::MenuDishCard(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kMenuLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this]() {
        // Set before the signal goes out, so that the release that follows is recognised as the
        // end of a long press and not as a tap.
        longPressFired_ = true;
        setDown(false);
        Q_EMIT longPressed();
    });
}

// Takes the state given by the view's stateFor_. Neither stopListed nor disabled disables the
// button itself: they change the look and the cursor, and clicked is still emitted for such a
// card.
void MenuDishCard::setState(const DishCardState& state)
{
    if (state.sameLook(state_)) return;
    // Has to be read before state_ is overwritten, or the two nodes would always be equal.
    const bool nodeChanged = state.node != state_.node;
    state_ = state;
    if (nodeChanged) {
        // A pooled card can be given another dish while it is pressed; a timer left running would
        // report the long press for the new dish.
        longPress_.stop();
        const QString name = state.node ? state.node->name : QString();
        setObjectName(state.node ? QStringLiteral("menu_dish_%1").arg(state.node->guid) : QString());
        setText(name);
        setAccessibleName(name);
        setToolTip(name);
    }
    setCursor(state.stopListed || state.disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // The stop-list mark wins over the limit text when a dish has both.
    setAccessibleDescription(state.stopListed ? QStringLiteral("Стоп-лист")
                                              : (state.limitText.isEmpty() ? QString() : state.limitText));
    update();
}

void MenuDishCard::mousePressEvent(QMouseEvent* event)
{
    // Clears a mark left by an earlier long press whose release did not reach this card.
    longPressFired_ = false;
    // Only the left button starts the timer; a secondary click reports through contextMenuEvent
    // instead.
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position();
        longPress_.start();
    }
    QAbstractButton::mousePressEvent(event);
}

void MenuDishCard::mouseMoveEvent(QMouseEvent* event)
{
    // A pointer that drifts is no longer holding still: 7 across and 6 down make 13, over the
    // limit of 12, and stop the timer. The press itself goes on and can still end as a tap.
    if (longPress_.isActive() && (event->position() - pressAt_).manhattanLength() > 12) longPress_.stop();
    QAbstractButton::mouseMoveEvent(event);
}

void MenuDishCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped first, so a short press cannot turn into a long one after the button is up.
    longPress_.stop();
    if (longPressFired_) {
        // The press became a long press: it is not a tap as well.
        longPressFired_ = false;
        setDown(false);
        // The base handler is skipped on this path, and it is the one that would emit clicked.
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void MenuDishCard::contextMenuEvent(QContextMenuEvent* event)
{
    // Without this, a left press still being timed could emit longPressed a second time.
    longPress_.stop();
    event->accept();
    Q_EMIT longPressed();
}

void MenuDishCard::paintEvent(QPaintEvent*)
{
    if (!state_.node) return;
    const auto& c = v2Colors();
    const MenuItem& node = *state_.node;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (state_.disabled) p.setOpacity(kDisabledOpacity);

    // The hover frame is left out for a stop-listed dish. The branches below then override the
    // colour, the stop-list before the limit, so a dish with both marks gets the error frame.
    QColor frame = underMouse() && !state_.stopListed ? c.strongBorder : c.border;
    double frameWidth = 1;
    if (state_.stopListed) {
        frame = c.error;
        frameWidth = 1.5;
    } else if (state_.limited) {
        frame = c.success;
        frameWidth = 2.5;
    }
    // The inset follows the pen: the 2.5 frame of a limited dish moves the outline in by 1.25, so
    // the stroke is not cut off at the widget's edge.
    const double inset = frameWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath outline;
    outline.addRoundedRect(box, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? c.mutedSurface : c.surface);
    p.drawPath(outline);

    // The photo area at aspect 1.6, clipped to the card's rounded top.
    const double photoHeight = box.width() / 1.6;
    const QRectF photoBox(box.left(), box.top(), box.width(), photoHeight);
    // Saved so that restore() can drop the clip again; the name, the price and the frame are drawn
    // outside the photo area and would otherwise vanish.
    p.save();
    QPainterPath clip;
    clip.addRect(photoBox);
    // The intersection is rounded at the top, where it follows the outline, and square at the
    // bottom, where the text part begins.
    p.setClipPath(outline.intersected(clip));
    if (state_.stopListed) {
        p.fillRect(photoBox, c.errorSoft);
        // The glyph shrinks with narrow cards: a photo height of 100 gives 42, capped to 40, while
        // a height of 75 gives 31.5.
        const double g = std::min(40.0, photoHeight * 0.42);
        paintMenuGlyph(p, MenuGlyph::blocked,
                       QRectF(photoBox.center().x() - g / 2, photoBox.center().y() - g / 2, g, g), c.error);
    } else if (!state_.photo.isNull()) {
        // Scales the photo to cover the box, keeping its proportions, and leaves the overflow to
        // the clip. A square photo in a 160 by 100 box becomes 160 by 160 and loses 30 at the top
        // and at the bottom.
        const QSizeF scaled = QSizeF(state_.photo.size()).scaled(photoBox.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(photoBox.center().x() - scaled.width() / 2, photoBox.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawPixmap(target, state_.photo, QRectF(state_.photo.rect()));
    } else {
        p.fillRect(photoBox, c.mutedSurface);
        const double g = std::min(36.0, photoHeight * 0.4);
        paintMenuGlyph(p, MenuGlyph::dish, QRectF(photoBox.center().x() - g / 2, photoBox.center().y() - g / 2, g, g),
                       c.faintText);
    }
    p.restore();

    // Name on two lines, then the price and the limit.
    const double pad = 10;
    p.setPen(c.text);
    p.setFont(weighted(V2TextStyle::caption, QFont::DemiBold));
    const QFontMetricsF nameMetrics(p.font());
    drawWrapped(p,
                QRectF(box.left() + pad, photoBox.bottom() + 7, box.width() - 2 * pad, nameMetrics.lineSpacing() * 2),
                node.name, 2);
    // Measured up from the card's bottom, not down from the name, so prices line up across a row
    // whether names take one line or two.
    const QRectF bottom(box.left() + pad, box.bottom() - 24, box.width() - 2 * pad, 18);
    p.setFont(weighted(V2TextStyle::caption, QFont::Bold));
    p.setPen(state_.stopListed ? c.mutedText : c.text);
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, menu_format::price(node.price));
    if (!state_.limitText.isEmpty()) {
        p.setPen(c.success);
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, state_.limitText);
    }

    p.setOpacity(state_.disabled ? kDisabledOpacity : 1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(frame, frameWidth));
    // The frame comes last, so the photo and the fill do not cover its inner half.
    p.drawPath(outline);
}

// ---- MenuCatalogView ----

MenuCatalogView::MenuCatalogView(StateFor stateFor, QWidget* parent)
    : QScrollArea(parent), stateFor_(std::move(stateFor))
{
    setObjectName(QStringLiteral("menu_catalog"));
    // A tap on a card leaves the keyboard where it was: typing goes on refining a search.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The canvas is sized by computeGeometry, so the scroll area must not stretch it to the
    // viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    useSlimScrollBar(verticalScrollBar());
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("menu_catalog_canvas"));
    canvas_->setAutoFillBackground(false);
    // The scroll area takes ownership of the canvas here, and the labels and pooled cards are the
    // canvas's children, so none of them is deleted by hand.
    setWidget(canvas_);

    auto makeTitle = [this](const QString& text, const QString& name) {
        auto* label = new QLabel(text, canvas_);
        label->setObjectName(name);
        QFont f = V2ThemeText::font(V2TextStyle::sectionHeader);
        label->setFont(f);
        label->hide();
        return label;
    };
    folderTitle_ = makeTitle(QStringLiteral("Папки"), QStringLiteral("menu_section_folders"));
    dishTitle_ = makeTitle(QStringLiteral("Страви"), QStringLiteral("menu_section_dishes"));
    empty_ = new QLabel(canvas_);
    empty_->setObjectName(QStringLiteral("menu_empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setFont(V2ThemeText::font(V2TextStyle::body));
    empty_->hide();

    // The viewport can change width while the view keeps its size, as when the scroll bar comes or
    // goes, and the columns depend on that width.
    viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Records the offset on a scroll, except while setContent is setting the bar itself.
        if (holder_ && !restoring_) holder_->offset = value;
        layoutCards();
    });
}

// Only stores the holder and does not scroll, so it has to be set before a setContent that is to
// keep the offset. Null is allowed: nothing is recorded then, and keepOffset starts at the top.
void MenuCatalogView::setPositionHolder(std::shared_ptr<MenuScrollPosition> holder)
{
    holder_ = std::move(holder);
}

void MenuCatalogView::setContent(QList<const MenuItem*> folders, QList<const MenuItem*> dishes,
                                 const QString& emptyText, bool keepOffset)
{
    folders_ = std::move(folders);
    dishes_ = std::move(dishes);
    empty_->setText(emptyText);
    // Goes before setValue, which clamps to the range that is set in here.
    computeGeometry();
    // With a kept offset of 900 and a range of 600 the bar stops at 600; the flag keeps that
    // clamped value from being written over the holder's 900.
    restoring_ = true;
    verticalScrollBar()->setValue(keepOffset && holder_ ? holder_->offset : 0);
    restoring_ = false;
    if (holder_ && !keepOffset) holder_->offset = verticalScrollBar()->value();
    // Needed even after setValue: a bar that already stood at this value emits no valueChanged,
    // and the new nodes would get no cards.
    layoutCards();
}

// Enough for new marks or photos, since layoutCards asks stateFor_ again for each dish near the
// view, and cards whose look is the same skip the repaint. Card positions are not recomputed.
void MenuCatalogView::refreshCards()
{
    layoutCards();
}

// The label keeps its text even when there are cards, so its visibility decides. It is asked
// relative to the canvas, which gives the right answer even before the window is shown.
QString MenuCatalogView::emptyText() const
{
    return empty_->isVisibleTo(canvas_) ? empty_->text() : QString();
}

QList<MenuFolderCard*> MenuCatalogView::shownFolderCards() const
{
    QList<MenuFolderCard*> out;
    for (MenuFolderCard* card : folderPool_) {
        if (card->node() && !card->isHidden()) out.append(card);
    }
    return out;
}

QList<MenuDishCard*> MenuCatalogView::shownDishCards() const
{
    QList<MenuDishCard*> out;
    for (MenuDishCard* card : dishPool_) {
        if (card->node() && !card->isHidden()) out.append(card);
    }
    return out;
}

// Works from g_, so it follows the latest setContent or resize; an index outside the list is
// ignored. With 3 columns, index 7 is in row 2. Aiming at the card's middle with half its height
// plus the gap as margin brings in the whole card, where the viewport is tall enough.
void MenuCatalogView::revealDish(qsizetype index)
{
    if (index < 0 || index >= dishes_.size()) return;
    const int row = int(index / g_.dishColumns);
    const int y = g_.dishTop + row * (g_.dishHeight + g_.gap);
    ensureVisible(0, y + g_.dishHeight / 2, 0, g_.dishHeight / 2 + g_.gap);
}

void MenuCatalogView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    computeGeometry();
    layoutCards();
}

bool MenuCatalogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize) {
        computeGeometry();
        layoutCards();
    }
    return QScrollArea::eventFilter(watched, event);
}

// Places both sections from the top down, with y as the running position. With a viewport 400
// wide, avail is 400 - 32 = 368, and two columns are (368 - 12) / 2 = 178 wide each.
void MenuCatalogView::computeGeometry()
{
    // Starts from the defaults, so a section that has become empty gets its title position of -1
    // back, which layoutCards reads as hidden.
    Geometry g;
    g.width = viewport()->width();
    const int avail = std::max(1, g.width - 2 * g.margin);
    int y = 10;
    if (!folders_.isEmpty()) {
        g.folderTitleY = y;
        y += kSectionTitleHeight;
        g.folderColumns = menu_format::folderColumns(avail);
        g.folderWidth = std::max(1, (avail - (g.folderColumns - 1) * g.gap) / g.folderColumns);
        g.folderTop = y;
        // Rounds up: 5 folders in 2 columns give (5 + 1) / 2 = 3 rows. Their height below is 3 *
        // 84 + 2 * 12, plus the section gap of 14.
        const int rows = int((folders_.size() + g.folderColumns - 1) / g.folderColumns);
        y += rows * kFolderHeight + (rows - 1) * g.gap + kSectionGap;
    }
    if (!dishes_.isEmpty()) {
        g.dishTitleY = y;
        y += kSectionTitleHeight;
        g.dishColumns = menu_format::dishColumns(avail);
        g.dishWidth = std::max(1, (avail - (g.dishColumns - 1) * g.gap) / g.dishColumns);
        g.dishHeight = menu_format::dishCardHeight(g.dishWidth);
        g.dishTop = y;
        const int rows = int((dishes_.size() + g.dishColumns - 1) / g.dishColumns);
        y += rows * g.dishHeight + (rows - 1) * g.gap;
    }
    // With no nodes the canvas just fills the viewport, so the empty message does not scroll;
    // otherwise 24 is left free under the last row.
    g.height = folders_.isEmpty() && dishes_.isEmpty() ? viewport()->height() : y + 24;
    // Stored before the canvas and the range change: either can move the scroll bar, whose
    // valueChanged runs layoutCards at once on g_.
    g_ = g;
    canvas_->resize(g.width, std::max(g.height, 1));
    // The scroll area learns the new height from a resize event, which a hidden canvas gets only
    // when shown: the range is set here so that a kept offset can be restored at once.
    verticalScrollBar()->setRange(0, std::max(0, g.height - viewport()->height()));
}

// Grows the pool until it holds card i; the pool does not shrink, so its size follows the largest
// number of cards needed at once.
MenuFolderCard* MenuCatalogView::folderCard(std::size_t i)
{
    while (folderPool_.size() <= i) {
        auto* card = new MenuFolderCard(canvas_);
        // The node is read at click time, not captured, because the same card shows different
        // folders as the view scrolls.
        connect(card, &QAbstractButton::clicked, this, [this, card]() {
            if (card->node()) Q_EMIT folderTapped(card->node());
        });
        folderPool_.push_back(card);
    }
    return folderPool_[i];
}

// Works as folderCard does, with the long press passed on as well; signals from a card that has
// been released are dropped.
MenuDishCard* MenuCatalogView::dishCard(std::size_t i)
{
    while (dishPool_.size() <= i) {
        auto* card = new MenuDishCard(canvas_);
        connect(card, &QAbstractButton::clicked, this, [this, card]() {
            if (card->node()) Q_EMIT dishTapped(card->node());
        });
        connect(card, &MenuDishCard::longPressed, this, [this, card]() {
            if (card->node()) Q_EMIT dishLongPressed(card->node());
        });
        dishPool_.push_back(card);
    }
    return dishPool_[i];
}

// Binds pool cards in order to the rows between top and bottom, then releases the rest. It runs on
// each scroll step, so it relies on setNode and setState returning early for cards that do not
// change.
void MenuCatalogView::layoutCards()
{
    const auto& c = v2Colors();
    const bool nothing = folders_.isEmpty() && dishes_.isEmpty();
    empty_->setVisible(nothing);
    if (nothing) {
        // The colour is taken from the theme again on each layout, not just once in the
        // constructor.
        QPalette pal = empty_->palette();
        pal.setColor(QPalette::WindowText, c.mutedText);
        empty_->setPalette(pal);
        empty_->setGeometry(g_.margin, 0, std::max(1, g_.width - 2 * g_.margin),
                            std::max(120, viewport()->height() / 2));
    }
    for (QLabel* title : {folderTitle_, dishTitle_}) {
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, c.mutedText);
        title->setPalette(pal);
    }
    folderTitle_->setVisible(g_.folderTitleY >= 0);
    if (g_.folderTitleY >= 0) folderTitle_->setGeometry(g_.margin, g_.folderTitleY, g_.width - 2 * g_.margin, 28);
    dishTitle_->setVisible(g_.dishTitleY >= 0);
    if (g_.dishTitleY >= 0) dishTitle_->setGeometry(g_.margin, g_.dishTitleY, g_.width - 2 * g_.margin, 28);

    // At offset 1000 in a viewport 600 high, cards are made for 760 to 1840.
    const int top = verticalScrollBar()->value() - kOverscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + kOverscan;

    // Folders in view.
    std::size_t used = 0;
    if (!folders_.isEmpty()) {
        const int pitch = kFolderHeight + g_.gap;
        // With top 760, folderTop 44 and a pitch of 96 this is 716 / 96 = row 7. Above the section
        // the result is negative and is raised to row 0.
        const int firstRow = std::max(0, (top - g_.folderTop) / pitch);
        // The -1 makes the loop empty when the section starts well below the view. A last row past
        // the end of the list is harmless, as the index check breaks out.
        const int lastRow = std::max(-1, (bottom - g_.folderTop) / pitch);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = 0; col < g_.folderColumns; ++col) {
                const qsizetype i = qsizetype(row) * g_.folderColumns + col;
                if (i >= folders_.size()) break;
                // Cards are taken by their order in view, not by node index, so a card may get
                // another node when the first row changes.
                MenuFolderCard* card = folderCard(used++);
                card->setNode(folders_.at(i));
                card->setGeometry(g_.margin + col * (g_.folderWidth + g_.gap), g_.folderTop + row * pitch,
                                  g_.folderWidth, kFolderHeight);
                card->show();
            }
        }
    }
    for (std::size_t k = used; k < folderPool_.size(); ++k) {
        folderPool_[k]->hide();
        // Dropping the node leaves no pointer to an old menu in a spare card.
        folderPool_[k]->setNode(nullptr);
    }

    used = 0;
    if (!dishes_.isEmpty()) {
        const int pitch = g_.dishHeight + g_.gap;
        const int firstRow = std::max(0, (top - g_.dishTop) / pitch);
        // Matters most under a long folder section: with dishTop 3000, bottom 1840 and a pitch of
        // 250 the quotient is -4, so no dish cards are made.
        const int lastRow = std::max(-1, (bottom - g_.dishTop) / pitch);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = 0; col < g_.dishColumns; ++col) {
                const qsizetype i = qsizetype(row) * g_.dishColumns + col;
                if (i >= dishes_.size()) break;
                MenuDishCard* card = dishCard(used++);
                // Called for each dish near the view at each scroll step, so stateFor_ has to be
                // quick, and it must not be an empty function once there are dishes.
                card->setState(stateFor_(dishes_.at(i)));
                card->setGeometry(g_.margin + col * (g_.dishWidth + g_.gap), g_.dishTop + row * pitch, g_.dishWidth,
                                  g_.dishHeight);
                card->show();
            }
        }
    }
    for (std::size_t k = used; k < dishPool_.size(); ++k) {
        dishPool_[k]->hide();
        // The empty state also stops a long-press timer still running, because the node changes to
        // null.
        dishPool_[k]->setState(DishCardState{});
    }
}

} // namespace zarn
