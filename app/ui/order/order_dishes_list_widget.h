#pragma once

#include "ui/order/dish_widget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>

class QPropertyAnimation;
class QVBoxLayout;

namespace zarn {

class V2PrimaryButton;

// A section header of the line list: a glyph, the group's title in capitals and a divider.
class OrderSectionHeader : public QWidget
{
    Q_OBJECT

public:
    explicit OrderSectionHeader(int group, QWidget* parent = nullptr);
    int group() const { return group_; }
    QString title() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int group_;
    QString title_;
};

// Where the list sits, which decides its padding and the floating menu button.
struct OrderLineListLayout
{
    bool compact = false;
    bool sheetOpen = false; // the compact menu sheet is open
    int windowHeight = 800;
    bool readOnly = false;

    bool operator==(const OrderLineListLayout&) const = default;
};

// The order's lines as cards under section headers, in the order the screen gives them. Cards are
// kept per line and updated in place, so a change to one line redraws one card; only a changed
// order of lines moves cards around. Every request names the line by its position in the list.
class OrderDishesListWidget : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kCardSpacing = 2;
    static constexpr int kScrollMillis = 300;

    explicit OrderDishesListWidget(QWidget* parent = nullptr);

    void setLines(const QList<DishCardData>& cards);
    void setListLayout(const OrderLineListLayout& layout);
    int count() const { return static_cast<int>(order_.size()); }
    DishWidget* cardAt(int index) const;
    // The selected card, which anchors scrolling and the dish actions; null when none.
    DishWidget* selectedCard() const;
    QList<OrderSectionHeader*> sectionHeaders() const;
    QWidget* floatingMenuButton() const;

    // Brings the selected card into view at the alignment (0 top, 1 bottom) after the current
    // frame, or the end of the list when nothing is selected.
    void scrollToSelected(double alignment = 0.5);

Q_SIGNALS:
    void selectRequested(int index, bool redraw);
    void actionsRequestedAt(int index, const QPoint& globalPosition);
    void actionsRequested(int index);
    void deselectRequested();
    void openMenuRequested();
    void incrementRequested(int index);
    void decrementRequested(int index);
    void removeRequested(int index);
    void quantityRequested(int index);
    void attachmentIncrement(int index, const QString& guidIdentifier);
    void attachmentDecrement(int index, const QString& guidIdentifier);
    void attachmentRemove(int index, const QString& guidIdentifier);
    void attachmentQuantity(int index, const QString& guidIdentifier);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DishWidget* makeCard();
    int indexOf(const DishWidget* card) const;
    void placeFloatingButton();
    void runScroll(double alignment);

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHash<QString, DishWidget*> cards_;           // by guidIdentifier
    QHash<QString, OrderSectionHeader*> headers_; // by group and occurrence
    QList<QWidget*> sequence_;                    // the rows as laid out
    QList<DishWidget*> order_;                    // the cards in display order
    QWidget* dimmer_ = nullptr;
    V2PrimaryButton* menuButton_ = nullptr;
    OrderLineListLayout layout_;
    QPointer<QPropertyAnimation> animation_;
};

} // namespace zarn
