#pragma once

#include "data/data_manager.h"
#include "data/order_merge_summary.h"
#include "data/order_session.h"
#include "data/save_result.h"
#include "model/menu_item.h"
#include "model/order_details.h"
#include "model/reference_entities.h"
#include "network/api_errors.h"
#include "ui/design/v2_theme.h"
#include "ui/order/excise_stamp_hooks.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/order_screen_rules.h"
#include "ui/order/v2_order_action_layout.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace zarn {

class BusyIndicator;
class MenuWidget;
class V2OrderMenuSheet;
struct MenuHostSettings;
struct MenuScrollPosition;
class OrderDishesListWidget;
class TitledHeader;
class V2IconButton;
class V2OrderActions;
class V2OrderCommandBar;
class V2OrderEmptyState;
class V2OrderGuestTabs;
class V2OrderReadOnlyBanner;
class V2OrderTotals;
class OrderCommentRow;

// "/order": the order being edited, as the order session holds it. The lines by guest and course
// beside the menu (or with the menu as a sheet on a small window), the totals and the order's
// commands. Every edit goes through the dish line rules and marks the session dirty, which keeps
// a draft; leaving asks to save, and a crash or quit leaves the draft for the next sign-in.
class OrderScreen : public QWidget
{
    Q_OBJECT

public:
    // argument: the order document the route was opened with.
    explicit OrderScreen(const QVariant& argument = QVariant(), QWidget* parent = nullptr);
    ~OrderScreen() override;

    // ---- State as the screen shows it ----
    bool isChanged() const { return changed_; }
    bool isBusy() const { return busy_; }
    bool isContentShown() const { return contentShown_; }
    bool isExiting() const { return exiting_; }
    bool isClosing() const { return closing_; }
    bool isMenuExpanded() const { return menuExpanded_; }
    int selectedGuest() const { return selectedGuest_; }
    int selectedIndex() const { return selectedIndex_; }
    std::optional<OrderDish> selectedLine() const;
    V2WindowClass windowClass() const { return windowClass_; }
    const std::optional<Employee>& currentEmployee() const { return employee_; }
    const QList<WhiteBlackListItem>& stopList() const { return stopList_; }
    const QList<WhiteBlackListItem>& limitedList() const { return limitedList_; }
    const std::optional<AvailabilityConflictException>& availabilityConflict() const { return availabilityConflict_; }
    QList<V2OrderActionItem> orderActions() const;
    OrderDishesListWidget* lineList() const { return list_; }
    // The menu browser in use: beside the lines, or inside the compact sheet.
    MenuWidget* menu() const;
    // The lines in the order they are shown (indices into the order's dishes).
    QList<qsizetype> displayedLines() const;

    // ---- Operations the menu, the dish actions and the kitchen flows call ----
    // Adds a new line as the line rules say (availability, free price, takeaway, deferral, same dish).
    void _addDish(OrderDish line);
    bool _isReadOnly() const;
    void _showReadOnlyNotice() const;
    QCoro::Task<SaveResult> _saveChanges(bool clearDirtyOnAccepted = false, bool networkOnly = false);
    QCoro::Task<bool> _prepareDeferredAction();
    void _dispatchOrderAction(const QString& id, std::optional<QRect> anchorRect = std::nullopt);
    void _scrollToSelected(double alignment = 0.5);
    // The menu's node for the nomenclature, as a menu dish; nothing when the menu has none.
    std::optional<MenuDish> _menuRefByNomenclature(const QString& guidNomenclature);
    bool _requiresExciseMark(const OrderDish& line);
    bool requiresExciseMarkFor(const QString& guidNomenclature);
    void _onIncrement(int index);
    void _onDecrement(int index);
    void _onRemoveDish(int index);
    void _onDeletePosition(const OrderDish& line);
    QCoro::Task<bool> _repeatExciseAdd(OrderDish line);
    // One stamped unit (x of quantity 1): its stamp and bottle barcode, then added or merged.
    QCoro::Task<bool> _addExciseUnit(OrderDish x);
    QCoro::Task<bool> _ensureExciseMarks();
    void _reduceConflictingQuantity(const AvailabilityConflictException& e);
    void _deleteConflictingPosition(const AvailabilityConflictException& e);
    // The dish actions for the selected line, at the point or anchored at its card.
    void showDishDialog(std::optional<QPoint> anchorPosition = std::nullopt);
    // Selects the line at a position of the displayed list; -1 clears the selection.
    void selectLine(int index, bool redraw = true);
    // Sets changed, marks the session dirty and redraws: every edit ends here.
    void markChanged();

    void printPrechek();
    void _cancelPrecheck();
    void _onNotify();
    void _reprintOncoming();
    void _scheduleDeferredRelease();
    void _sendDeferredToKitchen();
    void _exitWithSavePrompt(bool skipIfUnchanged = false);
    void setMenuExpanded(bool expanded);

Q_SIGNALS:
    // The screen has been drawn anew (tests wait on it).
    void rendered();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OrderDetails* order() const;
    void open();
    void render();
    void applyWindowClass();
    void rebuildFooter();
    void onSessionChanged();
    void reloadRestrictionLists();
    void clearSelection();
    void leaveScreen();
    bool guardEdit() const;
    bool isTopRoute() const;
    bool overlayIsOpen() const;
    void ensureFlatMenu();
    QString currentLineId(int index) const;
    int indexOfLine(const QString& guidIdentifier) const;
    std::optional<QRect> selectedCardRect() const;
    bool canAddAvailableQuantity(const QString& guidNomenclature, double quantity) const;
    QString conflictMessageFor(const OrderDish& line) const;
    QString mergeNoticeText(const OrderMergeSummary& summary) const;
    MenuHostSettings menuSettings(bool inSheet);
    void applyMenuRestrictions();
    void onMenuSheetOpenChanged(bool open);

