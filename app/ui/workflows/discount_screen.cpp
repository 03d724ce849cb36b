/*
 * Shows the discounts, markups and service percent of the active order and sends the waiter's
 * changes to the back office. render() draws everything from the order in OrderSession, the lists
 * fetched by load() and the running_ counter. Taps start coroutines that ask for a value or a
 * reason where one is needed and then go through run(), the one caller of sendCommand(). run()
 * puts the result into the session, not into the screen, and draws again. Since the screen can be
 * closed during a wait, the coroutines hold a QPointer to it and test that before using members.
 */
#include "ui/workflows/discount_screen.h"

#include "core/event_log.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/order_session.h"
#include "model/order_amounts.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/picker_controls.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/tables/titled_header.h"
#include "ui/workflows/discount_rules.h"
#include "ui/workflows/workflow_format.h"
#include "ui/workflows/workflow_widgets.h"

#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kTileHeight = 94;
constexpr int kGridSpacing = 8;
constexpr double kDisabledOpacity = 0.48;

// Only the manager is kept between calls; the method is asked for each time.
QString roundingMethod()
{
    // One manager for the process: building one logs and may start a load.
    static const SettingsManager manager;
    return manager.getServiceRoundingMethod();
}

// The subtitle, the total and the service fee all come through here, so they are rounded by the
// same method.
OrderAmounts amountsOf(const OrderDetails& order)
{
    return calculateOrderAmounts(order, roundingMethod());
}

QString hryvnias(money::Kopecks kopecks)
{
    return workflow::formatKopecks(kopecks) + QStringLiteral(" ₴");
}

// A rounded surface in the palette's colours; soft tints mark the processing banner.
class Surface : public QWidget
{
public:
    // The warning flag picks the tinted colours and is fixed for the widget's life; the colours
    // themselves are read at each paint.
    explicit Surface(QWidget* parent = nullptr, bool warning = false) : QWidget(parent), warning_(warning) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(warning_ ? c.warningBorder : c.border, 1));
        p.setBrush(warning_ ? c.warningSoft : c.surface);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside the
        // widget: for a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    bool warning_;
};

// A small rounded chip of the totals card.
class Chip : public QLabel
{
public:
    // The margins count in the label's size hint, which leaves room around the text for the
    // rounded ends.
    Chip(const QString& text, workflow::Ink ink, QWidget* parent) : QLabel(text, parent), ink_(ink)
    {
        setFont(V2ThemeText::font(V2TextStyle::caption));
        setContentsMargins(10, 4, 10, 4);
    }

protected:
    // Draws the text itself instead of calling QLabel's painting, so the ink is looked up at every
    // paint.
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.mutedSurface);
        // A radius of half the height makes the ends half circles, for example 12 for a chip 24
        // high.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(workflow::inkColor(ink_));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    workflow::Ink ink_;
};

