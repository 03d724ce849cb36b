#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace zarn {

class V2PrimaryButton;

// What the line list shows for an order without lines. In the wide layout just the words; on
// smaller windows a picture, a hint and, while the menu sheet is closed and the order can be
// edited, a button that opens the menu.
class V2OrderEmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit V2OrderEmptyState(std::function<void()> onAdd, QWidget* parent = nullptr);

    void setMode(bool wide, bool showAddButton);
    V2PrimaryButton* addButton() const { return add_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onAdd_;
    bool wide_ = false;
    QWidget* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    V2PrimaryButton* add_ = nullptr;
};

} // namespace zarn
