#pragma once

#include "model/reference_entities.h"
#include "network/excise_bar_service.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace zarn {

class BusyIndicator;
class ScannerWedge;
class StateMessage;
class TitledHeader;
class V2PrimaryButton;
class V2SearchInput;
class V2SecondaryButton;
class V2TextField;

// "/excise-bar": the bar's own work with excise stamps. The bartender picks an open table's order
// and an excise line and records the stamp of the bottle opened for it ("Розкрити"), or cancels an
// opening. The list follows the live channel: a burst of order events reloads it once, a moment
// after the last one.
class ExciseBarScreen : public QWidget
{
    Q_OBJECT

public:
    enum class Content { loading, denied, content };

    // preselectedOrders: the order to select once loaded (the first of them that is there); empty
    // for stand-alone work at the bar.
    explicit ExciseBarScreen(QList<qint64> preselectedOrders = {}, QWidget* parent = nullptr);
    ~ExciseBarScreen() override;

    // The delay between the last order event and the reload it causes.
    static int& reloadDelayMs();

    Content content() const;
    bool isBusy() const { return busy_; }
    // A load runs (the first one behind the spinner, later ones in place).
    bool isLoading() const { return loading_; }
    bool isAccessDenied() const { return accessDenied_; }
    const QList<ExciseBarOrder>& orders() const { return orders_; }
    QList<ExciseBarOrder> visibleOrders() const;
    std::optional<qint64> selectedOrderId() const;
    std::optional<QString> selectedLineId() const;
    QStringList employeeNames() const { return onShift_; }
    std::optional<QString> employeeFilter() const { return employeeFilter_; }
    bool isLandscape() const { return landscape_; }
    // How many loads have finished (successfully or not) since the screen opened.
    int loadsFinished() const { return loadsFinished_; }
    ScannerWedge* wedge() const { return wedge_; }

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    QCoro::Task<> load(quint64 generation);
    QCoro::Task<> loadOnShift();
    QCoro::Task<> openBottle();
    QCoro::Task<> cancelOpening();
    QCoro::Task<> pickEmployee();
    QCoro::Task<> showFailure(QString text);
    void selectOrder(qint64 id);
    void selectLine(const QString& guidIdentifier);
    const ExciseBarOrder* selectedOrder() const;
    const ExciseBarOrderLine* selectedLine() const;
    ExciseBarOrderLine* selectedLineMutable();
    void setBusy(bool busy);
    bool mayAdd() const;
    bool mayCancel() const;
    bool takeScan(const QString& code);
    // The spinner stands for the whole screen only until the first load has ended.
    bool firstLoadRuns() const { return loading_ && loadsFinished_ == 0; }
    void render();
    // The tiles are built anew on every render: the one that had the focus hands it on to its
    // successor (by its name), so the keys keep their way.
    QString focusedTile() const;
    void refocusTile(const QString& name);
    void renderTiles();
    void renderLines();
    void renderPanel();
    void applyOrientation();

    std::shared_ptr<ExciseBarService> transport_;
    std::optional<Employee> employee_;
    QList<qint64> preselected_;
    QList<ExciseBarOrder> orders_;
    std::optional<qint64> selectedOrder_;
    std::optional<QString> selectedLine_;
    QStringList onShift_;
    std::optional<QString> employeeFilter_;
    QString tableFilter_;
    bool loading_ = true;
    bool accessDenied_ = false;
    bool busy_ = false;
    bool landscape_ = true;
    quint64 generation_ = 0;
    int loadsFinished_ = 0;
    QTimer* reloadTimer_ = nullptr;

    TitledHeader* header_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    StateMessage* denied_ = nullptr;
    QWidget* contentPage_ = nullptr;
    QBoxLayout* contentLayout_ = nullptr;
    QWidget* tablesPanel_ = nullptr;
    QBoxLayout* filterRow_ = nullptr;
    V2SecondaryButton* employeeButton_ = nullptr;
    V2SearchInput* tableSearch_ = nullptr;
    QScrollArea* tilesScroll_ = nullptr;
    QWidget* tilesBox_ = nullptr;
    QBoxLayout* tilesLayout_ = nullptr;
    QLabel* nothingFound_ = nullptr;
    QWidget* rightPanel_ = nullptr;
    StateMessage* empty_ = nullptr;
    QScrollArea* linesScroll_ = nullptr;
    QWidget* linesBox_ = nullptr;
    QVBoxLayout* linesLayout_ = nullptr;
    QWidget* panel_ = nullptr;
    QBoxLayout* fieldsRow_ = nullptr;
    V2TextField* bottleField_ = nullptr;
    V2TextField* markField_ = nullptr;
    V2SecondaryButton* cancelButton_ = nullptr;
    V2PrimaryButton* openButton_ = nullptr;
    ScannerWedge* wedge_ = nullptr;
};

} // namespace zarn
