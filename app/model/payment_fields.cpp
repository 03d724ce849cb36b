/*
 * Moves the payment block of an order between JSON and the optional members of PaymentFields.
 * readPaymentFields sets the members from their keys and writePaymentFields puts the same keys
 * back, so the two lists have to stay in step: a field added to only one of them would be lost on
 * a round trip. Amounts pass through money::checkedAmount on the way in and are written as they
 * stand on the way out.
 */
#include "model/payment_fields.h"

#include "model/money.h"

namespace zarn {

// Reads from the same object as the record that owns these fields: the payment keys lie beside the
// order's own keys, not in a nested object.
void PaymentFields::readPaymentFields(const Json& json)
{
    paidAt = json::maybeString(json, "paidAt");
    paymentType = json::maybeString(json, "paymentType");
    paymentTypeGuid = json::maybeString(json, "paymentTypeGuid");
    paymentTypeName = json::maybeString(json, "paymentTypeName");
    // A receiptId of 15.9 is kept as 15.
    receiptId = json::maybeTruncatedInt(json, "receiptId");
    receiptGuid = json::maybeString(json, "receiptGuid");
    receiptNumber = json::maybeString(json, "receiptNumber");
    receiptNumberKkm = json::maybeString(json, "receiptNumberKkm");
    shiftNumberKkm = json::maybeString(json, "shiftNumberKkm");
    paymentOperationType = json::maybeString(json, "paymentOperationType");
    // The key is named twice, once for the lookup and once as the label handed to checkedAmount,
    // so a renamed key must change in both places.
    paymentSumDocument = money::checkedAmount(json::maybeNumber(json, "paymentSumDocument"), "paymentSumDocument");
    paymentSumWithoutDiscounts =
        money::checkedAmount(json::maybeNumber(json, "paymentSumWithoutDiscounts"), "paymentSumWithoutDiscounts");
    paymentDiscountAmount =
        money::checkedAmount(json::maybeNumber(json, "paymentDiscountAmount"), "paymentDiscountAmount");
    paymentMarkupAmount = money::checkedAmount(json::maybeNumber(json, "paymentMarkupAmount"), "paymentMarkupAmount");
    certificateAmount = money::checkedAmount(json::maybeNumber(json, "certificateAmount"), "certificateAmount");
    paidAmount = money::checkedAmount(json::maybeNumber(json, "paidAmount"), "paidAmount");
    isPrintedOnKkm = json::maybeBool(json, "isPrintedOnKkm");
    isPrepayment = json::maybeBool(json, "isPrepayment");
    prepaymentSum = money::checkedAmount(json::maybeNumber(json, "prepaymentSum"), "prepaymentSum");
}

// The target must be an object or still null, because setting a text key on an array throws. A key
// that is already there is overwritten.
void PaymentFields::writePaymentFields(Json& json) const
{
    // Each key is set even when its value is empty, so the set of keys does not depend on the
    // data.
    json["paidAt"] = json::orNull(paidAt);
    json["paymentType"] = json::orNull(paymentType);
    json["paymentTypeGuid"] = json::orNull(paymentTypeGuid);
    json["paymentTypeName"] = json::orNull(paymentTypeName);
    json["receiptId"] = json::orNull(receiptId);
    json["receiptGuid"] = json::orNull(receiptGuid);
    json["receiptNumber"] = json::orNull(receiptNumber);
    json["receiptNumberKkm"] = json::orNull(receiptNumberKkm);
    json["shiftNumberKkm"] = json::orNull(shiftNumberKkm);
    json["paymentOperationType"] = json::orNull(paymentOperationType);
    json["paymentSumDocument"] = json::orNull(paymentSumDocument);
    json["paymentSumWithoutDiscounts"] = json::orNull(paymentSumWithoutDiscounts);
    json["paymentDiscountAmount"] = json::orNull(paymentDiscountAmount);
    json["paymentMarkupAmount"] = json::orNull(paymentMarkupAmount);
    json["certificateAmount"] = json::orNull(certificateAmount);
    json["paidAmount"] = json::orNull(paidAmount);
    json["isPrintedOnKkm"] = json::orNull(isPrintedOnKkm);
    json["isPrepayment"] = json::orNull(isPrepayment);
    json["prepaymentSum"] = json::orNull(prepaymentSum);
}

}  // namespace zarn
