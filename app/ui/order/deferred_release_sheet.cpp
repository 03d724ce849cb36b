/*
 * Lets the user pick a future date and time and returns it, or nothing when the sheet is
 * cancelled. The panel keeps one chosen moment and shows its two halves as tiles; tapping a tile
 * starts a coroutine that opens a nested dialog and merges the new half with the other one.
 * Dialogs and sheet alike answer by closing their overlay with a QVariant, where an invalid one
 * means no choice. The time is compared with the clock when the user confirms and once more when
 * the answer reaches the outer coroutine.
 */
#include "ui/order/deferred_release_sheet.h"

#include "core/spawn.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/kitchen_rules.h"
#include "ui/order/order_glyphs.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace zarn {

namespace {

using Clock = std::function<QDateTime()>;

// A tappable tile: a caption over the value, a chevron on the right.
class ValueTile : public QAbstractButton
{
public:
    // The button's own text() holds the caption, and the value is kept apart, so updating the
    // value leaves the caption alone.
    ValueTile(const QString& caption, OrderGlyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
    {
        setText(caption);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(const QString& value)
    {
        value_ = value;
        // The value is painted by hand and not part of text(), so assistive technology learns of
        // it only through this name, for example "Час: 18:30".
        setAccessibleName(QStringLiteral("%1: %2").arg(text(), value));
        update();
    }
    QString value() const { return value_; }
    QSize sizeHint() const override { return {200, 64}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(underMouse() ? c.strongBorder : c.border, 1));
        p.setBrush(c.mutedSurface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintOrderGlyph(p, glyph_, QRectF(14, height() / 2.0 - 11, 22, 22), c.selection);
        // The glyph ends at x = 36, so the text starts 12 px after it and stops 12 px before the
        // right edge: a tile 200 wide has text from 48 to 188. Caption and value share this box,
        // one aligned to the top and the other to the bottom.
        const QRectF textBox(48, 10, width() - 60, height() - 20);
        p.setPen(c.mutedText);
        p.setFont(V2ThemeText::font(V2TextStyle::caption));
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, text());
        p.setPen(c.text);
        p.setFont(V2ThemeText::font(V2TextStyle::amount));
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom, value_);
    }
    // The border colour depends on underMouse(), so entering and leaving must each ask for a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    OrderGlyph glyph_;
    QString value_;
};

// The platform's calendar in the palette: weekends in the text colour, days outside the allowed
// range faint, the month bar without the style's coloured arrows.
void styleCalendar(QCalendarWidget* calendar)
{
    const auto& c = v2Colors();
    // The colours are written into the style sheet as they are now; a calendar already open keeps
    // them when the palette changes. The order of the arguments must match the numbers %1 to %6.
    calendar->setStyleSheet(
        QStringLiteral("QWidget#qt_calendar_navigationbar { background: %1; border-radius: 10px; }"
                       "QCalendarWidget QToolButton { color: %2; background: transparent; border: none;"
                       " font-weight: 600; padding: 4px 10px; }"
                       "QCalendarWidget QAbstractItemView { background: %3; color: %2; outline: 0;"
                       " selection-background-color: %4; selection-color: %5; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %6; }")
            .arg(c.mutedSurface.name(), c.text.name(), c.surface.name(), c.accent.name(), c.onAccent.name(),
                 c.disabledText.name()));
    QTextCharFormat days;
    days.setForeground(c.text);
    // QCalendarWidget marks weekends in red by default; an explicit format for both days overrides
    // that.
    calendar->setWeekdayTextFormat(Qt::Saturday, days);
    calendar->setWeekdayTextFormat(Qt::Sunday, days);
    QTextCharFormat header;
    header.setForeground(c.mutedText);
    calendar->setHeaderTextFormat(header);
    QPalette palette = calendar->palette();
    // Dates outside the allowed range are drawn with the disabled colour group, so this is what
    // makes them faint.
    palette.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    calendar->setPalette(palette);
    for (const auto& [name, arrow] :
         {std::pair{"qt_calendar_prevmonth", "‹"}, std::pair{"qt_calendar_nextmonth", "›"}}) {
        // The arrows are found by the object names Qt gives its internal buttons. If a name is not
        // found, that arrow simply keeps its default look.
        if (auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(name))) {
            // A tool button shows its icon in preference to its text, so the icon has to go before
            // the character can appear.
            button->setIcon(QIcon());
            button->setText(QString::fromUtf8(arrow));
            QFont f = V2ThemeText::font(V2TextStyle::sheetTitle);
            button->setFont(f);
        }
    }
}

