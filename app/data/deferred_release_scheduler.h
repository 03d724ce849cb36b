#pragma once

#include "data/save_result.h"
#include "model/order_details.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zarn {

// A planned kitchen release of deferred lines of one saved order.
struct DeferredReleaseJob
{
    qint64 orderId = 0;
    QStringList lineIdentifiers;
    QDateTime releaseAt;
    // Drawn once per job and sent with every save of it, so a save whose answer was lost and
    // that is tried again is recognised as the same change by the server and by this terminal.
    QString mutationId;

    // Throws JsonFormatError naming the key when the element cannot be read or is unusable.
    static DeferredReleaseJob fromJson(const Json& json);
    Json toJson() const;

    // "2026-12-15T18:30:00.000": local time, no zone.
    static QString formatTime(const QDateTime& when);

    bool sameJob(const DeferredReleaseJob& other) const
    {
        return orderId == other.orderId && mutationId == other.mutationId;
    }
    bool operator==(const DeferredReleaseJob&) const = default;
};

// Releases deferred lines of an order to the kitchen, at once or at a planned time. Planned
// releases are kept in the preferences and run by a periodic check while the tables screen runs.
class DeferredReleaseScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kInterval{15000};

    using Clock = std::function<QDateTime()>;
    using Fetch = std::function<QCoro::Task<OrderDetails>(qint64 orderId)>;
    using Save = std::function<QCoro::Task<SaveResult>(OrderDetails order, bool networkOnly, QString mutationId)>;

    static DeferredReleaseScheduler& instance();

    explicit DeferredReleaseScheduler(QObject* parent = nullptr);
    ~DeferredReleaseScheduler() override;

    // Starts the periodic check (once) and runs a due pass now.
    void start();
    // Releases every job that is due. A pass that starts while another runs returns at once.
    QCoro::Task<> processDue();
    // Plans the release of the lines; replaces any planned release of the same order.
    // Throws ArgumentException for an unsaved order, no lines or a time not in the future.
    QCoro::Task<> schedule(QStringList identifiers, qint64 orderId, QDateTime releaseAt);
    // Releases the lines now without keeping a job; answers whether the server took it.
    QCoro::Task<bool> releaseNow(QStringList identifiers, qint64 orderId);
    // Drops the planned releases of the order.
    QCoro::Task<> cancelForOrder(qint64 orderId);

    // The planned releases in the order they were scheduled.
    QList<DeferredReleaseJob> jobs();
    bool isProcessing() const { return processing_; }
    bool timerRunning() const { return timer_.isActive(); }

    // Test hooks.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    void setFetch(Fetch fetch);
    void setSave(Save save);
    // Forgets the jobs read, stops the timer and puts back the real time, interval and repository.
    void resetForTest();

Q_SIGNALS:
    void jobsChanged();

private:
    void _load();
    QCoro::Task<> _save();
    QCoro::Task<bool> _release(DeferredReleaseJob job);
    void publish(QList<DeferredReleaseJob> jobs);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    QList<DeferredReleaseJob> jobs_;
    bool loaded_ = false;
    bool processing_ = false;
    QTimer timer_;
    std::chrono::milliseconds interval_ = kInterval;
    Clock clock_;
    Fetch fetch_;
    Save save_;
};

} // namespace zarn
