/*
 * Keeps a stored list of planned releases and, once a job's time has come, moves the order's
 * chosen lines from course 0 to course 1. A pass picks the due jobs, and for each one fetches the
 * order, raises its lines and saves it back; a job leaves the list only after that succeeds, so a
 * failed one is there for a later pass. Planning, cancelling and the pass all work on the same
 * in-memory list, which is loaded on first use, and each change is announced before it is written
 * to the preferences. Fetching and saving go through two replaceable hooks that default to the
 * order repository.
 */
#include "data/deferred_release_scheduler.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/order_repository.h"
#include "network/api_errors.h"
#include "platform/uuid.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace zarn {

namespace {

// Distinct non-empty identifiers in their first order.
QStringList distinctIdentifiers(const QStringList& identifiers)
{
    QStringList out;
    for (const QString& id : identifiers) {
        if (!id.isEmpty() && !out.contains(id)) out.append(id);
    }
    return out;
}

// Gives an invalid date-time for text it cannot read, so the caller has to check. Text without an
// offset is taken as local time; text with one is converted to local.
QDateTime parseReleaseTime(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid()) {
        // Microseconds (six fraction digits) are allowed in the stored form; Qt keeps milliseconds.
        static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d{3}$"));
        // The last three digits are cut, not rounded: "10:00:00.123987" is read as "10:00:00.123".
        // The pattern ends at the digits, so text with a "Z" or an offset after them does not
        // match and stays invalid.
        const auto m = micro.match(text);
        if (m.hasMatch()) when = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
    }
    return when.isValid() ? when.toLocalTime() : when;
}

Json dumpJobs(const QList<DeferredReleaseJob>& jobs)
{
    Json array = Json::array();
    for (const auto& job : jobs)
        array.push_back(job.toJson());
    return array;
}

QCoro::Task<OrderDetails> repositoryFetch(qint64 orderId)
{
    auto task = OrderRepository::instance().fetchOrderDetails(orderId);
    OrderDetails order = co_await task;
    co_return order;
}

QCoro::Task<SaveResult> repositorySave(OrderDetails order, bool networkOnly, QString mutationId)
{
    auto task = OrderRepository::instance().save(std::move(order), networkOnly, std::move(mutationId));
    SaveResult result = co_await task;
    co_return result;
}

const char* outcomeName(SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::sentOnline:
        return "sentOnline";
    case SaveOutcome::queuedOffline:
        return "queuedOffline";
    case SaveOutcome::mergedFromServer:
        return "mergedFromServer";
    case SaveOutcome::conflict:
        return "conflict";
    case SaveOutcome::failed:
        return "failed";
    }
    return "?";
}

} // namespace

// ---------------------------------------------------------------- job

DeferredReleaseJob DeferredReleaseJob::fromJson(const Json& value)
{
    // Accepts a complete job or throws; _load relies on that to drop one broken element and keep
    // the others.
    if (!value.is_object()) throw JsonFormatError(QStringLiteral("the job is not an object"));
    DeferredReleaseJob job;
    job.orderId = json::requiredTruncatedInt(value, "orderId");
    QStringList identifiers;
    for (const Json& id : json::requiredArray(value, "lineIdentifiers")) {
        // An element that is not a string is skipped without failing the job. For example ["a", 7,
        // "", "a"] ends up as ["a"], and the job is refused only when no identifier is left.
        if (id.is_string()) identifiers.append(toQString(id.get<std::string>()));
    }
    job.lineIdentifiers = distinctIdentifiers(identifiers);
    const QString releaseText = json::requiredString(value, "releaseAt");
    job.releaseAt = parseReleaseTime(releaseText);
    if (!job.releaseAt.isValid())
        throw JsonFormatError(QStringLiteral("key \"releaseAt\": not a date-time: %1").arg(releaseText));
    job.mutationId = json::requiredString(value, "mutationId");
    if (job.orderId <= 0)
        throw JsonFormatError(QStringLiteral("key \"orderId\": %1 is not a saved order").arg(job.orderId));
    if (job.lineIdentifiers.isEmpty()) throw JsonFormatError(QStringLiteral("key \"lineIdentifiers\": no lines"));
    if (job.mutationId.isEmpty()) throw JsonFormatError(QStringLiteral("key \"mutationId\": empty"));
    return job;
}

