#pragma once

#include "ui/tables/table_icons.h"

#include <QColor>
#include <QWidget>

namespace zarn {

// The animated hourglass of an order the back office is still processing: a repeating 1400 ms
// cycle, the first glyph for 40 %, the second to 55 %, then the second turning half a circle
// (ease in and out). Every indicator on screen runs on one shared clock, so a floor full of
// processing tables turns in step and costs one timer.
class HourglassSyncIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCycleMillis = 1400;
    static constexpr int kSize = 12;

    struct Frame
    {
        TableIcon glyph = TableIcon::hourglassTop;
        double angle = 0; // degrees
    };
    // The frame at a point of the cycle (milliseconds, any value; taken modulo the cycle).
    static Frame frameAt(qint64 millis);

    explicit HourglassSyncIndicator(QWidget* parent = nullptr);
    ~HourglassSyncIndicator() override;

    void setColor(const QColor& color);
    QSize sizeHint() const override { return {kSize, kSize}; }

    // Paints the current frame into box (the card paints it without a widget of its own too).
    static void paintFrame(QPainter& painter, const QRectF& box, const QColor& color, qint64 millis);
    // Milliseconds on the shared clock.
    static qint64 clockMillis();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
};

} // namespace zarn
