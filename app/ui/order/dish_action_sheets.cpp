/*
 * Runs the sheets for one order line: editing its comment, moving it to a guest, repeating it and
 * choosing when or where it is served. Each coroutine describes its sheet, builds the content in a
 * callback and waits; the content closes its overlay with a QVariant that the coroutine decodes.
 * Answers with several fields travel as a map whose keys the dish_sheet_answer functions write and
 * read, and a submission travels as a name. A cancelled sheet and an answer that cannot be decoded
 * look the same to the caller: an empty optional.
 */
#include "ui/order/dish_action_sheets.h"

#include "model/money.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_sheet_parts.h"
#include "ui/order/menu_widget.h"
#include "ui/order/multiline_text_field.h"
#include "ui/order/quantity_keypad_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace zarn {

// Inverse of submissionForCourse() for courses 1 to 5; the actions that are not courses give
// nothing. They are listed by name and not left to a default, so the compiler can warn about a new
// action.
std::optional<int> courseOf(V2SubmissionAction action)
{
    switch (action) {
    case V2SubmissionAction::course1:
        return 1;
    case V2SubmissionAction::course2:
        return 2;
    case V2SubmissionAction::course3:
        return 3;
    case V2SubmissionAction::course4:
        return 4;
    case V2SubmissionAction::course5:
        return 5;
    case V2SubmissionAction::takeaway:
    case V2SubmissionAction::restaurant:
    case V2SubmissionAction::deferred:
        break;
    }
    return std::nullopt;
}

V2SubmissionAction submissionForCourse(int course)
{
    // Numbers outside 1..5 go to the nearest course: 0 becomes course 1 and 9 becomes course 5.
    // After the clamp the default branch can only mean 5.
    switch (std::clamp(course, 1, 5)) {
    case 1:
        return V2SubmissionAction::course1;
    case 2:
        return V2SubmissionAction::course2;
    case 3:
        return V2SubmissionAction::course3;
    case 4:
        return V2SubmissionAction::course4;
    default:
        return V2SubmissionAction::course5;
    }
}

// Counts the complete units in a quantity: 1.5 gives 1 and 0.4 gives 0. Negative, infinite and NaN
// quantities give 0.
int wholeUnits(double quantity)
{
    if (!std::isfinite(quantity) || quantity <= 0) return 0;
    // The small addend keeps a value such as 2.9999999999, left over from floating-point
    // arithmetic, from dropping to 2. The cap of a million keeps the conversion to int within
    // range.
    return int(std::min(std::floor(quantity + 1e-9), 1e6));
}

