/*
 * Paints, sizes and animates the widgets a picker list is built from: rows, a turning arc, a
 * scroll area with a height cap and a message shown in place of rows. PickerRow's setters store
 * state and ask for a repaint, and its paint handler reads that state with the current palette, so
 * a row caches no colours. Both turning arcs work alike: a timer advances an angle, and paintArc
 * turns it into a quarter circle. The scroll bar and the message labels do keep their colours, so
 * they are restyled when the palette changes.
 */
#include "ui/order/picker_controls.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The 36 px leading mark is centred in the row, which leaves 10 px above and below it in a plain
// row and 14 px in one with a subtitle.
constexpr int kRowHeight = 56;
constexpr int kRowHeightWithSubtitle = 64;

// Draws the full ring in the track colour, then a 90 degree arc over it. Qt counts arc angles in
// sixteenths of a degree, counter-clockwise from three o'clock, so the negated start makes a
// growing angle turn clockwise. Angle 90 gives a start of -1440, which is six o'clock, and the arc
// spans from there to three o'clock.
void paintArc(QPainter& p, const QRectF& ring, int angle, const QColor& track, const QColor& arc, double width)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, width));
    p.drawEllipse(ring);
    p.setPen(QPen(arc, width, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, -angle * 16, 90 * 16);
}

} // namespace

