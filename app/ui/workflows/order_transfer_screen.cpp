/*
 * Lets a waiter move printed lines of one order, whole or in part, to another table's order or to
 * a new one. Quantities are first staged in staging_, which changes nothing on the server;
 * commit() then sends them together with the chosen target. After a change of state, render()
 * rebuilds the scrolled content from staging_, the target fields and busy_, so the widgets hold no
 * state of their own. The steps that ask or load something are coroutines: the screen may be gone
 * when they resume, so they check a QPointer before touching members again.
 */
#include "ui/workflows/order_transfer_screen.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/photo_store.h"
#include "model/money.h"
#include "network/api_errors.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/picker_controls.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/tables/titled_header.h"
#include "ui/workflows/transfer_target_picker.h"
#include "ui/workflows/workflow_format.h"
#include "ui/workflows/workflow_widgets.h"

#include <QCoroTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>
#include <utility>

namespace zarn {

namespace {

// The staging's own tolerance, so that the screen and the staging agree on when a quantity has run
// out.
constexpr double kEps = OrderTransferStaging::kEpsilon;
// How many times the deletion of an emptied source waits for the move to be applied.
constexpr int kDeletionAttempts = 20;

bool isOne(double value)
{
    // A line with a single unit is moved without asking for an amount; 0.5 or 2 still opens the
    // keypad.
    return std::abs(value - 1.0) <= kEps;
}

// The rounded panel of the staged lines.
class Panel : public QWidget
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
        p.setBrush(c.mutedSurface);
        // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// The target selector: one wide card with the chosen target, highlighted while none is chosen.
class TargetSelector : public workflow::TileButton
{
public:
    explicit TargetSelector(QWidget* parent) : TileButton(parent)
    {
        setObjectName(QStringLiteral("transfer_target_selector"));
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintContent(QPainter& p, const QRectF& box) override
    {
        const auto& c = v2Colors();
        p.setFont(V2ThemeText::font(V2TextStyle::itemName));
        p.setPen(isSelectedLook() ? c.selection : c.text);
        const QRectF inner = box.adjusted(16, 0, -16, 0);
        // The text is cut 24 pixels short of the right edge so that it does not run under the
        // arrow drawn there.
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(inner.width()) - 24));
        p.setPen(c.mutedText);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("›"));
    }
};

workflow::ThemedLabel* label(const QString& text, V2TextStyle style, workflow::Ink ink, QWidget* parent,
                             const QString& name = QString())
{
    auto* l = new workflow::ThemedLabel(text, style, ink, parent);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QString guestsTitle(const OrderTable& table, const std::optional<OrderDetails>& order)
{
    const QString head = order ? QStringLiteral("Стіл %1 · № %2").arg(table.number).arg(order->number)
                               : QStringLiteral("Стіл %1 — нове замовлення").arg(table.number);
    return head + QStringLiteral("\nКількість гостей замовлення");
}

// Loads the tables and then the orders. A failure of either request is thrown to the awaiting
// caller, so a half-loaded pair is not returned.
QCoro::Task<std::pair<QList<OrderTable>, QList<OrderDetails>>> loadTargets()
{
    DataManager data;
    auto tablesTask = data.getTables();
    QList<OrderTable> tables = co_await tablesTask;
    auto ordersTask = data.getOrderDetailsList();
    QList<OrderDetails> orders = co_await ordersTask;
    co_return std::pair{tables, orders};
}

} // namespace

// ---- Entry ----

bool canMoveOrderPositions(bool readOnly, const std::optional<Employee>& employee)
{
    // All the conditions must hold: being an administrator does not replace the permission, and
    // with nobody signed in the answer is no.
    return !readOnly && employee && employee->isStrictAdmin() && employee->can(permission::moveOrderLines);
}

bool mayOfferSourceDeletion(const std::optional<Employee>& employee)
{
    return employee && employee->mayPerform(permission::deleteOrders);
}

