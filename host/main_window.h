#pragma once

#include <QWidget>

#include <functional>

// The one top-level window. It is created hidden and shown maximised once its first frame is
// ready, so the user never sees a half-laid-out window.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Tovi Restaurant");
    static constexpr QRect kInitialGeometry{10, 10, 1280, 720};

    MainWindow();

    // Asks the application whether the window may close; the application calls mayClose when
    // it has finished what it must do first (a draft, the caches, the event log).
    using QuitAsker = std::function<void(std::function<void()> mayClose)>;
    void setQuitAsker(QuitAsker asker) { asker_ = std::move(asker); }
    bool isAskingToQuit() const { return asking_; }

    // Shows the window maximised after the event loop has laid out and painted its content.
    void showAfterFirstFrame();

Q_SIGNALS:
    // The system says its colours changed (Windows sends this without a toolkit theme change).
    void systemColoursChanged();

protected:
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTitleBarTheme();

    QuitAsker asker_;
    bool asking_ = false;
    bool closeAllowed_ = false;
};
