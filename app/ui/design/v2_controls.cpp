/*
 * Provides the small hand-drawn widgets that screens are built from, plus an event filter that
 * recognises a back swipe. The widgets fetch theme colours while painting, and those that hold a
 * QLabel push the colour into its palette, since the label draws itself. Setters store state and
 * ask for a repaint or refresh; the stepper and the segmented selector also route user input
 * through their public setters, so limits and change signals work the same for clicks and code.
 * The loader's animation is tied to its visibility, and its mark comes from the same static
 * painter as the logo widget.
 */
#include "ui/design/v2_controls.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zarn {

void setLabelColor(QLabel* label, const QColor& color)
{
    // Works on a copy of the label's own palette, so its other colour roles keep their values.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// ---- V2PinDots ----

V2PinDots::V2PinDots(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("v2_pin_dots"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void V2PinDots::setLength(int entered)
{
    // Negative counts become zero. The size hint grows once more than four digits are entered, so
    // the layout must be told as well as the painter.
    entered_ = std::max(0, entered);
    updateGeometry();
    update();
}

QSize V2PinDots::sizeHint() const
{
    return {dotCount() * 34, 36};
}

void V2PinDots::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int n = dotCount();
    const double step = 34;
    // Centres the row on the dot centres: with width 136 and four dots, left is 68 - 51 = 17 and
    // the dots fall at 17, 51, 85 and 119.
    const double left = width() / 2.0 - (n - 1) * step / 2.0;
    for (int i = 0; i < n; ++i) {
        p.setBrush(i < entered_ ? c.accent : c.pinDotEmpty);
        p.drawEllipse(QPointF(left + i * step, height() / 2.0), 8, 8);
        // The white accent needs a rim to be told from the light background.
        if (i < entered_ && relativeLuminance(c.accent) > 0.9 && !c.dark) {
            p.setPen(QPen(c.strongBorder, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(left + i * step, height() / 2.0), 8, 8);
            // Put back so the next dot's fill is not drawn with the rim's pen.
            p.setPen(Qt::NoPen);
        }
    }
}

// ---- V2Stepper ----

V2Stepper::V2Stepper(V2StepperSize size, QWidget* parent) : QWidget(parent), size_(size)
{
    setObjectName(QStringLiteral("v2_stepper"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    minus_ = new V2IconButton(V2Icon::minus, QStringLiteral("Менше"), this);
    minus_->setObjectName(QStringLiteral("v2_stepper_minus"));
    plus_ = new V2IconButton(V2Icon::plus, QStringLiteral("Більше"), this);
    plus_->setObjectName(QStringLiteral("v2_stepper_plus"));
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    // One side length sets both buttons and the label's minimum width, replacing the size the icon
    // buttons chose for themselves.
    const int side = size == V2StepperSize::small ? 40 : (size == V2StepperSize::large ? 56 : kV2TouchTarget);
    minus_->setFixedSize(side, side);
    plus_->setFixedSize(side, side);
    label_->setMinimumWidth(side);
    row->addWidget(minus_);
    row->addWidget(label_, 1);
    row->addWidget(plus_);
    // Both buttons go through setValue, which clamps the step and emits the signal.
    connect(minus_, &QAbstractButton::clicked, this, [this]() { setValue(value_ - 1); });
    connect(plus_, &QAbstractButton::clicked, this, [this]() { setValue(value_ + 1); });
    // Puts the starting value in the label and disables minus, because value and minimum both
    // start at 0.
    refresh();
}

void V2Stepper::setRange(int minimum, int maximum)
{
    min_ = minimum;
    // A maximum below the minimum is raised to it, since std::clamp requires ordered bounds:
    // setRange(4, 2) allows only 4.
    max_ = std::max(minimum, maximum);
    // Brings the current value into the new range, which can emit valueChanged: with value 5,
    // setRange(1, 3) moves it to 3 and signals.
    setValue(value_);
}

void V2Stepper::setValue(int value)
{
    const int bounded = std::clamp(value, min_, max_);
    const bool changed = bounded != value_;
    value_ = bounded;
    // Runs even when the value is unchanged, because setRange may have moved a limit and the
    // buttons must follow. It also comes before the signal, so a slot finds the label and buttons
    // up to date.
    refresh();
    if (changed) Q_EMIT valueChanged(value_);
}

void V2Stepper::setValueText(std::function<QString(int)> text)
{
    // An empty function brings back the plain number.
    valueText_ = std::move(text);
    refresh();
}

void V2Stepper::refresh()
{
    label_->setText(valueText_ ? valueText_(value_) : QString::number(value_));
    label_->setFont(V2ThemeText::font(size_ == V2StepperSize::large ? V2TextStyle::amount : V2TextStyle::itemName));
    setLabelColor(label_, v2Colors().text);
    // Each button is disabled at its own limit, so when minimum and maximum are equal both are
    // off.
    minus_->setEnabled(value_ > min_);
    plus_->setEnabled(value_ < max_);
}

void V2Stepper::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The parent paints before its children, so after a theme change the label gets the new colour
    // in time for its own drawing.
    setLabelColor(label_, c.text);
}

// ---- V2Header ----

V2Header::V2Header(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("v2_header"));
    setFixedHeight(68);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 16, 10);
    row->setSpacing(8);
    back_ = new V2IconButton(V2Icon::back, QStringLiteral("Назад"), this);
    back_->setObjectName(QStringLiteral("v2_header_back"));
    // Stays hidden until setBackAction supplies something to run.
    back_->hide();
    connect(back_, &QAbstractButton::clicked, this, [this]() {
        if (backAction_) backAction_();
    });
    row->addWidget(back_);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("v2_header_title"));
    title_->setFont(V2ThemeText::font(V2TextStyle::screenTitle));
    // The stretch gives the title all spare width, which keeps the trailing widgets at the right
    // edge.
    row->addWidget(title_, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(4);
    row->addLayout(trailing_);
}

void V2Header::setTitle(const QString& title)
{
    title_->setText(title);
}

void V2Header::setBackAction(std::function<void()> action)
{
    backAction_ = std::move(action);
    // Passing an empty function hides the button again.
    back_->setVisible(backAction_ != nullptr);
}

void V2Header::addTrailing(QWidget* widget)
{
    // The layout makes the header the widget's parent; widgets appear from left to right in the
    // order they are added.
    trailing_->addWidget(widget);
}

void V2Header::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    setLabelColor(title_, c.text);
    QPainter p(this);
    p.fillRect(rect(), c.background);
    // The divider is the header's own bottom pixel row, so it adds nothing to the fixed height.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

void V2Header::changeEvent(QEvent* event)
{
    // Recolouring changes the label's palette, not the header's, so this does not trigger itself
    // again.
    if (event->type() == QEvent::PaletteChange) setLabelColor(title_, v2Colors().text);
    QWidget::changeEvent(event);
}

// ---- V2Chip ----

V2Chip::V2Chip(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(V2ThemeText::font(V2TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize V2Chip::sizeHint() const
{
    // Leaves 18 pixels on each side of the text. The pill is painted 3 pixels in from top and
    // bottom, so a 44 pixel hit area shows a 38 pixel shape.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 36, 44};
}

void V2Chip::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 3, -1, -3);
    const bool on = isChecked();
    p.setPen(QPen(on ? c.selection : c.strongBorder, 1.2));
    p.setBrush(on ? c.softAccent : c.surface);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(font());
    // A checked chip keeps the selection ink even when disabled; only an unchecked one turns grey.
    p.setPen(on ? c.selection : (isEnabled() ? c.text : c.disabledText));
    p.drawText(box, Qt::AlignCenter, text());
}

// ---- V2IconSegmentedSelector ----

V2IconSegmentedSelector::V2IconSegmentedSelector(const QList<Segment>& segments, QWidget* parent)
    : QWidget(parent), segments_(segments)
{
    setObjectName(QStringLiteral("v2_segmented"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void V2IconSegmentedSelector::setCurrentIndex(int index)
{
    // An index out of range or already current is dropped without a signal. Index 0 is current
    // from the start, so selecting it first emits nothing, and with no segments every index is
    // refused.
    if (index < 0 || index >= segments_.size() || index == current_) return;
    current_ = index;
    update();
    Q_EMIT currentIndexChanged(index);
}

QSize V2IconSegmentedSelector::sizeHint() const
{
    return {int(segments_.size()) * 120, 52};
}

QRectF V2IconSegmentedSelector::segmentRect(int index) const
{
    // Splits the width inside a 4 pixel margin evenly: 368 pixels and three segments give 120
    // each, so segment 1 starts at 124. The lower bound of 1 avoids dividing by zero for an empty
    // list. Painting and hit testing both use this, so they cannot drift apart.
    const double w = (width() - 8.0) / std::max<qsizetype>(1, segments_.size());
    return {4 + index * w, 4, w, height() - 8.0};
}

void V2IconSegmentedSelector::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.mutedSurface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    p.setFont(V2ThemeText::font(V2TextStyle::caption));
    for (int i = 0; i < segments_.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool on = i == current_;
        if (on) {
            p.setPen(QPen(c.border, 1));
            p.setBrush(c.surface);
            p.drawRoundedRect(r, 11, 11);
        }
        const QColor ink = on ? c.selection : c.mutedText;
        const QFontMetrics fm(p.font());
        const auto& s = segments_.at(i);
        const int iconSize = s.icon == V2Icon::none ? 0 : 20;
        // Icon, gap and label are centred as one block; a 60 pixel label with an icon makes 20 + 6
        // + 60 = 86.
        const int total = iconSize + (iconSize ? 6 : 0) + fm.horizontalAdvance(s.label);
        const double left = r.center().x() - total / 2.0;
        if (iconSize) paintV2Icon(p, s.icon, QRectF(left, r.center().y() - 10, 20, 20), ink);
        p.setPen(ink);
        p.drawText(QRectF(left + iconSize + (iconSize ? 6 : 0), r.top(), total, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, s.label);
    }
}

void V2IconSegmentedSelector::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < segments_.size(); ++i) {
        // Only the place of the release counts, not where the press began. A release in the outer
        // margin matches no segment and changes nothing.
        if (segmentRect(i).contains(event->position())) setCurrentIndex(i);
    }
}

// ---- V2Badge ----

V2Badge::V2Badge(const QString& text, Kind kind, QWidget* parent) : QWidget(parent), text_(text), kind_(kind)
{
    setFont(V2ThemeText::font(V2TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize V2Badge::sizeHint() const
{
    // Ten pixels on each side of the text; the ends are rounded by half the height.
    return {QFontMetrics(font()).horizontalAdvance(text_) + 20, 26};
}

void V2Badge::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kind_ == Kind::success ? c.successSoft : c.danger);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setFont(font());
    // Success puts coloured text on a soft fill, while danger has a solid fill and needs white
    // text to be readable.
    p.setPen(kind_ == Kind::success ? c.success : QColor(Qt::white));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- V2Card, V2SectionDivider ----

V2Card::V2Card(QWidget* parent) : QFrame(parent) {}

void V2Card::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

V2SectionDivider::V2SectionDivider(const QString& title, QWidget* parent) : QWidget(parent), title_(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize V2SectionDivider::sizeHint() const
{
    // The odd 17 gives the untitled line a true middle row, with 8 pixels above and below.
    return {100, title_.isEmpty() ? 17 : 32};
}

void V2SectionDivider::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    const int y = height() / 2;
    if (title_.isEmpty()) {
        p.fillRect(QRect(0, y, width(), 1), c.border);
        return;
    }
    const QFont f = V2ThemeText::font(V2TextStyle::sectionHeader);
    p.setFont(f);
    p.setPen(c.mutedText);
    // Converted before measuring, because capitals are wider and the line below starts from this
    // width.
    const QString t = title_.toUpper();
    const int w = QFontMetrics(f).horizontalAdvance(t);
    p.drawText(QRect(0, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, t);
    // The line takes what the title leaves after a 12 pixel gap: width 300 and a title of 80 give
    // a line from 92, 208 long.
    p.fillRect(QRect(w + 12, y, width() - w - 12, 1), c.border);
}

// ---- V2LogoMark, V2BrandLoader ----

V2LogoMark::V2LogoMark(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
}

void V2LogoMark::paintMark(QPainter& p, const QRectF& box)
{
    const auto& c = v2Colors();
    // The painter belongs to the caller, so its pen, brush and hints are restored at the end. All
    // proportions come from the box's width, so the box should be square.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(relativeLuminance(c.accent) > 0.9 ? QPen(c.strongBorder, 1) : Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRoundedRect(box, box.width() * 0.28, box.width() * 0.28);
    const double s = box.width();
    QPainterPath z;
    // The letter is one stroke through four points given as fractions of the tile. For an 80 pixel
    // tile they are (22.4, 24), (57.6, 24), (24, 56) and (59.2, 56), with a stroke 8 wide.
    z.moveTo(box.left() + s * 0.28, box.top() + s * 0.30);
    z.lineTo(box.left() + s * 0.72, box.top() + s * 0.30);
    z.lineTo(box.left() + s * 0.30, box.top() + s * 0.70);
    z.lineTo(box.left() + s * 0.74, box.top() + s * 0.70);
    p.setPen(QPen(c.onAccent, s * 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
    p.restore();
}

void V2LogoMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintMark(p, QRectF(rect()).adjusted(1, 1, -1, -1));
}

V2BrandLoader::V2BrandLoader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("v2_brand_loader"));
}

void V2BrandLoader::showEvent(QShowEvent* event)
{
    // Show events can arrive more than once, and a second timer would double the speed and leave
    // one id unknown.
    if (!timer_) timer_ = startTimer(16);
    QWidget::showEvent(event);
}

void V2BrandLoader::hideEvent(QHideEvent* event)
{
    // A hidden loader needs no wakeups; zeroing the id lets the next show start the timer again.
    if (timer_) killTimer(timer_);
    timer_ = 0;
    QWidget::hideEvent(event);
}

void V2BrandLoader::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_) return QWidget::timerEvent(event);
    // Six degrees per tick make a full turn in 60 ticks, about one second at 16 ms, and the
    // remainder keeps the angle below 360.
    angle_ = (angle_ + 6) % 360;
    update();
}

void V2BrandLoader::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.background);
    // Raised by 24 pixels to make room for the name under the ring.
    const QPointF centre(width() / 2.0, height() / 2.0 - 24);
    V2LogoMark::paintMark(p, QRectF(centre.x() - 40, centre.y() - 40, 80, 80));
    // The radius of 62 clears the corners of the 80 pixel tile, which reach at most about 57 from
    // the centre.
    const QRectF ring(centre.x() - 62, centre.y() - 62, 124, 124);
    p.setPen(QPen(c.mutedSurface, 4));
    p.drawEllipse(ring);
    p.setPen(QPen(c.selection, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negated start turns
    // the 80 degree arc clockwise.
    p.drawArc(ring, -angle_ * 16, 80 * 16);
    p.setFont(V2ThemeText::font(V2TextStyle::screenTitle));
    p.setPen(c.text);
    p.drawText(QRectF(0, centre.y() + 78, width(), 36), Qt::AlignCenter, QStringLiteral("ZARN"));
}

// ---- V2EdgeBackGesture ----

V2EdgeBackGesture::V2EdgeBackGesture(QWidget* target, std::function<void()> onBack)
    : QObject(target), target_(target), onBack_(std::move(onBack))
{
    target->installEventFilter(this);
}

bool V2EdgeBackGesture::isBackSwipe(QPointF down, QPointF up, double width)
{
    // The press must start in the rightmost 36 pixels, then move left by at least 64 and by more
    // than 1.35 times the vertical drift. At width 400, going from x 380 to 300 with 40 of drift
    // passes, as 80 > 54; with 60 of drift it fails, as 80 < 81. A move to the right gives a
    // negative distance and fails.
    if (down.x() < width - kEdgeWidth) return false;
    const double dx = down.x() - up.x();
    const double dy = std::abs(up.y() - down.y());
    return dx >= kMinTravel && dx > kDirectionRatio * dy;
}

bool V2EdgeBackGesture::eventFilter(QObject* watched, QEvent* event)
{
    // Only events that reach the target itself are seen, so a press accepted by a child widget
    // starts no gesture.
    if (watched == target_) {
        if (event->type() == QEvent::MouseButtonPress) {
            down_ = static_cast<QMouseEvent*>(event)->position();
        } else if (event->type() == QEvent::MouseButtonRelease && down_) {
            const QPointF up = static_cast<QMouseEvent*>(event)->position();
            const QPointF down = *down_;
            // Cleared before the callback runs, so each press is judged against one release at
            // most.
            down_.reset();
            if (isBackSwipe(down, up, target_->width()) && onBack_) {
                onBack_();
                // Consumes the release only when the gesture fired; presses and other releases go
                // on to the target as usual.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zarn
