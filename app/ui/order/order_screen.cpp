/*
 * Shows one order, lets the waiter edit it and runs its commands. The order lives in OrderSession,
 * and the code asks for it again through order() because it can change or go away while a dialog
 * or a server call is awaited. An edit passes guardEdit(), changes the order or the session and
 * ends in a redraw, often through markChanged(). render() copies the order and the screen's flags
 * into the child widgets. Longer commands are coroutines started with spawn(), and what the server
 * does to the order comes back through onSessionChanged().
 */
#include "ui/order/order_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/deferred_release_scheduler.h"
#include "data/menu_store.h"
#include "data/order_repository.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/order_amounts.h"
#include "model/order_dish_logic.h"
#include "platform/errors.h"
#include "shell/app_lifecycle.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/availability_conflict_sheet.h"
#include "ui/order/dish_context_menu.h"
#include "ui/order/kitchen_rules.h"
#include "ui/order/menu_widget.h"
#include "ui/order/notify_message_dialog.h"
#include "ui/order/order_dishes_list_widget.h"
#include "ui/order/picker_controls.h"
#include "ui/order/printing_dialog.h"
#include "ui/order/quantity_keypad_dialog.h"
#include "ui/order/reason_picker_dialog.h"
#include "ui/order/v2_order_actions.h"
#include "ui/order/v2_order_command_bar.h"
#include "ui/order/v2_order_empty_state.h"
#include "ui/order/v2_order_guest_tabs.h"
#include "ui/order/v2_order_menu_sheet.h"
#include "ui/order/v2_order_read_only_banner.h"
#include "ui/order/v2_order_totals.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/table_comment_dialog.h"
#include "ui/tables/titled_header.h"
#include "ui/workflows/discount_screen.h"
#include "ui/workflows/excise_dialogs.h"
#include "ui/workflows/order_transfer_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zarn {

using namespace order_screen;

namespace {

QString serviceRoundingMethod()
{
    // One manager for the process: constructing one may start a load, which must not happen on
    // every redraw. It reads the current list on every call.
    static const SettingsManager manager;
    return manager.getServiceRoundingMethod();
}

// Blank text and text that fails to parse both give no employee. The failure is logged instead of
// thrown, so the constructor goes on and the permission checks receive an empty optional.
std::optional<Employee> readCurrentEmployee()
{
    const QString text = Prefs::getString(PrefKeys::employee);
    if (text.trimmed().isEmpty()) return std::nullopt;
    try {
        return Employee::fromJson(parseJson(text.toUtf8()));
    } catch (const std::exception& e) {
        log(QStringLiteral("load current user error %1").arg(errorText(e)));
        return std::nullopt;
    }
}

// These two outcomes let a caller leave the screen or go on with its command. A merge from the
// server does not count as accepted, since the waiter still has to look at the merged order and
// save it.
bool accepted(const SaveResult& result)
{
    return result.outcome == SaveOutcome::sentOnline || result.outcome == SaveOutcome::queuedOffline;
}

// A part of the layout that another window class replaces leaves the screen at once (no second
// save button or menu is found meanwhile) and is deleted once its events are over.
void retire(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Turns a task with a yes/no answer into one without, for spawn(), where nobody waits for the
// answer. The task is a by-value parameter, so this coroutine's own frame keeps it alive until it
// ends.
QCoro::Task<> withoutAnswer(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// A save that only reached the offline queue still leaves the screen; the waiter is told so.
void tellIfQueued(const SaveResult& result)
{
    if (result.outcome == SaveOutcome::queuedOffline) {
        showV2Notice(QStringLiteral("Немає зв’язку — замовлення збережено і буде надіслано автоматично"));
    }
}

// The lines the next save sends to the kitchen: every line not sent yet and not held back.
qsizetype linesForTheKitchen(const OrderDetails& order)
{
    return std::count_if(order.dishes.cbegin(), order.dishes.cend(),
                         [](const OrderDish& line) { return !line.printed && line.orderOfSubmission >= 1; });
}

QString initiatorName(const QString& initiator)
{
    // A terminal names itself "terminal:{waiter}"; what follows is the person a waiter knows.
    static const QString prefix = QStringLiteral("terminal:");
    // The prefix is nine characters long, so "terminal: Олена" becomes "Олена". Text without the
    // prefix is returned as it is, untrimmed.
    return initiator.startsWith(prefix) ? initiator.mid(prefix.size()).trimmed() : initiator;
}

QString linePhrase(const OrderMergeSummary::Line& line)
{
    // The tolerance absorbs the rounding of a double, so a quantity of 1 shows the bare name; any
    // other quantity is written after the × sign.
    if (std::abs(line.quantity - 1) < 1e-9) return line.name;
    return QStringLiteral("%1 × %2").arg(line.name, formatQuantity(line.quantity));
}

} // namespace

// The comment of the order above its lines; a tap edits it.
class OrderCommentRow : public QAbstractButton
{
public:
    explicit OrderCommentRow(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("order_comment"));
        setCursor(Qt::PointingHandCursor);
        setFont(V2ThemeText::font(V2TextStyle::body));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The vertical policy is Fixed, so 44 is the height the layout gives the row. The width of 200
    // is just a preference and stretches with the column.
    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half unit puts the one-unit border on pixel centres, which keeps it sharp at a scale
        // of 1. What remains of the inset leaves 16 free at the sides and 4 above and below.
        const QRectF box = QRectF(rect()).adjusted(16.5, 4.5, -16.5, -4.5);
        p.setPen(QPen(c.border, 1));
        p.setBrush(isDown() ? c.mutedSurface : c.surface);
        p.drawRoundedRect(box, 10, 10);
        paintOrderGlyph(p, OrderGlyph::comment, QRectF(box.left() + 10, box.center().y() - 9, 18, 18), c.icon);
        p.setFont(font());
        p.setPen(c.text);
        // The glyph takes 10 to 28 from the box's left edge, so the text starts 8 further on. It
        // is elided to the same width as its rectangle, and a long comment ends in an ellipsis
        // instead of being cut through a letter.
        const double left = box.left() + 36;
        p.drawText(QRectF(left, box.top(), box.right() - left - 10, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, static_cast<int>(box.right() - left - 10)));
    }
};

// ---- Construction ----

OrderScreen::OrderScreen(const QVariant& argument, QWidget* parent) : QWidget(parent), argument_(argument)
{
    // The constructor builds the parts that stay for the screen's whole life and connects them;
    // applyWindowClass() then adds the menu and the buttons, which depend on the width. The
    // session may still hold no order here, as open() adopts it later, so the first render() can
    // end on the idle page.
    setObjectName(QStringLiteral("OrderScreen"));
    setFocusPolicy(Qt::StrongFocus);
    // The screen takes the scanner's keys and the shortcuts, so a screen reader lands on it.
    setAccessibleName(QStringLiteral("Замовлення"));
    setAccessibleRole(this, QAccessible::Form);

    const std::optional<OrderDetails> routeOrder = argument_.canConvert<OrderDetails>()
                                                       ? std::optional<OrderDetails>(argument_.value<OrderDetails>())
                                                       : std::nullopt;
    // A paid order opened from the list is read-only from the start, not a conflict.
    closedHandled_ = routeOrder && routeOrder->isComplete;
    employee_ = readCurrentEmployee();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* holder = new QWidget(this);
    // render() picks one of three pages: idle without an order, progress while contentShown_ is
    // false, and the content otherwise. Stacking them keeps the content's widgets alive while the
    // progress page covers them.
    pages_ = new QStackedLayout(holder);
    root->addWidget(holder);

    content_ = new QWidget(holder);
    page_ = new QVBoxLayout(content_);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(0);
    pages_->addWidget(content_);

    progressPage_ = new QWidget(holder);
    auto* progressColumn = new QVBoxLayout(progressPage_);
    auto* progress = new BusyIndicator(44, progressPage_);
    progress->setObjectName(QStringLiteral("order_progress"));
    progressColumn->addWidget(progress, 0, Qt::AlignCenter);
    pages_->addWidget(progressPage_);

    idlePage_ = new QWidget(holder);
    idlePage_->setObjectName(QStringLiteral("order_idle"));
    pages_->addWidget(idlePage_);

    header_ = new TitledHeader(QStringLiteral("Стіл"), content_);
    header_->setBackAction([this]() { _exitWithSavePrompt(true); });
    header_->backButton()->setObjectName(QStringLiteral("order_back"));
    more_ = new V2IconButton(V2Icon::more, QStringLiteral("Ще дії"), header_);
    more_->setObjectName(QStringLiteral("order_more"));
    connect(more_, &QAbstractButton::clicked, this, [this]() { spawn(moreFlow(), QStringLiteral("order more")); });
    header_->addTrailing(more_);
    page_->addWidget(header_);

    banner_ = new V2OrderReadOnlyBanner(content_);
    page_->addWidget(banner_);
    guestTabs_ = new V2OrderGuestTabs(content_);
    // Rows are counted within the shown guest's lines, so a selection made on another tab is
    // dropped before the list is filled again.
    connect(guestTabs_, &V2OrderGuestTabs::guestSelected, this, [this](int guest) {
        selectedGuest_ = guest;
        clearSelection();
        render();
    });
    page_->addWidget(guestTabs_);

    body_ = new QWidget(content_);
    body_->setObjectName(QStringLiteral("order_body"));
    bodyRow_ = new QHBoxLayout(body_);
    bodyRow_->setContentsMargins(0, 0, 0, 0);
    bodyRow_->setSpacing(0);
    page_->addWidget(body_, 1);

    orderColumn_ = new QWidget(body_);
    orderColumn_->setObjectName(QStringLiteral("order_column"));
    auto* column = new QVBoxLayout(orderColumn_);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    comment_ = new OrderCommentRow(orderColumn_);
    comment_->hide();
    connect(comment_, &QAbstractButton::clicked, this, [this]() { _dispatchOrderAction(QStringLiteral("comment")); });
    column->addWidget(comment_);
    auto* linesHolder = new QWidget(orderColumn_);
    linesStack_ = new QStackedLayout(linesHolder);
    list_ = new OrderDishesListWidget(linesHolder);
    linesStack_->addWidget(list_);
    // The first callback opens the menu sheet and has no effect where there is no sheet or the
    // order is read-only. The second returns to guest 0, the value that stands for no particular
    // guest.
    emptyState_ = new V2OrderEmptyState([this]() { setMenuExpanded(true); },
                                        [this]() {
                                            selectedGuest_ = 0;
                                            clearSelection();
                                            render();
                                        },
                                        linesHolder);
    linesStack_->addWidget(emptyState_);
    column->addWidget(linesHolder, 1);
    totals_ = new V2OrderTotals(orderColumn_);
    column->addWidget(totals_);
    bodyRow_->addWidget(orderColumn_, 1);

    connect(list_, &OrderDishesListWidget::selectRequested, this,
            [this](int index, bool redraw) { selectLine(index, redraw); });
    // The point comes in global coordinates while the actions menu is placed inside the overlay
    // host, hence the mapping. The row must be selected first, because showDishDialog() works on
    // the selected line and gives up without one.
    connect(list_, &OrderDishesListWidget::actionsRequestedAt, this, [this](int index, const QPoint& global) {
        selectLine(index, true);
        QWidget* host = overlayHost();
        showDishDialog(host ? host->mapFromGlobal(global) : global);
    });
    connect(list_, &OrderDishesListWidget::actionsRequested, this, [this](int index) {
        if (index != selectedIndex_) selectLine(index, true);
        showDishDialog();
    });
    connect(list_, &OrderDishesListWidget::deselectRequested, this, [this]() {
        if (selectedIndex_ >= 0) {
            clearSelection();
            render();
        }
        if (windowClass_ == V2WindowClass::compact) setMenuExpanded(false);
    });
    connect(list_, &OrderDishesListWidget::openMenuRequested, this, [this]() { setMenuExpanded(true); });
    connect(list_, &OrderDishesListWidget::incrementRequested, this, &OrderScreen::_onIncrement);
    connect(list_, &OrderDishesListWidget::decrementRequested, this, &OrderScreen::_onDecrement);
    connect(list_, &OrderDishesListWidget::removeRequested, this, &OrderScreen::_onRemoveDish);
    // The row number is turned into the line's identifier before the flow starts: the flow waits
    // for the keypad, and by then the row may belong to another line.
    connect(list_, &OrderDishesListWidget::quantityRequested, this, [this](int index) {
        spawn(lineQuantityFlow(currentLineId(index)), QStringLiteral("order line quantity"));
    });
    // Shared by plus, minus and remove of a modifier or condition: what is 1, 0 or -1. A minus at
    // a quantity of 1 or less falls through to the erase, so a minus at 2 lowers the entry and a
    // minus at 1 takes it away. Saved and printed lines are left alone. Modifiers are searched
    // before conditions, and the first entry with the identifier is the one edited.
    const auto attachmentEdit = [this](int index, const QString& id, int what) {
        if (!guardEdit()) return;
        OrderDetails* o = order();
        const int line = indexOfLine(currentLineId(index));
        if (!o || line < 0) return;
        OrderDish& dish = o->dishes[line];
        if (dish.isSaved || dish.printed) return;
        for (auto* list : {&dish.modifiers, &dish.conditions}) {
            for (std::size_t k = 0; k < list->size(); ++k) {
                OrderDish& a = (*list)[k];
                if (a.guidIdentifier != id) continue;
                if (what > 0) {
                    incrementDish(a);
                } else if (what == 0 && a.quantity > 1) {
                    decrementDish(a);
                } else {
                    list->erase(list->begin() + static_cast<std::ptrdiff_t>(k));
                }
                // The return below has to follow: after an erase the reference no longer stands
                // for the edited entry and the positions behind it have moved, so the loops must
                // not go on.
                markChanged();
                return;
            }
        }
    };
    connect(list_, &OrderDishesListWidget::attachmentIncrement, this,
            [attachmentEdit](int index, const QString& id) { attachmentEdit(index, id, 1); });
    connect(list_, &OrderDishesListWidget::attachmentDecrement, this,
            [attachmentEdit](int index, const QString& id) { attachmentEdit(index, id, 0); });
    connect(list_, &OrderDishesListWidget::attachmentRemove, this,
            [attachmentEdit](int index, const QString& id) { attachmentEdit(index, id, -1); });
    connect(list_, &OrderDishesListWidget::attachmentQuantity, this, [this](int index, const QString& id) {
        spawn(attachmentQuantityFlow(currentLineId(index), id), QStringLiteral("order attachment quantity"));
    });

    new V2EdgeBackGesture(this, [this]() {
        // Only on a small window with the menu sheet closed; elsewhere the menu owns the gesture.
        if (windowClass_ == V2WindowClass::compact && !menuExpanded_) _exitWithSavePrompt(true);
    });

    // ---- What the screen listens to ----
    connect(&OrderSession::instance(), &OrderSession::changed, this, &OrderScreen::onSessionChanged);
    ReferenceRepository& references = ReferenceRepository::instance();
    connect(&references, &ReferenceRepository::blackListChanged, this, &OrderScreen::reloadRestrictionLists);
    connect(&references, &ReferenceRepository::whiteListChanged, this, &OrderScreen::reloadRestrictionLists);
    AppLifecycle& lifecycle = AppLifecycle::instance();
    // Quitting keeps the edits as a draft before the window closes.
    lifecycle.addQuitHandler(this, []() { return OrderSession::instance().suspend(); });
    // A system may end an application in the background without a quit event, so the session is
    // also suspended whenever the application stops being active.
    connect(&lifecycle, &AppLifecycle::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) spawn(OrderSession::instance().suspend(), QStringLiteral("order suspend"));
    });
    // The filter sits on the application, so Escape is seen whichever widget has the focus. The
    // destructor takes it off again.
    qApp->installEventFilter(this);

    // The menu file is read at once; it is parsed the first time a line needs it.
    {
        QPointer<OrderScreen> self(this);
        // The lambda captures nothing and gets the pointer as a parameter: a coroutine copies its
        // parameters into its frame, while captures would stay in the lambda object, which is gone
        // when this block ends and long before a slow read returns.
        auto readMenu = [](QPointer<OrderScreen> screen) -> QCoro::Task<> {
            auto read = MenuStore::read();
            const QString text = co_await std::move(read);
            if (!screen) co_return;
            screen->menuText_ = text;
            // A line may have asked for the menu before the text arrived. Clearing the flag makes
            // ensureFlatMenu() build the catalog again, now from this text.
            screen->menuIndexed_ = false;
        };
        spawn(readMenu(self), QStringLiteral("order menu read"));
    }

    // Built before it has a size: the window it will fill decides the first layout.
    const Navigator* navigator = navigatorKey();
    // Without a navigator, or while it has no width yet, 1280 is assumed. resizeEvent() changes
    // the class later if the real width says otherwise.
    windowClass_ = V2Breakpoints::classFor(navigator && navigator->width() > 0 ? navigator->width() : 1280);
    applyWindowClass();
    // Edits the session already holds (a restored draft) are unsaved changes from the first frame.
    if (OrderSession::instance().active() && OrderSession::instance().isDirty()) changed_ = true;
    render();
    // open() runs from the event loop, once the constructor has returned, so whoever creates the
    // screen can put it in place before the order is adopted.
    QTimer::singleShot(0, this, &OrderScreen::open);
}