QCoro::Task<std::optional<bool>> showV2TransferSourceGuestsConfirm()
{
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Перенесення");
    dialog.text = QStringLiteral("Змінити кількість гостей в оригіналі?");
    dialog.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("transfer_guests_no")},
                      {QStringLiteral("Так"), true, true, QStringLiteral("transfer_guests_yes")}};
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    // A dialog closed without a button gives no boolean. That is kept apart from "no", because the
    // caller drops the whole move on it.
    if (answer.typeId() != QMetaType::Bool) co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<bool> openOrderTransfer(OrderDetails order, bool hasUnsavedChanges)
{
    const QString title = QStringLiteral("Перенесення");
    // The server knows the order by its id, so an order without one is refused before the screen
    // opens. Unsaved changes are refused too, as the move would work on lines the server has not
    // seen.
    if (order.id < 1) {
        auto task = SimpleDialogHelper::showOkDialog(title, QStringLiteral("Спочатку збережіть замовлення"));
        co_await task;
        co_return false;
    }
    if (hasUnsavedChanges) {
        auto task =
            SimpleDialogHelper::showOkDialog(title, QStringLiteral("Замовлення змінено — спочатку збережіть зміни"));
        co_await task;
        co_return false;
    }
    Navigator* navigator = navigatorKey();
    if (!navigator) co_return false;
    auto task = navigator->pushPageForResult(
        new OrderTransferScreen(order, mayOfferSourceDeletion(workflow::signedInEmployee())));
    const QVariant result = co_await task;
    // True comes back only when the screen was closed after an accepted move; a result that is
    // missing reads as false.
    co_return result.toBool();
}

// ---- The screen ----

