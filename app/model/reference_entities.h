/*
 * Declares the small records that orders and terminal settings are built from, together with the
 * permission names an employee is checked against. They are plain value types: fromJson builds
 * one, toJson writes it, and the defaulted operator== compares each member, including those toJson
 * leaves out. An optional member marks a value that may be absent, while the others start from a
 * default. Guarded actions go through Employee::mayPerform, which combines the role with the
 * permission list.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zarn {

// Permission names the terminal checks with Employee::can.
namespace permission {
// These texts are looked up as keys in Employee::permissions by exact comparison, so changing a
// single letter makes the permission count as refused for everyone but administrators.
inline const QString addExciseMark = QStringLiteral("FrontOfficeДобавлениеАкцизнойМарки");
inline const QString removeExciseMark = QStringLiteral("FrontOfficeУдалениеАкцизнойМарки");
inline const QString changeOrderEmployee = QStringLiteral("FrontOfficeИзменениеСотрудникаЗаказов");
inline const QString deleteOrders = QStringLiteral("FrontOfficeУдалениеЗаказов");
inline const QString deleteOrderLines = QStringLiteral("FrontOfficeУдалениеСоставаЗаказов");
inline const QString cancelPrecheck = QStringLiteral("FrontOfficeОтменаПречекаЗаказов");
inline const QString moveOrderLines = QStringLiteral("FrontOfficeПереносСоставаЗаказов");
inline const QString reprintKitchenTicket = QStringLiteral("FrontOfficeПовторныйВыводВстречкиНаПечатьЗаказов");
inline const QString manualDiscounts = QStringLiteral("FrontOfficeРазрешитьИспользованиеРучныхСкидок");
inline const QString changeServicePercent = QStringLiteral("FrontOfficeРазрешитьИзменятьПроцентЗаОбслуживание");
}  // namespace permission

// A signed-in or assigned member of staff with role and rights. Equality also covers the order of
// the permission list: the same grants in another order make two employees unequal.
struct Employee
{
    qint64 id = 0;
    QString name;
    QString guid;
    std::optional<qint64> userId;
    // Kept as the raw text, so an unknown role survives being stored and read back.
    std::optional<QString> role;
    // Kept in the order the server sent them so a cached employee is written back as it came.
    QList<QPair<QString, bool>> permissions;
    // Copied whole from the JSON without looking inside.
    Json groupSettings = Json::object();

    static Employee fromJson(const Json& json);
    Json toJson() const;

    // Looks only at the permission list and ignores the role, so an administrator without the
    // entry gets false. mayPerform is the check that includes the role.
    bool can(const QString& permission) const;
    bool isStrictAdmin() const;
    // True for managers as well as administrators.
    bool isAdminAccess() const;
    // Role as the user sees it.
    QString roleTitle() const;
    // The guarded-operation rule: administrators may do everything.
    bool mayPerform(const QString& permission) const { return isStrictAdmin() || can(permission); }

    bool operator==(const Employee&) const = default;
};

// A table together with the operating mode it belongs to, given by both guid and id.
struct OrderTable
{
    qint64 id = 0;
    QString name;
    // Absent and empty are different states here: placeholder sets an empty guid, while a default
    // table has none.
    std::optional<QString> guid;
    int number = 0;
    QString operatingModeGuid;
    qint64 operatingModeId = 0;

    static OrderTable fromJson(const Json& json);
    Json toJson() const;

    // The table of an order while none is chosen: number 0, empty guid.
    static OrderTable placeholder();

    bool operator==(const OrderTable&) const = default;
};

// The category an order is filed under. OrderDetailsApi::documentCategory becomes
// OrderDetails::orderCategory when an order is converted.
struct OrderCategory
{
    qint64 id = 0;
    QString name;
    QString guid;
    bool takeaway = false;
    bool deferred = false;
    bool useServicePercent = false;

    static OrderCategory fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const OrderCategory&) const = default;
};

// Member order matters: fromJson fills the struct by position.
struct GuestCategory
{
    qint64 id = 0;
    QString name;
    QString guid;

    static GuestCategory fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const GuestCategory&) const = default;
};

// Member order matters here too, as fromJson lists its values by position.
struct SourceOfAppeal
{
    qint64 id = 0;
    QString name;
    QString guid;

    static SourceOfAppeal fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const SourceOfAppeal&) const = default;
};

// One record type serves discounts and markups; isMarkup tells them apart by the condition text.
struct DiscountMarkupType
{
    qint64 id = 0; // not stored
    QString name;
    QString guid;
    double percent = 0;
    bool isFolder = false;
    std::optional<QString> condition;
    std::optional<QString> parentGuid; // not stored
    bool isSumDiscount = false;
    bool isAdjustable = false;
    bool hideInPicker = false;
    // Starts as true, matching the default fromJson uses when the key is missing.
    bool isActual = true;

    static DiscountMarkupType fromJson(const Json& json);
    Json toJson() const;

    bool isMarkup() const;

    bool operator==(const DiscountMarkupType&) const = default;
};

struct RefusalReason
{
    qint64 id = 0; // not stored
    QString name;
    QString guid;
    std::optional<QString> parentGuid; // not stored

    static RefusalReason fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const RefusalReason&) const = default;
};

enum class NomenclatureRestrictionList {
    black, // the stop list
    white, // items with a limited quantity
};

// An entry for one item on either of the two restriction lists. The record does not say which list
// it came from, so the caller has to keep track of that.
struct WhiteBlackListItem
{
    qint64 id = 0;
    QString name;
    QString guidNomenclature;
    // A fractional number, 0 when the record gives none.
    double quantity = 0;

    static WhiteBlackListItem fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const WhiteBlackListItem&) const = default;
};

struct Restaurant
{
    qint64 id = 0;
    QString name;
    QString guid;

    static Restaurant fromJson(const Json& json);
    // Only the name is kept locally.
    Json toJson() const;

    bool operator==(const Restaurant&) const = default;
};

// Has two JSON forms with different reads: fromJson for the server's, fromStoredJson for what
// toJson writes. Mixing them up asks for keys the stored form does not have.
struct Printer
{
    // The spelling is part of the data and must stay as it is, since stored and received types are
    // plain texts.
    static inline const QString typePrecheck = QStringLiteral("PRINTERS_PRECHEK");
    static inline const QString typeOncoming = QStringLiteral("PRINTERS_ONCOMING");

    qint64 id = 0;
    QString name;
    QString guid;
    // Not part of the stored form, so it is false on a printer read back from storage, whatever
    // the server said.
    bool relevance = false;
    QString operatingModeGuid;
    QString type;

    // The server's form: every key is required.
    static Printer fromJson(const Json& json);
    // The stored form holds only name, guid and type; reading it back must not demand the rest.
    static Printer fromStoredJson(const Json& json);
    Json toJson() const;

    bool operator==(const Printer&) const = default;
};

// A print request. The fields are sent as they are, with no check that typeOfPrint is one of the
// two constants or that the fields fit it.
struct PrintingData
{
    static inline const QString printPrecheck = QStringLiteral("PRINT_PRECHEK");
    static inline const QString printMessage = QStringLiteral("PRINT_MESSAGE");

    QString workStationGuid;
    QString orderGuid;
    QString typeOfPrint;
    QString message;
    QString sourceOfAppealGuid;
    bool isSeparateChecks = false;

    Json toJson() const;

    bool operator==(const PrintingData&) const = default;
};

}  // namespace zarn
