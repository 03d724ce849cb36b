/*
 * Runs the screen of open orders: it builds the page, keeps the order list current and handles
 * opening orders, filtering by waiter and signing out. Fetches, live events and the local queue
 * all end in orders_, which rebuild draws through visibleOrders. A fetch and an event can overlap,
 * so each list request takes a number from listRequested_, and one older than listApplied_ never
 * replaces a newer list. The work runs as coroutines that hold a QPointer to the screen and check
 * it, often with signedOut_, after a wait before touching members. openScreen starts everything
 * once the navigator holds the screen; signing out sets signedOut_ first, so work still under way
 * stops at its next check.
 */
#include "ui/tables/tables_screen.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/deferred_release_scheduler.h"
#include "data/nomenclature_barcodes_store.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "model/order_amounts.h"
#include "model/revision_store.h"
#include "network/auth_manager.h"
#include "network/order_socket_service.h"
#include "network/token_store.h"
#include "platform/errors.h"
#include "platform/platform_services.h"
#include "shell/app_lifecycle.h"
#include "shell/dialog_helpers.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_manager.h"
#include "shell/session_services.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"
#include "ui/tables/cached_documents.h"
#include "ui/tables/tables_dialogs.h"
#include "ui/tables/tables_drawer.h"
#include "ui/tables/tables_order_view.h"
#include "ui/tables/tables_widgets.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Names for the log only; onLifecycle decides on the Qt states themselves.
QString lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("unknown");
}

} // namespace

// Hands out a reference to one function-local static, so assigning through it replaces the time
// source for every screen. Idle, grace and header times all read it.
TablesScreen::Clock& TablesScreen::clock()
{
    static Clock c = []() { return QDateTime::currentMSecsSinceEpoch(); };
    return c;
}

// A shared, writable setting, read when startTimer runs; a change does not affect a timer already
// ticking.
int& TablesScreen::periodicIntervalMillis()
{
    static int millis = 60000;
    return millis;
}

// Shared and writable like the periodic interval, but onResendProbe compares it with its running
// timer on each tick and adopts a change by itself.
int& TablesScreen::resendProbeMillis()
{
    static int millis = 3000;
    return millis;
}

TablesScreen::TablesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TablesScreen"));
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TablesScreen::onTick);
    // Orders that wait must not wait for a reconnect or a tap: while any wait, the screen asks
    // every few seconds whether the server answers, and resends as soon as it does.
    resendProbe_ = new QTimer(this);
    connect(resendProbe_, &QTimer::timeout, this, &TablesScreen::onResendProbe);
    // rebuild touches the widgets without null checks, so buildUi must come first. Neither timer
    // runs yet; openScreen starts both.
    buildUi();
    rebuild();
    // The navigator puts the screen on its stack right after building it; opening waits for that.
    QTimer::singleShot(0, this, &TablesScreen::openScreen);
}

TablesScreen::~TablesScreen()
{
    // openScreen registered this object with the observer, which must not be left calling a
    // destroyed screen.
    routeObserver().unsubscribe(this);
    timer_->stop();
    resendProbe_->stop();
    log(QStringLiteral("tables dispose"));
    // The drawer may be a child of the overlay host instead of this screen, so Qt's parent
    // ownership would not remove it here. If its host has already deleted it, the guarded pointer
    // is null.
    if (drawer_) delete drawer_.data();
}

TablesDrawer* TablesScreen::drawer() const
{
    return drawer_.data();
}

// ---------------------------------------------------------------- building

