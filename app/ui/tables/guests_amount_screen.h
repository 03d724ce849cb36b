#pragma once

#include <QWidget>

namespace zarn {

class WizardNumberScreenView;

// "/guests_amount", the wizard's second step: how many guests sit at the table (0 … 99). Skipped,
// with one guest, when the terminal settings do not ask.
class GuestsAmountScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxGuests = 99;

    explicit GuestsAmountScreen(QWidget* parent = nullptr);

    WizardNumberScreenView* view() const { return view_; }
    bool skipApplied() const { return skipApplied_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void firstEntry();
    void onText(const QString& text);
    void next();

    WizardNumberScreenView* view_ = nullptr;
    QString text_;
    bool decided_ = false;
    bool skipApplied_ = false;
};

} // namespace zarn