// Takes at most two letters: "  anna maria lee " gives "AM" and "anna" gives "A". Skipping empty
// parts guarantees that at(0) has a character to read. A blank name gives "?", so the result is
// never empty.
QString initialsOf(const QString& name)
{
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (const QString& word : words) {
        out.append(word.at(0).toUpper());
        if (out.size() == 2) break;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// ---- PickerRow ----

PickerRow::PickerRow(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

// A first subtitle raises the height hint from 56 to 64, so the layout has to be told as well as
// the painter.
void PickerRow::setSubtitle(const QString& subtitle)
{
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

// The three leading setters clear each other's values, so a row has at most one leading mark and
// the last call wins.
void PickerRow::setLeadingIcon(V2Icon icon)
{
    icon_ = icon;
    pictogram_.reset();
    initials_.clear();
    update();
}

void PickerRow::setLeadingPictogram(Pictogram pictogram)
{
    pictogram_ = pictogram;
    icon_.reset();
    initials_.clear();
    update();
}

void PickerRow::setLeadingInitials(const QString& name)
{
    // initialsOf never returns an empty string, so even a blank name turns the avatar on in
    // paintEvent, which tests initials_ for emptiness.
    initials_ = initialsOf(name);
    icon_.reset();
    pictogram_.reset();
    update();
}

void PickerRow::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void PickerRow::setBusy(bool busy)
{
    // Repeating the same value must not reach startTimer: a second timer would overwrite the id of
    // the first, which could then no longer be killed.
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy_) {
        spinTimer_ = startTimer(16);
    } else if (spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    update();
}

void PickerRow::setEmphasised(bool emphasised)
{
    emphasised_ = emphasised;
    update();
}

// The 96 covers the 16 px left margin, up to 44 px for the trailing mark and 36 px to spare. A
// leading mark adds 52, just over the 50 that paintEvent moves the text by. A 100 px title with an
// icon asks for 248 px.
QSize PickerRow::sizeHint() const
{
    const QFontMetrics fm(V2ThemeText::font(V2TextStyle::itemName));
    const bool leading = icon_ || pictogram_ || !initials_.isEmpty();
    return {fm.horizontalAdvance(text()) + 96 + (leading ? 52 : 0),
            subtitle_.isEmpty() ? kRowHeight : kRowHeightWithSubtitle};
}

// The width may shrink to 120 because paintEvent elides both texts; the height stays that of the
// hint, so lines are not squeezed together.
QSize PickerRow::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void PickerRow::timerEvent(QTimerEvent* event)
{
    // The base button runs timers of its own, so ids other than the spinner's are passed on.
    if (event->timerId() != spinTimer_) return QAbstractButton::timerEvent(event);
    // With 8 degrees per 16 ms tick, 45 ticks make a full turn, about 0.7 seconds.
    angle_ = (angle_ + 8) % 360;
    update();
}

void PickerRow::enterEvent(QEnterEvent* event)
{
    // The hover fill is chosen from underMouse() while painting, so entering and leaving each need
    // a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void PickerRow::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void PickerRow::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A busy row keeps full strength even when disabled: the printing panel disables all its rows
    // during a print, and the one at work should stand out from the dimmed rest.
    if (!isEnabled() && !busy_) p.setOpacity(0.38);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The order of the tests sets the priority: selected beats pressed, and pressed beats hover.
    QColor fill = c.surface;
    if (selected_) {
        fill = c.softAccent;
    } else if (isDown()) {
        fill = c.mutedSurface;
    } else if (underMouse() && isEnabled()) {
        fill = mixColors(c.surface, c.mutedSurface, 0.6);
    }
    p.setPen(QPen(selected_ ? c.selection : c.border, selected_ ? 2.0 : 1.0));
    p.setBrush(fill);
    // The 2 px selected border is inset half a pixel more than the 1 px one. Half of each pen
    // falls outside the outline, so both end 0.5 px from the widget's edge and the row does not
    // seem to grow when selected.
    p.drawRoundedRect(
        box.adjusted(selected_ ? 0.5 : 0, selected_ ? 0.5 : 0, selected_ ? -0.5 : 0, selected_ ? -0.5 : 0), 14, 14);
    // A selected row already has a border in the selection colour, so the focus ring is drawn only
    // on the others.
    if (hasFocus() && !selected_) {
        p.setPen(QPen(c.selection, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }

    double left = 16;
    const double mid = height() / 2.0;
    const QColor ink = selected_ || emphasised_ ? c.selection : c.icon;
    if (!initials_.isEmpty()) {
        const QRectF avatar(left, mid - 18, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? c.selection : c.mutedSurface);
        p.drawEllipse(avatar);
        QFont f = V2ThemeText::font(V2TextStyle::caption);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(selected_ ? c.onAccent : c.text);
        // On a nearly white selection colour, with luminance above 0.9, the initials take the
        // normal text colour instead of onAccent.
        if (selected_ && relativeLuminance(c.selection) > 0.9) p.setPen(c.text);
        p.drawText(avatar, Qt::AlignCenter, initials_);
        left += 50;
    } else if (icon_ || pictogram_) {
        const QRectF tile(left, mid - 18, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? c.surface : c.mutedSurface);
        p.drawRoundedRect(tile, 10, 10);
        const QRectF glyph(tile.center().x() - 11, tile.center().y() - 11, 22, 22);
        if (icon_) paintV2Icon(p, *icon_, glyph, ink);
        if (pictogram_) paintPictogram(p, *pictogram_, glyph, ink);
        left += 50;
    }

    // The trailing mark starts 38 px from the right edge, so reserving 44 leaves a 6 px gap after
    // the text.
    const double trailing = busy_ || selected_ ? 44 : 16;
    const QRectF textBox(left, 0, width() - left - trailing, height());
    const QFont titleFont = V2ThemeText::font(V2TextStyle::itemName);
    p.setFont(titleFont);
    p.setPen(selected_ || emphasised_ ? c.selection : c.text);
    const QFontMetrics fm(titleFont);
    const QString title = fm.elidedText(text(), Qt::ElideRight, int(textBox.width()));
    if (subtitle_.isEmpty()) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        // The title sits on the bottom of the upper half and the subtitle hangs from the top of
        // the lower one. In a 64 px row the title box ends at 33 and the subtitle box runs from 35
        // to 64.
        p.drawText(QRectF(textBox.left(), 0, textBox.width(), mid + 1), Qt::AlignBottom | Qt::AlignLeft, title);
        const QFont small = V2ThemeText::font(V2TextStyle::caption);
        p.setFont(small);
        p.setPen(c.mutedText);
        const QString sub = QFontMetrics(small).elidedText(subtitle_, Qt::ElideRight, int(textBox.width()));
        p.drawText(QRectF(textBox.left(), mid + 3, textBox.width(), mid - 3), Qt::AlignTop | Qt::AlignLeft, sub);
    }

    const QRectF trail(width() - 38, mid - 11, 22, 22);
    // The arc and the check mark share one place, so a row that is both busy and selected shows
    // the arc.
    if (busy_) {
        p.setOpacity(1.0);
        paintArc(p, trail.adjusted(1, 1, -1, -1), angle_, c.mutedSurface, c.selection, 2.5);
    } else if (selected_) {
        paintV2Icon(p, V2Icon::check, trail, c.selection);
    }
}

// ---- BusyIndicator ----

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busy_indicator"));
    setAccessibleName(QStringLiteral("Завантаження"));
    setFixedSize(size, size);
}

// The timer runs only while the widget is shown, so a hidden indicator causes no wake-ups. The
// test keeps a repeated show event from starting a second timer.
void BusyIndicator::showEvent(QShowEvent* event)
{
    if (!timer_) timer_ = startTimer(16);
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    if (timer_) killTimer(timer_);
    // Zero marks the timer as stopped, which lets the next showEvent start a new one.
    timer_ = 0;
    QWidget::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_) return QWidget::timerEvent(event);
    angle_ = (angle_ + 6) % 360;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the width but at least 3 px: size 36 gives 3.6, size 20 gives 3.
    // Insetting the ring by the same amount keeps the outer half of the stroke inside the widget.
    const double w = std::max(3.0, width() / 10.0);
    paintArc(p, QRectF(rect()).adjusted(w, w, -w, -w), angle_, c.mutedSurface, c.selection, w);
}

// ---- Slim scroll bars ----

namespace {

// Keeps one scroll bar's style sheet in step with the palette. It is a child of the bar, so it is
// deleted along with it and needs no other owner.
class SlimScrollBarStyler : public QObject
{
public:
    explicit SlimScrollBarStyler(QScrollBar* bar) : QObject(bar), bar_(bar)
    {
        bar->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == bar_ && event->type() == QEvent::PaletteChange) apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const auto& c = v2Colors();
        const QString handle = c.strongBorder.name();
        if (handle == applied_) return; // the style sheet itself announces a palette change
        // Recorded before setStyleSheet, because the palette change can arrive during that call
        // and enter apply() again. The nested call then finds the same colour and returns instead
        // of recursing.
        applied_ = handle;
        bar_->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                           "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
                           "QScrollBar::handle { background: %1; border-radius: 3px; }"
                           "QScrollBar::handle:vertical { min-height: 32px; }"
                           "QScrollBar::handle:horizontal { min-width: 32px; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                .arg(handle));
    }

    QScrollBar* bar_;
    QString applied_;
};

} // namespace

// A null bar is ignored. The new object is not leaked, since its constructor makes the bar its
// parent.
void useSlimScrollBar(QScrollBar* bar)
{
    if (bar) new SlimScrollBarStyler(bar);
}

// ---- CappedScrollArea ----

CappedScrollArea::CappedScrollArea(QWidget* list, double heightFraction, QWidget* parent)
    : QScrollArea(parent), fraction_(heightFraction)
{
    setFrameShape(QFrame::NoFrame);
    // The list is stretched to the viewport's width, which the rows need to fill since horizontal
    // scrolling is off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // The scroll area takes ownership of the list here, so callers can create it without a parent.
    setWidget(list);
    useSlimScrollBar(verticalScrollBar());
}

// Measures against the overlay host if there is one, else against the own window. With a fraction
// of 0.5, a height of 800 gives 400, while 200 would give 100 and is raised to the 120 px floor.
int CappedScrollArea::cap() const
{
    const QWidget* host = overlayHost() ? overlayHost().data() : window();
    return std::max(120, int(host->height() * fraction_));
}

// A short list gets just its own height. Five plain rows with 8 px gaps need 312 and get it under
// a cap of 400; ten need 632 and scroll within 400.
QSize CappedScrollArea::sizeHint() const
{
    const QSize list = widget() ? widget()->sizeHint() : QSize(200, 0);
    return {list.width(), std::min(list.height(), cap())};
}

QSize CappedScrollArea::minimumSizeHint() const
{
    const QSize list = widget() ? widget()->minimumSizeHint() : QSize(120, 0);
    // The minimum height equals the preferred one, so a layout cannot squeeze the list below the
    // height it asked for.
    return {std::min(list.width(), 120), sizeHint().height()};
}

// ---- StateMessage ----

namespace {

// Points at the owner's pictogram instead of copying it, so setMessage changes the value and then
// only has to repaint the badge. The pointed-to value must live as long as the badge can paint.
class PictogramBadge : public QWidget
{
public:
    PictogramBadge(const Pictogram* pictogram, QWidget* parent) : QWidget(parent), pictogram_(pictogram)
    {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.mutedSurface);
        p.drawEllipse(QRectF(rect()));
        paintPictogram(p, *pictogram_, QRectF(rect()).adjusted(15, 15, -15, -15), c.icon);
    }

private:
    const Pictogram* pictogram_;
};

} // namespace

StateMessage::StateMessage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("state_message"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(8);
    mark_ = new PictogramBadge(&pictogram_, this);
    column->addWidget(mark_, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("state_message_title"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("state_message_text"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    column->addWidget(text_);
    action_ = new V2SecondaryButton(QString(), V2ButtonSize::compact, this);
    action_->setObjectName(QStringLiteral("state_message_action"));
    action_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addSpacing(8);
    column->addWidget(action_, 0, Qt::AlignHCenter);
    connect(action_, &QAbstractButton::clicked, this, &StateMessage::actionTriggered);
    // Runs last because restyle() uses both labels, which must exist by then.
    restyle();
}

// Replaces the whole message at once. An empty text or action label hides its widget, so leaving
// out the optional arguments also removes what an earlier call showed.
void StateMessage::setMessage(Pictogram pictogram, const QString& title, const QString& text,
                              const QString& actionLabel)
{
    pictogram_ = pictogram;
    title_->setText(title);
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    action_->setText(actionLabel);
    action_->setAccessibleName(actionLabel);
    action_->setVisible(!actionLabel.isEmpty());
    // Measured after the new label is set, so the width fits it; short labels still get 160 px.
    action_->setFixedWidth(std::max(160, action_->sizeHint().width()));
    mark_->update();
}

QString StateMessage::title() const
{
    return title_->text();
}

QString StateMessage::text() const
{
    return text_->text();
}

void StateMessage::restyle()
{
    const auto& c = v2Colors();
    title_->setFont(V2ThemeText::font(V2TextStyle::itemName));
    setLabelColor(title_, c.text);
    text_->setFont(V2ThemeText::font(V2TextStyle::body));
    setLabelColor(text_, c.mutedText);
}

void StateMessage::paintEvent(QPaintEvent* event)
{
    restyle();
    QWidget::paintEvent(event);
}

void StateMessage::changeEvent(QEvent* event)
{
    // Restyles on a palette change only. The test keeps other change events, such as a font
    // change, from setting the fonts and colours again.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

} // namespace zarn
