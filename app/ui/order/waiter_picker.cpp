/*
 * Lets the user choose a waiter, either in an embedded view that loads its own list or in a dialog
 * over a list the caller already has. The view moves from idle through loading to a list, an empty
 * note or a failure with a retry, and setState() maps each state to a page of the stack. Loading
 * runs in a detached coroutine that may outlive the view, so it holds a guarded pointer and a
 * generation number. The dialog turns the overlay's answer back into an employee from the list it
 * was given.
 */
#include "ui/order/waiter_picker.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarn {

namespace {

PickerRow* employeeRow(const Employee& employee, bool current, QWidget* parent)
{
    auto* row = new PickerRow(employee.name, parent);
    row->setLeadingInitials(employee.name);
    row->setSubtitle(employee.roleTitle());
    row->setSelected(current);
    return row;
}

} // namespace

bool isCurrentWaiter(const Employee& employee, std::optional<qint64> currentId, const QString& currentName)
{
    // A known id decides alone: an employee with the same name but another id is not the current
    // waiter.
    if (currentId) return employee.id == *currentId;
    const QString name = currentName.trimmed();
    // A blank name matches nobody, even an employee whose own name is blank.
    return !name.isEmpty() && employee.name.trimmed() == name;
}

// ---- WaiterPickerView ----

WaiterPickerView::WaiterPickerView(Loader loader, QWidget* parent) : QWidget(parent), loader_(std::move(loader))
{
    setObjectName(QStringLiteral("waiter_picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    title_ = new QLabel(QStringLiteral("Офіціант"), this);
    title_->setObjectName(QStringLiteral("waiter_picker_title"));
    title_->setFont(V2ThemeText::font(V2TextStyle::sectionHeader));
    column->addWidget(title_);

    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    loading_ = new QWidget(body);
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingColumn->setContentsMargins(0, 24, 0, 24);
    loadingColumn->addWidget(new BusyIndicator(36, loading_), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);

    message_ = new StateMessage(body);
    message_->setObjectName(QStringLiteral("waiter_picker_message"));
    message_->actionButton()->setObjectName(QStringLiteral("waiter_picker_retry"));
    connect(message_, &StateMessage::actionTriggered, this, &WaiterPickerView::load);
    stack_->addWidget(message_);

    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("waiter_picker_list"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    scroll_ = new CappedScrollArea(list_, 0.36, body);
    stack_->addWidget(scroll_);
    column->addWidget(body);
    setState(State::idle);
}

void WaiterPickerView::setCurrentWaiter(std::optional<qint64> id, const QString& name)
{
    currentId_ = id;
    currentName_ = name;
    // Rows exist only in the list state. In the others the stored waiter is enough, as
    // applyLoaded() builds the rows from it later.
    if (state_ == State::list) rebuildRows();
}

void WaiterPickerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the idle state loads here, so hiding and showing the view again keeps a loaded list or
    // a failure as it was.
    if (state_ == State::idle) load();
}

void WaiterPickerView::paintEvent(QPaintEvent* event)
{
    setLabelColor(title_, v2Colors().mutedText);
    QWidget::paintEvent(event);
}

void WaiterPickerView::load()
{
    if (!loader_) {
        // No load was started, so the current generation is passed on and the failure is accepted.
        applyFailure(generation_);
        return;
    }
    // Each load gets its own number. If load 1 is still running when load 2 starts, the answer of
    // load 1 no longer matches and is dropped.
    const quint64 generation = ++generation_;
    setState(State::loading);
    spawn(loadInto(QPointer<WaiterPickerView>(this), loader_, generation), QStringLiteral("waiter picker load"));
}

// Static, with its arguments taken by value, so that the coroutine frame owns all it needs across
// the await. The loader has to stay there too, because a lambda coroutine reads its captures from
// the function object.
QCoro::Task<> WaiterPickerView::loadInto(QPointer<WaiterPickerView> view, Loader loader, quint64 generation)
{
    QList<Employee> employees;
    bool failed = false;
    try {
        auto task = loader();
        employees = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("waiter picker load error %1").arg(errorText(e)));
        failed = true;
    } catch (...) {
        // The retry must be offered whatever the loader threw.
        log(QStringLiteral("waiter picker load error: unknown"));
        failed = true;
    }
    // The view may have been destroyed during the await, so it is not touched before this test.
    if (!view) co_return;
    if (failed) {
        view->applyFailure(generation);
    } else {
        view->applyLoaded(generation, employees);
    }
}

void WaiterPickerView::applyLoaded(quint64 generation, const QList<Employee>& employees)
{
    if (generation != generation_) return; // a newer load is running
    employees_ = employees;
    if (employees_.isEmpty()) {
        message_->setMessage(Pictogram::guests, QStringLiteral("Немає офіціантів на зміні"));
        setState(State::empty);
        return;
    }
    rebuildRows();
    setState(State::list);
}

void WaiterPickerView::applyFailure(quint64 generation)
{
    if (generation != generation_) return;
    message_->setMessage(Pictogram::warning, QStringLiteral("Не вдалося завантажити офіціантів"), QString(),
                         QStringLiteral("Повторити"));
    setState(State::failed);
}

void WaiterPickerView::setState(State state)
{
    // Stored before the signal goes out, so a listener that calls state() already reads the new
    // value.
    state_ = state;
    switch (state) {
    case State::idle:
    case State::loading:
        stack_->setCurrentWidget(loading_);
        break;
    case State::failed:
    case State::empty:
        stack_->setCurrentWidget(message_);
        break;
    case State::list:
        stack_->setCurrentWidget(scroll_);
        break;
    }
    updateGeometry();
    Q_EMIT stateChanged();
}

void WaiterPickerView::rebuildRows()
{
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Deleting a layout item does not delete its widget. The row is deleted later rather than
        // at once because this may run inside its own click, when a listener of employeePicked
        // calls setCurrentWaiter().
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (int i = 0; i < employees_.size(); ++i) {
        const Employee employee = employees_.at(i);
        PickerRow* row = employeeRow(employee, isCurrentWaiter(employee, currentId_, currentName_), list_);
        row->setObjectName(QStringLiteral("waiter_picker_row_%1").arg(i));
        // The handler keeps its own copy of the employee, so the signal's argument stays valid
        // even if a listener causes employees_ to be replaced.
        connect(row, &QAbstractButton::clicked, this, [this, employee]() { Q_EMIT employeePicked(employee); });
        rows_->addWidget(row);
    }
    list_->adjustSize();
    scroll_->updateGeometry();
}

// ---- showWaiterPickerDialog ----

namespace {

QWidget* buildFilterList(const std::optional<Employee>& currentFilter, const QList<Employee>& employees)
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("waiter_filter_list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (employees.isEmpty()) {
        auto* empty = new StateMessage(list);
        empty->setMessage(Pictogram::guests, QStringLiteral("Немає офіціантів на зміні"));
        column->addWidget(empty);
        return list;
    }
    for (int i = 0; i < employees.size(); ++i) {
        const Employee& employee = employees.at(i);
        const bool current = currentFilter && currentFilter->id == employee.id;
        PickerRow* row = employeeRow(employee, current, list);
        row->setObjectName(QStringLiteral("waiter_filter_row_%1").arg(i));
        // The id is copied for the click handler, since the employee reference belongs to the
        // caller's list and must not be kept.
        const qint64 id = employee.id;
        QObject::connect(row, &QAbstractButton::clicked, row,
                         [row, id]() { V2DialogOverlay::closeEnclosing(row, QVariant::fromValue<qint64>(id)); });
        column->addWidget(row);
    }
    column->addStretch(1);
    return new CappedScrollArea(list, 0.55);
}

} // namespace

