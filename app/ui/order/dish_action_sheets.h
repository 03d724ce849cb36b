#pragma once

#include "model/order_details.h"
#include "model/order_dish_logic.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace zarn {

enum class V2SubmissionAction {
    course1,
    course2,
    course3,
    course4,
    course5,
    takeaway,
    restaurant,
    deferred,
};

// 1 to 5 for a course, nothing for the others.
std::optional<int> courseOf(V2SubmissionAction action);
V2SubmissionAction submissionForCourse(int course);

// What the repeat sheet answers. The count maps are keyed by the attachment's guidIdentifier.
struct RepeatDishResult
{
    AttachmentCounts conditionCounts;
    int dishCount = 1;
    AttachmentCounts modifierCounts;

    bool operator==(const RepeatDishResult&) const = default;
};

// What the guest transfer sheet answers. For a weighed line a dishCount above its whole units
// (2 for 1.5 kg) stands for all of it.
struct GuestTransferResult
{
    AttachmentCounts conditionCounts;
    int dishCount = 1;
    int guestNumber = 0;
    AttachmentCounts modifierCounts;

    bool operator==(const GuestTransferResult&) const = default;
};

// The sheets' answers travel as QVariants (a test answers the next sheet with one of these).
namespace dish_sheet_answer {
QVariant fromRepeat(const RepeatDishResult& result);
std::optional<RepeatDishResult> toRepeat(const QVariant& value);
QVariant fromTransfer(const GuestTransferResult& result);
std::optional<GuestTransferResult> toTransfer(const QVariant& value);
// The action's name ("course2", "takeaway", …) or its number.
std::optional<V2SubmissionAction> toSubmission(const QVariant& value);
QString nameOf(V2SubmissionAction action);
} // namespace dish_sheet_answer

// Whole units of a quantity for the counters (at least 0).
int wholeUnits(double quantity);

// "Коментар до страви": the comment as typed (empty clears it), or nothing when cancelled. onBack
// (narrow screens) goes back to the dish actions.
QCoro::Task<std::optional<QString>> showV2DishCommentSheet(QString comment, QString dishName,
                                                           std::function<void()> onBack);

// "Перенести на гостя": the guest ("Всі" is 0) and how many units of the dish and of each
// attachment move there.
QCoro::Task<std::optional<GuestTransferResult>> showV2GuestTransferSheet(OrderDish line, std::function<void()> onBack,
                                                                         int numberOfGuests);

// "Повторити позицію": how many units of a sent line, and of each attachment, the new line gets.
QCoro::Task<std::optional<RepeatDishResult>> showV2RepeatDishSheet(OrderDish line, std::function<void()> onBack);

// "Подача": a course 1 to 5 (the current one highlighted unless the line is takeaway), "На виніс"
// or "У ресторані", or "Відкласти". currentCourse is the line's orderOfSubmission.
QCoro::Task<std::optional<V2SubmissionAction>> showV2SubmissionSheet(int currentCourse, QString dishName,
                                                                     std::function<void()> onBack, bool takeaway);

} // namespace zarn
