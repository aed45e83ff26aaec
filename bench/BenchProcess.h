#pragma once
// Child processes for the benchmarks.

#include <QString>
#include <QStringList>

namespace Bench {

struct ChildRun {
    bool succeeded = false;
};

/// Runs `executable` with `arguments` (standard output to the null device, standard error
/// inherited) and `extraEnvironment` ("NAME=value") added, and waits for it.
ChildRun runChild(const QString& executable, const QStringList& arguments,
                  const QStringList& extraEnvironment = {});

} // namespace Bench