namespace dish_sheet_answer {

namespace {

QVariantMap countsToMap(const AttachmentCounts& counts)
{
    QVariantMap map;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Lenient by design of QVariant: a value that is not a map gives no counts, and an entry that is
// not a number counts as 0.
AttachmentCounts mapToCounts(const QVariant& value)
{
    AttachmentCounts counts;
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        counts.insert(it.key(), it.value().toInt());
    return counts;
}

// Names and positions both matter: toSubmission() looks up strings by name and numbers by index in
// this list, so reordering it changes what a numeric answer means.
const QList<QPair<V2SubmissionAction, QString>>& submissionNames()
{
    static const QList<QPair<V2SubmissionAction, QString>> names = {
        {V2SubmissionAction::course1, QStringLiteral("course1")},
        {V2SubmissionAction::course2, QStringLiteral("course2")},
        {V2SubmissionAction::course3, QStringLiteral("course3")},
        {V2SubmissionAction::course4, QStringLiteral("course4")},
        {V2SubmissionAction::course5, QStringLiteral("course5")},
        {V2SubmissionAction::takeaway, QStringLiteral("takeaway")},
        {V2SubmissionAction::restaurant, QStringLiteral("restaurant")},
        {V2SubmissionAction::deferred, QStringLiteral("deferred")},
    };
    return names;
}

} // namespace

QVariant fromRepeat(const RepeatDishResult& result)
{
    return QVariantMap{{QStringLiteral("dishCount"), result.dishCount},
                       {QStringLiteral("modifierCounts"), countsToMap(result.modifierCounts)},
                       {QStringLiteral("conditionCounts"), countsToMap(result.conditionCounts)}};
}

// Reads the keys that fromRepeat() writes; the two have to change together. A cancelled sheet
// sends an invalid QVariant, which fails the type test.
std::optional<RepeatDishResult> toRepeat(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    RepeatDishResult result;
    // A missing count means 1, but one that is present and not numeric converts to 0 and is
    // rejected below.
    result.dishCount = map.value(QStringLiteral("dishCount"), 1).toInt();
    result.modifierCounts = mapToCounts(map.value(QStringLiteral("modifierCounts")));
    result.conditionCounts = mapToCounts(map.value(QStringLiteral("conditionCounts")));
    if (result.dishCount < 1) return std::nullopt;
    return result;
}

QVariant fromTransfer(const GuestTransferResult& result)
{
    return QVariantMap{{QStringLiteral("dishCount"), result.dishCount},
                       {QStringLiteral("guestNumber"), result.guestNumber},
                       {QStringLiteral("modifierCounts"), countsToMap(result.modifierCounts)},
                       {QStringLiteral("conditionCounts"), countsToMap(result.conditionCounts)}};
}

std::optional<GuestTransferResult> toTransfer(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    GuestTransferResult result;
    result.dishCount = map.value(QStringLiteral("dishCount"), 1).toInt();
    // A missing guest number means 0, which is the id of the "Всі" chip in the transfer sheet.
    result.guestNumber = map.value(QStringLiteral("guestNumber"), 0).toInt();
    result.modifierCounts = mapToCounts(map.value(QStringLiteral("modifierCounts")));
    result.conditionCounts = mapToCounts(map.value(QStringLiteral("conditionCounts")));
    if (result.dishCount < 1 || result.guestNumber < 0) return std::nullopt;
    return result;
}

// Accepts a name, which is what the sheet sends, or a position in submissionNames(): "takeaway"
// and 5 give the same action, and 8 gives nothing.
std::optional<V2SubmissionAction> toSubmission(const QVariant& value)
{
    if (!value.isValid()) return std::nullopt;
    // Strings are settled here and do not reach the numeric branch, because toInt() would also
    // parse a string of digits as a position.
    if (value.typeId() == QMetaType::QString) {
        for (const auto& [action, name] : submissionNames()) {
            if (name == value.toString()) return action;
        }
        return std::nullopt;
    }
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 0 || n >= submissionNames().size()) return std::nullopt;
    return submissionNames().at(n).first;
}

QString nameOf(V2SubmissionAction action)
{
    for (const auto& [a, name] : submissionNames()) {
        if (a == action) return name;
    }
    return {};
}

} // namespace dish_sheet_answer

