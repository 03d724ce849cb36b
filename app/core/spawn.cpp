/*
 * Runs a detached coroutine inside a wrapper that logs its exceptions under a label.
 */
#include "core/spawn.h"

#include "core/event_log.h"

#include <exception>

namespace zarn {

namespace {

// Parameters are taken by value, so they outlive spawn() in the coroutine frame.
QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
    } catch (...) {
        log(QStringLiteral("%1: unknown error").arg(what));
    }
}

} // namespace

void spawn(QCoro::Task<> task, QString what)
{
    guarded(std::move(task), std::move(what));
}

} // namespace zarn
