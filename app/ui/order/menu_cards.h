#pragma once

#include "model/menu_item.h"

#include <QAbstractButton>
#include <QList>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace zarn {

struct MenuScrollPosition;

// How one dish card looks now.
struct DishCardState
{
    const MenuItem* node = nullptr;
    bool stopListed = false;
    bool limited = false;
    bool disabled = false;
    QString limitText; // "≤ {quantity}", empty when unknown
    QPixmap photo;     // null: the placeholder

    bool sameLook(const DishCardState& other) const;
};

// A press held this long opens the photo viewer instead of picking the dish.
constexpr int kMenuLongPressMs = 500;

// A folder of the menu: its name and how many entries it holds; a tap opens it.
class MenuFolderCard : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MenuFolderCard(QWidget* parent = nullptr);
    void setNode(const MenuItem* node);
    const MenuItem* node() const { return node_; }
    static QString countText(const MenuItem& folder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MenuItem* node_ = nullptr;
};

// A dish: its photo (or a placeholder, or the stop-list mark), name, price and the limit left.
// A tap picks it; a long press or a secondary click asks for its photo.
class MenuDishCard : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MenuDishCard(QWidget* parent = nullptr);
    void setState(const DishCardState& state);
    const DishCardState& state() const { return state_; }
    const MenuItem* node() const { return state_.node; }

Q_SIGNALS:
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DishCardState state_;
    QTimer longPress_;
    QPointF pressAt_;
    bool longPressFired_ = false;
};

// The scrolling catalog: a "Папки" section of folder cards and a "Страви" section of dish cards,
// laid out in columns by width. Only the cards in and near the view exist; they are reused as it
// scrolls, so the number of nodes shown does not matter.
class MenuCatalogView : public QScrollArea
{
    Q_OBJECT

public:
    using StateFor = std::function<DishCardState(const MenuItem*)>;

    explicit MenuCatalogView(StateFor stateFor, QWidget* parent = nullptr);

    void setPositionHolder(std::shared_ptr<MenuScrollPosition> holder);
    // New content, scrolled to the top (or to the holder's offset when keepOffset is set).
    void setContent(QList<const MenuItem*> folders, QList<const MenuItem*> dishes, const QString& emptyText,
                    bool keepOffset = false);
    // The marks or photos changed: every card asks for its state again.
    void refreshCards();

    const QList<const MenuItem*>& folders() const { return folders_; }
    const QList<const MenuItem*>& dishes() const { return dishes_; }
    QString emptyText() const;
    // The cards that exist and are shown now (tests, the screenshots).
    QList<MenuFolderCard*> shownFolderCards() const;
    QList<MenuDishCard*> shownDishCards() const;
    // Scrolls so that the dish at this position of the dish list is in view.
    void revealDish(qsizetype index);

Q_SIGNALS:
    void folderTapped(const MenuItem* folder);
    void dishTapped(const MenuItem* dish);
    void dishLongPressed(const MenuItem* dish);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Geometry
    {
        int margin = 16;
        int gap = 12;
        int width = 0;
        int folderColumns = 2, folderWidth = 0, folderTitleY = -1, folderTop = 0;
        int dishColumns = 2, dishWidth = 0, dishHeight = 0, dishTitleY = -1, dishTop = 0;
        int height = 0;
    };

    void computeGeometry();
    void layoutCards();
    MenuFolderCard* folderCard(std::size_t i);
    MenuDishCard* dishCard(std::size_t i);

    StateFor stateFor_;
    std::shared_ptr<MenuScrollPosition> holder_;
    QWidget* canvas_ = nullptr;
    QLabel* folderTitle_ = nullptr;
    QLabel* dishTitle_ = nullptr;
    QLabel* empty_ = nullptr;
    QList<const MenuItem*> folders_;
    QList<const MenuItem*> dishes_;
    std::vector<MenuFolderCard*> folderPool_;
    std::vector<MenuDishCard*> dishPool_;
    Geometry g_;
    bool restoring_ = false;
};

} // namespace zarn
