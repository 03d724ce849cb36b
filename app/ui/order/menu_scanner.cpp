/*
 * Collects key presses into a buffer and emits it as a code on Enter. As an application-wide event
 * filter it meets a key first as ShortcutOverride, where wouldConsume() only predicts the outcome,
 * and then as KeyPress, where handleKey() changes the buffer. Both must apply the same rules in
 * the same order. A timer and a timestamp, renewed with each key taken, bound the pause inside a
 * code.
 */
#include "ui/order/menu_scanner.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zarn {

namespace {

qint64 monotonicNow()
{
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Empty text, as from Shift pressed alone, and control characters are refused; one such character
// rejects the whole text.
bool isPrintable(const QString& text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127) return false;
    }
    return true;
}

// Shift is left out on purpose of the mask: capitals and shifted symbols may be part of a code.
constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

MenuBarcodeScanner::MenuBarcodeScanner(std::function<bool()> listening, QObject* parent)
    : QObject(parent), listening_(std::move(listening))
{
    timer_.setSingleShot(true);
    timer_.setInterval(interval_);
    connect(&timer_, &QTimer::timeout, this, [this]() { buffer_.clear(); });
}

MenuBarcodeScanner::~MenuBarcodeScanner()
{
    timer_.stop();
    uninstall();
}

void MenuBarcodeScanner::install()
{
    if (installed_ || !qApp) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void MenuBarcodeScanner::uninstall()
{
    if (!installed_) return;
    if (qApp) qApp->removeEventFilter(this);
    installed_ = false;
}

void MenuBarcodeScanner::setInterval(int milliseconds)
{
    // Zero or a negative value becomes 1 ms.
    interval_ = std::max(1, milliseconds);
    timer_.setInterval(interval_);
}

void MenuBarcodeScanner::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

qint64 MenuBarcodeScanner::now() const
{
    return clock_ ? clock_() : monotonicNow();
}

void MenuBarcodeScanner::clear()
{
    buffer_.clear();
    timer_.stop();
}

void MenuBarcodeScanner::restartTimer()
{
    // handleKey() measures the next gap from here: with 1500 ms, a key at 1000 followed by one at
    // 2600 starts a new code.
    lastKeyAt_ = now();
    timer_.start();
}

bool MenuBarcodeScanner::textFieldHasFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<QAbstractSpinBox*>(focus)) {
        return true;
    }
    auto* combo = qobject_cast<QComboBox*>(focus);
    return combo && combo->isEditable();
}

bool MenuBarcodeScanner::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (!(listening_ && listening_()) || textFieldHasFocus()) {
        // Dropping the partial buffer keeps characters from before and after the interruption from
        // joining into one code.
        clear();
        return false;
    }
    if (isEnter(key)) {
        const QString code = buffer_.trimmed();
        // Cleared before the signal, so a slot that runs at once finds the scanner ready for the
        // next code.
        clear();
        // Enter with nothing gathered is passed on and can still press a focused button.
        if (code.isEmpty()) return false;
        Q_EMIT scanned(code);
        return true;
    }
    if (key == Qt::Key_Escape) {
        clear();
        return false;
    }
    if (key == Qt::Key_Backspace) {
        if (buffer_.isEmpty()) return false;
        buffer_.chop(1);
        restartTimer();
        return true;
    }
    if (modifiers & kCommandModifiers) return false;
    if (!isPrintable(text)) return false;
    // The timer drops a stale buffer; the clock catches a gap the timer had no chance to see
    // (an event loop busy for longer than the interval).
    if (!buffer_.isEmpty() && now() - lastKeyAt_ > interval_) buffer_.clear();
    buffer_.append(text);
    restartTimer();
    return true;
}

// Leaves the buffer untouched, since the same key comes again as KeyPress.
bool MenuBarcodeScanner::wouldConsume(const QKeyEvent& event) const
{
    if (!(listening_ && listening_()) || textFieldHasFocus()) return false;
    const int key = event.key();
    if (isEnter(key)) return !buffer_.trimmed().isEmpty();
    if (key == Qt::Key_Escape) return false;
    if (key == Qt::Key_Backspace) return !buffer_.isEmpty();
    if (event.modifiers() & kCommandModifiers) return false;
    return isPrintable(event.text());
}

bool MenuBarcodeScanner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // A key the scanner takes must not trigger a shortcut on its way.
        auto* key = static_cast<QKeyEvent*>(event);
        if (wouldConsume(*key)) {
            key->accept();
            // An accepted override makes Qt deliver the key as an ordinary press, which the branch
            // below then takes.
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(key->key(), key->modifiers(), key->text())) {
            key->accept();
            // Ending delivery here also keeps the same press from passing this filter again on its
            // way from window to widget and being appended twice.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zarn
