/*
 * Moves a bottom sheet that holds the menu between a closed sliver, a half-open stop and its
 * largest height. The position is one number, fraction_, the sheet's share of the parent's height;
 * header drags, animations and parent resizes all change it through setFraction(), which updates
 * the open state, places the children and then notifies. The functions in menu_sheet hold the
 * stops and thresholds as plain arithmetic without widget state. A header press starts a drag,
 * moves update it, and the release picks a stop and animates there with moveTo().
 */
#include "ui/order/v2_order_menu_sheet.h"

#include "ui/design/v2_theme.h"
#include "ui/order/menu_widget.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace menu_sheet {

// Aims at a sliver of one pixel, with the share kept within 0.002 … 0.02. A height of 200 gives
// 0.005, exactly 1 px; 800 would give 0.00125, is raised to 0.002 and rounds to 2 px in place().
// The negated test also catches NaN.
double closedFraction(double h)
{
    if (!(h > 0)) return 0.02;
    return std::clamp(1.0 / h, 0.002, 0.02);
}

double openFraction(double h)
{
    const double closed = closedFraction(h);
    // closedFraction() is at most 0.02, so the lower bound is at most 0.07 and the result is 0.52
    // for every height.
    return std::clamp(0.52, closed + 0.05, 0.78);
}

bool isOpen(double fraction, double h)
{
    // The sheet counts as open only above 66 px: at a height of 800 the threshold is 0.0825. On
    // very tall parents the other term wins, as at 2000, where 0.042 means 84 px. Without a height
    // the threshold is 1.0.
    const double threshold = std::max(closedFraction(h) + 0.04, h > 0 ? 66.0 / h : 1.0);
    return fraction > threshold;
}

// A tap on a sheet near the top closes it; from any lower position, the 0.52 stop included, it
// goes to the largest size.
double tapTarget(double fraction, double h)
{
    return fraction >= 0.76 ? closedFraction(h) : kMaxFraction;
}

double clampDrag(double fraction, double h)
{
    return std::clamp(fraction, closedFraction(h), kMaxFraction);
}

// A fast flick goes one stop in its direction, with 0.02 of tolerance around the open stop:
// upwards from 0.51 it reaches the maximum, from 0.40 only the open stop. A slow release takes the
// nearest stop: at a height of 800, 0.25 is 0.248 from closed and 0.27 from open, so it closes.
double snapTarget(double fraction, double velocityUp, double h)
{
    const double closed = closedFraction(h);
    const double open = openFraction(h);
    if (velocityUp > kFlingVelocity) return fraction >= open - 0.02 ? kMaxFraction : open;
    if (velocityUp < -kFlingVelocity) return fraction <= open + 0.02 ? closed : open;
    // The nearest stop; a tie goes to the lower one.
    double best = closed;
    double bestDistance = std::abs(fraction - closed);
    for (const double stop : {open, kMaxFraction}) {
        const double d = std::abs(fraction - stop);
        if (d < bestDistance) {
            best = stop;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace menu_sheet

namespace {

// The sheet's header: a drag handle and the title "Меню".
class SheetHeader : public QWidget
{
public:
    // Only paints and sets the cursor; the sheet handles the header's mouse events through its
    // event filter.
    explicit SheetHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("menu_sheet_header"));
        setAccessibleName(QStringLiteral("Меню"));
        setFixedHeight(menu_sheet::kHeaderHeight);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.strongBorder);
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 5), 2.5, 2.5);
        p.setFont(V2ThemeText::font(V2TextStyle::sheetTitle));
        p.setPen(c.text);
        p.drawText(QRectF(20, 18, width() - 40, height() - 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Меню"));
        p.setPen(QPen(c.border, 1));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
};

} // namespace

V2OrderMenuSheet::V2OrderMenuSheet(std::shared_ptr<MenuScrollPosition> positionHolder, MenuBuilder menuBuilder,
                                   std::function<void(bool open)> onOpenStateChange, QWidget* parent)
    : QWidget(parent), positionHolder_(std::move(positionHolder)), onOpenStateChange_(std::move(onOpenStateChange))
{
    setObjectName(QStringLiteral("order_menu_sheet"));
    header_ = new SheetHeader(this);
    header_->installEventFilter(this);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("order_menu_sheet_body"));
    // The builder may be empty or return null, so every use of menu_ is guarded.
    if (menuBuilder) menu_ = menuBuilder(body_);
    if (menu_) menu_->setParent(body_);
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // A stopped animation reports a value too when its ends are set again: only a running one moves
    // the sheet, and its end is where it stops.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (animation_->state() == QAbstractAnimation::Running) setFraction(value.toDouble());
    });
    // Qt emits finished only when the end is reached, not on stop(), so an interrupted animation
    // leaves the sheet where it is.
    connect(animation_, &QAbstractAnimation::finished, this,
            [this]() { setFraction(animation_->endValue().toDouble()); });
    // The sheet is not in a layout; watching the parent's resizes is how it follows the window.
    if (parent) parent->installEventFilter(this);
    // Set directly rather than through setFraction(), so construction calls neither the callback
    // nor the signals.
    fraction_ = menu_sheet::closedFraction(availableHeight());
    header_->hide();
    body_->hide();
    place();
    raise();
}