QCoro::Task<WaiterPickerResult> showWaiterPickerDialog(std::optional<Employee> currentFilter, QList<Employee> employees,
                                                       bool offerClear)
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Офіціанти на зміні");
    options.maxWidth = 560;
    // The builder captures copies, so it does not depend on when the dialog calls it.
    options.contentBuilder = [currentFilter, employees]() { return buildFilterList(currentFilter, employees); };
    if (offerClear) {
        options.actions = {
            {QStringLiteral("Скинути фільтр"), waiter_picker::kClear, false, QStringLiteral("waiter_filter_clear")}};
    }
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);

    WaiterPickerResult result;
    // The answer's type tells the cases apart: a string can only mean clear, and a row sends its
    // id as a number. An invalid answer, or one that matches nothing, leaves the default outcome,
    // dismissed.
    if (answer.typeId() == QMetaType::QString) {
        if (answer.toString() == waiter_picker::kClear) result.outcome = WaiterPickerOutcome::cleared;
    } else if (answer.isValid()) {
        bool ok = false;
        const qint64 id = answer.toLongLong(&ok);
        for (const Employee& employee : employees) {
            // An id counts only if it is in the list passed in. With employees 3 and 7, an answer
            // of 7 is picked and 9 stays dismissed.
            if (ok && employee.id == id) {
                result.outcome = WaiterPickerOutcome::picked;
                result.employee = employee;
                break;
            }
        }
    }
    co_return result;
}

} // namespace zarn
