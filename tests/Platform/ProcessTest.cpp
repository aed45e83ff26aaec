/*
 * Drives the three ways Platform::Process starts a program: capturing its output, sharing this
 * process's streams, or detached. Children are mostly /bin/sh scripts, and each test checks what
 * they got and how they ended: captured standard output with standard error on the null device, an
 * exit code or a signal, and a std::system_error for a start that fails. Detached starts must run
 * in a new session under another parent, with no inherited files but the one handed on. They must
 * also give a descriptor that turns readable when the process ends. Tests that change the
 * environment, working folder or signal mask put it back.
 */
#include "Platform/Process.h"

#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Platform;

namespace {

// Runs the script with /bin/sh -c, so each test states its child as one line of shell; output and
// termination come back together once the child has ended.
Process::CapturedRun shell(const QString& script) {
    return Process::runCapturingOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

// Waits up to 20 seconds for the started process's descriptor to turn readable, which it does when
// the process ends; a timeout (poll returns 0) or an error (-1) gives false.
bool waitForEnd(const Process::StartedProcess& process) {
    pollfd ended{process.descriptor(), POLLIN, 0};
    return ::poll(&ended, 1, 20000) == 1;
}

// Numbers of every descriptor open in this process, read from /proc/self/fd. The folder's own
// descriptor is left out, since it shows up in the listing while being read. A folder that cannot
// be opened gives an empty set.
std::set<int> openDescriptors() {
    std::set<int> open;
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
            open.insert(std::atoi(entry->d_name));
    }
    if (folder)
        ::closedir(folder);
    return open;
}

// The process a descriptor refers to, from the kernel's own account of it.
qint64 processOfDescriptor(int descriptor) {
    // Returns -1 when the descriptor is not open or its fdinfo has no Pid: line, so only a
    // descriptor tied to a process can match an identifier.
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(descriptor));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("Pid:"))
            return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

// Sets how this process handles SIGCHLD for one scope.
class ChildSignalHandling {
public:
    // Saves the disposition it replaces and puts it back on destruction; copying is deleted so
    // that it is restored exactly once.
    explicit ChildSignalHandling(void (*handler)(int)) { previous_ = std::signal(SIGCHLD, handler); }
    ChildSignalHandling(const ChildSignalHandling&) = delete;
    ChildSignalHandling& operator=(const ChildSignalHandling&) = delete;
    ~ChildSignalHandling() { std::signal(SIGCHLD, previous_); }

private:
    void (*previous_)(int);
};

} // namespace

