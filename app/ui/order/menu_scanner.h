#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QKeyEvent;

namespace zarn {

// A hardware barcode scanner types like a keyboard: its characters arrive in a quick burst ended
// by Enter. Installed on the whole application, this listener gathers such bursts into one code.
// Characters more than the interval apart do not belong together: the buffer is dropped when the
// interval passes after the last character, so a waiter's slow typing never becomes a code.
class MenuBarcodeScanner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1500;
    // Milliseconds on a monotonic scale.
    using Clock = std::function<qint64()>;

    // listening answers whether the keys are for this menu now (its screen is the current route
    // and nothing covers it). Keys are never taken while a text field has the keyboard focus.
    explicit MenuBarcodeScanner(std::function<bool()> listening, QObject* parent = nullptr);
    ~MenuBarcodeScanner() override;

    // Starts and stops listening to the application's keys.
    void install();
    void uninstall();
    bool isInstalled() const { return installed_; }

    QString buffer() const { return buffer_; }
    int interval() const { return interval_; }
    void setInterval(int milliseconds);
    void setClock(Clock clock);

    // One key press as the application filter sees it; answers whether the key is consumed.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    // A text input has the keyboard focus (line edits, text edits, spin boxes).
    static bool textFieldHasFocus();

Q_SIGNALS:
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool wouldConsume(const QKeyEvent& event) const;
    void clear();
    void restartTimer();
    qint64 now() const;

    std::function<bool()> listening_;
    QString buffer_;
    QTimer timer_;
    int interval_ = kIntervalMs;
    qint64 lastKeyAt_ = 0;
    Clock clock_;
    bool installed_ = false;
};

} // namespace zarn
