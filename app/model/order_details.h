#pragma once

#include "model/menu_item.h"
#include "model/order.h"
#include "model/payment_fields.h"
#include "model/reference_entities.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace zarn {

// One line of an order, or one of its attachments: a modifier or condition is an OrderDish of
// another kind and uses only the fields up to `measure` plus `submittedAt` and `readyAt`.
struct OrderDish
{
    DishKind kind = DishKind::dish;
    QString name;
    QString guid;
    QString guidNomenclature;
    QString guidIdentifier;
    std::optional<QString> guidOwner;
    double quantity = 0;
    double price = 0;
    double sum = 0;
    double orderOfSubmission = 0;
    int clientsNumber = 0;
    bool takeaway = false;
    QString comment;
    bool cashReceiptPrinted = false;
    bool printed = false;
    std::vector<OrderDish> modifiers;
    std::vector<OrderDish> conditions;
    std::vector<OrderDish> availableModifiers;
    std::vector<OrderDish> availableConditions;
    bool isPiece = false;
    bool isSpecified = false;
    bool isWeight = false;
    QString measure;
    bool allowModifierConditionCommentChanges = false;
    bool isSaved = true;
    std::optional<QString> submittedAt;
    std::optional<QString> readyAt;
    std::optional<QString> barcode;

    // "TYPE_MENU", "TYPE_MODIFIER" or "TYPE_CONDITION".
    QString nomenclatureType() const { return nomenclatureTypeOf(kind); }
    bool isModifier() const { return kind == DishKind::modifier; }
    bool isCondition() const { return kind == DishKind::condition; }

    // Reads the element as the given kind, whatever its own nomenclatureType says.
    static OrderDish fromJson(const Json& json, DishKind kind = DishKind::dish);
    Json toJson() const;
    QString toString() const;

    // A new, unsaved line for one guest.
    static OrderDish fromMenuDish(const MenuDish& menuDish, int guestNumber);
    // A deep copy with a new line identity; the attachments are re-owned by it.
    OrderDish copy() const;

    bool operator==(const OrderDish&) const = default;
};

using OrderDishModifier = OrderDish;
using OrderDishCondition = OrderDish;

struct OrderDiscount
{
    QString discountMarkupTypeGuid;
    bool isManual = false;
    bool isAutomatic = false;
    double sumDiscount = 0;
    double sumMarkup = 0;

    static OrderDiscount fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const OrderDiscount&) const = default;
};

struct OrderExciseMark
{
    QString markIdentifier; // guidIdentifier of the line the stamp belongs to
    QString barcode;

    static OrderExciseMark fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const OrderExciseMark&) const = default;
};

// One guest check as the terminal holds it.
struct OrderDetails : PaymentFields
{
    qint64 id = -1;
    QString number = QStringLiteral("number");
    QString guid;
    std::optional<QString> guidClient;
    QString createdDate;
    double sum = 0;
    std::optional<QString> comment;
    bool isComplete = false;
    std::optional<bool> isPrinted;
    std::optional<bool> changed;
    int numberOfClients = -1;
    std::optional<Employee> employee;
    OrderTable table;
    std::optional<QString> fullTableNumber;
    std::optional<OrderCategory> orderCategory;
    std::optional<GuestCategory> guestCategory;
    QList<OrderDish> dishes;
    QList<OrderExciseMark> orderExciseMarks;
    QList<OrderDiscount> orderDiscounts;
    bool manualDiscountControl = false;
    double servicePercent = 0;
    double serviceFee = 0;
    double amountDiscountDocument = 0;
    double amountMarkupDocument = 0;
    QString backgroundColor = QStringLiteral("255, 255, 255");
    std::optional<qint64> version;
    std::optional<bool> syncPending;
    std::optional<QString> pendingMutationId;
    std::optional<QString> lastActivityAt;
    bool markForDeletion = false;
    // paidAt .. prepaymentSum come from PaymentFields.
    std::optional<SourceOfAppeal> sourceOfAppeal;
    bool isSeparateChecks = false;

    // A new order the server does not know yet: id -1, one fresh UUID as guid and guidClient,
    // no guests or table chosen, created now (local time, ISO 8601).
    static OrderDetails createNew();

    static OrderDetails fromJson(const Json& json);
    Json toJson() const;
    static OrderDetails fromJsonString(const QString& text);
    QString toJsonString() const;
    QString toString() const { return toJsonString(); }

    // The order list item of this document.
    Order toOrder() const;
    // New lines are held back while the order is of a deferred category and nothing is sent or coursed.
    bool autoDeferNewLines() const;
    // guidClient when not empty, else guid.
    QString identityKey() const;

    bool operator==(const OrderDetails&) const = default;
};

// Two orders are the same when both client identifiers are non-empty and equal; failing that,
// when both server identifiers are non-empty and equal.
bool sameOrderIdentity(const std::optional<QString>& guidClientA, const std::optional<QString>& guidA,
                       const std::optional<QString>& guidClientB, const std::optional<QString>& guidB);
bool sameOrderIdentity(const OrderDetails& a, const OrderDetails& b);

}  // namespace zarn
