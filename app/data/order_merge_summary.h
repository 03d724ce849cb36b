#pragma once

#include "model/order_details.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// What a merge of the server's version into the waiter's order changed in the order the waiter
// sees: the lines that came or went, the quantities that moved, and the order fields that changed,
// with who made the change when the live channel said so.
struct OrderMergeSummary
{
    struct Line
    {
        QString name;
        double quantity = 0;
        bool operator==(const Line&) const = default;
    };
    struct QuantityChange
    {
        QString name;
        double before = 0;
        double after = 0;
        bool operator==(const QuantityChange&) const = default;
    };

    QList<Line> added;
    QList<Line> removed;
    QList<QuantityChange> quantities;
    std::optional<std::pair<QString, QString>> comment; // before, after
    std::optional<std::pair<int, int>> guests; // before, after
    std::optional<std::pair<int, int>> table;  // table numbers before, after
    QStringList initiators;                    // as the live channel named them, each once

    bool isEmpty() const;
    // Folds a later merge into this one (two merges before the waiter was told).
    void append(const OrderMergeSummary& later);

    bool operator==(const OrderMergeSummary&) const = default;
};

// Lines are matched by guidIdentifier; modifiers and conditions travel with their lines.
OrderMergeSummary summarizeOrderMerge(const OrderDetails& before, const OrderDetails& after);

} // namespace zarn
