#pragma once

#include "model/order_amounts.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace zarn {

// The chips under the lines: discount, markup and service fee, each only when above zero.
class V2OrderTotals : public QWidget
{
    Q_OBJECT

public:
    explicit V2OrderTotals(QWidget* parent = nullptr);

    void setAmounts(const OrderAmounts& amounts, double servicePercent);
    // The texts of the chips shown, in order.
    QStringList chipTexts() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* discount_ = nullptr;
    QLabel* markup_ = nullptr;
    QLabel* service_ = nullptr;
};

} // namespace zarn