V2OrderMenuSheet::~V2OrderMenuSheet()
{
    // Ends the animation steps before the members they use are destroyed.
    animation_->stop();
}

double V2OrderMenuSheet::availableHeight() const
{
    return parentWidget() ? parentWidget()->height() : height();
}

bool V2OrderMenuSheet::isMoving() const
{
    // A held header counts as moving even while the pointer rests, so a parent resize during a
    // drag doesn't reset the sheet to closed.
    return animation_->state() == QAbstractAnimation::Running || drag_.has_value();
}

void V2OrderMenuSheet::open(int durationMs)
{
    moveTo(menu_sheet::openFraction(availableHeight()), durationMs);
}

void V2OrderMenuSheet::close(int durationMs)
{
    moveTo(menu_sheet::closedFraction(availableHeight()), durationMs);
}

// Starts from the current fraction, so a move can replace one already running. A zero duration or
// a target already reached applies at once, still through setFraction(), so fractionChanged is
// emitted then too.
void V2OrderMenuSheet::moveTo(double fraction, int durationMs)
{
    animation_->stop();
    const double target = std::clamp(fraction, 0.0, menu_sheet::kMaxFraction);
    if (durationMs <= 0 || std::abs(target - fraction_) < 1e-9) {
        setFraction(target);
        return;
    }
    animation_->setDuration(durationMs);
    animation_->setStartValue(fraction_);
    animation_->setEndValue(target);
    animation_->start();
}

void V2OrderMenuSheet::setFraction(double fraction)
{
    fraction_ = fraction;
    const bool open = menu_sheet::isOpen(fraction_, availableHeight());
    const bool changed = open != open_;
    // place() reads open_, so it has to be updated first. Listeners run last and see the final
    // geometry; fractionChanged comes on every call, the open notifications only when the
    // threshold is crossed.
    open_ = open;
    body_->setVisible(open);
    place();
    Q_EMIT fractionChanged(fraction_);
    if (!changed) return;
    if (onOpenStateChange_) onOpenStateChange_(open);
    Q_EMIT openChanged(open);
}

void V2OrderMenuSheet::place()
{
    const double h = availableHeight();
    const int w = parentWidget() ? parentWidget()->width() : width();
    const int sheetHeight = std::max(1, int(std::lround(fraction_ * h)));
    // Anchored to the parent's bottom edge: a fraction of 0.52 at a height of 800 gives a 416 px
    // sheet at y = 384.
    setGeometry(0, int(h) - sheetHeight, w, sheetHeight);
    const bool withHeader = open_ && sheetHeight >= menu_sheet::kHeaderHeight + 1;
    header_->setVisible(withHeader);
    header_->setGeometry(0, 0, w, menu_sheet::kHeaderHeight);
    const int top = withHeader ? menu_sheet::kHeaderHeight : 0;
    // The body keeps a minimum height even when the sheet is shorter. The excess is clipped at the
    // sheet's bottom, so the menu isn't squeezed during a drag or an animation.
    body_->setGeometry(0, top, w, std::max(menu_sheet::kMinMenuHeight, sheetHeight - top));
    if (menu_) menu_->setGeometry(body_->rect());
    // The menu ignores input while the sheet is closed, even if a sliver shows.
    body_->setEnabled(open_);
}