namespace {

// Title, subtitle, buttons and the sheet's margins around a scrolling list.
constexpr int kSheetChrome = 210;

QString quantityText(double quantity)
{
    return quantity_keypad::formatValue(quantity);
}

// A name and a stepper, in a row framed like the sheet's other rows.
class CounterRow : public QWidget
{
public:
    CounterRow(const QString& name, int minimum, int maximum, int value, const QString& objectName, QWidget* parent)
        : QWidget(parent)
    {
        // The plain object name goes to the stepper and the row gets it with a suffix, for example
        // transfer_dish_count and transfer_dish_count_row, so either can be looked up.
        setObjectName(objectName + QStringLiteral("_row"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(12);
        label_ = sheetLabel(name, V2TextStyle::itemName, this);
        row->addWidget(label_, 1);
        stepper_ = new V2Stepper(V2StepperSize::small, this);
        stepper_->setObjectName(objectName);
        stepper_->setAccessibleName(name);
        // The range is set before the value, so the start value meets its real limits.
        stepper_->setRange(minimum, maximum);
        stepper_->setValue(value);
        stepper_->setFixedWidth(150);
        row->addWidget(stepper_, 0, Qt::AlignVCenter);
        setMinimumHeight(60);
    }
    int value() const { return stepper_->value(); }
    V2Stepper* stepper() const { return stepper_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // Applied at paint time, so the label follows the palette together with the frame.
        setLabelColor(label_, c.text);
    }

private:
    QLabel* label_ = nullptr;
    V2Stepper* stepper_ = nullptr;
};

// A course button 1 … 5; the line's current course is highlighted.
class CourseButton : public QAbstractButton
{
public:
    // The highlight is fixed at construction. It need not move on a tap, because the tap closes
    // the sheet.
    CourseButton(int course, bool current, QWidget* parent) : QAbstractButton(parent), current_(current)
    {
        setText(QString::number(course));
        setAccessibleName(QStringLiteral("Подача %1").arg(course));
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(56, 56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override { return {64, 56}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(current_ ? Qt::NoPen : QPen(underMouse() ? c.strongBorder : c.border, 1));
        // Both looks have a pressed shade: the current course goes from accent to strong accent,
        // the others from surface to muted surface.
        p.setBrush(current_ ? (isDown() ? c.strongAccent : c.accent) : (isDown() ? c.mutedSurface : c.surface));
        p.drawRoundedRect(box, 14, 14);
        p.setFont(V2ThemeText::font(V2TextStyle::amount));
        p.setPen(current_ ? c.onAccent : c.text);
        p.drawText(box, Qt::AlignCenter, text());
    }

private:
    bool current_;
};

// Creates the list without a parent and hands its layout back through rows. The caller fills the
// layout and then passes the list to the scroll area.
QWidget* listWidget(QVBoxLayout** rows)
{
    auto* list = new QWidget;
    *rows = new QVBoxLayout(list);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(8);
    return list;
}

QVBoxLayout* contentColumn(QWidget* content)
{
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

// Pairs each attachment's id with the row that counts it. The pointers do not own the rows, which
// are children of the list widget, so a copy of this struct is usable only while the sheet's
// content exists.
struct AttachmentCounters
{
    QList<QPair<QString, CounterRow*>> modifiers; // guidIdentifier → counter
    QList<QPair<QString, CounterRow*>> conditions;

    // Reads the steppers when called, so the button handlers get the counts as they stand at the
    // tap.
    AttachmentCounts modifierCounts() const { return collect(modifiers); }
    AttachmentCounts conditionCounts() const { return collect(conditions); }

private:
    static AttachmentCounts collect(const QList<QPair<QString, CounterRow*>>& list)
    {
        AttachmentCounts counts;
        for (const auto& [id, row] : list)
            counts.insert(id, row->value());
        return counts;
    }
};

// A counter per modifier, then per condition: "+ {name}", 0 … its quantity in whole units.
AttachmentCounters addAttachmentCounters(const OrderDish& line, QWidget* list, QVBoxLayout* rows, const QString& prefix,
                                         bool startAtQuantity)
{
    AttachmentCounters counters;
    auto add = [&](const std::vector<OrderDish>& attachments, const QString& kind,
                   QList<QPair<QString, CounterRow*>>& into) {
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            const OrderDish& a = attachments[i];
            const int units = wholeUnits(a.quantity);
            // For a modifier with quantity 3, repeating starts at 3 and transferring at 1, and
            // both allow 0 to 3. A quantity below one whole unit gives the range 0..0, a row that
            // stays at 0.
            const int start = startAtQuantity ? units : std::min(1, units);
            // The index runs separately for modifiers and conditions, and the kind keeps the names
            // apart: transfer_modifier_0 and transfer_condition_0.
            auto* row = new CounterRow(QStringLiteral("+ %1").arg(a.name), 0, units, start,
                                       QStringLiteral("%1_%2_%3").arg(prefix, kind).arg(i), list);
            rows->addWidget(row);
            into.append({a.guidIdentifier, row});
        }
    };
    add(line.modifiers, QStringLiteral("modifier"), counters.modifiers);
    add(line.conditions, QStringLiteral("condition"), counters.conditions);
    return counters;
}

} // namespace

QCoro::Task<std::optional<QString>> showV2DishCommentSheet(QString comment, QString dishName,
                                                           std::function<void()> onBack)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Коментар до страви");
    options.subtitle = dishName;
    options.maxWidth = 560;
    options.mobileOnBack = onBack;
    // The comment is captured by value, so the callback does not depend on the lifetime of the
    // coroutine's parameters.
    options.contentBuilder = [comment]() -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("comment_sheet"));
        auto* column = contentColumn(content);
        auto* field = new MultilineTextField(content);
        field->setObjectName(QStringLiteral("comment_field"));
        field->editor()->setObjectName(QStringLiteral("comment_text"));
        field->editor()->setAccessibleName(QStringLiteral("Коментар до страви"));
        field->setLineRange(3, 5);
        field->setHint(QStringLiteral("Наприклад: без цибулі, подати пізніше…"));
        field->setText(comment);
        column->addWidget(field);
        const SheetButtons buttons = sheetButtons(content, QStringLiteral("Зберегти"), QStringLiteral("comment_cancel"),
                                                  QStringLiteral("comment_save"));
        column->addWidget(buttons.row);
        // Shared by the save button and the field's own submit signal, so both close the sheet
        // with the text as it is at that moment.
        auto answer = [content, field]() { V2DialogOverlay::closeEnclosing(content, QVariant(field->text())); };
        QObject::connect(buttons.primary, &QAbstractButton::clicked, content, answer);
        QObject::connect(field, &MultilineTextField::submitted, content, answer);
        QObject::connect(buttons.cancel, &QAbstractButton::clicked, content,
                         [content]() { V2DialogOverlay::closeEnclosing(content, QVariant()); });
        return content;
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<QString> text;
    // An empty comment is still a valid QVariant and comes back as an empty string, which lets the
    // user clear the comment. Cancelling sends an invalid one and gives no value, so callers have
    // to tell the two apart.
    if (answer.isValid() && answer.canConvert<QString>()) text = answer.toString();
    co_return text;
}

QCoro::Task<std::optional<GuestTransferResult>> showV2GuestTransferSheet(OrderDish line, std::function<void()> onBack,
                                                                         int numberOfGuests)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Перенести на гостя");
    options.subtitle = line.name;
    options.maxWidth = 620;
    options.mobileOnBack = onBack;
    options.contentBuilder = [line, numberOfGuests]() -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("guest_transfer_sheet"));
        auto* column = contentColumn(content);

