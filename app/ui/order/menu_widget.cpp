/*
 * Drives the menu browser of a host screen: it loads or receives a catalog, shows one folder,
 * search result or scanned dish at a time, and hands a picked dish to the host. A new catalog
 * enters through applyCatalog; folder taps, typed text and barcodes then end in showFolder or
 * showNodes, which fill the view and the breadcrumbs. Card looks are not stored: a callback
 * derives them from settings_ whenever cards are refreshed. Raw node pointers point into catalog_,
 * so they must be reset whenever it is replaced. Loading and picking are coroutines that can
 * outlive the widget, hence their QPointer and generation checks.
 */
#include "ui/order/menu_widget.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/menu_store.h"
#include "data/nomenclature_barcodes_store.h"
#include "data/photo_store.h"
#include "model/money.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "shell/navigator.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_bars.h"
#include "ui/order/menu_cards.h"
#include "ui/order/menu_photo_cache.h"
#include "ui/order/menu_photo_viewer.h"
#include "ui/order/menu_scanner.h"
#include "ui/order/modifier_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

const QString kEmptyFolder = QStringLiteral("У цій папці поки немає страв");
const QString kNothingFound = QStringLiteral("Нічого не знайдено");
const QString kLoading = QStringLiteral("Завантаження меню…");
const QString kBarcodeNotFound = QStringLiteral("Товар зі штрих-кодом не знайдено");

// A function-local static is built on first use, so a hook may be set during the start-up of other
// static objects. There is one hook for the whole process, not one per widget.
MenuWidget::PhotoViewerHook& photoHook()
{
    static MenuWidget::PhotoViewerHook hook;
    return hook;
}

void openPhoto(std::shared_ptr<const MenuItem> node, bool editor)
{
    // A hook takes over completely and gets the editor flag; the built-in viewer below ignores
    // that flag.
    if (photoHook()) {
        photoHook()(std::move(node), editor);
        return;
    }
    // Until the photo editor exists an administrator gets the same view as everybody.
    spawn(showDishPhotoViewer(std::move(node)), QStringLiteral("dish photo viewer"));
}

} // namespace

// ---- formats and restrictions ----

