#pragma once

#include "model/reference_entities.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace zarn {

class CappedScrollArea;
class StateMessage;

// The sources of appeal with their three states besides the list: loading, failed (with
// "Повторити") and none set up. A tap on a row answers that source.
class SourceOfAppealView : public QWidget
{
    Q_OBJECT

public:
    using Loader = std::function<QCoro::Task<QList<SourceOfAppeal>>()>;
    enum class State { loading, failed, empty, list };

    explicit SourceOfAppealView(Loader loader, QWidget* parent = nullptr);
    void load();
    State state() const { return state_; }

Q_SIGNALS:
    void picked(int index);

private:
    static QCoro::Task<> loadInto(QPointer<SourceOfAppealView> view, Loader loader, quint64 generation);
    void apply(quint64 generation, std::optional<QList<SourceOfAppeal>> sources);

    Loader loader_;
    State state_ = State::loading;
    quint64 generation_ = 0;
    QList<SourceOfAppeal> sources_;
    QStackedLayout* stack_ = nullptr;
    StateMessage* message_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    CappedScrollArea* scroll_ = nullptr;

    friend QCoro::Task<std::optional<SourceOfAppeal>> showSourceOfAppealDialog(Loader loader);
};

// "Оберіть джерело звернення"; nothing on "Скасувати". Without a loader it asks the back office
// (its local copy when that fails). A test answers with the source's guid.
QCoro::Task<std::optional<SourceOfAppeal>> showSourceOfAppealDialog(SourceOfAppealView::Loader loader = {});

} // namespace zarn
