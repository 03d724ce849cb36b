/*
 * Lets the user choose where order lines go, in two steps on a stacked layout: a grid of tables,
 * then the orders of the table clicked. The view works on its own copies of the orders and tables
 * and rebuilds a grid's tiles whenever its content changes, while a resize just lays the existing
 * tiles out again. A click on a tile leads to the second step or finishes: the selection goes into
 * an optional shared with the coroutine at the end, and the overlay is closed. That coroutine
 * opens the overlay, waits for its answer and returns the selection, or nothing.
 */
#include "ui/workflows/transfer_target_picker.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/picker_controls.h"
#include "ui/workflows/workflow_format.h"
#include "ui/workflows/workflow_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarn {

namespace {

// What finish closes the overlay with; the coroutine below takes any other text to mean that
// nothing was picked.
const QString kPicked = QStringLiteral("picked");
constexpr int kSpacing = 10;
constexpr double kTileAspect = 1.25;

enum class Stripe { none, neutral, error, parsed };

// A tile of the picker: a colour stripe on the left, a title, up to two further lines.
class PickerTile : public workflow::TileButton
{
public:
    PickerTile(const QString& title, QWidget* parent) : TileButton(parent), title_(title)
    {
        setText(title);
        // The title may hold a line break, at which paintContent splits it into painted lines; the
        // accessible name gets a space in its place.
        setAccessibleName(QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setLines(const QString& middle, const QString& bottom)
    {
        middle_ = middle;
        bottom_ = bottom;
        setAccessibleDescription(QStringList{middle, bottom}.join(QStringLiteral(", ")));
    }
    void setStripe(Stripe stripe, const QString& colourText = QString())
    {
        stripe_ = stripe;
        colour_ = colourText;
    }
    void setNewOrderLook(bool on) { newOrder_ = on; }

protected:
    void paintContent(QPainter& p, const QRectF& box) override
    {
        const auto& c = v2Colors();
        double left = box.left() + 14;
        if (stripe_ != Stripe::none) {
            QColor ink = c.border;
            if (stripe_ == Stripe::error) ink = c.error;
            if (stripe_ == Stripe::parsed) ink = transfer::parseStripeColor(colour_, c.border);
            QPainterPath clip;
            clip.addRoundedRect(box, 16, 16);
            // The stripe is a plain rectangle, so the clip gives it the tile's round corners.
            // Without the restore the clip would stay on for the text painted later.
            p.save();
            p.setClipPath(clip);
            p.fillRect(QRectF(box.left(), box.top(), 6, box.height()), ink);
            p.restore();
            left += 6;
        }
        const QRectF inner(left, box.top() + 12, box.right() - 12 - left, box.height() - 24);
        const QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
        const QFont small = V2ThemeText::font(V2TextStyle::caption);
        double y = inner.top();
        if (newOrder_) {
            const QRectF badge(inner.left(), y, 30, 30);
            p.setPen(Qt::NoPen);
            p.setBrush(c.softAccent);
            p.drawEllipse(badge);
            paintV2Icon(p, V2Icon::plus, badge.adjusted(6, 6, -6, -6), c.selection);
            y += 38;
        }
        p.setFont(titleFont);
        p.setPen(newOrder_ ? c.selection : c.text);
        const QFontMetrics tm(titleFont);
        for (const QString& line : title_.split(QLatin1Char('\n'))) {
            p.drawText(QRectF(inner.left(), y, inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                       tm.elidedText(line, Qt::ElideRight, int(inner.width())));
            y += 22;
        }
        p.setFont(small);
        const QFontMetrics sm(small);
        if (!middle_.isEmpty()) {
            p.setPen(c.mutedText);
            const QRectF area(inner.left(), y + 2, inner.width(), std::max(18.0, inner.bottom() - 20 - y));
            const QString shown = workflow::elideToLines(middle_, small, int(inner.width()), 2);
            p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
        }
        if (!bottom_.isEmpty()) {
            p.setPen(newOrder_ ? c.mutedText : c.text);
            p.drawText(QRectF(inner.left(), inner.bottom() - 18, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(bottom_, Qt::ElideRight, int(inner.width())));
        }
    }

private:
    QString title_;
    QString middle_;
    QString bottom_;
    Stripe stripe_ = Stripe::none;
    QString colour_;
    bool newOrder_ = false;
};

// setWidget hands the box over to the scroll area, which is why callers create it without a
// parent. The box has to follow the viewport's width, as there is no horizontal bar to reach what
// sticks out.
QScrollArea* gridScroll(QWidget* box, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    box->setAutoFillBackground(false);
    scroll->setWidget(box);
    useSlimScrollBar(scroll->verticalScrollBar());
    return scroll;
}

// A layout item does not own its widget, so deleting the items leaves the tiles to be removed
// separately. deleteLater waits for the event loop, hence the hide: without it the old tiles would
// stay on view until then.
void clearGrid(QGridLayout* grid, QList<QWidget*>& tiles)
{
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
    for (QWidget* w : tiles) {
        w->hide();
        w->deleteLater();
    }
    tiles.clear();
}

QString guestsAndTotal(const OrderDetails& order)
{
    const qint64 kopecks = workflow::kopecksOf(order.sum) + workflow::kopecksOf(order.serviceFee);
    return QStringLiteral("%1 гост. · %2 ₴")
        .arg(std::max(0, order.numberOfClients))
        .arg(workflow::formatKopecks(kopecks));
}

} // namespace

TransferTargetPickerView::TransferTargetPickerView(QList<OrderDetails> orders, qint64 sourceOrderId,
                                                   QList<OrderTable> tables, bool dialogForm, int height,
                                                   std::shared_ptr<std::optional<TransferTargetSelection>> result,
                                                   QWidget* parent)
    : QWidget(parent), orders_(std::move(orders)), sourceId_(sourceOrderId), tables_(std::move(tables)),
      dialogForm_(dialogForm), height_(height), result_(std::move(result))
{
    setObjectName(QStringLiteral("transfer_picker"));
    steps_ = new QStackedLayout(this);

    // Step 1: the tables.
    auto* tableStep = new QWidget(this);
    auto* tableColumn = new QVBoxLayout(tableStep);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(12);
    search_ = new V2SearchInput(QStringLiteral("Відкритий стіл або номер нового"), tableStep);
    search_->setObjectName(QStringLiteral("transfer_picker_search"));
    search_->lineEdit()->setObjectName(QStringLiteral("transfer_picker_search_text"));
    search_->lineEdit()->setAccessibleName(QStringLiteral("Стіл"));
    tableColumn->addWidget(search_);
    tableGridBox_ = new QWidget;
    tableGrid_ = new QGridLayout(tableGridBox_);
    tableGrid_->setContentsMargins(0, 0, 4, 0);
    tableGrid_->setSpacing(kSpacing);
    tableScroll_ = gridScroll(tableGridBox_, tableStep);
    tableColumn->addWidget(tableScroll_, 1);
    // The scroll area and this label have the same stretch, and showTables makes exactly one of
    // them visible, so whichever is shown fills the space under the search.
    tableMessage_ = new workflow::ThemedLabel(QString(), V2TextStyle::body, workflow::Ink::muted, tableStep);
    tableMessage_->setObjectName(QStringLiteral("transfer_picker_empty"));
    tableMessage_->setAlignment(Qt::AlignCenter);
    tableMessage_->setWordWrap(true);
    tableColumn->addWidget(tableMessage_, 1);
    steps_->addWidget(tableStep);
    connect(search_, &V2TextField::textChanged, this, [this]() { showTables(); });
    // Submitting tidies the text and drops the focus but picks nothing, even when a single tile is
    // left; a choice needs a click.
    connect(search_, &V2TextField::submitted, this, [this]() {
        search_->setText(search_->text().trimmed());
        search_->lineEdit()->clearFocus();
    });

    // Step 2: the orders of one table.
    auto* orderStep = new QWidget(this);
    auto* orderColumn = new QVBoxLayout(orderStep);
    orderColumn->setContentsMargins(0, 0, 0, 0);
    orderColumn->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* back = new V2IconButton(V2Icon::back, QStringLiteral("Назад до столів"), orderStep);
    back->setObjectName(QStringLiteral("transfer_picker_back"));
    back->setAccessibleName(QStringLiteral("Назад до столів"));
    connect(back, &QAbstractButton::clicked, this, [this]() {
        orderStep_.reset();
        steps_->setCurrentIndex(0);
        showTables();
    });
    head->addWidget(back);
    orderTitle_ = new workflow::ThemedLabel(QString(), V2TextStyle::sectionHeader, workflow::Ink::text, orderStep);
    orderTitle_->setObjectName(QStringLiteral("transfer_picker_order_title"));
    head->addWidget(orderTitle_, 1);
    orderColumn->addLayout(head);
    orderGridBox_ = new QWidget;
    orderGrid_ = new QGridLayout(orderGridBox_);
    orderGrid_->setContentsMargins(0, 0, 4, 0);
    orderGrid_->setSpacing(kSpacing);
    orderColumn->addWidget(gridScroll(orderGridBox_, orderStep), 1);
    steps_->addWidget(orderStep);

    // Needs the grid, the scroll area and the message, so it comes after them. A later resize lays
    // the tiles out again for the new width.
    showTables();
}

QSize TransferTargetPickerView::sizeHint() const
{
    return {dialogForm_ ? 712 : 560, height_};
}

// The dialog has four columns whatever its width; otherwise three start at a width of 600.
int TransferTargetPickerView::columns() const
{
    if (dialogForm_) return 4;
    return width() >= 600 ? 3 : 2;
}

void TransferTargetPickerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid of the hidden step is laid out too, since columns and tile size come from the
    // view's width and not from the step on show.
    layoutGrid(tableGrid_, tableTiles_);
    layoutGrid(orderGrid_, orderTiles_);
}

// Takes the tiles off the grid and puts the same ones back, as the number of columns may have
// changed. In a dialog 712 wide, 700 is available, three gaps take 30, and a tile is reckoned 670
// / 4 = 167 wide and int(167 / 1.25) = 133 high.
void TransferTargetPickerView::layoutGrid(QGridLayout* grid, const QList<QWidget*>& tiles)
{
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
    const int cols = columns();
    const int available = std::max(200, width() - 12);
    const int tileWidth = (available - (cols - 1) * kSpacing) / cols;
    const int tileHeight = std::max(96, int(tileWidth / kTileAspect));
    for (int i = 0; i < tiles.size(); ++i) {
        tiles.at(i)->setFixedHeight(tileHeight);
        grid->addWidget(tiles.at(i), i / cols, i % cols);
    }
    for (int c = 0; c < cols; ++c)
        grid->setColumnStretch(c, 1);
    // The index of the first row below the tiles: five tiles in four columns fill rows 0 and 1,
    // and (5 + 3) / 4 = 2.
    grid->setRowStretch(int((tiles.size() + cols - 1) / cols), 1);
}

void TransferTargetPickerView::showTables()
{
    clearGrid(tableGrid_, tableTiles_);
    const QString query = search_->text();
    const QList<OrderTable> shown = transfer::visibleTables(tables_, orders_, query);
    for (const OrderTable& table : shown) {
        auto* tile = new PickerTile(QStringLiteral("Стіл %1").arg(table.number), tableGridBox_);
        tile->setObjectName(QStringLiteral("transfer_picker_table_%1").arg(table.number));
        const QString name = table.name.trimmed();
        // A name that is just the number is dropped, or the tile would show the same number twice.
        tile->setLines(name.isEmpty() || name == QString::number(table.number) ? QString() : name,
                       transfer::tableStatus(orders_, sourceId_, table.number));
        const QList<OrderDetails> occupying = transfer::occupyingOrders(orders_, table.number);
        if (occupying.isEmpty()) {
            tile->setStripe(Stripe::neutral);
        } else if (occupying.first().id < 0) {
            tile->setStripe(Stripe::error);
        } else {
            tile->setStripe(Stripe::parsed, occupying.first().backgroundColor);
        }
        // The table is captured by value: the loop variable refers into shown, which is gone by
        // the time of a click.
        connect(tile, &QAbstractButton::clicked, this, [this, table]() {
            search_->lineEdit()->clearFocus();
            if (transfer::occupyingOrders(orders_, table.number).isEmpty()) {
                finish(table, std::nullopt);
            } else {
                showOrders(table);
            }
        });
        tableTiles_.append(tile);
    }
    // This number is not among the tiles above, since newOrderTableFor refuses an occupied table
    // and visibleTables lists no free one. With "7" typed and table 7 free, occupied 17 and 70
    // come first, then this tile.
    if (const auto free = transfer::newOrderTableFor(tables_, orders_, query)) {
        auto* tile = new PickerTile(QStringLiteral("Нове замовлення"), tableGridBox_);
        tile->setObjectName(QStringLiteral("transfer_picker_new_%1").arg(free->number));
        tile->setNewOrderLook(true);
        tile->setLines(QString(), QStringLiteral("Стіл %1").arg(free->number));
        const OrderTable table = *free;
        connect(tile, &QAbstractButton::clicked, this, [this, table]() { finish(table, std::nullopt); });
        tableTiles_.append(tile);
    }
    const bool none = tableTiles_.isEmpty();
    tableScroll_->setVisible(!none);
    tableMessage_->setVisible(none);
    // No tiles without a query means that no table is occupied, so the text tells how to reach a
    // free one.
    tableMessage_->setText(query.trimmed().isEmpty()
                               ? QStringLiteral("Відкритих столів не знайдено.\nДля нового замовлення введіть номер "
                                                "вільного столу.")
                               : QStringLiteral("Стіл не знайдено"));
    layoutGrid(tableGrid_, tableTiles_);
}

void TransferTargetPickerView::showOrders(const OrderTable& table)
{
    orderStep_ = table.number;
    orderTitle_->setText(QStringLiteral("Стіл %1 — оберіть ціль").arg(table.number));
    // The table reference belongs to the clicked table tile's handler, so the table tiles have to
    // stay alive here; just the order grid is cleared.
    clearGrid(orderGrid_, orderTiles_);
    for (const OrderDetails& order : transfer::validExistingTransferTargetOrders(orders_, sourceId_, table.number)) {
        auto* tile = new PickerTile(QStringLiteral("Замовлення\n№ %1").arg(order.number), orderGridBox_);
        tile->setObjectName(QStringLiteral("transfer_picker_order_%1").arg(order.id));
        const QString waiter = order.employee && !order.employee->name.trimmed().isEmpty()
                                   ? QStringLiteral("Офіціант: %1").arg(order.employee->name.trimmed())
                                   : QStringLiteral("Офіціант не вказаний");
        tile->setLines(waiter, guestsAndTotal(order));
        tile->setStripe(Stripe::parsed, order.backgroundColor);
        // Both are copied into the handler, as the list being looped over is a temporary.
        connect(tile, &QAbstractButton::clicked, this, [this, table, order]() { finish(table, order); });
        orderTiles_.append(tile);
    }
    // Added without a condition, so a table with no order to move into still offers a choice.
    auto* fresh = new PickerTile(QStringLiteral("Нове замовлення"), orderGridBox_);
    fresh->setObjectName(QStringLiteral("transfer_picker_new_order"));
    fresh->setNewOrderLook(true);
    fresh->setLines(QString(), QStringLiteral("Стіл %1").arg(table.number));
    connect(fresh, &QAbstractButton::clicked, this, [this, table]() { finish(table, std::nullopt); });
    orderTiles_.append(fresh);
    steps_->setCurrentIndex(1);
    layoutGrid(orderGrid_, orderTiles_);
}

// The selection must be stored before the overlay closes: closing lets the waiting coroutine go
// on, and it reads the result once it sees kPicked.
void TransferTargetPickerView::finish(const OrderTable& table, const std::optional<OrderDetails>& order)
{
    *result_ = TransferTargetSelection{table, order};
    V2DialogOverlay::closeEnclosing(this, kPicked);
}

// The lists come by value because the coroutine uses them after it has been suspended, when the
// caller's own may be gone. Two kinds of answer count as a choice: a map with a table number and
// perhaps an order id, looked up here in the lists, or kPicked, for which finish has filled the
// result.
QCoro::Task<std::optional<TransferTargetSelection>>
showV2TransferTargetPicker(QList<OrderDetails> orders, qint64 sourceOrderId, QList<OrderTable> tables)
{
    // Shared ownership lets the value outlive the view, which may be destroyed with the overlay
    // before the value is read.
    auto result = std::make_shared<std::optional<TransferTargetSelection>>();
    QWidget* host = overlayHost();
    // A window 800 high gives min(736, 700) - 90 = 610 in the dialog form; one 700 high gives
    // min(476, 620) - 96 = 380 in the other, which is also used, with 800, when there is no host.
    const int windowHeight = host ? host->height() : 800;
    const bool dialogForm = host && !V2Breakpoints::isCompact(host->width());
    // The heading, the margins and the close button take about 90 of the height.
    const int height =
        dialogForm ? std::min(windowHeight - 64, 700) - 90 : std::min(int(windowHeight * 0.68), 620) - 96;
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Оберіть цільовий стіл");
    options.maxWidth = 760;
    options.contentBuilder = [orders, sourceOrderId, tables, dialogForm, height, result]() -> QWidget* {
        // In a low window the height worked out above can even fall below 0, so 240 is the least
        // the view gets.
        return new TransferTargetPickerView(orders, sourceOrderId, tables, dialogForm, std::max(240, height), result);
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    if (answer.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = answer.toMap();
        const int number = map.value(QStringLiteral("table")).toInt();
        std::optional<TransferTargetSelection> picked;
        for (const OrderTable& table : tables) {
            if (table.number == number) picked = TransferTargetSelection{table, std::nullopt};
        }
        if (picked && map.contains(QStringLiteral("orderId"))) {
            const qint64 id = map.value(QStringLiteral("orderId")).toLongLong();
            for (const OrderDetails& order : orders) {
                if (order.id == id) picked->order = order;
            }
        }
        co_return picked;
    }
    // Any other answer leaves the result unread.
    if (answer.toString() != kPicked) co_return std::nullopt;
    std::optional<TransferTargetSelection> value = *result;
    co_return value;
}

} // namespace zarn