namespace menu_format {

QString price(double amount)
{
    return money::formatKopecks(money::kopecksOf(amount)) + QStringLiteral(" ₴");
}

// Examples: 3 gives "3", 2.5 goes through "2.500" to "2.5", and 0.0004 goes through "0.000" and
// "0." to "0". NaN and infinity give "0".
QString limitQuantity(double quantity)
{
    if (!std::isfinite(quantity)) return QStringLiteral("0");
    // The bound keeps the cast to qint64 in range; a larger whole number takes the text path
    // below.
    if (std::floor(quantity) == quantity && std::abs(quantity) < 1e15) return QString::number(qint64(quantity));
    QString text = QString::number(quantity, 'f', 3);
    // The decimal point stops this loop, so zeros of the whole part survive: "10.000" becomes
    // "10." and then "10".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// Integer division, then the clamp: 800 gives 4 columns, 300 gives 1 and is raised to 2, 1200
// gives 6 and is cut to 5.
int folderColumns(int width)
{
    return std::clamp(width / 180, 2, 5);
}

int dishColumns(int width)
{
    return std::clamp(width / 164, 2, 6);
}

// A card 160 wide gets a photo 100 high and is 166 high in all.
int dishCardHeight(int cardWidth)
{
    return int(std::lround(cardWidth / 1.6)) + 66;
}

} // namespace menu_format

// Duplicate goods collapse in the sets, and for a repeated limited item the last quantity wins.
// Without quantities a dish is still marked as limited, but its card has no number to show.
MenuRestrictions MenuRestrictions::from(const QList<WhiteBlackListItem>& stopList,
                                        const QList<WhiteBlackListItem>& limitedList, bool withQuantities)
{
    MenuRestrictions r;
    for (const WhiteBlackListItem& item : stopList) {
        // An empty guid must stay out: the cards look their guid up with contains, so an empty
        // entry would mark every node that has none.
        if (!item.guidNomenclature.isEmpty()) r.stopList.insert(item.guidNomenclature);
    }
    for (const WhiteBlackListItem& item : limitedList) {
        if (item.guidNomenclature.isEmpty()) continue;
        r.limitedList.insert(item.guidNomenclature);
        if (withQuantities) r.limitQuantities.insert(item.guidNomenclature, item.quantity);
    }
    return r;
}

// ---- MenuWidget ----

MenuWidget::MenuWidget(MenuHostSettings settings, QWidget* parent) : MenuWidget(std::move(settings), nullptr, parent) {}

// A null catalog means "read the file"; the shorter constructor relies on that. catalog_ starts as
// the empty catalog, so current_ points to a real root even before anything is loaded.
MenuWidget::MenuWidget(MenuHostSettings settings, std::shared_ptr<const MenuCatalog> catalog, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), catalog_(MenuCatalog::empty())
{
    setObjectName(QStringLiteral("menu_widget"));
    current_ = catalog_->root().get();
    buildUi();
    readEmployee();
    if (!settings_.browseOnly) {
        // The scanner asks this predicate whether the menu is the one to take the keys, so a
        // covered or inactive menu leaves them alone. In browse-only mode scanner_ stays null.
        scanner_ = new MenuBarcodeScanner([this]() { return listeningToScanner(); }, this);
        connect(scanner_, &MenuBarcodeScanner::scanned, this, &MenuWidget::tryBarcode);
        scanner_->install();
    }
    connect(&PhotoStore::instance(), &PhotoStore::changed, this, [this]() { view_->refreshCards(); });
    connect(&MenuPhotoCache::instance(), &MenuPhotoCache::loaded, this, [this]() { view_->refreshCards(); });
    spawn(NomenclatureBarcodesStore::instance().init(), QStringLiteral("menu: barcode index"));
    spawn(PhotoStore::instance().init(), QStringLiteral("menu: photo store"));
    if (catalog) {
        // menuLoaded is emitted inside the constructor here, before a host can connect to it;
        // isLoaded() already answers yes when the constructor returns.
        applyCatalog(std::move(catalog));
    } else {
        view_->setContent({}, {}, kLoading);
        refreshBreadcrumbs();
        reload();
    }
}

// The photo store and cache are shared objects that outlive this widget, and their handlers reach
// into view_, so they are cut off before the teardown of the children begins.
MenuWidget::~MenuWidget()
{
    ++generation_;
    if (scanner_) scanner_->uninstall();
    disconnect(&PhotoStore::instance(), nullptr, this, nullptr);
    disconnect(&MenuPhotoCache::instance(), nullptr, this, nullptr);
}

void MenuWidget::buildUi()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    searchBar_ = new MenuSearchBar(this);
    column->addWidget(searchBar_);
    crumbs_ = new MenuBreadcrumbs(this);
    column->addWidget(crumbs_);
    // The callback reads settings_ each time it runs, which is why the setters of lists only need
    // to store the new value and call refreshCards.
    view_ = new MenuCatalogView(
        [this](const MenuItem* node) {
            DishCardState state;
            state.node = node;
            const QString& guid = node->guidNomenclature;
            state.stopListed = settings_.stopList.contains(guid);
            state.limited = settings_.limitedList.contains(guid);
            state.disabled = settings_.disabledNomenclatures.contains(guid);
            if (state.limited) {
                const auto it = settings_.limitQuantities.constFind(guid);
                // A limited dish without a known quantity keeps the limited mark but gets no "≤"
                // text.
                if (it != settings_.limitQuantities.constEnd()) {
                    state.limitText = QStringLiteral("≤ ") + menu_format::limitQuantity(*it);
                }
            }
            // A stop-listed dish gets no photo and asks for none. For the others a missing file is
            // requested from the store, and the changed and loaded signals connected in the
            // constructor fill the cards again later.
            if (!state.stopListed && !guid.isEmpty()) {
                PhotoStore& photos = PhotoStore::instance();
                if (const auto file = photos.tileFileIfCached(guid)) {
                    state.photo = MenuPhotoCache::instance().tile(*file);
                } else {
                    photos.ensure(guid);
                }
            }
            return state;
        },
        this);
    view_->setPositionHolder(settings_.scrollPositionHolder);
    column->addWidget(view_, 1);

    // Home leaves both the search and the folder; the clear button returns to the folder that was
    // open before the search.
    connect(searchBar_, &MenuSearchBar::homeRequested, this, [this]() { clearSearch(true); });
    connect(searchBar_, &MenuSearchBar::clearRequested, this, [this]() { clearSearch(false); });
    connect(searchBar_, &MenuSearchBar::textEdited, this, &MenuWidget::onSearchTextChanged);
    connect(searchBar_, &MenuSearchBar::submitted, this, &MenuWidget::tryBarcode);
    connect(crumbs_, &MenuBreadcrumbs::crumbTapped, this, &MenuWidget::openFolder);
    connect(view_, &MenuCatalogView::folderTapped, this, &MenuWidget::openFolder);
    connect(view_, &MenuCatalogView::dishTapped, this, &MenuWidget::onDishTapped);
    connect(view_, &MenuCatalogView::dishLongPressed, this, &MenuWidget::onDishLongPressed);
    new V2EdgeBackGesture(view_->widget(), [this]() { navigateBack(); });
}

