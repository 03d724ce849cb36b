#pragma once

#include "model/order.h"
#include "model/order_details.h"
#include "model/payment_fields.h"
#include "model/product_characteristics.h"
#include "model/reference_entities.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// The server's records that mirror reference entities have exactly their fields, keys and
// reading rules, so they are the same types; converting between them is a plain copy.
using EmployeeApi = Employee;
using OrderTableApi = OrderTable;
using OrderCategoryApi = OrderCategory;
using GuestCategoryApi = GuestCategory;
using SourceOfAppealApi = SourceOfAppeal;

struct NomenclatureDTO
{
    qint64 id = 0;
    QString name;
    QString guid;
    ProductCharacteristicsDTO productCharacteristicsDTO;

    static NomenclatureDTO fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const NomenclatureDTO&) const = default;
};

// One line of the server's flat list of an order's lines: dishes, modifiers and conditions side
// by side, tied together by guidOwner.
struct OrderNomenclatureApi
{
    QString name;
    QString guid;
    QString guidNomenclature;
    QString guidIdentifier;
    std::optional<QString> guidOwner;
    QString nomenclatureType;
    double quantity = 0;
    double price = 0;
    double sum = 0;
    double orderOfSubmission = 1;
    int clientsNumber = 0;
    bool takeaway = false;
    QString comment;
    bool cashReceiptPrinted = false;
    bool printed = false;
    std::optional<NomenclatureDTO> nomenclatureDTO; // read only
    std::optional<QString> submittedAt;
    std::optional<QString> readyAt;
    std::optional<QString> barcode;

    static OrderNomenclatureApi fromJson(const Json& json);
    Json toJson() const;
    // "OrderNomenclature: {name: …, guestNum: …, modifiers: […]}", for the event log.
    QString toString() const;

    OrderDish toOrderDish() const;
    OrderDish toOrderDishModifier() const;
    OrderDish toOrderDishCondition() const;
    static OrderNomenclatureApi fromOrderDish(const OrderDish& line);

    bool operator==(const OrderNomenclatureApi&) const = default;
};

// The server's order record: the body of create and update, and the answer to reading one order.
struct OrderDetailsApi : PaymentFields
{
    qint64 id = 0;
    QString number;
    std::optional<QString> guid;
    std::optional<QString> guidClient;
    QString createdDate;
    double sum = 0;
    std::optional<QString> comment;
    bool isComplete = false;
    bool isPrinted = false;
    std::optional<bool> changed;
    int numberOfClients = 0;
    std::optional<EmployeeApi> employee;
    OrderTableApi table;
    std::optional<QString> fullTableNumber;
    std::optional<OrderCategoryApi> documentCategory;
    std::optional<GuestCategoryApi> categoryOfGuest;
    double amountDiscountDocument = 0;
    double amountMarkupDocument = 0;
    QString backgroundColor = QStringLiteral("255, 255, 255");
    std::optional<qint64> version;
    std::optional<bool> syncPending;
    std::optional<SourceOfAppealApi> sourceOfAppealDTO;
    bool isSeparateChecks = false;
    QList<OrderNomenclatureApi> orderNomenclature;
    QList<OrderExciseMark> orderExciseMarks;
    QList<OrderDiscount> orderDiscounts; // read, never sent
    bool manualDiscountControl = false;  // read, never sent
    double servicePercent = 0;
    double serviceFee = 0;
    bool markForDeletion = false;          // read, never sent
    std::optional<QString> lastActivityAt; // read, never sent

    static OrderDetailsApi fromJson(const Json& json);
    Json toJson() const;
    // "orderDetails {orderNomenclature: […]}", for the event log.
    QString toString() const;

    OrderDetails toOrderDetails() const;
    static OrderDetailsApi fromOrderDetails(const OrderDetails& orderDetails);

    bool operator==(const OrderDetailsApi&) const = default;
};

// The server's order list record.
struct OrderApi : PaymentFields
{
    qint64 id = 0;
    std::optional<QString> number;
    std::optional<QString> guid;
    std::optional<QString> comment;
    std::optional<QString> fullTableNumber;
    std::optional<QString> backgroundColor;
    std::optional<QString> guidClient;
    QString createdDate; // with blanks where the server wrote "T"
    std::optional<double> sum;
    std::optional<double> numberOfClients;
    std::optional<bool> isComplete;
    std::optional<bool> isPrinted;
    std::optional<bool> changed;
    std::optional<bool> syncPending;
    std::optional<QString> employee; // the waiter's name
    int table = 0;
    QStringList orderDishes;
    std::optional<qint64> version;
    double serviceFee = 0;
    std::optional<QString> lastActivityAt;

    static OrderApi fromJson(const Json& json);
    // {"createdDate", "number", "table"}, for the event log.
    QString toString() const;

    Order toOrder() const;

    bool operator==(const OrderApi&) const = default;
};

// The answer to deleting a restriction-list entry; only the id is kept.
struct ListDeleteAcceptedResponse
{
    qint64 id = 0;

    static ListDeleteAcceptedResponse fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const ListDeleteAcceptedResponse&) const = default;
};

}  // namespace zarn
