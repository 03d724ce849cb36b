#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;

namespace zarn {

// The keys of a hardware scanner that types like a keyboard: characters that follow one another
// within the interval form one code, which an Enter ends. A key after a longer pause starts a new
// code, so what a person types by hand never reads as a scan.
class ScanBuffer
{
public:
    explicit ScanBuffer(qint64 intervalMs) : interval_(intervalMs) {}

    void setInterval(qint64 intervalMs) { interval_ = intervalMs; }
    qint64 interval() const { return interval_; }

    // Appends typed text at the given time (milliseconds); answers true when it began a new code.
    bool add(const QString& text, qint64 at);
    // Enter at the given time: the code when the keys before it came in one burst and it is long
    // enough for a code; the buffer is empty afterwards either way.
    std::optional<QString> finish(qint64 at);
    void clear();
    QString text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }

    // Shorter bursts are a person's keys (the shortest code, a bottle barcode, has 6 digits).
    static constexpr int kMinLength = 6;

private:
    qint64 interval_;
    QString text_;
    std::optional<qint64> last_;
};

// Listens to the keys typed into a few text fields (and to keys its owner forwards) and tells a
// scan apart from typing. Typed keys go on to the field as usual; when a burst ends with Enter,
// the field gets back what it held before the burst and the router is handed the code, so the
// owner can put it into the field it belongs to (a stamp into the stamp field wherever the focus
// was). A code the router does not take stays in the field as typed and Enter does what it does.
class ScannerWedge : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;
    using Router = std::function<bool(const QString& code)>;

    explicit ScannerWedge(QObject* parent = nullptr);

    // Milliseconds on a monotonic scale; tests replace it to type as fast or as slowly as they like.
    static Clock& clock();
    // The interval new wedges start with.
    static int& defaultIntervalMs();

    void setInterval(int ms) { buffer_.setInterval(ms); }
    int interval() const { return int(buffer_.interval()); }
    void setRouter(Router router) { router_ = std::move(router); }
    void watch(QLineEdit* field);
    // A key that reached the owner itself (nothing focused, or a control that takes no text); a
    // burst typed there is swallowed. Answers whether the key was taken.
    bool handleKey(QKeyEvent* event);

Q_SIGNALS:
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QKeyEvent* event, QLineEdit* field);

    ScanBuffer buffer_;
    Router router_;
    QPointer<QLineEdit> field_;
    QString fieldBefore_;
    int cursorBefore_ = 0;
};

} // namespace zarn
