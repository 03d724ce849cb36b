#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"
#include "platform/json.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zarn {

// What the waiter stages for moving: whole lines or part of their quantity, from the order's dish
// lines to the target. Nothing here touches the order itself; the server moves the lines.
class OrderTransferStaging
{
public:
    // Quantities within this of zero count as zero.
    static constexpr double kEpsilon = 1e-9;
    // Staged amounts are the keypad's thousandths; what is left of a line below half of one is
    // nothing, and the line goes whole (ten portions of 0.1 move exactly 1).
    static constexpr double kSnap = 0.0005;

    explicit OrderTransferStaging(const OrderDetails& order);

    // The order's dish lines, in order.
    const QList<OrderDish>& lines() const { return menuDishes_; }
    const OrderDish* dishByGuid(const QString& guidIdentifier) const;

    double staged(const QString& guidIdentifier) const;
    // The line's quantity less what is staged, kept within 0 … quantity.
    double remaining(const OrderDish& line) const;
    bool canSelectSource(const OrderDish& line) const;
    // Nothing left in the source: every line is staged in full.
    bool sourceEmpty() const;
    // {"guidIdentifier", "quantity"} per staged line with a positive quantity, in staging order.
    Json payloadLines() const;
    int pendingLineCount() const;
    double pendingQuantity() const;
    bool hasPending() const { return pendingLineCount() > 0; }
    // Staged entries in the order they were first staged.
    const QList<QPair<QString, double>>& stagedEntries() const { return moved_; }

    // Adds up to the line's remaining, rounded to thousandths; answers what was staged (0 when
    // refused). Staged amounts add up as decimals, and one that leaves less than kSnap of the
    // line becomes the line's quantity.
    double stage(const QString& guidIdentifier, double amount);
    // Takes back up to what is staged; answers what was taken back.
    double unstage(const QString& guidIdentifier, double amount);
    void stageAllPrinted();
    void clearPending();
    void toggleSource(const OrderDish& line);
    void toggleTarget(const QString& guidIdentifier);
    void clearSourceSelection() { selSource_.clear(); }
    void clearTargetSelection() { selTarget_.clear(); }
    // Ticks the lines named, those that can be ticked, in the order given.
    void preselect(const QStringList& guidIdentifiers);

    // Ticked lines, in the order they were ticked.
    const QStringList& sourceSelection() const { return selSource_; }
    const QStringList& targetSelection() const { return selTarget_; }
    bool isSourceSelected(const QString& id) const { return selSource_.contains(id); }
    bool isTargetSelected(const QString& id) const { return selTarget_.contains(id); }
    bool anyPrintedRemaining() const;

private:
    int indexOfStaged(const QString& id) const;

    QList<OrderDish> menuDishes_;
    QList<QPair<QString, double>> moved_;
    QStringList selSource_;
    QStringList selTarget_;
};

// The target picker's answer: a table and, for an existing order, that order; without an order it
// means a new order on the table.
struct TransferTargetSelection
{
    OrderTable table;
    std::optional<OrderDetails> order;
};

namespace transfer {

// An order that lines may be moved into: at that table, not the source, registered (id ≥ 1 with
// a guid), open, not being processed, not deleted, without a precheck.
bool isValidExistingTransferTargetOrder(const OrderDetails& order, qint64 sourceOrderId, int tableNumber);
QList<OrderDetails> validExistingTransferTargetOrders(const QList<OrderDetails>& orders, qint64 sourceOrderId,
                                                      int tableNumber);
// The orders that keep the table occupied: open, unpaid, not deleted.
QList<OrderDetails> occupyingOrders(const QList<OrderDetails>& orders, int tableNumber);
// Occupied tables whose number or name holds the query, by number then name.
QList<OrderTable> visibleTables(const QList<OrderTable>& tables, const QList<OrderDetails>& orders,
                                const QString& query);
// The free table named by a whole-number query, when it has a guid: offered for a new order.
std::optional<OrderTable> newOrderTableFor(const QList<OrderTable>& tables, const QList<OrderDetails>& orders,
                                           const QString& query);
// "Вільний", "1 доступне замовлення", "{n} доступні замовлення" or "Тільки нове замовлення".
QString tableStatus(const QList<OrderDetails>& orders, qint64 sourceOrderId, int tableNumber);

// "r, g, b" as an opaque colour; the fallback for anything else, for components out of 0 … 255
// and for white (all three 250 or more).
QColor parseStripeColor(const QString& text, const QColor& fallback);

// How a failed move is logged and what the waiter reads.
struct FailureReport
{
    QString log;
    QString notice;
};
FailureReport moveFailure(const std::exception& error);

// The source order's table number as shown in the titles.
QString tableNumberText(const OrderDetails& order);

} // namespace transfer

} // namespace zarn
