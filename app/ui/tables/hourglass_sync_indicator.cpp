/*
 * Draws a small hourglass whose picture depends only on the time read from one shared clock.
 * Showing an indicator registers it with a common ticker, and hiding or destroying it takes it off
 * again. The ticker asks the registered widgets to repaint, and painting turns the clock's value
 * into a glyph and an angle through frameAt(). No widget stores a phase of its own.
 */
#include "ui/tables/hourglass_sync_indicator.h"

#include "ui/design/v2_theme.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace zarn {

namespace {

// One timer for every visible indicator; it stops when the last one hides.
class SharedTicker : public QObject
{
public:
    static SharedTicker& instance()
    {
        // Created on first use and never deleted, so an indicator destroyed late in shutdown can
        // still call remove().
        static auto* ticker = new SharedTicker;
        return *ticker;
    }

    void add(QWidget* w)
    {
        watched_.insert(w);
        if (!timer_.isActive()) timer_.start();
    }
    void remove(QWidget* w)
    {
        // Removing a widget that is not in the set does nothing, so hideEvent() and the destructor
        // may both call this.
        watched_.remove(w);
        if (watched_.isEmpty()) timer_.stop();
    }
    // The clock keeps running while the timer is stopped, so an indicator shown later joins at the
    // current point of the cycle.
    qint64 millis() const { return clock_.elapsed(); }

private:
    SharedTicker()
    {
        clock_.start();
        // About 30 repaints a second, or some 42 frames for one cycle.
        timer_.setInterval(33);
        QObject::connect(&timer_, &QTimer::timeout, this, [this]() {
            for (QWidget* w : std::as_const(watched_))
                w->update();
        });
    }

    QSet<QWidget*> watched_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace

HourglassSyncIndicator::Frame HourglassSyncIndicator::frameAt(qint64 millis)
{
    // The remainder is taken twice because % keeps the sign in C++: -100 gives -100, then 1300
    // after the cycle is added. For 1500 the result is 100.
    const qint64 m = ((millis % kCycleMillis) + kCycleMillis) % kCycleMillis;
    const double t = double(m) / kCycleMillis;
    if (t < 0.40) return {TableIcon::hourglassTop, 0};
    if (t < 0.55) return {TableIcon::hourglassBottom, 0};
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    // Maps the last 45 % of the cycle to 0 to 1 before easing. At 1085 ms t is 0.775, the progress
    // is 0.5 and the angle is 90 degrees.
    return {TableIcon::hourglassBottom, 180.0 * curve.valueForProgress((t - 0.55) / 0.45)};
}

HourglassSyncIndicator::HourglassSyncIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hourglass_sync_indicator"));
    setFixedSize(kSize, kSize);
    // Clicks pass through to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("обробляється"));
}

HourglassSyncIndicator::~HourglassSyncIndicator()
{
    // The ticker holds raw pointers, so the widget must be out of the set before it is gone. A
    // hide during the base class destructor would no longer reach this class's hideEvent().
    SharedTicker::instance().remove(this);
}

void HourglassSyncIndicator::setColor(const QColor& color)
{
    color_ = color;
    update();
}

qint64 HourglassSyncIndicator::clockMillis()
{
    return SharedTicker::instance().millis();
}

void HourglassSyncIndicator::paintFrame(QPainter& p, const QRectF& box, const QColor& color, qint64 millis)
{
    const Frame frame = frameAt(millis);
    p.save();
    // The origin moves to the centre of the box so that the glyph turns about its own middle; the
    // rectangle is then laid out around that origin.
    p.translate(box.center());
    p.rotate(frame.angle);
    paintTableIcon(p, frame.glyph, QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), color);
    p.restore();
}

void HourglassSyncIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Until a valid colour is set, the theme's warning colour is looked up at each paint.
    paintFrame(p, QRectF(rect()), color_.isValid() ? color_ : v2Colors().warning, clockMillis());
}

void HourglassSyncIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SharedTicker::instance().add(this);
}

void HourglassSyncIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    SharedTicker::instance().remove(this);
}

} // namespace zarn
