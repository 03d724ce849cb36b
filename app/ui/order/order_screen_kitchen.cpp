// The order screen's flows that reach the kitchen, the printers and the back office's commands:
// the precheck, the oncoming reprint, the planned kitchen release, deleting a saved position,
// the availability conflicts and the excise stamps.

#include "core/event_log.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/deferred_release_scheduler.h"
#include "data/order_session.h"
#include "model/order_dish_logic.h"
#include "platform/errors.h"
#include "shell/dialog_helpers.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/deferred_release_sheet.h"
#include "ui/order/kitchen_rules.h"
#include "ui/order/oncoming_dialog.h"
#include "ui/order/order_screen.h"
#include "ui/order/picker_controls.h"
#include "ui/order/printing_dialog.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/order/source_of_appeal_dialog.h"
#include "ui/order/split_check_dialog.h"

#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

using namespace order_screen;

namespace {

const SettingsManager& settings()
{
    // One manager for the process: constructing one may start a load.
    static const SettingsManager manager;
    return manager;
}

// A save queued for later counts as accepted just like one sent at once; with any other outcome
// the precheck puts the order back and does not print.
bool acceptedSave(const SaveResult& result)
{
    return result.outcome == SaveOutcome::sentOnline || result.outcome == SaveOutcome::queuedOffline;
}

// Clears a flow's flag however the flow ends.
struct FlagReset
{
    // The flag is a member of the screen, so the pointer to it is good only while the screen
    // lives. The destructor therefore looks at the screen before it writes.
    QPointer<OrderScreen> screen;
    bool* flag;
    ~FlagReset()
    {
        if (screen) *flag = false;
    }
};

// Codes are put in upper case so that a stamp differing only in letter case is found as a
// duplicate. A mark's markIdentifier holds the guidIdentifier of its line, and naming that line in
// exceptLine leaves its own stamps out; an empty exceptLine leaves out none.
QSet<QString> upperStampCodes(const OrderDetails& order, const QString& exceptLine = QString())
{
    QSet<QString> codes;
    for (const OrderExciseMark& mark : order.orderExciseMarks) {
        if (!exceptLine.isEmpty() && mark.markIdentifier == exceptLine) continue;
        codes.insert(mark.barcode.toUpper());
    }
    return codes;
}

// Answers the text of the refusal, or nothing when the stamp may be used. The arguments are taken
// by value because the coroutine goes on using them after the caller's expression has ended.
QCoro::Task<std::optional<QString>> validateStamp(QString mark, std::optional<qint64> orderId,
                                                  std::optional<QString> guidIdentifier)
{
    try {
        DataManager manager;
        auto check = manager.validateExciseMark(mark, guidIdentifier, orderId);
        co_await std::move(check);
    } catch (const ApiValidationException& e) {
        // A refusal must never come back blank, because nothing here means "accepted": a missing
        // or whitespace message gets a general text.
        const QString message =
            e.message && !e.message->trimmed().isEmpty() ? *e.message : QStringLiteral("Марку відхилено сервером");
        co_return message;
    } catch (const std::exception& e) {
        // Without the server the stamp is taken; the save has it checked again.
        log(QStringLiteral("excise validate unreachable %1").arg(errorText(e)));
    }
    co_return std::nullopt;
}

// Each row closes the dialog around it with its own code as the answer, so one tap both picks and
// confirms.
QCoro::Task<std::optional<QString>> pickStampToRemove(QStringList codes)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < codes.size(); ++i) {
        auto* row = new PickerRow(codes.at(i), list);
        row->setObjectName(QStringLiteral("stamp_remove_row_%1").arg(i));
        const QString code = codes.at(i);
        QObject::connect(row, &QAbstractButton::clicked, row,
                         [row, code]() { V2DialogOverlay::closeEnclosing(row, QVariant(code)); });
        column->addWidget(row);
    }
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Яку марку прибрати?");
    dialog.content = new CappedScrollArea(list, 0.5);
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    std::optional<QString> picked;
    // Only a string that is one of the offered codes counts as a pick. Any other way of closing
    // the dialog leaves the result empty, which the caller takes as a cancel.
    if (answer.typeId() == QMetaType::QString && codes.contains(answer.toString())) picked = answer.toString();
    co_return picked;
}

