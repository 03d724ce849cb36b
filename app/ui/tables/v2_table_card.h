#pragma once

#include "ui/tables/tables_rules.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QTimer;

namespace zarn {

class HourglassSyncIndicator;
using V2TableCardState = tables::V2TableCardState;

// What one card shows; built from an order list item by the screen.
struct V2TableCardData
{
    QString key; // the order's identity key: cards are reused by it
    qint64 orderId = 0;
    QString tableText;
    QString timeText;
    std::optional<QString> number;
    QString comment; // trimmed
    QStringList dishNames;
    QString amountText;
    std::optional<QColor> stripe; // none: the theme's border colour
    V2TableCardState state = V2TableCardState::normal;
    bool pending = false; // the back office is still processing the order
    QString banner;       // a rejected card's banner; empty: "відхилено сервером"

    static V2TableCardData fromOrder(const Order& order, bool hasRejectReason);
    bool operator==(const V2TableCardData&) const = default;
};

// One order of the shift as a card: a painted widget (no child widgets but the hourglass while
// processing), so hundreds of them build, lay out and scroll cheaply. Tap opens the order; a long
// press or a secondary click asks for the table actions at the pointer.
class V2TableCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGridHeight = 196;
    static constexpr int kLongPressMillis = 500;

    explicit V2TableCard(QWidget* parent = nullptr);

    // Answers whether anything visible changed (then the card repaints).
    bool setData(const V2TableCardData& data);
    // The card is about to show another order: a press, a long press on its way and the dish
    // list's scroll belong to the order it showed.
    void forgetInteraction();
    const V2TableCardData& data() const { return data_; }
    // In a grid cell the card has a fixed height and its dishes scroll inside it; otherwise it is
    // as tall as its content, the dishes joined in at most three lines.
    void setGridCell(bool gridCell);
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }

    // The dish list's scroll position inside a grid cell (pixels) and its largest value.
    int dishScroll() const { return dishScroll_; }
    int maxDishScroll() const;

Q_SIGNALS:
    void tapped();
    void longPressed(QPoint globalPosition);
    void secondaryClicked(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Geometry
    {
        QRectF banner, title, time, number, badge, comment, dishes, pill, amount;
    };
    Geometry geometryFor(int width, int height) const;
    int dishContentHeight() const;
    void placeIndicator();
    void refreshAccessibleName();

    V2TableCardData data_;
    bool gridCell_ = true;
    bool hovered_ = false;
    int dishScroll_ = 0;
    std::optional<QPoint> pressAt_;
    bool longPressFired_ = false;
    QTimer* longPress_ = nullptr;
    QPointer<HourglassSyncIndicator> indicator_;
};

} // namespace zarn
