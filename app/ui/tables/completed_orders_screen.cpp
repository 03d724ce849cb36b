/*
 * Shows the paid orders of the current cash shift as cards grouped by payment type, with payment
 * chips and a three-way search above them. reload() starts the coroutine load(), which fills all_;
 * render() then redraws the header, the chips and the list. Chip clicks, typing and mode changes
 * go straight to renderList(), which derives shown_ from all_, selected_, query_ and mode_ and
 * picks the page to show. Loads are numbered with generation_, so a late answer cannot overwrite a
 * newer one. A clicked card runs open(), which finds the order's details, hands them to
 * OrderSession and then pushes the order route.
 */
#include "ui/tables/completed_orders_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/order_session.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"
#include "ui/tables/tables_dialogs.h"
#include "ui/tables/titled_header.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarn {

namespace {

const QString kRetryLine = QStringLiteral("Перевірте з’єднання та спробуйте ще раз");

// The switch has no default label, so a compiler that checks enum switches can point at a mode
// added without a hint. The return after it covers a value outside the enumerators.
QString hint(CompletedOrdersSearchMode mode)
{
    switch (mode) {
    case CompletedOrdersSearchMode::table:
        return QStringLiteral("Номер столу");
    case CompletedOrdersSearchMode::number:
        return QStringLiteral("Документ / чек");
    case CompletedOrdersSearchMode::sum:
        return QStringLiteral("Сума від…");
    }
    return QString();
}

// Chips and section headings both take their label from here, so a payment type without a name
// reads the same in both places.
QString nameOrUntitled(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("Без назви") : name;
}

// The shift total beside the title.
class TotalPill : public QLabel
{
public:
    explicit TotalPill(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("completed_total"));
        setAlignment(Qt::AlignCenter);
        setFont(V2ThemeText::font(V2TextStyle::price));
        setContentsMargins(16, 0, 16, 0);
        setFixedHeight(40);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const auto& c = v2Colors();
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own, because
            // Qt does not allow two active painters on one widget. The radius is half the height,
            // so with the fixed 40 px the ends are half circles of 20.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.successSoft);
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        // The colour is read from v2Colors() at each paint rather than once in the constructor, so
        // a changed palette shows with the next repaint.
        setLabelColor(this, c.success);
        QLabel::paintEvent(event);
    }
};

// A square action with a pictogram of this screen's own set (reload).
class PictogramButton : public QAbstractButton
{
public:
    PictogramButton(Pictogram pictogram, const QString& label, QWidget* parent)
        : QAbstractButton(parent), pictogram_(pictogram)
    {
        // The button draws no text, so the label reaches the user as the tooltip and through the
        // accessible name.
        setToolTip(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kV2TouchTarget, kV2TouchTarget);
        // WA_Hover makes Qt repaint the button when the pointer enters or leaves; the underMouse()
        // highlight in paintEvent() relies on that.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.mutedSurface);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        }
        paintPictogram(p, pictogram_, QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24),
                       isEnabled() ? c.icon : c.disabledText);
    }

private:
    Pictogram pictogram_;
};

// One segment of the search mode switch: an icon (or the hryvnia sign), the mode's name as its
// accessible name and tooltip.
class ModeSegment : public QAbstractButton
{
public:
    ModeSegment(CompletedOrdersSearchMode mode, const QString& label, QWidget* parent)
        : QAbstractButton(parent), mode_(mode)
    {
        // Being checkable is only half of the switch: the exclusive modeGroup_ of the screen is
        // what unchecks the other segments.
        setCheckable(true);
        setToolTip(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(52, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 52×44 segment less 3 px on each side leaves a 46×38 box, and the 22 px glyph is
        // centred in it.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (isChecked()) {
            p.setPen(QPen(c.border, 1));
            p.setBrush(c.surface);
            p.drawRoundedRect(box, 10, 10);
        }
        const QColor ink = isChecked() ? c.selection : c.mutedText;
        const QRectF glyph(box.center().x() - 11, box.center().y() - 11, 22, 22);
        switch (mode_) {
        case CompletedOrdersSearchMode::table:
            paintV2Icon(p, V2Icon::table, glyph, ink);
            break;
        case CompletedOrdersSearchMode::number:
            paintPictogram(p, Pictogram::receipt, glyph, ink);
            break;
        case CompletedOrdersSearchMode::sum: {
            QFont f = V2ThemeText::font(V2TextStyle::itemName);
            f.setPixelSize(20);
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("₴"));
            break;
        }
        }
    }

private:
    CompletedOrdersSearchMode mode_;
};