void tellStampDialogsMissing()
{
    showV2Notice(QStringLiteral("Акцизні марки на цьому терміналі не вводяться — зверніться до адміністратора"));
}

} // namespace

// ---- Precheck ----

void OrderScreen::printPrechek()
{
    if (busy_) return;
    spawn(precheckFlow(), QStringLiteral("order precheck"));
}

// Asks for everything first (weights, source, split or not, printer) and writes to the order only
// in savePrecheckParametersAndPrint, so a cancel at any question leaves the order untouched. After
// each wait the screen and, while the order is still needed, the order are checked again, as both
// may be gone by then.
QCoro::Task<> OrderScreen::precheckFlow()
{
    QPointer<OrderScreen> self(this);
    if (busy_ || !order()) co_return;
    // Set before the first wait, so a second tap while the dialogs are open stops at the check
    // above.
    busy_ = true;
    render();
    // Declared once busy_ is set, so each later way out, an exception included, frees the screen
    // and redraws it without the busy state.
    struct BusyReset
    {
        QPointer<OrderScreen> screen;
        ~BusyReset()
        {
            if (!screen) return;
            screen->busy_ = false;
            screen->render();
        }
    } reset{self};

    // A copy, so that the questions and the printer lookup all work from one state of the order
    // even if the live one changes during the dialogs.
    const OrderDetails snapshot = *order();
    PrintingData request;
    request.orderGuid = snapshot.guid;
    request.typeOfPrint = PrintingData::printPrecheck;
    request.sourceOfAppealGuid = snapshot.sourceOfAppeal ? snapshot.sourceOfAppeal->guid : QString();
    request.isSeparateChecks = snapshot.isSeparateChecks;

    auto weigh = collectPrecheckWeights();
    const std::optional<QHash<QString, double>> weights = co_await std::move(weigh);
    // No value means the waiter cancelled. An order without weighed lines gives an empty hash
    // instead, which is a value, and the flow goes on.
    if (!self || !weights || !order()) co_return;

    std::optional<SourceOfAppeal> source = snapshot.sourceOfAppeal;
    if (settings().needChooseSourceOFAppeal()) {
        auto ask = showSourceOfAppealDialog();
        source = co_await std::move(ask);
        if (!self || !source || !order()) co_return;
    }

    // The rules come first: a fixed answer is used without asking. Otherwise the waiter is asked
    // if the settings and the order call for it, and failing both the order's own value stands.
    bool separate = snapshot.isSeparateChecks;
    if (const std::optional<bool> fixed = kitchen::fixedSeparateChecks(snapshot)) {
        separate = *fixed;
    } else if (kitchen::shouldAskSeparatePrecheck(settings().needAskPrintSplitCheck(), snapshot)) {
        auto ask = showSplitCheckDialog();
        const std::optional<bool> answer = co_await std::move(ask);
        if (!self || !answer || !order()) co_return;
        separate = *answer;
    }

    auto load = dataManager_.getPrintersPrechek(snapshot);
    const QList<Printer> printers = co_await std::move(load);
    if (!self) co_return;
    if (printers.isEmpty()) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), QStringLiteral("Принтери не знайдено"));
        co_return;
    }
    // Shared between this flow and the print callback: the callback hands it on to the print call,
    // and it is read here once the dialog has closed.
    auto queued = std::make_shared<bool>(false);
    const QHash<QString, double> chosenWeights = *weights;
    // The callback captures a guarded pointer and copies, not this, because it runs from the
    // dialog and the screen may be gone by then.
    auto pick = showPrintingDialog(printers, request, [self, separate, source, chosenWeights, queued](PrintingData r) {
        return savePrecheckParametersAndPrint(self, std::move(r), separate, source, chosenWeights, queued);
    });
    const bool printed = co_await std::move(pick);
    if (!self || !printed) co_return;
    if (*queued) showV2Notice(kPrintQueuedNotice);
    // The precheck locks the order: the session has nothing more to follow, and a session left
    // open would go on reconciling the order behind the tables screen.
    co_await discardAndClose();
}