// The employee is reset first and a parse error is only logged, so unreadable data leaves nobody
// signed in here: the menu still opens, but the administrator's photo access in browse-only mode
// is withheld.
void MenuWidget::readEmployee()
{
    employee_.reset();
    const QString text = Prefs::getString(PrefKeys::employee);
    if (text.trimmed().isEmpty()) return;
    try {
        employee_ = Employee::fromJson(parseJson(text));
    } catch (const std::exception& e) {
        log(QStringLiteral("menu: load current user error %1").arg(errorText(e)));
    }
}

// Raising the generation makes any read still running stale, so of several quick calls only the
// last one applies its result. What is on screen stays until then.
void MenuWidget::reload()
{
    const quint64 generation = ++generation_;
    spawn(loadMenu(QPointer<MenuWidget>(this), generation), QStringLiteral("menu: load"));
}

QCoro::Task<> MenuWidget::loadMenu(QPointer<MenuWidget> self, quint64 generation)
{
    auto read = MenuStore::read();
    const QString text = co_await std::move(read);
    // Both checks are repeated after each wait, because the widget can be destroyed or another
    // load started meanwhile. self comes first, as the generation is read through it.
    if (!self || generation != self->generation_) co_return;
    // A big menu is parsed off the UI thread: the screen is shown meanwhile, the menu follows.
    auto parse = MenuCatalog::sharedAsync(text);
    const std::shared_ptr<const MenuCatalog> catalog = co_await std::move(parse);
    if (!self || generation != self->generation_) co_return;
    self->applyCatalog(catalog);
}

// Null shows an empty menu rather than leaving the old one.
void MenuWidget::setCatalog(std::shared_ptr<const MenuCatalog> catalog)
{
    ++generation_; // a file read still running must not replace it
    applyCatalog(catalog ? std::move(catalog) : MenuCatalog::empty());
}

// current_ and revealed_ are raw pointers into the old catalog, so they change together with
// catalog_. loaded_ is set before showFolder and menuLoaded, so listeners of either signal already
// see a loaded menu; its former value is saved first, since only the first content keeps the
// scroll offset.
void MenuWidget::applyCatalog(std::shared_ptr<const MenuCatalog> catalog)
{
    const bool first = !loaded_;
    catalog_ = std::move(catalog);
    current_ = catalog_->root().get();
    revealed_ = nullptr;
    searchBar_->setTextQuietly(QString());
    PhotoStore::instance().seedFromMenu(*catalog_->root());
    loaded_ = true;
    // The compact sheet builds its menu again: the first content opens where the waiter left it.
    showFolder(current_, first);
    Q_EMIT menuLoaded();
}

void MenuWidget::setStopList(QSet<QString> stopList)
{
    settings_.stopList = std::move(stopList);
    view_->refreshCards();
}

void MenuWidget::setLimitedList(QSet<QString> limitedList, QHash<QString, double> limitQuantities)
{
    settings_.limitedList = std::move(limitedList);
    settings_.limitQuantities = std::move(limitQuantities);
    view_->refreshCards();
}

// Replaces all three collections before a single refresh, so no card is drawn with the new stop
// list and the old limits.
void MenuWidget::setRestrictions(const MenuRestrictions& restrictions)
{
    settings_.stopList = restrictions.stopList;
    settings_.limitedList = restrictions.limitedList;
    settings_.limitQuantities = restrictions.limitQuantities;
    view_->refreshCards();
}

void MenuWidget::setDisabledNomenclatures(QSet<QString> disabled)
{
    settings_.disabledNomenclatures = std::move(disabled);
    view_->refreshCards();
}

// pickDish reads the callback only when it hands the dish over, so a pick still waiting in the
// modifier sheet uses the new one. While onAdd is set, this callback is not called.
void MenuWidget::setOnSelect(std::function<void(const MenuDish&)> onSelect)
{
    settings_.onSelect = std::move(onSelect);
}

void MenuWidget::setOnBackAtRoot(std::function<void()> onBackAtRoot)
{
    settings_.onBackAtRoot = std::move(onBackAtRoot);
}

QString MenuWidget::searchText() const
{
    return searchBar_->text();
}

QLineEdit* MenuWidget::searchField() const
{
    return searchBar_->field();
}