// closing_ is set on the save and discard paths before they leave, which keeps this from
// suspending a session they have already finished with. The spawned task runs on the session
// singleton and so does not depend on this object after it is gone.
OrderScreen::~OrderScreen()
{
    qApp->removeEventFilter(this);
    // Leaving by any other way than a save or a discard keeps the edits for the next time.
    if (!closing_) spawn(OrderSession::instance().suspend(), QStringLiteral("order screen closed"));
}

// The pointer is borrowed from the session and may be null. It must not be kept across a co_await,
// as the session can replace or drop its order meanwhile; the flows call this again after a wait.
OrderDetails* OrderScreen::order() const
{
    return OrderSession::instance().activeOrder();
}

// Runs once, guarded by opened_. A session that is already active keeps its order and the route
// argument is ignored; otherwise an argument holding an order is adopted. With neither, order()
// stays null and the idle page remains.
void OrderScreen::open()
{
    if (opened_) return;
    opened_ = true;
    OrderSession& session = OrderSession::instance();
    if (!session.active() && argument_.canConvert<OrderDetails>()) {
        session.adopt(argument_.value<OrderDetails>(), employee_);
    }
    if (session.isDirty()) changed_ = true;
    if (const OrderDetails* o = order()) {
        log(QStringLiteral("order det %1, %2 dishes, version %3")
                .arg(o->identityKey())
                .arg(o->dishes.size())
                .arg(o->version.value_or(0)));
        log(QStringLiteral("order details guid %1 %2").arg(o->guid).arg(o->id));
    }
    stopList_ = DataManager::getBlackList();
    limitedList_ = DataManager::getWhiteList();
    applyMenuRestrictions();
    render();
}

// Either list changing makes both be read again, so the menu and canAddAvailableQuantity() judge a
// dish by the same pair of lists.
void OrderScreen::reloadRestrictionLists()
{
    const ReferenceRepository& references = ReferenceRepository::instance();
    stopList_ = references.blackList();
    limitedList_ = references.whiteList();
    applyMenuRestrictions();
    render();
}

// ---- Layout ----

MenuHostSettings OrderScreen::menuSettings(bool inSheet)
{
    MenuHostSettings settings;
    // selectedGuest_ is read when a dish is tapped, not when these settings are built, so the same
    // menu goes on serving whichever guest's tab is open.
    settings.onAdd = [this](MenuDish dish) { return addDishFlow(OrderDish::fromMenuDish(dish, selectedGuest_)); };
    const MenuRestrictions restrictions = MenuRestrictions::from(stopList_, limitedList_, true);
    settings.stopList = restrictions.stopList;
    settings.limitedList = restrictions.limitedList;
    settings.limitQuantities = restrictions.limitQuantities;
    // In the sheet, going back at the root folds the sheet; in the pane beside the order there is
    // nothing to fold, so the same step starts leaving the order. The scroll holder is owned by
    // the screen, which lets a sheet built later be given the position of the earlier one.
    if (inSheet) {
        settings.scrollPositionHolder = menuScroll_;
        settings.onBackAtRoot = [this]() { setMenuExpanded(false); };
        settings.showRootCrumb = false;
    } else {
        settings.onBackAtRoot = [this]() { _exitWithSavePrompt(true); };
        settings.showRootCrumb = true;
    }
    settings.barcodeBehavior = MenuBarcodeBehavior::addToOrder;
    settings.selectionBehavior = MenuDishSelectionBehavior::order;
    return settings;
}

// The pane and the sheet exclude each other, because applyWindowClass() retires one before it
// makes the other. The answer is null until the first of them is built, so callers test it.
MenuWidget* OrderScreen::menu() const
{
    if (menuPane_) return menuPane_;
    return menuSheet_ ? menuSheet_->menu() : nullptr;
}

void OrderScreen::applyMenuRestrictions()
{
    if (MenuWidget* m = menu()) m->setRestrictions(MenuRestrictions::from(stopList_, limitedList_, true));
}

// menuExpanded_ follows what the sheet reports, not what was asked of it: setMenuExpanded() only
// tells the sheet to move. A report that brings nothing new is dropped, which saves a redraw.
void OrderScreen::onMenuSheetOpenChanged(bool open)
{
    if (open == menuExpanded_) return;
    menuExpanded_ = open;
    if (footer_) footer_->setLayoutMode(windowClass_ == V2WindowClass::compact, menuExpanded_);
    render();
}

// A compact window gets the menu as a sheet over the order, the other classes as a pane beside it.
// Each part is made only if it does not exist yet, so a second call for the same class builds
// nothing. Going from compact to a larger class retires the sheet, clears menuExpanded_ and
// creates the pane; going back does the reverse.
void OrderScreen::applyWindowClass()
{
    const bool compact = windowClass_ == V2WindowClass::compact;
    if (!menuScroll_) menuScroll_ = std::make_shared<MenuScrollPosition>();
    if (compact) {
        if (menuPane_) {
            retire(menuPane_);
            menuPane_ = nullptr;
        }
        if (!menuSheet_) {
            menuExpanded_ = false;
            menuSheet_ = new V2OrderMenuSheet(
                menuScroll_, [this](QWidget* parent) { return new MenuWidget(menuSettings(true), parent); },
                [this](bool open) { onMenuSheetOpenChanged(open); }, body_);
            menuSheet_->show();
        }
    } else {
        if (menuSheet_) {
            retire(menuSheet_);
            menuSheet_ = nullptr;
        }
        menuExpanded_ = false;
        if (!menuPane_) {
            menuPane_ = new MenuWidget(menuSettings(false), body_);
            bodyRow_->addWidget(menuPane_, 2);
        }
    }
    rebuildFooter();
    layoutBuilt_ = true;
}

