/*
 * Counts running store calls under one mutex; the destructor marks the state closed and signals
 * stop, then blocks until the count reaches zero.
 */
#include "Account/StoreCalls.h"

#include "Platform/Errors.h"

namespace Account {

StoreCalls::~StoreCalls() {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->closing.request_stop();
    state_->idle.wait(lock, [&] { return state_->running == 0; });
}

StoreCalls::Running::Running(State& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    if (state_.closed)
        throw Kelvo::CancellationError();
    ++state_.running;
}

StoreCalls::Running::~Running() {
    {
        std::lock_guard lock(state_.mutex);
        --state_.running;
    }
    // Notified after the lock is released, so the woken destructor can take the mutex at once.
    state_.idle.notify_all();
}

} // namespace Account
