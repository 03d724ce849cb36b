/*
 * Holds the fixed table of payment types and resolves the payment fields of a request body against
 * it. The code picks a table entry as the starting point, then a guid and a name from the body
 * each override it separately.
 */
#include "sim_payment_types.h"

namespace zarn::sim {

const QList<SimPaymentType>& demoPaymentTypes()
{
    static const QList<SimPaymentType> types = {
        {QStringLiteral("CASH"), QStringLiteral("5b0c1e52-8f0a-4c55-9d21-1c3f0d6a7e01"), QStringLiteral("Готівка")},
        {QStringLiteral("CARD"), QStringLiteral("9e4a7d13-2b6c-4f8e-a0d5-6b7c8d9e0f02"),
         QStringLiteral("Платіжна картка")},
        {QStringLiteral("CASHLESS"), QStringLiteral("c3d2e1f0-7a6b-4c5d-8e9f-0a1b2c3d4e03"),
         QStringLiteral("Безготівковий розрахунок")}};
    return types;
}

SimPaymentType paymentTypeFor(const Json& body)
{
    const QString code = body::optionalString(body, "paymentType", QStringLiteral("CASH")).trimmed().toUpper();
    SimPaymentType type;
    bool known = false;
    for (const SimPaymentType& candidate : demoPaymentTypes()) {
        if (candidate.code == code) {
            type = candidate;
            known = true;
        }
    }
    const bool custom = body.contains("paymentTypeGuid") || body.contains("paymentTypeName");
    if (!known && !custom) {
        badRequest(QStringLiteral("UNKNOWN_PAYMENT_TYPE"), QStringLiteral("no payment type %1").arg(code));
    }
    // An unlisted code gets this far only with a custom guid or name, so " bonus " plus a
    // paymentTypeName yields BONUS, that name and an empty guid.
    type.code = code;
    if (body.contains("paymentTypeGuid")) type.guid = body::optionalString(body, "paymentTypeGuid");
    if (body.contains("paymentTypeName")) type.name = body::optionalString(body, "paymentTypeName");
    return type;
}

} // namespace zarn::sim