// The wide class has a command bar with the order's actions, the other classes share a footer. The
// old part is retired just when the kind changes. A move between two classes that both use the
// footer keeps it, and the last line tells it the new layout mode.
void OrderScreen::rebuildFooter()
{
    const bool wide = windowClass_ == V2WindowClass::wide;
    if (wide && !commandBar_) {
        if (footer_) {
            retire(footer_);
            footer_ = nullptr;
        }
        commandBar_ = new V2OrderCommandBar(content_);
        connect(commandBar_, &V2OrderCommandBar::actionTriggered, this,
                [this](const QString& id, const QRect& anchor) { _dispatchOrderAction(id, anchor); });
        connect(commandBar_, &V2OrderCommandBar::precheckRequested, this, &OrderScreen::printPrechek);
        connect(commandBar_, &V2OrderCommandBar::cancelPrecheckRequested, this, &OrderScreen::_cancelPrecheck);
        connect(commandBar_, &V2OrderCommandBar::saveRequested, this,
                [this]() { spawn(saveFlow(), QStringLiteral("order save")); });
        page_->addWidget(commandBar_);
    } else if (!wide && !footer_) {
        if (commandBar_) {
            retire(commandBar_);
            commandBar_ = nullptr;
        }
        footer_ = new V2OrderActions(content_);
        connect(footer_, &V2OrderActions::precheckRequested, this, &OrderScreen::printPrechek);
        connect(footer_, &V2OrderActions::cancelPrecheckRequested, this, &OrderScreen::_cancelPrecheck);
        connect(footer_, &V2OrderActions::saveRequested, this,
                [this]() { spawn(saveFlow(), QStringLiteral("order save")); });
        page_->addWidget(footer_);
    }
    if (footer_) footer_->setLayoutMode(windowClass_ == V2WindowClass::compact, menuExpanded_);
}

void OrderScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const V2WindowClass now = V2Breakpoints::classFor(width());
    if (now != windowClass_) {
        windowClass_ = now;
        applyWindowClass();
    }
    // Needed on each resize and not just on a change of class: partitionActionsFor() divides the
    // actions between the bar and the header's button by the current width.
    render();
}

// A request to the sheet; without one, outside the compact class, it does nothing. A read-only
// order refuses to open the menu but may still close it, for instance when a lock arrives with the
// sheet open.
void OrderScreen::setMenuExpanded(bool expanded)
{
    if (!menuSheet_) return;
    if (expanded && _isReadOnly()) return;
    if (expanded) {
        menuSheet_->open();
    } else if (menuSheet_->isOpen() || menuSheet_->isMoving()) {
        // Closing leaves a sliver of the sheet, as its handle.
        menuSheet_->close(240);
    }
}

void OrderScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), v2Colors().background);
}

// ---- Drawing ----

QList<qsizetype> OrderScreen::displayedLines() const
{
    const OrderDetails* o = order();
    return o ? displayedLineIndices(*o, selectedGuest_) : QList<qsizetype>{};
}

QString OrderScreen::conflictMessageFor(const OrderDish& line) const
{
    if (!availabilityConflict_ || availabilityConflict_->guidNomenclature != line.guidNomenclature) return {};
    if (availabilityConflict_->isStopListed()) return QStringLiteral("Стоп-лист — позиція недоступна");
    const double available = availabilityConflict_->available;
    // Whole amounts are printed without decimals, others with three and then trimmed: 3 gives "3",
    // 2.5 goes from "2.500" to "2.5", and 0.0001 goes from "0.000" through "0." to "0". The
    // trimming must stay behind the test for a point, or 10 would lose its zero.
    QString text = std::abs(available - std::round(available)) < 1e-9
                       ? QString::number(static_cast<qint64>(std::round(available)))
                       : QString::number(available, 'f', 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return QStringLiteral("Доступно: %1").arg(text);
}

QList<V2OrderActionItem> OrderScreen::orderActions() const
{
    QList<V2OrderActionItem> actions;
    const OrderDetails* o = order();
    if (!o) return actions;
    // The first four actions are listed on a read-only order as well: comment, guests and table
    // are stopped in their flows by guardEdit(), which tells the waiter why, and notifying does
    // not change the order. The order of the appends is the order the list hands on to the bar and
    // the menu.
    const bool readOnly = isReadOnly(*o);
    actions.append({QStringLiteral("comment"), OrderGlyph::comment, QStringLiteral("Коментар"), QString()});
    actions.append({QStringLiteral("guests"), OrderGlyph::guests, QStringLiteral("Гості"),
                    QString::number(std::max(0, o->numberOfClients))});
    actions.append({QStringLiteral("table"), OrderGlyph::table, QStringLiteral("Стіл"), tableLabel(*o)});
    actions.append({QStringLiteral("notify"), OrderGlyph::notify, QStringLiteral("Повідомити"), QString()});
    if (canDiscount(employee_, *o)) {
        actions.append(
            {QStringLiteral("discount"), OrderGlyph::discount, QStringLiteral("Знижки / Націнки"), QString()});
    }
    if (canReprintOncoming(employee_, *o)) {
        actions.append(
            {QStringLiteral("oncoming"), OrderGlyph::oncoming, QStringLiteral("Повтор зустрічки"), QString()});
    }
    if (canMovePositions(employee_, *o)) {
        actions.append(
            {QStringLiteral("transfer"), OrderGlyph::transfer, QStringLiteral("Перенесення в інший стіл"), QString()});
    }
    // Sending held lines is a command to the server about a stored order, so it needs a positive
    // id besides a deferred category and at least one line still waiting.
    if (!readOnly && o->orderCategory && o->orderCategory->deferred && o->id > 0 && hasPendingDeferredLines(*o)) {
        actions.append(
            {QStringLiteral("deferred_send"), OrderGlyph::kitchen, QStringLiteral("Відправити на кухню"), QString()});
        actions.append(
            {QStringLiteral("deferred_schedule"), OrderGlyph::clock, QStringLiteral("Відправити за часом"), QString()});
    }
    if (!readOnly) {
        actions.append(
            {QStringLiteral("change_category"), OrderGlyph::category, QStringLiteral("Змінити категорію"), QString()});
    }
    return actions;
}

// Copies the order and the flags into the child widgets in one pass, so callers change the state
// first and call this afterwards. Without an order it shows the idle page and touches nothing
// else; rendered() is emitted on both paths.
void OrderScreen::render()
{
    OrderDetails* o = order();
    if (!o) {
        pages_->setCurrentWidget(idlePage_);
        Q_EMIT rendered();
        return;
    }
    pages_->setCurrentWidget(contentShown_ ? content_ : progressPage_);
    const bool readOnly = isReadOnly(*o);
    const bool compact = windowClass_ == V2WindowClass::compact;
    const bool wide = windowClass_ == V2WindowClass::wide;

    header_->setTitle(QStringLiteral("Стіл %1").arg(tableLabel(*o)));
    header_->setSubtitle(orderHeaderSubtitle(*o));
    banner_->setState(lockStateFor(*o));
    guestTabs_->setGuests(std::max(0, o->numberOfClients), selectedGuest_);

    const QString comment = o->comment.value_or(QString()).trimmed();
    comment_->setText(comment);
    comment_->setAccessibleName(QStringLiteral("Коментар до замовлення: %1").arg(comment));
    comment_->setVisible(!comment.isEmpty());

    const QList<qsizetype> shown = displayedLineIndices(*o, selectedGuest_);
    // The selection is remembered by identifier and its row is worked out anew, so the same dish
    // stays selected when lines above it come or go. If the line is gone or belongs to a guest who
    // is not shown, the identifier is cleared as well.
    selectedIndex_ = -1;
    for (qsizetype k = 0; k < shown.size(); ++k) {
        if (!selectedId_.isEmpty() && o->dishes.at(shown.at(k)).guidIdentifier == selectedId_) {
            selectedIndex_ = static_cast<int>(k);
        }
    }
    if (selectedIndex_ < 0) selectedId_.clear();
    QList<DishCardData> cards;
    cards.reserve(shown.size());
    for (qsizetype k = 0; k < shown.size(); ++k) {
        const OrderDish& line = o->dishes.at(shown.at(k));
        DishCardData data;
        data.line = line;
        data.selected = k == selectedIndex_;
        data.readOnly = readOnly;
        data.locked = busy_;
        data.stamps = stampCodesOf(*o, line);
        data.conflictMessage = conflictMessageFor(line);
        cards.append(data);
    }
    list_->setLines(cards);
    list_->setListLayout({compact, menuExpanded_, window() ? window()->height() : height(), readOnly});
    emptyState_->setMode(wide, compact && !menuExpanded_ && !readOnly);
    // A guest's tab without lines says so, with the way back to all of them.
    const bool guestEmpty = selectedGuest_ > 0 && shown.isEmpty();
    emptyState_->setGuest(guestEmpty ? selectedGuest_ : 0);
    // An order without lines and a guest's tab without lines both show the empty state. The cast
    // gives the two branches of the conditional a common type.
    linesStack_->setCurrentWidget(o->dishes.isEmpty() || guestEmpty ? static_cast<QWidget*>(emptyState_) : list_);

    const OrderAmounts amounts = calculateOrderAmounts(*o, serviceRoundingMethod(), changed_);
    totals_->setAmounts(amounts, o->servicePercent);

    const OrderSession& session = OrderSession::instance();
    const EditState state{changed_, session.isDirty(), busy_, session.remoteConflict() != RemoteConflictKind::none};
    V2OrderFooterState footer;
    footer.cancelPrecheckShown = canCancelPrecheck(employee_, *o);
    footer.precheckEnabled = canStartPrecheck(*o, state);
    footer.saveEnabled = canSave(*o, state);
    footer.saving = saving_;
    footer.total = money::formatKopecks(amounts.totalKopecks());

    const QList<V2OrderActionItem> actions = orderActions();
    if (commandBar_) {
        // The bar takes the actions that fit and the header's button keeps the rest, hidden when
        // nothing is left over. moreFlow() divides the list by the same function and width, so its
        // menu matches what the bar leaves out. Without a bar the button stands for the whole
        // list.
        const V2OrderActionPartition parts = partitionActionsFor(actions, width());
        commandBar_->setActions(parts.direct);
        commandBar_->setState(footer);
        more_->setVisible(!parts.overflow.isEmpty());
    } else {
        if (footer_) footer_->setState(footer);
        more_->setVisible(!actions.isEmpty());
    }
    Q_EMIT rendered();
}

// ---- Session ----

void OrderScreen::onSessionChanged()
{
    if (!isVisible()) {
        // Handled when the screen is shown again.
        sessionChangePending_ = true;
        return;
    }
    sessionChangePending_ = false;
    // The dialogs below are started by zero timers, so the session's signal is delivered to the
    // end before a flow changes the session again. By the time a timer fires the screen may be
    // gone, hence the guarded pointer, and the deleted and closed cases test their condition once
    // more.
    OrderSession& session = OrderSession::instance();
    QPointer<OrderScreen> self(this);
    if (session.remoteConflict() == RemoteConflictKind::deleted) {
        // The flag lets one deletion ask one question, however many change signals follow. It is
        // released when the conflict is no longer there, so a later deletion asks again.
        if (!deletedHandled_) {
            deletedHandled_ = true;
            QTimer::singleShot(0, this, [self]() {
                if (!self || OrderSession::instance().remoteConflict() != RemoteConflictKind::deleted) return;
                spawn(self->resolveServerGoneConflict(
                          GoneOnServer::deleted,
                          QStringLiteral("Замовлення вже не існує на сервері. Зберегти ваші зміни як нове "
                                         "замовлення чи вийти без збереження?"),
                          QStringLiteral("Замовлення видалено на сервері"),
                          QStringLiteral("Замовлення видалено на сервері")),
                      QStringLiteral("order deleted conflict"));
            });
        }
    } else {
        deletedHandled_ = false;
    }
    const OrderDetails* o = order();
    // The same kind of latch for an order that turned out paid. It is released by an unpaid order
    // being present; having no order at all leaves it as it is. The constructor sets it beforehand
    // for an order that was opened already paid, which therefore raises no question.
    if (o && o->isComplete) {
        if (!closedHandled_) {
            closedHandled_ = true;
            QTimer::singleShot(0, this, [self]() {
                if (!self || !self->order() || !self->order()->isComplete) return;
                spawn(self->resolveServerGoneConflict(
                          GoneOnServer::closed,
                          QStringLiteral("Замовлення проведено/закрито (можливо, оплата на касі). Зберегти ваші зміни "
                                         "як нове замовлення чи вийти без збереження?"),
                          QStringLiteral("Замовлення закрито на сервері"),
                          QStringLiteral("Замовлення закрито/проведено")),
                      QStringLiteral("order closed conflict"));
            });
        }
    } else if (o) {
        closedHandled_ = false;
    }
    if (session.consumeMergeNotice()) {
        // The summary is taken from the session now and travels into the callback by value, so
        // further merges before the timer fires cannot alter what this notice tells.
        const OrderMergeSummary summary = session.consumeMergeSummary();
        QTimer::singleShot(0, this, [self, summary]() {
            if (!self) return;
            // After a merge the session knows whether any of the waiter's own edits are left, so
            // the screen's flag is taken from it instead of staying set.
            self->changed_ = OrderSession::instance().isDirty();
            self->render();
            spawn(self->showMergeNotice(summary), QStringLiteral("order merge notice"));
        });
    }
    // A lock that comes while the order is being saved anew elsewhere says nothing the open
    // question does not.
    if (session.consumePrecheckLock() && !conflictOpen_) {
        QTimer::singleShot(0, this, [self]() {
            if (!self) return;
            self->changed_ = OrderSession::instance().isDirty();
            self->render();
            spawn(self->showPrecheckLockNotice(), QStringLiteral("order precheck lock"));
        });
    }
    render();
}

void OrderScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The show has to be finished first, as onSessionChanged() tests isVisible() and may open
    // dialogs over the screen.
    if (sessionChangePending_) QTimer::singleShot(0, this, &OrderScreen::onSessionChanged);
}

