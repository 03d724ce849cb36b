#pragma once

#include "model/menu_item.h"
#include "model/order_details.h"

#include <QHash>
#include <QList>
#include <QString>

namespace zarn {

// The rules by which dish lines and their attachments are created, counted, merged, split and
// moved while a waiter edits an order. Every rule that changes a quantity sets sum = price ×
// quantity in whole kopecks, and adds quantities as the decimals they are; no rule talks to the
// server or to storage. Redrawing, the screen's changed flag and
// marking the order session dirty are the caller's.

// An attachment's guidIdentifier → how many of it go along; a missing key counts as 0.
using AttachmentCounts = QHash<QString, int>;

void incrementDish(OrderDish& line);
// No lower bound: callers check first.
void decrementDish(OrderDish& line);
// quantity := q, sum recomputed (typed quantity of an unsaved line or an attachment).
void setDishQuantity(OrderDish& line, double quantity);

// Adds 1 to the attachment of the same nomenclature, or appends a copy of it owned by the line.
void attachModifier(OrderDish& line, const OrderDish& modifier);
void attachCondition(OrderDish& line, const OrderDish& condition);
// Remove the attachment with that guidIdentifier; false when the line has none.
bool removeModifier(OrderDish& line, const QString& guidIdentifier);
bool removeCondition(OrderDish& line, const QString& guidIdentifier);

// Source attachments join the target's: same nomenclature adds up, others are appended as copies.
void mergeAttachments(OrderDish& target, const OrderDish& source);
// The target absorbs the moved line's quantity and attachments; the moved line is left to the caller.
void mergeInto(OrderDish& target, const OrderDish& moved);

// Index of the first line other than x of the same dish, guest and course that is neither saved
// nor printed; -1 when there is none.
qsizetype findMergeTarget(const QList<OrderDish>& lines, const OrderDish& x);
// The order screen's search for the same dish among the lines it shows (indices into lines, in
// display order); unlike findMergeTarget, x itself is never in the list. -1 when none.
qsizetype findSameDish(const QList<OrderDish>& lines, const QList<qsizetype>& shown, const OrderDish& x);

// A new unsent line repeating dishCount units of source with the counted attachments; neither it
// nor its attachments carry the source's kitchen or receipt marks.
OrderDish duplicateDishWithCounts(const OrderDish& source, int dishCount, const AttachmentCounts& modifierCounts,
                                  const AttachmentCounts& conditionCounts, bool autoDefer);
// Splits dishCount units (and the counted attachments) of source off to another guest; a count at
// least the source's quantity takes all of it. The caller removes the source from the order when
// its quantity is 0 or less.
OrderDish transferDishToGuest(OrderDish& source, int dishCount, int guestNumber, const AttachmentCounts& modifierCounts,
                              const AttachmentCounts& conditionCounts);

// --- Composite operations of the order screen, without their dialogs and availability checks. ---

// Takeaway category and auto-defer applied to a line about to be added.
void prepareNewLine(const OrderDetails& order, OrderDish& line);
// Adds a prepared line: joins the same shown dish (never for a free-price line) or is appended.
// Returns the index of the resulting line.
qsizetype placeNewLine(OrderDetails& order, const OrderDish& line, const QList<qsizetype>& shown, bool freePrice);
// One more unit of a saved line: a new unsaved line without attachments, to be added as new.
OrderDish newUnitOfSavedLine(const OrderDish& saved);

enum class DecrementOutcome {
    unchanged,       // a saved line is not decremented here
    needsExciseFlow, // two or more stamps: the stamp picker decides which unit goes
    decremented,
    removed,
};
DecrementOutcome decrementLine(OrderDetails& order, qsizetype index);
// Removes an unsaved line with its excise stamps; false for a saved line.
bool removeUnsavedLine(OrderDetails& order, qsizetype index);

// Course n (1 to 5) or deferred (0); an unsaved line joins a matching unsent line, a saved one
// never does. Returns the resulting index.
qsizetype changeCourse(OrderDetails& order, qsizetype index, int course);
// Moves units of a line to a guest, whole or in part. Returns the resulting index.
qsizetype moveLineToGuest(OrderDetails& order, qsizetype index, int dishCount, int guestNumber,
                          const AttachmentCounts& modifierCounts, const AttachmentCounts& conditionCounts);
// The repeat of a sent line, refreshed from the current menu (null when the menu no longer holds
// the nomenclature). Stamped dishes go through the excise flow before they are placed.
OrderDish repeatedLine(const OrderDetails& order, const OrderDish& source, int dishCount,
                       const AttachmentCounts& modifierCounts, const AttachmentCounts& conditionCounts,
                       const MenuDish* menuDish);
// Joins the merge target or appends; returns the resulting index.
qsizetype mergeOrAppend(OrderDetails& order, const OrderDish& line);

// Keeps only what of the order the server has never had: the lines its version lacks, and the units
// added to one of its lines since (as a new unsaved line without attachments), each with the stamps
// that came with them. Without the server's version the unsaved lines are kept. This is all that a
// paid order leaves to save anew: the rest was billed and cooked.
void keepUnsavedPart(OrderDetails& order, const OrderDetails* serverVersion);

}  // namespace zarn
