#pragma once
// The monotonic clock of the library model: the monitor's tick, the queue's re-poll and the
// quit deadline run on it, so tests can move time instead of waiting.

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>

namespace KelvoApps {

class ModelClock {
public:
    /// Time since the clock's epoch.
    using Instant = std::chrono::nanoseconds;

    virtual ~ModelClock() = default;
    virtual Instant now() const = 0;
    /// Returns once `duration` has passed on this clock, or soon after `stop` is requested
    /// (never from inside request_stop()). Resumes on the awaiting thread's event loop.
    virtual QCoro::Task<> sleep(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
};

/// The system's clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME). Its
/// sleep is one precise single-shot timer per wait.
std::shared_ptr<ModelClock> systemClock();

} // namespace KelvoApps
