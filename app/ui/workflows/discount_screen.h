#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QGridLayout;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zarn {

class StateMessage;
class TitledHeader;

// Whether the order screen lists "Знижки / Націнки": a registered order that is not read-only, for
// an administrator or an employee allowed manual discounts.
bool discountActionAvailable(const OrderDetails& order, bool readOnly, const std::optional<Employee>& employee);
// The order screen's "discount" action: with unsaved changes it asks to save first, otherwise it
// opens the screen over the order session's order.
QCoro::Task<> openDiscountScreen(bool hasUnsavedChanges);

// The discounts, markups and service percent of the order session's order. Every change is a
// command to the back office; an order it takes for later processing reads "обробляється" until
// the live channel brings the result.
class DiscountScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DiscountScreen(QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool hasLoadError() const { return loadError_; }
    const QList<DiscountMarkupType>& types() const { return types_; }
    const QList<RefusalReason>& reasons() const { return reasons_; }
    // Commands sent and not yet answered.
    int commandsRunning() const { return running_; }

Q_SIGNALS:
    void loaded();
    void commandFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Command;

    QCoro::Task<> load();
    QCoro::Task<> run(Command command, QString successText, bool closeAfter);
    QCoro::Task<> applyType(DiscountMarkupType type);
    QCoro::Task<> changeServicePercent();
    void leave();
    void render();
    void renderContent(const OrderDetails& order);
    QWidget* typeGrid(const QList<DiscountMarkupType>& types, const OrderDetails& order);
    int columns() const;

    std::optional<Employee> employee_;
    bool loading_ = true;
    bool loadError_ = false;
    QList<DiscountMarkupType> types_;
    QList<RefusalReason> reasons_;
    int running_ = 0;
    int lastColumns_ = 0;

    TitledHeader* header_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    StateMessage* error_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace zarn
