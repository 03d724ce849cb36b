#pragma once

#include "model/menu_item.h"
#include "model/reference_entities.h"
#include "ui/order/menu_catalog.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace zarn {

class MenuBarcodeScanner;
class MenuBreadcrumbs;
class MenuCatalogView;
class MenuSearchBar;

// Where the catalog was scrolled to. The compact sheet of the order screen holds one, so the menu
// built again inside it opens where the waiter left it.
struct MenuScrollPosition
{
    int offset = 0;
};

// What a host decides about its menu browser.
struct MenuHostSettings
{
    // No dish can be picked and no hardware scanner is listened to.
    bool browseOnly = false;
    // Receives the picked dish (with the chosen modifiers).
    std::function<void(const MenuDish&)> onSelect;
    // Used instead of onSelect when given: takes the picked dish and answers, once it is settled,
    // whether the host added it (a refusal, a lock or a dialog closed without an answer add
    // nothing). A scanned dish is reported added only on its yes.
    std::function<QCoro::Task<bool>(MenuDish)> onAdd;
    // guidNomenclatures of stop-listed goods.
    QSet<QString> stopList;
    // guidNomenclatures with a limited quantity.
    QSet<QString> limitedList;
    // guidNomenclature → the quantity still available (shown as "≤ {quantity}").
    QHash<QString, double> limitQuantities;
    // Given only when the menu lives in the compact sheet.
    std::shared_ptr<MenuScrollPosition> scrollPositionHolder;
    // A back step at the root folder (leave the screen, close the sheet, the exit prompt).
    std::function<void()> onBackAtRoot;
    // The breadcrumbs start with the root "Меню".
    bool showRootCrumb = true;
    MenuBarcodeBehavior barcodeBehavior = MenuBarcodeBehavior::addToOrder;
    MenuDishSelectionBehavior selectionBehavior = MenuDishSelectionBehavior::order;
    // Dish cards drawn at 52 % opacity that cannot be picked.
    QSet<QString> disabledNomenclatures;
};

// The stop list, the limited list and (when asked) the limited quantities, as a host hands them.
struct MenuRestrictions
{
    QSet<QString> stopList;
    QSet<QString> limitedList;
    QHash<QString, double> limitQuantities;

    static MenuRestrictions from(const QList<WhiteBlackListItem>& stopList,
                                 const QList<WhiteBlackListItem>& limitedList, bool withQuantities);
};

namespace menu_format {
// "{price} ₴" with two decimals, rounded to whole kopecks.
QString price(double amount);
// A whole number without decimals, else up to three decimals without trailing zeros.
QString limitQuantity(double quantity);
// Columns of folder cards (width ÷ 180, 2 … 5) and of dish cards (width ÷ 164, 2 … 6).
int folderColumns(int width);
int dishColumns(int width);
// A dish card: its photo at aspect 1.6 above 66 of text.
int dishCardHeight(int cardWidth);
} // namespace menu_format

// The menu browser: the menu tree as folder and dish cards with breadcrumbs, a name search,
// barcode entry (typed, or from a hardware scanner that types like a keyboard) and the marks of
// the stop list and of limited quantities. Picking a dish hands a MenuDish to the host, after
// asking for modifiers when the dish has any. Serves the order screen, the stand-alone menu screen
// and the restriction lists.
//
// Only the cards that can be seen exist: the catalog reuses a small set of card widgets as it
// scrolls, so a folder or a search of thousands of dishes costs what one screenful does.
class MenuWidget : public QWidget
{
    Q_OBJECT

public:
    // Reads the menu file (MenuStore) itself.
    explicit MenuWidget(MenuHostSettings settings, QWidget* parent = nullptr);
    // Shows this catalog (the order screen's own) instead of reading the file.
    MenuWidget(MenuHostSettings settings, std::shared_ptr<const MenuCatalog> catalog, QWidget* parent = nullptr);
    ~MenuWidget() override;

    const MenuHostSettings& settings() const { return settings_; }
    void setStopList(QSet<QString> stopList);
    void setLimitedList(QSet<QString> limitedList, QHash<QString, double> limitQuantities);
    void setRestrictions(const MenuRestrictions& restrictions);
    void setDisabledNomenclatures(QSet<QString> disabled);
    void setOnSelect(std::function<void(const MenuDish&)> onSelect);
    void setOnBackAtRoot(std::function<void()> onBackAtRoot);