// Paints just the rounded trough behind the mode segments; the checked segment draws its raised
// box on top of it.
class SegmentTrack : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(v2Colors().mutedSurface);
        p.drawRoundedRect(QRectF(rect()), 13, 13);
    }
};

// The name of a payment group with its count and total, above its cards.
class SectionHeader : public QWidget
{
public:
    SectionHeader(const QString& title, int count, qint64 totalKopecks, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 14, 4, 2);
        title_ = new QLabel(QStringLiteral("%1 · %2").arg(title).arg(count), this);
        title_->setObjectName(QStringLiteral("completed_section_title"));
        title_->setFont(V2ThemeText::font(V2TextStyle::sectionHeader));
        // The stretch of 1 gives the title the free width and so pushes the total to the right
        // edge.
        row->addWidget(title_, 1);
        total_ = new QLabel(formatCompletedKopecks(totalKopecks) + QStringLiteral(" ₴"), this);
        total_->setObjectName(QStringLiteral("completed_section_total"));
        total_->setFont(V2ThemeText::font(V2TextStyle::caption));
        row->addWidget(total_);
    }

protected:
    // Draws nothing itself. It refreshes the colours of the two labels, which are child widgets
    // and so are painted after their parent.
    void paintEvent(QPaintEvent*) override
    {
        setLabelColor(title_, v2Colors().mutedText);
        setLabelColor(total_, v2Colors().mutedText);
    }

private:
    QLabel* title_ = nullptr;
    QLabel* total_ = nullptr;
};

// Numbers that are absent or blank are left out. With " 15 " and 7 the line is "док. № 15 · чек
// ККМ № 7"; with neither it is empty, which tells the card to use its two-line layout.
QString receiptLine(const Order& order)
{
    QStringList parts;
    if (order.receiptNumber && !order.receiptNumber->trimmed().isEmpty())
        parts.append(QStringLiteral("док. № %1").arg(order.receiptNumber->trimmed()));
    if (order.receiptNumberKkm && !order.receiptNumberKkm->trimmed().isEmpty())
        parts.append(QStringLiteral("чек ККМ № %1").arg(order.receiptNumberKkm->trimmed()));
    return parts.join(QStringLiteral(" · "));
}