// The pointers belong to the catalog; a caller that keeps them longer should hold sharedCatalog()
// as well.
QList<const MenuItem*> MenuWidget::displayedNodes() const
{
    QList<const MenuItem*> out = view_->folders();
    out.append(view_->dishes());
    return out;
}

// Splits the children into folders and dishes, keeping the menu order within each group. It does
// not change current_; callers set that first, because the breadcrumbs are built from it.
void MenuWidget::showFolder(const MenuItem* folder, bool keepOffset)
{
    QList<const MenuItem*> folders;
    QList<const MenuItem*> dishes;
    for (const auto& child : folder->children)
        (child->isGroup ? folders : dishes).append(child.get());
    view_->setContent(std::move(folders), std::move(dishes), kEmptyFolder, keepOffset);
    refreshBreadcrumbs();
    Q_EMIT displayChanged();
}

// The indices must be positions in flat() of the present catalog. current_ is left alone, so
// clearing the search brings back the folder it was started from.
void MenuWidget::showNodes(const QList<qsizetype>& indices)
{
    QList<const MenuItem*> folders;
    QList<const MenuItem*> dishes;
    const auto& flat = catalog_->flat();
    for (const qsizetype i : indices) {
        const MenuItem* node = flat.at(i).get();
        (node->isGroup ? folders : dishes).append(node);
    }
    view_->setContent(std::move(folders), std::move(dishes), kNothingFound);
    refreshBreadcrumbs();
    Q_EMIT displayChanged();
}

// With the root crumb turned off, the path at the root folder is empty. Whether a search runs is
// read from the search field, so its text has to be set before this call.
void MenuWidget::refreshBreadcrumbs()
{
    QList<const MenuItem*> path = MenuCatalog::pathTo(current_);
    if (!settings_.showRootCrumb && !path.isEmpty()) path.removeFirst();
    crumbs_->setPath(path, isSearching());
}

void MenuWidget::onSearchTextChanged(const QString& text)
{
    revealed_ = nullptr;
    if (text.isEmpty()) {
        showFolder(current_);
        return;
    }
    showNodes(catalog_->search(text));
}

// Ignores null and dishes. The folder must belong to the present catalog, since its raw pointer is
// kept in current_.
void MenuWidget::openFolder(const MenuItem* folder)
{
    if (!folder || !folder->isGroup) return;
    searchBar_->setTextQuietly(QString());
    revealed_ = nullptr;
    current_ = folder;
    showFolder(folder);
}

void MenuWidget::clearSearch(bool goToRoot)
{
    searchBar_->setTextQuietly(QString());
    revealed_ = nullptr;
    if (goToRoot) current_ = catalog_->root().get();
    showFolder(current_);
}

// Takes one step per call. For a search inside a subfolder of the root, the first back clears the
// search, the second opens the root and the third calls the host.
void MenuWidget::navigateBack()
{
    if (isSearching() || revealed_) {
        clearSearch(false);
    } else if (current_->parent()) {
        openFolder(current_->parent());
    } else if (settings_.onBackAtRoot) {
        settings_.onBackAtRoot();
    }
}

// At the root it answers no without calling onBackAtRoot, unlike navigateBack.
bool MenuWidget::handleSystemBack()
{
    if (!isSearching() && !revealed_ && isAtRoot()) return false;
    navigateBack();
    return true;
}

// The code leads to a nomenclature guid and the guid to a dish of this catalog. A code the index
// knows but this menu does not carry gets the same notice as an unknown one.
void MenuWidget::tryBarcode(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty()) return;
    std::shared_ptr<MenuItem> node;
    if (const auto guid = NomenclatureBarcodesStore::instance().lookup(code)) {
        node = catalog_->dishByNomenclature(*guid);
    }
    if (!node) {
        showV2Notice(kBarcodeNotFound);
        return;
    }
    if (settings_.barcodeBehavior == MenuBarcodeBehavior::revealInCatalog) {
        // The code is left in the search field, so the menu counts as searching and a back step or
        // the clear button ends the reveal.
        searchBar_->setTextQuietly(code);
        revealed_ = node.get();
        showNodes({catalog_->indexOf(node.get())});
        showV2Notice(QStringLiteral("Знайдено: %1").arg(node->name));
        return;
    }
    // The name is copied and the widget guarded because the callback runs after the host has added
    // the dish, when this menu may be gone.
    const QString name = node->name;
    QPointer<MenuWidget> self(this);
    selectDish(node, [self, name]() {
        if (!self) return;
        self->clearSearch(true);
        showV2Notice(QStringLiteral("Додано: %1").arg(name));
    });
}

