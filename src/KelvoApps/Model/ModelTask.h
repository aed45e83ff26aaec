#pragma once
// Starting a model task: a coroutine with a handle that is stored before the task can run.

#include "KelvoApps/Model/TaskHandle.h"

#include <QCoroTimer>
#include <QScopeGuard>

#include <chrono>
#include <memory>

namespace KelvoApps {

namespace Detail {
template <typename Body> QCoro::Task<> runModelTask(std::shared_ptr<TaskHandle> handle, Body body) {
    const auto finish = qScopeGuard([handle] { handle->finish(); });
    // One queued hop: the caller stores the handle before the body runs.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await body(handle);
}
} // namespace Detail

/// Starts `body(handle)`, a coroutine that takes the task's handle, after one turn of the
/// event loop, and returns the handle at once. The handle ends when the body returns.
/// `body` captures nothing it cannot hold by value (hold models through QPointer).
template <typename Body> std::shared_ptr<TaskHandle> startModelTask(Body body) {
    auto handle = std::make_shared<TaskHandle>();
    Detail::runModelTask(handle, std::move(body));
    return handle;
}

} // namespace KelvoApps
