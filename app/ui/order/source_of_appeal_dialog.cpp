/*
 * Loads the sources of appeal in the background and lets the user pick one. load() raises
 * generation_ and spawns loadInto(), which awaits the loader and passes the outcome to apply();
 * that step chooses between the rows and a message. A tapped row emits its index, and the dialog
 * function resolves it against a copy of the view's list made just before closing. The view may be
 * destroyed during a load, so the coroutine reaches it through a QPointer.
 */
#include "ui/order/source_of_appeal_dialog.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/picker_controls.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace zarn {

namespace {

QCoro::Task<QList<SourceOfAppeal>> loadFromBackOffice()
{
    // Lives in the coroutine's frame, so it outlasts the wait for its own task.
    DataManager manager;
    auto task = manager.getSourceOfAppeal(false);
    QList<SourceOfAppeal> sources = co_await std::move(task);
    co_return sources;
}

} // namespace

SourceOfAppealView::SourceOfAppealView(Loader loader, QWidget* parent) : QWidget(parent), loader_(std::move(loader))
{
    setObjectName(QStringLiteral("source_of_appeal"));
    stack_ = new QStackedLayout(this);
    auto* loading = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 24, 0, 24);
    auto* busy = new BusyIndicator(36, loading);
    busy->setObjectName(QStringLiteral("source_of_appeal_loading"));
    loadingColumn->addWidget(busy, 0, Qt::AlignCenter);
    // Must be added first: load() returns to the spinner by index 0.
    stack_->addWidget(loading);

    message_ = new StateMessage(this);
    message_->setObjectName(QStringLiteral("source_of_appeal_message"));
    message_->actionButton()->setObjectName(QStringLiteral("source_of_appeal_retry"));
    connect(message_, &StateMessage::actionTriggered, this, &SourceOfAppealView::load);
    stack_->addWidget(message_);

    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("source_of_appeal_list"));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    // Title, subtitle and the button take about 180 of the half of the window the list may have.
    const QWidget* host = overlayHost() ? overlayHost().data() : nullptr;
    // A window 900 high gives 0.5 − 180 / 900 = 0.3. At 600 the result reaches the floor of 0.2,
    // which also holds for lower windows. The inner max avoids dividing by a zero height.
    const double share = host ? std::max(0.2, 0.5 - 180.0 / std::max(1, host->height())) : 0.4;
    scroll_ = new CappedScrollArea(list_, share, this);
    stack_->addWidget(scroll_);
    // Comes last because load() switches the stack, which needs its pages in place.
    load();
}

// Runs from the constructor and again from the retry button. Raising the generation makes the
// result of a load still under way count as outdated.
void SourceOfAppealView::load()
{
    state_ = State::loading;
    stack_->setCurrentIndex(0);
    spawn(loadInto(QPointer<SourceOfAppealView>(this), loader_, ++generation_), QStringLiteral("sources of appeal"));
}

// Static, with its arguments by value, so that nothing here touches the view while it waits. After
// a failure sources stays unset, which apply() shows as failed; an empty list is a success with
// nothing set up.
QCoro::Task<> SourceOfAppealView::loadInto(QPointer<SourceOfAppealView> view, Loader loader, quint64 generation)
{
    std::optional<QList<SourceOfAppeal>> sources;
    try {
        auto task = loader();
        sources = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("sources of appeal error %1").arg(errorText(e)));
    }
    // The pointer is null if the view was destroyed during the wait, and the result is then
    // dropped.
    if (view) view->apply(generation, std::move(sources));
}

void SourceOfAppealView::apply(quint64 generation, std::optional<QList<SourceOfAppeal>> sources)
{
    if (generation != generation_) return; // a retry started after this load
    if (!sources) {
        state_ = State::failed;
        message_->setMessage(Pictogram::warning, QStringLiteral("Не вдалося завантажити джерела звернення."), QString(),
                             QStringLiteral("Повторити"));
        stack_->setCurrentWidget(message_);
        return;
    }
    sources_ = *sources;
    if (sources_.isEmpty()) {
        state_ = State::empty;
        message_->setMessage(Pictogram::home, QStringLiteral("Джерела звернення не налаштовані."));
        stack_->setCurrentWidget(message_);
        return;
    }
    // takeAt() hands over the layout item but not its widget, so both are deleted. Otherwise the
    // old rows would stay above the new ones after another load.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < sources_.size(); ++i) {
        auto* row = new PickerRow(sources_.at(i).name, list_);
        row->setObjectName(QStringLiteral("source_of_appeal_row_%1").arg(i));
        row->setLeadingPictogram(Pictogram::home);
        connect(row, &QAbstractButton::clicked, this, [this, i]() { Q_EMIT picked(i); });
        rows_->addWidget(row);
    }
    state_ = State::list;
    stack_->setCurrentWidget(scroll_);
    // The card was sized for the spinner; the overlay places it again on a resize.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<V2DialogOverlay*>(w)) {
            const QRect g = overlay->geometry();
            // Setting an unchanged geometry causes no resize, so the height goes down by one pixel
            // and back, say 800 to 799 to 800.
            overlay->setGeometry(g.adjusted(0, 0, 0, -1));
            overlay->setGeometry(g);
            break;
        }
    }
}

QCoro::Task<std::optional<SourceOfAppeal>> showSourceOfAppealDialog(SourceOfAppealView::Loader loader)
{
    if (!loader) loader = &loadFromBackOffice;
    auto sources = std::make_shared<QList<SourceOfAppeal>>();
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Оберіть джерело звернення");
    dialog.subtitle = QStringLiteral("Звідки надійшло це замовлення?");
    dialog.maxWidth = 480;
    auto* view = new SourceOfAppealView(loader);
    // The list is copied before the dialog closes, since the view may be gone when the coroutine
    // resumes; the shared pointer keeps the copy alive for it.
    QObject::connect(view, &SourceOfAppealView::picked, view, [view, sources](int index) {
        *sources = view->sources_;
        V2DialogOverlay::closeEnclosing(view, QVariant(index));
    });
    dialog.content = view;
    dialog.buttons = {{QStringLiteral("Скасувати"), QVariant(), false, QStringLiteral("source_of_appeal_cancel")}};
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    std::optional<SourceOfAppeal> result;
    // A row answers an int, while Cancel answers an invalid value that matches neither branch and
    // leaves the result empty.
    if (answer.typeId() == QMetaType::Int) {
        const int index = answer.toInt();
        if (index >= 0 && index < sources->size()) result = sources->at(index);
    } else if (answer.typeId() == QMetaType::QString) {
        // Without a window the test names the source; the list is the one the loader gives.
        try {
            // Calls the loader anew and does not depend on the view having loaded. An unknown guid
            // or a failed load answers nothing, like a cancel.
            auto load = loader();
            const QList<SourceOfAppeal> all = co_await std::move(load);
            for (const SourceOfAppeal& source : all) {
                if (source.guid == answer.toString()) result = source;
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("sources of appeal error %1").arg(errorText(e)));
        }
    }
    co_return result;
}

} // namespace zarn