        // The guests: "Всі" and "Гість 1" … "Гість {n}"; the line's own guest chosen at the start.
        auto* guests = new QScrollArea(content);
        guests->setFrameShape(QFrame::NoFrame);
        guests->setWidgetResizable(true);
        guests->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        guests->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        guests->viewport()->setAutoFillBackground(false);
        guests->setFixedHeight(58);
        auto* chips = new QWidget;
        chips->setAutoFillBackground(false);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 6);
        chipRow->setSpacing(8);
        auto* group = new QButtonGroup(content);
        group->setExclusive(true);
        // Includes the line's own guest even when it is above the stated number: with 2 guests and
        // a line on guest 4, the chips run to 4. Otherwise no chip would show where the line is
        // now. A negative number leaves just "Всі".
        const int guestCount = std::max({numberOfGuests, line.clientsNumber, 0});
        for (int g = 0; g <= guestCount; ++g) {
            auto* chip = new V2Chip(g == 0 ? QStringLiteral("Всі") : QStringLiteral("Гість %1").arg(g), chips);
            chip->setObjectName(QStringLiteral("guest_choice_%1").arg(g));
            chip->setAccessibleName(chip->text());
            chip->setChecked(g == line.clientsNumber);
            // The button id is the guest number itself, which is what the confirm handler reads
            // back.
            group->addButton(chip, g);
            chipRow->addWidget(chip);
        }
        chipRow->addStretch(1);
        guests->setWidget(chips);
        column->addWidget(guests);

        QVBoxLayout* rows = nullptr;
        QWidget* list = listWidget(&rows);
        // A weighed line has one more step, the whole of it: 1.5 kg counts 1, then 1.5, and never
        // moves as 1 with 0.5 left behind.
        const int units = wholeUnits(line.quantity);
        // Works in thousandths to avoid comparing floating-point remainders: 1.5 becomes 1500, and
        // 1500 % 1000 = 500 marks a fraction. A quantity that cannot be scaled is treated as
        // whole.
        const std::optional<qint64> grams = money::toScaled(line.quantity, money::kQuantityDecimals);
        const bool fraction = grams && *grams % 1000 != 0;
        // For 1.5 there is 1 whole unit, so the top step is 2 and stands for all of the 1.5. For
        // 0.4 the only step is 1, standing for 0.4. A whole quantity of 3 gives plain steps 1 to
        // 3.
        const int top = fraction ? units + 1 : std::max(1, units);
        auto* dish = new CounterRow(line.name, 1, top, 1, QStringLiteral("transfer_dish_count"), list);
        if (fraction) {
            // Only the displayed text changes. The answer still carries the step number, 2 for a
            // line of 1.5, so whoever applies the transfer has to read the top step of a
            // fractional line as the whole line.
            dish->stepper()->setValueText([top, quantity = line.quantity](int value) {
                return value == top ? quantityText(quantity) : QString::number(value);
            });
        }
        rows->addWidget(dish);
        const AttachmentCounters counters = addAttachmentCounters(line, list, rows, QStringLiteral("transfer"), false);
        // Takes up spare height, so a short list stays at the top instead of spreading its rows.
        rows->addStretch(1);
        column->addWidget(new SheetScrollArea(list, 0.68, kSheetChrome + 70, content), 1);

        const SheetButtons buttons = sheetButtons(content, QStringLiteral("OK"), QStringLiteral("transfer_cancel"),
                                                  QStringLiteral("transfer_ok"));
        column->addWidget(buttons.row);
        QObject::connect(buttons.cancel, &QAbstractButton::clicked, content,
                         [content]() { V2DialogOverlay::closeEnclosing(content, QVariant()); });
        QObject::connect(buttons.primary, &QAbstractButton::clicked, content, [content, group, dish, counters]() {
            GuestTransferResult result;
            result.dishCount = dish->value();
            // checkedId() is -1 when no chip is checked, which can happen if the line's guest
            // number is negative; that counts as 0.
            result.guestNumber = std::max(0, group->checkedId());
            result.modifierCounts = counters.modifierCounts();
            result.conditionCounts = counters.conditionCounts();
            V2DialogOverlay::closeEnclosing(content, dish_sheet_answer::fromTransfer(result));
        });
        return content;
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    // Cancelling sends an invalid QVariant, which is not a map, so the result is empty.
    std::optional<GuestTransferResult> result = dish_sheet_answer::toTransfer(answer);
    co_return result;
}

