#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace zarn {

// The widget that dialogs, sheets and notices are laid over (the root of the window).
QPointer<QWidget>& overlayHost();

// Carries the answer of one presented overlay to the coroutine that awaits it. It outlives the
// overlay, so an overlay destroyed without an answer still wakes its awaiter (with no value).
class ResultSlot : public QObject
{
    Q_OBJECT

public:
    void resolve(const QVariant& value)
    {
        if (resolved_) return;
        resolved_ = true;
        Q_EMIT resolvedWith(value);
    }
    bool isResolved() const { return resolved_; }

Q_SIGNALS:
    void resolvedWith(const QVariant& value);

private:
    bool resolved_ = false;
};

// Awaits the slot's answer and disposes of it.
QCoro::Task<QVariant> awaitResult(ResultSlot* slot);

// What a presentation showed, kept for tests.
struct PresentedOverlay
{
    QString kind; // "dialog", "sheet", "menu", "notice"
    QString title;
    QString text;
    QStringList buttons;
};

// Lets headless tests answer the next overlays the way a user would, without showing them.
class PresentationTestHook
{
public:
    // The next presentation answers this value at once (queued, first in first out).
    static void answerNext(const QVariant& value);
    static bool hasQueuedAnswer();
    static QVariant takeAnswer();
    static void record(const PresentedOverlay& overlay);
    static QList<PresentedOverlay> presented();
    static void reset();
};

} // namespace zarn
