#pragma once
// Worker pools for blocking work, and the one way the models run such work and await it:
// the work runs on a pool thread and the awaiting coroutine resumes on its own thread.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace KelvoApps {

/// A pool of at most `maxThreads` threads. Like every QThreadPool it starts a thread only when
/// work is queued and no idle one is left, and lets an idle thread end after 30 s: a model
/// that has nothing to do holds none.
std::shared_ptr<QThreadPool> makeWorkerPool(int maxThreads);

namespace Detail {
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> { std::exception_ptr error; };
} // namespace Detail

/// Awaits `work()` run on `pool`: its value (if any), or its exception rethrown here.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(QThreadPool& pool, Work work) {
    using T = std::invoke_result_t<Work>;
    auto job = [work = std::move(work)]() -> Detail::Outcome<T> {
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

} // namespace KelvoApps