// One fixed sentence, then a line for each kind of change the summary holds. An empty summary
// gives the sentence alone, without the blank line.
QString OrderScreen::mergeNoticeText(const OrderMergeSummary& summary) const
{
    QString text = QStringLiteral(
        "Хтось вніс зміни (можливо, надруковано чек). Зміни підтягнуто до замовлення — перевірте склад і збережіть.");
    QStringList details;
    const auto join = [](const QList<OrderMergeSummary::Line>& lines) {
        QStringList parts;
        for (const auto& line : lines)
            parts.append(linePhrase(line));
        return parts.join(QStringLiteral(", "));
    };
    if (!summary.added.isEmpty()) details.append(QStringLiteral("Додано: %1").arg(join(summary.added)));
    if (!summary.removed.isEmpty()) details.append(QStringLiteral("Прибрано: %1").arg(join(summary.removed)));
    if (!summary.quantities.isEmpty()) {
        QStringList parts;
        for (const auto& change : summary.quantities) {
            // All three values go into a single arg() call. With chained calls, a marker such as
            // %2 inside a dish name would be replaced by the next value.
            parts.append(QStringLiteral("%1 %2 → %3")
                             .arg(change.name, formatQuantity(change.before), formatQuantity(change.after)));
        }
        details.append(QStringLiteral("Змінено кількість: %1").arg(parts.join(QStringLiteral(", "))));
    }
    if (summary.guests) {
        details.append(
            QStringLiteral("Гостей: %1 → %2").arg(std::max(0, summary.guests->first)).arg(summary.guests->second));
    }
    if (summary.table) {
        details.append(QStringLiteral("Стіл: %1 → %2").arg(summary.table->first).arg(summary.table->second));
    }
    if (summary.comment) {
        // The server's comment replaces the one on screen; the waiter sees what was there.
        const auto quoted = [](const QString& text) {
            return text.isEmpty() ? QStringLiteral("без коментаря") : QStringLiteral("«%1»").arg(text);
        };
        details.append(
            QStringLiteral("Коментар: %1 → %2").arg(quoted(summary.comment->first), quoted(summary.comment->second)));
    }
    if (!summary.initiators.isEmpty()) {
        QStringList who;
        for (const QString& initiator : summary.initiators)
            who.append(initiatorName(initiator));
        details.append(QStringLiteral("Хто змінив: %1").arg(who.join(QStringLiteral(", "))));
    }
    if (!details.isEmpty()) text += QStringLiteral("\n\n") + details.join(QLatin1Char('\n'));
    return text;
}

// The summary is a by-value parameter, so the coroutine owns its copy while the dialog is open.
// Nothing of the screen is used after the wait, which is why no guarded pointer is needed here.
QCoro::Task<> OrderScreen::showMergeNotice(OrderMergeSummary summary)
{
    V2DialogOptions options;
    options.title = QStringLiteral("Замовлення змінено на сервері");
    options.text = mergeNoticeText(summary);
    options.buttons = {{QStringLiteral("Зрозуміло"), QVariant(true), true, QStringLiteral("order_merge_ok")}};
    auto task = showV2Dialog(options);
    co_await std::move(task);
}

QCoro::Task<> OrderScreen::showPrecheckLockNotice()
{
    V2DialogOptions options;
    options.title = QStringLiteral("Замовлення має Пречек");
    options.text = QStringLiteral("За цим замовленням уже зроблено Пречек. Ваші незбережені зміни скасовано, "
                                  "редагування недоступне (звертайтесь до адміністратора).");
    options.buttons = {{QStringLiteral("Зрозуміло"), QVariant(true), true, QStringLiteral("order_precheck_lock_ok")}};
    auto task = showV2Dialog(options);
    co_await std::move(task);
}

// Settles an order that was deleted or paid elsewhere while it was open. If no edits are left that
// a new order could carry, the session is discarded and the screen leaves with a notice. Otherwise
// the waiter chooses between dropping the edits and saving them as a new order. The texts are
// parameters because the two cases share everything else.
QCoro::Task<> OrderScreen::resolveServerGoneConflict(GoneOnServer gone, QString text, QString title, QString notice)
{
    QPointer<OrderScreen> self(this);
    OrderSession& session = OrderSession::instance();
    // A paid order leaves to a new one only the lines the server never had: with none, there is
    // nothing a new order could hold.
    const std::optional<OrderDetails> reborn = session.asNewOrder(gone);
    if (!session.isDirty() || !order() || !reborn || reborn->dishes.isEmpty()) {
        closing_ = true;
        spawn(session.discard(), QStringLiteral("order discard"));
        showV2Notice(notice);
        leaveScreen();
        co_return;
    }
    // The waiter's order as it stands now: "Зберегти як нове" saves what the waiter was asked about,
    // whatever versions of the old order land while the question is open.
    const OrderDetails edits = *order();
    // While this is set, onSessionChanged() does not show the precheck notice on top of the
    // question.
    conflictOpen_ = true;
    V2DialogOptions options;
    options.title = title;
    options.text = text;
    options.barrierDismissible = false;
    options.buttons = {
        {QStringLiteral("Вийти без збереження"), QStringLiteral("exit"), false, QStringLiteral("order_conflict_exit")},
        {QStringLiteral("Зберегти як нове"), QStringLiteral("save"), true, QStringLiteral("order_conflict_save_new")}};
    auto ask = showV2Dialog(options);
    const QVariant answer = co_await std::move(ask);
    if (!self) co_return;
    conflictOpen_ = false;
    if (answer.toString() == QLatin1String("save")) {
        // During the question the session may have taken another version of the order or dropped
        // it. The copy made before is therefore written over what is there, or adopted if nothing
        // is, and only then does rebornAsNew() work on it.
        if (OrderDetails* now = order()) {
            *now = edits;
        } else {
            session.adopt(edits, employee_);
        }
        session.rebornAsNew(gone);
        busy_ = true;
        render();
        auto save = _saveChanges();
        const SaveResult result = co_await std::move(save);
        if (!self) co_return;
        if (accepted(result)) {
            closing_ = true;
            tellIfQueued(result);
            leaveScreen();
            co_return;
        }
        // Any outcome other than sent or queued ends here, a merge included: the screen stays open
        // and is unlocked for another try.
        busy_ = false;
        render();
        showV2Notice(QStringLiteral("Не вдалося зберегти нове замовлення"));
        co_return;
    }
    if (answer.toString() == QLatin1String("exit")) {
        closing_ = true;
        spawn(session.discard(), QStringLiteral("order discard"));
        leaveScreen();
    }
}

// ---- Selection ----

std::optional<OrderDish> OrderScreen::selectedLine() const
{
    const int line = indexOfLine(selectedId_);
    if (line < 0) return std::nullopt;
    // An index of 0 or more proves that there is an order, since indexOfLine() answers -1 without
    // one.
    return order()->dishes.at(line);
}

QString OrderScreen::currentLineId(int index) const
{
    const OrderDetails* o = order();
    const QList<qsizetype> shown = displayedLines();
    if (!o || index < 0 || index >= shown.size()) return {};
    return o->dishes.at(shown.at(index)).guidIdentifier;
}

// The answer is a position in the whole order, not a row of the visible list, and the two must not
// be mixed up. It holds until lines are added or removed, so flows look it up again after a wait.
int OrderScreen::indexOfLine(const QString& guidIdentifier) const
{
    const OrderDetails* o = order();
    if (!o || guidIdentifier.isEmpty()) return -1;
    for (qsizetype i = 0; i < o->dishes.size(); ++i) {
        if (o->dishes.at(i).guidIdentifier == guidIdentifier) return static_cast<int>(i);
    }
    return -1;
}

// A row that does not exist clears the selection. With redraw false the state changes but the
// cards are not filled again until the next render().
void OrderScreen::selectLine(int index, bool redraw)
{
    const QString id = currentLineId(index);
    selectedId_ = id;
    selectedIndex_ = id.isEmpty() ? -1 : index;
    if (redraw) render();
}

void OrderScreen::clearSelection()
{
    selectedId_.clear();
    selectedIndex_ = -1;
}

// Given in the overlay host's coordinates, which the actions menu uses for its anchor. There is no
// answer when the card does not exist or is hidden, and showDishDialog() then falls back to the
// middle of the host.
std::optional<QRect> OrderScreen::selectedCardRect() const
{
    DishWidget* card = list_->selectedCard();
    QWidget* host = overlayHost();
    if (!card || !host || !card->isVisible()) return std::nullopt;
    return QRect(card->mapTo(host, QPoint(0, 0)), card->size());
}

void OrderScreen::_scrollToSelected(double alignment)
{
    list_->scrollToSelected(alignment);
}

// The common end of an edit: it sets the screen's flag, tells the session and redraws. The order
// must already be changed when this is called, because render() reads it straight away.
void OrderScreen::markChanged()
{
    changed_ = true;
    OrderSession::instance().markDirty();
    render();
}

// ---- Read-only and guards ----

bool OrderScreen::_isReadOnly() const
{
    const OrderDetails* o = order();
    // No order counts as read-only, so a caller that tests this refuses to edit in that case too.
    return !o || isReadOnly(*o);
}

void OrderScreen::_showReadOnlyNotice() const
{
    if (const OrderDetails* o = order()) showV2Notice(readOnlyNoticeFor(*o));
}

