#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QStackedLayout;

namespace zarn {

class V2BrandLoader;
class V2Card;
class V2Header;
class V2IconButton;
class V2NumberInput;
class V2PinDots;
class V2PrimaryButton;

// What the PIN screen shows; the screen owns the state and the flows.
struct PinViewState
{
    QString pin;
    bool busy = false;
    bool loading = true;
    bool biometricsOffered = false;
    int lockSeconds = 0;
};

// The drawing of the PIN screen: header, heading, dots, keypad and the action area, laid out by
// the window class.
class PinScreenView : public QWidget
{
    Q_OBJECT

public:
    explicit PinScreenView(QWidget* parent = nullptr);

    void render(const PinViewState& state);

    V2NumberInput* keypad() const { return keypad_; }
    V2PrimaryButton* loginButton() const { return login_; }
    V2IconButton* settingsButton() const { return settings_; }
    V2PinDots* dots() const { return dots_; }
    QLabel* lockLabel() const { return lock_; }
    bool isCompactLayout() const { return compact_; }

Q_SIGNALS:
    void pinEdited(const QString& pin);
    void loginRequested();
    void settingsRequested();
    void biometricRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLayout();

    V2Header* header_ = nullptr;
    V2IconButton* settings_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* hint_ = nullptr;
    V2PinDots* dots_ = nullptr;
    V2NumberInput* keypad_ = nullptr;
    V2PrimaryButton* login_ = nullptr;
    QLabel* lock_ = nullptr;
    V2Card* group_ = nullptr;
    QBoxLayout* groupLayout_ = nullptr;
    QWidget* pinColumn_ = nullptr;
    QWidget* keyColumn_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    V2BrandLoader* loader_ = nullptr;
    bool compact_ = false;
    bool biometrics_ = false;
};

} // namespace zarn
