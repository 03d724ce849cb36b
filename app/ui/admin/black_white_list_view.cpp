/*
 * Draws a restriction list as a column of cards with a search field, a thin progress bar under the
 * header and an add button at the bottom. render() is the one entry for state: it stores what it
 * is given, filters it by the search text, picks the cards, the empty state or the "nothing found"
 * line, and rebuilds the cards only when they would differ. Typing in the search field calls
 * render() again with the stored state. User actions leave as signals, with a card's manage
 * request passed on through the view, so nothing here changes the list.
 */
#include "ui/admin/black_white_list_view.h"

#include "ui/admin/admin_widgets.h"
#include "ui/admin/restriction_list_rules.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace zarn {

namespace {

bool isBlack(NomenclatureRestrictionList kind)
{
    return kind == NomenclatureRestrictionList::black;
}

} // namespace

// ---- ThinProgressBar ----

ThinProgressBar::ThinProgressBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("restriction_progress"));
    // The height is fixed and the widget stays in the layout when idle, so the content below does
    // not jump by 3 pixels as work starts and ends.
    setFixedHeight(3);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThinProgressBar::setRunning(bool running)
{
    // A repeated start must stop here: a second startTimer() would overwrite timer_, and the first
    // timer could no longer be killed.
    if (running == isRunning()) return;
    if (running) {
        timer_ = startTimer(16);
    } else {
        killTimer(timer_);
        timer_ = 0;
    }
    // Also needed on stopping: paintEvent() then draws nothing, which wipes the last segment off.
    update();
}

void ThinProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_) return QWidget::timerEvent(event);
    // 120 steps of 16 ms make one sweep last about 1.9 seconds.
    phase_ = (phase_ + 1) % 120;
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent*)
{
    if (!isRunning()) return;
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.mutedSurface);
    // A segment a third of the width sweeping across.
    const double w = width() / 3.0;
    // Runs from fully outside the left edge to the right edge. At a width of 300 the segment is
    // 100 wide: phase 0 puts it at -100, phase 30 at 0, phase 60 at 100 and phase 119 at about
    // 297, so the jump back to phase 0 is hardly seen.
    const double x = (phase_ / 120.0) * (width() + w) - w;
    p.fillRect(QRectF(x, 0, w, height()), c.selection);
}

// ---- RestrictionEntryCard ----