// Asks a weight for each weighed line in turn and keys the answers by guidIdentifier, so they
// still find their lines if positions shift. One cancelled keypad drops all the answers.
QCoro::Task<std::optional<QHash<QString, double>>> OrderScreen::collectPrecheckWeights()
{
    QPointer<OrderScreen> self(this);
    // The lines are copied out before the first keypad opens: a loop over the live list would
    // break if the order changed during a wait.
    QList<OrderDish> weighed;
    for (const OrderDish& line : order()->dishes) {
        if (line.isWeight) weighed.append(line);
    }
    QHash<QString, double> weights;
    for (const OrderDish& line : weighed) {
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Вага/Кількість");
        options.allowDecimal = true;
        options.maxDigits = 5;
        options.dishName = line.name;
        auto ask = showQuantityKeypadDialog(line.quantity, options);
        const std::optional<double> weight = co_await std::move(ask);
        if (!self || !weight) co_return std::nullopt;
        weights.insert(line.guidIdentifier, *weight);
    }
    co_return weights;
}

// Runs as the print dialog's callback: writes the chosen values to the order, saves it, then
// prints. Static with a guarded screen, since a member coroutine would rely on this staying alive
// across the waits.
QCoro::Task<bool> OrderScreen::savePrecheckParametersAndPrint(QPointer<OrderScreen> self, PrintingData request,
                                                              bool separate, std::optional<SourceOfAppeal> source,
                                                              QHash<QString, double> weights,
                                                              std::shared_ptr<bool> queued)
{
    if (!self || !self->order()) co_return false;
    // The former values are kept for the case that the save is refused.
    const kitchen::PrecheckRestore restore =
        kitchen::applyPrecheckParameters(*self->order(), source, separate, weights);
    request.sourceOfAppealGuid = source ? source->guid : QString();
    request.isSeparateChecks = separate;
    auto save = self->_saveChanges(true, true);
    const SaveResult result = co_await std::move(save);
    if (!self) co_return false;
    if (!acceptedSave(result)) {
        // The order is read anew, as it may have been replaced or closed during the save. The
        // values go back before the redraw, so the screen does not show choices that were not
        // saved.
        if (OrderDetails* now = self->order()) kitchen::restorePrecheckParameters(*now, restore);
        self->render();
        throw PrintingFlowException(QStringLiteral("Замовлення не збережено. Перевірте зв’язок і спробуйте ще раз."));
    }
    // Read only after the save, from the order as it is then, and it replaces the guid taken from
    // the snapshot before the dialogs.
    request.orderGuid = self->order() ? kitchen::precheckOrderGuid(*self->order()) : QString();
    auto print = printQueueAware(std::move(request), std::move(queued));
    const bool printed = co_await std::move(print);
    co_return printed;
}

// ---- Oncoming reprint ----

void OrderScreen::_reprintOncoming()
{
    const OrderDetails* o = order();
    if (reprinting_ || !o || !canReprintOncoming(employee_, *o)) return;
    spawn(reprintFlow(), QStringLiteral("order reprint oncoming"));
}