void V2OrderMenuSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (menu_) menu_->setGeometry(body_->rect());
}

void V2OrderMenuSheet::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
    QPainterPath path;
    // The shape reaches 30 px below the sheet, more than the 22 px radius, so clipping cuts off
    // the rounded bottom corners and leaves only the top ones.
    path.addRoundedRect(r.adjusted(0, 0, 0, 30), 22, 22);
    QPainterPath clip;
    clip.addRect(r);
    p.setPen(QPen(c.dark ? c.strongBorder : c.border, 1));
    p.setBrush(c.background);
    p.drawPath(path.intersected(clip));
}

bool V2OrderMenuSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // A closed sheet stays a sliver of the new height.
        setFraction(!open_ && !isMoving() ? menu_sheet::closedFraction(availableHeight()) : fraction_);
    } else if (watched == header_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Only the left button starts a drag. Moves and releases without one are swallowed as
            // well, so no header mouse event handled here goes further.
            if (mouse->button() == Qt::LeftButton) onHeaderPress(mouse->globalPosition(), qint64(mouse->timestamp()));
            return true;
        case QEvent::MouseMove:
            if (drag_) onHeaderMove(mouse->globalPosition(), qint64(mouse->timestamp()));
            return true;
        case QEvent::MouseButtonRelease:
            if (drag_ && mouse->button() == Qt::LeftButton) {
                onHeaderRelease(mouse->globalPosition(), qint64(mouse->timestamp()));
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void V2OrderMenuSheet::onHeaderPress(const QPointF& globalPos, qint64 timestamp)
{
    // Grabbing the header catches a moving sheet at its current position, and the drag continues
    // from there.
    animation_->stop();
    Drag d;
    d.startY = globalPos.y();
    d.startFraction = fraction_;
    d.lastY = globalPos.y();
    d.lastTime = timestamp;
    drag_ = d;
}

// Needs an active drag. Positions are global because the header moves with the sheet, so local
// ones would shift under the pointer. Movement beyond 4 px turns the press into a drag for good.
void V2OrderMenuSheet::onHeaderMove(const QPointF& globalPos, qint64 timestamp)
{
    Drag& d = *drag_;
    const double h = std::max(1.0, availableHeight());
    if (std::abs(globalPos.y() - d.startY) > 4) d.moved = true;
    const qint64 dt = timestamp - d.lastTime;
    // Pixels per second, positive upwards: 10 px up in 16 ms gives 625. Events with the same
    // timestamp keep the previous velocity, which avoids a division by zero.
    if (dt > 0) d.velocityUp = (d.lastY - globalPos.y()) * 1000.0 / double(dt);
    d.lastY = globalPos.y();
    d.lastTime = timestamp;
    // Measured from the start of the drag, so rounding doesn't add up: 80 px up at a height of 800
    // adds 0.1.
    if (d.moved) setFraction(menu_sheet::clampDrag(d.startFraction + (d.startY - globalPos.y()) / h, h));
}

void V2OrderMenuSheet::onHeaderRelease(const QPointF& globalPos, qint64 timestamp)
{
    // A release where the last move ended keeps the velocity of the moves.
    if (std::abs(globalPos.y() - drag_->lastY) > 0.5) onHeaderMove(globalPos, timestamp);
    // Copied and cleared before moveTo(), so listeners called from there see isMoving() depend on
    // the animation alone.
    const Drag d = *drag_;
    drag_.reset();
    const double h = availableHeight();
    if (!d.moved) {
        moveTo(menu_sheet::tapTarget(fraction_, h));
        return;
    }
    moveTo(menu_sheet::snapTarget(fraction_, d.velocityUp, h));
}

} // namespace zarn