void TablesScreen::buildUi()
{
    stack_ = new QStackedLayout(this);
    stack_->setStackingMode(QStackedLayout::StackOne);
    loader_ = new V2BrandLoader(this);
    loader_->setObjectName(QStringLiteral("tables_loader"));
    // The loader has to be added first and the page second: rebuild switches between them by index
    // 0 and 1.
    stack_->addWidget(loader_);

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tables_page"));
    stack_->addWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new TablesHeaderBar(page);
    header->setObjectName(QStringLiteral("tables_header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(10);
    menuButton_ = new HeaderButton(TableIcon::menu, QStringLiteral("Меню"), header);
    menuButton_->setObjectName(QStringLiteral("tables_menu_button"));
    connect(menuButton_, &QAbstractButton::clicked, this, [this]() {
        if (!drawer_) return;
        // rebuild refreshes the profile only while the drawer is open, so it is filled again here
        // just before it opens.
        drawer_->setProfile({restaurantName_, logo_, employee_,
                             waiterFilter_ ? std::optional<QString>(waiterFilter_->name) : std::nullopt});
        drawer_->open();
    });
    headerRow->addWidget(menuButton_);
    statusDot_ = new StatusDot(header);
    connect(statusDot_, &QAbstractButton::clicked, this, [this]() {
        // With nothing unsent a tap does nothing, even when the dot signals a lost server.
        if (!DataManager::isDataSent()) spawn(sendAndFetch(), QStringLiteral("status dot resend"));
    });
    headerRow->addWidget(statusDot_);
    printQueue_ = new PrintQueueChip(header);
    // Print jobs go out in the same pass as unsent orders, so the chip uses the same resend as the
    // status dot.
    connect(printQueue_, &QAbstractButton::clicked, this,
            [this]() { spawn(sendAndFetch(), QStringLiteral("print queue resend")); });
    headerRow->addWidget(printQueue_);
    auto* dates = new QVBoxLayout;
    dates->setSpacing(0);
    dateLabel_ = new QLabel(header);
    dateLabel_->setObjectName(QStringLiteral("tables_date"));
    dateLabel_->setFont(V2ThemeText::font(V2TextStyle::itemName));
    cashLabel_ = new QLabel(header);
    cashLabel_->setObjectName(QStringLiteral("tables_cash"));
    dates->addWidget(dateLabel_);
    dates->addWidget(cashLabel_);
    headerRow->addLayout(dates);
    headerRow->addStretch(1);
    exciseButton_ = new HeaderButton(TableIcon::barcode, QStringLiteral("Акцизна марка"), header);
    exciseButton_->setObjectName(QStringLiteral("tables_excise_button"));
    connect(exciseButton_, &QAbstractButton::clicked, this, []() {
        if (Navigator* n = navigatorKey()) n->pushNamed(Routes::exciseBar);
    });
    headerRow->addWidget(exciseButton_);
    settingsButton_ = new HeaderButton(TableIcon::settings, QStringLiteral("Налаштування"), header);
    settingsButton_->setObjectName(QStringLiteral("tables_settings_button"));
    connect(settingsButton_, &QAbstractButton::clicked, this, []() {
        if (Navigator* n = navigatorKey()) n->pushNamed(Routes::settings);
    });
    headerRow->addWidget(settingsButton_);
    column->addWidget(header);

    searchBar_ = new QWidget(page);
    searchBar_->setObjectName(QStringLiteral("tables_search_bar"));
    auto* searchRow = new QBoxLayout(QBoxLayout::LeftToRight, searchBar_);
    searchRow->setContentsMargins(16, 12, 16, 0);
    searchRow->setSpacing(12);
    searchMode_w_ = new V2IconSegmentedSelector(
        {{V2Icon::table, QStringLiteral("Пошук за столом")}, {V2Icon::none, QStringLiteral("₴  Пошук за сумою")}},
        searchBar_);
    searchMode_w_->setObjectName(QStringLiteral("tables_search_mode"));
    {
        // Wide enough for both labels with their icons; the selector itself only guesses.
        const QFontMetrics fm(V2ThemeText::font(V2TextStyle::caption));
        const int widest = std::max(fm.horizontalAdvance(QStringLiteral("Пошук за столом")),
                                    fm.horizontalAdvance(QStringLiteral("₴  Пошук за сумою")));
        // Both halves get the width of the longer label. A widest label of 120 gives 2 * (120 +
        // 58) + 8 = 364.
        searchMode_w_->setMinimumWidth(2 * (widest + 20 + 6 + 32) + 8);
    }
    searchMode_w_->setAccessibleName(QStringLiteral("Режим пошуку"));
    // The typed text stays when the mode changes and is read anew as a table or as an amount. This
    // handler uses searchInput_ and view_, which are created further down, so nothing in buildUi
    // may trigger it before they exist.
    connect(searchMode_w_, &V2IconSegmentedSelector::currentIndexChanged, this, [this](int index) {
        searchMode_ = index == 1 ? tables::SearchMode::byAmount : tables::SearchMode::byTable;
        searchInput_->setHint(index == 1 ? QStringLiteral("Сума від…") : QStringLiteral("Номер столу…"));
        renderBody();
        view_->scrollToTop();
    });
    searchRow->addWidget(searchMode_w_, 0);
    searchInput_ = new V2SearchInput(QStringLiteral("Номер столу…"), searchBar_);
    searchInput_->setObjectName(QStringLiteral("tables_search"));
    searchInput_->lineEdit()->setObjectName(QStringLiteral("tables_search_field"));
    searchInput_->lineEdit()->setAccessibleName(QStringLiteral("Пошук"));
    searchInput_->setVariant(V2TextField::Variant::muted);
    connect(searchInput_, &V2TextField::textChanged, this, [this](const QString& text) {
        query_ = text;
        renderBody();
        view_->scrollToTop();
    });
    searchRow->addWidget(searchInput_, 1);
    column->addWidget(searchBar_);

    // The banner sits in a host that carries the outer margins. renderBody shows or hides the
    // host, not the banner, so an absent filter leaves no empty strip.
    auto* bannerHost = new QWidget(page);
    auto* bannerMargins = new QVBoxLayout(bannerHost);
    bannerMargins->setContentsMargins(16, 12, 16, 0);
    filterBanner_ = new SoftBand(bannerHost);
    filterBanner_->setObjectName(QStringLiteral("tables_filter_banner"));
    auto* bannerRow = new QHBoxLayout(filterBanner_);
    bannerRow->setContentsMargins(16, 8, 8, 8);
    bannerRow->setSpacing(8);
    filterLabel_ = new QLabel(filterBanner_);
    filterLabel_->setObjectName(QStringLiteral("tables_filter_label"));
    filterLabel_->setFont(V2ThemeText::font(V2TextStyle::itemName));
    bannerRow->addWidget(filterLabel_, 1);
    auto* changeWaiter =
        new V2SecondaryButton(QStringLiteral("Змінити офіціанта"), V2ButtonSize::compact, filterBanner_);
    changeWaiter->setObjectName(QStringLiteral("tables_filter_change"));
    connect(changeWaiter, &QAbstractButton::clicked, this,
            [this]() { spawn(chooseWaiterFilter(), QStringLiteral("waiter filter")); });
    bannerRow->addWidget(changeWaiter);
    auto* clearFilter = new V2SecondaryButton(QStringLiteral("Скинути фільтр"), V2ButtonSize::compact, filterBanner_);
    clearFilter->setObjectName(QStringLiteral("tables_filter_clear"));
    connect(clearFilter, &QAbstractButton::clicked, this, [this]() {
        // The waiter and the id set belong together; resetting only one would leave ids of a
        // filter that no longer exists.
        waiterFilter_.reset();
        waiterIds_.clear();
        rebuild();
    });
    bannerRow->addWidget(clearFilter);
    bannerMargins->addWidget(filterBanner_);
    bannerHost->setObjectName(QStringLiteral("tables_filter_host"));
    column->addWidget(bannerHost);

    view_ = new TablesOrderView(page);
    // The view reports an identity key, not an order, since the list may be replaced between the
    // tap and the work. openOrder takes the key by value, so the coroutine owns its copy.
    connect(view_, &TablesOrderView::cardTapped, this,
            [this](const QString& key) { spawn(openOrder(key), QStringLiteral("open order")); });
    connect(view_, &TablesOrderView::cardActionsRequested, this, [this](const QString& key, QPoint at) {
        spawn(showTableActionsSheet(key, at), QStringLiteral("table actions"));
    });
    connect(view_, &TablesOrderView::refreshRequested, this, &TablesScreen::fetchData);
    column->addWidget(view_, 1);

    // The button is in no layout: resizeEvent places it and renderBody raises it above the list.
    auto* add = new FloatingAddButton(page);
    connect(add, &QAbstractButton::clicked, this, [this]() { spawn(addOrder(), QStringLiteral("new order")); });
    addButton_ = add;

    // With an overlay host the drawer lives outside this widget, which is why signing out
    // dismisses it and the destructor deletes it explicitly.
    QWidget* host = overlayHost() ? overlayHost().data() : this;
    drawer_ = new TablesDrawer(host);
    connect(drawer_, &TablesDrawer::entryChosen, this,
            [this](TablesDrawer::Entry entry) { onDrawerEntry(static_cast<int>(entry)); });
    connect(drawer_, &TablesDrawer::logoTapped, this, [this]() { spawn(uploadLogo(), QStringLiteral("logo upload")); });
}

// The result is derived afresh from orders_ on each call, so filters never lose orders from the
// stored list. The search counts only for an admin, because others have no search bar in which to
// see or clear a query.
QList<Order> TablesScreen::visibleOrders() const
{
    QList<Order> list = tables::openOrders(orders_);
    if (waiterFilter_) list = tables::filterByWaiterIds(list, waiterIds_);
    if (employee_ && employee_->isAdminAccess()) list = tables::applySearch(list, query_, searchMode_);
    return list;
}

// The one place that brings every visible part in line with the fields; code that changes orders_,
// the filter or loading_ calls it afterwards. A closed drawer is skipped, since it gets its
// profile when opened.
void TablesScreen::rebuild()
{
    stack_->setCurrentIndex(loading_ ? 0 : 1);
    renderHeader();
    renderBody();
    if (drawer_ && drawer_->isOpen()) {
        drawer_->setProfile({restaurantName_, logo_, employee_,
                             waiterFilter_ ? std::optional<QString>(waiterFilter_->name) : std::nullopt});
    }
}

void TablesScreen::renderHeader()
{
    const auto& c = v2Colors();
    // Two conditions make the dot good: nothing waits to be sent and the server is alive. When
    // both fail, the label names the unsent data, because a tap can act on that.
    const bool ok = dataSent_ && alive_;
    statusDot_->setOk(ok);
    statusDot_->setAccessibleName(
        !dataSent_ ? QStringLiteral("Є невідправлені дані — надіслати")
                   : (alive_ ? QStringLiteral("Усі дані відправлено") : QStringLiteral("Немає зв'язку з сервером")));
    statusDot_->setToolTip(statusDot_->accessibleName());
    printQueue_->setCount(DataManager::pendingPrintCount());
    // Read through clock(), so the date and the "cash open today" check follow the same time
    // source as the idle rules.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock()());
    dateLabel_->setText(now.toString(QStringLiteral("dd.MM.yy")));
    setLabelColor(dateLabel_, c.text);
    const tables::CashLine cash = tables::cashLine(cashDate_, now.date());
    cashLabel_->setText(cash.text);
    QFont f = V2ThemeText::font(V2TextStyle::caption);
    if (!cash.open) f.setWeight(QFont::Bold);
    cashLabel_->setFont(f);
    setLabelColor(cashLabel_, cash.open ? c.mutedText : c.danger);
    // Either permission is enough to show the button; before the employee is known it stays
    // hidden.
    const bool excise =
        employee_ && (employee_->can(permission::addExciseMark) || employee_->can(permission::removeExciseMark));
    exciseButton_->setVisible(excise);
    const bool roomy = !V2Breakpoints::isCompact(width());
    exciseButton_->setShowsText(roomy);
    settingsButton_->setShowsText(roomy);
    menuButton_->setShowsText(width() >= 420);
    // addOrder needs an employee to begin an order, so the button stays disabled until one has
    // been loaded.
    addButton_->setEnabled(employee_.has_value());
}

void TablesScreen::renderBody()
{
    const bool admin = employee_ && employee_->isAdminAccess();
    searchBar_->setVisible(admin);
    if (auto* row = qobject_cast<QBoxLayout*>(searchBar_->layout())) {
        // Below a width of 760 the mode selector and the search field are stacked instead of
        // sharing a row.
        row->setDirection(width() < 760 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
    filterBanner_->parentWidget()->setVisible(waiterFilter_.has_value());
    if (waiterFilter_) {
        filterLabel_->setText(QStringLiteral("Офіціант: %1").arg(waiterFilter_->name));
        setLabelColor(filterLabel_, v2Colors().warning);
    }
    // Labels are looked up by identity key, so an order set aside gets its label on the same card
    // that orderIdentityKey names.
    QHash<QString, QString> setAside;
    for (const SetAsideOrder& entry : DataManager::setAsideOrders())
        setAside.insert(entry.order.identityKey(), entry.label);
    const QList<TablesOrderView::Section> sections =
        TablesOrderView::sectionsFor(visibleOrders(), admin, DataManager::getUnsentRejectReasonsMap(), setAside);
    // The column count goes in before the sections, so the new cards are laid out for the current
    // width.
    updateColumns();
    view_->setSections(sections);
    addButton_->raise();
}

void TablesScreen::updateColumns()
{
    ScreenManager screen{QSizeF(width(), height()), devicePixelRatioF()};
    // At least one column is kept, whatever number the screen manager returns for a very narrow
    // window.
    view_->setColumns(std::max(1, screen.getOrderItemsNumberInLine()));
}

void TablesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (addButton_) {
        // The page fills the screen, whether or not its layout has caught up yet.
        addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
        addButton_->raise();
    }
    // Button texts, the direction of the search row and the column count all depend on the width,
    // so a resize has to render both parts again.
    renderHeader();
    renderBody();
}

void TablesScreen::mousePressEvent(QMouseEvent* event)
{
    // A tap outside the fields takes the keyboard focus away.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- opening and closing

void TablesScreen::openScreen()
{
    log(QStringLiteral("init_state"));
    auto& refs = ReferenceRepository::instance();
    refs.ensurePrimed();
    refs.start();
    DeferredReleaseScheduler::instance().start();
    spawn(
        []() -> QCoro::Task<> {
            auto& barcodes = NomenclatureBarcodesStore::instance();
            auto init = barcodes.init();
            co_await std::move(init);
            auto refresh = barcodes.refresh();
            co_await std::move(refresh);
        }(),
        QStringLiteral("barcodes"));
    connect(&refs, &ReferenceRepository::cashChanged, this, &TablesScreen::onCashChanged);
    // The connection brings only later changes, so a value the repository already holds is read
    // once by hand.
    onCashChanged();
    connect(&OrderSocketService::instance(), &OrderSocketService::orderEvent, this, &TablesScreen::onSocketEvent);
    OrderSocketService::instance().startSession(Prefs::getString(PrefKeys::token));
    spawn(fullRefresh(), QStringLiteral("tables full refresh"));
    spawn(loadRestaurant(), QStringLiteral("restaurant"));
    routeObserver().subscribe(this, this);
    connect(&AppLifecycle::instance(), &AppLifecycle::applicationStateChanged, this, &TablesScreen::onLifecycle);
    previousLifecycle_ = AppLifecycle::instance().applicationState();
    startTimer(QStringLiteral("didPush"));
    resendProbe_->start(resendProbeMillis());
}

// No cash record means the server counts as not alive. An invalid date leaves cashDate_ as it was,
// so the header keeps the last date known.
void TablesScreen::onCashChanged()
{
    const auto& cash = ReferenceRepository::instance().cash();
    alive_ = cash ? cash->alive : false;
    if (cash && cash->date.isValid()) cashDate_ = cash->date;
    renderHeader();
}

bool TablesScreen::isTopRoute() const
{
    Navigator* n = navigatorKey();
    return n && n->currentPage() == this;
}

// Under another page the periodic fetch and its idle check stop, and onLifecycle ignores state
// changes. The resend probe keeps running, so waiting orders still go out.
void TablesScreen::didPushNext()
{
    covered_ = true;
    stopTimer();
}

void TablesScreen::didPopNext()
{
    Navigator* n = navigatorKey();
    const QString route = n ? n->currentRouteName() : QString();
    log(QStringLiteral("didPopNextT %1").arg(route));
    covered_ = false;
    // State changes were ignored while the screen was covered, so the remembered state may be
    // stale. Reading it anew keeps the next change from being compared with an old one.
    previousLifecycle_ = AppLifecycle::instance().applicationState();
    startTimer(QStringLiteral("didPopNext"));
    // The observer can call this while the current route is not the tables route; only a real
    // return to the tables fetches.
    if (route == Routes::tables) fetchData();
}

// Restarts the idle period as well as the timer, because the saved login time is what onTick
// measures from. Calling it just to reset the timer would therefore also postpone the automatic
// sign-out.
void TablesScreen::startTimer(const QString& reason)
{
    log(QStringLiteral("startTimer44"));
    Prefs::saveInt(PrefKeys::loginTime, clock()());
    timerReason_ = reason;
    timer_->stop();
    timer_->start(periodicIntervalMillis());
}

void TablesScreen::stopTimer()
{
    timer_->stop();
}

void TablesScreen::onTick()
{
    if (signedOut_) {
        stopTimer();
        return;
    }
    log(QStringLiteral("_fetchData34 %1").arg(timerReason_));
    const qint64 interval = Prefs::getInt(PrefKeys::logoutIntervalMillis);
    const qint64 loginTime = Prefs::getInt(PrefKeys::loginTime);
    // Checked before any request, so an idle screen signs out even without a server. With a 60 s
    // tick and an interval of 300000 ms, exact ticks sign out at 360 s, since at 300 s the limit
    // is reached but not passed.
    if (tables::isIdle(clock()(), loginTime, interval)) {
        logoutToPin(QStringLiteral("idle"));
        return;
    }
    spawn(checkAuthOnTick(), QStringLiteral("periodic tick"));
}

QCoro::Task<> TablesScreen::checkAuthOnTick()
{
    QPointer<TablesScreen> self(this);
    auto task = dataManager_.checkAuth();
    const int status = co_await std::move(task);
    if (!self || signedOut_) co_return;
    // Only a 401 signs the waiter out. Any other status, including that of a server that cannot be
    // reached, goes on to the fetch, so a lost connection does not end the session.
    if (status == 401) {
        logoutToPin(QStringLiteral("sign-in refused"));
        co_return;
    }
    fetchData();
}

// Acts on two transitions only: leaving the active state and coming back to it. Steps between two
// background states, such as inactive to hidden, just update previousLifecycle_, so the saved time
// stays that of the first step away.
void TablesScreen::onLifecycle(Qt::ApplicationState state)
{
    if (covered_ || signedOut_) return;
    log(QStringLiteral("LifecycleState %1").arg(lifecycleName(state)));
    log(QStringLiteral("prevLifecycleState %1").arg(lifecycleName(previousLifecycle_)));
    const bool wasResumed = previousLifecycle_ == Qt::ApplicationActive;
    const bool resumed = state == Qt::ApplicationActive;
    previousLifecycle_ = state;
    if (wasResumed && !resumed) {
        // This moment is what the grace period is measured from. The timer stops as well, so no
        // idle check runs while the application is away.
        Prefs::saveInt(PrefKeys::appCollapseMillis, clock()());
        stopTimer();
        return;
    }
    if (wasResumed || !resumed) return;
    const qint64 now = clock()();
    const qint64 collapsed = Prefs::getInt(PrefKeys::appCollapseMillis);
    const qint64 away = collapsed < 0 ? 0 : now - collapsed;
    log(QStringLiteral("logouttime %1").arg(away / 1000));
    // Left at 1000000 and back at 1030000 is 30000 ms away: the session goes on, the idle period
    // restarts, and the socket, references and due releases catch up. One millisecond more leads
    // to the sign-out below.
    if (tables::returnedWithinGrace(now, collapsed)) {
        startTimer(QStringLiteral("resumed"));
        OrderSocketService::instance().startSession(Prefs::getString(PrefKeys::token));
        spawn(ReferenceRepository::instance().refreshAll(), QStringLiteral("resume refresh"));
        spawn(DeferredReleaseScheduler::instance().processDue(), QStringLiteral("resume release"));
        return;
    }
    QPointer<TablesScreen> self(this);
    // Deferred by one turn of the event loop, so the screen is not torn down from inside the state
    // change signal.
    QTimer::singleShot(0, this, [self]() {
        if (self) self->backgroundLogout();
    });
}

// ---------------------------------------------------------------- fetching

void TablesScreen::fetchData()
{
    if (signedOut_) return;
    if (fetchRunning_) {
        fetchAgain_ = true;
        return;
    }
    spawn(runFetches(), QStringLiteral("tables fetch"));
}

QCoro::Task<> TablesScreen::runFetches()
{
    QPointer<TablesScreen> self(this);
    fetchRunning_ = true;
    do {
        // Lowered before the pass starts, so a request that arrives during it is seen by the loop
        // condition and not lost.
        fetchAgain_ = false;
        ++fetchesStarted_;
        // Errors are caught for each pass, so a failed fetch still reaches the end of the loop,
        // where fetchRunning_ is cleared. Left set, that flag would block all later fetches.
        try {
            auto task = fetchDataInternal();
            co_await std::move(task);
        } catch (const std::exception& e) {
            if (self) log(QStringLiteral("fetch error %1").arg(errorText(e)));
        }
        if (!self) co_return;
    } while (fetchAgain_ && !signedOut_);
    fetchRunning_ = false;
}

// Wraps the rule of the same name: it corrects the amounts when documents are given, records the
// server's versions, and adds queued and set-aside edits as local documents. Both the fetch and
// the event path build orders_ through it.
QList<Order> TablesScreen::composeOrderList(QList<Order> fetched, const QList<OrderDetails>* details)
{
    const QString method = settings_.getServiceRoundingMethod();
    if (details) reconcileOrderSummaryAmounts(fetched, *details, method);
    for (const Order& o : std::as_const(fetched))
        RevisionStore::instance().markApplied(o.id, o.version);
    // Edits set aside show beside the queued ones, over the server's closed or missing order, until
    // the waiter has seen them.
    QList<OrderDetails> local = DataManager::getUnsentOrdersDetailsList();
    for (SetAsideOrder& entry : DataManager::setAsideOrders()) {
        // openOrders drops completed orders, so an edit set aside must be marked open here to get
        // a card at all.
        entry.order.isComplete = false;
        local.append(std::move(entry.order));
    }
    // The amounts were corrected above if documents were given, hence the null in their place.
    return tables::composeOrderList(std::move(fetched), local, nullptr, method);
}

// One pass: local data first if nothing is shown yet, then sign-in status, cash, employee and
// order list, and last the follow-up work. After each wait the screen may be gone or signed out,
// so the checks must stay behind every co_await.
QCoro::Task<> TablesScreen::fetchDataInternal()
{
    QPointer<TablesScreen> self(this);
    log(QStringLiteral("_FETCH_DD"));
    // Only an empty list is filled from local data, so the waiter sees cards before the server
    // answers. Later passes skip this and never replace a shown list with a local one.
    if (orders_.isEmpty()) {
        auto localOrders = dataManager_.getOrders(true);
        QList<Order> local = co_await std::move(localOrders);
        if (!self) co_return;
        auto decoded = CachedDocuments::prepare();
        co_await std::move(decoded);
        if (!self) co_return;
        try {
            orders_ = composeOrderList(std::move(local), &CachedDocuments::current());
        } catch (const std::exception& e) {
            log(QStringLiteral("order amounts cache reconcile error %1").arg(errorText(e)));
            orders_ = composeOrderList(std::move(local), nullptr);
        }
        rebuild();
    }

    auto authTask = dataManager_.checkAuth();
    const int status = co_await std::move(authTask);
    if (!self || signedOut_) co_return;
    // This pass only gives up on a 401; the sign-out is left to the periodic tick, which checks
    // the status itself.
    if (status == 401) co_return;

    // QCoro tasks start when they are created, so the employee and the order list are already
    // being requested while the cash is awaited.
    auto employeeTask = dataManager_.getCurrentEmployee();
    // The number is taken right before the request, so a larger number means a list that was asked
    // for later, whichever answer arrives first.
    const quint64 listTicket = ++listRequested_;
    auto ordersTask = dataManager_.getOrders();
    bool alive = false;
    // A failed cash request does not end the pass; the state is then taken from what the
    // repository holds.
    try {
        auto cashTask = ReferenceRepository::instance().fetchCash();
        co_await std::move(cashTask);
    } catch (const std::exception& e) {
        log(QStringLiteral("cash error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    if (const auto& cash = ReferenceRepository::instance().cash()) {
        alive = cash->alive;
        if (cash->date.isValid()) cashDate_ = cash->date;
    }
    alive_ = alive;

    try {
        Employee employee = co_await std::move(employeeTask);
        if (!self) co_return;
        employee_ = employee;
    } catch (const std::exception& e) {
        // On failure employee_ keeps its previous value, so a signed-in waiter does not lose
        // permissions over one bad answer.
        if (!self) co_return;
        log(QStringLiteral("exc %1").arg(errorText(e)));
    }

    QList<Order> fetched = co_await std::move(ordersTask);
    if (!self || signedOut_) co_return;
    auto decoded = CachedDocuments::prepare();
    co_await std::move(decoded);
    if (!self || signedOut_) co_return;
    // The correction is optional: if it fails, the error is logged and the list is still shown.
    try {
        reconcileOrderSummaryAmounts(fetched, CachedDocuments::current(), settings_.getServiceRoundingMethod());
    } catch (const std::exception& e) {
        log(QStringLiteral("order amounts cache reconcile error %1").arg(errorText(e)));
    }

    // A queued order the server lists is not let go on that alone: the queue may hold more than
    // the server got (a create whose answer was lost, then another save). The resend below sends
    // it again; the server answers a write it already applied with what it made, and applies a
    // newer one. Only an order the server lists as paid can never take the edit: it is set aside.
    if (alive) {
        for (const OrderDetails& entry : DataManager::getUnsentOrdersDetailsList()) {
            const auto paid = std::find_if(fetched.cbegin(), fetched.cend(), [&entry](const Order& o) {
                return tables::sameOrder(entry, o) && o.isComplete.value_or(false);
            });
            // An order whose write is still in flight is left in the queue, because its answer has
            // yet to decide what becomes of it.
            if (paid != fetched.cend() && !DataManager::isWriteInFlight(entry.guid, entry.guidClient)) {
                DataManager::setAsideOrder(entry, SetAsideKind::closed);
            }
        }
    }

    // If this fetch took number 5 and an event took 6 and was shown first, 5 < 6 sends the pass
    // here, and the cards are composed from serverList_ as the event left it.
    if (listTicket < listApplied_) {
        // A list asked for later (by a live event) was shown meanwhile: this older one must not
        // take its place. The queue may have changed since, so the shown list is made again.
        log(QStringLiteral("tables: список %1 старше показанного %2 — пропуск").arg(listTicket).arg(listApplied_));
        orders_ = composeOrderList(serverList_, nullptr);
    } else {
        listApplied_ = listTicket;
        // The server's list is stored by itself, before queued orders are mixed in, so it can be
        // combined again with a queue that has changed since.
        serverList_ = fetched;
        orders_ = composeOrderList(std::move(fetched), nullptr);
    }
    dataSent_ = DataManager::isDataSent();
    // The loader set by the drawer's refresh goes away only here, once a complete pass has
    // produced a list.
    loading_ = false;
    rebuild();

    // These follow-ups run after the list is on screen. The last two need a live server and are
    // spawned, so the pass does not wait for them.
    if (employee_) scheduleDraftResume();
    if (alive) spawn(refreshOrderDetailsCache(), QStringLiteral("order details cache"));
    if (alive && DataManager::hasWorkToSend()) spawn(autoSendUnsent(), QStringLiteral("auto resend"));
}

// Brings in the reference data first and then the orders. A failed reference refresh is logged and
// the orders are fetched all the same.
QCoro::Task<> TablesScreen::fullRefresh()
{
    QPointer<TablesScreen> self(this);
    try {
        auto task = ReferenceRepository::instance().refreshAll();
        co_await std::move(task);
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("update data error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    fetchData();
}

QCoro::Task<> TablesScreen::loadRestaurant()
{
    QPointer<TablesScreen> self(this);
    auto restaurantTask = dataManager_.getRestaurant();
    const std::optional<Restaurant> restaurant = co_await std::move(restaurantTask);
    if (!self) co_return;
    auto logoTask = dataManager_.getRestaurantLogo();
    const std::optional<QByteArray> logo = co_await std::move(logoTask);
    if (!self) co_return;
    if (restaurant) restaurantName_ = restaurant->name;
    // The two answers are treated differently: a missing restaurant keeps the old name, while a
    // missing logo clears the picture.
    logo_ = logo.value_or(QByteArray());
    rebuild();
}

// Loads the documents behind the cards after the list is shown, then corrects the amounts in
// place. The queue is read after the wait, so an order saved meanwhile keeps its own figures.
QCoro::Task<> TablesScreen::refreshOrderDetailsCache()
{
    QPointer<TablesScreen> self(this);
    try {
        auto task = dataManager_.getOrderDetailsList();
        const QList<OrderDetails> details = co_await std::move(task);
        if (!self) co_return;
        tables::reconcileShownAmounts(orders_, details, DataManager::getUnsentOrdersDetailsList(),
                                      settings_.getServiceRoundingMethod());
        // The filter works on order ids, so it is worked out again from the new documents;
        // otherwise orders added since the filter was chosen would stay hidden.
        if (waiterFilter_) {
            const Employee waiter = *waiterFilter_;
            const QSet<qint64> ids = tables::waiterOrderIds(details, waiter);
            if (waiterFilter_ && waiterFilter_->id == waiter.id) waiterIds_ = ids;
        }
        rebuild();
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("order details cache error %1").arg(errorText(e)));
    }
}

// Offers the kept draft once for each employee. draftResumeScheduled_ keeps repeated fetches from
// stacking timers, and draftCheckDoneFor_ remembers whose draft has been looked for.
void TablesScreen::scheduleDraftResume()
{
    if (!employee_ || draftResumeScheduled_) return;
    if (draftCheckDoneFor_ && *draftCheckDoneFor_ == employee_->id) return;
    draftResumeScheduled_ = true;
    const qint64 employeeId = employee_->id;
    QPointer<TablesScreen> self(this);
    QTimer::singleShot(0, this, [self, employeeId]() {
        if (!self) return;
        self->draftResumeScheduled_ = false;
        // The checks are repeated because a page may have opened or the employee changed before
        // the timer fired. Leaving here does not mark the check as done, so a later fetch tries
        // again.
        if (!self->isTopRoute() || !self->employee_ || self->employee_->id != employeeId) return;
        self->draftCheckDoneFor_ = employeeId;
        OrderSession& session = OrderSession::instance();
        // A session already in use wins; restoring over it would replace the order in hand.
        if (session.active() || session.isDirty() || session.isSaving()) return;
        if (!session.restoreDraftFor(*self->employee_)) return;
        if (!self->isTopRoute() || !session.active()) return;
        // Copied out of the session, so the route argument does not depend on what the session
        // does once the next page opens.
        const OrderDetails order = *session.active();
        const QString route = tables_dialogs::resumedRoute(order, self->settings_.needChooseDocumentCategory(),
                                                           self->settings_.needChooseGuestCategory());
        log(QStringLiteral("draft resume → %1").arg(route));
        if (Navigator* n = navigatorKey()) n->pushNamed(route, QVariant::fromValue(order));
    });
}

// Sends what waits in the queue, and asks for a new list only when something changed. It holds
// back while the waiter has unsaved changes in an order.
QCoro::Task<> TablesScreen::autoSendUnsent()
{
    QPointer<TablesScreen> self(this);
    OrderSession& session = OrderSession::instance();
    const bool editing = session.active().has_value() && session.isDirty();
    // Print jobs that got no answer wait in the same resend pass as the orders.
    if (editing || !DataManager::hasWorkToSend()) co_return;
    // Counted before sending to recognise partial success: if three orders waited and two remain,
    // one got through and the list is fetched even though the pass did not send everything.
    const int waiting = DataManager::unsentCount();
    const int prints = DataManager::pendingPrintCount();
    auto task = dataManager_.sendUnsentData();
    const bool sent = co_await std::move(task);
    if (!self) co_return;
    // The list follows what was delivered; a pass that delivered nothing asks for nothing more,
    // or an order refused for good would keep the screen fetching.
    const bool delivered = DataManager::unsentCount() != waiting || DataManager::pendingPrintCount() != prints;
    if (sent || delivered) fetchData();
}

void TablesScreen::onResendProbe()
{
    if (resendProbe_->interval() != resendProbeMillis()) {
        // Tests change the pace; a tick of the old pace does nothing.
        resendProbe_->start(resendProbeMillis());
        return;
    }
    // Each condition would make a probe pointless or double it: signed out, a probe still waiting
    // for its answer, a send under way, or nothing to send.
    if (signedOut_ || probeRunning_ || DataManager::isSending() || !DataManager::hasWorkToSend()) return;
    spawn(probeAndResend(), QStringLiteral("resend probe"));
}

QCoro::Task<> TablesScreen::probeAndResend()
{
    QPointer<TablesScreen> self(this);
    probeRunning_ = true;
    // The guard clears the flag on every way out, exceptions included; a flag left set would end
    // probing for good. It checks the pointer because the coroutine may finish after the screen is
    // gone.
    auto clear = qScopeGuard([self]() {
        if (self) self->probeRunning_ = false;
    });
    auto check = dataManager_.checkAuth();
    const int status = co_await std::move(check);
    if (!self || signedOut_) co_return;
    // Alive as the fetch counts it: the server answers its cash date.
    if (status != 200) co_return;
    auto send = autoSendUnsent();
    co_await std::move(send);
}

// The resend a waiter starts by tapping. Unlike autoSendUnsent it ignores whether an order is
// being edited, and it fetches even if sending failed.
QCoro::Task<> TablesScreen::sendAndFetch()
{
    QPointer<TablesScreen> self(this);
    try {
        auto task = dataManager_.sendUnsentData();
        co_await std::move(task);
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("send unsent error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    dataSent_ = DataManager::isDataSent();
    renderHeader();
    fetchData();
}

// Puts the flags an event carries straight onto the matching order and returns whether anything
// changed, so the caller repaints only when needed. Flags the event does not carry stay as they
// are.
bool TablesScreen::applyTransientFlags(QList<Order>& orders, const OrderSocketEvent& event)
{
    if (!event.id) return false;
    // An edit set aside stands for the waiter's dishes, not for the server's order: the payment
    // that set it aside must not hide it.
    QSet<QString> setAside;
    for (const SetAsideOrder& entry : DataManager::setAsideOrders())
        setAside.insert(entry.order.identityKey());
    for (Order& o : orders) {
        if (o.id != *event.id) continue;
        // Ends the search at the first order with this id if its card stands for an edit set
        // aside.
        if (setAside.contains(tables::orderIdentityKey(o))) return false;
        bool changed = false;
        if (event.syncPending && o.syncPending != event.syncPending) {
            o.syncPending = event.syncPending;
            changed = true;
        }
        if (event.isComplete && o.isComplete != event.isComplete) {
            o.isComplete = event.isComplete;
            changed = true;
        }
        return changed;
    }
    return false;
}

// ---------------------------------------------------------------- live events

void TablesScreen::onSocketEvent(const OrderSocketEvent& event)
{
    if (signedOut_) return;
    // Events may have been missed while there was no connection, so a new one leads to a full
    // fetch, a resend and the releases that are due, instead of being queued as an event about one
    // order.
    if (event.type == OrderSocketEventType::connected) {
        fetchData();
        spawn(autoSendUnsent(), QStringLiteral("auto resend"));
        spawn(DeferredReleaseScheduler::instance().processDue(), QStringLiteral("release due"));
        return;
    }
    eventQueue_.push_back(event);
    // Events wait in a queue served by a single chain, so they are applied one at a time in the
    // sequence they arrived.
    if (!eventChainRunning_) spawn(runEventChain(), QStringLiteral("order event chain"));
}

QCoro::Task<> TablesScreen::runEventChain()
{
    QPointer<TablesScreen> self(this);
    eventChainRunning_ = true;
    // The queue is read again on each turn, so events added during a wait are handled by this same
    // chain.
    while (!eventQueue_.empty()) {
        // The event is copied and removed before the wait; the queue may grow meanwhile, and a
        // failing event must not be tried forever.
        const OrderSocketEvent event = eventQueue_.front();
        eventQueue_.pop_front();
        try {
            auto task = applyOrderEvent(event);
            co_await std::move(task);
        } catch (const std::exception& e) {
            if (self) log(QStringLiteral("applyOrderEvent error (пропуск, поллинг догонит): %1").arg(errorText(e)));
        }
        if (!self) co_return;
        if (signedOut_) break;
    }
    eventChainRunning_ = false;
}

// Applies one event in three steps: flags at once for a quick response, then the document cache,
// then a fresh list. A failure is logged and leaves the cards as they are until a later fetch.
QCoro::Task<> TablesScreen::applyOrderEvent(OrderSocketEvent event)
{
    QPointer<TablesScreen> self(this);
    if (applyTransientFlags(orders_, event)) rebuild();
    try {
        if (event.type == OrderSocketEventType::deleted && event.id) {
            DataManager::removeOrderDetailsFromCache(*event.id);
        } else if (event.id && *event.id > 0) {
            // The document is stored before the list is asked for, so the cache already holds the
            // new content when the cards are drawn again.
            auto task = dataManager_.getOrderDetails(*event.id);
            const OrderDetails details = co_await std::move(task);
            if (!self) co_return;
            DataManager::addToOrderDetailsLocalList(details);
        }
        const quint64 listTicket = ++listRequested_;
        auto ordersTask = dataManager_.getOrders();
        QList<Order> fetched = co_await std::move(ordersTask);
        if (!self || signedOut_) co_return;
        // Unlike the fetch, an overtaken event just leaves: whoever applied the newer list has
        // already redrawn the screen.
        if (listTicket < listApplied_) {
            log(QStringLiteral("tables: список %1 старше показанного %2 — пропуск").arg(listTicket).arg(listApplied_));
            co_return;
        }
        listApplied_ = listTicket;
        serverList_ = fetched;
        QList<Order> list = composeOrderList(std::move(fetched), nullptr);
        // The composed list consists of new Order values, so the flags set at the start are gone
        // and are put on again.
        applyTransientFlags(list, event);
        orders_ = std::move(list);
        dataSent_ = DataManager::isDataSent();
        rebuild();
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("applyOrderEvent error (пропуск, поллинг догонит): %1").arg(errorText(e)));
    }
}

// ---------------------------------------------------------------- new orders, opening, drawer

QCoro::Task<> TablesScreen::addOrder()
{
    QPointer<TablesScreen> self(this);
    if (!employee_) co_return;
    OrderSession& session = OrderSession::instance();
    // Must run only after begin has succeeded, because it reads the active order without checking
    // that there is one.
    const auto startWizard = []() {
        const OrderDetails order = *OrderSession::instance().active();
        if (Navigator* n = navigatorKey()) n->pushNamed(Routes::tableNumber, QVariant::fromValue(order));
    };
    if (session.begin(*employee_)) {
        startWizard();
        co_return;
    }
    // Another order holds unsaved changes: the waiter goes back to it or throws them away, as when
    // a card is tapped.
    auto dialog = tables_dialogs::askUnsavedChanges(session.active());
    const QString answer = co_await std::move(dialog);
    if (!self) co_return;
    if (answer == QLatin1String("return")) {
        // Where the order stands: the wizard step it still lacks, else the order itself.
        if (!session.active()) co_return;
        const OrderDetails& order = *session.active();
        const QString route = tables_dialogs::resumedRoute(order, settings_.needChooseDocumentCategory(),
                                                           settings_.needChooseGuestCategory());
        if (Navigator* n = navigatorKey()) n->pushNamed(route, QVariant::fromValue(order));
        co_return;
    }
    if (answer != QLatin1String("discard")) co_return;
    auto discard = session.discard();
    co_await std::move(discard);
    // The employee is checked again, since the fields may have changed while the discard was
    // awaited.
    if (!self || !employee_) co_return;
    if (session.begin(*employee_)) startWizard();
}

// Returns a copy, so a caller that waits keeps a valid order even if a fetch replaces orders_
// meanwhile.
std::optional<Order> TablesScreen::orderByKey(const QString& key) const
{
    for (const Order& o : orders_) {
        if (tables::orderIdentityKey(o) == key) return o;
    }
    return std::nullopt;
}

// Looks through the queue before the cached documents, so an edit not yet sent wins over an older
// cached copy. It uses no field of the screen and gives nothing when neither place knows the
// order.
QCoro::Task<std::optional<OrderDetails>> TablesScreen::documentFor(Order order)
{
    for (const OrderDetails& entry : DataManager::getUnsentOrdersDetailsList()) {
        if (tables::sameOrder(entry, order)) co_return entry;
    }
    DataManager dm;
    auto task = dm.getOrderDetailsList(true);
    const QList<OrderDetails> details = co_await std::move(task);
    // Local orders all carry the placeholder id -1: they are found by identity, never by id.
    for (const OrderDetails& d : details) {
        // An order with id 25 matches the document with id 25. One with id -1 is compared by its
        // guids, since another local order may carry the same id.
        if (order.id > 0 ? d.id == order.id : tables::sameOrder(d, order)) co_return d;
    }
    co_return std::nullopt;
}

// Finds the document behind a tapped card and opens it. The queue is searched first, then the
// edits set aside, then the documents from the data manager, so local work is preferred. A key
// that no longer matches a card ends it without a message.
QCoro::Task<> TablesScreen::openOrder(QString key)
{
    QPointer<TablesScreen> self(this);
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    const std::optional<Order> order = orderByKey(key);
    if (!order) co_return;
    log(QStringLiteral("tap false"));
    log(QStringLiteral("order guid %1").arg(order->guid.value_or(QString())));
    std::optional<OrderDetails> found;
    // Queued or set aside: the edits are this terminal's alone so far.
    bool unsent = false;
    bool setAside = false;
    std::optional<OrderDetails> serverVersion;
    bool failed = false;
    try {
        for (const OrderDetails& entry : DataManager::getUnsentOrdersDetailsList()) {
            if (tables::sameOrder(entry, *order)) {
                found = entry;
                unsent = true;
                break;
            }
        }
        if (!found) {
            for (const SetAsideOrder& entry : DataManager::setAsideOrders()) {
                if (!tables::sameOrder(entry.order, *order)) continue;
                found = entry.order;
                // Opened as what it is: the order screen asks whether to keep the dishes as a new order.
                if (entry.kind == SetAsideKind::closed) {
                    found->isComplete = true;
                } else {
                    found->markForDeletion = true;
                }
                unsent = true;
                setAside = true;
                break;
            }
        }
        auto task = dataManager_.getOrderDetailsList(true);
        const QList<OrderDetails> details = co_await std::move(task);
        if (!self) co_return;
        for (const OrderDetails& d : details) {
            if (!tables::sameOrder(d, *order)) continue;
            if (found) {
                // For a queued order the matching document is passed along as the server's
                // version, so the session gets both. An edit set aside goes without one.
                if (!setAside) serverVersion = d;
            } else {
                found = d;
            }
            break;
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        log(QStringLiteral("open order error %1").arg(errorText(e)));
        failed = true;
    }
    // The dialog is shown here because C++ forbids co_await inside a catch block; the handler only
    // records the failure.
    if (failed) {
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"),
                                                       QStringLiteral("Не вдалося відкрити замовлення"));
        co_await std::move(dialog);
        co_return;
    }
    if (!found) {
        auto dialog =
            SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"), QStringLiteral("Замовлення не знайдено"));
        co_await std::move(dialog);
        co_return;
    }
    try {
        auto open = openOrderOrResolveBlocked(*found, unsent, serverVersion);
        co_await std::move(open);
        // The waiter may have returned to another order or cancelled. The set-aside copy is
        // removed only if the session really holds this order, otherwise it would be lost.
        if (self && setAside && OrderSession::instance().active() &&
            sameOrderIdentity(*OrderSession::instance().active(), *found)) {
            // The waiter has it in hand now; it is kept as a draft until they decide.
            DataManager::removeSetAside(found->guid, found->guidClient);
            OrderSession::instance().touch();
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        log(QStringLiteral("ddd2 %1").arg(errorText(e)));
        failed = true;
    }
    if (failed) {
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"),
                                                       QStringLiteral("Не вдалося відкрити замовлення"));
        co_await std::move(dialog);
    }
}

// Opens the document in the order session, or asks what to do when another order there has unsaved
// changes. The arguments are taken by value, so they live in the coroutine for as long as the
// lambda below refers to them.
QCoro::Task<> TablesScreen::openOrderOrResolveBlocked(OrderDetails details, bool unsent,
                                                       std::optional<OrderDetails> serverVersion)
{
    QPointer<TablesScreen> self(this);
    OrderSession& session = OrderSession::instance();
    auto push = [](const OrderDetails& order) {
        if (Navigator* n = navigatorKey()) n->pushNamed(Routes::order, QVariant::fromValue(order));
    };
    const auto open = [&session, &details, &serverVersion, unsent, this]() {
        return unsent ? session.openUnsent(details, serverVersion, employee_) : session.openExisting(details, employee_);
    };
    if (open()) {
        push(*session.active());
        co_return;
    }
    auto dialog = tables_dialogs::askUnsavedChanges(session.active());
    const QString answer = co_await std::move(dialog);
    if (!self) co_return;
    if (answer == QLatin1String("return")) {
        // "Return" shows the order already in the session, not the one that was tapped.
        if (session.active()) push(*session.active());
        co_return;
    }
    if (answer != QLatin1String("discard")) co_return;
    auto discard = session.discard();
    co_await std::move(discard);
    if (!self) co_return;
    // After the discard the same attempt is made once more; if the session still refuses, nothing
    // opens.
    if (open()) push(*session.active());
}

void TablesScreen::onDrawerEntry(int entry)
{
    Navigator* n = navigatorKey();
    switch (static_cast<TablesDrawer::Entry>(entry)) {
    case TablesDrawer::Entry::waiters:
        spawn(chooseWaiterFilter(), QStringLiteral("waiter filter"));
        break;
    case TablesDrawer::Entry::completed:
        if (n) n->pushNamed(Routes::completed);
        break;
    case TablesDrawer::Entry::menu:
        if (n) n->pushNamed(Routes::menu);
        break;
    case TablesDrawer::Entry::blackList:
        // Both lists share one route and differ only in the argument: 0 for the black list, 1 for
        // the white one.
        if (n) n->pushNamed(Routes::blackWhiteList, 0);
        break;
    case TablesDrawer::Entry::whiteList:
        if (n) n->pushNamed(Routes::blackWhiteList, 1);
        break;
    case TablesDrawer::Entry::refresh:
        // The loader covers the page until a fetch has run to its end, which fullRefresh triggers
        // after the reference data.
        loading_ = true;
        rebuild();
        spawn(fullRefresh(), QStringLiteral("tables full refresh"));
        break;
    case TablesDrawer::Entry::settings:
        if (n) n->pushNamed(Routes::settings);
        break;
    case TablesDrawer::Entry::logout:
        spawn(drawerLogout(), QStringLiteral("logout"));
        break;
    }
}

// Offers the employees on shift and applies the choice. A failed load and an empty shift each get
// their own message, and closing the picker without a choice leaves the current filter alone.
QCoro::Task<> TablesScreen::chooseWaiterFilter()
{
    QPointer<TablesScreen> self(this);
    QList<Employee> employees;
    bool failed = false;
    try {
        auto task = dataManager_.getOnShiftEmployees();
        employees = co_await std::move(task);
    } catch (const std::exception& e) {
        if (!self) co_return;
        log(QStringLiteral("on-shift load error %1").arg(errorText(e)));
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        auto dialog = SimpleDialogHelper::showOkDialog(QStringLiteral("Помилка"),
                                                       QStringLiteral("Не вдалося завантажити список офіціантів"));
        co_await std::move(dialog);
        co_return;
    }
    if (employees.isEmpty()) {
        auto dialog =
            SimpleDialogHelper::showOkDialog(QStringLiteral("Офіціанти"), QStringLiteral("Немає офіціантів на зміні"));
        co_await std::move(dialog);
        co_return;
    }
    auto pick = tables_dialogs::pickFilterWaiter(waiterFilter_, employees, waiterFilter_.has_value());
    const tables_dialogs::FilterChoice choice = co_await std::move(pick);
    if (!self) co_return;
    if (choice.cleared) {
        waiterFilter_.reset();
        waiterIds_.clear();
        rebuild();
        co_return;
    }
    if (choice.employee) {
        auto apply = applyWaiterFilter(*choice.employee);
        co_await std::move(apply);
    }
}

// Works out which orders belong to the waiter and then switches the filter. The waiter and the ids
// are set together after the wait, so no redraw sees a new name with the old ids.
QCoro::Task<> TablesScreen::applyWaiterFilter(Employee waiter)
{
    QPointer<TablesScreen> self(this);
    QSet<qint64> ids;
    try {
        auto task = dataManager_.getOrderDetailsList(true);
        const QList<OrderDetails> details = co_await std::move(task);
        if (!self) co_return;
        ids = tables::waiterOrderIds(details, waiter);
    } catch (const std::exception& e) {
        if (!self) co_return;
        // The filter is still set, with no ids, so server orders are hidden until
        // refreshOrderDetailsCache fills the set.
        log(QStringLiteral("waiter ids error %1").arg(errorText(e)));
    }
    log(QStringLiteral("waiter filter: %1 (id %2) → %3 столів").arg(waiter.name).arg(waiter.id).arg(ids.size()));
    waiterFilter_ = waiter;
    waiterIds_ = ids;
    rebuild();
    view_->scrollToTop();
}

// ---------------------------------------------------------------- signing out

namespace {

// Everything a sign-out ends: the session's services (the order being edited is kept as a draft
// there), the access token, and the way back to the PIN screen with nothing under it.
void endSignedInSession()
{
    SessionServices::endSession();
    Prefs::saveString(PrefKeys::token, QString());
    TokenStore::clearAccess();
}

// Uses only the global navigator and nothing of the screen, so drawerLogout can call it even if
// the screen was destroyed while it waited.
void goToPin()
{
    if (Navigator* n = navigatorKey()) n->pushNamedAndRemoveUntil(Routes::pin, QVariant());
}

} // namespace

// The sign-out for an idle screen or a refused sign-in. signedOut_ is set before anything else: it
// makes a second call harmless and stops fetches and events at their next check.
void TablesScreen::logoutToPin(const QString& reason)
{
    if (signedOut_) return;
    signedOut_ = true;
    log(QStringLiteral("logout to pin (%1)").arg(reason));
    stopTimer();
    // The drawer may hang on the overlay host, so leaving this page would not by itself take it
    // off the screen.
    if (drawer_) drawer_->dismiss();
    endSignedInSession();
    goToPin();
}

// The same steps for a return after the grace period. The check at the top matters because the
// call is deferred, and another sign-out may have come first.
void TablesScreen::backgroundLogout()
{
    if (signedOut_) return;
    signedOut_ = true;
    log(QStringLiteral("logout to pin (background)"));
    stopTimer();
    if (drawer_) drawer_->dismiss();
    endSignedInSession();
    goToPin();
}

// The sign-out the waiter asks for. It also tells the server and clears the preferences, apart
// from those the clearing call keeps; the other two sign-outs do neither.
QCoro::Task<> TablesScreen::drawerLogout()
{
    if (signedOut_) co_return;
    signedOut_ = true;
    QPointer<TablesScreen> self(this);
    stopTimer();
    try {
        // The server is asked while the token is still in place. If that fails, the error is only
        // logged and the local sign-out goes on, so a waiter can leave without a connection.
        auto task = AuthManager::instance().logout();
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("logout error %1").arg(errorText(e)));
    }
    endSignedInSession();
    Prefs::clearExcludingBaseUrlAndApiKey();
    // From here the screen may no longer exist, so only the drawer depends on it; the other steps
    // are free or static calls.
    if (self && self->drawer_) self->drawer_->dismiss();
    goToPin();
}

// ---------------------------------------------------------------- logo

QCoro::Task<> TablesScreen::uploadLogo()
{
    QPointer<TablesScreen> self(this);
    if (!employee_ || !employee_->isAdminAccess()) co_return;
    auto pick = platform::PlatformServices::instance().filePicker().pickImage(QStringLiteral("Лого закладу"));
    const std::optional<QString> path = co_await std::move(pick);
    if (!self || !path) co_return;
    QByteArray bytes;
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    QImage image;
    if (!bytes.isEmpty()) image.loadFromData(bytes);
    bool ok = false;
    if (!image.isNull()) {
        QString name = QFileInfo(*path).fileName();
        // A picture within the limit is sent exactly as read, with its own format and name; only a
        // wider one is scaled and encoded again.
        if (image.width() > kLogoMaxWidth) {
            // Re-encoded at the largest width the back office needs; the name follows the format.
            const bool png = bytes.startsWith("\x89PNG");
            image = image.scaledToWidth(kLogoMaxWidth, Qt::SmoothTransformation);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            // -1 leaves the quality to Qt's default for PNG; JPEG is written at 90 of 100.
            image.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 90);
            bytes = buffer.data();
            name = QFileInfo(name).completeBaseName() + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        }
        auto upload = dataManager_.uploadRestaurantLogo(bytes, name);
        ok = co_await std::move(upload);
        if (!self) co_return;
    }
    if (!ok) {
        showV2Notice(QStringLiteral("Не вдалося завантажити лого"));
        co_return;
    }
    showV2Notice(QStringLiteral("Лого оновлено"));
    // The new logo is read back through loadRestaurant instead of using the local bytes, so the
    // drawer shows what the data manager returns.
    auto reload = loadRestaurant();
    co_await std::move(reload);
}

} // namespace zarn