// The gate in front of edits: on false the edit must be dropped. The waiter has then been told
// why, except when there is no order, which is refused silently. Flows that wait for a dialog call
// it before and after, since a save or a lock may have begun while the dialog was open.
bool OrderScreen::guardEdit() const
{
    if (!order()) return false;
    if (_isReadOnly()) {
        _showReadOnlyNotice();
        return false;
    }
    // A save hands the order to the server and takes back its answer: an edit made meanwhile
    // would be overwritten, so edits wait until the save is over.
    if (busy_ || OrderSession::instance().isSaving()) {
        showV2Notice(QStringLiteral("Зачекайте — замовлення зберігається"));
        return false;
    }
    return true;
}

// ---- Menu of the order screen ----

void OrderScreen::ensureFlatMenu()
{
    // The catalog is built on first use and then kept. If the file's text has not arrived yet, or
    // came back empty, MenuStore::text() is used in its place; the reader started in the
    // constructor clears the flag when it is done.
    if (menuIndexed_) return;
    menuIndexed_ = true;
    // The same text gives the same catalog the menu browser holds: a big menu is parsed once.
    catalog_ = MenuCatalog::shared(menuText_.isEmpty() ? MenuStore::text() : menuText_);
}

std::optional<MenuDish> OrderScreen::_menuRefByNomenclature(const QString& guidNomenclature)
{
    ensureFlatMenu();
    const std::shared_ptr<MenuItem> node = catalog_->dishByNomenclature(guidNomenclature);
    if (!node) return std::nullopt;
    return node->toMenuDish();
}

bool OrderScreen::_requiresExciseMark(const OrderDish& line)
{
    return requiresExciseMarkFor(line.guidNomenclature);
}

// All three flags must be set, and a flag without a value counts as false. So does a dish that the
// catalog does not know or that has no characteristics. The answer decides whether a dish goes in
// as ordinary quantity or unit by unit with stamps.
bool OrderScreen::requiresExciseMarkFor(const QString& guidNomenclature)
{
    ensureFlatMenu();
    const std::shared_ptr<MenuItem> node = catalog_->dishByNomenclature(guidNomenclature);
    if (!node || !node->productCharacteristicsDTO) return false;
    const ProductCharacteristicsDTO& p = *node->productCharacteristicsDTO;
    return p.isExcise.value_or(false) && p.exciseMarkAccounting.value_or(false) &&
           p.requestExciseMarkBarcode.value_or(false);
}

// A dish on the stop list is refused outright, one on the limited list has to fit its remainder,
// and one on neither passes. quantity is the amount about to be added, not the new total: a plus
// passes 1. There must be an order, as it is dereferenced here; both callers go through
// guardEdit() first.
bool OrderScreen::canAddAvailableQuantity(const QString& guidNomenclature, double quantity) const
{
    const auto stop = std::find_if(stopList_.begin(), stopList_.end(), [&](const WhiteBlackListItem& item) {
        return item.guidNomenclature == guidNomenclature;
    });
    if (stop != stopList_.end()) {
        showV2Notice(QStringLiteral("Позиція знаходиться у стоп-листі"));
        return false;
    }
    const auto limited = std::find_if(limitedList_.begin(), limitedList_.end(), [&](const WhiteBlackListItem& item) {
        return item.guidNomenclature == guidNomenclature;
    });
    if (limited == limitedList_.end()) return true;
    if (fitsLimitedQuantity(*order(), guidNomenclature, quantity, limited->quantity)) return true;
    showV2Notice(QStringLiteral("Доступний залишок: %1").arg(formatQuantity(limited->quantity)));
    return false;
}

// ---- Line operations ----

void OrderScreen::_addDish(OrderDish line)
{
    spawn(withoutAnswer(addDishFlow(std::move(line))), QStringLiteral("order add dish"));
}

// Puts a new dish into the order and answers whether it got there. An open-price dish asks for its
// price first, and giving no price drops the dish. Stamped goods go on to _addExciseUnit(), whose
// answer becomes this one's; other dishes are placed, selected and marked as a change here.
QCoro::Task<bool> OrderScreen::addDishFlow(OrderDish line)
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return false;
    if (!canAddAvailableQuantity(line.guidNomenclature, line.quantity)) co_return false;
    const bool freePrice = line.isSpecified;
    if (freePrice) {
        QuantityKeypadOptions options;
        options.title = QStringLiteral("Вільна ціна");
        options.dishName = line.name;
        options.maxDigits = 8;
        options.maxDecimals = 2;
        auto ask = showQuantityKeypadDialog(line.price, options);
        const std::optional<double> price = co_await std::move(ask);
        if (!self || !price) co_return false;
        // The keypad may have stood open for a while, so the guard is asked again before the order
        // is touched.
        if (!guardEdit()) co_return false;
        line.price = *price;
        // The sum follows from the price just typed, so the two have to be set together.
        line.sum = money::lineSum(*price, line.quantity);
    }
    OrderDetails* o = order();
    if (!o) co_return false;
    prepareNewLine(*o, line);
    if (_requiresExciseMark(line)) {
        // Stamped goods go in one unit at a time, each with its stamp.
        setDishQuantity(line, 1);
        auto unit = _addExciseUnit(line);
        const bool added = co_await std::move(unit);
        co_return added;
    }
    const qsizetype placed = placeNewLine(*o, line, displayedLineIndices(*o, selectedGuest_), freePrice);
    selectedId_ = o->dishes.at(placed).guidIdentifier;
    markChanged();
    _scrollToSelected(windowClass_ == V2WindowClass::compact && menuExpanded_ ? 0.0 : 0.5);
    co_return true;
}

// Plus on a row. A saved line is not raised: a new unit of the dish is added in its place in the
// flow, through the same path as a dish from the menu. A stamped dish gets a separate unit that
// carries the line's barcode. Any other line is raised where it stands. The line is copied at the
// start, so its data can be used after the order has changed.
void OrderScreen::_onIncrement(int index)
{
    if (!guardEdit()) return;
    OrderDetails* o = order();
    const int at = indexOfLine(currentLineId(index));
    if (!o || at < 0) return;
    const OrderDish y = o->dishes.at(at);
    if (!canAddAvailableQuantity(y.guidNomenclature, 1)) return;
    if (y.isSaved) {
        _addDish(newUnitOfSavedLine(y));
        return;
    }
    if (_requiresExciseMark(y)) {
        OrderDish unit = newUnitOfSavedLine(y);
        unit.barcode = y.barcode;
        spawn(withoutAnswer(_addExciseUnit(unit)), QStringLiteral("order stamped unit"));
        return;
    }
    incrementDish(o->dishes[at]);
    selectedId_ = y.guidIdentifier;
    markChanged();
}

// Minus on a row. decrementLine() does the work and reports what came of it. A stamped line is
// passed by identifier to its own flow, and this method returns without marking a change. When the
// line has gone its selection goes too; a plain decrement keeps it.
void OrderScreen::_onDecrement(int index)
{
    if (!guardEdit()) return;
    OrderDetails* o = order();
    const int at = indexOfLine(currentLineId(index));
    if (!o || at < 0) return;
    switch (decrementLine(*o, at)) {
    case DecrementOutcome::unchanged:
        return;
    case DecrementOutcome::needsExciseFlow:
        spawn(decrementExciseFlow(o->dishes.at(at).guidIdentifier), QStringLiteral("order stamped decrement"));
        return;
    case DecrementOutcome::removed:
        clearSelection();
        break;
    case DecrementOutcome::decremented:
        break;
    }
    markChanged();
}

void OrderScreen::_onRemoveDish(int index)
{
    if (!guardEdit()) return;
    OrderDetails* o = order();
    const int at = indexOfLine(currentLineId(index));
    if (!o || at < 0) return;
    // A line that removeUnsavedLine() declines to remove leaves the selection and the change flags
    // as they were.
    if (!removeUnsavedLine(*o, at)) return;
    clearSelection();
    markChanged();
}

// Sets a typed quantity on an unsaved line. Lowering it first asks which stamps come off: going
// from 3 to 1 passes 1 to askStampsToTakeOff(), and no answer there leaves the quantity at 3. An
// equal or higher number skips that question. After each wait the line is looked up again by
// identifier and the guards are repeated.
QCoro::Task<> OrderScreen::lineQuantityFlow(QString lineId)
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return;
    const int at = indexOfLine(lineId);
    if (at < 0 || order()->dishes.at(at).isSaved) co_return;
    QuantityKeypadOptions options;
    options.allowDecimal = true;
    options.title = QStringLiteral("Кількість");
    auto ask = showQuantityKeypadDialog(order()->dishes.at(at).quantity, options);
    const std::optional<double> value = co_await std::move(ask);
    if (!self || !value) co_return;
    // The line may have moved or gone while the keypad was open.
    int now = indexOfLine(lineId);
    if (now < 0 || !guardEdit() || order()->dishes.at(now).isSaved) co_return;
    if (*value < order()->dishes.at(now).quantity) {
        auto choose = askStampsToTakeOff(lineId, *value);
        const std::optional<QStringList> off = co_await std::move(choose);
        if (!self || !off) co_return;
        now = indexOfLine(lineId);
        if (now < 0 || !guardEdit() || order()->dishes.at(now).isSaved) co_return;
        kitchen::removeLineStamps(*order(), lineId, *off);
    }
    setDishQuantity(order()->dishes[now], *value);
    markChanged();
}

QCoro::Task<> OrderScreen::attachmentQuantityFlow(QString lineId, QString attachmentId)
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return;
    // Used once before the keypad and once after it, because a pointer into the order's lists may
    // not outlast changes made during the wait. Null means that the line or the attachment is gone
    // or that the line has been saved meanwhile, and the flow then ends without an edit.
    const auto find = [this, lineId, attachmentId]() -> OrderDish* {
        const int at = indexOfLine(lineId);
        if (at < 0) return nullptr;
        OrderDish& line = order()->dishes[at];
        if (line.isSaved) return nullptr;
        for (auto* list : {&line.modifiers, &line.conditions}) {
            for (OrderDish& a : *list) {
                if (a.guidIdentifier == attachmentId) return &a;
            }
        }
        return nullptr;
    };
    const OrderDish* attachment = find();
    if (!attachment) co_return;
    QuantityKeypadOptions options;
    options.allowDecimal = true;
    options.title = QStringLiteral("Кількість");
    options.dishName = attachment->name;
    auto ask = showQuantityKeypadDialog(attachment->quantity, options);
    const std::optional<double> value = co_await std::move(ask);
    if (!self || !value || !guardEdit()) co_return;
    OrderDish* now = find();
    if (!now) co_return;
    setDishQuantity(*now, *value);
    markChanged();
}

void OrderScreen::showDishDialog(std::optional<QPoint> anchorPosition)
{
    if (_isReadOnly() || selectedIndex_ < 0 || selectedId_.isEmpty()) return;
    if (!guardEdit()) return;
    // The dish menu can outlive this call and even the screen, so the callbacks that use the
    // screen go through a guarded pointer and do nothing once it is gone.
    QPointer<OrderScreen> self(this);
    DishActionsHost host;
    host.screen = this;
    host.order = []() { return OrderSession::instance().activeOrder(); };
    // An answer that arrives once a save runs, or the order got locked, is dropped.
    host.isReadOnly = [self]() { return !self || self->_isReadOnly() || self->busy_; };
    host.canDeletePosition = canDeletePosition(employee_);
    host.changed = [self]() {
        if (self) self->markChanged();
    };
    host.selectLine = [self](const QString& guidIdentifier) {
        if (!self) return;
        self->selectedId_ = guidIdentifier;
        self->markChanged();
        self->_scrollToSelected();
    };
    host.requiresExciseMark = [self](const QString& guidNomenclature) {
        return self && self->requiresExciseMarkFor(guidNomenclature);
    };
    host.menuRefByNomenclature = [self](const QString& guidNomenclature) -> std::optional<MenuDish> {
        if (!self) return std::nullopt;
        return self->_menuRefByNomenclature(guidNomenclature);
    };
    host.onDeletePosition = [self](const QString& guidIdentifier) {
        if (!self) return;
        const int at = self->indexOfLine(guidIdentifier);
        if (at >= 0) self->_onDeletePosition(self->order()->dishes.at(at));
    };
    host.repeatExciseAdd = [self](const OrderDish& line) {
        if (self) spawn(withoutAnswer(self->_repeatExciseAdd(line)), QStringLiteral("order repeat stamped"));
    };
    // The menu is placed at the given point if there is one, otherwise at the selected card,
    // otherwise in the middle of the overlay host.
    std::optional<QRect> anchorRect;
    if (!anchorPosition) {
        anchorRect = selectedCardRect();
        if (!anchorRect) {
            if (QWidget* host = overlayHost()) anchorPosition = host->rect().center();
        }
    }
    spawn(showDishActionsMenu(host, selectedId_, anchorPosition, anchorRect), QStringLiteral("order dish actions"));
}