QCoro::Task<> OrderScreen::reprintFlow()
{
    QPointer<OrderScreen> self(this);
    if (reprinting_ || !order()) co_return;
    reprinting_ = true;
    // Must be a named local: a temporary would clear the flag at the end of this statement and let
    // a second reprint start.
    const FlagReset reset{self, &reprinting_};
    // Taken before the dialog, so the request goes to the order the groups were shown for, even if
    // the session's order changes meanwhile.
    const qint64 id = order()->id;
    auto ask = showOncomingDialog(kitchen::oncomingGroups(*order()));
    const std::optional<QString> choice = co_await std::move(ask);
    if (!self || !choice) co_return;
    try {
        auto reprint = dataManager_.reprintOncoming(id, *choice);
        co_await std::move(reprint);
    } catch (const std::exception& e) {
        log(QStringLiteral("reprint-oncoming error %1").arg(errorText(e)));
        // The waiter may have left during the request; the error is logged either way, but the
        // notice is shown only if the screen is still there.
        if (self) showV2Notice(QStringLiteral("Не вдалося повторити зустрічку"));
        co_return;
    }
    if (self) showV2Notice(QStringLiteral("Повтор зустрічки поставлено в чергу (1С)"));
}

// ---- Planned kitchen release ----

void OrderScreen::_scheduleDeferredRelease()
{
    spawn(scheduleReleaseFlow(), QStringLiteral("order deferred schedule"));
}

QCoro::Task<> OrderScreen::scheduleReleaseFlow()
{
    QPointer<OrderScreen> self(this);
    auto prepare = _prepareDeferredAction();
    const bool ready = co_await std::move(prepare);
    if (!self || !ready || !order()) co_return;
    // Collected after the preparation, not before it, so the list reflects whatever that step
    // changed in the order. With nothing pending the flow ends before the time sheet opens.
    const QStringList ids = pendingDeferredLineIdentifiers(*order());
    if (ids.isEmpty()) co_return;
    const qint64 orderId = order()->id;
    auto ask = showV2DeferredReleaseSheet();
    const std::optional<QDateTime> when = co_await std::move(ask);
    if (!self || !when) co_return;
    try {
        auto plan = DeferredReleaseScheduler::instance().schedule(ids, orderId, *when);
        co_await std::move(plan);
    } catch (const std::exception& e) {
        log(QStringLiteral("deferred schedule error %1").arg(errorText(e)));
        if (self) showV2Notice(QStringLiteral("Не вдалося запланувати відправлення"));
        co_return;
    }
    if (self) showV2Notice(kitchen::releaseScheduledNotice(*when));
}

// ---- Deleting a saved position ----

void OrderScreen::_onDeletePosition(const OrderDish& line)
{
    if (_isReadOnly()) {
        _showReadOnlyNotice();
        return;
    }
    // The identity is passed on, not the line: the reference may point into the order's list,
    // which can change while the flow waits.
    spawn(deletePositionFlow(line.guidIdentifier), QStringLiteral("order delete position"));
}

