/*
 * Shows the open orders that have excise lines and lets a bartender attach an excise stamp to a
 * line or take one off. Data runs one way: load() fills orders_, render() rebuilds the order
 * tiles, the line tiles and the bottom panel from it, and a tap stores an id and renders again.
 * The selection is kept as ids, not pointers, because a live event can replace orders_ at any
 * time. busy_ blocks the controls while a stamp command runs. The asynchronous methods may outlive
 * the screen, so after each wait they check a QPointer before they touch a member.
 */
#include "ui/workflows/excise_bar_screen.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "network/order_socket_service.h"
#include "shell/navigator.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/picker_controls.h"
#include "ui/tables/titled_header.h"
#include "ui/workflows/excise_rules.h"
#include "ui/workflows/scanner_wedge.h"
#include "ui/workflows/workflow_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

namespace zarn {

namespace {

constexpr int kPanelMaxWidth = 560;
constexpr int kLandscapeColumn = 190;
// Height of the portrait strip of order tiles; renderTiles makes the tiles 12 less, so 116 high.
constexpr int kStripHeight = 128;

// One open order on the bar: its table, time, number, waiter and total.
class BarOrderTile : public workflow::TileButton
{
public:
    // The texts are worked out once here, so a tile is a snapshot of its order; renderTiles builds
    // new tiles when the data changes. The object name carries the order id, and refocusTile finds
    // the tile again by that name.
    BarOrderTile(const ExciseBarOrder& order, QWidget* parent) : TileButton(parent)
    {
        title_ = QStringLiteral("Стіл %1").arg(excise::tableLabel(order));
        time_ = excise::createdTimeText(order.createdDate);
        number_ = QStringLiteral("№ %1").arg(order.number.isEmpty() ? QStringLiteral("—") : order.number);
        waiter_ = order.employeeName;
        total_ = excise::orderTotalText(order);
        setObjectName(QStringLiteral("excise_bar_order_%1").arg(order.id));
        setText(title_);
        setAccessibleName(title_);
        setAccessibleDescription(QStringList{number_, time_, waiter_, total_}.join(QStringLiteral(", ")));
    }

