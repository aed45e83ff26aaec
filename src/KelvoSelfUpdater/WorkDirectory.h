#pragma once
// The hub's work directories in the temporary folder, "kelvo-apps-<UUID>", and who still
// uses one.
//
// A work directory is in use while an open file description of the directory itself holds an
// advisory lock (flock) on it: the process that made it holds one from the moment it exists
// (WorkDirectoryHold), and a swap script handed the directory inherits that description as
// its descriptor 3, so the lock outlives the hub for as long as the script runs. A directory
// that nobody holds belongs to a process that has ended, and a launching hub removes it.

#include <QString>

#include <memory>

namespace KelvoSelfUpdater {

/// The lock that marks one work directory as in use; released when the last process holding
/// the same open file description ends or closes it.
class WorkDirectoryHold {
public:
    explicit WorkDirectoryHold(int descriptor) : descriptor_(descriptor) {}
    ~WorkDirectoryHold();
    WorkDirectoryHold(const WorkDirectoryHold&) = delete;
    WorkDirectoryHold& operator=(const WorkDirectoryHold&) = delete;

    /// The directory's descriptor (close-on-exec), for handing the hold to a child process.
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

struct HeldWorkDirectory {
    QString path;
    std::shared_ptr<const WorkDirectoryHold> hold;
};

/// Makes a new private (0700) work directory "<temporary folder>/kelvo-apps-<UUID>" that this
/// process holds. Throws std::system_error.
HeldWorkDirectory createWorkDirectory();

/// True for a name that createWorkDirectory gives: "kelvo-apps-" and an upper-case UUID.
bool isWorkDirectoryName(const QString& name);

} // namespace KelvoSelfUpdater
