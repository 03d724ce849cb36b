#pragma once

#include "ui/workflows/transfer_rules.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;

namespace zarn {

class V2SearchInput;

// Where the lines go: an occupied table and one of its orders, or a new order on a table (an
// occupied one, or a free one typed by number). A dialog on a desktop window, a sheet on a compact
// one. Nothing when closed. A test may answer {"table": number} or {"table": number, "orderId": id}.
QCoro::Task<std::optional<TransferTargetSelection>>
showV2TransferTargetPicker(QList<OrderDetails> orders, qint64 sourceOrderId, QList<OrderTable> tables);

// The picker's two steps: the tables, then the orders of the table tapped.
class TransferTargetPickerView : public QWidget
{
    Q_OBJECT

public:
    TransferTargetPickerView(QList<OrderDetails> orders, qint64 sourceOrderId, QList<OrderTable> tables,
                             bool dialogForm, int height,
                             std::shared_ptr<std::optional<TransferTargetSelection>> result, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The table whose orders are shown; nothing on the table step.
    std::optional<int> orderStepTable() const { return orderStep_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTables();
    void showOrders(const OrderTable& table);
    void finish(const OrderTable& table, const std::optional<OrderDetails>& order);
    void layoutGrid(QGridLayout* grid, const QList<QWidget*>& tiles);
    int columns() const;

    QList<OrderDetails> orders_;
    qint64 sourceId_;
    QList<OrderTable> tables_;
    bool dialogForm_;
    int height_;
    std::shared_ptr<std::optional<TransferTargetSelection>> result_;
    std::optional<int> orderStep_;

    QStackedLayout* steps_ = nullptr;
    V2SearchInput* search_ = nullptr;
    QScrollArea* tableScroll_ = nullptr;
    QWidget* tableGridBox_ = nullptr;
    QGridLayout* tableGrid_ = nullptr;
    QLabel* tableMessage_ = nullptr;
    QList<QWidget*> tableTiles_;
    QLabel* orderTitle_ = nullptr;
    QWidget* orderGridBox_ = nullptr;
    QGridLayout* orderGrid_ = nullptr;
    QList<QWidget*> orderTiles_;
};

} // namespace zarn