    // A hint that renderTiles overrides: it fixes the height at 112 in landscape, and the size at
    // 176 by 116 in portrait.
    QSize sizeHint() const override { return {176, 120}; }

protected:
    void paintContent(QPainter& p, const QRectF& box) override
    {
        const auto& c = v2Colors();
        // Margins of 14 left and 12 right turn a box 176 wide into 150 of usable width.
        const QRectF inner = box.adjusted(14, 10, -12, -10);
        const QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
        const QFont small = V2ThemeText::font(V2TextStyle::caption);
        const QFontMetrics tm(titleFont);
        const QFontMetrics sm(small);
        p.setFont(titleFont);
        p.setPen(isSelectedLook() ? c.selection : c.text);
        // The time is measured first because it is drawn whole and the title gives way. With 150
        // of inner width and a time 30 wide, the title gets 150 - 30 - 6 = 114 and is elided
        // beyond that.
        const int timeWidth = sm.horizontalAdvance(time_);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width() - timeWidth - 6, 22),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(title_, Qt::ElideRight, int(inner.width() - timeWidth - 6)));
        p.setFont(small);
        p.setPen(c.faintText);
        p.drawText(QRectF(inner.right() - timeWidth, inner.top(), timeWidth, 22), Qt::AlignRight | Qt::AlignVCenter,
                   time_);
        p.setPen(c.mutedText);
        p.drawText(QRectF(inner.left(), inner.top() + 24, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(number_, Qt::ElideRight, int(inner.width())));
        // Without a waiter the row stays blank; the total hangs from the bottom edge, so it does
        // not move up.
        if (!waiter_.isEmpty()) {
            p.drawText(QRectF(inner.left(), inner.top() + 42, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(waiter_, Qt::ElideRight, int(inner.width())));
        }
        p.setFont(V2ThemeText::font(V2TextStyle::price));
        p.setPen(c.text);
        p.drawText(QRectF(inner.left(), inner.bottom() - 24, inner.width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
                   total_);
    }

private:
    QString title_, time_, number_, waiter_, total_;
};

// One excise line of the selected order: its name, its stamps and its quantity.
class BarLineTile : public workflow::TileButton
{
public:
    // The object name uses the position in the list, not the line's identifier, so focus restored
    // after a rebuild goes to the tile at the same position.
    BarLineTile(const ExciseBarOrderLine& line, int index, QWidget* parent) : TileButton(parent)
    {
        title_ = excise::lineTitle(line);
        subtitle_ = excise::lineSubtitle(line);
        quantity_ = excise::quantityText(line.quantity);
        // A line with no stamp yet gets its subtitle in the warning colour when painted.
        missing_ = line.attachedMarks().isEmpty();
        setObjectName(QStringLiteral("excise_bar_line_%1").arg(index));
        setText(title_);
        setAccessibleName(title_);
        setAccessibleDescription(subtitle_ + QStringLiteral(", ") + quantity_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(68);
    }

    QString subtitle() const { return subtitle_; }

protected:
    void paintContent(QPainter& p, const QRectF& box) override
    {
        const auto& c = v2Colors();
        const QRectF inner = box.adjusted(16, 0, -16, 0);
        const QFont qFont = V2ThemeText::font(V2TextStyle::itemName);
        const int qWidth = QFontMetrics(qFont).horizontalAdvance(quantity_);
        // The text starts 40 in, past the 32 wide icon tile and a gap of 8, and stops 12 short of
        // the quantity. In a box 400 wide with a quantity 30 wide: 368 - 40 - 30 - 12 = 286.
        const QRectF text(inner.left() + 40, inner.top(), inner.width() - 40 - qWidth - 12, inner.height());
        const QRectF tile(inner.left(), box.center().y() - 16, 32, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(isSelectedLook() ? c.surface : c.mutedSurface);
        p.drawRoundedRect(tile, 9, 9);
        workflow::paintWorkflowGlyph(p, workflow::WorkflowGlyph::bottle, tile.adjusted(6, 6, -6, -6),
                                     isSelectedLook() ? c.selection : c.icon);
        const QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
        const QFont small = V2ThemeText::font(V2TextStyle::caption);
        p.setFont(titleFont);
        p.setPen(c.text);
        p.drawText(QRectF(text.left(), box.center().y() - 22, text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, int(text.width())));
        p.setFont(small);
        p.setPen(missing_ ? c.warning : c.mutedText);
        p.drawText(QRectF(text.left(), box.center().y() + 1, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(subtitle_, Qt::ElideRight, int(text.width())));
        p.setFont(qFont);
        p.setPen(c.text);
        p.drawText(QRectF(inner.right() - qWidth, inner.top(), qWidth, inner.height()),
                   Qt::AlignRight | Qt::AlignVCenter, quantity_);
    }

private:
    QString title_, subtitle_, quantity_;
    bool missing_ = false;
};

// The bottom panel's surface.
class PanelCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        // The half pixel inset keeps the 1 pixel border inside the widget; drawn on the exact
        // edge, half of the line would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    }
};

// A scroll area that does not stand out from the page: no frame, no viewport fill of its own. The
// inner widget is resized with the viewport, so tiles can stretch to its width.
QScrollArea* plainScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Empties a layout and disposes of its widgets. Stretches have no widget, so for them just the
// layout item is deleted; takeAt hands that item over to the caller.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The clearing may run inside the click handler of a tile being removed (click,
            // selectOrder, render), so the widget must outlive this call. It is hidden now, so
            // that old and new tiles are not seen together, and deleted once control is back in
            // the event loop.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The error dialog's body: the error pictogram beside the text.
QWidget* errorBody(const QString& text)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    class Mark : public QWidget
    {
    public:
        Mark() { setFixedSize(40, 40); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(v2Colors().errorSoft);
            p.drawEllipse(QRectF(rect()));
            // Centres the 22 wide pictogram in the 40 wide circle: (40 - 22) / 2 = 9.
            paintPictogram(p, Pictogram::warning, QRectF(9, 9, 22, 22), v2Colors().error);
        }
    };
    row->addWidget(new Mark, 0, Qt::AlignTop);
    auto* label = new workflow::ThemedLabel(text, V2TextStyle::body, workflow::Ink::text, body);
    label->setObjectName(QStringLiteral("excise_bar_error_text"));
    label->setWordWrap(true);
    // Lets the user select the message text, for instance to copy it into a report.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return body;
}

} // namespace

// Returns a reference to one value shared by all instances of the screen, so a caller can change
// the wait. It is read each time the timer is started, so a new value counts from the next live
// event.
int& ExciseBarScreen::reloadDelayMs()
{
    static int delay = 800;
    return delay;
}

// Builds all the widgets first, then lays them out, and only then checks the rights and starts
// loading, because applyOrientation and render use nearly all of these members. The service is
// held by a shared pointer so that a running request can keep its own reference after the screen
// is gone.
ExciseBarScreen::ExciseBarScreen(QList<qint64> preselectedOrders, QWidget* parent)
    : QWidget(parent), transport_(std::make_shared<ExciseBarService>()), employee_(workflow::signedInEmployee()),
      preselected_(std::move(preselectedOrders))
{
    setObjectName(QStringLiteral("ExciseBarScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = new TitledHeader(QStringLiteral("Акцизна марка"), this);
    header_->setSubtitle(QStringLiteral("Розкриття пляшки в стіл"));
    const auto back = []() {
        if (Navigator* navigator = navigatorKey()) navigator->maybePop();
    };
    header_->setBackAction(back);
    page->addWidget(header_);
    new V2EdgeBackGesture(this, back);

    auto* body = new QWidget(this);
    // render() picks the pages by number, so the order of the addWidget calls matters: 0 is
    // loading, 1 is denied, 2 is the content.
    stack_ = new QStackedLayout(body);
    auto* loadingPage = new QWidget(body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new BusyIndicator(44, loadingPage);
    spinner->setObjectName(QStringLiteral("excise_bar_loading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);

    auto* deniedPage = new QWidget(body);
    auto* deniedLayout = new QVBoxLayout(deniedPage);
    deniedLayout->addStretch(1);
    denied_ = new StateMessage(deniedPage);
    denied_->setObjectName(QStringLiteral("excise_bar_denied"));
    denied_->setMessage(Pictogram::warning, QStringLiteral("Немає доступу"),
                        QStringLiteral("Потрібне право додавання або видалення акцизної марки."));
    deniedLayout->addWidget(denied_);
    deniedLayout->addStretch(2);
    stack_->addWidget(deniedPage);

    contentPage_ = new QWidget(body);
    // A QBoxLayout rather than a fixed row or column, because applyOrientation switches its
    // direction; the same goes for filterRow_, tilesLayout_ and fieldsRow_.
    contentLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, contentPage_);
    contentLayout_->setContentsMargins(16, 8, 16, 16);
    contentLayout_->setSpacing(16);

    // Tables: the filters and the tiles.
    tablesPanel_ = new QWidget(contentPage_);
    auto* tablesColumn = new QVBoxLayout(tablesPanel_);
    tablesColumn->setContentsMargins(0, 0, 0, 0);
    tablesColumn->setSpacing(10);
    filterRow_ = new QBoxLayout(QBoxLayout::TopToBottom);
    filterRow_->setSpacing(8);
    employeeButton_ = new V2SecondaryButton(excise::kAllWaiters, V2ButtonSize::compact, tablesPanel_);
    employeeButton_->setObjectName(QStringLiteral("excise_bar_employee"));
    employeeButton_->setAccessibleName(QStringLiteral("Офіціант"));
    employeeButton_->setIcon(V2Icon::user);
    employeeButton_->setMinimumWidth(0);
    connect(employeeButton_, &QAbstractButton::clicked, this,
            [this]() { spawn(pickEmployee(), QStringLiteral("excise-bar employee filter")); });
    filterRow_->addWidget(employeeButton_);
    tableSearch_ = new V2SearchInput(QStringLiteral("Стіл…"), tablesPanel_);
    tableSearch_->setObjectName(QStringLiteral("excise_bar_table_filter"));
    tableSearch_->lineEdit()->setObjectName(QStringLiteral("excise_bar_table_filter_text"));
    tableSearch_->lineEdit()->setAccessibleName(QStringLiteral("Стіл"));
    // Typing rebuilds the order tiles and nothing else. The selected order stays selected, with
    // its lines on screen, even when the filter hides its tile.
    connect(tableSearch_, &V2TextField::textChanged, this, [this](const QString& text) {
        tableFilter_ = text;
        renderTiles();
    });
    filterRow_->addWidget(tableSearch_);
    tablesColumn->addLayout(filterRow_);
    tilesScroll_ = plainScroll(tablesPanel_);
    tilesScroll_->setObjectName(QStringLiteral("excise_bar_tiles"));
    useSlimScrollBar(tilesScroll_->verticalScrollBar());
    useSlimScrollBar(tilesScroll_->horizontalScrollBar());
    tilesBox_ = new QWidget;
    tilesBox_->setAutoFillBackground(false);
    tilesLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, tilesBox_);
    tilesLayout_->setContentsMargins(0, 0, 0, 0);
    tilesLayout_->setSpacing(8);
    tilesScroll_->setWidget(tilesBox_);
    tablesColumn->addWidget(tilesScroll_, 1);
    nothingFound_ = new workflow::ThemedLabel(QStringLiteral("Нічого не знайдено"), V2TextStyle::body,
                                              workflow::Ink::muted, tablesPanel_);
    nothingFound_->setObjectName(QStringLiteral("excise_bar_nothing_found"));
    nothingFound_->setAlignment(Qt::AlignCenter);
    nothingFound_->setMinimumHeight(60);
    tablesColumn->addWidget(nothingFound_, 1);
    contentLayout_->addWidget(tablesPanel_);

    // Lines and the bottom panel.
    rightPanel_ = new QWidget(contentPage_);
    auto* rightColumn = new QVBoxLayout(rightPanel_);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(12);
    empty_ = new StateMessage(rightPanel_);
    empty_->setObjectName(QStringLiteral("excise_bar_empty"));
    empty_->setMessage(Pictogram::receipt, QStringLiteral("Немає акцизних позицій"),
                       QStringLiteral("Тут з’являться роздруковані порційні акцизні позиції відкритих столів."));
    rightColumn->addWidget(empty_, 1);
    linesScroll_ = plainScroll(rightPanel_);
    linesScroll_->setObjectName(QStringLiteral("excise_bar_lines"));
    linesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useSlimScrollBar(linesScroll_->verticalScrollBar());
    linesBox_ = new QWidget;
    linesBox_->setAutoFillBackground(false);
    linesLayout_ = new QVBoxLayout(linesBox_);
    linesLayout_->setContentsMargins(0, 0, 4, 0);
    linesLayout_->setSpacing(8);
    linesScroll_->setWidget(linesBox_);
    rightColumn->addWidget(linesScroll_, 1);

    panel_ = new PanelCard(rightPanel_);
    panel_->setObjectName(QStringLiteral("excise_bar_panel"));
    panel_->setMaximumWidth(kPanelMaxWidth);
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(16, 14, 16, 16);
    panelColumn->setSpacing(12);
    fieldsRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    fieldsRow_->setSpacing(12);
    bottleField_ = new V2TextField(QStringLiteral("ШК"), panel_);
    bottleField_->setObjectName(QStringLiteral("excise_bar_bottle"));
    bottleField_->lineEdit()->setObjectName(QStringLiteral("excise_bar_bottle_input"));
    bottleField_->lineEdit()->setAccessibleName(QStringLiteral("Штрих-код пляшки"));
    bottleField_->setHint(QStringLiteral("EAN пляшки"));
    bottleField_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    bottleField_->lineEdit()->setMaxLength(64);
    markField_ = new V2TextField(QStringLiteral("Акцизна марка"), panel_);
    markField_->setObjectName(QStringLiteral("excise_bar_mark"));
    markField_->lineEdit()->setObjectName(QStringLiteral("excise_bar_mark_input"));
    markField_->lineEdit()->setAccessibleName(QStringLiteral("Акцизна марка"));
    markField_->setHint(QStringLiteral("ABCD123456"));
    markField_->lineEdit()->setMaxLength(64);
    fieldsRow_->addWidget(bottleField_, 1);
    fieldsRow_->addWidget(markField_, 1);
    panelColumn->addLayout(fieldsRow_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancelButton_ = new V2SecondaryButton(QStringLiteral("Скасувати відкриття"), V2ButtonSize::compact, panel_);
    cancelButton_->setObjectName(QStringLiteral("excise_bar_cancel_opening"));
    cancelButton_->setMinimumWidth(0);
    openButton_ = new V2PrimaryButton(QStringLiteral("Розкрити"), V2ButtonSize::compact, panel_);
    openButton_->setObjectName(QStringLiteral("excise_bar_open"));
    openButton_->setMinimumWidth(0);
    buttons->addWidget(cancelButton_, 1);
    buttons->addWidget(openButton_, 1);
    panelColumn->addLayout(buttons);
    rightColumn->addWidget(panel_, 0, Qt::AlignHCenter);
    contentLayout_->addWidget(rightPanel_, 1);
    // Installed after the fields and buttons exist, because a resize of this panel leads straight
    // to renderPanel, which uses them.
    rightPanel_->installEventFilter(this);
    stack_->addWidget(contentPage_);
    page->addWidget(body, 1);

    // An edit clears the field's error, and the panel is then rendered again because an error also
    // decides whether the two fields stand side by side.
    connect(bottleField_, &V2TextField::textChanged, this, [this]() {
        bottleField_->setError(QString());
        renderPanel();
    });
    connect(markField_, &V2TextField::textChanged, this, [this]() {
        markField_->setError(QString());
        renderPanel();
    });
    // Enter goes through the button instead of calling openBottle, so it obeys the rules
    // renderPanel has set: the right to add, a selected line, a mark that is not blank and no
    // running command.
    connect(markField_, &V2TextField::submitted, this, [this]() {
        if (openButton_->isVisible() && openButton_->isEnabled()) openButton_->click();
    });
    // Enter in the bottle field moves on to the mark and submits nothing, since the button needs a
    // mark as well.
    connect(bottleField_, &V2TextField::submitted, this, [this]() { markField_->lineEdit()->setFocus(); });
    connect(openButton_, &QAbstractButton::clicked, this,
            [this]() { spawn(openBottle(), QStringLiteral("excise-bar open")); });
    connect(cancelButton_, &QAbstractButton::clicked, this,
            [this]() { spawn(cancelOpening(), QStringLiteral("excise-bar cancel opening")); });

    wedge_ = new ScannerWedge(this);
    wedge_->watch(bottleField_->lineEdit());
    wedge_->watch(markField_->lineEdit());
    wedge_->watch(tableSearch_->lineEdit());
    // takeScan answers whether it has used the code.
    wedge_->setRouter([this](const QString& code) { return takeScan(code); });

    // Starting a single-shot timer again restarts its wait, so a burst of events ends in one
    // reload. With a delay of 800, events at 0, 300 and 600 ms give a single reload at 1400 ms.
    reloadTimer_ = new QTimer(this);
    reloadTimer_->setSingleShot(true);
    // The state is checked when the wait ends, not when the event came, because a command may have
    // started in between. A command that succeeds calls reload() itself.
    connect(reloadTimer_, &QTimer::timeout, this, [this]() {
        if (isVisible() && !busy_ && !accessDenied_) reload();
    });

    // Has to come before the rights check: it sets the first directions and sizes, and as the tile
    // layout is still empty it also runs the first renderTiles.
    applyOrientation();
    // Either right is enough to enter. With neither, the constructor leaves before the
    // subscription and the load, so no request for the orders is made.
    if (!mayAdd() && !mayCancel()) {
        loading_ = false;
        accessDenied_ = true;
        render();
        return;
    }
    // The subscription ends with the screen (the connection's context).
    connect(&OrderSocketService::instance(), &OrderSocketService::orderEvent, this,
            [this]() { reloadTimer_->start(reloadDelayMs()); });
    reload();
}

ExciseBarScreen::~ExciseBarScreen() = default;

// Checks in the same order as render(), so the answer matches the page on screen: denied wins over
// loading.
ExciseBarScreen::Content ExciseBarScreen::content() const
{
    if (accessDenied_) return Content::denied;
    if (firstLoadRuns()) return Content::loading;
    return Content::content;
}

// False when nobody is signed in. The employee is read once, in the constructor, so the rights do
// not change while the screen is open.
bool ExciseBarScreen::mayAdd() const
{
    return employee_ && employee_->can(permission::addExciseMark);
}

bool ExciseBarScreen::mayCancel() const
{
    return employee_ && employee_->can(permission::removeExciseMark);
}

QList<ExciseBarOrder> ExciseBarScreen::visibleOrders() const
{
    return excise::visibleOrders(orders_, employeeFilter_, tableFilter_);
}

// The stored id as it is; whether the order is still in the list is what selectedOrder() tells.
std::optional<qint64> ExciseBarScreen::selectedOrderId() const
{
    return selectedOrder_;
}

std::optional<QString> ExciseBarScreen::selectedLineId() const
{
    return selectedLine_;
}

// The pointer leads into orders_ and dies when load() replaces that list. Code that waits must
// copy the ids it needs first, as openBottle and cancelOpening do.
const ExciseBarOrder* ExciseBarScreen::selectedOrder() const
{
    if (!selectedOrder_) return nullptr;
    for (const ExciseBarOrder& order : orders_) {
        if (order.id == *selectedOrder_) return &order;
    }
    return nullptr;
}

// Searches within the selected order, so a line id without a valid order gives null.
const ExciseBarOrderLine* ExciseBarScreen::selectedLine() const
{
    const ExciseBarOrder* order = selectedOrder();
    if (!order || !selectedLine_) return nullptr;
    for (const ExciseBarOrderLine& line : order->lines) {
        if (line.guidIdentifier == *selectedLine_) return &line;
    }
    return nullptr;
}

ExciseBarOrderLine* ExciseBarScreen::selectedLineMutable()
{
    return const_cast<ExciseBarOrderLine*>(selectedLine());
}

// The new number makes the answers of all loads still running out of date.
void ExciseBarScreen::reload()
{
    spawn(load(++generation_), QStringLiteral("excise-bar load"));
}

// Fetches the orders, then repairs the selection and renders. The screen may be closed during the
// wait, so the request runs on a local copy of the service pointer, and self is checked before
// members are used again.
QCoro::Task<> ExciseBarScreen::load(quint64 generation)
{
    QPointer<ExciseBarScreen> self(this);
    std::shared_ptr<ExciseBarService> transport = transport_;
    loading_ = true;
    // A live reload refreshes the list in place: hidden behind the spinner, the fields would lose
    // what the bartender is typing and where the keys (and a scanner's) go.
    if (firstLoadRuns()) render();
    QList<ExciseBarOrder> orders;
    std::optional<QString> failure;
    bool forbidden = false;
    try {
        auto task = transport->getOrders();
        orders = co_await task;
    } catch (const std::exception& e) {
        failure = errorText(e);
        // A 403 means the server refuses this user, and it leads to the denied page; other errors
        // do not.
        if (const auto* http = dynamic_cast<const ExciseBarHttpException*>(&e)) forbidden = http->status == 403;
    }
    // Uses local values only, so it may run before the check that the screen still exists.
    if (failure) log(QStringLiteral("excise-bar load error %1").arg(*failure));
    // A newer load owns the screen; this one's answer is older than what it will show.
    if (!self || generation != generation_) co_return;
    // With loads 1 and 2 running, generation_ is 2: load 1 has returned above and left loading_
    // set, and load 2 clears it here.
    loading_ = false;
    ++loadsFinished_;
    // After a failure other than 403 the earlier orders and the selection stay as they were.
    if (failure) {
        if (forbidden) accessDenied_ = true;
    } else {
        orders_ = orders;
        if (selectedOrder_ || !preselected_.isEmpty()) {
            if (!selectedOrder_) {
                // The first preselected id that is in the list wins: with 7 and 9 asked for and
                // orders 9 and 12 open, 9 is selected. The wish list is then emptied, so a later
                // reload does not select anything by itself.
                for (qint64 id : preselected_) {
                    const bool there = std::any_of(orders_.cbegin(), orders_.cend(),
                                                   [id](const ExciseBarOrder& o) { return o.id == id; });
                    if (there) {
                        selectedOrder_ = id;
                        break;
                    }
                }
                preselected_.clear();
            }
            // Drops ids that the new list no longer has. A vanished order takes its line along,
            // because selectedLine() searches inside the selected order.
            if (!selectedOrder()) selectedOrder_.reset();
            if (!selectedLine()) selectedLine_.reset();
        }
    }
    // Rendering does not write to the text fields, so what is being typed survives a live reload.
    render();
    Q_EMIT loaded();
    // The staff names come after the orders are on screen, so a slow or failed answer holds up
    // nothing but the choices in the waiter filter.
    if (!accessDenied_) co_await loadOnShift();
}

// Refreshes the names offered by the waiter filter. On failure the names from the previous load
// stay in use.
QCoro::Task<> ExciseBarScreen::loadOnShift()
{
    QPointer<ExciseBarScreen> self(this);
    QStringList names;
    try {
        // Lives in the coroutine's own frame, so it lasts through the wait even if the screen is
        // closed.
        DataManager data;
        auto task = data.getOnShiftEmployees();
        const QList<Employee> staff = co_await task;
        for (const Employee& e : staff)
            names.append(e.name);
    } catch (const std::exception& e) {
        log(QStringLiteral("excise-bar on-shift load error %1").arg(errorText(e)));
        co_return;
    }
    if (!self) co_return;
    onShift_ = excise::distinctSortedNames(names);
    // The focused tile's name must be read before renderTiles, which replaces the tile that has
    // the focus.
    const QString focused = focusedTile();
    renderTiles();
    refocusTile(focused);
}

// Clears the line and both fields along with the change, since a barcode and mark entered for one
// line must not be sent for another. Ignored while a command runs.
void ExciseBarScreen::selectOrder(qint64 id)
{
    if (busy_) return;
    selectedOrder_ = id;
    selectedLine_.reset();
    bottleField_->setText(QString());
    markField_->setText(QString());
    bottleField_->setError(QString());
    markField_->setError(QString());
    render();
}

void ExciseBarScreen::selectLine(const QString& guidIdentifier)
{
    if (busy_) return;
    selectedLine_ = guidIdentifier;
    const ExciseBarOrderLine* line = selectedLine();
    // Offers the line's own barcode, so often just the mark is left to enter; an id that is not in
    // the order gives an empty field.
    bottleField_->setText(line ? line->barcode : QString());
    markField_->setText(QString());
    bottleField_->setError(QString());
    markField_->setError(QString());
    render();
    // Has to follow render(), which puts the focus back on the tapped tile. Without the right to
    // add, the field is hidden and the focus stays on the tile.
    if (mayAdd()) markField_->lineEdit()->setFocus();
}

// Renders everything because tiles, filters, fields and buttons all depend on busy_.
void ExciseBarScreen::setBusy(bool busy)
{
    busy_ = busy;
    render();
}

// Puts a scanned code into the field it fits, without submitting it. The mark is tested first, so
// a code that passes both tests counts as a mark. False means the code was not used, which is also
// the answer while busy or without the right to add.
bool ExciseBarScreen::takeScan(const QString& code)
{
    if (busy_ || !mayAdd()) return false;
    if (excise::isExciseMark(code)) {
        markField_->setText(code);
        markField_->lineEdit()->setFocus();
        return true;
    }
    if (excise::isBottleBarcode(code)) {
        bottleField_->setText(code);
        return true;
    }
    return false;
}

QCoro::Task<> ExciseBarScreen::pickEmployee()
{
    if (busy_) co_return;
    QPointer<ExciseBarScreen> self(this);
    // A copy taken before the menu opens: the answer is an index, and it must refer to the list
    // the user saw even if a load changes the names meanwhile.
    const QStringList options = excise::employeeFilterOptions(onShift_, orders_, employeeFilter_);
    V2ActionMenuOptions menu;
    menu.title = QStringLiteral("Офіціант");
    for (int i = 0; i < options.size(); ++i) {
        V2AdaptiveAction action;
        action.value = i;
        action.label = options.at(i);
        action.icon = i == 0 ? V2Icon::table : V2Icon::user;
        action.objectName = QStringLiteral("excise_bar_employee_%1").arg(i);
        const bool current = (i == 0 && !employeeFilter_) || (i > 0 && employeeFilter_ == options.at(i));
        if (current) action.detail = QStringLiteral("Обрано");
        menu.actions.append(action);
    }
    // A strip 1 high along the button's lower edge, in window coordinates: a button at y 100 that
    // is 40 high gives an anchor at y 140.
    menu.anchorRect = QRect(employeeButton_->mapTo(window(), QPoint(0, employeeButton_->height())),
                            QSize(employeeButton_->width(), 1));
    auto task = showV2AdaptiveActionMenu(menu);
    const QVariant answer = co_await std::move(task);
    // The menu may have been open for long, so the screen and busy_ are checked again. An invalid
    // answer carries no choice and leaves the filter alone.
    if (!self || !answer.isValid() || busy_) co_return;
    const int index = answer.toInt();
    if (index < 0 || index >= options.size()) co_return;
    // Entry 0 stands for all waiters and is stored as no filter; the others are stored by name.
    employeeFilter_ = index == 0 ? std::nullopt : std::optional<QString>(options.at(index));
    render();
}

// Attaches the entered mark to the selected line in steps, each of which can stop it: the field
// checks, a duplicate search in the order, the server's validation, then the add itself. After
// that the local list is updated and a reload is started.
QCoro::Task<> ExciseBarScreen::openBottle()
{
    const ExciseBarOrder* order = selectedOrder();
    const ExciseBarOrderLine* line = selectedLine();
    if (!order || !line || busy_ || !mayAdd()) co_return;
    QPointer<ExciseBarScreen> self(this);
    std::shared_ptr<ExciseBarService> transport = transport_;
    const QString mark = markField_->text().trimmed();
    const QString bottle = bottleField_->text().trimmed();
    const excise::StampFieldErrors errors = excise::stampFieldErrors(mark, bottle, false);
    if (!errors.ok()) {
        markField_->setError(errors.mark);
        bottleField_->setError(errors.bottle);
        renderPanel();
        co_return;
    }
    // This upper-case form is the one compared, sent and stored, so a mark typed in small letters
    // is still recognised as a duplicate.
    const QString upper = mark.toUpper();
    setBusy(true);
    if (excise::orderHasMark(*order, upper)) {
        // Set before setBusy(false), whose render then sees the error and puts the fields one
        // above the other.
        markField_->setError(excise::kMarkInOrder);
        setBusy(false);
        co_return;
    }
    // Copied because a reload during the waits below replaces orders_ and leaves order and line
    // dangling.
    const qint64 orderId = order->id;
    const QString lineId = line->guidIdentifier;
    try {
        // Validation comes first: if it throws, the catch below is entered and the add is not
        // sent.
        auto check = transport->validateMark(upper, lineId, orderId);
        co_await check;
        // If the screen was closed during validation, the mark is not added.
        if (!self) co_return;
        auto add = transport->addMark(orderId, upper, bottle, lineId);
        co_await add;
    } catch (const std::exception& e) {
        log(QStringLiteral("excise-bar addExciseMark error %1").arg(errorText(e)));
        if (!self) co_return;
        // Both fields keep their text, so the user can correct it or try again.
        setBusy(false);
        const QString text = excise::barFailureText(e, true);
        // C++ does not allow co_await inside a catch handler, so the dialog runs as a task of its
        // own, with the text already taken from the exception.
        spawn(showFailure(text), QStringLiteral("excise-bar error dialog"));
        co_return;
    }
    if (!self) co_return;
    // The list may have been reloaded meanwhile: the stamp goes to the line as it is now.
    for (ExciseBarOrder& o : orders_) {
        if (o.id != orderId) continue;
        for (ExciseBarOrderLine& l : o.lines) {
            // Shows the stamp at once, without waiting for the reload started below.
            if (l.guidIdentifier == lineId) l.marks.append(ExciseBarMark{lineId, upper});
        }
    }
    // Cleared before setBusy(false), so that the render finds no mark and leaves the open button
    // disabled. The bottle code stays for the next stamp on the same line.
    markField_->setText(QString());
    markField_->setError(QString());
    setBusy(false);
    showV2Notice(QStringLiteral("Марку додано (в обробці 1С)"));
    reload();
}

// Takes a stamp off the selected line after two dialogs: which stamp, then a yes or no. The choice
// is offered even when there is a single stamp.
QCoro::Task<> ExciseBarScreen::cancelOpening()
{
    const ExciseBarOrder* order = selectedOrder();
    const ExciseBarOrderLine* line = selectedLine();
    if (!order || !line || busy_ || !mayCancel()) co_return;
    QPointer<ExciseBarScreen> self(this);
    std::shared_ptr<ExciseBarService> transport = transport_;
    // Plain copies of the codes, because the list may be reloaded while the dialogs are open.
    QStringList stamps;
    for (const ExciseBarMark& mark : line->attachedMarks())
        stamps.append(mark.barcode);
    if (stamps.isEmpty()) co_return;
    const qint64 orderId = order->id;
    const QString lineId = line->guidIdentifier;

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < stamps.size(); ++i) {
        auto* row = new PickerRow(stamps.at(i), list);
        row->setObjectName(QStringLiteral("excise_bar_cancel_mark_%1").arg(i));
        row->setLeadingPictogram(Pictogram::receipt);
        const QString stamp = stamps.at(i);
        // Closes the dialog with the stamp as its result; that string is what the wait on pickTask
        // receives.
        connect(row, &QAbstractButton::clicked, row, [row, stamp]() { V2DialogOverlay::closeEnclosing(row, stamp); });
        column->addWidget(row);
    }
    column->addStretch(1);
    V2DialogOptions pick;
    pick.title = QStringLiteral("Яку марку скасувати?");
    pick.subtitle = QStringLiteral("Оберіть марку відкритої пляшки.");
    pick.content = new CappedScrollArea(list, 0.45);
    pick.buttons = {{QStringLiteral("Скасувати"), QVariant(), false, QStringLiteral("excise_bar_cancel_pick_close")}};
    auto pickTask = showV2Dialog(pick);
    const QVariant picked = co_await std::move(pickTask);
    // The close button answers with an empty QVariant, so a string can only have come from a stamp
    // row.
    if (!self || picked.typeId() != QMetaType::QString || picked.toString().isEmpty()) co_return;
    const QString stamp = picked.toString();

    V2DialogOptions confirm;
    confirm.title = QStringLiteral("Скасувати відкриття?");
    confirm.subtitle = QStringLiteral("Марка: %1").arg(stamp);
    confirm.text = QStringLiteral("Пляшка знову буде доступна для відкриття.");
    confirm.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("excise_bar_confirm_no")},
                       {QStringLiteral("Так"), true, true, QStringLiteral("excise_bar_confirm_yes")}};
    auto confirmTask = showV2Dialog(confirm);
    const QVariant yes = co_await std::move(confirmTask);
    // Anything but an explicit true counts as no. busy_ is checked again because the check at the
    // top was made before both dialogs.
    if (!self || yes.typeId() != QMetaType::Bool || !yes.toBool() || busy_) co_return;

    setBusy(true);
    try {
        auto remove = transport->removeMark(orderId, stamp, lineId);
        co_await remove;
    } catch (const std::exception& e) {
        log(QStringLiteral("excise-bar removeExciseMark error %1").arg(errorText(e)));
        if (!self) co_return;
        setBusy(false);
        spawn(showFailure(excise::barFailureText(e, false)), QStringLiteral("excise-bar error dialog"));
        co_return;
    }
    if (!self) co_return;
    for (ExciseBarOrder& o : orders_) {
        if (o.id != orderId) continue;
        for (ExciseBarOrderLine& l : o.lines) {
            if (l.guidIdentifier != lineId) continue;
            // Matches both the line and the code, so the line's other stamps stay.
            l.marks.removeIf([&](const ExciseBarMark& m) { return m.markIdentifier == lineId && m.barcode == stamp; });
        }
    }
    setBusy(false);
    showV2Notice(QStringLiteral("Марку скасовано"));
    reload();
}

// Takes the text by value and uses no members, so the dialog can run on after its caller has ended
// or the screen has closed.
QCoro::Task<> ExciseBarScreen::showFailure(QString text)
{
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Помилка");
    dialog.content = errorBody(text);
    dialog.buttons = {{QStringLiteral("OK"), true, true, QStringLiteral("excise_bar_error_ok")}};
    auto task = showV2Dialog(dialog);
    co_await std::move(task);
}

void ExciseBarScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyOrientation();
}

bool ExciseBarScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The panel's width decides whether the two fields fit side by side.
    if (watched == rightPanel_ && event->type() == QEvent::Resize) renderPanel();
    return QWidget::eventFilter(watched, event);
}

void ExciseBarScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keys of a scanner reach the screen while no field is focused.
    if (!focusWidget()) setFocus();
}

// The wedge sees each key first; a key it does not take gets the usual handling.
void ExciseBarScreen::keyPressEvent(QKeyEvent* event)
{
    if (wedge_->handleKey(event)) return;
    QWidget::keyPressEvent(event);
}

// Lays the screen out for its shape: tables in a column on the left in landscape, in a strip on
// top in portrait. A square counts as landscape. It runs on each resize, but the tiles are rebuilt
// only when the shape flips.
void ExciseBarScreen::applyOrientation()
{
    const bool landscape = width() >= height();
    // The layout is empty just before the first renderTiles, which leaves at least a stretch in
    // it; so this forces the first build even if landscape_ already has the right value.
    const bool changed = landscape != landscape_ || tilesLayout_->count() == 0;
    landscape_ = landscape;
    contentLayout_->setDirection(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    filterRow_->setDirection(landscape ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // In portrait the button and the search share the row 2 to 3: of 500 to divide they get about
    // 200 and 300.
    filterRow_->setStretchFactor(employeeButton_, landscape ? 0 : 2);
    filterRow_->setStretchFactor(tableSearch_, landscape ? 0 : 3);
    tilesLayout_->setDirection(landscape ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    tilesScroll_->setHorizontalScrollBarPolicy(landscape ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    tilesScroll_->setVerticalScrollBarPolicy(landscape ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (landscape) {
        tablesPanel_->setFixedWidth(kLandscapeColumn);
        tablesPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
        tilesScroll_->setMinimumHeight(0);
        tilesScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // setFixedWidth pins both the minimum and the maximum, so both have to be released for the
        // strip to span the page.
        tablesPanel_->setMinimumWidth(0);
        tablesPanel_->setMaximumWidth(QWIDGETSIZE_MAX);
        tilesScroll_->setFixedHeight(kStripHeight);
    }
    if (changed) renderTiles();
    renderPanel();
}

void ExciseBarScreen::render()
{
    if (accessDenied_) {
        stack_->setCurrentIndex(1);
        return;
    }
    if (firstLoadRuns()) {
        stack_->setCurrentIndex(0);
        return;
    }
    // The tiles are about to be replaced, so the focus is remembered by name here and given to the
    // new tile at the end.
    const QString focused = focusedTile();
    stack_->setCurrentIndex(2);
    renderTiles();
    renderLines();
    renderPanel();
    refocusTile(focused);
}

// Covers just the tiles, because they are what a render replaces; the text fields live on and keep
// their focus. Empty when the focus is elsewhere.
QString ExciseBarScreen::focusedTile() const
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !(tilesBox_->isAncestorOf(focus) || linesBox_->isAncestorOf(focus))) return QString();
    return focus->objectName();
}

// Does nothing if no new tile has that name, for example when the order has gone or the filter now
// hides it.
void ExciseBarScreen::refocusTile(const QString& name)
{
    if (name.isEmpty()) return;
    // Only the new tiles are in the layouts (the old ones wait hidden for their deletion). A layout
    // shows what it was given a moment later; the tile that takes the focus is shown at once.
    for (QLayout* layout : {static_cast<QLayout*>(tilesLayout_), static_cast<QLayout*>(linesLayout_)}) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* tile = layout->itemAt(i)->widget();
            if (!tile || tile->objectName() != name) continue;
            tile->show();
            tile->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ExciseBarScreen::renderTiles()
{
    const QStringList options = excise::employeeFilterOptions(onShift_, orders_, employeeFilter_);
    employeeButton_->setText(employeeFilter_.value_or(excise::kAllWaiters));
    employeeButton_->setEnabled(!busy_);
    tableSearch_->setEnabled(!busy_);

    clearLayout(tilesLayout_);
    const QList<ExciseBarOrder> shown = visibleOrders();
    const bool none = orders_.isEmpty();
    for (const ExciseBarOrder& order : shown) {
        auto* tile = new BarOrderTile(order, tilesBox_);
        tile->setSelectedLook(selectedOrder_ && *selectedOrder_ == order.id);
        tile->setEnabled(!busy_);
        // Keeps the tiles at full strength while they are disabled, so the list does not fade
        // during a command.
        tile->setDisabledOpacity(1.0);
        if (landscape_) {
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            tile->setFixedHeight(112);
            tile->setMinimumWidth(0);
        } else {
            tile->setFixedSize(176, kStripHeight - 12);
        }
        // A copy for the click handler: the reference points into a list that ends with this
        // function.
        const qint64 id = order.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id]() { selectOrder(id); });
        tilesLayout_->addWidget(tile);
    }
    // Packs the tiles at the start of the column or strip.
    tilesLayout_->addStretch(1);
    // Tells an empty list from a filter without matches. With 5 orders and none matching, the
    // message shows; with no orders at all both stay hidden, and renderLines shows its own empty
    // state instead.
    tilesScroll_->setVisible(!none && !shown.isEmpty());
    nothingFound_->setVisible(!none && shown.isEmpty());
    // In the column the message sits at the top; in the strip it takes the strip's place.
    nothingFound_->setAlignment(landscape_ ? (Qt::AlignHCenter | Qt::AlignTop) : Qt::AlignCenter);
}

// Shows one of four things: the empty state when there are no orders, a request to pick a table, a
// note that the order has no excise lines, or the line tiles.
void ExciseBarScreen::renderLines()
{
    clearLayout(linesLayout_);
    const bool none = orders_.isEmpty();
    empty_->setVisible(none);
    linesScroll_->setVisible(!none);
    if (none) return;
    const ExciseBarOrder* order = selectedOrder();
    auto message = [this](const QString& text, const QString& name) {
        auto* label = new workflow::ThemedLabel(text, V2TextStyle::body, workflow::Ink::muted, linesBox_);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setMinimumHeight(120);
        linesLayout_->addWidget(label);
    };
    if (!order) {
        message(QStringLiteral("Оберіть стіл"), QStringLiteral("excise_bar_pick_table"));
    } else if (order->lines.isEmpty()) {
        message(QStringLiteral("У цьому замовленні немає акцизних позицій"), QStringLiteral("excise_bar_no_lines"));
    } else {
        auto* title = workflow::sectionTitle(
            QStringLiteral("Акцизні позиції — стіл %1").arg(excise::tableLabel(*order)), linesBox_);
        title->setObjectName(QStringLiteral("excise_bar_lines_title"));
        linesLayout_->addWidget(title);
        for (int i = 0; i < order->lines.size(); ++i) {
            const ExciseBarOrderLine& line = order->lines.at(i);
            auto* tile = new BarLineTile(line, i, linesBox_);
            tile->setSelectedLook(selectedLine_ && *selectedLine_ == line.guidIdentifier);
            tile->setEnabled(!busy_);
            tile->setDisabledOpacity(1.0);
            // Copied because line refers into orders_, which may be replaced before the tile is
            // tapped.
            const QString id = line.guidIdentifier;
            connect(tile, &QAbstractButton::clicked, this, [this, id]() { selectLine(id); });
            linesLayout_->addWidget(tile);
        }
    }
    linesLayout_->addStretch(1);
}

// Brings the fields and buttons in line with the rights, the selection, the entered mark and
// busy_. It runs on each edit of either field and does not change their text.
void ExciseBarScreen::renderPanel()
{
    const bool add = mayAdd();
    const bool cancel = mayCancel();
    bottleField_->setVisible(add);
    markField_->setVisible(add);
    bottleField_->setEnabled(!busy_);
    markField_->setEnabled(!busy_);
    const bool errors = !bottleField_->error().isEmpty() || !markField_->error().isEmpty();
    // Before the first layout the right panel may have no width, and then the screen's width
    // stands in. A panel 900 wide gives 560 with the fields side by side; one 340 wide gives 340
    // with the fields stacked.
    const int panelWidth = std::min(kPanelMaxWidth, rightPanel_->width() > 0 ? rightPanel_->width() : width());
    // An error also stacks the fields, which gives its message the full width.
    fieldsRow_->setDirection(panelWidth >= 360 && !errors ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    panel_->setFixedWidth(std::max(0, panelWidth));
    const ExciseBarOrderLine* line = selectedLine();
    cancelButton_->setVisible(cancel);
    // Needs a line that has a stamp to take off.
    cancelButton_->setEnabled(selectedOrder() && line && !line->attachedMarks().isEmpty() && !busy_);
    openButton_->setVisible(add);
    // Asks for a line and a mark that is more than spaces; the format of both codes is checked
    // later, in openBottle, so that the user gets a message at the field.
    openButton_->setEnabled(line && !markField_->text().trimmed().isEmpty() && !busy_);
    openButton_->setBusy(busy_);
}

} // namespace zarn