RestrictionEntryCard::RestrictionEntryCard(const WhiteBlackListItem& entry, NomenclatureRestrictionList kind,
                                           bool canManage, QWidget* parent)
    : QWidget(parent), entry_(entry), kind_(kind)
{
    setObjectName(QStringLiteral("restriction_entry_%1").arg(entry.id));
    setAccessibleName(entry.name);
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the text clear of the round tile that paintEvent() draws by hand: the
    // tile ends at 14 + 36 = 50, which leaves 14 pixels before the name. Change the two together.
    row->setContentsMargins(64, 10, 12, 10);
    row->setSpacing(12);
    auto* name = new RoleLabel(
        entry.name, V2TextStyle::itemName, []() { return v2Colors().text; }, this);
    name->setObjectName(QStringLiteral("restriction_entry_name"));
    name->setWordWrap(true);
    // Two lines at most; a longer name is cut and shown whole in the tooltip.
    const QFontMetrics fm(name->font());
    name->setMaximumHeight(fm.lineSpacing() * 2 + 2);
    name->setToolTip(entry.name);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    // Quantities belong to the white list; a stop-list card has no badge.
    if (!isBlack(kind)) {
        auto* badge =
            new V2Badge(restriction_rules::formatRestrictionQuantity(entry.quantity), V2Badge::Kind::success, this);
        badge->setObjectName(QStringLiteral("restriction_entry_quantity"));
        badge->setAccessibleName(
            QStringLiteral("Кількість: %1").arg(restriction_rules::formatRestrictionQuantity(entry.quantity)));
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Without the right to manage, the button is not created at all and manage_ keeps its initial
    // value, so users of manageButton() must test it first.
    if (canManage) {
        manage_ = new V2SecondaryButton(QStringLiteral("Редагувати"), V2ButtonSize::compact, this);
        manage_->setObjectName(QStringLiteral("restriction_manage_%1").arg(entry.id));
        manage_->setAccessibleName(QStringLiteral("Редагувати: %1").arg(entry.name));
        manage_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Room for the label plus 40 pixels, measured with the button's own font: a label 70 wide
        // gives a minimum of 110.
        manage_->setMinimumWidth(manage_->fontMetrics().horizontalAdvance(manage_->text()) + 40);
        // The button goes along with the id so that the receiver can place a menu next to it.
        connect(manage_, &QAbstractButton::clicked, this, [this]() { Q_EMIT manageRequested(entry_.id, manage_); });
        row->addWidget(manage_, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(68);
}

void RestrictionEntryCard::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    // Moved in by half a pixel so that the border, one pixel wide, falls on whole pixels and is
    // not cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // Centred on the actual height, which grows when the name takes two lines: at the minimum of
    // 68 the tile starts at 34 - 18 = 16.
    const QRectF tile(14, height() / 2.0 - 18, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(isBlack(kind_) ? c.errorSoft : c.successSoft);
    p.drawEllipse(tile);
    paintAdminGlyph(p, isBlack(kind_) ? AdminGlyph::block : AdminGlyph::check, tile.adjusted(8, 8, -8, -8),
                    isBlack(kind_) ? c.error : c.success);
}

// ---- RestrictionEmptyState ----

RestrictionEmptyState::RestrictionEmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("restriction_empty"));
    auto* column = new QVBoxLayout(this);
    // The top margin leaves room for the painted circle: it covers 24 to 96, so the title begins
    // 16 pixels under it.
    column->setContentsMargins(24, 112, 24, 24);
    column->setSpacing(6);
    title_ = new RoleLabel(
        QString(), V2TextStyle::sheetTitle, []() { return v2Colors().text; }, this);
    title_->setObjectName(QStringLiteral("restriction_empty_title"));
    title_->setAlignment(Qt::AlignCenter);
    text_ = new RoleLabel(
        QString(), V2TextStyle::body, []() { return v2Colors().mutedText; }, this);
    text_->setObjectName(QStringLiteral("restriction_empty_text"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(text_);
    column->addStretch(1);
}

void RestrictionEmptyState::setContent(NomenclatureRestrictionList kind, const QString& title, const QString& text)
{
    kind_ = kind;
    title_->setText(title);
    text_->setText(text);
    // The labels repaint themselves when their text changes, but the circle's colour and glyph
    // depend on kind_ and are painted by this widget.
    update();
}

QString RestrictionEmptyState::title() const
{
    return title_->text();
}

void RestrictionEmptyState::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(width() / 2.0 - 36, 24, 72, 72);
    p.setPen(Qt::NoPen);
    p.setBrush(isBlack(kind_) ? c.errorSoft : c.successSoft);
    p.drawEllipse(circle);
    paintAdminGlyph(p, isBlack(kind_) ? AdminGlyph::block : AdminGlyph::check, circle.adjusted(20, 20, -20, -20),
                    isBlack(kind_) ? c.error : c.success);
}

// ---- BlackWhiteListView ----

BlackWhiteListView::BlackWhiteListView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BlackWhiteListView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new V2Header(QString(), this);
    header_->setBackAction([this]() { Q_EMIT backRequested(); });
    page->addWidget(header_);
    progress_ = new ThinProgressBar(this);
    page->addWidget(progress_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("restriction_scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBar(scroll_->verticalScrollBar());
    page->addWidget(scroll_, 1);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 12, 16, 24);
    column_ = new QWidget(canvas);
    column_->setMaximumWidth(kMaxContentWidth);
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum; what is left over is then shared by the sides, which keeps it centred.
    // The add button in the bottom bar uses the same proportions and so lines up with the cards.
    centre->addWidget(column_, 100);
    centre->addStretch(1);
    scroll_->setWidget(canvas);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    search_ = new V2SearchInput(QStringLiteral("Пошук по назві…"), column_);
    search_->setObjectName(QStringLiteral("restriction_search"));
    search_->lineEdit()->setObjectName(QStringLiteral("restriction_search_field"));
    search_->lineEdit()->setAccessibleName(QStringLiteral("Пошук по назві"));
    column->addWidget(search_);
    list_ = new QWidget(column_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    column->addWidget(list_);
    nothingFound_ = new RoleLabel(
        QStringLiteral("Нічого не знайдено"), V2TextStyle::body, []() { return v2Colors().mutedText; }, column_);
    nothingFound_->setObjectName(QStringLiteral("restriction_nothing_found"));
    nothingFound_->setAlignment(Qt::AlignCenter);
    nothingFound_->setContentsMargins(0, 32, 0, 0);
    column->addWidget(nothingFound_);
    empty_ = new RestrictionEmptyState(column_);
    column->addWidget(empty_);
    column->addStretch(1);

    bottomBar_ = new QWidget(this);
    bottomBar_->setObjectName(QStringLiteral("restriction_bottom_bar"));
    auto* bar = new QHBoxLayout(bottomBar_);
    bar->setContentsMargins(16, 12, 16, 16);
    add_ = new V2PrimaryButton(QStringLiteral("Додати позицію"), V2ButtonSize::large, bottomBar_);
    add_->setObjectName(QStringLiteral("restriction_add"));
    add_->setIcon(V2Icon::plus);
    add_->setMaximumWidth(kMaxContentWidth);
    bar->addStretch(1);
    bar->addWidget(add_, 100);
    bar->addStretch(1);
    page->addWidget(bottomBar_);

    connect(add_, &QAbstractButton::clicked, this, &BlackWhiteListView::addRequested);
    // The stored state is passed back unchanged, so the filtered list is what may differ and the
    // cards are rebuilt only if it does.
    connect(search_, &V2TextField::textChanged, this, [this]() { render(kind_, entries_, canManage_, busy_); });
}

QString BlackWhiteListView::searchText() const
{
    return search_->text();
}

void BlackWhiteListView::clearSearch()
{
    search_->setText(QString());
}

bool BlackWhiteListView::isShowingEmptyState() const
{
    // Asks whether the widget was hidden explicitly. isVisible() would also be false whenever the
    // view itself is not on screen.
    return !empty_->isHidden();
}

bool BlackWhiteListView::isShowingNothingFound() const
{
    return !nothingFound_->isHidden();
}

void BlackWhiteListView::render(NomenclatureRestrictionList kind, const QList<WhiteBlackListItem>& entries,
                                bool canManage, bool busy)
{
    // Has to be worked out before the members are overwritten below. A change of busy alone does
    // not count: it switches the buttons and leaves the cards standing.
    const bool rebuild = kind != kind_ || entries != entries_ || canManage != canManage_;
    if (kind != kind_) {
        // A search typed for one list is dropped when the kind changes. The signal is blocked
        // because the handler would otherwise call render() from inside this one, with the old
        // kind and entries still stored.
        QSignalBlocker quiet(search_);
        search_->setText(QString());
    }
    kind_ = kind;
    entries_ = entries;
    canManage_ = canManage;
    busy_ = busy;
    header_->setTitle(isBlack(kind) ? QStringLiteral("Чорний список") : QStringLiteral("Білий список"));
    progress_->setRunning(busy);
    bottomBar_->setVisible(canManage);
    add_->setEnabled(!busy);

    // The empty state needs a blank search as well as no entries. If the last entry goes while a
    // search is typed, the field stays visible so that it can be cleared, and "nothing found" is
    // shown instead. Spaces alone count as blank.
    const bool emptyList = entries.isEmpty() && search_->text().trimmed().isEmpty();
    empty_->setVisible(emptyList);
    search_->setVisible(!emptyList);
    if (emptyList) {
        empty_->setContent(
            kind, isBlack(kind) ? QStringLiteral("Чорний список порожній") : QStringLiteral("Білий список порожній"),
            isBlack(kind) ? QStringLiteral("Заборонених позицій немає.")
                          : QStringLiteral("Дозволені позиції ще не додані."));
    }
    const QList<WhiteBlackListItem> shown = restriction_rules::filterEntries(entries, search_->text());
    nothingFound_->setVisible(!emptyList && shown.isEmpty());
    // The second test catches a new search text, where the entries are the same but the filtered
    // list is not.
    if (rebuild || shown != shown_) rebuildCards(shown, canManage);
    // Runs after the rebuild because new cards come with their buttons enabled; a rebuild during a
    // running operation would otherwise offer them for use.
    for (RestrictionEntryCard* card : cards_) {
        if (card->manageButton()) card->manageButton()->setEnabled(!busy);
    }
}

void BlackWhiteListView::rebuildCards(const QList<WhiteBlackListItem>& shown, bool canManage)
{
    for (RestrictionEntryCard* card : cards_) {
        // Hidden at once so that the old cards give up their place in the layout to the new ones,
        // and deleted later because the rebuild may have been started from a signal of a button on
        // one of them.
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    shown_ = shown;
    for (const WhiteBlackListItem& entry : shown) {
        // Reads kind_ from the view, so render() has to store the new kind before it calls this
        // method.
        auto* card = new RestrictionEntryCard(entry, kind_, canManage, list_);
        connect(card, &RestrictionEntryCard::manageRequested, this, &BlackWhiteListView::manageRequested);
        listLayout_->addWidget(card);
        cards_.append(card);
    }
    list_->setVisible(!cards_.isEmpty());
}

} // namespace zarn