void MenuWidget::selectDish(std::shared_ptr<const MenuItem> node, std::function<void()> onAdded)
{
    if (settings_.browseOnly || !node) return;
    spawn(pickDish(QPointer<MenuWidget>(this), catalog_, std::move(node), std::move(onAdded)),
          QStringLiteral("menu: pick dish"));
}

// All parameters are taken by value so that they live in the coroutine while it waits; references
// could dangle once selectDish returns.
QCoro::Task<> MenuWidget::pickDish(QPointer<MenuWidget> self, std::shared_ptr<const MenuCatalog> catalog,
                                   std::shared_ptr<const MenuItem> node, std::function<void()> onAdded)
{
    // The catalog is held so that the node stays valid while the modifier sheet is open.
    Q_UNUSED(catalog);
    if (!self) co_return;
    MenuDish dish;
    if (self->settings_.selectionBehavior == MenuDishSelectionBehavior::nomenclature ||
        node->nomenclatureModifiers.isEmpty()) {
        dish = node->toMenuDish();
    } else {
        auto sheet = showV2MenuModifierSheet(node);
        const std::optional<MenuDish> chosen = co_await std::move(sheet);
        // A cancelled sheet ends the pick silently: no callback, no signal.
        if (!self || !chosen) co_return;
        dish = *chosen;
    }
    // The host may rebuild the menu while it adds the line: nothing here touches the menu after.
    if (const auto onAdd = self->settings_.onAdd) {
        auto adding = onAdd(dish);
        // Sent before the host has answered, so this signal does not prove that the dish was
        // added; only onAdded does.
        if (self) Q_EMIT self->dishPicked(dish);
        const bool added = co_await std::move(adding);
        if (added && onAdded) onAdded();
        co_return;
    }
    const auto onSelect = self->settings_.onSelect;
    if (onSelect) onSelect(dish);
    if (self) Q_EMIT self->dishPicked(dish);
    // onSelect gives no answer, so the dish counts as added at once.
    if (onAdded) onAdded();
}

// The view hands over a raw pointer; sharedNode turns it into an owning one that can outlast the
// tap. A limited dish can still be picked, while a stop-listed or disabled one ignores the tap.
void MenuWidget::onDishTapped(const MenuItem* node)
{
    const std::shared_ptr<MenuItem> shared = catalog_->sharedNode(node);
    if (!shared) return;
    if (settings_.browseOnly) {
        if (employee_ && employee_->isStrictAdmin()) openPhoto(shared, true);
        return;
    }
    const QString& guid = node->guidNomenclature;
    if (settings_.stopList.contains(guid) || settings_.disabledNomenclatures.contains(guid)) return;
    selectDish(shared);
}

// There is no check of the stop list here, so the photo of a dish that cannot be picked still
// opens.
void MenuWidget::onDishLongPressed(const MenuItem* node)
{
    const std::shared_ptr<MenuItem> shared = catalog_->sharedNode(node);
    if (!shared) return;
    if (settings_.browseOnly) {
        if (employee_ && employee_->isStrictAdmin()) openPhoto(shared, true);
        return;
    }
    openPhoto(shared, false);
}

// Climbs to the nearest Navigator while child trails one step behind, so on arrival child is the
// page holding this menu and can be compared with the current one.
bool MenuWidget::isCurrentRoute() const
{
    const QWidget* child = this;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* navigator = qobject_cast<const Navigator*>(w)) return navigator->currentPage() == child;
        child = w;
    }
    // Outside the navigator (a test, a tool window) the menu counts while its window is shown.
    return window()->isVisible();
}

bool MenuWidget::listeningToScanner() const
{
    if (!isCurrentRoute()) return false;
    // A dialog or sheet over the screen takes the keys, not the menu behind it.
    if (QWidget* host = overlayHost()) {
        const auto overlays = host->findChildren<V2DialogOverlay*>(QString(), Qt::FindDirectChildrenOnly);
        for (const V2DialogOverlay* overlay : overlays) {
            // An overlay that contains this menu, such as the compact sheet, does not silence it;
            // another visible one does.
            if (overlay->isVisible() && !overlay->isAncestorOf(this)) return false;
        }
    }
    return true;
}

void MenuWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    view_->refreshCards();
}

void MenuWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();
}

// The hook stays set for the whole process, so whatever it captures must live until it is replaced
// or reset.
void MenuWidget::setPhotoViewerHook(PhotoViewerHook hook)
{
    photoHook() = std::move(hook);
}

void MenuWidget::resetPhotoViewerHook()
{
    photoHook() = nullptr;
}

} // namespace zarn
