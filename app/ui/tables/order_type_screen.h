#pragma once

#include <QWidget>

namespace zarn {

class WizardChoiceScreenView;

// "/order_type", the wizard's third step: the order category, shown to the waiter as the order type.
// Skipped, with no category, when the terminal settings do not ask.
class OrderTypeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit OrderTypeScreen(QWidget* parent = nullptr);

    WizardChoiceScreenView* view() const { return view_; }
    bool skipApplied() const { return skipApplied_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void firstEntry();
    void rebuild();
    void select(qint64 id);

    WizardChoiceScreenView* view_ = nullptr;
    bool decided_ = false;
    bool skipApplied_ = false;
};

} // namespace zarn
