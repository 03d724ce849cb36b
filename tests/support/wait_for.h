#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace zarn::test {

namespace detail {

template<typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, QEventLoop& loop, bool& done, std::exception_ptr& error,
                       std::optional<T>& result)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runToEnd(QCoro::Task<> task, QEventLoop& loop, bool& done, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

}  // namespace detail

// Runs a nested event loop until the task ends and answers its result, rethrowing what it threw.
// QCoro::waitFor hangs when the task throws; tests of refusals need the exception. The loop runs
// on when something else ended it: QCoreApplication::quit() ends every running loop and makes any
// new one return at once, and returning early would leave the task to quit a loop that is gone.
template<typename T>
T waitFor(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::runToEnd(std::move(task), loop, done, error);
        if (!done) loop.exec();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::runToEnd(std::move(task), loop, done, error, result);
        if (!done) loop.exec();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace zarn::test