    // Fresh state on another menu: the root opened, the search cleared.
    void setCatalog(std::shared_ptr<const MenuCatalog> catalog);
    // Reads the menu file again and starts afresh.
    void reload();
    bool isLoaded() const { return loaded_; }

    const MenuCatalog& catalog() const { return *catalog_; }
    std::shared_ptr<const MenuCatalog> sharedCatalog() const { return catalog_; }
    const MenuItem* currentFolder() const { return current_; }
    bool isAtRoot() const { return current_ == catalog_->root().get(); }
    QString searchText() const;
    bool isSearching() const { return !searchText().isEmpty(); }
    // One node shown because a barcode revealed it.
    bool isRevealing() const { return revealed_ != nullptr; }
    // What the catalog shows now, folders first (the current folder's children, the search
    // results or the revealed dish).
    QList<const MenuItem*> displayedNodes() const;
    std::optional<Employee> currentEmployee() const { return employee_; }

    // Picks a dish: nothing in browse-only mode; asks for modifiers unless the selection is by
    // nomenclature or the dish has none; then hands the dish to on add (or on select) and calls
    // onAdded once the host has added it.
    void selectDish(std::shared_ptr<const MenuItem> node, std::function<void()> onAdded = {});
    // Looks the code up in the barcode index; reveals or picks the dish, or tells it is unknown.
    void tryBarcode(const QString& text);
    // Clears the search, else opens the parent folder, else runs the host's on back at root.
    void navigateBack();
    void openFolder(const MenuItem* folder);
    void clearSearch(bool goToRoot = false);
    // A system back request: runs navigateBack and answers yes, unless no search runs and the
    // root is open; then it answers no and the host's screen decides.
    bool handleSystemBack();

    QLineEdit* searchField() const;
    // Null in browse-only mode.
    MenuBarcodeScanner* scanner() const { return scanner_; }

    // What a long press or a secondary click on a dish card opens: the dish photo viewer (view
    // only) or, with editor set, the photo editor of an administrator. The default is a read-only
    // view of the photo; the dish photo screen replaces it.
    using PhotoViewerHook = std::function<void(std::shared_ptr<const MenuItem> node, bool editor)>;
    static void setPhotoViewerHook(PhotoViewerHook hook);
    static void resetPhotoViewerHook();

Q_SIGNALS:
    // The menu is loaded and the root shown.
    void menuLoaded();
    // What the catalog shows has changed (folder, search, reveal, marks).
    void displayChanged();
    // A dish went to on select.
    void dishPicked(const MenuDish& dish);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildUi();
    void start();
    static QCoro::Task<> loadMenu(QPointer<MenuWidget> self, quint64 generation);
    static QCoro::Task<> pickDish(QPointer<MenuWidget> self, std::shared_ptr<const MenuCatalog> catalog,
                                  std::shared_ptr<const MenuItem> node, std::function<void()> onAdded);
    void applyCatalog(std::shared_ptr<const MenuCatalog> catalog);
    void onSearchTextChanged(const QString& text);
    void showFolder(const MenuItem* folder, bool keepOffset = false);
    void showNodes(const QList<qsizetype>& indices);
    void refreshBreadcrumbs();
    void onDishTapped(const MenuItem* node);
    void onDishLongPressed(const MenuItem* node);
    bool listeningToScanner() const;
    bool isCurrentRoute() const;
    void readEmployee();

    MenuHostSettings settings_;
    std::shared_ptr<const MenuCatalog> catalog_;
    const MenuItem* current_ = nullptr;
    const MenuItem* revealed_ = nullptr;
    bool loaded_ = false;
    quint64 generation_ = 0;
    std::optional<Employee> employee_;

    MenuSearchBar* searchBar_ = nullptr;
    MenuBreadcrumbs* crumbs_ = nullptr;
    MenuCatalogView* view_ = nullptr;
    MenuBarcodeScanner* scanner_ = nullptr;
};

} // namespace zarn