// Writes the keys fromJson requires. The mutation id is stored too, so an attempt after a restart
// still goes out under the id of the earlier ones.
Json DeferredReleaseJob::toJson() const
{
    Json ids = Json::array();
    for (const QString& id : lineIdentifiers)
        ids.push_back(toStd(id));
    Json out = Json::object();
    out["orderId"] = orderId;
    out["lineIdentifiers"] = std::move(ids);
    out["releaseAt"] = toStd(formatTime(releaseAt));
    out["mutationId"] = toStd(mutationId);
    return out;
}

// The text carries no offset, so on reading it means the wall-clock time of whatever zone the
// device is in then.
QString DeferredReleaseJob::formatTime(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// ---------------------------------------------------------------- scheduler

DeferredReleaseScheduler& DeferredReleaseScheduler::instance()
{
    static DeferredReleaseScheduler scheduler;
    return scheduler;
}

DeferredReleaseScheduler::DeferredReleaseScheduler(QObject* parent) : QObject(parent)
{
    fetch_ = repositoryFetch;
    save_ = repositorySave;
    // Only connects the timer; nothing ticks until start(). The slot cannot await, so the pass is
    // handed to spawn.
    connect(&timer_, &QTimer::timeout, this,
            [this]() { spawn(processDue(), QStringLiteral("DeferredReleaseScheduler.processDue")); });
}

DeferredReleaseScheduler::~DeferredReleaseScheduler() = default;

void DeferredReleaseScheduler::setFetch(Fetch fetch)
{
    // An empty function brings the repository default back, so the hook can always be called.
    fetch_ = fetch ? std::move(fetch) : Fetch(repositoryFetch);
}

void DeferredReleaseScheduler::setSave(Save save)
{
    save_ = save ? std::move(save) : Save(repositorySave);
}

void DeferredReleaseScheduler::resetForTest()
{
    timer_.stop();
    jobs_.clear();
    // The stored list is left alone; the next use reads it again, as after a restart.
    loaded_ = false;
    processing_ = false;
    interval_ = kInterval;
    clock_ = nullptr;
    fetch_ = repositoryFetch;
    save_ = repositorySave;
}

QList<DeferredReleaseJob> DeferredReleaseScheduler::jobs()
{
    if (!loaded_) _load();
    return jobs_;
}

void DeferredReleaseScheduler::_load()
{
    // Set before the signal below, so a listener that calls jobs() gets the list instead of
    // starting another load.
    loaded_ = true;
    const QString text = Prefs::getString(PrefKeys::deferredReleaseJobs, QStringLiteral("[]"));
    QList<DeferredReleaseJob> accepted;
    try {
        const Json array = parseJson(text);
        if (!array.is_array()) throw JsonFormatError(QStringLiteral("the stored value is not an array"));
        for (const Json& element : array) {
            // The inner handler costs one element: of three with a broken second, two are kept.
            // The outer one handles text that is not a JSON array and leaves the list empty.
            try {
                accepted.append(DeferredReleaseJob::fromJson(element));
            } catch (const std::exception& e) {
                log(QStringLiteral("DeferredReleaseScheduler: пропущено повреждённое задание (%1)").arg(errorText(e)));
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("DeferredReleaseScheduler: повреждённое хранилище очищено (%1)").arg(errorText(e)));
        accepted.clear();
    }
    jobs_ = accepted;
    // Written back at once so the stored list no longer holds what was skipped.
    Prefs::saveString(PrefKeys::deferredReleaseJobs, dumpJson(dumpJobs(jobs_)));
    Q_EMIT jobsChanged();
}

QCoro::Task<> DeferredReleaseScheduler::_save()
{
    // The text is made before the wait, so a later change to the list does not alter this write. A
    // failed write is only logged: the list in memory then stays ahead of the stored one until the
    // next successful save.
    const QString text = dumpJson(dumpJobs(jobs_));
    auto write = Prefs::setStringAsync(PrefKeys::deferredReleaseJobs, text);
    const bool ok = co_await write;
    if (!ok) log(QStringLiteral("DeferredReleaseScheduler: не удалось записать задания"));
}

void DeferredReleaseScheduler::publish(QList<DeferredReleaseJob> jobs)
{
    jobs_ = std::move(jobs);
    Q_EMIT jobsChanged();
}

void DeferredReleaseScheduler::start()
{
    if (!loaded_) _load();
    // Calling start() again does not restart a running timer, but it still asks for a pass.
    if (!timer_.isActive()) {
        timer_.setInterval(interval_);
        timer_.start();
    }
    // Jobs that fell due while the program was not running are handled now, not after the first
    // interval.
    spawn(processDue(), QStringLiteral("DeferredReleaseScheduler.processDue"));
}

QCoro::Task<> DeferredReleaseScheduler::processDue()
{
    if (!loaded_) _load();
    // A tick that arrives while a pass is waiting for an answer ends here; otherwise the same job
    // could be sent twice at once.
    if (processing_) co_return;
    processing_ = true;
    // The scheduler may be destroyed during a wait, so members are touched after one only when
    // this pointer is still set.
    QPointer<DeferredReleaseScheduler> self(this);
    try {
        const QDateTime current = now();
        // A separate copy, because jobs_ may be replaced during the waits below. The time is read
        // once: a job falling due during the pass is left for a later one.
        QList<DeferredReleaseJob> due;
        for (const auto& job : std::as_const(jobs_)) {
            if (job.releaseAt <= current) due.append(job);
        }
        for (const auto& job : std::as_const(due)) {
            // A job cancelled or replaced while the pass waited must not reach the kitchen.
            const bool stillPlanned = std::any_of(jobs_.cbegin(), jobs_.cend(),
                                                  [&job](const DeferredReleaseJob& j) { return j.sameJob(job); });
            if (!stillPlanned) continue;
            auto release = _release(job);
            const bool released = co_await release;
            if (!self) co_return;
            // The job stays in the list with its mutation id and is tried again by a later pass.
            if (!released) continue;
            // Built from jobs_ as it is after the wait, so jobs planned meanwhile are kept.
            QList<DeferredReleaseJob> rest;
            for (const auto& j : std::as_const(jobs_)) {
                if (!j.sameJob(job)) rest.append(j);
            }
            // Equal sizes mean the job was cancelled or replaced during its release, so there is
            // nothing to remove or store.
            if (rest.size() == jobs_.size()) continue;
            publish(std::move(rest));
            auto write = _save();
            co_await write;
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("DeferredReleaseScheduler: проход прерван (%1)").arg(errorText(e)));
    }
    // The early returns above skip this only when the object no longer exists.
    if (self) processing_ = false;
}

// Bad arguments throw before anything changes, so an existing plan for the order survives a
// refused call.
QCoro::Task<> DeferredReleaseScheduler::schedule(QStringList identifiers, qint64 orderId, QDateTime releaseAt)
{
    if (!loaded_) _load();
    const QStringList ids = distinctIdentifiers(identifiers);
    if (orderId <= 0 || ids.isEmpty())
        throw ArgumentException(QStringLiteral("Для расписания нужен сохранённый заказ и позиции"));
    if (!releaseAt.isValid() || releaseAt <= now())
        throw ArgumentException(QStringLiteral("Время выпуска должно быть в будущем"));

    QList<DeferredReleaseJob> next;
    for (const auto& job : std::as_const(jobs_)) {
        // An order has one plan at a time: with jobs for orders 5 and 7, scheduling 5 again keeps
        // 7 and replaces the job of 5 whole, its lines included.
        if (job.orderId != orderId) next.append(job);
    }
    next.append(DeferredReleaseJob{orderId, ids, releaseAt.toLocalTime(), platform::newUuid()});
    publish(std::move(next));
    auto write = _save();
    co_await write;
}

QCoro::Task<bool> DeferredReleaseScheduler::releaseNow(QStringList identifiers, qint64 orderId)
{
    const QStringList ids = distinctIdentifiers(identifiers);
    if (orderId < 1 || ids.isEmpty()) co_return false;
    // This job never enters the list, so a failure is reported as false and not retried later. A
    // plan for the same order stays, and passes over lines already released here when it comes
    // due.
    auto release = _release(DeferredReleaseJob{orderId, ids, now(), platform::newUuid()});
    const bool released = co_await release;
    co_return released;
}

QCoro::Task<> DeferredReleaseScheduler::cancelForOrder(qint64 orderId)
{
    if (!loaded_) _load();
    QList<DeferredReleaseJob> rest;
    for (const auto& job : std::as_const(jobs_)) {
        if (job.orderId != orderId) rest.append(job);
    }
    // No job for this order: no signal and no write.
    if (rest.size() == jobs_.size()) co_return;
    publish(std::move(rest));
    auto write = _save();
    co_await write;
}

QCoro::Task<bool> DeferredReleaseScheduler::_release(DeferredReleaseJob job)
{
    // Copies: the hooks may be replaced while this release waits.
    const Fetch fetch = fetch_;
    const Save save = save_;
    // Declared outside the try so that the handlers below can log which attempt failed.
    int attempt = 0;
    try {
        // The second round runs only after a conflict and fetches the order again, so the courses
        // are set on the newer document and not on the refused one.
        for (attempt = 1; attempt <= 2; ++attempt) {
            auto fetched = fetch(job.orderId);
            OrderDetails order = co_await fetched;

            bool any = false;
            for (OrderDish& line : order.dishes) {
                // Lines already past course 0 keep their course, so repeating a release does not
                // pull a line at course 2 back to 1. The same holds for each modifier and
                // condition below.
                if (line.orderOfSubmission != 0 || !job.lineIdentifiers.contains(line.guidIdentifier)) continue;
                any = true;
                line.orderOfSubmission = 1;
                for (auto& modifier : line.modifiers) {
                    if (modifier.orderOfSubmission == 0) modifier.orderOfSubmission = 1;
                }
                for (auto& condition : line.conditions) {
                    if (condition.orderOfSubmission == 0) condition.orderOfSubmission = 1;
                }
            }
            // Nothing left at course 0: released elsewhere, or by an earlier save of this job.
            if (!any) co_return true;

            // Both attempts use the job's mutation id. Only sentOnline counts as released here;
            // queuedOffline, for one, is logged and returns false.
            auto saving = save(std::move(order), true, job.mutationId);
            const SaveResult result = co_await saving;
            if (result.outcome == SaveOutcome::sentOnline) co_return true;
            if (result.outcome == SaveOutcome::conflict && attempt < 2) continue;
            QString reason = QString::fromLatin1(outcomeName(result.outcome));
            if (result.error) {
                // Rethrowing is how the text is read out of the stored exception. The handlers
                // keep it inside, so the log line is written in either case, with at least the
                // outcome's name.
                try {
                    std::rethrow_exception(result.error);
                } catch (const std::exception& e) {
                    reason += QStringLiteral(": ") + errorText(e);
                } catch (...) {
                }
            }
            log(QStringLiteral("DeferredReleaseScheduler: выпуск order=%1 не удался (%2)\nrelease attempt %3")
                    .arg(QString::number(job.orderId), reason, QString::number(attempt)));
            co_return false;
        }
    } catch (const std::exception& e) {
        // No stack trace in C++: the step stands in for it.
        log(QStringLiteral("DeferredReleaseScheduler: выпуск order=%1 не удался (%2)\nrelease attempt %3")
                .arg(QString::number(job.orderId), errorText(e), QString::number(attempt)));
    } catch (...) {
        log(QStringLiteral("DeferredReleaseScheduler: выпуск order=%1 не удался (unknown error)\nrelease attempt %2")
                .arg(job.orderId)
                .arg(attempt));
    }
    // Reached only after an exception was logged, since the second round always returns. Failures
    // thus come back as false, and processDue can go on with the next job.
    co_return false;
}

} // namespace zarn