// ---- Saving ----

QCoro::Task<SaveResult> OrderScreen::_saveChanges(bool clearDirtyOnAccepted, bool networkOnly)
{
    // The step shared by all saves from this screen: it refreshes the figures, shows the saving
    // state, waits for the session and takes over the outcome in the flags. Leaving the screen and
    // telling the waiter are left to the caller.
    QPointer<OrderScreen> self(this);
    OrderSession& session = OrderSession::instance();
    // The sum and the service fee are worked out before the hand-over, so the order goes out with
    // figures that match its lines.
    if (OrderDetails* o = order()) o->sum = sumForDishes(*o);
    session.recomputeServiceFee();
    saving_ = true;
    render();
    auto save = session.save(clearDirtyOnAccepted, networkOnly);
    SaveResult result = co_await std::move(save);
    if (!self) co_return result;
    saving_ = false;
    // After an accepted save the caller is about to leave, and closing_ keeps the destructor from
    // suspending the session; with networkOnly the screen stays open, so it is not set. After a
    // merge the session says whether edits are left. A failed save keeps changed_ as it was, and
    // leaving will ask again.
    if (accepted(result)) {
        changed_ = false;
        if (!networkOnly) closing_ = true;
    } else if (result.outcome == SaveOutcome::mergedFromServer) {
        changed_ = session.isDirty();
    }
    render();
    co_return result;
}

// Runs the save button: stamps first, then the save, then leaving, staying or an explanation,
// depending on the outcome.
QCoro::Task<> OrderScreen::saveFlow()
{
    QPointer<OrderScreen> self(this);
    OrderDetails* o = order();
    if (!o || busy_) co_return;
    if (_isReadOnly()) {
        _showReadOnlyNotice();
        co_return;
    }
    auto check = _ensureExciseMarks();
    const bool stamped = co_await std::move(check);
    // busy_ is tested a second time because the stamp check can wait for the waiter, and another
    // command may have started a save in the meantime.
    if (!self || !stamped || busy_ || !order()) co_return;
    // The lines stay unsaved until the server's answer says otherwise: a save that ends queued or
    // merged has not put them on the server, and their minus, delete and checks depend on it.
    busy_ = true;
    render();
    auto save = _saveChanges();
    const SaveResult result = co_await std::move(save);
    if (!self) co_return;
    // After a merge the screen stays open for the waiter to check the result. The notice about it
    // comes through onSessionChanged(), so nothing is shown here.
    if (result.outcome == SaveOutcome::mergedFromServer) {
        busy_ = false;
        render();
        co_return;
    }
    if (accepted(result)) {
        tellIfQueued(result);
        leaveScreen();
        co_return;
    }
    busy_ = false;
    render();
    co_await showSaveFailureFeedback(result);
}

// Goes from the most telling cause to the least. An availability conflict opens its own sheet, and
// a rejected order shows the server's message, or a general one if that is blank. What remains
// gets a short notice, left out when a remote conflict or a lock already accounts for the failure.
QCoro::Task<> OrderScreen::showSaveFailureFeedback(SaveResult result)
{
    QPointer<OrderScreen> self(this);
    if (const auto* conflict = result.errorAs<AvailabilityConflictException>()) {
        const AvailabilityConflictException copy = *conflict;
        co_await showAvailabilityConflict(copy);
        co_return;
    }
    if (result.outcome == SaveOutcome::failed) {
        if (const auto* validation = result.errorAs<ApiValidationException>()) {
            const QString message = validation->message && !validation->message->trimmed().isEmpty()
                                        ? *validation->message
                                        : QStringLiteral("Не вдалося зберегти замовлення");
            co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), message);
            co_return;
        }
    }
    if (!self) co_return;
    if (OrderSession::instance().remoteConflict() == RemoteConflictKind::none && !_isReadOnly()) {
        showV2Notice(QStringLiteral("Не вдалося зберегти замовлення"));
    }
}

QCoro::Task<> OrderScreen::showAvailabilityConflict(AvailabilityConflictException conflict)
{
    QPointer<OrderScreen> self(this);
    // If the lists cannot be refreshed the error is logged and the flow continues with what the
    // repository holds, so the waiter still gets the choice below.
    try {
        auto refresh = ReferenceRepository::instance().refreshRestrictionLists();
        co_await std::move(refresh);
    } catch (const std::exception& e) {
        log(QStringLiteral("Availability lists refresh failed after 409: %1").arg(errorText(e)));
    }
    if (!self || !order()) co_return;
    const OrderDetails* o = order();
    // Finds the line to point at: the first unsaved line of the dish, or its first line if all are
    // saved. With one saved and two unsaved lines of it, in that order, the second is taken. If
    // the order no longer holds the dish there is nothing to ask.
    QString lineId;
    for (const OrderDish& line : o->dishes) {
        if (line.guidNomenclature != conflict.guidNomenclature) continue;
        if (lineId.isEmpty()) lineId = line.guidIdentifier;
        if (!line.isSaved) {
            lineId = line.guidIdentifier;
            break;
        }
    }
    if (lineId.isEmpty()) co_return;
    // Set before render(), so that conflictMessageFor() can put the reason on the cards of this
    // dish.
    availabilityConflict_ = conflict;
    stopList_ = ReferenceRepository::instance().blackList();
    limitedList_ = ReferenceRepository::instance().whiteList();
    applyMenuRestrictions();
    selectedId_ = lineId;
    render();
    _scrollToSelected(0.35);
    // The pointer reaches into the order's list and is used up before the next wait. anyUnsaved
    // covers all lines of the dish, not just the one shown.
    const OrderDish* shown = nullptr;
    bool anyUnsaved = false;
    for (const OrderDish& line : order()->dishes) {
        if (line.guidIdentifier == lineId) shown = &line;
        if (line.guidNomenclature == conflict.guidNomenclature && !line.isSaved) anyUnsaved = true;
    }
    if (!shown) co_return;
    auto ask = showAvailabilityConflictSheet(conflict, shown->name, anyUnsaved);
    const AvailabilityConflictChoice choice = co_await std::move(ask);
    // An answer that arrives when another page covers the order is dropped, like one for an order
    // that is gone.
    if (!self || !isTopRoute() || !order()) co_return;
    if (choice == AvailabilityConflictChoice::remove) {
        _deleteConflictingPosition(conflict);
    } else if (choice == AvailabilityConflictChoice::reduce) {
        co_await reduceConflictFlow(conflict);
    }
}

// ---- Leaving ----

bool OrderScreen::isTopRoute() const
{
    Navigator* navigator = navigatorKey();
    return navigator && navigator->currentPage() == this;
}

void OrderScreen::leaveScreen()
{
    Navigator* navigator = navigatorKey();
    // A screen that has already left the navigator is ignored, so a second call cannot pop the
    // pages below it.
    if (!navigator || navigator->indexOf(this) < 0) return;
    // Routes pushed over the order (a transfer, say) go with it.
    while (navigator->canPop() && navigator->indexOf(this) >= 0) {
        // A page that refuses to go ends the loop; without this it would turn forever.
        if (!navigator->maybePop()) break;
    }
}

// exiting_ keeps a second back press from opening a second question over the first, and while
// busy_ is set the running command has to finish first.
void OrderScreen::_exitWithSavePrompt(bool skipIfUnchanged)
{
    if (busy_ || exiting_) return;
    spawn(exitFlow(skipIfUnchanged), QStringLiteral("order exit"));
}

// closing_ comes first, so the destructor does not suspend the edits that are being dropped. The
// discard is started before the screen leaves and awaited after it; it belongs to the session
// singleton, and nothing of the screen is read once the wait is over.
QCoro::Task<> OrderScreen::discardAndClose()
{
    closing_ = true;
    auto discard = OrderSession::instance().discard();
    Navigator* navigator = navigatorKey();
    if (navigator && navigator->canPop()) leaveScreen();
    co_await std::move(discard);
}

// Leaving depends on what the order holds. With dishes, or once paid, unsaved changes raise the
// save question. An empty order that has an id is offered for deletion with a reason, and an empty
// one without an id needs a plain confirmation. With no order the screen just leaves.
QCoro::Task<> OrderScreen::exitFlow(bool skipIfUnchanged)
{
    QPointer<OrderScreen> self(this);
    exiting_ = true;
    // Clears exiting_ on whichever way the coroutine ends, by a co_return or an exception. The
    // guarded pointer covers the case that the screen is already deleted by then.
    struct Reset
    {
        QPointer<OrderScreen> screen;
        ~Reset()
        {
            if (screen) screen->exiting_ = false;
        }
    } reset{self};

    const OrderDetails* o = order();
    if (!o) {
        leaveScreen();
        co_return;
    }
    if (o->isComplete || !o->dishes.isEmpty()) {
        if (skipIfUnchanged && !changed_) {
            co_await discardAndClose();
            co_return;
        }
        // Discarding is the default, so an order without changes goes that way and no question is
        // asked.
        QString answer = QStringLiteral("discard");
        if (changed_) {
            V2DialogOptions options;
            options.title = QStringLiteral("Зберегти зміни?");
            options.subtitle = QStringLiteral("У замовленні є зміни, які ще не надіслані.");
            options.text = QStringLiteral("Якщо не зберегти, внесені зміни буде втрачено.");
            options.barrierDismissible = false;
            options.buttons = {
                {QStringLiteral("Не зберігати"), QStringLiteral("discard"), false,
                 QStringLiteral("order_exit_discard")},
                {QStringLiteral("Зберегти"), QStringLiteral("save"), true, QStringLiteral("order_exit_save")}};
            auto ask = showV2Dialog(options);
            const QVariant picked = co_await std::move(ask);
            if (!self) co_return;
            answer = picked.toString();
        }
        if (answer == QLatin1String("discard")) {
            co_await discardAndClose();
            co_return;
        }
        if (answer != QLatin1String("save") || !order()) co_return;
        // The progress page covers the order during this save. Each way out below that keeps the
        // screen open has to set contentShown_ back, or the order would stay hidden.
        contentShown_ = false;
        render();
        log(QStringLiteral("new od id %1").arg(order()->id));
        SaveResult result;
        try {
            auto save = _saveChanges();
            result = co_await std::move(save);
        } catch (const std::exception& e) {
            log(QStringLiteral("save error: %1").arg(errorText(e)));
            if (!self) co_return;
            contentShown_ = true;
            render();
            showV2Notice(QStringLiteral("Не вдалося зберегти замовлення"));
            co_return;
        }
        if (!self) co_return;
        if (accepted(result)) {
            tellIfQueued(result);
            leaveScreen();
            co_return;
        }
        contentShown_ = true;
        render();
        if (result.outcome == SaveOutcome::mergedFromServer) co_return;
        co_await showSaveFailureFeedback(result);
        co_return;
    }
    if (o->id > 0) {
        co_await deleteEmptyTableFlow();
        co_return;
    }
    V2DialogOptions options;
    options.title = QStringLiteral("Замовлення порожнє");
    options.text = QStringLiteral("У замовленні немає позицій. Вийти без збереження?");
    options.buttons = {
        {QStringLiteral("Залишитися"), QStringLiteral("stay"), false, QStringLiteral("order_empty_stay")},
        {QStringLiteral("Вийти без збереження"), QStringLiteral("leave"), true, QStringLiteral("order_empty_leave")}};
    auto ask = showV2Dialog(options);
    const QVariant picked = co_await std::move(ask);
    if (!self) co_return;
    if (picked.toString() == QLatin1String("leave")) co_await discardAndClose();
}

