/*
 * Keys from watched fields and keys forwarded by the owner meet in one handler, which times them
 * with a shared clock and feeds one buffer. The first key of a burst records the field's text and
 * cursor; Enter either closes the burst as a scan, undoing what it typed, or passes through as an
 * ordinary key. The router decides whether the scan is consumed, and the signal follows only if it
 * accepts.
 */
#include "ui/workflows/scanner_wedge.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace zarn {

bool ScanBuffer::add(const QString& text, qint64 at)
{
    // The gap is measured from the previous key, not from the start of the code, so a long code
    // may take longer than the interval in total. At 80 ms, keys at 0, 70 and 140 stay together,
    // while one at 221 starts afresh.
    const bool fresh = text_.isEmpty() || !last_ || at - *last_ > interval_;
    if (fresh) text_.clear();
    text_ += text;
    last_ = at;
    return fresh;
}

std::optional<QString> ScanBuffer::finish(qint64 at)
{
    const bool burst = last_ && at - *last_ <= interval_;
    const QString code = text_.trimmed();
    clear();
    if (!burst || code.size() < kMinLength) return std::nullopt;
    return code;
}

void ScanBuffer::clear()
{
    text_.clear();
    last_.reset();
}

ScannerWedge::ScannerWedge(QObject* parent) : QObject(parent), buffer_(defaultIntervalMs()) {}

ScannerWedge::Clock& ScannerWedge::clock()
{
    static Clock c = []() {
        static QElapsedTimer timer;
        if (!timer.isValid()) timer.start();
        return timer.elapsed();
    };
    return c;
}

int& ScannerWedge::defaultIntervalMs()
{
    // A scanner sends its characters a few milliseconds apart; even a quick typist needs more.
    static int interval = 80;
    return interval;
}

void ScannerWedge::watch(QLineEdit* field)
{
    if (field) field->installEventFilter(this);
}

bool ScannerWedge::handleKey(QKeyEvent* event)
{
    return handle(event, nullptr);
}

bool ScannerWedge::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) return handle(static_cast<QKeyEvent*>(event), field);
    }
    return QObject::eventFilter(watched, event);
}

bool ScannerWedge::handle(QKeyEvent* event, QLineEdit* field)
{
    const qint64 now = clock()();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        buffer_.clear();
        return false;
    }
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const std::optional<QString> code = buffer_.finish(now);
        if (!code) return false;
        QPointer<QLineEdit> typedInto = field_;
        const QString typed = typedInto ? typedInto->text() : QString();
        if (typedInto) {
            // The old text goes back before the router runs, so whatever the router writes into
            // this same field is not overwritten.
            typedInto->setText(fieldBefore_);
            typedInto->setCursorPosition(std::min(cursorBefore_, int(fieldBefore_.size())));
        }
        field_.clear();
        const bool taken = router_ && router_(*code);
        if (!taken) {
            // The router may have destroyed the field, hence the second check of the guarded
            // pointer.
            if (typedInto) typedInto->setText(typed);
            return false;
        }
        Q_EMIT scanned(*code);
        return true;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 32 && c.unicode() != 127;
    });
    if (!printable) {
        buffer_.clear();
        return false;
    }
    // The filter sees the key before the field does, so this snapshot lacks the burst's first
    // character.
    if (buffer_.add(text, now)) {
        field_ = field;
        fieldBefore_ = field ? field->text() : QString();
        cursorBefore_ = field ? field->cursorPosition() : 0;
    }
    // Keys that reach the owner itself have no field to go to: they belong to the scan.
    return field == nullptr;
}

} // namespace zarn
