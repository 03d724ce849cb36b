#pragma once

#include "ui/order/v2_order_action_layout.h"

#include <QCoroTask>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace zarn {

class V2PrimaryButton;
class V2SecondaryButton;

// What the footer's buttons show and allow.
struct V2OrderFooterState
{
    bool cancelPrecheckShown = false; // the precheck slot offers "Скасувати пречек"
    bool precheckEnabled = false;
    bool saveEnabled = false;
    bool saving = false; // the save button shows its progress mark
    QString total;       // "123.00"

    bool operator==(const V2OrderFooterState&) const = default;
};

// The precheck slot: "Скасувати пречек" when cancelling is allowed, otherwise "Пречек".
class OrderPrecheckButton : public QWidget
{
    Q_OBJECT

public:
    explicit OrderPrecheckButton(QWidget* parent = nullptr);
    void setState(bool cancelShown, bool precheckEnabled, bool compactSize);

Q_SIGNALS:
    void precheckRequested();
    void cancelPrecheckRequested();

private:
    V2SecondaryButton* precheck_ = nullptr;
    V2SecondaryButton* cancel_ = nullptr;
    bool compact_ = false;
};

// "Зберегти · {total} ₴".
V2PrimaryButton* makeOrderSaveButton(QWidget* parent);
void applyFooterStateToSave(V2PrimaryButton* save, const V2OrderFooterState& state);

// The footer outside the wide layout: the precheck slot and the save button side by side; fixed
// widths at the right on a desktop window, shares of the row on a compact one.
class V2OrderActions : public QWidget
{
    Q_OBJECT

public:
    explicit V2OrderActions(QWidget* parent = nullptr);

    // compact: the window is compact; sheetOpen: the compact menu sheet is open (smaller buttons).
    void setLayoutMode(bool compact, bool sheetOpen);
    void setState(const V2OrderFooterState& state);
    V2PrimaryButton* saveButton() const { return save_; }

Q_SIGNALS:
    void precheckRequested();
    void cancelPrecheckRequested();
    void saveRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    QHBoxLayout* row_ = nullptr;
    OrderPrecheckButton* precheck_ = nullptr;
    V2PrimaryButton* save_ = nullptr;
    V2OrderFooterState state_;
    bool compact_ = false;
    bool sheetOpen_ = false;
};

// The order actions behind the header's "more" button: an action menu titled with the table,
// one entry per action with its value beside the label; answers the picked identifier.
QCoro::Task<std::optional<QString>> showOrderActionsMenu(std::optional<QRect> anchor, QList<V2OrderActionItem> actions,
                                                         QString subtitle, QString title);

} // namespace zarn
