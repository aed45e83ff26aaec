#include "Platform/Process.h"

#include "Platform/Descriptor.h"
#include "Platform/Errors.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <sys/pidfd.h>
}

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
            bool newSession = false) {
    if (!executable.startsWith(QLatin1Char('/')))
        Kelvo::throwSystemError(EINVAL, startContext(executable));
    // Only the three standard streams reach the child, even when some library of this
    // process opened a file without close-on-exec.
    requireSuccess(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1), executable);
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

// The intermediate child of a detached start has ended by the time it is waited for. Someone
// else may have reaped it already: a process that ignores SIGCHLD has its children reaped by
// the system, and waitpid then fails with ECHILD. Either way the launch's outcome stands.
void reapIntermediate(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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

// --- starting a detached process -----------------------------------------------------------
//
// The new process is the grandchild: an intermediate child starts it and then ends, so the
// new process is handed to init (or the nearest subreaper), which waits for it. Both children
// run only async-signal-safe calls, on memory prepared before the fork. They report through
// a close-on-exec pipe: the intermediate sends the new process's id, the new process sends
// the errno of a failed start; the pipe's end of file means the executable runs.

struct LaunchMessage {
    enum Kind : int { started, forkFailed, execFailed };
    Kind kind;
    int value;
};

struct LaunchOutcome {
    pid_t processIdentifier = -1;
    int error = 0;
    bool started() const { return processIdentifier > 0 && error == 0; }
};

void writeMessage(int fd, LaunchMessage message) {
    // Smaller than PIPE_BUF: written whole or not at all.
    while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

// Reads the report to its end. The two children write independently, so their messages may
// come in either order.
LaunchOutcome readLaunchReport(int fd) {
    LaunchOutcome outcome;
    LaunchMessage message{};
    for (;;) {
        const ssize_t count = ::read(fd, &message, sizeof message);
        if (count < 0 && errno == EINTR)
            continue;
        if (count != sizeof message)
            break;
        if (message.kind == LaunchMessage::started)
            outcome.processIdentifier = message.value;
        else
            outcome.error = message.value;
    }
    if (outcome.processIdentifier <= 0 && outcome.error == 0)
        outcome.error = EIO; // the intermediate ended without a word
    return outcome;
}

// Blocks every signal in this thread for the fork, so that no handler of this process runs
// in a child; the children set their own masks.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

class DetachedLaunch {
public:
    DetachedLaunch(const QString& executable, const QStringList& arguments, const DetachedOptions& options)
        : path_(QFile::encodeName(executable)), argv_(executable, arguments),
          nullStreams_(options.nullStreams),
          folder_(options.workingDirectory ? QFile::encodeName(*options.workingDirectory) : QByteArray()),
          hasFolder_(options.workingDirectory.has_value()),
          openMax_(static_cast<int>(::sysconf(_SC_OPEN_MAX))) {}

    void setPipes(int reportWrite, int releaseRead) {
        reportWrite_ = reportWrite;
        releaseRead_ = releaseRead;
    }
    /// A copy, above `inheritedTarget`, of the descriptor the new process inherits.
    void setInherited(int copy) { inherited_ = copy; }

    // Starts the new process, reports its id and waits for the release (the parent closing
    // its end) before ending.
    [[noreturn]] void runIntermediate() {
        closeFilesExcept({reportWrite_, releaseRead_, inherited_});
        const pid_t child = ::_Fork();
        if (child == 0)
            runNewProcess();
        if (child < 0)
            writeMessage(reportWrite_, {LaunchMessage::forkFailed, errno});
        else
            writeMessage(reportWrite_, {LaunchMessage::started, child});
        ::close(reportWrite_);
        char byte = 0;
        while (::read(releaseRead_, &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

private:
    [[noreturn]] void runNewProcess() {
        resetSignals();
        if (::setsid() < 0)
            fail(errno);
        if (nullStreams_) {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
                if (null < 0)
                    fail(errno);
                if (null != fd && (::dup2(null, fd) < 0 || ::close(null) < 0))
                    fail(errno);
            }
        }
        if (hasFolder_ && ::chdir(folder_.constData()) < 0)
            fail(errno);
        if (inherited_ >= 0) {
            if (reportWrite_ == inheritedTarget)
                reportWrite_ = ::fcntl(reportWrite_, F_DUPFD_CLOEXEC, inheritedTarget + 1);
            if (reportWrite_ < 0 || ::dup2(inherited_, inheritedTarget) < 0) // dup2 clears close-on-exec
                fail(errno);
        }
        // The report pipe closes with the exec.
        closeFilesExcept({reportWrite_, inherited_ >= 0 ? inheritedTarget : -1, -1});
        ::execve(path_.constData(), argv_.get(), environ);
        fail(errno);
    }

    [[noreturn]] void fail(int error) {
        writeMessage(reportWrite_, {LaunchMessage::execFailed, error});
        ::_exit(127);
    }

    static void resetSignals() {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &standard, nullptr); // fails harmlessly for KILL, STOP and unused numbers
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    }

    // Closes every file above the standard streams but those in `keep` (-1: none), even those
    // some library of this process opened without close-on-exec.
    void closeFilesExcept(std::array<int, 3> keep) const {
        std::sort(keep.begin(), keep.end());
        unsigned next = STDERR_FILENO + 1;
        bool closed = true;
        for (const int kept : keep) {
            if (kept < static_cast<int>(next))
                continue;
            if (static_cast<unsigned>(kept) > next)
                closed = closed && ::close_range(next, static_cast<unsigned>(kept) - 1, 0) == 0;
            next = static_cast<unsigned>(kept) + 1;
        }
        closed = closed && ::close_range(next, ~0U, 0) == 0;
        if (closed)
            return;
        for (int fd = STDERR_FILENO + 1; fd < openMax_; ++fd) {
            if (std::find(keep.begin(), keep.end(), fd) == keep.end())
                ::close(fd);
        }
    }

    QByteArray path_;
    ArgumentVector argv_;
    bool nullStreams_;
    QByteArray folder_;
    bool hasFolder_;
    int openMax_;
    int reportWrite_ = -1;
    int releaseRead_ = -1;
    int inherited_ = -1;
};

} // namespace

CapturedRun runCapturingOutput(const QString& executable, const QStringList& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);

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

StartedProcess::StartedProcess(qint64 id, int descriptor)
    : id_(id),
      descriptor_(descriptor < 0 ? nullptr
                                 : std::shared_ptr<const int>(new int(descriptor), [](const int* fd) {
                                       ::close(*fd);
                                       delete fd;
                                   })) {}

StartedProcess startDetached(const QString& executable, const QStringList& arguments,
                             const DetachedOptions& options) {
    if (!executable.startsWith(QLatin1Char('/')))
        Kelvo::throwSystemError(EINVAL, startContext(executable));
    DetachedLaunch launch(executable, arguments, options);
    int report[2];
    int release[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    Descriptor reportRead(report[0]);
    Descriptor reportWrite(report[1]);
    if (::pipe2(release, O_CLOEXEC) != 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    Descriptor releaseRead(release[0]);
    Descriptor releaseWrite(release[1]);
    launch.setPipes(reportWrite.get(), releaseRead.get());
    // Copied above 3 first, so that the dup2 onto 3 never meets its own source (a dup2 onto
    // itself would keep close-on-exec).
    Descriptor inherited(options.inheritedDescriptor
                                 ? ::fcntl(*options.inheritedDescriptor, F_DUPFD_CLOEXEC, inheritedTarget + 1)
                                 : -1);
    if (options.inheritedDescriptor && inherited.get() < 0)
        Kelvo::throwSystemError(errno, startContext(executable));
    launch.setInherited(inherited.get());

    pid_t intermediate = -1;
    int forkError = 0;
    {
        const SignalsBlocked blocked;
        intermediate = ::_Fork();
        if (intermediate == 0)
            launch.runIntermediate();
        forkError = errno;
    }
    if (intermediate < 0)
        Kelvo::throwSystemError(forkError, startContext(executable));
    reportWrite.reset();
    releaseRead.reset();
    const auto outcome = readLaunchReport(reportRead.get());
    // The intermediate process waits for the release, so the new process is still its child
    // and its id cannot have been reused yet: the descriptor names the right process.
    Descriptor descriptor(outcome.started() ? ::pidfd_open(outcome.processIdentifier, 0) : -1);
    releaseWrite.reset();
    reapIntermediate(intermediate);
    if (!outcome.started())
        Kelvo::throwSystemError(outcome.error, startContext(executable));
    return StartedProcess(outcome.processIdentifier, descriptor.release());
}

} // namespace Platform::Process