OrderTransferScreen::OrderTransferScreen(OrderDetails order, bool offerSourceDeletion, QWidget* parent)
    : QWidget(parent), order_(std::move(order)), offerDeletion_(offerSourceDeletion), staging_(order_)
{
    // The staging is built from the member order_, because the parameter has been moved from by
    // then. This relies on order_ being declared before staging_ in the class.
    setObjectName(QStringLiteral("OrderTransferScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new TitledHeader(QStringLiteral("Перенесення"), this);
    header_->setSubtitle(QStringLiteral("Стіл №%1 · оберіть позиції та ціль").arg(transfer::tableNumberText(order_)));
    header_->setBackAction([this]() {
        // The header, the edge gesture, the cancel button and Escape share this condition, so the
        // page cannot be left by them while a request is running.
        if (!busy_) leave(false);
    });
    page->addWidget(header_);
    new V2EdgeBackGesture(this, [this]() {
        if (!busy_) leave(false);
    });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("transfer_content"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBar(scroll_->verticalScrollBar());
    page->addWidget(scroll_, 1);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 10, 16, 16);
    footerRow->setSpacing(12);
    cancel_ = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::large, footer);
    cancel_->setObjectName(QStringLiteral("transfer_cancel"));
    cancel_->setMinimumWidth(0);
    commit_ = new V2PrimaryButton(QStringLiteral("Перенести"), V2ButtonSize::large, footer);
    commit_->setObjectName(QStringLiteral("transfer_commit"));
    commit_->setMinimumWidth(0);
    footerRow->addWidget(cancel_, 1);
    footerRow->addWidget(commit_, 1);
    page->addWidget(footer);
    connect(cancel_, &QAbstractButton::clicked, this, [this]() {
        if (!busy_) leave(false);
    });
    connect(commit_, &QAbstractButton::clicked, this, [this]() { spawn(commit(), QStringLiteral("order transfer")); });

    busyLayer_ = new workflow::BusyLayer(this);
    // Comes last because render() uses the scroll area, both footer buttons and the staging, which
    // must exist by then.
    render();
}

void OrderTransferScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !busy_) {
        leave(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void OrderTransferScreen::leave(bool moved)
{
    Navigator* navigator = navigatorKey();
    // Acts only while this page is on top. A coroutine may finish after another page has taken its
    // place, and the pop would then close the wrong one.
    if (!navigator || navigator->currentPage() != this) return;
    if (moved) {
        // This is the value openOrderTransfer() waits for.
        navigator->popWithResult(true);
    } else {
        navigator->maybePop();
    }
}

void OrderTransferScreen::setBusy(bool busy)
{
    busy_ = busy;
    busyLayer_->setVisible(busy);
    // The layer is raised above its sibling widgets so that it covers the whole page.
    if (busy) busyLayer_->raise();
    // Rebuilding applies the new busy state to the rows, the toolbar and the footer buttons.
    render();
}

QByteArray OrderTransferScreen::previewOf(const OrderDish& line) const
{
    PhotoStore& photos = PhotoStore::instance();
    const std::optional<QString> file = photos.tileFileIfCached(line.guidNomenclature);
    if (!file) {
        // Not cached yet: the download starts now and the next keypad shows it.
        photos.ensure(line.guidNomenclature);
        return {};
    }
    QFile f(*file);
    // A file that cannot be opened gives an empty preview, the same as a photo not cached yet.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QCoro::Task<> OrderTransferScreen::pickTarget()
{
    // The selector is disabled while busy, but a click already on its way could still get here.
    if (busy_) co_return;
    // The screen can be destroyed during a wait. The pointer then turns null, and the coroutine
    // ends without using its members.
    QPointer<OrderTransferScreen> self(this);
    setBusy(true);
    QList<OrderTable> tables;
    QList<OrderDetails> orders;
    try {
        auto task = loadTargets();
        std::tie(tables, orders) = co_await task;
    } catch (const std::exception& e) {
        // Logged before the check of the screen, so the failure is recorded even when the page has
        // gone.
        log(QStringLiteral("order_transfer: getTables/getOrderDetailsList error %1").arg(errorText(e)));
        if (!self) co_return;
        setBusy(false);
        showV2Notice(QStringLiteral("Помилка завантаження столів"));
        Q_EMIT settled();
        co_return;
    }
    if (!self) co_return;
    setBusy(false);
    auto picker = showV2TransferTargetPicker(orders, order_.id, tables);
    const std::optional<TransferTargetSelection> picked = co_await picker;
    if (!self) co_return;
    // Cancelling the picker keeps the earlier target, its guest count and the staged lines.
    if (!picked) {
        Q_EMIT settled();
        co_return;
    }
    targetTable_ = picked->table;
    targetOrder_ = picked->order;
    // A table picked without an order means a new order on it. The target fields are set together
    // here, so the flag has a value whenever a target was chosen.
    targetIsNew_ = !picked->order.has_value();
    // The count entered for the previous target must not be sent for the new one.
    targetGuests_.reset();
    render();

    QuantityKeypadOptions options;
    options.allowDecimal = false;
    options.title = guestsTitle(picked->table, picked->order);
    // The keypad starts from the guests of the target order, or from those of the source order
    // when a new one will be opened.
    const int start = picked->order ? picked->order->numberOfClients : order_.numberOfClients;
    auto keypad = showQuantityKeypadDialog(std::max(0, start), options);
    const std::optional<double> guests = co_await keypad;
    if (!self) co_return;
    // A cancelled keypad or a zero leaves the count unset; the target stays chosen all the same.
    if (guests && *guests > 0) targetGuests_ = int(*guests);
    render();
    // Lines ticked before a target was chosen are moved down at once. moveDown() emits settled
    // itself, hence the early return.
    if (!staging_.sourceSelection().isEmpty()) {
        auto down = moveDown();
        co_await down;
        co_return;
    }
    Q_EMIT settled();
}

QCoro::Task<> OrderTransferScreen::moveDown()
{
    // Tests whether the flag is set, not its value: a new order and an existing one both count as
    // a target.
    if (!targetTable_ || !targetIsNew_) co_return;
    QPointer<OrderTransferScreen> self(this);
    // A copy of the selection, because the staging changes while the loop runs and waits for the
    // keypad.
    const QStringList selection = staging_.sourceSelection();
    for (const QString& id : selection) {
        const OrderDish* found = staging_.dishByGuid(id);
        if (!found || !found->printed) continue;
        // Copied rather than kept as a pointer, because the line is still needed for the keypad
        // and the staging may change during the wait.
        const OrderDish line = *found;
        const double left = staging_.remaining(line);
        // Written as a negation so that a quantity that is not a number is skipped as well.
        if (!(left > kEps)) continue;
        if (isOne(left)) {
            staging_.stage(id, left);
            continue;
        }
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Перенести");
        // Dishes counted in pieces accept whole numbers only.
        options.allowDecimal = !line.isPiece;
        options.maxValue = left;
        options.dishName = line.name;
        options.dishPreview = previewOf(line);
        auto keypad = showQuantityKeypadDialog(left, options);
        const std::optional<double> amount = co_await keypad;
        if (!self) co_return;
        // Held between zero and what is left: with 3 left, 5 would stage 3. Cancelling skips this
        // line, and the loop goes on to the next one.
        if (amount && *amount > kEps) staging_.stage(id, std::clamp(*amount, 0.0, left));
        render();
    }
    // Clears the ticks of the skipped and cancelled lines too, so the next move starts from an
    // empty selection.
    staging_.clearSourceSelection();
    render();
    Q_EMIT settled();
}

// The reverse of moveDown(): takes staged quantities back to the source for the ticked rows of the
// target panel. It needs no target, since staged lines can be returned whatever has been chosen.
QCoro::Task<> OrderTransferScreen::moveUp()
{
    QPointer<OrderTransferScreen> self(this);
    const QStringList selection = staging_.targetSelection();
    for (const QString& id : selection) {
        const double staged = staging_.staged(id);
        if (!(staged > kEps)) continue;
        if (isOne(staged)) {
            staging_.unstage(id, staged);
            continue;
        }
        const OrderDish* found = staging_.dishByGuid(id);
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Повернути");
        // When the line is no longer found, decimals are allowed and the keypad opens without a
        // name or picture.
        options.allowDecimal = !(found && found->isPiece);
        options.maxValue = staged;
        if (found) {
            options.dishName = found->name;
            options.dishPreview = previewOf(*found);
        }
        auto keypad = showQuantityKeypadDialog(staged, options);
        const std::optional<double> amount = co_await keypad;
        if (!self) co_return;
        if (amount && *amount > kEps) staging_.unstage(id, *amount);
        render();
    }
    staging_.clearTargetSelection();
    render();
    Q_EMIT settled();
}

QCoro::Task<> OrderTransferScreen::commit()
{
    if (busy_) co_return;
    QPointer<OrderTransferScreen> self(this);
    // The checks run before any question is asked, so the waiter does not answer the guest
    // questions for a move that cannot be sent. Each refusal shows its own notice and leaves the
    // staging as it was.
    if (!staging_.hasPending()) {
        showV2Notice(QStringLiteral("Немає що переносити — перенесіть позиції вниз"));
        co_return;
    }
    if (!targetTable_ || !targetIsNew_) {
        showV2Notice(QStringLiteral("Оберіть цільовий стіл"));
        co_return;
    }
    // An order cannot be moved onto itself. Another order on the same table is still a valid
    // target.
    if (targetOrder_ && targetOrder_->id == order_.id) {
        showV2Notice(QStringLiteral("Цільовий стіл збігається з поточним"));
        co_return;
    }
    const bool isNew = *targetIsNew_;
    // A new order is addressed by its table's guid and an existing one by its own, so the check
    // depends on the kind of target.
    if (isNew && targetTable_->guid.value_or(QString()).trimmed().isEmpty()) {
        showV2Notice(QStringLiteral("Стіл не має guid — неможливо перенести"));
        co_return;
    }
    if (!isNew && (!targetOrder_ || targetOrder_->guid.isEmpty())) {
        showV2Notice(QStringLiteral("Замовлення ще не зареєстровано на сервері"));
        co_return;
    }
    // Read once, before the waits. It skips the guest question when no line stays behind and later
    // decides whether the deletion is offered.
    const bool emptied = staging_.sourceEmpty();
    std::optional<int> sourceGuests;
    if (!emptied) {
        auto question = showV2TransferSourceGuestsConfirm();
        const std::optional<bool> change = co_await question;
        if (!self) co_return;
        // Tapping past the question backs out of the move rather than sending it unasked.
        if (!change) co_return;
        if (*change) {
            QuantityKeypadOptions options;
            options.allowDecimal = false;
            options.title = QStringLiteral("Кількість гостей (вихідний стіл)");
            auto keypad = showQuantityKeypadDialog(std::max(0, order_.numberOfClients), options);
            const std::optional<double> guests = co_await keypad;
            if (!self) co_return;
            // Cancelling this keypad or entering zero does not stop the move; it goes out without
            // a new count for the source.
            if (guests && *guests > 0) sourceGuests = int(*guests);
        }
    }

    // One of the two guids is filled, matching the kind of target checked above.
    ApiWrapper::MoveTarget target;
    if (isNew) {
        target.isNewOrder = true;
        target.targetTableGuid = targetTable_->guid;
    } else {
        target.targetOrderGuid = targetOrder_->guid;
    }
    target.targetNumberOfClients = targetGuests_;
    target.sourceNumberOfClients = sourceGuests;
    // The screen turns busy only after the questions, so backing out of them above needs no reset.
    setBusy(true);
    try {
        DataManager data;
        auto task = data.movePositions(order_.id, staging_.payloadLines(), target);
        co_await task;
    } catch (const std::exception& e) {
        // One report holds both the log entry and the text for the waiter.
        const transfer::FailureReport report = transfer::moveFailure(e);
        log(report.log);
        if (!self) co_return;
        setBusy(false);
        // The staged lines and the target are untouched, so the waiter can press the button again.
        showV2Notice(report.notice);
        Q_EMIT settled();
        co_return;
    }
    if (!self) co_return;
    showV2Notice(QStringLiteral("Перенесення поставлено в чергу (1С)"));
    // Runs while the screen is still busy, and its outcome does not alter the result: the move has
    // been accepted whether or not the source gets deleted.
    if (emptied && offerDeletion_) {
        auto offer = offerSourceDeletion();
        co_await offer;
        if (!self) co_return;
    }
    // The flag and the layer are reset directly, because setBusy(false) would rebuild the content
    // of a page that is about to close.
    busy_ = false;
    busyLayer_->hide();
    Q_EMIT settled();
    leave(true);
}

// Offers to delete the emptied source order: a question, then a reason, then the request with
// retries. Failures are caught here and not passed on, so commit() can go on to close the page.
QCoro::Task<> OrderTransferScreen::offerSourceDeletion()
{
    QPointer<OrderTransferScreen> self(this);
    const qint64 sourceId = order_.id;
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Вихідний стіл порожній");
    dialog.text = QStringLiteral("Видалити стіл №%1?").arg(transfer::tableNumberText(order_));
    dialog.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("transfer_delete_no")},
                      {QStringLiteral("Так"), true, true, QStringLiteral("transfer_delete_yes"), true}};
    auto question = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(question);
    // Closing the dialog counts as "no" here, unlike in the question about the source guests.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool()) co_return;
    QList<RefusalReason> reasons;
    try {
        DataManager data;
        auto task = data.getRefusalReasons();
        reasons = co_await task;
    } catch (const std::exception& e) {
        log(QStringLiteral("order_transfer: getRefusalReasons error %1").arg(errorText(e)));
        // Without the list no reason can be chosen, so the deletion is given up and the failure
        // goes to the log.
        co_return;
    }
    if (!self) co_return;
    auto picker = showRefusalReasonPicker(reasons, QStringLiteral("Причина видалення"));
    const std::optional<RefusalReason> reason = co_await picker;
    if (!self || !reason) co_return;
    const QString reasonGuid = reason->guid;
    // The back office applies the move a moment after accepting it and refuses any other command on
    // the order until then; the deletion waits for it rather than failing on a move that succeeded.
    for (int attempt = 0;; ++attempt) {
        // Carries the decision out of the handler, because co_await is not allowed inside a catch
        // block and the pause has to come after it.
        bool stillApplying = false;
        try {
            DataManager data;
            auto task = data.deleteOrderWithReason(sourceId, reasonGuid);
            co_await task;
            showV2Notice(QStringLiteral("Видалення поставлено в чергу (1С)"));
            co_return;
        } catch (const VersionConflictException& e) {
            // Only the pending conflict is retried. Attempts 0 to 19 may be followed by another,
            // so there are at most 21 requests with 20 pauses, about 10 seconds of waiting at 500
            // ms each. Any other conflict ends the loop at once.
            stillApplying = e.code == QLatin1String("ORDER_SYNC_PENDING") && attempt < kDeletionAttempts;
            if (!stillApplying) {
                log(QStringLiteral("order_transfer: deleteOrderWithReason error %1").arg(errorText(e)));
                showV2Notice(QStringLiteral("Не вдалося видалити стіл"));
                co_return;
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("order_transfer: deleteOrderWithReason error %1").arg(errorText(e)));
            showV2Notice(QStringLiteral("Не вдалося видалити стіл"));
            co_return;
        }
        // The loop uses the copied order id and reason rather than the screen's fields, so the
        // deletion goes on without a check of the screen.
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(deletionRetryMs()));
        co_await pause;
    }
}

