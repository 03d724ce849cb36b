#pragma once

#include "model/reference_entities.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace zarn {

class BusyIndicator;
class CappedScrollArea;
class PickerRow;
class StateMessage;

enum class WaiterPickerOutcome { picked, cleared, dismissed };

struct WaiterPickerResult
{
    WaiterPickerOutcome outcome = WaiterPickerOutcome::dismissed;
    std::optional<Employee> employee; // with picked
};

// The order's waiter is matched by id; by name only when the order does not know the id.
bool isCurrentWaiter(const Employee& employee, std::optional<qint64> currentId, const QString& currentName);

// The waiters on shift with the current one checked; a tap picks one. It loads its list through
// the loader when first shown, and again on "Повторити" after a failure. The table actions put it
// in their sheet and in the "Змінити офіціанта" panel.
class WaiterPickerView : public QWidget
{
    Q_OBJECT

public:
    using Loader = std::function<QCoro::Task<QList<Employee>>()>;
    enum class State { idle, loading, failed, empty, list };

    explicit WaiterPickerView(Loader loader, QWidget* parent = nullptr);

    void setCurrentWaiter(std::optional<qint64> id, const QString& name);
    // Loads (again); the first show does it by itself.
    void load();

    State state() const { return state_; }
    QList<Employee> employees() const { return employees_; }

Q_SIGNALS:
    void employeePicked(const Employee& employee);
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> loadInto(QPointer<WaiterPickerView> view, Loader loader, quint64 generation);
    void applyLoaded(quint64 generation, const QList<Employee>& employees);
    void applyFailure(quint64 generation);
    void setState(State state);
    void rebuildRows();

    Loader loader_;
    State state_ = State::idle;
    QList<Employee> employees_;
    std::optional<qint64> currentId_;
    QString currentName_;
    quint64 generation_ = 0;

    QLabel* title_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    StateMessage* message_ = nullptr;
    CappedScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

// The waiter filter of the tables screen: "Офіціанти на зміні" with the filtered waiter checked
// (by id). A tap picks a waiter; "Скинути фільтр", offered while a filter is set, clears it.
// A test answers with the employee's id, or "clear".
QCoro::Task<WaiterPickerResult> showWaiterPickerDialog(std::optional<Employee> currentFilter, QList<Employee> employees,
                                                       bool offerClear);

namespace waiter_picker {
inline const QString kClear = QStringLiteral("clear");
} // namespace waiter_picker

} // namespace zarn
