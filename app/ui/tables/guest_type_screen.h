#pragma once

#include <QWidget>

namespace zarn {

class WizardChoiceScreenView;

// "/guest_type", the wizard's last step: the guest category; choosing one opens the order. Skipped,
// with no category, when the terminal settings do not ask.
class GuestTypeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit GuestTypeScreen(QWidget* parent = nullptr);

    WizardChoiceScreenView* view() const { return view_; }
    bool skipApplied() const { return skipApplied_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void firstEntry();
    void rebuild();
    void select(qint64 id);
    void finish();

    WizardChoiceScreenView* view_ = nullptr;
    bool decided_ = false;
    bool skipApplied_ = false;
};

} // namespace zarn