// Returns a date within first..last, both included, or nothing after a cancel.
QCoro::Task<std::optional<QDate>> pickDate(QDate current, QDate first, QDate last)
{
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* calendar = new QCalendarWidget(panel);
    calendar->setObjectName(QStringLiteral("deferred_release_calendar"));
    // The limits are set before the selection, so the current date is applied against the final
    // range.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(current);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    styleCalendar(calendar);
    column->addWidget(calendar);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, panel);
    cancel->setObjectName(QStringLiteral("deferred_release_date_cancel"));
    // Without a minimum width the two buttons can shrink and split the row evenly through their
    // equal stretch.
    cancel->setMinimumWidth(0);
    auto* done = new V2PrimaryButton(QStringLiteral("Готово"), V2ButtonSize::dialog, panel);
    done->setObjectName(QStringLiteral("deferred_release_date_done"));
    done->setMinimumWidth(0);
    row->addWidget(cancel, 1);
    row->addWidget(done, 1);
    column->addLayout(row);
    QObject::connect(cancel, &QAbstractButton::clicked, panel,
                     [panel]() { V2DialogOverlay::closeEnclosing(panel, QVariant()); });
    QObject::connect(done, &QAbstractButton::clicked, panel, [panel, calendar]() {
        V2DialogOverlay::closeEnclosing(panel, QVariant(calendar->selectedDate()));
    });
    // Double-clicking a date or pressing Enter on it emits activated(), which accepts that date at
    // once without the button.
    QObject::connect(calendar, &QCalendarWidget::activated, panel,
                     [panel](QDate date) { V2DialogOverlay::closeEnclosing(panel, QVariant(date)); });
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Дата");
    dialog.maxWidth = 420;
    dialog.content = panel;
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    std::optional<QDate> picked;
    // The type must be exactly QDate, so neither an empty answer nor a convertible string passes.
    // The range is tested here too, because an answer need not come from the calendar, which
    // enforces it.
    if (answer.typeId() == QMetaType::QDate && answer.toDate() >= first && answer.toDate() <= last)
        picked = answer.toDate();
    co_return picked;
}

