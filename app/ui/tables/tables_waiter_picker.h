#pragma once

#include "model/reference_entities.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace zarn {

// "Офіціант": the waiters on shift to hand a table to, loaded from the server; the current waiter
// marked (by id, or by name when the id is unknown). Used inline in the table actions sheet and in
// the "Змінити офіціанта" panel.
class TablesWaiterPicker : public QWidget
{
    Q_OBJECT

public:
    TablesWaiterPicker(std::optional<qint64> currentId, std::optional<QString> currentName, QWidget* parent = nullptr);

    // Loads (again) the waiters on shift.
    void load();
    enum class State { idle, loading, failed, empty, ready };
    State state() const { return state_; }

Q_SIGNALS:
    void chosen(const zarn::Employee& employee);

private:
    QCoro::Task<> loadImpl();
    void show(State state, const QList<Employee>& employees = {});

    std::optional<qint64> currentId_;
    std::optional<QString> currentName_;
    State state_ = State::idle;
    QVBoxLayout* body_ = nullptr;
    quint64 generation_ = 0;
};

} // namespace zarn
