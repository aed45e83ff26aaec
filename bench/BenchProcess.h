#pragma once
// Child processes for the benchmarks.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace Bench {

struct ChildRun {
    bool succeeded = false;
};

/// Runs `executable` with `arguments` (standard output to the null device, standard error
/// inherited) and `extraEnvironment` ("NAME=value") added, and waits for it.
ChildRun runChild(const QString& executable, const QStringList& arguments,
                  const QStringList& extraEnvironment = {});

/// Child processes that sleep until they are killed, when this object goes (or the benchmark
/// ends: each child gets SIGKILL when its parent dies).
class SleepingChildren {
public:
    SleepingChildren() = default;
    SleepingChildren(const SleepingChildren&) = delete;
    SleepingChildren& operator=(const SleepingChildren&) = delete;
    ~SleepingChildren();

    /// Starts `executable` (a copy of sleep(1), or sleep itself) with a long sleep. False when
    /// it could not be started.
    bool start(const QString& executable);
    int count() const { return int(children_.size()); }

private:
    std::vector<pid_t> children_;
};

} // namespace Bench