// Asks for hours and minutes only. Seconds are dropped: starting from 14:37:25 and confirming
// unchanged gives 14:37:00.
QCoro::Task<std::optional<QTime>> pickTime(QTime current)
{
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    // Adds one labelled row to the grid and returns its stepper, so the confirm handler can read
    // the value later.
    const auto addStepper = [panel, grid](int row, const QString& caption, int maximum, int value,
                                          const QString& name) {
        auto* label = new QLabel(caption, panel);
        label->setFont(V2ThemeText::font(V2TextStyle::itemName));
        setLabelColor(label, v2Colors().text);
        auto* stepper = new V2Stepper(V2StepperSize::large, panel);
        stepper->setObjectName(name);
        // The range goes first so that the value is set against the real limits. With 0..23 and
        // 0..59, both inclusive, the pair forms a valid QTime.
        stepper->setRange(0, maximum);
        stepper->setValue(value);
        grid->addWidget(label, row, 0);
        grid->addWidget(stepper, row, 1, Qt::AlignRight);
        return stepper;
    };
    V2Stepper* hours =
        addStepper(0, QStringLiteral("Година"), 23, current.hour(), QStringLiteral("deferred_release_hour"));
    V2Stepper* minutes =
        addStepper(1, QStringLiteral("Хвилини"), 59, current.minute(), QStringLiteral("deferred_release_minute"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, panel);
    cancel->setObjectName(QStringLiteral("deferred_release_time_cancel"));
    cancel->setMinimumWidth(0);
    auto* done = new V2PrimaryButton(QStringLiteral("Готово"), V2ButtonSize::dialog, panel);
    done->setObjectName(QStringLiteral("deferred_release_time_done"));
    done->setMinimumWidth(0);
    row->addWidget(cancel, 1);
    row->addWidget(done, 1);
    grid->addLayout(row, 2, 0, 1, 2);
    QObject::connect(cancel, &QAbstractButton::clicked, panel,
                     [panel]() { V2DialogOverlay::closeEnclosing(panel, QVariant()); });
    QObject::connect(done, &QAbstractButton::clicked, panel, [panel, hours, minutes]() {
        V2DialogOverlay::closeEnclosing(panel, QVariant(QTime(hours->value(), minutes->value())));
    });
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Час");
    dialog.maxWidth = 380;
    dialog.content = panel;
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    std::optional<QTime> picked;
    // An invalid QTime has the right type as well, so validity is tested separately.
    if (answer.typeId() == QMetaType::QTime && answer.toTime().isValid()) picked = answer.toTime();
    co_return picked;
}

// chosen_ is the one source of truth and the tiles only display it. Changes after construction go
// through show(), which keeps the three in step.
class ReleasePanel : public QWidget
{
public:
    // Members are initialised in declaration order, so clock_ is ready when chosen_ needs it. The
    // call has to use clock_, since the parameter has already been moved from.
    explicit ReleasePanel(Clock clock) : clock_(std::move(clock)), chosen_(kitchen::proposedReleaseTime(clock_()))
    {
        setObjectName(QStringLiteral("deferred_release"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(14);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        date_ = new ValueTile(QStringLiteral("Дата"), OrderGlyph::category, this);
        date_->setObjectName(QStringLiteral("deferred_release_date"));
        time_ = new ValueTile(QStringLiteral("Час"), OrderGlyph::clock, this);
        time_->setObjectName(QStringLiteral("deferred_release_time"));
        tiles->addWidget(date_, 1);
        tiles->addWidget(time_, 1);
        column->addLayout(tiles);
        auto* note = new QLabel(QStringLiteral("Розклад зберігається на цьому пристрої. Якщо всі термінали будуть "
                                               "вимкнені у вказаний час, автоматичне відправлення не гарантується."),
                                this);
        note->setObjectName(QStringLiteral("deferred_release_note"));
        note->setWordWrap(true);
        note->setFont(V2ThemeText::font(V2TextStyle::caption));
        setLabelColor(note, v2Colors().mutedText);
        column->addWidget(note);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, this);
        cancel->setObjectName(QStringLiteral("deferred_release_cancel"));
        cancel->setMinimumWidth(0);
        auto* schedule = new V2PrimaryButton(QStringLiteral("Запланувати"), V2ButtonSize::dialog, this);
        schedule->setObjectName(QStringLiteral("deferred_release_schedule"));
        schedule->setMinimumWidth(0);
        row->addWidget(cancel, 1);
        row->addWidget(schedule, 1);
        column->addSpacing(4);
        column->addLayout(row);
        connect(date_, &QAbstractButton::clicked, this, [this]() { pick(true); });
        connect(time_, &QAbstractButton::clicked, this, [this]() { pick(false); });
        connect(cancel, &QAbstractButton::clicked, this,
                [this]() { V2DialogOverlay::closeEnclosing(this, QVariant()); });
        // The clock is read at the moment of the tap, because the sheet may have been open for a
        // while and the proposed time may have passed. A time equal to now is refused too, and the
        // panel stays open for another try.
        connect(schedule, &QAbstractButton::clicked, this, [this]() {
            if (chosen_ <= clock_()) {
                showV2Notice(QStringLiteral("Оберіть майбутній час"));
                return;
            }
            V2DialogOverlay::closeEnclosing(this, QVariant(chosen_));
        });
        // Has to come after both tiles exist, since it writes to them.
        show(chosen_);
    }

private:
    // Hides QWidget::show() within this class; it sets the moment and does not make the widget
    // visible.
    void show(const QDateTime& when)
    {
        chosen_ = when;
        date_->setValue(when.toString(QStringLiteral("dd.MM.yyyy")));
        time_->setValue(when.toString(QStringLiteral("HH:mm")));
    }

    void pick(bool date)
    {
        // One picker at a time: a second tap while a dialog is open or opening is ignored. The
        // coroutines clear the flag once their dialog has answered.
        if (picking_) return;
        picking_ = true;
        if (date) {
            spawn(runDate(QPointer<ReleasePanel>(this), chosen_, clock_().date()), QStringLiteral("release date"));
        } else {
            spawn(runTime(QPointer<ReleasePanel>(this), chosen_), QStringLiteral("release time"));
        }
    }

    // Static, with a QPointer in place of this, because the panel can be destroyed while the
    // dialog is awaited. The chosen moment is passed as a copy, which cannot go stale since
    // picking_ keeps the other picker out meanwhile.
    static QCoro::Task<> runDate(QPointer<ReleasePanel> panel, QDateTime chosen, QDate today)
    {
        // Selectable dates run from today through 365 days ahead.
        auto ask = pickDate(chosen.date(), today, today.addDays(365));
        const std::optional<QDate> date = co_await std::move(ask);
        if (!panel) co_return;
        // Cleared before looking at the result, so a cancelled dialog also leaves the tiles
        // usable.
        panel->picking_ = false;
        // Only the date half is replaced. The result may lie in the past: with tomorrow 00:10
        // chosen, picking today gives today 00:10, which is shown as is and refused when the user
        // tries to schedule it.
        if (date) panel->show(QDateTime(*date, chosen.time()));
    }

    static QCoro::Task<> runTime(QPointer<ReleasePanel> panel, QDateTime chosen)
    {
        auto ask = pickTime(chosen.time());
        const std::optional<QTime> time = co_await std::move(ask);
        if (!panel) co_return;
        panel->picking_ = false;
        // The counterpart of runDate(): the date stays and the time is replaced, again without a
        // check against the clock.
        if (time) panel->show(QDateTime(chosen.date(), *time));
    }

    // Must stay declared before chosen_, whose initialiser calls it.
    Clock clock_;
    QDateTime chosen_;
    ValueTile* date_ = nullptr;
    ValueTile* time_ = nullptr;
    bool picking_ = false;
};

} // namespace

QCoro::Task<std::optional<QDateTime>> showV2DeferredReleaseSheet(std::function<QDateTime()> clock)
{
    // An empty std::function would throw when called, so the system time takes its place before
    // anything uses the clock.
    if (!clock) clock = []() { return QDateTime::currentDateTime(); };
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Відправити за часом");
    options.subtitle = QStringLiteral("Оберіть час відправлення очікуючих позицій");
    options.maxWidth = 520;
    // The panel gets its own copy of the clock; the coroutine keeps one for the check after the
    // wait.
    options.contentBuilder = [clock]() { return new ReleasePanel(clock); };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<QDateTime> chosen;
    if (answer.typeId() == QMetaType::QDateTime) {
        // Repeats the panel's check, since an answer can also arrive without the panel, as in
        // tests. Here the sheet has already closed, so a time that is not later than now gives a
        // notice and an empty result.
        if (answer.toDateTime() > clock()) {
            chosen = answer.toDateTime();
        } else {
            showV2Notice(QStringLiteral("Оберіть майбутній час"));
        }
    }
    co_return chosen;
}

} // namespace zarn
