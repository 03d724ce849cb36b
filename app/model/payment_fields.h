#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

namespace zarn {

// The payment facts of a completed order, shared by the order document, the order list item and
// the server's two order records. Kept as a base so that the fields keep their own names.
struct PaymentFields
{
    std::optional<QString> paidAt;
    std::optional<QString> paymentType;
    std::optional<QString> paymentTypeGuid;
    std::optional<QString> paymentTypeName;
    std::optional<qint64> receiptId;
    std::optional<QString> receiptGuid;
    std::optional<QString> receiptNumber;
    std::optional<QString> receiptNumberKkm;
    std::optional<QString> shiftNumberKkm;
    std::optional<QString> paymentOperationType;
    std::optional<double> paymentSumDocument;
    std::optional<double> paymentSumWithoutDiscounts;
    std::optional<double> paymentDiscountAmount;
    std::optional<double> paymentMarkupAmount;
    std::optional<double> certificateAmount;
    std::optional<double> paidAmount;
    std::optional<bool> isPrintedOnKkm;
    std::optional<bool> isPrepayment;
    std::optional<double> prepaymentSum;

    // Amounts accept any JSON number; receiptId is truncated to an integer.
    void readPaymentFields(const Json& json);
    // Appends the keys from paidAt to prepaymentSum, in this order.
    void writePaymentFields(Json& json) const;

    bool operator==(const PaymentFields&) const = default;
};

}  // namespace zarn