TEST(ProcessTest, capturesStandardOutputOnlyAndReportsTheExitStatus) {
    const auto run = shell(QStringLiteral("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(run.output, QByteArray("out\n"));
    EXPECT_TRUE(run.termination.exited);
    EXPECT_EQ(run.termination.code, 3);
    EXPECT_FALSE(run.termination.succeeded());
}

TEST(ProcessTest, standardErrorGoesToTheNullDevice) {
    const auto run = shell(QStringLiteral("readlink /proc/self/fd/2"));
    EXPECT_EQ(run.output, QByteArray("/dev/null\n"));
}

TEST(ProcessTest, aChildEndedBySignalIsNoSuccess) {
    // The shell sends SIGTERM to itself; for a signalled child, code holds the signal number
    // rather than an exit code.
    const auto run = shell(QStringLiteral("kill -TERM $$"));
    EXPECT_FALSE(run.termination.exited);
    EXPECT_EQ(run.termination.code, SIGTERM);
    EXPECT_FALSE(run.termination.succeeded());
}

// More output than a pipe holds: the child only finishes once it has all been read.
TEST(ProcessTest, readsOutputLargerThanThePipeBeforeWaiting) {
    // Three million bytes are far beyond what a pipe buffers, so the child blocks in its writes
    // until they are read; a run that waited for the child first would never finish.
    const auto run = shell(QStringLiteral("head -c 3000000 /dev/zero"));
    EXPECT_TRUE(run.termination.succeeded());
    EXPECT_EQ(run.output.size(), 3000000);
}

TEST(ProcessTest, aToolThatCannotStartThrowsTheSystemError) {
    TemporaryFolder folder;
    const QString notExecutable = folder.filePath(QStringLiteral("tool"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho hi\n");
    file.close();
    // Each case names a tool that cannot start and the error code it must bring: a missing file, a
    // script written without execute permission, and a bare name with no slash.
    const struct {
        QString tool;
        std::errc error;
    } cases[] = {
        {folder.filePath(QStringLiteral("missing")), std::errc::no_such_file_or_directory},
        {notExecutable, std::errc::permission_denied},
        {QStringLiteral("sh"), std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool.toStdString());
        try {
            Process::runCapturingOutput(c.tool, {});
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.error);
        }
        // runInheritingStreams is only checked for throwing, not for the code it carries.
        EXPECT_THROW(Process::runInheritingStreams(c.tool, {}), std::system_error);
        try {
            Process::startDetached(c.tool, {});
            ADD_FAILURE() << "started detached";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.error);
        }
    }
}

// Started on its own: a new session, handed to init rather than kept as a child of this
// process, the null device for its streams, its own folder, no blocked signal and no file of
// this process but the one handed on as its descriptor 3; and its descriptor tells when it has
// ended.
TEST(ProcessTest, aDetachedProcessRunsOnItsOwnAndTellsItsEnd) {
    TemporaryFolder folder;
    const QString heldPath = folder.filePath(QStringLiteral("held"));
    // held is close-on-exec, so it can reach the child only through inheritedDescriptor, which
    // must show up there as descriptor 3.
    const int held = ::open(heldPath.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 3);
    // Opened the way a careless library might: without close-on-exec, and not at 3.
    const int leaky = ::fcntl(held, F_DUPFD, 10);
    ASSERT_GE(leaky, 10);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previous;
    // SIGUSR1 stays blocked in this thread only while the start happens, so the all-zero SigBlk
    // line shows the child does not inherit the mask; the old mask is put back right after.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const QString report = folder.filePath(QStringLiteral("report"));
    // The child writes one item per line, starting with its pid and the parent and session fields
    // of /proc/$$/stat (fields 4 and 6). Then come the targets of descriptors 0 to 2, its resolved
    // folder, its blocked-signal line, descriptor 3's target, and whether the leaky descriptor is
    // open. Writing a .part file and renaming it means the report, once it exists, is complete.
    const QString script =
        QStringLiteral("stat=$(cut -d' ' -f4,6 /proc/$$/stat); streams=$(readlink "
                       "/proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                       "mask=$(grep SigBlk /proc/$$/status); held=$(readlink /proc/$$/fd/3); leak=$(test -e "
                       "/proc/$$/fd/%1 && echo leaked || echo clean); "
                       "printf '%s\\n' \"$$ $stat\" $streams \"$(pwd -P)\" \"$mask\" "
                       "\"$held\" $leak > \"$1.part\"; mv \"$1.part\" \"$1\"")
            .arg(leaky);
    // In this argument list sh becomes $0 and the report path $1.
    const auto process = Process::startDetached(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), report},
        {.nullStreams = true, .workingDirectory = folder.path(), .inheritedDescriptor = held});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaky);
    ::close(held);

    pollfd ended{process.descriptor(), POLLIN, 0};
    // The descriptor turning readable means the child has ended, so its report is in place.
    ASSERT_EQ(::poll(&ended, 1, 20000), 1);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Eight lines: the pid line, three stream targets, the folder, the mask line, descriptor 3's
    // target and clean or leaked.
    ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
    const QStringList ids = lines[0].split(QLatin1Char(' '));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0].toLongLong(), process.id());
    EXPECT_NE(ids[1].toLongLong(), qint64(::getpid())); // parent
    EXPECT_EQ(ids[2].toLongLong(), process.id());       // session
    for (int stream = 1; stream <= 3; ++stream)
        EXPECT_EQ(lines[stream], QStringLiteral("/dev/null"));
    // pwd -P and canonicalPath both resolve links, so a temporary folder reached through a link
    // still compares equal.
    EXPECT_EQ(lines[4], QDir(folder.path()).canonicalPath());
    EXPECT_EQ(lines[5].simplified(), QStringLiteral("SigBlk: 0000000000000000"));
    EXPECT_EQ(lines[6], QFileInfo(heldPath).canonicalFilePath());
    EXPECT_EQ(lines[7], QStringLiteral("clean"));
}

// A missing working folder is a failed start: the program never runs in this process's folder.
TEST(ProcessTest, aDetachedStartInAMissingFolderFailsWithoutRunning) {
    TemporaryFolder folder;
    const QString previous = QDir::currentPath();
    // With this process in the temporary folder, a program that ran in this process's folder would
    // leave ran inside it, which the last check looks for.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    try {
        const auto process = Process::startDetached(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch ran")},
            {.workingDirectory = folder.filePath(QStringLiteral("missing"))});
        // If a start is reported anyway, waiting for the end lets touch finish before the file is
        // checked.
        EXPECT_TRUE(waitForEnd(process));
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    // The old folder is restored on both paths before the check.
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("ran"))));
}