// Asks for the reason, the quantity, the stamps and a confirmation, then sends the request. The
// line is not removed here; the order is only marked as pending.
QCoro::Task<> OrderScreen::deletePositionFlow(QString guidIdentifier)
{
    QPointer<OrderScreen> self(this);
    // The line as it is now: another terminal's change may have moved or removed it meanwhile.
    const auto current = [this, guidIdentifier]() -> std::optional<OrderDish> {
        const int at = indexOfLine(guidIdentifier);
        if (at < 0) return std::nullopt;
        return order()->dishes.at(at);
    };
    auto pick =
        askRefusalReason(QStringLiteral("Причина видалення"), QStringLiteral("delete-position reasons error %1"),
                         QStringLiteral("Не вдалося завантажити причини"));
    // The lambda above uses this and order() unguarded, so it may be called only after self has
    // been checked following a wait.
    const std::optional<RefusalReason> reason = co_await std::move(pick);
    if (!self || !reason) co_return;
    std::optional<OrderDish> line = current();
    if (!line) co_return;
    const bool stamped = _requiresExciseMark(*line);

    double quantity = line->quantity;
    if (line->quantity > 1) {
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Скільки одиниць видалити?");
        options.dishName = line->name;
        options.maxValue = line->quantity;
        // Fractions are allowed only for lines that are neither stamped nor sold by the piece,
        // since a stamp goes with a whole bottle.
        options.allowDecimal = !stamped && !line->isPiece;
        auto ask = showQuantityKeypadDialog(line->quantity, options);
        const std::optional<double> answer = co_await std::move(ask);
        if (!self || !answer) co_return;
        quantity = std::min(*answer, line->quantity);
    }
    line = current();
    if (!line) co_return;
    // Worked out against the line as read after the keypad. Asked to delete 1 of 3, this is
    // partial; if the line has dropped to 1 meanwhile, 1 < 1 is false and the whole line goes.
    const bool partial = quantity < line->quantity;

    QStringList removeBarcodes;
    const QStringList stamps = stampCodesOf(*order(), *line);
    // Stamps are chosen only when part of a stamped line goes. When the whole line is deleted
    // there is nothing to choose, and the request carries no barcodes.
    if (partial && stamped && !stamps.isEmpty() && kitchen::stampsToRemove(quantity) >= 1) {
        ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
        if (!dialogs.installed()) {
            tellStampDialogsMissing();
            co_return;
        }
        auto choose = dialogs.removal(stamps, kitchen::remainingStampedUnits(line->quantity, quantity),
                                      kitchen::stampsToRemove(quantity));
        const std::optional<QStringList> chosen = co_await std::move(choose);
        if (!self || !chosen) co_return;
        removeBarcodes = *chosen;
    }

    V2DialogOptions confirm;
    confirm.title = QStringLiteral("Видалити позицію?");
    confirm.text = kitchen::deletionConfirmText(*line, quantity, removeBarcodes.size());
    V2DialogButton yes{QStringLiteral("Так"), QStringLiteral("yes"), true, QStringLiteral("delete_position_yes")};
    yes.destructive = true;
    confirm.buttons = {{QStringLiteral("Ні"), QStringLiteral("no"), false, QStringLiteral("delete_position_no")}, yes};
    auto ask = showV2Dialog(confirm);
    const QVariant answer = co_await std::move(ask);
    // Anything but the "yes" button, including a dismissed dialog, ends the flow with nothing
    // sent.
    if (!self || answer.toString() != QLatin1String("yes") || !order()) co_return;
    line = current();
    if (!line) co_return;

    const qint64 orderId = order()->id;
    Json lines = Json::array();
    lines.push_back(kitchen::deletionRequestLine(*line, quantity, removeBarcodes));
    // The error text is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and showing the dialog needs one.
    std::optional<QString> failure;
    try {
        auto remove = dataManager_.deletePositions(orderId, lines, reason->guid);
        co_await std::move(remove);
    } catch (const std::exception& e) {
        log(QStringLiteral("delete-position error %1").arg(errorText(e)));
        failure = kitchen::deletionFailureText(e);
    }
    if (!self) co_return;
    if (failure) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), *failure);
        co_return;
    }
    // Read-only until the back office applies it: its update clears the flag and brings the lines.
    if (OrderDetails* o = order(); o && o->id == orderId) o->syncPending = true;
    clearSelection();
    render();
    showV2Notice(QStringLiteral("Видалення позиції в обробці (1С)"));
}

// ---- Availability conflicts ----

void OrderScreen::_reduceConflictingQuantity(const AvailabilityConflictException& e)
{
    spawn(reduceConflictFlow(e), QStringLiteral("order reduce conflict"));
}