int& OrderTransferScreen::deletionRetryMs()
{
    // One value for the whole process, returned by reference so that a caller can change the pause
    // for later retries.
    static int ms = 500;
    return ms;
}

QString OrderTransferScreen::targetSelectorText() const
{
    // The states are tested from least to most complete, so the flag is read only once it is known
    // to have a value.
    if (!targetTable_) return QStringLiteral("Оберіть цільовий стіл");
    const int n = targetTable_->number;
    if (!targetIsNew_) return QStringLiteral("Стіл №%1 — оберіть ціль ↑").arg(n);
    if (*targetIsNew_) return QStringLiteral("Стіл №%1 → нове замовлення").arg(n);
    return QStringLiteral("Стіл №%1 → замовлення №%2 (існуючий)")
        .arg(n)
        .arg(targetOrder_ ? targetOrder_->number : QString());
}

QString OrderTransferScreen::targetPanelTitle() const
{
    if (!targetTable_) return QStringLiteral("Позиції до переносу");
    if (targetIsNew_ && !*targetIsNew_ && targetOrder_)
        return QStringLiteral("Куди — стіл №%1, №%2").arg(targetTable_->number).arg(targetOrder_->number);
    return QStringLiteral("Куди — нове замовлення, стіл №%1").arg(targetTable_->number);
}

