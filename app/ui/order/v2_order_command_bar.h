#pragma once

#include "ui/order/v2_order_action_layout.h"
#include "ui/order/v2_order_actions.h"

#include <QAbstractButton>
#include <QList>
#include <QRect>
#include <QWidget>

class QHBoxLayout;

namespace zarn {

class V2PrimaryButton;

// One direct order action in the wide footer: its glyph and label on one line.
class OrderActionButton : public QAbstractButton
{
    Q_OBJECT

public:
    OrderActionButton(const V2OrderActionItem& item, QWidget* parent = nullptr);
    const V2OrderActionItem& item() const { return item_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    V2OrderActionItem item_;
};

// The wide footer: as many order actions as fit at the left, then the precheck slot and the save
// button. The actions are given already partitioned (directActionCountFor).
class V2OrderCommandBar : public QWidget
{
    Q_OBJECT

public:
    explicit V2OrderCommandBar(QWidget* parent = nullptr);

    void setActions(const QList<V2OrderActionItem>& direct);
    void setState(const V2OrderFooterState& state);
    QList<V2OrderActionItem> actions() const { return actions_; }
    V2PrimaryButton* saveButton() const { return save_; }

Q_SIGNALS:
    // anchor: the button in the coordinates of the window's root widget
    void actionTriggered(const QString& id, const QRect& anchor);
    void precheckRequested();
    void cancelPrecheckRequested();
    void saveRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* actionsRow_ = nullptr;
    QList<V2OrderActionItem> actions_;
    OrderPrecheckButton* precheck_ = nullptr;
    V2PrimaryButton* save_ = nullptr;
};

} // namespace zarn