// Works out the cut on a copy, asks about stamps line by line, and only then changes the order, so
// a cancel at the second line does not leave the first one already reduced.
QCoro::Task<> OrderScreen::reduceConflictFlow(AvailabilityConflictException conflict)
{
    QPointer<OrderScreen> self(this);
    // The order may have locked while the sheet was open (a precheck, a payment, a deletion
    // in processing): the lines are no longer the waiter's to change.
    if (!guardEdit()) co_return;
    const OrderDetails* o = order();
    // The shortage is requested minus available: 5 asked with 3 left means 2 too many. At zero or
    // below there is nothing to cut.
    if (!o || conflict.requested - conflict.available <= 0) co_return;
    // Tried on a copy first: a line left with fewer bottles than stamps gives up the stamps the
    // waiter picks, and a cancel leaves the order as it was.
    OrderDetails trial = *o;
    kitchen::reduceConflictingQuantity(trial, conflict);
    QHash<QString, QStringList> takenOff;
    for (const OrderDish& line : std::as_const(trial.dishes)) {
        const int at = indexOfLine(line.guidIdentifier);
        // Only lines that the trial made smaller need the question; a line that left the order
        // during an earlier dialog is skipped.
        if (at < 0 || line.quantity >= order()->dishes.at(at).quantity) continue;
        auto ask = askStampsToTakeOff(line.guidIdentifier, line.quantity);
        const std::optional<QStringList> codes = co_await std::move(ask);
        if (!self || !codes || !order()) co_return;
        if (!codes->isEmpty()) takenOff.insert(line.guidIdentifier, *codes);
    }
    // Checked a second time because the order may have been locked while the stamp dialogs were
    // open.
    if (!guardEdit()) co_return;
    OrderDetails* now = order();
    // The cut is made again on the live order instead of copying the trial over it, which would
    // throw away changes that arrived during the dialogs.
    kitchen::reduceConflictingQuantity(*now, conflict);
    for (auto it = takenOff.cbegin(); it != takenOff.cend(); ++it)
        kitchen::removeLineStamps(*now, it.key(), it.value());
    availabilityConflict_.reset();
    clearSelection();
    markChanged();
}

// Lines not yet saved are simply removed here. Only when there were none does a saved line go
// through the deletion flow, which needs the employee's right and a reason.
void OrderScreen::_deleteConflictingPosition(const AvailabilityConflictException& e)
{
    if (!guardEdit()) return;
    OrderDetails* o = order();
    if (!o) return;
    if (!kitchen::removeUnsavedConflicting(*o, e.guidNomenclature).isEmpty()) {
        availabilityConflict_.reset();
        clearSelection();
        markChanged();
        return;
    }
    // Handles the first matching line only. The conflict stays recorded on this path, since the
    // deletion may still be cancelled or refused.
    for (const OrderDish& line : o->dishes) {
        if (line.guidNomenclature != e.guidNomenclature) continue;
        if (!canDeletePosition(employee_)) {
            showV2Notice(QStringLiteral("Немає права на видалення позиції"));
            return;
        }
        _onDeletePosition(line);
        return;
    }
}

// ---- Excise stamps ----

ExciseMarkValidator OrderScreen::stampValidator(std::optional<QString> guidIdentifier) const
{
    std::optional<qint64> orderId;
    // Only a positive id is passed on; without one the stamp is checked with no order id.
    if (const OrderDetails* o = order(); o && o->id > 0) orderId = o->id;
    // The lambda is a plain function that passes copies to a free coroutine, so a check still
    // running does not depend on the screen or on the lambda itself.
    return [orderId, guidIdentifier](QString mark) { return validateStamp(std::move(mark), orderId, guidIdentifier); };
}

QCoro::Task<std::optional<QStringList>> OrderScreen::askStampsToTakeOff(QString guidIdentifier, double quantity)
{
    QPointer<OrderScreen> self(this);
    const int at = indexOfLine(guidIdentifier);
    // A line that is gone has no stamps to give up: an empty list lets the caller carry on, while
    // no value would stop it as a cancel.
    if (at < 0) co_return QStringList{};
    // Each stamp stands for one bottle: the stamps beyond the bottles left must go, and only the
    // waiter knows which bottles those are.
    const QStringList stamps = stampCodesOf(*order(), order()->dishes.at(at));
    const int units = kitchen::stampedUnits(quantity);
    // With 3 stamps and 2 units left, one stamp is extra and exactly one must be picked.
    const auto extra = stamps.size() - units;
    if (extra <= 0) co_return QStringList{};
    ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
    if (!dialogs.installed()) {
        tellStampDialogsMissing();
        co_return std::nullopt;
    }
    auto choose = dialogs.removal(stamps, units, static_cast<int>(extra));
    std::optional<QStringList> chosen = co_await std::move(choose);
    // An answer with the wrong number of stamps is treated as a cancel, so callers can rely on the
    // count.
    if (!self || (chosen && chosen->size() != extra)) chosen.reset();
    co_return chosen;
}

