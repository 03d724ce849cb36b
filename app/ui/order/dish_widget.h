#pragma once

#include "model/order_details.h"
#include "ui/order/order_glyphs.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace zarn {

// A small round control of a line card: minus, plus, delete, or the quantity as text.
class LineControlButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { minus, plus, remove, quantity };
    LineControlButton(Kind kind, const QString& accessibleName, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    void setSmall(bool small);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool small_ = false;
};

// What one line card shows; the card keeps nothing else.
struct DishCardData
{
    OrderDish line;
    bool selected = false;
    bool readOnly = false;
    bool locked = false;     // a save runs: the controls are shown but do nothing
    QStringList stamps;      // excise stamp codes of this line
    QString conflictMessage; // availability refusal shown under the name; empty: none

    bool operator==(const DishCardData&) const = default;

    // Controls are shown for a selected line not yet sent to the kitchen of an editable order;
    // they change the line only while it is not saved.
    bool controlsShown() const { return selected && !line.printed && !readOnly; }
    bool editable() const { return controlsShown() && !line.isSaved; }
};

// One dish line of the order as a card: its name and quantity controls, the availability warning,
// guest, comment and amount, its excise stamps, and its modifiers and conditions. The card reports
// gestures and control taps; the order screen decides what they do.
class DishWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLongPressMillis = 500;
    static constexpr double kSwipeFraction = 0.28;

    explicit DishWidget(QWidget* parent = nullptr);

    // Redraws only when something it shows changed.
    void setData(const DishCardData& data);
    const DishCardData& data() const { return data_; }
    QString lineId() const { return data_.line.guidIdentifier; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The texts a waiter reads on the card, top to bottom (tests and accessibility).
    QStringList shownTexts() const;

Q_SIGNALS:
    void pressed();
    void tapped();
    void longPressed(const QPoint& globalPosition);
    void contextRequested(const QPoint& globalPosition);
    void swiped();
    void incrementRequested();
    void decrementRequested();
    void removeRequested();
    void quantityRequested();
    void attachmentIncrement(const QString& guidIdentifier);
    void attachmentDecrement(const QString& guidIdentifier);
    void attachmentRemove(const QString& guidIdentifier);
    void attachmentQuantity(const QString& guidIdentifier);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry;
    Geometry geometryFor(int width) const;
    void rebuildControls();
    void placeControls();
    QList<const OrderDish*> attachments() const;

    DishCardData data_;
    // The main line's controls, then four per attachment row (minus, quantity, plus, delete).
    QList<LineControlButton*> controls_;
    QString controlsKey_;
    QTimer longPress_;
    QPoint pressPosition_;
    QPoint pressGlobal_;
    bool pressing_ = false;
    bool longPressFired_ = false;
    bool swiping_ = false;
    bool moved_ = false;
    double swipeOffset_ = 0;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

} // namespace zarn