    // Answers whether the line went into the order (a refusal, a lock or a cancelled dialog: no).
    QCoro::Task<bool> addDishFlow(OrderDish line);
    QCoro::Task<> saveFlow();
    QCoro::Task<> exitFlow(bool skipIfUnchanged);
    QCoro::Task<> discardAndClose();
    QCoro::Task<> deleteEmptyTableFlow();
    QCoro::Task<> showSaveFailureFeedback(SaveResult result);
    QCoro::Task<> showAvailabilityConflict(AvailabilityConflictException conflict);
    QCoro::Task<> resolveServerGoneConflict(GoneOnServer gone, QString text, QString title, QString notice);
    QCoro::Task<> showMergeNotice(OrderMergeSummary summary);
    QCoro::Task<> showPrecheckLockNotice();
    QCoro::Task<> precheckFlow();
    QCoro::Task<std::optional<QHash<QString, double>>> collectPrecheckWeights();
    static QCoro::Task<bool> savePrecheckParametersAndPrint(QPointer<OrderScreen> self, PrintingData request,
                                                            bool separate, std::optional<SourceOfAppeal> source,
                                                            QHash<QString, double> weights,
                                                            std::shared_ptr<bool> queued);
    QCoro::Task<> reprintFlow();
    QCoro::Task<> scheduleReleaseFlow();
    QCoro::Task<> deletePositionFlow(QString guidIdentifier);
    QCoro::Task<> decrementExciseFlow(QString guidIdentifier);
    ExciseMarkValidator stampValidator(std::optional<QString> guidIdentifier) const;
    // The stamps that come off a line left with `quantity`: the waiter picks them when the line
    // holds more stamps than that leaves bottles. Empty when none need to go; nothing when the
    // waiter cancels (or no stamp dialogs are installed).
    QCoro::Task<std::optional<QStringList>> askStampsToTakeOff(QString guidIdentifier, double quantity);
    QCoro::Task<> reduceConflictFlow(AvailabilityConflictException conflict);
    QCoro::Task<> commentFlow();
    QCoro::Task<> guestsFlow();
    QCoro::Task<> tableFlow();
    QCoro::Task<> discountFlow();
    QCoro::Task<> transferFlow();
    QCoro::Task<> categoryFlow(std::optional<QRect> anchorRect);
    QCoro::Task<> sendDeferredFlow();
    // Loads the refusal reasons and lets the waiter pick one; a failed load is logged with logLine
    // (its %1 takes the error) and shown as loadFailure. Nothing when cancelled or failed.
    QCoro::Task<std::optional<RefusalReason>> askRefusalReason(QString title, QString logLine, QString loadFailure);
    QCoro::Task<> cancelPrecheckFlow();
    QCoro::Task<> notifyFlow();
    QCoro::Task<> moreFlow();
    QCoro::Task<> lineQuantityFlow(QString lineId);
    QCoro::Task<> attachmentQuantityFlow(QString lineId, QString attachmentId);

    // ---- Screen state ----
    QVariant argument_;
    DataManager dataManager_;
    int selectedGuest_ = 0;
    int selectedIndex_ = -1;
    QString selectedId_; // the selected line's guidIdentifier: positions move, identities do not
    bool changed_ = false;
    bool busy_ = false;
    bool saving_ = false;
    bool contentShown_ = true;
    bool exiting_ = false;
    bool closing_ = false;
    bool deletedHandled_ = false;
    bool closedHandled_ = false;
    bool conflictOpen_ = false; // a server-gone question waits for the waiter
    bool notifying_ = false;
    bool reprinting_ = false;
    bool menuExpanded_ = false;
    bool opened_ = false;
    bool sessionChangePending_ = false;
    std::optional<Employee> employee_;
    QList<WhiteBlackListItem> stopList_;
    QList<WhiteBlackListItem> limitedList_;
    std::optional<AvailabilityConflictException> availabilityConflict_;
    std::shared_ptr<const MenuCatalog> catalog_; // shared with the menu beside the lines
    QString menuText_;
    bool menuIndexed_ = false;
    std::shared_ptr<MenuScrollPosition> menuScroll_;
    V2WindowClass windowClass_ = V2WindowClass::wide;
    bool layoutBuilt_ = false;

    // ---- Widgets ----
    QStackedLayout* pages_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* idlePage_ = nullptr;
    TitledHeader* header_ = nullptr;
    V2IconButton* more_ = nullptr;
    V2OrderReadOnlyBanner* banner_ = nullptr;
    V2OrderGuestTabs* guestTabs_ = nullptr;
    QWidget* body_ = nullptr;
    QHBoxLayout* bodyRow_ = nullptr;
    QWidget* orderColumn_ = nullptr;
    OrderCommentRow* comment_ = nullptr;
    QStackedLayout* linesStack_ = nullptr;
    OrderDishesListWidget* list_ = nullptr;
    V2OrderEmptyState* emptyState_ = nullptr;
    V2OrderTotals* totals_ = nullptr;
    MenuWidget* menuPane_ = nullptr;        // the menu beside the lines (desktop and wide)
    V2OrderMenuSheet* menuSheet_ = nullptr; // the menu as a sheet over the lines (compact)
    QVBoxLayout* page_ = nullptr;
    V2OrderCommandBar* commandBar_ = nullptr;
    V2OrderActions* footer_ = nullptr;
};

} // namespace zarn
