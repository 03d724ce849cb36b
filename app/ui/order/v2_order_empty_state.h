#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace zarn {

class V2PrimaryButton;

// What the line list shows for an order without lines, or for a guest's tab without any. In the
// wide layout just the words; on smaller windows a picture, a hint and, while the menu sheet is
// closed and the order can be edited, a button that opens the menu. A guest's tab always offers
// the way back to all the order's lines.
class V2OrderEmptyState : public QWidget
{
    Q_OBJECT

public:
    V2OrderEmptyState(std::function<void()> onAdd, std::function<void()> onShowAll, QWidget* parent = nullptr);

    void setMode(bool wide, bool showAddButton);
    // The guest whose tab is empty; 0 for the whole order.
    void setGuest(int guest);
    V2PrimaryButton* addButton() const { return add_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onAdd_;
    std::function<void()> onShowAll_;
    bool wide_ = false;
    int guest_ = 0;
    QWidget* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    V2PrimaryButton* add_ = nullptr;
    V2PrimaryButton* showAll_ = nullptr;
};

} // namespace zarn
