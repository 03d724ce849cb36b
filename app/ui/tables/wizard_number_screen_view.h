#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QStackedLayout;

namespace zarn {

class TitledHeader;
class V2NumberInput;
class V2PrimaryButton;
class V2SecondaryButton;
class WizardFooter;
class WizardStepBar;

// The layout of the wizard's number steps (table, guests): a header with back, the typed number in
// a large display with a line under it, the on-screen keypad, and "Скасувати" / "Далі". The screen
// that owns it decides what the number means; the view only shows and reports.
class WizardNumberScreenView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 342;

    explicit WizardNumberScreenView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setStep(int step);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The keypad takes no value above it.
    void setMaxValue(int maxValue);
    void setValid(bool valid);
    // The line under the display: a hint, what the number stands for, or why it cannot be taken.
    enum class Tone { hint, found, problem };
    void setCaption(const QString& caption, Tone tone = Tone::hint);
    void setPlaceholder(const QString& placeholder);
    // While there is nothing to choose from yet: the header and a progress indicator.
    void setLoading(bool loading);

    TitledHeader* header() const { return header_; }
    V2NumberInput* keypad() const { return keypad_; }
    V2PrimaryButton* nextButton() const { return next_; }
    QLabel* display() const { return display_; }
    QLabel* caption() const { return caption_; }
    bool isSideBySide() const { return sideBySide_; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void cancelRequested();
    void nextRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout();
    void refreshDisplay();

    QString text_;
    QString placeholder_ = QStringLiteral("0");
    Tone tone_ = Tone::hint;
    bool sideBySide_ = false;
    TitledHeader* header_ = nullptr;
    WizardStepBar* steps_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QBoxLayout* columns_ = nullptr;
    QWidget* displayColumn_ = nullptr;
    QLabel* display_ = nullptr;
    QLabel* caption_ = nullptr;
    V2NumberInput* keypad_ = nullptr;
    WizardFooter* footer_ = nullptr;
    V2SecondaryButton* cancel_ = nullptr;
    V2PrimaryButton* next_ = nullptr;
};

// Four short bars under the header: where the waiter is in the wizard.
class WizardStepBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSteps = 4;

    explicit WizardStepBar(QWidget* parent = nullptr);
    void setStep(int step);
    int step() const { return step_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int step_ = 1;
};

// The bar at the bottom of a wizard step that holds its two buttons.
class WizardFooter : public QWidget
{
    Q_OBJECT

public:
    explicit WizardFooter(QWidget* parent = nullptr);
    // Compact windows give each button half the width; wider ones keep them at the right.
    void setButtons(QWidget* left, QWidget* right);
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* row_ = nullptr;
    QWidget* left_ = nullptr;
    QWidget* right_ = nullptr;
};

} // namespace zarn