void OrderTransferScreen::render()
{
    // Remembered because replacing the content would lose the position, and a tap on a lower row
    // would make the list jump.
    const int scrollValue = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("transfer_content_box"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    const QList<OrderDish>& lines = staging_.lines();
    // Both parts of the target are known; their presence is tested, not the value of the flag.
    const bool chosen = targetTable_ && targetIsNew_;

    // From.
    column->addWidget(
        workflow::sectionTitle(QStringLiteral("Звідки — стіл №%1").arg(transfer::tableNumberText(order_)), content));
    const bool anyUnprinted = std::any_of(lines.cbegin(), lines.cend(), [](const OrderDish& d) { return !d.printed; });
    if (anyUnprinted) {
        column->addWidget(label(QStringLiteral("Переносяться тільки роздруковані страви"), V2TextStyle::caption,
                                workflow::Ink::warning, content, QStringLiteral("transfer_unprinted_hint")));
    }
    if (lines.isEmpty()) {
        column->addWidget(label(QStringLiteral("Немає страв для переносу"), V2TextStyle::body, workflow::Ink::muted,
                                content, QStringLiteral("transfer_no_lines")));
    }
    for (int i = 0; i < lines.size(); ++i) {
        const OrderDish line = lines.at(i);
        const double left = staging_.remaining(line);
        auto* row = new workflow::CheckRow(line.name, content);
        row->setObjectName(QStringLiteral("transfer_source_%1").arg(i));
        QString status;
        // An unprinted line is reported first, since it cannot be moved whatever quantity it has
        // left.
        if (!line.printed) {
            status = QStringLiteral("Не роздруковано");
        } else if (!(left > kEps)) {
            status = QStringLiteral("Все перенесено");
        } else {
            // Worked out from the quantity left against the line's full quantity, so the amount
            // changes as units are staged or returned.
            const money::Kopecks share = money::shareKopecks(line.sum, left, line.quantity);
            status = QStringLiteral("Гість %1 · %2 ₴").arg(line.clientsNumber).arg(workflow::formatKopecks(share));
        }
        row->setSubtitle(status);
        row->setTrailing(QStringLiteral("× %1").arg(workflow::formatQuantity(left)));
        row->setDisabledOpacity(0.55);
        row->setChecked(staging_.isSourceSelected(line.guidIdentifier));
        row->setEnabled(!busy_ && staging_.canSelectSource(line));
        // The handler keeps the guid by value and looks the dish up again on a click, because the
        // loop's copy of the line is gone by then.
        const QString id = line.guidIdentifier;
        connect(row, &QAbstractButton::clicked, this, [this, id]() {
            if (const OrderDish* d = staging_.dishByGuid(id)) staging_.toggleSource(*d);
            render();
        });
        column->addWidget(row);
    }

    // Where.
    column->addSpacing(4);
    column->addWidget(workflow::sectionTitle(QStringLiteral("Куди"), content));
    auto* selector = new TargetSelector(content);
    selector->setText(targetSelectorText());
    selector->setAccessibleName(targetSelectorText());
    // Highlighted while no target is chosen, to lead the waiter to the next step.
    selector->setSelectedLook(!targetTable_);
    selector->setEnabled(!busy_);
    connect(selector, &QAbstractButton::clicked, this,
            [this]() { spawn(pickTarget(), QStringLiteral("order transfer target")); });
    column->addWidget(selector);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    // Adds the buttons in the order of the calls and disables them while a request is running. The
    // captures by reference are fine because it is called only within this render.
    const auto tool = [&](workflow::WorkflowGlyph glyph, const QString& tip, const QString& name, bool enabled) {
        auto* button = new workflow::GlyphButton(glyph, tip, content);
        button->setObjectName(name);
        button->setEnabled(enabled && !busy_);
        toolbar->addWidget(button);
        return button;
    };
    // The two buttons that move down need a target, while the two that move up depend only on what
    // is ticked or staged.
    auto* downSelected =
        tool(workflow::WorkflowGlyph::arrowDown, QStringLiteral("Перенести виділені вниз"),
             QStringLiteral("transfer_down_selected"), chosen && !staging_.sourceSelection().isEmpty());
    auto* downAll = tool(workflow::WorkflowGlyph::arrowsDown, QStringLiteral("Перенести всі вниз"),
                         QStringLiteral("transfer_down_all"), chosen && staging_.anyPrintedRemaining());
    auto* upSelected = tool(workflow::WorkflowGlyph::arrowUp, QStringLiteral("Повернути виділені вгору"),
                            QStringLiteral("transfer_up_selected"), !staging_.targetSelection().isEmpty());
    auto* upAll = tool(workflow::WorkflowGlyph::arrowsUp, QStringLiteral("Повернути всі вгору"),
                       QStringLiteral("transfer_up_all"), !staging_.stagedEntries().isEmpty());
    toolbar->addStretch(1);
    column->addLayout(toolbar);
    connect(downSelected, &QAbstractButton::clicked, this,
            [this]() { spawn(moveDown(), QStringLiteral("order transfer down")); });
    connect(downAll, &QAbstractButton::clicked, this, [this]() {
        // Stages whole remaining quantities without a keypad, unlike the button for ticked lines.
        staging_.stageAllPrinted();
        render();
    });
    connect(upSelected, &QAbstractButton::clicked, this,
            [this]() { spawn(moveUp(), QStringLiteral("order transfer up")); });
    connect(upAll, &QAbstractButton::clicked, this, [this]() {
        staging_.clearPending();
        render();
    });

    // The sentence names the target table, so it waits for one even when lines are already staged.
    if (staging_.hasPending() && targetTable_) {
        column->addWidget(label(QStringLiteral("%1 поз. (%2) будуть перенесені на стіл %3")
                                    .arg(staging_.pendingLineCount())
                                    .arg(workflow::formatQuantity(staging_.pendingQuantity()))
                                    .arg(targetTable_->number),
                                V2TextStyle::caption, workflow::Ink::accent, content,
                                QStringLiteral("transfer_summary")));
    }

    // The target panel.
    auto* panel = new Panel(content);
    panel->setObjectName(QStringLiteral("transfer_target_panel"));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(12, 12, 12, 12);
    panelColumn->setSpacing(8);
    panelColumn->addWidget(label(targetPanelTitle(), V2TextStyle::itemName, workflow::Ink::text, panel,
                                 QStringLiteral("transfer_target_title")));
    if (!targetTable_) {
        panelColumn->addWidget(
            label(QStringLiteral("Оберіть цільовий стіл ↑"), V2TextStyle::body, workflow::Ink::muted, panel));
    } else if (!targetIsNew_) {
        panelColumn->addWidget(label(QStringLiteral("Оберіть замовлення або створіть нове ↑"), V2TextStyle::body,
                                     workflow::Ink::muted, panel));
    } else {
        // Counts the rows drawn, not the entries, so the object names stay consecutive when an
        // entry is skipped. It also tells below whether the panel is empty.
        int shown = 0;
        for (const auto& [id, staged] : staging_.stagedEntries()) {
            if (!(staged > kEps)) continue;
            const OrderDish* line = staging_.dishByGuid(id);
            // The guid stands in for the name when the line is not found, so the quantity can
            // still be seen and returned.
            auto* row = new workflow::CheckRow(line ? line->name : id, panel);
            row->setObjectName(QStringLiteral("transfer_staged_%1").arg(shown));
            const bool ticked = staging_.isTargetSelected(id);
            row->setSubtitle(ticked ? QStringLiteral("обрано для повернення") : QStringLiteral("до переносу"));
            row->setAccentSubtitle(!ticked);
            row->setTrailing(QStringLiteral("× %1").arg(workflow::formatQuantity(staged)));
            row->setChecked(ticked);
            row->setEnabled(!busy_);
            // A copy of its own for the handler, which outlives the loop's entry.
            const QString key = id;
            connect(row, &QAbstractButton::clicked, this, [this, key]() {
                staging_.toggleTarget(key);
                render();
            });
            panelColumn->addWidget(row);
            ++shown;
        }
        QList<OrderDish> existing;
        if (targetOrder_) {
            for (const OrderDish& d : targetOrder_->dishes) {
                // Entries of other kinds in the target order are left out of the panel.
                if (d.kind == DishKind::dish) existing.append(d);
            }
        }
        if (!existing.isEmpty()) {
            panelColumn->addWidget(workflow::sectionTitle(QStringLiteral("Вже у замовленні"), panel));
            for (const OrderDish& d : existing) {
                auto* row = new workflow::CheckRow(d.name, panel);
                // These rows show what the target already holds. They get no check box, click
                // handler or keyboard focus, as they take no part in the move.
                row->setCheckBoxShown(false);
                row->setSubtitle(
                    QStringLiteral("Гість %1 · %2").arg(d.clientsNumber).arg(workflow::formatHryvnias(d.sum)));
                row->setTrailing(QStringLiteral("× %1").arg(workflow::formatQuantity(d.quantity)));
                row->setFocusPolicy(Qt::NoFocus);
                panelColumn->addWidget(row);
            }
        }
        if (shown == 0 && existing.isEmpty()) {
            panelColumn->addWidget(
                label(*targetIsNew_ ? QStringLiteral("Нове замовлення — перенесіть позиції вниз ↓")
                                    : QStringLiteral("Замовлення порожнє — перенесіть позиції вниз ↓"),
                      V2TextStyle::body, workflow::Ink::muted, panel, QStringLiteral("transfer_target_empty")));
        }
    }
    column->addWidget(panel);
    column->addStretch(1);

    // The old content is taken out first because setWidget() would delete it on the spot. render()
    // often runs from a click on a row inside that content, so its deletion has to wait for the
    // event loop.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(content);
    if (old) old->deleteLater();
    scroll_->verticalScrollBar()->setValue(scrollValue);

    cancel_->setEnabled(!busy_);
    // Enabled by staged lines alone. Without a target the press reaches commit(), which explains
    // what is missing.
    commit_->setEnabled(staging_.hasPending() && !busy_);
    commit_->setBusy(busy_);
}

} // namespace zarn