QCoro::Task<std::optional<RepeatDishResult>> showV2RepeatDishSheet(OrderDish line, std::function<void()> onBack)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Повторити позицію");
    // The three-argument arg() replaces all the markers in one pass, so a dish name that itself
    // contains something like "%2" is left as it is. Chained single calls would substitute into
    // it.
    options.subtitle =
        QStringLiteral("%1 · %2 × %3").arg(line.name, quantityText(line.quantity), menu_format::price(line.price));
    options.maxWidth = 620;
    options.mobileOnBack = onBack;
    options.contentBuilder = [line]() -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("repeat_sheet"));
        auto* column = contentColumn(content);
        auto* note =
            sheetLabel(QStringLiteral("Додасться нова позиція у вказаній кількості. Видані страви не зміняться."),
                       V2TextStyle::body, content, true);
        note->setObjectName(QStringLiteral("repeat_note"));
        column->addWidget(note);
        QVBoxLayout* rows = nullptr;
        QWidget* list = listWidget(&rows);
        // The count of the new line is independent of the original quantity: it starts at 1 and
        // goes up to 99, even for a line of 3.
        auto* dish = new CounterRow(line.name, 1, 99, 1, QStringLiteral("repeat_dish_count"), list);
        rows->addWidget(dish);
        // Attachments start at their current quantity here, so confirming without touching them
        // repeats them in full. That quantity is also their maximum.
        const AttachmentCounters counters = addAttachmentCounters(line, list, rows, QStringLiteral("repeat"), true);
        rows->addStretch(1);
        column->addWidget(new SheetScrollArea(list, 0.64, kSheetChrome + 40, content), 1);
        const SheetButtons buttons = sheetButtons(content, QStringLiteral("Додати нову позицію"),
                                                  QStringLiteral("repeat_cancel"), QStringLiteral("repeat_add"));
        column->addWidget(buttons.row);
        QObject::connect(buttons.cancel, &QAbstractButton::clicked, content,
                         [content]() { V2DialogOverlay::closeEnclosing(content, QVariant()); });
        QObject::connect(buttons.primary, &QAbstractButton::clicked, content, [content, dish, counters]() {
            RepeatDishResult result;
            result.dishCount = dish->value();
            result.modifierCounts = counters.modifierCounts();
            result.conditionCounts = counters.conditionCounts();
            V2DialogOverlay::closeEnclosing(content, dish_sheet_answer::fromRepeat(result));
        });
        return content;
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<RepeatDishResult> result = dish_sheet_answer::toRepeat(answer);
    co_return result;
}