// Whoever reaps the intermediate child (here the system, for a process that ignores SIGCHLD),
// a launch that succeeded is reported as such, and its descriptor is the caller's to close.
TEST(ProcessTest, aDetachedStartHandsOverItsDescriptorHoweverSigchldIsHandled) {
    const struct {
        const char* name;
        void (*handler)(int);
    } cases[] = {{"default", SIG_DFL}, {"ignored", SIG_IGN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the handler changes and compared after it is restored and the started
        // process is gone, so a descriptor that either start leaves open shows up as a difference.
        const std::set<int> before = openDescriptors();
        {
            const ChildSignalHandling handling(c.handler);
            try {
                const auto process =
                    Process::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
                // The descriptor must stand for the program itself, not for an intermediate child.
                EXPECT_EQ(processOfDescriptor(process.descriptor()), process.id());
                ::kill(pid_t(process.id()), SIGKILL);
                // Killing the program makes its descriptor readable; seeing that proves the
                // descriptor follows the process under either disposition.
                EXPECT_TRUE(waitForEnd(process));
            } catch (const std::system_error& error) {
                ADD_FAILURE() << error.what();
            }
        }
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(ProcessTest, inheritsEnvironmentAndWorkingDirectoryAndPassesArgumentsUnchanged) {
    // Set in this process before the run, so the child can see it only by inheritance; it is
    // removed right after so no other test sees it.
    qputenv("KELVO_PROCESS_TEST", "inherited value");
    // The last argument holds a semicolon and $( ), which must come back literally in $1, so
    // arguments reach the child without passing through a shell.
    const auto run = Process::runCapturingOutput(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s|%s|%s' \"$KELVO_PROCESS_TEST\" \"$1\" \"$PWD\""),
         QStringLiteral("sh"), QStringLiteral("two words; $(no expansion)")});
    qunsetenv("KELVO_PROCESS_TEST");
    EXPECT_EQ(QString::fromUtf8(run.output),
              QStringLiteral("inherited value|two words; $(no expansion)|") + QDir::currentPath());
}

TEST(ProcessTest, childrenInheritNoOtherOpenFile) {
    TemporaryFolder folder;
    // Opened the way a careless library might: without close-on-exec.
    const int leaky =
        ::open(folder.filePath(QStringLiteral("f")).toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    // Any number from 3 up is this open file; both start forms must leave it closed in the child,
    // as /proc/self/fd there shows.
    ASSERT_GE(leaky, 3);
    const QString script = QStringLiteral("test -e /proc/self/fd/%1 && echo leaked || echo clean").arg(leaky);
    EXPECT_EQ(shell(script).output, QByteArray("clean\n"));
    // The ! makes the shell succeed only when the descriptor is absent.
    EXPECT_TRUE(Process::runInheritingStreams(
                    QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("! test -e /proc/self/fd/%1").arg(leaky)})
                    .succeeded());
    ::close(leaky);
}

// Each run's pipe must reach only its own child: a pipe inherited by a child of another
// thread would mix outputs or keep a reader waiting.
TEST(ProcessTest, runsFromManyThreadsAtOnce) {
    // Twelve threads each run five shells; thread 11, for example, must collect exactly
    // 1111111111, so output from another thread's child or a lost write shows up.
    std::vector<QByteArray> outputs(12);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([i, &outputs] {
            for (int round = 0; round < 5; ++round)
                outputs[i] += shell(QStringLiteral("printf %1").arg(i)).output;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], QByteArray::number(qulonglong(i)).repeated(5));
}

TEST(ProcessTest, runInheritingStreamsReportsHowTheChildEnded) {
    // exit 7 comes back as an exit with code 7, the same form runCapturingOutput reports.
    EXPECT_TRUE(Process::runInheritingStreams(QStringLiteral("/bin/true"), {}).succeeded());
    const auto failed = Process::runInheritingStreams(QStringLiteral("/bin/sh"),
                                                      {QStringLiteral("-c"), QStringLiteral("exit 7")});
    EXPECT_TRUE(failed.exited);
    EXPECT_EQ(failed.code, 7);
}
