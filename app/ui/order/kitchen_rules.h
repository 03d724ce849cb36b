#pragma once

#include "model/order_details.h"
#include "model/reference_entities.h"
#include "network/api_errors.h"
#include "platform/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zarn {

// One kitchen ticket of the order: the lines sent together share their submittedAt text.
struct OncomingGroup
{
    QString submittedAt;
    QString timeLabel; // "HH:mm:ss", or the raw text when it is not a date-time
    QStringList names; // in the order the lines are listed
    bool operator==(const OncomingGroup&) const = default;
};

// The rules of the kitchen, printing and position flows of the order screen, apart from the
// widgets so that they can be checked on their own.
namespace kitchen {

// ---- Precheck ----
// No separate checks for fewer than two guests or a takeaway order; nothing when the waiter's
// choice (or the order's flag) decides.
std::optional<bool> fixedSeparateChecks(const OrderDetails& order);
bool shouldAskSeparatePrecheck(bool settingOn, const OrderDetails& order);
// The order the back office prints: its guid, else the guid the terminal gave it, else nothing.
QString precheckOrderGuid(const OrderDetails& order);
// What a precheck changes on the order before its save, kept to put back when the save fails.
struct PrecheckRestore
{
    std::optional<SourceOfAppeal> source;
    bool separate = false;
    QHash<QString, QPair<double, double>> lines; // guidIdentifier -> quantity, sum
};
// Writes the source, the flag and the weights (quantity = weight, sum = price × weight).
PrecheckRestore applyPrecheckParameters(OrderDetails& order, const std::optional<SourceOfAppeal>& source, bool separate,
                                        const QHash<QString, double>& weights);
void restorePrecheckParameters(OrderDetails& order, const PrecheckRestore& restore);

// ---- Oncoming reprint ----
QList<OncomingGroup> oncomingGroups(const OrderDetails& order);
// "Зустрічка 12:05", with the seconds when another group starts with the same minute.
QString oncomingOptionLabel(const QList<OncomingGroup>& groups, qsizetype index);
inline const QString kAllOncomings = QStringLiteral("all");

// ---- Availability conflicts ----
// Whole numbers without a fraction, others with up to three decimals, no trailing zeros.
QString conflictNumber(double value);
QString conflictTitle(const AvailabilityConflictException& e);
QString conflictText(const AvailabilityConflictException& e);
bool conflictOffersReduce(bool callerAllows, const AvailabilityConflictException& e);
// Takes the excess off the unsaved lines of the dish, last first; a line left with nothing goes
// (with its stamps). Answers whether the order changed.
bool reduceConflictingQuantity(OrderDetails& order, const AvailabilityConflictException& e);
// Removes every unsaved line of the dish with its stamps; answers the identifiers removed.
QStringList removeUnsavedConflicting(OrderDetails& order, const QString& guidNomenclature);

// ---- Excise stamps ----
// The bottles a line's stamps stand for: its quantity rounded up.
int stampedUnits(double quantity);
// Takes the named stamps (compared in upper case) off the line.
void removeLineStamps(OrderDetails& order, const QString& guidIdentifier, const QStringList& codes);

// ---- Deleting a saved position ----
// The line of the "lines" array: only guidIdentifier for the whole line; quantity (and the stamps
// to take off, when chosen) for a part of it.
Json deletionRequestLine(const OrderDish& line, double quantity, const QStringList& removeBarcodes);
QString deletionConfirmText(const OrderDish& line, double quantity, qsizetype stampCount);
// The units that stay (rounded up) and the stamps that come off (whole units deleted).
int remainingStampedUnits(double lineQuantity, double deleted);
int stampsToRemove(double deleted);
// The OK dialog's text for a refused deletion.
QString deletionFailureText(const std::exception& error);

// ---- Scheduled release ----
// Now + 30 minutes, cut to the minute.
QDateTime proposedReleaseTime(const QDateTime& now);
QString releaseScheduledNotice(const QDateTime& when);

} // namespace kitchen

} // namespace zarn
