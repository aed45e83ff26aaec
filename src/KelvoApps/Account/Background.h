#pragma once
// Runs blocking work on a worker thread and resumes the awaiting coroutine on its own thread.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace Account {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> { std::exception_ptr error; };

/// Awaits `work()` run on `pool`: its value (if any), or its exception rethrown here.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(QThreadPool& pool, Work work) {
    using T = std::invoke_result_t<Work>;
    auto job = [work = std::move(work)]() -> Outcome<T> {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                return {nullptr};
            } else {
                return {work(), nullptr};
            }
        } catch (...) {
            if constexpr (std::is_void_v<T>)
                return {std::current_exception()};
            else
                return {std::nullopt, std::current_exception()};
        }
    };
    auto future = QtConcurrent::run(&pool, std::move(job));
    auto outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

} // namespace Account
