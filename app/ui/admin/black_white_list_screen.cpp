/*
 * Drives the stop list and the limited-quantity list: a request from the view starts a coroutine
 * that asks the user, calls the list service and reports the outcome. The screen keeps no copy of
 * the list; it reads the reference repository and draws again when that list's change signal
 * arrives. Server calls made here go through runBusy(), which holds busy_ for their duration, and
 * busy_ with canManage() decides whether a new operation may begin. Refusals of the type
 * ListMutationException are kept until the handler has ended, then sent back to the quantity form,
 * to resolveDuplicate() or to handleMutationError(). The screen can be destroyed during any wait,
 * so each coroutine holds a QPointer to it and tests that before touching members again.
 */
#include "ui/admin/black_white_list_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "platform/json.h"
#include "shell/navigator.h"
#include "ui/admin/restriction_list_rules.h"
#include "ui/admin/restriction_quantity_form.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"

#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace zarn {

namespace {

// The two action values serve twice: manage() puts them into the menu and compares the menu's
// answer with them, so both uses must keep the same constant.
const QString kChangeQuantity = QStringLiteral("change");
const QString kDelete = QStringLiteral("delete");
const QString kQuantityRefused =
    QStringLiteral("Перевірте кількість: більше 0, до 12 цифр перед крапкою та до 3 після");

// Answers a copy, so the entry stays valid while a dialog is open even if the repository replaces
// its list meanwhile.
std::optional<WhiteBlackListItem> findById(const QList<WhiteBlackListItem>& list, qint64 id)
{
    for (const WhiteBlackListItem& entry : list) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

// Looks up by dish instead of entry id: after a duplicate refusal the caller knows which dish it
// tried to add, but not the id of the entry already there.
std::optional<WhiteBlackListItem> findByGuid(const QList<WhiteBlackListItem>& list, const QString& guid)
{
    for (const WhiteBlackListItem& entry : list) {
        if (entry.guidNomenclature == guid) return entry;
    }
    return std::nullopt;
}

} // namespace

BlackWhiteListScreen::BlackWhiteListScreen(const QVariant& argument, QWidget* parent)
    : QWidget(parent), kind_(restriction_rules::listKindForArgument(argument)),
      service_(DataManager(), ReferenceRepository::instance())
{
    setObjectName(QStringLiteral("BlackWhiteListScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new BlackWhiteListView(this);
    layout->addWidget(view_);
    new V2EdgeBackGesture(this, [this]() { close(); });
    // Must come before the first render(), because canManage() reads employee_. It is read once
    // here, so a later change of the stored employee does not reach a screen already open.
    readEmployee();

    ReferenceRepository& repository = ReferenceRepository::instance();
    // Follows the signal of its own list alone; a change to the other list does not redraw this
    // screen.
    connect(&repository,
            kind_ == NomenclatureRestrictionList::black ? &ReferenceRepository::blackListChanged
                                                        : &ReferenceRepository::whiteListChanged,
            this, &BlackWhiteListScreen::render);
    connect(view_, &BlackWhiteListView::backRequested, this, &BlackWhiteListScreen::close);
    connect(view_, &BlackWhiteListView::addRequested, this, [this]() { spawn(add(), QStringLiteral("list add")); });
    connect(view_, &BlackWhiteListView::manageRequested, this, [this](qint64 id, QWidget* anchor) {
        // The button's place is turned into a plain rectangle at once, because a rebuild of the
        // cards may delete the button while the menu is open. The result is a strip one pixel high
        // under the button: a 100x32 button at (200, 300) in the overlay gives (200, 332) with
        // size 100x1. Without an anchor or an overlay host the rectangle stays null and manage()
        // sets no anchor.
        QRect rect;
        if (anchor && overlayHost()) {
            rect = QRect(anchor->mapTo(overlayHost().data(), QPoint(0, anchor->height())), QSize(anchor->width(), 1));
        }
        spawn(manage(id, rect), QStringLiteral("list manage"));
    });
    render();
}

// The reference leads into the repository's own list, so code that waits must copy the entry it
// needs first.
const QList<WhiteBlackListItem>& BlackWhiteListScreen::entries() const
{
    return ReferenceRepository::instance().restrictionList(kind_);
}

bool BlackWhiteListScreen::canManage() const
{
    return restriction_rules::canManage(locked_, employee_);
}

void BlackWhiteListScreen::readEmployee()
{
    // Cleared first, so that an empty or unreadable setting leaves nobody rather than an earlier
    // employee.
    employee_.reset();
    const QString text = Prefs::getString(PrefKeys::employee);
    if (text.trimmed().isEmpty()) return;
    try {
        employee_ = Employee::fromJson(parseJson(text));
    } catch (const std::exception& e) {
        // Unreadable counts as nobody: the list is shown read-only.
        log(QStringLiteral("blackwhitelist: employee read error %1").arg(errorText(e)));
    }
}

// Hands the whole state over each time; the view works out for itself what has changed.
void BlackWhiteListScreen::render()
{
    view_->render(kind_, entries(), canManage(), busy_);
}

void BlackWhiteListScreen::close()
{
    Navigator* navigator = navigatorKey();
    // Pops only while this screen is the navigator's current page, so a back gesture or button
    // press that arrives when another page is current does not close that one.
    if (navigator && navigator->currentPage() == this) navigator->maybePop();
}

void BlackWhiteListScreen::setBusy(bool busy)
{
    busy_ = busy;
    render();
}

void BlackWhiteListScreen::showMessage(const QString& text)
{
    // A new notice takes the place of the one on screen.
    showV2Notice(text);
}

void BlackWhiteListScreen::showAccepted(const QString& text)
{
    showMessage(restriction_rules::acceptedText(text));
}

// Runs one service call with the screen marked busy and passes on its value or its exception. A
// QCoro task starts when it is created, so the call is already under way on entry here. T cannot
// be void, since the result is held in an optional.
template <typename T> QCoro::Task<T> BlackWhiteListScreen::runBusy(QCoro::Task<T> task)
{
    QPointer<BlackWhiteListScreen> self(this);
    setBusy(true);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result = co_await std::move(task);
    } catch (...) {
        // Kept rather than handled here, so that busy is cleared on failure as on success and the
        // caller still gets the original exception.
        failure = std::current_exception();
    }
    // Cleared before the exception goes on: callers may open a form again or start a refresh
    // through another runBusy(), and that must not begin under the old busy mark.
    if (self) self->setBusy(false);
    if (failure) std::rethrow_exception(failure);
    T value = std::move(*result);
    co_return value;
}

QCoro::Task<> BlackWhiteListScreen::add()
{
    // Checked here as well as in the view, because the state may have changed since the button was
    // drawn.
    if (busy_ || !canManage()) co_return;
    QPointer<BlackWhiteListScreen> self(this);
    ReferenceRepository& repository = ReferenceRepository::instance();
    auto pick = showRestrictionDishPicker(kind_, repository.blackList(), repository.whiteList());
    const std::optional<PickedNomenclature> dish = co_await std::move(pick);
    // Leaving the picker without a dish ends here with no operationFinished. Cancelling the
    // quantity form later returns from addWhite() normally, and the signal is sent.
    if (!self || !dish) co_return;
    if (kind_ == NomenclatureRestrictionList::black) {
        auto task = addBlack(*dish);
        co_await std::move(task);
    } else {
        auto task = addWhite(*dish);
        co_await std::move(task);
    }
    if (self) Q_EMIT self->operationFinished();
}

QCoro::Task<> BlackWhiteListScreen::addBlack(PickedNomenclature dish)
{
    QPointer<BlackWhiteListScreen> self(this);
    // A handler cannot await: the refusal is kept and dealt with after it.
    std::optional<ListMutationException> refusal;
    try {
        // The stop list has no quantity to ask for, so the entry is created with 0.0 and no form
        // is shown.
        auto task = runBusy(service_.create(NomenclatureRestrictionList::black, dish.guidNomenclature, 0.0));
        co_await std::move(task);
        if (!self) co_return;
        showAccepted(QStringLiteral("Позицію додано"));
        co_return;
    } catch (const ListMutationException& e) {
        refusal = e;
    } catch (const std::exception& e) {
        log(QStringLiteral("blackwhitelist add error %1").arg(errorText(e)));
        if (self) showMessage(QStringLiteral("Не вдалося додати позицію"));
        co_return;
    }
    if (!self) co_return;
    if (refusal->isDuplicate()) {
        auto task = resolveDuplicate(dish.guidNomenclature);
        co_await std::move(task);
    } else {
        auto task = handleMutationError(*refusal);
        co_await std::move(task);
    }
}

// Asks for a quantity and sends it, in a loop, until the entry is accepted, the form is cancelled
// or a refusal has nothing to do with the number. The start value and the error text carry over
// from one pass to the next: the form first offers 1, and if 2000 is refused it opens again with
// 2000 and the reason under the field.
QCoro::Task<> BlackWhiteListScreen::addWhite(PickedNomenclature dish)
{
    QPointer<BlackWhiteListScreen> self(this);
    double start = 1;
    QString fieldError;
    while (true) {
        auto ask = showRestrictionQuantityForm(QStringLiteral("Нова позиція"), dish.name, start, fieldError);
        const std::optional<double> quantity = co_await std::move(ask);
        if (!self || !quantity) co_return;
        // Declared inside the loop so that a refusal from an earlier pass cannot be taken for the
        // result of this one.
        std::optional<ListMutationException> refusal;
        try {
            auto task = runBusy(service_.create(NomenclatureRestrictionList::white, dish.guidNomenclature, *quantity));
            co_await std::move(task);
            if (!self) co_return;
            showAccepted(QStringLiteral("Позицію додано"));
            co_return;
        } catch (const ListMutationException& e) {
            refusal = e;
        } catch (const ArgumentException& e) {
            // The terminal's own check refused the number: say so under the field, ask again.
            log(QStringLiteral("blackwhitelist add error %1").arg(errorText(e)));
            if (!self) co_return;
            start = *quantity;
            fieldError = kQuantityRefused;
            continue;
        } catch (const std::exception& e) {
            log(QStringLiteral("blackwhitelist add error %1").arg(errorText(e)));
            if (self) showMessage(QStringLiteral("Не вдалося додати позицію"));
            co_return;
        }
        if (!self) co_return;
        if (const auto field = restriction_rules::quantityFieldError(*refusal)) {
            // The server refused the number: ask again, starting from what was typed.
            start = *quantity;
            fieldError = *field;
            continue;
        }
        // The quantity typed for the new entry is dropped here; resolveDuplicate() goes on with
        // the quantity the existing entry has.
        if (refusal->isDuplicate()) {
            auto task = resolveDuplicate(dish.guidNomenclature);
            co_await std::move(task);
        } else {
            auto task = handleMutationError(*refusal);
            co_await std::move(task);
        }
        co_return;
    }
}

QCoro::Task<> BlackWhiteListScreen::manage(qint64 id, QRect anchor)
{
    if (busy_ || !canManage()) co_return;
    QPointer<BlackWhiteListScreen> self(this);
    // Looked up by id now, not taken from the card: if the entry has left the list since the card
    // was drawn, nothing opens.
    const std::optional<WhiteBlackListItem> entry = findById(entries(), id);
    if (!entry) co_return;
    const bool white = kind_ == NomenclatureRestrictionList::white;
    V2ActionMenuOptions options;
    options.title = entry->name;
    if (white) {
        options.subtitle =
            QStringLiteral("Кількість: %1").arg(restriction_rules::formatRestrictionQuantity(entry->quantity));
        options.actions.append({kChangeQuantity, V2Icon::none, QStringLiteral("Змінити кількість"), QString(),
                                std::nullopt, true, QStringLiteral("restriction_action_quantity")});
    }
    options.actions.append({kDelete, V2Icon::none, QStringLiteral("Видалити зі списку"), QString(), v2Colors().error,
                            true, QStringLiteral("restriction_action_delete")});
    if (!anchor.isNull()) options.anchorRect = anchor;
    auto menu = showV2AdaptiveActionMenu(options);
    const QVariant choice = co_await std::move(menu);
    if (!self) co_return;
    // A dismissed menu matches neither action, so nothing is changed, but operationFinished is
    // still sent below.
    if (choice.toString() == kChangeQuantity && white) {
        auto task = changeQuantity(*entry);
        co_await std::move(task);
    } else if (choice.toString() == kDelete) {
        auto task = deleteEntry(*entry);
        co_await std::move(task);
    }
    if (self) Q_EMIT self->operationFinished();
}

QCoro::Task<> BlackWhiteListScreen::changeQuantity(WhiteBlackListItem entry)
{
    QPointer<BlackWhiteListScreen> self(this);
    double start = entry.quantity;
    QString fieldError;
    while (true) {
        auto ask = showRestrictionQuantityForm(QStringLiteral("Змінити кількість"), entry.name, start, fieldError);
        const std::optional<double> quantity = co_await std::move(ask);
        // The same quantity again changes nothing: nothing is sent.
        if (!self || !quantity || *quantity == entry.quantity) co_return;
        std::optional<ListMutationException> refusal;
        try {
            auto task = runBusy(service_.update(NomenclatureRestrictionList::white, entry.id, *quantity));
            co_await std::move(task);
            if (!self) co_return;
            showAccepted(QStringLiteral("Кількість змінено"));
            co_return;
        } catch (const ListMutationException& e) {
            refusal = e;
        } catch (const ArgumentException& e) {
            log(QStringLiteral("blackwhitelist update error %1").arg(errorText(e)));
            if (!self) co_return;
            start = *quantity;
            fieldError = kQuantityRefused;
            continue;
        } catch (const std::exception& e) {
            log(QStringLiteral("blackwhitelist update error %1").arg(errorText(e)));
            if (self) showMessage(QStringLiteral("Не вдалося змінити кількість"));
            co_return;
        }
        if (!self) co_return;
        // As in addWhite(), a refusal about the number leads back to the form; any other one ends
        // the operation through handleMutationError().
        if (const auto field = restriction_rules::quantityFieldError(*refusal)) {
            start = *quantity;
            fieldError = *field;
            continue;
        }
        auto task = handleMutationError(*refusal);
        co_await std::move(task);
        co_return;
    }
}

QCoro::Task<> BlackWhiteListScreen::deleteEntry(WhiteBlackListItem entry)
{
    QPointer<BlackWhiteListScreen> self(this);
    V2DialogOptions options;
    options.title = QStringLiteral("Видалити зі списку?");
    options.subtitle = entry.name;
    options.text = QStringLiteral("Зміна одразу збережеться на сервері, а 1С застосує її асинхронно.");
    V2DialogButton cancel{QStringLiteral("Скасувати"), QVariant(false), false,
                          QStringLiteral("restriction_delete_cancel")};
    V2DialogButton confirm{QStringLiteral("Видалити"), QVariant(true), false,
                           QStringLiteral("restriction_delete_confirm")};
    confirm.destructive = true;
    options.buttons = {cancel, confirm};
    auto ask = showV2Dialog(options);
    const QVariant answer = co_await std::move(ask);
    // Deletion needs an explicit true. The type is tested first, so an answer that is not a bool,
    // such as an empty QVariant, counts as a refusal.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool()) co_return;
    std::optional<ListMutationException> refusal;
    try {
        auto task = runBusy(service_.deleteEntry(kind_, entry.id));
        co_await std::move(task);
        if (!self) co_return;
        showAccepted(QStringLiteral("Позицію видалено"));
        co_return;
    } catch (const ListMutationException& e) {
        refusal = e;
    } catch (const std::exception& e) {
        log(QStringLiteral("blackwhitelist delete error %1").arg(errorText(e)));
        if (self) showMessage(QStringLiteral("Не вдалося видалити позицію"));
        co_return;
    }
    if (!self) co_return;
    auto task = handleMutationError(*refusal);
    co_await std::move(task);
}

// The server already has the dish, so the local list may be behind: it is refreshed before the
// entry is looked up. On the stop list a notice is enough; on the quantity list the user goes
// straight on to changing the existing entry.
QCoro::Task<> BlackWhiteListScreen::resolveDuplicate(QString guidNomenclature)
{
    QPointer<BlackWhiteListScreen> self(this);
    try {
        auto task = runBusy(service_.refresh(kind_));
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("blackwhitelist refresh error %1").arg(errorText(e)));
        if (self) showMessage(QStringLiteral("Позиція вже існує, але список не оновився"));
        co_return;
    }
    if (!self) co_return;
    // Must follow the refresh, so that changeQuantity() gets the existing entry's id and its
    // current quantity.
    const std::optional<WhiteBlackListItem> entry = findByGuid(entries(), guidNomenclature);
    // The entry may be missing even after the refresh, for example when it was deleted in between;
    // the user is then asked to choose again.
    if (!entry) {
        showMessage(QStringLiteral("Список оновлено. Оберіть позицію ще раз"));
        co_return;
    }
    if (kind_ == NomenclatureRestrictionList::black) {
        showMessage(QStringLiteral("Позиція вже є у чорному списку"));
        co_return;
    }
    showMessage(QStringLiteral("Позиція вже є у списку — змініть її кількість"));
    auto change = changeQuantity(*entry);
    co_await std::move(change);
}

QCoro::Task<> BlackWhiteListScreen::handleMutationError(ListMutationException error)
{
    QPointer<BlackWhiteListScreen> self(this);
    const ListMutationReaction reaction = restriction_rules::reactionTo(error);
    // Nothing in this class sets locked_ back, so the lock lasts as long as the screen. The list
    // itself does not change here and no repository signal would come, hence the direct render()
    // that takes the editing controls away.
    if (reaction.lockManagement) {
        locked_ = true;
        render();
    }
    showMessage(reaction.message);
    if (!reaction.refreshList) co_return;
    try {
        auto task = runBusy(service_.refresh(kind_));
        co_await std::move(task);
    } catch (const std::exception& e) {
        // Logged without a second notice, so the message about the refusal itself stays in view.
        log(QStringLiteral("blackwhitelist refresh error %1").arg(errorText(e)));
    }
}

} // namespace zarn
