#pragma once
// The app bundles this process started moments ago: an app takes a while to show its first
// window, and opening it again meanwhile must not start a second copy.

#include "Platform/Process.h"

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform {

/// Safe from any thread.
class RecentLaunches {
public:
    /// How long after its start a copy counts as just started.
    static constexpr std::chrono::seconds startingTime{10};

    /// Calls `start` and keeps what it started, unless a copy of `bundle` (a canonical path)
    /// started here within the starting time still runs: then nothing. Concurrent calls for
    /// one bundle start it once.
    std::optional<Process::StartedProcess>
    startUnlessStarting(const QString& bundle, const std::function<Process::StartedProcess()>& start);

private:
    struct Launch {
        QString bundle;
        Process::StartedProcess process;
        std::chrono::steady_clock::time_point started;
    };

    void forgetSettled(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::vector<Launch> launches_;
};

} // namespace Platform