// Confirmation, then a reason, then the request; giving up at either question leaves the screen
// open, and so does a failed request, after a notice. When the request has gone through, the
// session is discarded and the screen leaves, since an empty order has nothing to save.
QCoro::Task<> OrderScreen::deleteEmptyTableFlow()
{
    QPointer<OrderScreen> self(this);
    V2DialogOptions options;
    options.title = QStringLiteral("Видалити порожній стіл?");
    options.text = QStringLiteral("Для видалення потрібно обрати причину.");
    options.buttons = {
        {QStringLiteral("Залишитися"), QStringLiteral("stay"), false, QStringLiteral("order_empty_stay")},
        {QStringLiteral("Видалити"), QStringLiteral("delete"), true, QStringLiteral("order_empty_delete"), true}};
    auto ask = showV2Dialog(options);
    const QVariant picked = co_await std::move(ask);
    if (!self || picked.toString() != QLatin1String("delete")) co_return;
    auto pick =
        askRefusalReason(QStringLiteral("Причина видалення"), QStringLiteral("empty table delete: reasons error %1"),
                         QStringLiteral("Не вдалося завантажити причини"));
    const std::optional<RefusalReason> reason = co_await std::move(pick);
    if (!self || !reason || !order()) co_return;
    const qint64 id = order()->id;
    try {
        auto remove = dataManager_.deleteOrderWithReason(id, reason->guid);
        co_await std::move(remove);
    } catch (const std::exception& e) {
        log(QStringLiteral("empty table delete error %1").arg(errorText(e)));
        if (self) showV2Notice(QStringLiteral("Не вдалося видалити стіл"));
        co_return;
    }
    if (!self) co_return;
    showV2Notice(QStringLiteral("Видалення поставлено в чергу (1С)"));
    co_await discardAndClose();
}

// ---- Order commands ----

void OrderScreen::_dispatchOrderAction(const QString& id, std::optional<QRect> anchorRect)
{
    // The identifiers are those handed out by orderActions(), so a new action needs an entry in
    // both places; an unknown one is ignored. The anchor matters to the category menu alone, the
    // other commands do not use it.
    if (id == QLatin1String("comment")) {
        spawn(commentFlow(), QStringLiteral("order comment"));
    } else if (id == QLatin1String("guests")) {
        spawn(guestsFlow(), QStringLiteral("order guests"));
    } else if (id == QLatin1String("table")) {
        spawn(tableFlow(), QStringLiteral("order table"));
    } else if (id == QLatin1String("notify")) {
        _onNotify();
    } else if (id == QLatin1String("discount")) {
        spawn(discountFlow(), QStringLiteral("order discount"));
    } else if (id == QLatin1String("oncoming")) {
        _reprintOncoming();
    } else if (id == QLatin1String("transfer")) {
        spawn(transferFlow(), QStringLiteral("order transfer"));
    } else if (id == QLatin1String("deferred_send")) {
        _sendDeferredToKitchen();
    } else if (id == QLatin1String("deferred_schedule")) {
        _scheduleDeferredRelease();
    } else if (id == QLatin1String("change_category")) {
        spawn(categoryFlow(anchorRect), QStringLiteral("order category"));
    }
}

QCoro::Task<> OrderScreen::moreFlow()
{
    QPointer<OrderScreen> self(this);
    const OrderDetails* o = order();
    if (!o) co_return;
    QList<V2OrderActionItem> actions = orderActions();
    // The list is divided anew at the click, so the menu fits the width and the order as they are
    // now.
    if (commandBar_) actions = partitionActionsFor(actions, width()).overflow;
    if (actions.isEmpty()) co_return;
    const OrderAmounts amounts = calculateOrderAmounts(*o, serviceRoundingMethod(), changed_);
    QWidget* host = overlayHost();
    std::optional<QRect> anchor;
    // The button's place in the host's coordinates anchors this menu and is passed on with the
    // choice, so a category menu picked from here opens at the same button.
    if (host) anchor = QRect(more_->mapTo(host, QPoint(0, 0)), more_->size());
    auto ask = showOrderActionsMenu(
        anchor, actions,
        QStringLiteral("№ %1 · всього %2 ₴").arg(o->number, money::formatKopecks(amounts.totalKopecks())),
        QStringLiteral("Стіл %1").arg(tableLabel(*o)));
    const std::optional<QString> picked = co_await std::move(ask);
    if (!self || !picked) co_return;
    _dispatchOrderAction(*picked, anchor);
}

QCoro::Task<> OrderScreen::commentFlow()
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return;
    auto ask = showTableCommentDialog(order()->comment.value_or(QString()));
    const std::optional<QString> text = co_await std::move(ask);
    // No value means nothing to change. An empty text is a value like any other: it is stored, and
    // render() then hides the comment row.
    if (!self || !text || !guardEdit()) co_return;
    order()->comment = *text;
    markChanged();
}

QCoro::Task<> OrderScreen::guestsFlow()
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return;
    QuantityKeypadOptions options;
    options.title = QStringLiteral("Кількість гостей");
    options.allowDecimal = false;
    options.allowZero = true;
    auto ask = showQuantityKeypadDialog(std::max(0, order()->numberOfClients), options);
    const std::optional<double> value = co_await std::move(ask);
    if (!self || !value || !guardEdit()) co_return;
    // Set before the session is told, so a redraw set off by its change signal already sees the
    // edit.
    changed_ = true;
    const int guests = static_cast<int>(std::lround(*value));
    // The tab of a guest beyond the new number would not exist any more: with guest 4 selected and
    // 3 typed, the view returns to 0.
    if (selectedGuest_ > guests) selectedGuest_ = 0;
    OrderSession::instance().setGuests(guests);
}

// The tables are loaded before the number is asked, so the typed number can be matched at once.
// The edit guard is repeated after the load and after the keypad, as either may take long enough
// for a save or a lock to come in between.
QCoro::Task<> OrderScreen::tableFlow()
{
    QPointer<OrderScreen> self(this);
    if (!guardEdit()) co_return;
    QList<OrderTable> tables;
    try {
        auto load = dataManager_.getTables(true);
        tables = co_await std::move(load);
    } catch (const std::exception& e) {
        log(QStringLiteral("order table change: tables error %1").arg(errorText(e)));
    }
    if (!self || !guardEdit()) co_return;
    QuantityKeypadOptions options;
    options.title = QStringLiteral("Номер столу");
    options.allowDecimal = false;
    auto ask = showQuantityKeypadDialog(order()->table.number, options);
    const std::optional<double> value = co_await std::move(ask);
    if (!self || !value || !guardEdit()) co_return;
    const std::optional<OrderTable> table =
        new_order_wizard::tableByNumber(tables, static_cast<int>(std::lround(*value)));
    if (!table) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"),
                                                  QStringLiteral("Стіл з таким номером не знайдено"));
        co_return;
    }
    changed_ = true;
    OrderSession::instance().setTable(*table);
}

QCoro::Task<> OrderScreen::discountFlow()
{
    auto open = openDiscountScreen(changed_);
    co_await open;
}

QCoro::Task<> OrderScreen::transferFlow()
{
    const OrderDetails* o = order();
    if (!o) co_return;
    // The moved lines come back through the server and the live channel; the answer is not needed.
    auto open = openOrderTransfer(*o, changed_);
    co_await open;
}

// Offers the categories, puts the chosen one into the session at once and then tries to save the
// order. If the order has no dishes, or the waiter would rather wait, the category stays in the
// session as an unsaved change and goes out with the next save.
QCoro::Task<> OrderScreen::categoryFlow(std::optional<QRect> anchorRect)
{
    QPointer<OrderScreen> self(this);
    if (busy_ || _isReadOnly() || !order()) co_return;
    const QList<OrderCategory> categories = ReferenceRepository::instance().orderCategories();
    if (categories.isEmpty()) {
        showV2Notice(QStringLiteral("Категорії замовлення не завантажені"));
        co_return;
    }
    // A copy, because it is compared again after the menu closes, when the order may be a
    // different version.
    const std::optional<OrderCategory> current = order()->orderCategory;
    V2ActionMenuOptions options;
    options.title = QStringLiteral("Категорія замовлення");
    options.subtitle = QStringLiteral("Зміна категорії не відправляє позиції на кухню автоматично");
    if (anchorRect) {
        options.anchorRect = anchorRect;
    } else if (QWidget* host = overlayHost()) {
        options.anchorPosition = host->rect().center();
    }
    for (const OrderCategory& category : categories) {
        V2AdaptiveAction action;
        action.value = category.id;
        action.label = category.name;
        const bool chosen = current && current->id == category.id;
        QStringList detail;
        if (category.deferred) detail.append(QStringLiteral("відкладена подача"));
        if (chosen) detail.append(QStringLiteral("Обрано"));
        action.detail = detail.join(QStringLiteral(" · "));
        // The present category is listed as chosen but cannot be picked. The same comparison after
        // the menu ends the flow without marking a change.
        action.enabled = !chosen;
        action.objectName = QStringLiteral("order_category_%1").arg(category.id);
        options.actions.append(action);
    }
    auto ask = showV2AdaptiveActionMenu(options);
    const QVariant picked = co_await std::move(ask);
    if (!self || !picked.isValid() || busy_ || _isReadOnly() || !order()) co_return;
    const auto it = std::find_if(categories.begin(), categories.end(),
                                 [&](const OrderCategory& c) { return c.id == picked.toLongLong(); });
    if (it == categories.end() || (current && current->id == it->id)) co_return;
    changed_ = true;
    OrderSession::instance().setOrderCategory(*it);
    if (order()->dishes.isEmpty()) {
        // An order without dishes cannot be saved yet: the category waits for its first save.
        render();
        showV2Notice(QStringLiteral("Категорію змінено — її буде збережено разом із замовленням"));
        co_return;
    }
    // The category is saved with the whole order, and that save sends the waiter's new lines to
    // the kitchen: the menu promised it would not, so the waiter says first.
    if (const qsizetype lines = linesForTheKitchen(*order()); lines > 0) {
        V2DialogOptions ask;
        ask.title = QStringLiteral("Зберегти замовлення зараз?");
        ask.subtitle = QStringLiteral("Нові позиції буде відправлено на кухню");
        ask.text = QStringLiteral("Категорія зберігається разом із замовленням, тож на кухню піде позицій: %1. "
                                  "Якщо зберегти пізніше, категорію буде збережено разом із замовленням.")
                       .arg(lines);
        ask.buttons = {
            {QStringLiteral("Пізніше"), QStringLiteral("later"), false, QStringLiteral("order_category_later")},
            {QStringLiteral("Зберегти"), QStringLiteral("save"), true, QStringLiteral("order_category_save")}};
        auto answer = showV2Dialog(ask);
        const QVariant picked = co_await std::move(answer);
        if (!self || !order()) co_return;
        if (picked.toString() != QLatin1String("save")) {
            render();
            showV2Notice(QStringLiteral("Категорію змінено — її буде збережено разом із замовленням"));
            co_return;
        }
    }
    // This saves without leaving the screen and explains a failure to the waiter itself, so only
    // success needs a word here.
    auto prepare = _prepareDeferredAction();
    const bool ready = co_await std::move(prepare);
    if (self && ready) showV2Notice(QStringLiteral("Категорію замовлення змінено"));
}