// Brings each unsaved stamped line to one stamp per bottle, asking to remove extras or enter
// missing ones. False means it could not be completed; lines settled before that keep their new
// stamps.
QCoro::Task<bool> OrderScreen::_ensureExciseMarks()
{
    QPointer<OrderScreen> self(this);
    if (!order()) co_return false;
    // Identities are gathered first and looked up again on each turn, because the dialogs wait and
    // the list of dishes may change under a running loop.
    QStringList ids;
    for (const OrderDish& line : order()->dishes) {
        if (!line.isSaved && _requiresExciseMark(line)) ids.append(line.guidIdentifier);
    }
    for (const QString& id : ids) {
        const int at = indexOfLine(id);
        if (at < 0) continue;
        const OrderDish line = order()->dishes.at(at);
        // Rounds up to whole bottles, while the small margin absorbs floating-point error: 1.5
        // needs 2 stamps, but 2.0000001 also needs 2, not 3.
        const auto needed = static_cast<int>(std::ceil(line.quantity - 0.000001));
        const QStringList have = stampCodesOf(*order(), line);
        if (have.size() > needed) {
            // More stamps than bottles is refused: the waiter takes the extra ones off first.
            auto ask = askStampsToTakeOff(id, line.quantity);
            const std::optional<QStringList> off = co_await std::move(ask);
            if (!self || !off || !order()) co_return false;
            kitchen::removeLineStamps(*order(), id, *off);
            OrderSession::instance().markDirty();
            continue;
        }
        if (needed <= 0 || have.size() >= needed) continue;
        ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
        if (!dialogs.installed()) {
            tellStampDialogsMissing();
            co_return false;
        }
        // The line's own stamps are passed as already entered and left out of the taken codes,
        // otherwise they would be reported as duplicates of themselves.
        auto ask = dialogs.stamps(line.name, have, needed, stampValidator(std::nullopt),
                                  upperStampCodes(*order(), line.guidIdentifier));
        const std::optional<QStringList> codes = co_await std::move(ask);
        if (!self || !codes || !order()) co_return false;
        // The answer is the line's full set, so the old marks are removed before it is stored;
        // appending alone would double the stamps already there.
        order()->orderExciseMarks.removeIf([&](const OrderExciseMark& m) { return m.markIdentifier == id; });
        for (const QString& code : *codes)
            order()->orderExciseMarks.append({id, code});
        OrderSession::instance().markDirty();
    }
    co_return true;
}

QCoro::Task<bool> OrderScreen::_addExciseUnit(OrderDish x)
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return false;
    ExciseStampDialogs& dialogs = ExciseStampDialogs::instance();
    if (!dialogs.installed()) {
        tellStampDialogsMissing();
        co_return false;
    }
    // No line is excepted here: the unit is new, so every stamp already in the order counts as
    // taken.
    auto ask = dialogs.stampWithBarcode(x.name, stampValidator(std::nullopt), upperStampCodes(*order()));
    const std::optional<ExciseStampDialogs::WithBarcode> stamp = co_await std::move(ask);
    // The order may have locked during the scan, so editing is checked again before anything is
    // added.
    if (!self || !stamp || !guardEdit()) co_return false;
    OrderDetails* o = order();
    OrderDish* found = nullptr;
    // A saved line takes no more bottles here (the server holds its count, and only a deletion
    // lowers it), and a unit with a price of its own stays a line of its own.
    for (OrderDish& line : o->dishes) {
        if (x.isSpecified) break;
        // A unit joins a line only if the dish, guest, course and bottle barcode all match. A line
        // without a barcode compares as an empty one, so bottles with different barcodes stay on
        // separate lines.
        if (line.guid == x.guid && line.clientsNumber == x.clientsNumber &&
            line.orderOfSubmission == x.orderOfSubmission && !line.printed && !line.isSaved &&
            line.barcode.value_or(QString()) == stamp->barcode) {
            found = &line;
            break;
        }
    }
    if (found) {
        incrementDish(*found);
        // The modifiers chosen for this bottle go with it, as for any dish added twice.
        mergeAttachments(*found, x);
        // The mark takes the identity of the line the unit went into, not that of x, which is
        // never added in this branch. Each bottle added brings one mark, which keeps the two
        // counts in step.
        o->orderExciseMarks.append({found->guidIdentifier, stamp->mark});
        selectedId_ = found->guidIdentifier;
    } else {
        x.barcode = stamp->barcode;
        o->dishes.append(x);
        o->orderExciseMarks.append({x.guidIdentifier, stamp->mark});
        selectedId_ = x.guidIdentifier;
    }
    // Comes after selectedId_ is set, because it redraws the screen and the selection must already
    // point at the line that received the bottle.
    markChanged();
    co_return true;
}