// There is no confirm button: one tap on a course or a row is the answer. A takeaway line has no
// course highlighted, and its place row offers the way back to the restaurant.
QCoro::Task<std::optional<V2SubmissionAction>> showV2SubmissionSheet(int currentCourse, QString dishName,
                                                                     std::function<void()> onBack, bool takeaway)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Подача");
    options.subtitle = dishName;
    options.maxWidth = 520;
    options.mobileOnBack = onBack;
    options.contentBuilder = [currentCourse, takeaway]() -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("submission_sheet"));
        auto* column = contentColumn(content);
        auto* section = sheetLabel(QStringLiteral("ПОДАЧА"), V2TextStyle::sectionHeader, content, true);
        section->setObjectName(QStringLiteral("submission_section"));
        column->addWidget(section);
        auto* courses = new QHBoxLayout;
        courses->setSpacing(10);
        // Captures just the content pointer and is copied into each connection. Sending the name
        // and not the enum value keeps the answer independent of the enum's numbering.
        auto answer = [content](V2SubmissionAction action) {
            V2DialogOverlay::closeEnclosing(content, dish_sheet_answer::nameOf(action));
        };
        for (int n = 1; n <= 5; ++n) {
            // A current course outside 1..5 matches no button, so nothing is highlighted.
            auto* button = new CourseButton(n, !takeaway && currentCourse == n, content);
            button->setObjectName(QStringLiteral("submission_course_%1").arg(n));
            const V2SubmissionAction action = submissionForCourse(n);
            QObject::connect(button, &QAbstractButton::clicked, content, [answer, action]() { answer(action); });
            courses->addWidget(button, 1);
        }
        column->addLayout(courses);
        column->addSpacing(8);
        auto* place = new SheetRow(takeaway ? QStringLiteral("У ресторані") : QStringLiteral("На виніс"), content);
        // The object name is the same in both modes, although the row's text, glyph and action
        // switch with takeaway.
        place->setObjectName(QStringLiteral("submission_takeaway"));
        place->setTrailingGlyph(takeaway ? MenuGlyph::home : MenuGlyph::takeaway);
        const V2SubmissionAction placeAction = takeaway ? V2SubmissionAction::restaurant : V2SubmissionAction::takeaway;
        QObject::connect(place, &QAbstractButton::clicked, content, [answer, placeAction]() { answer(placeAction); });
        column->addWidget(place);
        auto* defer = new SheetRow(QStringLiteral("Відкласти"), content);
        defer->setObjectName(QStringLiteral("submission_defer"));
        defer->setTrailingGlyph(MenuGlyph::clock);
        QObject::connect(defer, &QAbstractButton::clicked, content,
                         [answer]() { answer(V2SubmissionAction::deferred); });
        column->addWidget(defer);
        return content;
    };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    // Maps the name back to its action through the same table that nameOf() used, so the two
    // directions cannot drift apart.
    std::optional<V2SubmissionAction> action = dish_sheet_answer::toSubmission(answer);
    co_return action;
}

} // namespace zarn