// Gets the server to hold the order as it stands before a command that refers to it. On false the
// caller just stops: a failed save has been explained here, while a busy, locked or vanished order
// ends it silently.
QCoro::Task<bool> OrderScreen::_prepareDeferredAction()
{
    QPointer<OrderScreen> self(this);
    if (busy_ || _isReadOnly() || !order()) co_return false;
    auto check = _ensureExciseMarks();
    const bool stamped = co_await std::move(check);
    if (!self || !stamped || !order()) co_return false;
    const OrderSession& session = OrderSession::instance();
    // A stored order without unsaved edits needs no save. Both flags are asked, since either the
    // screen or the session may know of a change.
    if (order()->id >= 1 && !changed_ && !session.isDirty()) co_return true;
    busy_ = true;
    render();
    // The second flag keeps _saveChanges() from setting closing_, because the screen stays open
    // and the destructor must still look after later edits.
    auto save = _saveChanges(true, true);
    const SaveResult result = co_await std::move(save);
    if (!self) co_return false;
    busy_ = false;
    render();
    if (accepted(result)) co_return true;
    if (const auto* conflict = result.errorAs<AvailabilityConflictException>()) {
        const AvailabilityConflictException copy = *conflict;
        co_await showAvailabilityConflict(copy);
    } else if (const auto* validation = result.errorAs<ApiValidationException>()) {
        const QString message = validation->message && !validation->message->trimmed().isEmpty()
                                    ? *validation->message
                                    : QStringLiteral("Не вдалося зберегти замовлення");
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), message);
    } else {
        showV2Notice(QStringLiteral("Не вдалося зберегти замовлення"));
    }
    co_return false;
}

void OrderScreen::_sendDeferredToKitchen()
{
    spawn(sendDeferredFlow(), QStringLiteral("order deferred send"));
}

QCoro::Task<> OrderScreen::sendDeferredFlow()
{
    QPointer<OrderScreen> self(this);
    auto prepare = _prepareDeferredAction();
    const bool ready = co_await std::move(prepare);
    if (!self || !ready || !order()) co_return;
    // Collected after the preparing save, so the list reflects the order as that save left it.
    const QStringList ids = pendingDeferredLineIdentifiers(*order());
    if (ids.isEmpty()) {
        showV2Notice(QStringLiteral("Немає позицій, що очікують відправлення"));
        co_return;
    }
    // Kept in a variable because the calls below use it after waits, when order() may be null or
    // hold another order.
    const qint64 orderId = order()->id;
    busy_ = true;
    render();
    bool sent = false;
    try {
        auto release = DeferredReleaseScheduler::instance().releaseNow(ids, orderId);
        sent = co_await std::move(release);
    } catch (const std::exception& e) {
        log(QStringLiteral("deferred release error %1").arg(errorText(e)));
    }
    // Once the lines are released, the order's timed release is cancelled so that it does not
    // follow later, and the fresh order is put into the session. This uses singletons alone, so it
    // is completed even if the screen has gone. A failure here is logged and the waiter still
    // hears that the lines were sent, which is what happened.
    if (sent) {
        try {
            auto cancel = DeferredReleaseScheduler::instance().cancelForOrder(orderId);
            co_await std::move(cancel);
            auto fetch = OrderRepository::instance().fetchOrderDetails(orderId);
            const OrderDetails fresh = co_await std::move(fetch);
            OrderSession::instance().applyCommandEcho(fresh);
        } catch (const std::exception& e) {
            log(QStringLiteral("deferred release refresh failed: %1").arg(errorText(e)));
        }
    }
    if (!self) co_return;
    busy_ = false;
    render();
    showV2Notice(sent ? QStringLiteral("Позиції відправлено на кухню")
                      : QStringLiteral("Не вдалося відправити. Спробуйте ще раз"));
}

void OrderScreen::_cancelPrecheck()
{
    const OrderDetails* o = order();
    if (!o || !canCancelPrecheck(employee_, *o)) return;
    spawn(cancelPrecheckFlow(), QStringLiteral("order cancel precheck"));
}

QCoro::Task<std::optional<RefusalReason>> OrderScreen::askRefusalReason(QString title, QString logLine,
                                                                        QString loadFailure)
{
    QPointer<OrderScreen> self(this);
    QList<RefusalReason> reasons;
    // A co_await is not allowed inside a catch block, so the flag carries the failure out of it
    // and the dialog is awaited further down.
    bool loaded = true;
    try {
        auto load = dataManager_.getRefusalReasons();
        reasons = co_await std::move(load);
    } catch (const std::exception& e) {
        log(logLine.arg(errorText(e)));
        loaded = false;
    }
    // An empty answer covers three cases for the caller: the screen is gone, the reasons could not
    // be loaded, which the waiter has then been told, or nothing was picked.
    if (!self) co_return std::nullopt;
    if (!loaded) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), loadFailure);
        co_return std::nullopt;
    }
    auto pick = showRefusalReasonPicker(reasons, title);
    std::optional<RefusalReason> reason = co_await std::move(pick);
    co_return reason;
}

// The reason is asked before the confirmation, and stopping at either sends nothing. The order on
// screen is not changed here: the notice says that the request is queued, and the order stays as
// it is until the session brings a new version.
QCoro::Task<> OrderScreen::cancelPrecheckFlow()
{
    QPointer<OrderScreen> self(this);
    auto pick = askRefusalReason(QStringLiteral("Причина скасування пречека"),
                                 QStringLiteral("cancel precheck — load reasons error %1"),
                                 QStringLiteral("Не вдалося завантажити причини скасування"));
    const std::optional<RefusalReason> reason = co_await std::move(pick);
    if (!self || !reason) co_return;
    V2DialogOptions options;
    options.title = QStringLiteral("Скасувати пречек?");
    options.buttons = {
        {QStringLiteral("Ні"), QStringLiteral("no"), false, QStringLiteral("order_cancel_precheck_no")},
        {QStringLiteral("Так"), QStringLiteral("yes"), true, QStringLiteral("order_cancel_precheck_yes")}};
    auto confirm = showV2Dialog(options);
    const QVariant answer = co_await std::move(confirm);
    if (!self || answer.toString() != QLatin1String("yes") || !order()) co_return;
    try {
        auto cancel = dataManager_.cancelPrecheck(order()->id, reason->guid);
        co_await std::move(cancel);
        if (self) showV2Notice(QStringLiteral("Скасування пречека в черзі (1С)"));
    } catch (const std::exception& e) {
        log(QStringLiteral("cancel precheck error %1").arg(errorText(e)));
        if (self) showV2Notice(QStringLiteral("Не вдалося скасувати пречек"));
    }
}

void OrderScreen::_onNotify()
{
    if (notifying_) return;
    spawn(notifyFlow(), QStringLiteral("order notify"));
}

QCoro::Task<> OrderScreen::notifyFlow()
{
    QPointer<OrderScreen> self(this);
    if (notifying_ || !order()) co_return;
    notifying_ = true;
    // Allows the next notification on whichever way this coroutine ends; notifying_ would
    // otherwise stay set after an early return.
    struct Reset
    {
        QPointer<OrderScreen> screen;
        ~Reset()
        {
            if (screen) screen->notifying_ = false;
        }
    } reset{self};
    // The whole flow works on this copy, so the message goes out for the order it was written for,
    // even if the session moves on while the dialogs are open. The message is tied to a stored
    // order, hence the test for an id and a guid.
    const OrderDetails snapshot = *order();
    if (snapshot.id <= 0 || snapshot.guid.isEmpty()) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Повідомити"),
                                                  QStringLiteral("Спочатку збережіть замовлення"));
        co_return;
    }
    auto edit =
        showNotifyMessageDialog(QStringLiteral("Стіл № %1 · повідомлення адміністратору").arg(tableLabel(snapshot)));
    const std::optional<QString> message = co_await std::move(edit);
    if (!self || !message) co_return;
    QList<Printer> printers;
    try {
        auto load = dataManager_.getPrintersMessage(snapshot);
        printers = co_await std::move(load);
    } catch (const std::exception& e) {
        log(QStringLiteral("notify printers error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    if (printers.isEmpty()) {
        co_await SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), QStringLiteral("Принтери не знайдено"));
        co_return;
    }
    PrintingData request;
    request.orderGuid = snapshot.guid;
    request.typeOfPrint = PrintingData::printMessage;
    request.message = *message;
    request.isSeparateChecks = false;
    // The print callback sets this flag while the dialog runs, and the notice afterwards tells a
    // queued message from a sent one by it. Shared ownership keeps the flag alive as long as
    // either the callback or this flow still holds it.
    auto queued = std::make_shared<bool>(false);
    auto pick = showPrintingDialog(printers, request,
                                   [queued](PrintingData data) { return printQueueAware(std::move(data), queued); });
    const bool printed = co_await std::move(pick);
    if (!self || !printed) co_return;
    showV2Notice(*queued ? kPrintQueuedNotice : QStringLiteral("Повідомлення відправлено"));
    // Unsaved edits keep the waiter on the order: leaving here would take them past the exit
    // prompt and leave them unsaved in the session.
    if (changed_ || OrderSession::instance().isDirty()) co_return;
    co_await discardAndClose();
}

// ---- Input ----

bool OrderScreen::overlayIsOpen() const
{
    QWidget* host = overlayHost();
    if (!host) return false;
    const auto children = host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // An overlay is recognised by being a visible direct child of the host whose meta-object
        // lists dismiss(). An overlay class therefore has to declare it as a slot or an invokable
        // method, or Escape would go to the order underneath.
        if (child->isVisible() && child->metaObject()->indexOfMethod("dismiss()") >= 0) return true;
    }
    return false;
}

// Watches the keys of the whole application and passes on everything but a plain Escape meant for
// this screen. Returning true ends the delivery, so the focused widget does not act on the same
// key as well.
bool OrderScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return QWidget::eventFilter(watched, event);
    // The system back request: the order never closes by itself on it, it asks first. Dialogs
    // and sheets above it take their own Escape.
    if (!isVisible() || !isTopRoute() || overlayIsOpen()) return QWidget::eventFilter(watched, event);
    // Qt sends this event first to ask whether a widget wants the key for itself rather than for a
    // shortcut. Accepting it makes the ordinary key press follow, and the work is done there,
    // once.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // Repeats of a held key are swallowed, so one press makes one step back.
    if (key->isAutoRepeat()) return true;
    // The menu steps back inside itself first (search, then folders) when it is on screen.
    MenuWidget* m = menu();
    // On a compact window the browser exists while its sheet is closed. Its search and folders are
    // then out of sight, so Escape goes past them to the exit question.
    const bool menuShown = m && (menuPane_ || menuExpanded_);
    if (menuShown && m->handleSystemBack()) return true;
    _exitWithSavePrompt(false);
    return true;
}

void OrderScreen::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap no control took.
    if (selectedIndex_ >= 0) {
        clearSelection();
        render();
    }
    if (windowClass_ == V2WindowClass::compact) setMenuExpanded(false);
    QWidget::mouseReleaseEvent(event);
}

} // namespace zarn