// Adds the line again bottle by bottle, each with its own stamp. For a quantity of 3 it asks three
// times; a cancel at the second leaves the first bottle in the order and still answers true.
QCoro::Task<bool> OrderScreen::_repeatExciseAdd(OrderDish line)
{
    QPointer<OrderScreen> self(this);
    if (_isReadOnly()) {
        _showReadOnlyNotice();
        co_return false;
    }
    const auto units = static_cast<int>(std::ceil(line.quantity - 0.000001));
    bool added = false;
    for (int i = 0; i < units; ++i) {
        OrderDish unit = line.copy();
        // The copy may come from a saved or printed line. These marks are cleared so that the unit
        // counts as new.
        unit.isSaved = false;
        unit.printed = false;
        unit.submittedAt.reset();
        // Modifiers and conditions go with the first unit only. Units that merge into one line
        // have their attachments merged too, so repeating them would count them once per bottle.
        if (i > 0) {
            unit.modifiers.clear();
            unit.conditions.clear();
        }
        setDishQuantity(unit, 1);
        auto add = _addExciseUnit(unit);
        const bool ok = co_await std::move(add);
        if (!self) co_return added;
        if (!ok) break;
        added = true;
    }
    if (added) _scrollToSelected();
    co_return added;
}

// Takes one bottle off a stamped line together with the stamp the waiter picks, so that the marks
// left still match the bottles left.
QCoro::Task<> OrderScreen::decrementExciseFlow(QString guidIdentifier)
{
    QPointer<OrderScreen> self(this);
    const int at = indexOfLine(guidIdentifier);
    if (at < 0) co_return;
    auto ask = pickStampToRemove(stampCodesOf(*order(), order()->dishes.at(at)));
    const std::optional<QString> code = co_await std::move(ask);
    if (!self || !code || !guardEdit()) co_return;
    // The position is looked up again, as the line may have moved or gone while the dialog was
    // open.
    const int now = indexOfLine(guidIdentifier);
    if (now < 0) co_return;
    OrderDetails* o = order();
    const auto stamp = std::find_if(o->orderExciseMarks.begin(), o->orderExciseMarks.end(), [&](const auto& m) {
        return m.markIdentifier == guidIdentifier && m.barcode == *code;
    });
    // If the picked stamp has left the line meanwhile, the quantity is not touched either:
    // lowering it would take off a bottle without its stamp.
    if (stamp == o->orderExciseMarks.end()) co_return;
    o->orderExciseMarks.erase(stamp);
    // A line of 2 goes down to 1 and stays; a line of 1 is removed, and the selection is cleared
    // because it may have pointed at that line.
    if (o->dishes.at(now).quantity > 1) {
        decrementDish(o->dishes[now]);
    } else {
        o->dishes.removeAt(now);
        clearSelection();
    }
    markChanged();
}

} // namespace zarn
