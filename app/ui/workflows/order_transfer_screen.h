#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"
#include "ui/workflows/transfer_rules.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace zarn {

class TitledHeader;
class V2PrimaryButton;
class V2SecondaryButton;

namespace workflow {
class BusyLayer;
}

// Whether the order screen offers "Перенесення в інший стіл": an administrator allowed to move
// order lines, on an order that is not read-only.
bool canMoveOrderPositions(bool readOnly, const std::optional<Employee>& employee);
// Whether an emptied source order may be offered for deletion after a move.
bool mayOfferSourceDeletion(const std::optional<Employee>& employee);
// "Змінити кількість гостей в оригіналі?": true, false, or nothing when dismissed.
QCoro::Task<std::optional<bool>> showV2TransferSourceGuestsConfirm();
// The order screen's "transfer" action: a new order or one with unsaved changes is refused with a
// word to the waiter; otherwise the transfer screen opens over the order. Answers whether lines
// were moved (the order screen does not need it: the moved lines come back through the server).
QCoro::Task<bool> openOrderTransfer(OrderDetails order, bool hasUnsavedChanges);

// Moves printed dish lines, whole or in part, to another table: into one of its open orders or a
// new order there. The waiter stages what goes where; one request to the back office does the move.
class OrderTransferScreen : public QWidget
{
    Q_OBJECT

public:
    OrderTransferScreen(OrderDetails order, bool offerSourceDeletion, QWidget* parent = nullptr);

    const OrderTransferStaging& staging() const { return staging_; }
    bool isBusy() const { return busy_; }
    std::optional<OrderTable> targetTable() const { return targetTable_; }
    std::optional<OrderDetails> targetOrder() const { return targetOrder_; }
    std::optional<bool> targetIsNew() const { return targetIsNew_; }
    std::optional<int> targetGuests() const { return targetGuests_; }
    // The pause before the deletion of an emptied source is sent again while the move is applied.
    static int& deletionRetryMs();

Q_SIGNALS:
    // A step that waited for the server or the waiter has ended (tests wait on it).
    void settled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> pickTarget();
    QCoro::Task<> moveDown();
    QCoro::Task<> moveUp();
    QCoro::Task<> commit();
    QCoro::Task<> offerSourceDeletion();
    void setBusy(bool busy);
    void leave(bool moved);
    void render();
    QString targetSelectorText() const;
    QString targetPanelTitle() const;
    QByteArray previewOf(const OrderDish& line) const;

    OrderDetails order_;
    bool offerDeletion_;
    OrderTransferStaging staging_;
    std::optional<OrderTable> targetTable_;
    std::optional<OrderDetails> targetOrder_;
    std::optional<bool> targetIsNew_;
    std::optional<int> targetGuests_;
    bool busy_ = false;

    TitledHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    V2SecondaryButton* cancel_ = nullptr;
    V2PrimaryButton* commit_ = nullptr;
    workflow::BusyLayer* busyLayer_ = nullptr;
};

} // namespace zarn
