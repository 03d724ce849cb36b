#pragma once

#include <QWidget>

namespace zarn {

class WizardNumberScreenView;

// "/table_number", the wizard's first step: the table typed on the keypad. Skipped when the
// terminal settings do not ask for a table and name a default one that exists.
class TableNumberScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TableNumberScreen(QWidget* parent = nullptr);

    WizardNumberScreenView* view() const { return view_; }
    bool skipApplied() const { return skipApplied_; }

private:
    void firstEntry();
    void applySkipRule();
    void rebuild();
    void onText(const QString& text);
    void next();

    WizardNumberScreenView* view_ = nullptr;
    QString text_;
    bool shown_ = false;
    bool skipApplied_ = false;
};

} // namespace zarn
