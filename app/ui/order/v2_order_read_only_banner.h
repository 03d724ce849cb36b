#pragma once

#include "ui/order/order_screen_rules.h"

#include <QWidget>

class QLabel;

namespace zarn {

// The framed row that says why the order cannot be edited; hidden while it can.
class V2OrderReadOnlyBanner : public QWidget
{
    Q_OBJECT

public:
    explicit V2OrderReadOnlyBanner(QWidget* parent = nullptr);

    void setState(V2OrderLockState state);
    V2OrderLockState state() const { return state_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    V2OrderLockState state_ = V2OrderLockState::none;
    QLabel* text_ = nullptr;
};

} // namespace zarn
