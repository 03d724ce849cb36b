#pragma once

#include "sim_json.h"

#include <QList>
#include <QString>

namespace zarn::sim {

// A way of paying as the back office records it on a paid order.
struct SimPaymentType
{
    QString code; // "paymentType": CASH, CARD, CASHLESS
    QString guid; // "paymentTypeGuid"
    QString name; // "paymentTypeName"
};

// The restaurant's payment types. Their guids are fixed, so that every order paid the same way
// carries the same paymentTypeGuid, as in the real back office.
const QList<SimPaymentType>& demoPaymentTypes();

// The payment type a close asks for: "paymentTypeGuid" and "paymentTypeName" as given (either may
// be "" to stand for a payment the back office did not name), else the demo type of "paymentType"
// (cash when absent). An unknown code is a 400.
SimPaymentType paymentTypeFor(const Json& body);

} // namespace zarn::sim
