#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zarn {

// Runs `work` on the global thread pool and resumes the caller on its own thread with the result.
// Whatever `work` throws is thrown again in the caller with its own type (QtConcurrent alone would
// turn a std::exception into QUnhandledException). `work` must only read what it captured by value:
// implicitly shared Qt values are safe to read from two threads, never to change from both.
// Name the task before awaiting it (`auto t = onPool(…); co_await t;`): g++ 12 corrupts the heap on
// a temporary awaited inside a larger expression.
template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> onPool(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "onPool answers a value");
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace zarn
