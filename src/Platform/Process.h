#pragma once
// Child processes started by absolute path. Every call is safe from any thread; a child
// inherits standard input, the environment and the working directory, and no other open
// file of this process unless a call says so.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Platform::Process {

/// How a child process ended.
struct Termination {
    /// True when the child exited on its own; false when a signal ended it.
    bool exited = false;
    /// The exit status when `exited`, else the number of the signal that ended it.
    int code = 0;

    bool succeeded() const { return exited && code == 0; }
};

struct CapturedRun {
    Termination termination;
    QByteArray output;
};

/// Runs `executable` (an absolute path) with `arguments`: standard output goes through a
/// pipe that is read to its end before the child is waited for, standard error goes to the
/// null device. Throws std::system_error when the child cannot be started.
CapturedRun runCapturingOutput(const QString& executable, const QStringList& arguments);

/// Runs `executable` with `arguments` and this process's standard streams, and waits for it.
/// Throws std::system_error when the child cannot be started.
Termination runInheritingStreams(const QString& executable, const QStringList& arguments);

struct DetachedOptions {
    /// Standard input, output and error on the null device instead of this process's.
    bool nullStreams = false;
    /// The child's working folder; unset: this process's.
    std::optional<QString> workingDirectory;
    /// An open descriptor of this process that the child inherits as its descriptor 3
    /// (sharing the open file description, and so any lock held through it).
    std::optional<int> inheritedDescriptor;
};

/// A process that startDetached started: its id, and a descriptor that becomes readable
/// once the process has ended. Copies share the one descriptor; the last copy closes it.
class StartedProcess {
public:
    /// Takes ownership of `descriptor` (-1: none).
    StartedProcess(qint64 id, int descriptor);

    qint64 id() const { return id_; }
    /// The process descriptor, or -1 when the system gave none.
    int descriptor() const { return descriptor_ ? *descriptor_ : -1; }

private:
    qint64 id_;
    std::shared_ptr<const int> descriptor_;
};

/// Starts `executable` with `arguments` in a new session and returns without waiting: the
/// child outlives this process and its terminal, and it is not a child of this process, so
/// its end leaves nothing here to wait for. Returns once the executable runs (a failed exec
/// is reported). Throws std::system_error when the child cannot be started.
StartedProcess startDetached(const QString& executable, const QStringList& arguments,
                             const DetachedOptions& options = {});

} // namespace Platform::Process
