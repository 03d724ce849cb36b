#pragma once

#include <QWidget>

// The one top-level window. It is created hidden and shown maximised once its first frame is
// ready, so the user never sees a half-laid-out window.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Tovi Restaurant");
    static constexpr QRect kInitialGeometry{10, 10, 1280, 720};

    MainWindow();

    // Shows the window maximised after the event loop has laid out and painted its content.
    void showAfterFirstFrame();

protected:
    bool event(QEvent* event) override;

private:
    void applyTitleBarTheme();
};