// One discount or markup type of the picker.
class TypeTile : public workflow::TileButton
{
public:
    // The tile keeps its own copy of the type, so it does not depend on the list it was built
    // from.
    TypeTile(const DiscountMarkupType& type, QWidget* parent) : TileButton(parent), type_(type)
    {
        setObjectName(QStringLiteral("discount_type_%1").arg(type.guid));
        setText(type.name);
        setAccessibleName(type.name);
        setDisabledOpacity(kDisabledOpacity);
        setFixedHeight(kTileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With no explicit minimum the layout falls back on minimumSizeHint(), which lets a tile
        // shrink to 90 px in a narrow grid.
        setMinimumWidth(0);
    }

    QSize sizeHint() const override { return {150, kTileHeight}; }
    QSize minimumSizeHint() const override { return {90, kTileHeight}; }

protected:
    void paintContent(QPainter& p, const QRectF& box) override
    {
        const auto& c = v2Colors();
        const bool markup = type_.isMarkup();
        const QColor tone = markup ? c.selection : c.success;
        const QRectF inner = box.adjusted(12, 10, -12, -10);
        // The badge on the left, the pictogram on the right.
        const QFont badgeFont = V2ThemeText::font(V2TextStyle::caption);
        const QString badge = discount::tileBadge(type_);
        const QFontMetrics bm(badgeFont);
        // The badge grows with its text but never gets narrower than 28: a text 10 px wide would
        // give 24 and is raised to 28, one of 30 px gives 44.
        const QRectF badgeBox(inner.left(), inner.top(), std::max(28, bm.horizontalAdvance(badge) + 14), 22);
        p.setPen(Qt::NoPen);
        p.setBrush(markup ? c.softAccent : c.successSoft);
        p.drawRoundedRect(badgeBox, 11, 11);
        p.setFont(badgeFont);
        p.setPen(tone);
        p.drawText(badgeBox, Qt::AlignCenter, badge);
        workflow::paintWorkflowGlyph(
            p, type_.isSumDiscount ? workflow::WorkflowGlyph::sum : workflow::WorkflowGlyph::percent,
            QRectF(inner.right() - 20, inner.top() + 1, 20, 20), c.icon);
        const QFont nameFont = V2ThemeText::font(V2TextStyle::itemName);
        const int nameTop = int(inner.top()) + 28;
        // An adjustable type has a caption at the bottom, so its name is held to 36. A fixed
        // type's name takes the rest: in a box from 0 to 94 the inner area ends at 84, the name
        // starts at 38 and gets 46.
        const int nameHeight = type_.isAdjustable ? 36 : int(inner.bottom()) - nameTop;
        p.setFont(nameFont);
        p.setPen(c.text);
        // The name is cut to two lines with the same font and width it is drawn with, so the
        // measured wrapping matches the painted one.
        p.drawText(QRectF(inner.left(), nameTop, inner.width(), nameHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   workflow::elideToLines(type_.name, nameFont, int(inner.width()), 2));
        if (type_.isAdjustable) {
            p.setFont(V2ThemeText::font(V2TextStyle::caption));
            p.setPen(c.mutedText);
            p.drawText(QRectF(inner.left(), inner.bottom() - 16, inner.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("довільна ›"));
        }
    }

private:
    DiscountMarkupType type_;
};

// Every label made here wraps; a caller that needs one line has to switch that off afterwards.
workflow::ThemedLabel* label(const QString& text, V2TextStyle style, workflow::Ink ink, QWidget* parent,
                             const QString& name = QString())
{
    auto* l = new workflow::ThemedLabel(text, style, ink, parent);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

} // namespace

// ---- Entry ----

bool discountActionAvailable(const OrderDetails& order, bool readOnly, const std::optional<Employee>& employee)
{
    // The commands address the order by its id, so one with an id below 1 cannot take a discount.
    // The readOnly flag is the caller's; the order's own pending state is not looked at here.
    return order.id >= 1 && !readOnly && discount::mayApplyDiscounts(employee);
}

// Unsaved changes end the call with a dialog and no screen. The flag is passed by value, so it
// tells the state at the moment of the call.
QCoro::Task<> openDiscountScreen(bool hasUnsavedChanges)
{
    if (hasUnsavedChanges) {
        auto task = SimpleDialogHelper::showOkDialog(QStringLiteral("Знижки/Націнки"),
                                                     QStringLiteral("Замовлення змінено — спочатку збережіть зміни"));
        co_await task;
        co_return;
    }
    // The page is created only when there is a navigator to take it.
    if (Navigator* navigator = navigatorKey()) navigator->pushPage(new DiscountScreen);
}

// ---- The screen ----

// One server command of the screen, with everything it sends.
struct DiscountScreen::Command
{
    // The position of each value matters: run() passes the kind on as an int, and the cases in
    // sendCommand() follow this order, with servicePercent handled by the default branch. A value
    // added or moved here needs the same change there.
    enum class Kind { apply, applyManual, remove, removeManual, servicePercent } kind = Kind::apply;
    QString typeGuid;
    bool isMarkup = false;
    // applyType() fills either this or sum, never both; the other kinds leave both empty.
    std::optional<double> percent;
    std::optional<double> sum;
    QString reasonGuid;
    double servicePercent = 0;
};

namespace {

// Turns one command into one DataManager call. The strings are taken by value and the manager is a
// local, so both live in the coroutine until the answer comes. Errors are not caught here but
// reach the handler in run(). An empty result is possible and run() treats it as still being
// processed.
QCoro::Task<std::optional<OrderDetails>> sendCommand(qint64 orderId, bool isMarkup, int kind, QString typeGuid,
                                                     std::optional<double> percent, std::optional<double> sum,
                                                     QString reasonGuid, double servicePercent)
{
    DataManager data;
    std::optional<OrderDetails> answer;
    switch (kind) {
    case 0: {
        auto task = data.applyDiscount(orderId, typeGuid);
        answer = co_await task;
        break;
    }
    case 1: {
        auto task = data.applyManualDiscount(orderId, isMarkup, percent, reasonGuid, sum);
        answer = co_await task;
        break;
    }
    case 2: {
        // The last argument tells the two removals apart: false removes the type with this guid,
        // true below removes the manual entry and needs no guid.
        auto task = data.deleteDiscount(orderId, typeGuid, false);
        answer = co_await task;
        break;
    }
    case 3: {
        auto task = data.deleteDiscount(orderId, QString(), true);
        answer = co_await task;
        break;
    }
    default: {
        auto task = data.setServicePercent(orderId, servicePercent);
        answer = co_await task;
        break;
    }
    }
    co_return answer;
}

} // namespace

// The employee is read once, here, so every permission check on this screen uses the rights held
// when it was opened.
DiscountScreen::DiscountScreen(QWidget* parent) : QWidget(parent), employee_(workflow::signedInEmployee())
{
    setObjectName(QStringLiteral("DiscountScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new TitledHeader(QStringLiteral("Знижки та націнки"), this);
    header_->setBackAction([this]() { leave(); });
    page->addWidget(header_);
    // The edge gesture and the header's back button share leave(), so both obey its check for the
    // current page.
    new V2EdgeBackGesture(this, [this]() { leave(); });

    auto* body = new QWidget(this);
    // render() picks pages by number, so they must be added in this order: 0 loading, 1 load
    // error, 2 content.
    stack_ = new QStackedLayout(body);
    auto* loadingPage = new QWidget(body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new BusyIndicator(44, loadingPage);
    spinner->setObjectName(QStringLiteral("discount_loading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);

    auto* errorPage = new QWidget(body);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addStretch(1);
    error_ = new StateMessage(errorPage);
    error_->setObjectName(QStringLiteral("discount_load_error"));
    error_->setMessage(Pictogram::warning, QStringLiteral("Не вдалося завантажити типи знижок"), QString(),
                       QStringLiteral("Повторити"));
    error_->actionButton()->setObjectName(QStringLiteral("discount_retry"));
    // A retry is a full load(), which clears the error and brings the spinner back first.
    connect(error_, &StateMessage::actionTriggered, this, [this]() { spawn(load(), QStringLiteral("discount load")); });
    errorLayout->addWidget(error_);
    errorLayout->addStretch(2);
    stack_->addWidget(errorPage);

    scroll_ = new QScrollArea(body);
    scroll_->setObjectName(QStringLiteral("discount_content"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long labels wrap, which matters because the
    // horizontal scroll bar is off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBar(scroll_->verticalScrollBar());
    stack_->addWidget(scroll_);
    page->addWidget(body, 1);

    // The session tells every change of the order; the connection ends with the screen.
    connect(&OrderSession::instance(), &OrderSession::changed, this, [this]() { render(); });
    // Must stay after the widgets are built: render() uses the header and the stack, and load()
    // calls render() too.
    render();
    spawn(load(), QStringLiteral("discount load"));
}

// Closes the screen only while it is the page on top. run() calls this after a wait, when another
// page may be in front, and an unchecked pop would hit that page instead.
void DiscountScreen::leave()
{
    Navigator* navigator = navigatorKey();
    if (navigator && navigator->currentPage() == this) navigator->maybePop();
}

// Fetches the types and then the manual discount reasons. Without types there is nothing to show,
// so that failure leads to the error page; without reasons only the adjustable types are lost, so
// that failure is logged and the list stays empty. The loaded signal follows either outcome if the
// screen still exists.
QCoro::Task<> DiscountScreen::load()
{
    QPointer<DiscountScreen> self(this);
    loading_ = true;
    loadError_ = false;
    render();
    QList<DiscountMarkupType> types;
    try {
        DataManager data;
        auto task = data.getDiscountMarkupTypes();
        types = co_await task;
    } catch (const std::exception& e) {
        log(QStringLiteral("discount types load error %1").arg(errorText(e)));
        // The log line above needs no member, so it is written even when the screen is gone;
        // everything below does need the screen.
        if (!self) co_return;
        loading_ = false;
        loadError_ = true;
        render();
        Q_EMIT loaded();
        co_return;
    }
    QList<RefusalReason> reasons;
    try {
        DataManager data;
        auto task = data.getManualDiscountReasons();
        reasons = co_await task;
    } catch (const std::exception& e) {
        log(QStringLiteral("discount reasons load error %1").arg(errorText(e)));
    }
    // One check covers both requests, because between them only local variables are touched.
    if (!self) co_return;
    // Both lists are stored together after the second request, so no render() sees new types with
    // old reasons.
    types_ = types;
    reasons_ = reasons;
    loading_ = false;
    loadError_ = false;
    render();
    Q_EMIT loaded();
}

// Sends one command and brings its result to the session and the screen. The running_ counter goes
// up before the request and comes down on each path where the screen survives, and it must stay
// balanced or the buttons would remain disabled. The command is taken by value because the
// caller's click handler may be long finished when the answer comes.
QCoro::Task<> DiscountScreen::run(Command command, QString successText, bool closeAfter)
{
    OrderDetails* order = OrderSession::instance().activeOrder();
    // Checked again here, since the order can close or start processing while a keypad or reason
    // picker is open.
    if (!order || discount::isReadOnly(*order)) co_return;
    // Copied out before the wait: afterwards the pointer may no longer lead to the same order, and
    // only the id can tell.
    const qint64 orderId = order->id;
    QPointer<DiscountScreen> self(this);
    ++running_;
    // Until the answer comes the tiles and buttons stay disabled: a second tap would send a second
    // command.
    render();
    std::optional<OrderDetails> answer;
    try {
        auto task = sendCommand(orderId, command.isMarkup, int(command.kind), command.typeGuid, command.percent,
                                command.sum, command.reasonGuid, command.servicePercent);
        answer = co_await task;
    } catch (const std::exception& e) {
        // A failure leaves the session's order as it was; the waiter gets a text chosen by the
        // error, and render() enables the controls again.
        log(QStringLiteral("discount cmd error %1").arg(errorText(e)));
        if (!self) co_return;
        --running_;
        showV2Notice(discount::commandFailureText(e));
        self->render();
        Q_EMIT commandFinished();
        co_return;
    }
    // What the back office took is the order's even when the screen was closed meanwhile; the
    // session may have moved on to another order, and then the answer is not about it.
    OrderSession& session = OrderSession::instance();
    // Asked for again instead of reusing the pointer from before the wait.
    OrderDetails* current = session.activeOrder();
    std::optional<QString> notice;
    // If the waiter has moved from order 7 to order 8 meanwhile, an answer for 7 changes nothing
    // and the notice stays empty.
    if (current && current->id == orderId) {
        // No answer and an answer marked as pending are treated alike: the command was taken, but
        // its result is not known yet.
        if (!answer || answer->syncPending.value_or(false)) {
            // The result comes later through the live channel; until then nothing may change. The
            // percent the back office took is the order's now, with its fee.
            if (command.kind == Command::Kind::servicePercent) {
                // The fee depends on the percent, so it is recomputed right after it. The other
                // commands leave the amounts alone until the result arrives.
                current->servicePercent = command.servicePercent;
                session.recomputeServiceFee();
            }
            // This makes isReadOnly() true, so the next render() shows the banner and disables
            // tiles, removal and the percent button.
            current->syncPending = true;
            notice = successText + QStringLiteral(" (в обробці 1С)");
        } else {
            session.applyCommandEcho(*answer);
            notice = successText;
        }
    }
    // The session is updated above this check, so closing the screen early does not lose the
    // result; only the display part below needs the widget.
    if (!self) co_return;
    --running_;
    if (notice) showV2Notice(*notice);
    render();
    Q_EMIT commandFinished();
    // Comes last, once the counter, the page and the signal are done, because leaving may end the
    // screen.
    if (closeAfter) leave();
}

// A fixed type is sent at once. An adjustable one first asks for a value and then for a reason,
// and cancelling either dialog ends it with nothing sent.
QCoro::Task<> DiscountScreen::applyType(DiscountMarkupType type)
{
    // Guards against a tap that arrives while another command is still on its way.
    if (running_ > 0) co_return;
    if (!type.isAdjustable) {
        Command c;
        c.kind = Command::Kind::apply;
        c.typeGuid = type.guid;
        auto task = run(c, QStringLiteral("Застосовано «%1»").arg(type.name), true);
        co_await task;
        co_return;
    }
    // A manual discount is sent with a reason's guid, so an empty list is reported before the
    // waiter types a value that could not be used.
    if (reasons_.isEmpty()) {
        showV2Notice(discount::kNoReasons);
        co_return;
    }
    QPointer<DiscountScreen> self(this);
    QuantityKeypadOptions options;
    options.allowDecimal = true;
    options.title = type.isSumDiscount ? QStringLiteral("Сума") : QStringLiteral("Відсоток");
    // Sums are money and get two decimals; for percents the keypad's own setting stays.
    if (type.isSumDiscount) options.maxDecimals = 2;
    auto keypad = showQuantityKeypadDialog(type.percent, options);
    const std::optional<double> value = co_await keypad;
    // A closed screen, a cancelled keypad and a value of zero or less all end here without a
    // message.
    if (!self || !value || !(*value > 0)) co_return;
    // A percent discount of 120 stops here with its message, before a reason is asked for; the
    // same number for a markup or a sum goes on.
    if (const auto error = discount::manualValueError(type, *value)) {
        showV2Notice(*error);
        co_return;
    }
    auto picker = showRefusalReasonPicker(reasons_, QStringLiteral("Причина знижки"));
    const std::optional<RefusalReason> reason = co_await picker;
    if (!self || !reason) co_return;
    Command c;
    c.kind = Command::Kind::applyManual;
    c.isMarkup = type.isMarkup();
    // The type decides which field is filled: 50 typed for a sum type is sent as sum 50 with no
    // percent, otherwise as percent 50 with no sum.
    if (type.isSumDiscount) {
        c.sum = *value;
    } else {
        c.percent = *value;
    }
    c.reasonGuid = reason->guid;
    auto task = run(c, QStringLiteral("Застосовано довільну"), true);
    co_await task;
}

// Asks for a new service percent and sends it. The screen stays open afterwards, unlike after
// applying a type, so the new fee can be seen here.
QCoro::Task<> DiscountScreen::changeServicePercent()
{
    const OrderDetails* order = OrderSession::instance().activeOrder();
    if (!order || discount::isReadOnly(*order) || !discount::mayChangeServicePercent(employee_)) co_return;
    // Kept to notice, after the keypad closes, that the session has switched to another order.
    const qint64 orderId = order->id;
    QPointer<DiscountScreen> self(this);
    QuantityKeypadOptions options;
    options.allowDecimal = true;
    // Zero is a real choice here: it clears the percent, and the success text below differs for
    // it.
    options.allowZero = true;
    // Room for 100 and a decimal; the range itself is checked below with its own message.
    options.maxDigits = 5;
    options.title = QStringLiteral("% за обслуговування (0..100)");
    auto keypad = showQuantityKeypadDialog(order->servicePercent, options);
    const std::optional<double> value = co_await keypad;
    if (!self || !value) co_return;
    if (const auto error = discount::servicePercentError(*value)) {
        showV2Notice(*error);
        co_return;
    }
    // Nothing changes here before the back office takes the percent: a refused one must neither
    // show nor ride along with the next save.
    const OrderDetails* current = OrderSession::instance().activeOrder();
    // A percent typed with one order in view must not be sent for another one.
    if (!current || current->id != orderId) co_return;
    Command c;
    c.kind = Command::Kind::servicePercent;
    c.servicePercent = *value;
    auto task = run(
        c, *value == 0 ? QStringLiteral("% за обслуговування скинуто") : QStringLiteral("Оновлено % за обслуговування"),
        false);
    co_await task;
}

// Three columns need 350 px after the margins: a screen 382 wide leaves 350 and gets three, one
// 381 wide leaves 349 and gets two.
int DiscountScreen::columns() const
{
    // The grid's width: the screen less the content's side margins.
    return width() - 32 >= 350 ? 3 : 2;
}

void DiscountScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The content is rebuilt only when the column count changes, not at every pixel of a resize.
    // While loading or after an error there is no grid to rearrange.
    if (columns() != lastColumns_ && !loading_ && !loadError_) render();
}

// Brings the page in line with the current state and can be called at any time after construction.
// Loading is tested before the error, and the content is built only when neither holds.
void DiscountScreen::render()
{
    const std::optional<OrderDetails>& active = OrderSession::instance().active();
    // A copy, or an empty order when none is active, so drawing never has to test for a missing
    // one.
    const OrderDetails order = active.value_or(OrderDetails());
    const OrderAmounts amounts = amountsOf(order);
    // Set before the early returns, so the table and the total are right on the loading and error
    // pages too.
    header_->setSubtitle(
        QStringLiteral("Стіл №%1 · Всього %2").arg(order.table.number).arg(hryvnias(amounts.totalKopecks())));
    if (loading_) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (loadError_) {
        stack_->setCurrentIndex(1);
        return;
    }
    renderContent(order);
    stack_->setCurrentIndex(2);
}

// Builds the tiles of one section row by row. The box has no parent yet; the caller's layout takes
// it over.
QWidget* DiscountScreen::typeGrid(const QList<DiscountMarkupType>& types, const OrderDetails& order)
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kGridSpacing);
    const int cols = columns();
    const bool mayApply = discount::mayApplyDiscounts(employee_);
    for (int i = 0; i < types.size(); ++i) {
        const DiscountMarkupType type = types.at(i);
        auto* tile = new TypeTile(type, box);
        // A running command disables every tile, whatever the type's own rules say.
        tile->setEnabled(running_ == 0 && !discount::isTileDisabled(type, order, mayApply));
        // The type is captured by value, since the list given here may be gone by the time of a
        // tap.
        connect(tile, &QAbstractButton::clicked, this,
                [this, type]() { spawn(applyType(type), QStringLiteral("discount apply")); });
        // With three columns the tile at index 4 goes to row 1, column 1.
        grid->addWidget(tile, i / cols, i % cols);
    }
    // Empty cells of the last row keep their width, so the columns of both sections line up.
    for (qsizetype i = types.size(); i % cols != 0; ++i) {
        auto* filler = new QWidget(box);
        filler->setFixedHeight(kTileHeight);
        grid->addWidget(filler, int(i / cols), int(i % cols));
    }
    // Equal stretch gives all columns the same share of the width, however long the names are.
    for (int c = 0; c < cols; ++c)
        grid->setColumnStretch(c, 1);
    return box;
}

// Builds the whole content anew and swaps it in at the end. Nothing is carried over from the old
// widgets except the scroll position, so lasting state belongs in members or in the session.
void DiscountScreen::renderContent(const OrderDetails& order)
{
    // Read before the swap, while the scroll bar still describes the old content.
    const int scrollValue = scroll_->verticalScrollBar()->value();
    // Noted for resizeEvent(), which compares against the count this content was built with.
    lastColumns_ = columns();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("discount_content_box"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(12);
    const bool readOnly = discount::isReadOnly(order);
    const OrderAmounts amounts = amountsOf(order);

    if (order.syncPending.value_or(false)) {
        auto* banner = new Surface(content, true);
        banner->setObjectName(QStringLiteral("discount_processing"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        auto* spinner = new BusyIndicator(20, banner);
        row->addWidget(spinner);
        row->addWidget(label(QStringLiteral("Замовлення обробляється — зачекайте…"), V2TextStyle::body,
                             workflow::Ink::warning, banner),
                       1);
        column->addWidget(banner);
    }

    // Totals.
    auto* totals = new Surface(content);
    totals->setObjectName(QStringLiteral("discount_totals"));
    auto* totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(16, 14, 16, 14);
    totalsColumn->setSpacing(8);
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(label(QStringLiteral("ВСЬОГО"), V2TextStyle::fieldLabel, workflow::Ink::muted, totals));
    totalRow->addStretch(1);
    totalRow->addWidget(label(hryvnias(amounts.totalKopecks()), V2TextStyle::amount, workflow::Ink::text, totals,
                              QStringLiteral("discount_total")));
    totalsColumn->addLayout(totalRow);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    // Tells at the end whether the row of chips is worth adding, so an order without amounts gets
    // no empty gap under the total.
    bool anyChip = false;
    if (order.amountDiscountDocument > 0) {
        chips->addWidget(
            new Chip(QStringLiteral("Знижка \u2212%1").arg(workflow::formatMoney(order.amountDiscountDocument)),
                     workflow::Ink::success, totals));
        anyChip = true;
    }
    if (order.amountMarkupDocument > 0) {
        chips->addWidget(new Chip(QStringLiteral("Націнка +%1").arg(workflow::formatMoney(order.amountMarkupDocument)),
                                  workflow::Ink::accent, totals));
        anyChip = true;
    }
    if (amounts.serviceFeeKopecks > 0) {
        chips->addWidget(new Chip(
            QStringLiteral("Обслуговування %1%: %2")
                .arg(workflow::formatPercent(order.servicePercent), workflow::formatKopecks(amounts.serviceFeeKopecks)),
            workflow::Ink::muted, totals));
        anyChip = true;
    }
    chips->addStretch(1);
    if (anyChip) {
        totalsColumn->addLayout(chips);
    } else {
        // The layout was never added to a parent, so nothing else would free it.
        delete chips;
    }
    column->addWidget(totals);

    // Applied.
    column->addWidget(workflow::sectionTitle(QStringLiteral("Застосовані"), content));
    const QList<discount::AppliedCard> cards = discount::appliedCards(order, types_);
    if (cards.isEmpty()) {
        column->addWidget(label(QStringLiteral("Немає застосованих знижок"), V2TextStyle::body, workflow::Ink::muted,
                                content, QStringLiteral("discount_none_applied")));
    }
    for (int i = 0; i < cards.size(); ++i) {
        const discount::AppliedCard card = cards.at(i);
        auto* surface = new Surface(content);
        // The number is the card's position in this rendering, so the same discount can get
        // another name after one before it is removed.
        surface->setObjectName(QStringLiteral("discount_applied_%1").arg(i));
        auto* row = new QHBoxLayout(surface);
        row->setContentsMargins(14, 8, 8, 8);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(card.title, V2TextStyle::itemName, workflow::Ink::text, surface));
        texts->addWidget(label(card.kind, V2TextStyle::caption, workflow::Ink::muted, surface));
        row->addLayout(texts, 1);
        auto* amount =
            label(card.amount, V2TextStyle::price, card.markup ? workflow::Ink::accent : workflow::Ink::success,
                  surface, QStringLiteral("discount_applied_amount_%1").arg(i));
        // The texts beside it take the stretch and may wrap; the amount has to stay on one line.
        amount->setWordWrap(false);
        row->addWidget(amount);
        // Automatic entries, and all cards of a read-only order, get no button at all, while a
        // running command only disables it.
        if (card.removable) {
            auto* remove = new workflow::GlyphButton(workflow::WorkflowGlyph::trash, QStringLiteral("Зняти"), surface);
            remove->setObjectName(QStringLiteral("discount_remove_%1").arg(i));
            remove->setDestructive(true);
            remove->setEnabled(running_ == 0);
            row->addWidget(remove);
            // The card is captured by value because the list it comes from ends with this method.
            connect(remove, &QAbstractButton::clicked, this, [this, card]() {
                if (running_ > 0) return;
                Command c;
                c.kind = card.manualEntry ? Command::Kind::removeManual : Command::Kind::remove;
                // The manual entry has no guid and sends an empty one, which its branch in
                // sendCommand() does not use.
                c.typeGuid = card.typeGuid.value_or(QString());
                spawn(run(c, QStringLiteral("Знижку знято"), false), QStringLiteral("discount remove"));
            });
        } else {
            row->addSpacing(6);
        }
        surface->setMinimumHeight(58);
        column->addWidget(surface);
    }

    // Service percent.
    column->addWidget(workflow::sectionTitle(QStringLiteral("% за обслуговування"), content));
    auto* service = new Surface(content);
    service->setObjectName(QStringLiteral("discount_service"));
    auto* serviceRow = new QHBoxLayout(service);
    serviceRow->setContentsMargins(14, 10, 10, 10);
    auto* serviceTexts = new QVBoxLayout;
    serviceTexts->setSpacing(2);
    serviceTexts->addWidget(
        label(order.servicePercent > 0 ? workflow::formatPercent(order.servicePercent) + QLatin1Char('%')
                                       : QStringLiteral("Не встановлено"),
              V2TextStyle::itemName, workflow::Ink::text, service, QStringLiteral("discount_service_percent")));
    serviceTexts->addWidget(label(amounts.serviceFeeKopecks > 0 ? QLatin1Char('+') + hryvnias(amounts.serviceFeeKopecks)
                                                                : QStringLiteral("Без націнки за обслуговування"),
                                  V2TextStyle::caption, workflow::Ink::muted, service,
                                  QStringLiteral("discount_service_fee")));
    serviceRow->addLayout(serviceTexts, 1);
    auto* change = new V2SecondaryButton(QStringLiteral("Змінити"), V2ButtonSize::compact, service);
    change->setObjectName(QStringLiteral("discount_service_change"));
    change->setMinimumWidth(0);
    // The same right and read-only tests are repeated in changeServicePercent(), since the order
    // can change between drawing and tapping.
    change->setEnabled(running_ == 0 && !readOnly && discount::mayChangeServicePercent(employee_));
    connect(change, &QAbstractButton::clicked, this,
            [this]() { spawn(changeServicePercent(), QStringLiteral("discount service percent")); });
    serviceRow->addWidget(change);
    column->addWidget(service);

    // Picker.
    const QList<DiscountMarkupType> offered = discount::offeredTypes(types_);
    // An empty reason list matters only when an adjustable type is on offer; with fixed types
    // alone the warning would be noise.
    const bool anyAdjustable =
        std::any_of(offered.cbegin(), offered.cend(), [](const DiscountMarkupType& t) { return t.isAdjustable; });
    if (reasons_.isEmpty() && anyAdjustable) {
        column->addWidget(label(QStringLiteral("Довільні знижки недоступні: довідник причин порожній."),
                                V2TextStyle::caption, workflow::Ink::warning, content,
                                QStringLiteral("discount_no_reasons")));
    }
    if (order.manualDiscountControl) {
        column->addWidget(label(discount::kManualActive, V2TextStyle::caption, workflow::Ink::warning, content,
                                QStringLiteral("discount_manual_note")));
    }
    if (offered.isEmpty()) {
        column->addWidget(label(QStringLiteral("Немає доступних типів знижок"), V2TextStyle::body, workflow::Ink::muted,
                                content, QStringLiteral("discount_no_types")));
    }
    // Splitting the offered types in two gives each kind its own section, and a kind with no types
    // gets no title either.
    const QList<DiscountMarkupType> discounts = discount::typesOfKind(offered, false);
    const QList<DiscountMarkupType> markups = discount::typesOfKind(offered, true);
    if (!discounts.isEmpty()) {
        column->addWidget(workflow::sectionTitle(QStringLiteral("Знижки"), content));
        column->addWidget(typeGrid(discounts, order));
    }
    if (!markups.isEmpty()) {
        column->addWidget(workflow::sectionTitle(QStringLiteral("Націнки"), content));
        column->addWidget(typeGrid(markups, order));
    }
    // Takes up the spare height, so short content stays at the top instead of spreading out.
    column->addStretch(1);

    // The old content is taken out first because setWidget() would delete it on the spot. render()
    // can run from a click on a button inside that content, and deleteLater() keeps the button
    // alive until its handler has returned.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(content);
    if (old) old->deleteLater();
    // Puts the view back where it was, so a redraw does not throw the waiter to the top; a value
    // beyond the scroll bar's range is clamped by it.
    scroll_->verticalScrollBar()->setValue(scrollValue);
}

} // namespace zarn
