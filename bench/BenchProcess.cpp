/*
 * Starts child processes for the benchmarks in two ways. runChild spawns an executable with the
 * current environment plus extra entries, then waits and reports whether it exited normally with
 * status 0. SleepingChildren forks children that exec the given file with argument 3600 and keeps
 * their pids. Its destructor kills and reaps every child it started.
 */
#include "BenchProcess.h"

#include <QFile>

#include <cerrno>

#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Bench {
namespace {

// The pointers point into the strings' own buffers, so they stay valid only while texts is alive
// and unchanged. The trailing null ends the array, as posix_spawn requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildRun runChild(const QString& executable, const QStringList& arguments,
                  const QStringList& extraEnvironment) {
    std::vector<std::string> argv{QFile::encodeName(executable).toStdString()};
    for (const QString& argument : arguments)
        argv.push_back(QFile::encodeName(argument).toStdString());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const QString& entry : extraEnvironment)
        environment.push_back(QFile::encodeName(entry).toStdString());
    auto argvPointers = pointersTo(argv);
    auto environmentPointers = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null. Standard error stays inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so executable must be a path. A failed start returns a
    // ChildRun with succeeded false.
    const int started = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return {};
    int status = 0;
    // Retries after EINTR. Any other wait error counts as failure.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    // Death by a signal, or a nonzero exit status, counts as failure.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

SleepingChildren::~SleepingChildren() {
    // Every child is killed before any is waited for, so no wait blocks on a child that is still
    // running.
    for (const pid_t child : children_)
        ::kill(child, SIGKILL);
    for (const pid_t child : children_) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool SleepingChildren::start(const QString& executable) {
    const QByteArray path = QFile::encodeName(executable);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Standard input and output go to /dev/null, while standard error is inherited.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(path.constData(), path.constData(), "3600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Records the pid and returns true even if execl later fails in the child.
    children_.push_back(child);
    return true;
}

} // namespace Bench