// The table is always named, while the time and the payment appear only when known. A paidAt of
// "2026-05-04T12:30:00" adds "12:30"; text that does not parse as a time is skipped rather than
// shown raw.
QString metaLine(const Order& order)
{
    QStringList parts{QStringLiteral("Стіл %1").arg(order.table)};
    if (order.paidAt) {
        if (const auto paid = parseCompletedTime(*order.paidAt)) parts.append(paid->toString(QStringLiteral("HH:mm")));
    }
    const QString payment = completedPaymentDisplayName(order);
    if (!payment.isEmpty()) parts.append(payment);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// ---- CompletedOrderCard ----

CompletedOrderCard::CompletedOrderCard(const Order& order, QWidget* parent) : QAbstractButton(parent), order_(order)
{
    const QString number =
        order.number && !order.number->trimmed().isEmpty() ? order.number->trimmed() : QStringLiteral("—");
    title_ = QStringLiteral("№ %1").arg(number);
    meta_ = metaLine(order);
    receipt_ = receiptLine(order);
    amount_ = formatCompletedKopecks(completedOrderTotalKopecks(order)) + QStringLiteral(" ₴");
    // completedPaymentKind() returns an optional, and an empty one equals no kind, so an order of
    // unknown payment gets the card pictogram, not the cash one.
    cash_ = completedPaymentKind(order) == CompletedOrdersPaymentFilter::cash;
    setObjectName(QStringLiteral("completed_order_%1").arg(order.id));
    // The text is not drawn by QAbstractButton; paintEvent() draws title_ itself so that it can be
    // shortened to fit.
    setText(title_);
    setAccessibleName(title_);
    setAccessibleDescription(QStringList{meta_, receipt_, amount_}.join(QStringLiteral(", ")));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fixes the height that paintEvent() lays its lines out for, so the sizeHint() height is
    // binding and not just a wish.
    setFixedHeight(sizeHint().height());
}

// The width of 360 is only a preference, since the horizontal policy is Expanding. The height must
// hold the tallest layout: with a receipt line the text ends at 16 + 43 + 18 = 77, leaving 15 px
// of the 92 below it.
QSize CompletedOrderCard::sizeHint() const
{
    return {360, 92};
}

// The hover tint is worked out from underMouse() while painting, so entering and leaving both have
// to ask for a repaint.
void CompletedOrderCard::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void CompletedOrderCard::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void CompletedOrderCard::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the half-pixel inset keeps the 1 px border inside the
    // widget and on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hot = isDown() || (underMouse() && isEnabled());
    p.setPen(QPen(hasFocus() ? c.selection : c.border, hasFocus() ? 1.5 : 1.0));
    p.setBrush(hot ? mixColors(c.surface, c.mutedSurface, 0.6) : c.surface);
    p.drawRoundedRect(box, 18, 18);

    // At the height of 92 the tile spans 16 to 64 across and 22 to 70 down, so the text column
    // starts at 64 + 14 = 78.
    const QRectF tile(16, height() / 2.0 - 24, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(cash_ ? c.successSoft : c.softAccent);
    p.drawRoundedRect(tile, 14, 14);
    const QRectF glyph = tile.adjusted(10, 10, -10, -10);
    if (cash_) {
        paintCashPictogram(p, glyph, c.success, c.successSoft);
    } else {
        paintCardPictogram(p, glyph, c.selection, c.softAccent);
    }

    const QFont amountFont = V2ThemeText::font(V2TextStyle::price);
    // The amount is measured first because it is never shortened; the title, meta and receipt
    // lines get what is left. On a card 360 wide with an amount of 90, the right limit is 360 - 20
    // - 90 - 16 = 234 and the text gets 234 - 78 = 156.
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount_);
    const double left = tile.right() + 14;
    const double right = width() - 20 - amountWidth - 16;
    // The floor of 40 keeps the width positive for the rectangles and for elidedText() when the
    // card is very narrow.
    const double textWidth = std::max(40.0, right - left);
    const bool withReceipt = !receipt_.isEmpty();
    // Two lines start lower than three, so that either block sits near the middle of the card.
    const double top = withReceipt ? 16 : 24;

    const QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
    p.setFont(titleFont);
    p.setPen(c.text);
    p.drawText(QRectF(left, top, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, int(textWidth)));
    const QFont small = V2ThemeText::font(V2TextStyle::caption);
    p.setFont(small);
    p.setPen(c.mutedText);
    p.drawText(QRectF(left, top + 24, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(meta_, Qt::ElideRight, int(textWidth)));
    if (withReceipt) {
        p.setPen(c.faintText);
        p.drawText(QRectF(left, top + 43, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(receipt_, Qt::ElideRight, int(textWidth)));
    }
    p.setFont(amountFont);
    p.setPen(c.text);
    // The rectangle spans the full height, which centres the amount vertically whatever the number
    // of text lines beside it.
    p.drawText(QRectF(width() - 20 - amountWidth, 0, amountWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
               amount_);
}

// ---- CompletedOrdersScreen ----

CompletedOrdersScreen::CompletedOrdersScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CompletedOrdersScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = new TitledHeader(QStringLiteral("Оплачені"), this);
    header_->setSubtitle(QStringLiteral("Касова зміна · —"));
    // Shared by the header's back button and the edge gesture, so both leave the screen the same
    // way. The navigator is looked up at the time of use, and without one nothing happens.
    const auto back = []() {
        if (Navigator* navigator = navigatorKey()) navigator->maybePop();
    };
    header_->setBackAction(back);
    auto* reloadButton = new PictogramButton(Pictogram::refresh, QStringLiteral("Оновити"), header_);
    reloadButton->setObjectName(QStringLiteral("completed_reload"));
    connect(reloadButton, &QAbstractButton::clicked, this, &CompletedOrdersScreen::reload);
    header_->addTrailing(reloadButton);
    total_ = new TotalPill(header_);
    total_->setAccessibleName(QStringLiteral("Разом за зміну"));
    header_->addTrailing(total_);
    page->addWidget(header_);
    new V2EdgeBackGesture(this, back);

    auto* body = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(body);
    // Centred and at most as wide as the window class allows; narrower windows give it all.
    bodyRow->addStretch(1);
    // With stretches of 1, 1000 and 1 the column takes nearly all the width until it reaches the
    // maximum set in applyWidth(); the surplus then goes to the two sides equally. A maximum of
    // 1280 in a body of 1600 leaves 160 on either side.
    bodyRow->addWidget(column_, 1000);
    bodyRow->addStretch(1);
    page->addWidget(body, 1);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(20, 16, 20, 0);
    columnLayout->setSpacing(12);

    // A plain QBoxLayout, because applyWidth() switches its direction between stacked and side by
    // side.
    toolbar_ = new QBoxLayout(QBoxLayout::TopToBottom);
    toolbar_->setSpacing(10);
    chipStrip_ = new QScrollArea(column_);
    chipStrip_->setFrameShape(QFrame::NoFrame);
    chipStrip_->setWidgetResizable(true);
    chipStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipStrip_->viewport()->setAutoFillBackground(false);
    chipStrip_->setFixedHeight(52);
    // Created without a parent: setWidget() below passes ownership to the scroll area. The same
    // goes for list_ further down.
    chips_ = new QWidget;
    chips_->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(8);
    chipStrip_->setWidget(chips_);
    chipGroup_ = new QButtonGroup(this);
    chipGroup_->setExclusive(true);
    toolbar_->addWidget(chipStrip_, 1);

    searchRow_ = new QWidget(column_);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(10);
    auto* track = new SegmentTrack(searchRow_);
    auto* trackRow = new QHBoxLayout(track);
    trackRow->setContentsMargins(2, 2, 2, 2);
    trackRow->setSpacing(0);
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->setExclusive(true);
    const QList<std::tuple<CompletedOrdersSearchMode, QString, QString>> modes = {
        {CompletedOrdersSearchMode::table, QStringLiteral("Пошук за столом"), QStringLiteral("completed_search_table")},
        {CompletedOrdersSearchMode::number, QStringLiteral("Пошук за номером"),
         QStringLiteral("completed_search_number")},
        {CompletedOrdersSearchMode::sum, QStringLiteral("Пошук за сумою"), QStringLiteral("completed_search_sum")}};
    for (const auto& [mode, label, name] : modes) {
        auto* segment = new ModeSegment(mode, label, track);
        segment->setObjectName(name);
        // Checking a segment here does not call setMode(): idClicked is emitted for clicks, not
        // for setChecked().
        segment->setChecked(mode == mode_);
        // The button id is the enum value itself, which lets the idClicked handler cast it
        // straight back to a mode.
        modeGroup_->addButton(segment, int(mode));
        trackRow->addWidget(segment);
    }
    connect(modeGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { setMode(static_cast<CompletedOrdersSearchMode>(id)); });
    searchLayout->addWidget(track);
    search_ = new V2SearchInput(hint(mode_), searchRow_);
    search_->setObjectName(QStringLiteral("completed_search"));
    search_->lineEdit()->setObjectName(QStringLiteral("completed_search_text"));
    search_->lineEdit()->setAccessibleName(QStringLiteral("Пошук"));
    searchLayout->addWidget(search_, 1);
    toolbar_->addWidget(searchRow_);
    columnLayout->addLayout(toolbar_);
    // renderList() uses grid_, stack_ and message_, which are created further down, so the text
    // must not be changed before the constructor has built them.
    connect(search_, &V2TextField::textChanged, this, [this](const QString& text) {
        query_ = text;
        renderList();
    });

    auto* content = new QWidget(column_);
    stack_ = new QStackedLayout(content);
    loadingPage_ = new QWidget(content);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addWidget(new BusyIndicator(44, loadingPage_), 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage_);
    // This page is not kept in a field. renderList() reaches it as message_->parentWidget(), so
    // message_ has to stay its direct child.
    auto* messagePage = new QWidget(content);
    auto* messageLayout = new QVBoxLayout(messagePage);
    // One part of free space above and two below put the message somewhat over the middle.
    messageLayout->addStretch(1);
    message_ = new StateMessage(messagePage);
    message_->setObjectName(QStringLiteral("completed_message"));
    message_->actionButton()->setObjectName(QStringLiteral("completed_retry"));
    connect(message_, &StateMessage::actionTriggered, this, &CompletedOrdersScreen::reload);
    messageLayout->addWidget(message_);
    messageLayout->addStretch(2);
    stack_->addWidget(messagePage);
    listPage_ = new QScrollArea(content);
    listPage_->setFrameShape(QFrame::NoFrame);
    listPage_->setWidgetResizable(true);
    listPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listPage_->viewport()->setAutoFillBackground(false);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("completed_list"));
    list_->setAutoFillBackground(false);
    grid_ = new QGridLayout(list_);
    grid_->setContentsMargins(0, 0, 0, 24);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    listPage_->setWidget(list_);
    useSlimScrollBar(listPage_->verticalScrollBar());
    useSlimScrollBar(chipStrip_->horizontalScrollBar());
    stack_->addWidget(listPage_);
    columnLayout->addWidget(content, 1);

    // These calls come last because they touch nearly every widget built above. applyWidth() goes
    // first so that the first render already knows the number of columns.
    applyWidth();
    render();
    reload();
}

// all_ is kept while loading, so the header still shows the previous total, and renderList()
// covers the list with the loading page. Raising generation_ retires a load that is still running:
// if load 1 answers after load 2 has started, it sees 1 != 2 and returns without touching the
// screen.
void CompletedOrdersScreen::reload()
{
    loading_ = true;
    error_.clear();
    render();
    spawn(load(++generation_), QStringLiteral("completed orders load"));
}

QCoro::Task<> CompletedOrdersScreen::load(quint64 generation)
{
    // The screen can be destroyed while the coroutine is suspended. The QPointer turns null then,
    // and it has to be tested before any member is read, which is why it stands first in the
    // checks below.
    QPointer<CompletedOrdersScreen> self(this);
    std::optional<QString> failure;
    QList<Order> orders;
    QList<OrderDetails> details;
    try {
        auto ordersTask = DataManager().getOrders();
        orders = co_await ordersTask;
        if (!self || generation != generation_) co_return;
        // Details have a try block of their own, so a failure here is only logged and the orders
        // are still listed, prepared with an empty list of documents. A failure of the orders
        // themselves ends in the outer catch and shows the error page.
        try {
            auto detailsTask = DataManager().getOrderDetailsList(true);
            details = co_await detailsTask;
        } catch (const std::exception& e) {
            log(QStringLiteral("completed orders details reconcile error %1").arg(errorText(e)));
            details.clear();
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || generation != generation_) co_return; // a newer load owns the screen
    loading_ = false;
    // all_ is left as the previous load set it. renderList() tests error_ ahead of it, so the old
    // cards are not shown beside the message.
    if (failure) {
        log(QStringLiteral("completed orders load error %1").arg(*failure));
        error_ = QStringLiteral("Не вдалося завантажити оплачені замовлення");
        render();
        co_return;
    }
    // Read after the answers have arrived, so the filter and the subtitle use the cash date in
    // force now. Without a date every paid order is taken and the subtitle shows a dash.
    cashDate_ = DataManager::parseCashDate(Prefs::getString(PrefKeys::cashDate));
    all_ = prepareCompletedOrdersForShift(orders, details, cashDate_, SettingsManager().getServiceRoundingMethod());
    // A reload can remove the last order of the chosen payment type. Its chip would be gone too,
    // leaving an empty list with no chip checked, so the choice falls back to the empty key, which
    // means all types.
    if (!selected_.isEmpty()) {
        const bool stillThere = std::any_of(
            all_.cbegin(), all_.cend(), [this](const Order& o) { return completedPaymentIdentity(o) == selected_; });
        if (!stillThere) selected_.clear();
    }
    render();
}

void CompletedOrdersScreen::setMode(CompletedOrdersSearchMode mode)
{
    // A click on the segment already checked arrives here as well; returning early keeps the typed
    // query.
    if (mode == mode_) return;
    mode_ = mode;
    search_->setHint(hint(mode));
    if (mode == CompletedOrdersSearchMode::sum) {
        // Digits and spaces are accepted, then at most one point or comma with up to two decimals:
        // "1 250,50" passes, "12.345" does not. The line edit is made the parent because
        // setValidator() does not take ownership.
        search_->lineEdit()->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^[0-9 ]*([.,][0-9]{0,2})?$")), search_->lineEdit()));
        search_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    } else {
        search_->lineEdit()->setValidator(nullptr);
        search_->lineEdit()->setInputMethodHints(Qt::ImhNone);
    }
    search_->setText(QString()); // a query of one mode means nothing in another
    // Cleared directly too, so the result does not hang on setText() emitting textChanged. mode_
    // is already the new one, so a redraw started by that signal uses the right mode.
    query_.clear();
    renderList();
    search_->lineEdit()->setFocus();
}

// An empty key selects all types. all_ has not changed, so the header and the set of chips need no
// rebuild.
void CompletedOrdersScreen::selectPaymentType(const QString& key)
{
    selected_ = key;
    renderList();
}

void CompletedOrdersScreen::render()
{
    header_->setSubtitle(QStringLiteral("Касова зміна · %1")
                             .arg(cashDate_ ? cashDate_->toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("—")));
    // Summed over all_ and not shown_, so the pill keeps the shift total whatever filter is
    // active. In compact form 125000 kopecks read "1 250 ₴" and 125050 read "1 250.50 ₴".
    total_->setText(formatCompletedKopecks(completedOrdersTotalKopecks(all_), true) + QStringLiteral(" ₴"));
    renderChips();
    renderList();
}

void CompletedOrdersScreen::renderChips()
{
    const QList<CompletedPaymentTypeOption> options = completedPaymentTypeOptions(all_);
    // Chips are rebuilt only when their content changes, so a reload with the same result keeps
    // the existing widgets. The size is compared separately because the count on the first chip
    // comes from all_ and not from the options.
    if (options != chipOptions_ || chipsTotal_ != all_.size()) {
        chipOptions_ = options;
        chipsTotal_ = int(all_.size());
        // buttons() returns a copy of the list, so removing from the group does not disturb the
        // loop. Old chips must leave the group at once: deleteLater() keeps them alive for a
        // while, and the loops over chipGroup_ would still find them.
        for (QAbstractButton* b : chipGroup_->buttons()) {
            chipGroup_->removeButton(b);
            b->deleteLater();
        }
        // Deletes just the layout items, the trailing stretch among them; the chips themselves are
        // already queued for deletion above.
        while (QLayoutItem* item = chipRow_->takeAt(0))
            delete item;
        auto addChip = [this](const QString& text, const QString& key, const QString& name) {
            auto* chip = new V2Chip(text, chips_);
            chip->setObjectName(name);
            chip->setAccessibleName(text);
            // This property ties a chip to selected_: the loops that set the checked state compare
            // the two. The chip for all orders carries the empty key.
            chip->setProperty("paymentKey", key);
            chipGroup_->addButton(chip);
            chipRow_->addWidget(chip);
            connect(chip, &QAbstractButton::clicked, this, [this, key]() { selectPaymentType(key); });
        };
        addChip(QStringLiteral("Всі · %1").arg(all_.size()), QString(), QStringLiteral("completed_chip_all"));
        for (int i = 0; i < options.size(); ++i) {
            const auto& option = options.at(i);
            addChip(QStringLiteral("%1 · %2").arg(nameOrUntitled(option.displayName)).arg(option.count), option.key,
                    QStringLiteral("completed_chip_%1").arg(i + 1));
        }
        chipRow_->addStretch(1);
    }
    // In an exclusive group Qt ignores unchecking the checked button, so it is checking the
    // matching chip that moves the mark.
    for (QAbstractButton* chip : chipGroup_->buttons())
        chip->setChecked(chip->property("paymentKey").toString() == selected_);
}

void CompletedOrdersScreen::renderList()
{
    // Repeated here because selectPaymentType() comes straight to this method without passing
    // through renderChips().
    for (QAbstractButton* chip : chipGroup_->buttons())
        chip->setChecked(chip->property("paymentKey").toString() == selected_);
    shown_ = filterCompletedOrders(all_, selected_, query_, mode_);
    Content content = Content::list;
    // The order of the tests matters. Loading and errors come before the orders kept from an
    // earlier load, and an empty shift is told apart from a filter that matches nothing.
    if (loading_) {
        content = Content::loading;
    } else if (!error_.isEmpty()) {
        content = Content::error;
        message_->setMessage(Pictogram::warning, error_, kRetryLine, QStringLiteral("Повторити"));
    } else if (all_.isEmpty()) {
        content = Content::empty;
        message_->setMessage(Pictogram::receipt, QStringLiteral("Немає оплачених замовлень"),
                             QStringLiteral("За поточну касову зміну оплат ще немає"));
    } else if (shown_.isEmpty()) {
        content = Content::nothingFound;
        message_->setMessage(Pictogram::receipt, QStringLiteral("Нічого не знайдено"),
                             QStringLiteral("Змініть фільтр або пошуковий запит"));
    }
    // The toolbar has nothing to act on before the first answer or after a failure.
    const bool toolbar = !all_.isEmpty() || content == Content::nothingFound;
    chipStrip_->setVisible(toolbar && content != Content::loading && content != Content::error);
    // isVisibleTo() tells whether the strip would show if the column did. isVisible() would be
    // false until the screen itself is on display, and the search row would then be hidden in the
    // constructor's render.
    searchRow_->setVisible(chipStrip_->isVisibleTo(column_));

    // Old sections and cards go whatever page comes next. deleteLater() lets a widget whose event
    // is still being handled live until control is back in the event loop.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (content == Content::list) {
        const int columns = twoColumns_ ? 2 : 1;
        int row = 0;
        qsizetype i = 0;
        while (i < shown_.size()) {
            // A section per run of one payment type: its name, count and total above its cards.
            const QString name = nameOrUntitled(completedPaymentDisplayName(shown_.at(i)));
            const QString identity = completedPaymentIdentity(shown_.at(i)).value_or(QString());
            // Looks ahead to the end of the run to get its count and total before the heading is
            // made. Name and guid must both match, so two types of the same name but different
            // guids get separate sections. It relies on shown_ being sorted by payment; otherwise
            // one type would be split over several headings.
            qsizetype end = i;
            qint64 total = 0;
            while (end < shown_.size() && nameOrUntitled(completedPaymentDisplayName(shown_.at(end))) == name &&
                   completedPaymentIdentity(shown_.at(end)).value_or(QString()) == identity) {
                total += completedOrderTotalKopecks(shown_.at(end));
                ++end;
            }
            auto* section = new SectionHeader(name, int(end - i), total, list_);
            // The number is the grid row, not the section's index. With two columns and three
            // cards in the first section, its heading is 0, the cards fill rows 1 and 2, and the
            // next heading is completed_section_3.
            section->setObjectName(QStringLiteral("completed_section_%1").arg(row));
            grid_->addWidget(section, row++, 0, 1, columns);
            for (qsizetype k = i; k < end; ++k) {
                auto* card = new CompletedOrderCard(shown_.at(k), list_);
                // The handler keeps its own copy of the order, since shown_ is replaced at the
                // next redraw.
                const Order order = shown_.at(k);
                connect(card, &QAbstractButton::clicked, this,
                        [this, order]() { spawn(open(order), QStringLiteral("completed orders open")); });
                const qsizetype n = k - i;
                // With two columns the cards 0, 1 and 2 land in (row, 0), (row, 1) and (row + 1,
                // 0).
                grid_->addWidget(card, row + int(n / columns), int(n % columns));
            }
            // Rounds up to whole rows: three cards in two columns take (3 + 2 - 1) / 2 = 2 rows,
            // so the next heading does not land beside the odd card.
            row += int((end - i + columns - 1) / columns);
            i = end;
        }
        grid_->setRowStretch(row, 1);
        // Runs over both columns even when one is used, so that the second loses its stretch after
        // a switch from two columns and does not hold half the width empty.
        for (int c = 0; c < 2; ++c)
            grid_->setColumnStretch(c, c < columns ? 1 : 0);
    }
    QWidget* page = content == Content::loading ? loadingPage_
                    : content == Content::list  ? static_cast<QWidget*>(listPage_)
                                                : message_->parentWidget();
    stack_->setCurrentWidget(page);
    if (content_ != content) {
        content_ = content;
    }
    // Emitted after every redraw of the list, also when the kind of content is the same as before.
    Q_EMIT contentChanged();
}

// The order is taken by value because the coroutine can outlive the card that started it; a redraw
// deletes the card together with the copy its handler holds.
QCoro::Task<> CompletedOrdersScreen::open(Order order)
{
    if (opening_) co_return; // one order at a time
    opening_ = true;
    QPointer<CompletedOrdersScreen> self(this);
    std::optional<OrderDetails> details;
    std::optional<QString> failure;
    try {
        auto cachedTask = DataManager().getOrderDetailsList(true);
        const QList<OrderDetails> cached = co_await cachedTask;
        for (const OrderDetails& d : cached) {
            const bool same =
                sameOrderIdentity(order.guidClient, order.guid, d.guidClient, std::optional<QString>(d.guid));
            // A copy cached before the payment would open a paid order as still open.
            const bool current = !order.version || (d.version && *d.version >= *order.version);
            // For an order of version 5, a cached copy of version 4 or without a version is passed
            // over and one of version 5 or later is used. An order without a version accepts the
            // first copy with the same identity.
            if (same && current) {
                details = d;
                break;
            }
        }
        if (!details) {
            auto fetch = DataManager().getOrderDetails(order.id);
            details = co_await fetch;
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    // Reset before either dialog is awaited, so none of the early returns below can leave the
    // cards unresponsive.
    opening_ = false;
    if (failure) {
        log(QStringLiteral("completed orders open error %1").arg(*failure));
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"),
                                                       QStringLiteral("Не вдалося відкрити замовлення"));
        co_await std::move(dialog);
        co_return;
    }
    OrderSession& session = OrderSession::instance();
    if (!session.openExisting(*details)) {
        // Another order holds unsaved changes: the waiter goes back to it or throws them away, as
        // on the tables screen.
        auto ask = tables_dialogs::askUnsavedChanges(session.active());
        const QString answer = co_await std::move(ask);
        if (!self) co_return;
        // "discard" drops the other order and tries the clicked one again. "return" falls through
        // with the other order still active, so that one is opened below. Any other answer stays
        // on this screen.
        if (answer == QLatin1String("discard")) {
            auto discard = session.discard();
            co_await std::move(discard);
            if (!self || !session.openExisting(*details)) co_return;
        } else if (answer != QLatin1String("return")) {
            co_return;
        }
    }
    // Taken from the session and not from details, because after "return" the active order is not
    // the clicked one. The page is pushed only if this screen is still on top, as the user may
    // have left during the awaits.
    const auto& active = session.active();
    Navigator* navigator = navigatorKey();
    if (!navigator || !active || navigator->currentPage() != this) co_return;
    navigator->pushNamed(Routes::order, QVariant::fromValue(*active));
}

void CompletedOrdersScreen::applyWidth()
{
    const V2WindowClass windowClass = V2Breakpoints::classFor(width());
    const int maxWidth = windowClass == V2WindowClass::compact   ? 760
                         : windowClass == V2WindowClass::desktop ? 960
                                                                 : 1280;
    column_->setMaximumWidth(maxWidth);
    const bool wide = windowClass == V2WindowClass::wide;
    toolbar_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) {
        searchRow_->setFixedWidth(450);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so leaving the wide layout has to
        // undo both or the row would stay at 450.
        searchRow_->setMinimumWidth(0);
        searchRow_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // renderList() recreates every card, so it runs only when the number of columns changes, not
    // at each step of a resize.
    if (wide != twoColumns_) {
        twoColumns_ = wide;
        renderList();
    }
}

void CompletedOrdersScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// F5 does the same as the reload button. Other keys go on to QWidget, which passes them up to the
// parent.
void CompletedOrdersScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        reload();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CompletedOrdersScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), v2Colors().background);
}

} // namespace zarn
