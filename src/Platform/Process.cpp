#include "Platform/Process.h"

#include "Platform/Errors.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Platform::Process {
namespace {

class ArgumentVector {
public:
    ArgumentVector(const QString& executable, const QStringList& arguments) {
        storage_.push_back(QFile::encodeName(executable).toStdString());
        for (const QString& argument : arguments)
            storage_.push_back(QFile::encodeName(argument).toStdString());
        for (std::string& text : storage_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Children start with default signal handling and an empty signal mask, whatever this
// process has set up for itself.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool newSession = false) {
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                   (newSession ? POSIX_SPAWN_SETSID : 0));
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Where a descriptor handed to a detached child lands.
constexpr int inheritedTarget = 3;

QString startContext(const QString& executable) {
    return QStringLiteral("Cannot start %1").arg(executable);
}

void requireSuccess(int result, const QString& executable) {
    if (result != 0)
        Kelvo::throwSystemError(result, startContext(executable));
}

pid_t spawn(const QString& executable, const QStringList& arguments, FileActions& actions,
            bool newSession = false, int firstClosed = STDERR_FILENO + 1) {
    if (!executable.startsWith(QLatin1Char('/')))
        Kelvo::throwSystemError(EINVAL, startContext(executable));
    // Only the three standard streams (and a descriptor passed on purpose) reach the child,
    // even when some library of this process opened a file without close-on-exec.
    requireSuccess(posix_spawn_file_actions_addclosefrom_np(actions.get(), firstClosed), executable);
    ArgumentVector argv(executable, arguments);
    SpawnAttributes attributes(newSession);
    const QByteArray path = QFile::encodeName(executable);
    pid_t pid = -1;
    requireSuccess(posix_spawn(&pid, path.constData(), actions.get(), attributes.get(), argv.get(), environ),
                   executable);
    return pid;
}

Termination waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            Kelvo::throwSystemError(errno, QStringLiteral("Cannot wait for a child process"));
    }
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    return {false, WTERMSIG(status)};
}

// Reads to the end of the pipe; returns the errno of a failed read, or 0.
int readToEnd(int fd, QByteArray& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            into.append(buffer, count);
        else if (count == 0)
            return 0;
        else if (errno != EINTR)
            return errno;
    }
}

} // namespace

CapturedRun runCapturingOutput(const QString& executable, const QStringList& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    FileActions actions;
    requireSuccess(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO),
                   executable);
    requireSuccess(posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0),
                   executable);
    const pid_t pid = spawn(executable, arguments, actions);
    writeEnd.reset();

    CapturedRun run;
    const int readError = readToEnd(readEnd.get(), run.output);
    readEnd.reset();
    run.termination = waitFor(pid);
    if (readError != 0)
        Kelvo::throwSystemError(readError, QStringLiteral("Cannot read the output of %1").arg(executable));
    return run;
}

Termination runInheritingStreams(const QString& executable, const QStringList& arguments) {
    FileActions actions;
    return waitFor(spawn(executable, arguments, actions));
}

void startDetached(const QString& executable, const QStringList& arguments, const DetachedOptions& options) {
    FileActions actions;
    if (options.nullStreams) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            requireSuccess(posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null",
                                                            fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0),
                           executable);
    }
    QByteArray folder;
    if (options.workingDirectory) {
        folder = QFile::encodeName(*options.workingDirectory);
        requireSuccess(posix_spawn_file_actions_addchdir_np(actions.get(), folder.constData()), executable);
    }
    if (!options.inheritedDescriptor) {
        spawn(executable, arguments, actions, true);
        return;
    }
    // Copied above 3 first, so that the dup2 onto 3 never meets its own source (a dup2 onto
    // itself would keep close-on-exec).
    const int copy = ::fcntl(*options.inheritedDescriptor, F_DUPFD_CLOEXEC, inheritedTarget + 1);
    if (copy < 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    const auto closeCopy = qScopeGuard([copy] { ::close(copy); });
    requireSuccess(posix_spawn_file_actions_adddup2(actions.get(), copy, inheritedTarget), executable);
    spawn(executable, arguments, actions, true, inheritedTarget + 1);
}

} // namespace Platform::Process
