/*
 * Shows the employees on shift under a heading and emits chosen with the one whose row is clicked.
 * load() puts the body in the loading state and spawns loadImpl(), a coroutine that fetches the
 * employees and hands the outcome to show() as failed, empty or ready. show() alone changes state_
 * and rebuilds the body, so the two stay in step. generation_ lets a newer load supersede one that
 * is still waiting. Nothing is fetched before load() is called.
 */
#include "ui/tables/tables_waiter_picker.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "platform/errors.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"
#include "ui/tables/tables_menu.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {

namespace {

QLabel* makeLabel(const QString& text, V2TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(V2ThemeText::font(style));
    label->setWordWrap(true);
    setLabelColor(label, color);
    return label;
}

} // namespace

TablesWaiterPicker::TablesWaiterPicker(std::optional<qint64> currentId, std::optional<QString> currentName,
                                       QWidget* parent)
    : QWidget(parent), currentId_(currentId), currentName_(std::move(currentName))
{
    setObjectName(QStringLiteral("tables_waiter_picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeLabel(QStringLiteral("Офіціант"), V2TextStyle::sectionHeader, v2Colors().mutedText, this));
    // The changing part has its own host widget, so show() can empty body_ without touching the
    // heading.
    auto* bodyHost = new QWidget(this);
    body_ = new QVBoxLayout(bodyHost);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(6);
    column->addWidget(bodyHost);
}

void TablesWaiterPicker::load()
{
    show(State::loading);
    spawn(loadImpl(), QStringLiteral("waiter picker load"));
}

QCoro::Task<> TablesWaiterPicker::loadImpl()
{
    QPointer<TablesWaiterPicker> self(this);
    // Two quick loads take 1 and 2; when the first resumes it finds generation_ at 2 and leaves
    // the body to the second.
    const quint64 generation = ++generation_;
    QList<Employee> employees;
    try {
        // dm is a local of the coroutine, so it stays alive while the request is awaited.
        DataManager dm;
        auto task = dm.getOnShiftEmployees();
        employees = co_await std::move(task);
    } catch (const std::exception& e) {
        // self is tested first, because generation_ is read through this, which may be destroyed
        // during the wait. A superseded load drops its error without logging or showing it.
        if (!self || generation != generation_) co_return;
        log(QStringLiteral("on-shift load error %1").arg(errorText(e)));
        show(State::failed);
        co_return;
    }
    if (!self || generation != generation_) co_return;
    show(employees.isEmpty() ? State::empty : State::ready, employees);
}

void TablesWaiterPicker::show(State state, const QList<Employee>& employees)
{
    state_ = state;
    while (QLayoutItem* item = body_->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both are disposed of. The
        // widget goes through deleteLater() because the retry button's own clicked signal reaches
        // this line by way of load(), and the button must outlive that signal.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QWidget* host = body_->parentWidget();
    const auto& c = v2Colors();
    switch (state) {
    case State::idle:
        break;
    case State::loading: {
        auto* bar = new QProgressBar(host);
        bar->setObjectName(QStringLiteral("tables_waiter_loading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        body_->addWidget(bar);
        break;
    }
    case State::failed: {
        auto* text = makeLabel(QStringLiteral("Не вдалося завантажити офіціантів"), V2TextStyle::body, c.danger, host);
        text->setObjectName(QStringLiteral("tables_waiter_error"));
        body_->addWidget(text);
        auto* retry = new V2SecondaryButton(QStringLiteral("Повторити"), V2ButtonSize::compact, host);
        retry->setObjectName(QStringLiteral("tables_waiter_retry"));
        QObject::connect(retry, &QAbstractButton::clicked, this, &TablesWaiterPicker::load);
        body_->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case State::empty: {
        auto* text = makeLabel(QStringLiteral("Немає офіціантів на зміні"), V2TextStyle::body, c.mutedText, host);
        text->setObjectName(QStringLiteral("tables_waiter_empty"));
        body_->addWidget(text);
        break;
    }
    case State::ready: {
        auto* scroll = new QScrollArea(host);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget;
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (const Employee& e : employees) {
            // An id above zero decides alone; the name counts only when the id is absent or not
            // positive. With a current id of 7, an employee with id 9 and the same name is not
            // marked.
            const bool current =
                currentId_ && *currentId_ > 0 ? e.id == *currentId_ : (currentName_ && e.name == *currentName_);
            TablesMenuEntry entry{e.guid,
                                  current ? TableIcon::check : TableIcon::user,
                                  e.name,
                                  std::optional<QString>(e.roleTitle()),
                                  false,
                                  true,
                                  QStringLiteral("waiter:%1").arg(e.id)};
            auto* row = new TablesMenuRow(entry, TablesMenuRow::Style::menu, list);
            row->setHighlighted(current);
            // The lambda needs its own copy, since e refers into a list that is gone once the load
            // has finished.
            const Employee chosenEmployee = e;
            QObject::connect(row, &QAbstractButton::clicked, this,
                             [this, chosenEmployee]() { Q_EMIT chosen(chosenEmployee); });
            rows->addWidget(row);
        }
        const QWidget* top = window();
        // The list may take 36 percent of the window height but at least 160: a window of 1000
        // gives 360, one of 400 gives 144 and so 160. A list shorter than the cap gets its own
        // height plus 4.
        const int cap = std::max(160, int((top ? top->height() : 800) * 0.36));
        // list was created without a parent; the scroll area becomes its owner here.
        scroll->setWidget(list);
        scroll->setFixedHeight(std::min(cap, list->sizeHint().height() + 4));
        body_->addWidget(scroll);
        break;
    }
    }
    updateGeometry();
}

} // namespace zarn
