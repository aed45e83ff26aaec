/*
 * Remembers the bundles started in the last ten seconds, so that a repeated open does not start a
 * second copy. Each call first drops the launches that are old or whose process has ended, all
 * under one mutex.
 */
#include "Platform/RecentLaunches.h"

#include <algorithm>

#include <poll.h>

namespace Platform {
namespace {

// A process descriptor becomes readable when its process ends.
bool hasEnded(const Process::StartedProcess& process) {
    if (process.descriptor() < 0)
        return true;
    pollfd ended{process.descriptor(), POLLIN, 0};
    return ::poll(&ended, 1, 0) != 0;
}

} // namespace

std::optional<Process::StartedProcess>
RecentLaunches::startUnlessStarting(const QString& bundle,
                                    const std::function<Process::StartedProcess()>& start) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    forgetSettled(now);
    if (std::any_of(launches_.begin(), launches_.end(),
                    [&](const Launch& launch) { return launch.bundle == bundle; }))
        return std::nullopt;
    // start runs while the lock is held, so a second caller for the same bundle waits and then
    // finds this launch.
    Process::StartedProcess process = start();
    launches_.push_back({bundle, process, now});
    return process;
}

void RecentLaunches::forgetSettled(std::chrono::steady_clock::time_point now) {
    std::erase_if(launches_, [&](const Launch& launch) {
        return now - launch.started > startingTime || hasEnded(launch.process);
    });
}

} // namespace Platform
