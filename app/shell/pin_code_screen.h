#pragma once

#include "shell/pin_screen_view.h"

#include <QCoroTask>
#include <QWidget>

class QTimer;

namespace zarn {

// "/pin": signs a waiter in with a PIN of 4 to 6 digits or with biometrics, then opens the tables.
class PinCodeScreen : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kBiometricReason = QStringLiteral("Увійдіть за біометрією");
    static inline const QString kBiometricConfirmReason = QStringLiteral("Підтвердіть біометрію для входу");
    static inline const QString kBiometricEnabled =
        QStringLiteral("Біометрію увімкнено. Вимкнути можна в Налаштуваннях");

    explicit PinCodeScreen(QWidget* parent = nullptr);

    const PinViewState& state() const { return state_; }
    PinScreenView* view() const { return view_; }

    void setPin(const QString& pin);
    void signIn();
    void startLock(int seconds);
    // The lock counts down one step per interval; tests shorten it.
    static int& lockTickMillis();

Q_SIGNALS:
    void stateChanged();

protected:
    // Digits, Backspace and Enter from a hardware keyboard work like the keypad and "Увійти".
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void firstEntry();
    void render();
    QCoro::Task<> signInImpl(QString pin);
    QCoro::Task<> biometricSignIn();
    // Answers whether biometric sign-in was turned on just now.
    QCoro::Task<bool> offerBiometrics();

    PinScreenView* view_ = nullptr;
    PinViewState state_;
    bool decided_ = false;
    QTimer* lockTimer_ = nullptr;
};

} // namespace zarn
