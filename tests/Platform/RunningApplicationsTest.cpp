/*
 * Checks which processes the running-application listing attributes to an app bundle, and when
 * termination may signal one. It uses processes started from bundles in a temporary folder, each
 * with an Info.plist naming a random identifier and, by default, a copy of sleep as its
 * executable. The fixture owns the processes and kills and reaps them in TearDown. Parameterized
 * suites cover scripts, launch forms that do or do not count, two bundles, nested bundles, another
 * user's process and this process. As the superuser, launch-form processes and the hub's calls
 * drop to nobody, the calls returning tab-separated lines over a pipe.
 */
#include "Platform/RunningApplications.h"

#include "Platform/FileSystem.h"
#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Platform;

namespace {

// Creates any missing parent folders and replaces earlier content. executable adds execute
// permission for owner, group and others, so a program running as nobody can start the file too.
// An ASSERT failure here ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        QFile::setPermissions(path,
                              QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// The executable a process runs now, as /proc shows it; empty once it is gone.
QString executableOf(qint64 process) {
    // Follows the /proc/<pid>/exe link; a link that cannot be read gives an empty string too.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(process)).symLinkTarget();
}

// --- the hub's user ---------------------------------------------------------------------------

// The hub runs as an ordinary user, to whom a process that hides its memory shows only its
// arguments. The superuser may read every process, and should follow no link the listing
// follows: when this test runs as the superuser, the programs the launch forms start, the
// listing and the termination all run as nobody.
constexpr uid_t nobody = 65534;

bool asSuperuser() {
    return ::geteuid() == 0;
}

// In a child just forked: become nobody. Async-signal-safe calls only.
bool becomeNobody() {
    // Supplementary groups and the group go first: once the user is nobody, setgroups and setgid
    // are no longer allowed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

// Loops until every byte is written, since a pipe write may be partial, and retries interrupted
// calls; an error or a zero-byte write gives false.
bool writeAll(int descriptor, const QByteArray& bytes) {
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// Reads until end of file and retries interrupted reads; an error ends the loop like end of file,
// returning the bytes read so far.
QByteArray readAll(int descriptor) {
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return bytes;
        bytes.append(chunk, count);
    }
}

// What `work` gives, worked out as the hub's user: by a child as nobody when this test runs
// as the superuser, by this process otherwise.
QByteArray asTheHubsUser(const std::function<QByteArray()>& work) {
    // Without the superuser the work runs here, already as an ordinary user.
    if (!asSuperuser())
        return work();
    int ends[2];
    // Close-on-exec keeps the pipe out of programs the work starts, so none of them holds the
    // write end open and delays end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = ::fork();
    // The child drops to nobody before doing the work, writes its answer and leaves through _exit,
    // skipping this process's destructors and test state. Code 10 marks a failed drop or write.
    if (child == 0) {
        ::close(ends[0]);
        ::_exit(becomeNobody() && writeAll(ends[1], work()) ? 0 : 10);
    }
    ::close(ends[1]);
    // With the parent's own write end closed just above, the read ends when the child's copy
    // closes at its exit; after a failed fork it ends at once with nothing.
    const QByteArray result = readAll(ends[0]);
    ::close(ends[0]);
    int status = 0;
    // A failed fork, a wrong reap, a signal or a nonzero exit is recorded as a test failure, but
    // whatever was read is still returned.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the hub's user could not answer: " << status;
    return result;
}

// Listed applications as lines: identifier, bundle, executable, and "+" and the bundle
// identifier, or "-" for none, separated by tabs.
QByteArray encoded(const std::vector<RunningApplication>& listed) {
    QByteArray lines;
    for (const RunningApplication& application : listed) {
        // One line holds the pid, bundle path, executable path and the + field, each pair
        // separated by a tab. A '+' before an empty identifier keeps it apart from '-' for none.
        lines += QByteArray::number(application.processIdentifier) + '\t' + application.bundlePath.toUtf8() +
                 '\t' + application.executablePath.toUtf8() + '\t' +
                 (application.bundleIdentifier ? '+' + application.bundleIdentifier->toUtf8() : "-") + '\n';
    }
    return lines;
}

std::vector<RunningApplication> decoded(const QByteArray& lines) {
    std::vector<RunningApplication> listed;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The empty piece after the final newline has one field and is skipped, as is any line
        // that does not split into exactly four.
        if (fields.size() != 4)
            continue;
        listed.push_back(
            {fields[0].toLongLong(), QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2]),
             fields[3].startsWith('+') ? std::optional(QString::fromUtf8(fields[3].mid(1))) : std::nullopt});
    }
    return listed;
}

// The running-application calls the hub makes, made as the hub's user.
namespace AsTheHub {

std::vector<RunningApplication> withBundleIdentifier(const QString& identifier) {
    // Each call goes through encoded and decoded so its records can cross the pipe from the child.
    return decoded(
        asTheHubsUser([&] { return encoded(RunningApplications::withBundleIdentifier(identifier)); }));
}

// Every application listed for any of `identifiers`.
std::vector<RunningApplication> withBundleIdentifiers(const QSet<QString>& identifiers) {
    // The lists per identifier are joined into one; each record still carries its own bundle
    // identifier.
    return decoded(asTheHubsUser([&] {
        QByteArray lines;
        for (const auto& listed : RunningApplications::withBundleIdentifiers(identifiers))
            lines += encoded(listed);
        return lines;
    }));
}

std::vector<RunningApplication> all() {
    return decoded(asTheHubsUser([] { return encoded(RunningApplications::all()); }));
}

bool terminate(const RunningApplication& application) {
    // An empty answer from a failed child is not yes, so it reads as no termination.
    return asTheHubsUser([&] { return RunningApplications::terminate(application) ? "yes" : "no"; }) == "yes";
}

} // namespace AsTheHub

// A process the launch forms start: as nobody when this test runs as the superuser.
void runAsTheHubsUser(QProcess& process) {
    // The modifier runs in the forked child before exec; exit code 126 keeps the program from
    // running with the superuser's rights when the drop fails.
    if (asSuperuser())
        process.setChildProcessModifier([] {
            if (!becomeNobody())
                ::_exit(126);
        });
}

// Real processes started from app bundles whose executable is a copy of sleep(1).
class RunningApplicationsTest : public ::testing::Test {
protected:
    // Open to a program that runs as another user.
    void SetUp() override { ::chmod(QFile::encodeName(folder.path()).constData(), 0755); }

    void TearDown() override {
        // Kills and waits for each started process, so none outlives its test or keeps files of
        // the temporary folder busy.
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    QString makeBundle(const QString& name, const QString& identifier) {
        // The bundle path starts from the folder's resolved path, so it compares equal to the
        // paths the listing reports.
        const QString bundle = FileSystem::resolvedPath(folder.path()) + QLatin1Char('/') + name;
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        // Info.plist names the identifier and Runner as the executable, the file copyExecutable
        // puts in Contents/MacOS.
        PropertyList::writeXml({{QStringLiteral("CFBundleIdentifier"), identifier},
                                {QStringLiteral("CFBundleExecutable"), QStringLiteral("Runner")}},
                               bundle + QStringLiteral("/Contents/Info.plist"));
        copyExecutable(bundle + QStringLiteral("/Contents/MacOS/Runner"));
        return bundle;
    }

    // A bundle whose executable is a script that waits for a line on its standard input.
    QString makeScriptBundle(const QString& name, const QByteArray& interpreterLine) {
        // Starts from a full bundle for the fixture's identifier and swaps the copied sleep for a
        // script that only its owner can read and run.
        const QString bundle = makeBundle(name, identifier);
        const QString script = bundle + QStringLiteral("/Contents/MacOS/Runner");
        QFile::remove(script);
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The script waits on read, so the process stays alive until it gets a line or the fixture
        // kills it.
        file.write(interpreterLine + "\nread line\n");
        file.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bundle;
    }

    static void copyExecutable(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The copy is made mode 0755 below, so programs running as nobody may start it as well.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), path));
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }

    // A process to start as the hub's user.
    QProcess& launched() {
        // Unlike start, this only creates the process and sets the drop to nobody; the case starts
        // it, since the modifier has to be set before start.
        processes.push_back(std::make_unique<QProcess>());
        runAsTheHubsUser(*processes.back());
        return *processes.back();
    }

    // Starts the program as this test's own user; the default argument keeps sleep alive for 300
    // seconds, longer than any test waits.
    QProcess& start(const QString& executable, const QStringList& arguments = {QStringLiteral("300")}) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.start(executable, arguments);
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    static RunningApplication onlyApplication(const QString& identifier) {
        // Lists directly as this process, not through AsTheHub. A missing record gives a default
        // one, so later checks fail instead of reading an empty vector.
        const auto found = RunningApplications::withBundleIdentifier(identifier);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? RunningApplication{} : found.front();
    }

    TemporaryFolder folder;
    // A fresh UUID per test keeps bundles from other tests or runs from matching.
    const QString identifier =
        QStringLiteral("labs.kelvo.test.") + QUuid::createUuid().toString(QUuid::Id128);
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

TEST_F(RunningApplicationsTest, findsAProcessByItsBundleIdentifier) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    const QProcess& process = start(bundle + QStringLiteral("/Contents/MacOS/Runner"));
    const QString plain = FileSystem::resolvedPath(folder.path()) + QStringLiteral("/plain/Runner");
    copyExecutable(plain);
    const QProcess& outsideBundle = start(plain);

    const RunningApplication application = onlyApplication(identifier);
    EXPECT_EQ(application.processIdentifier, process.processId());
    EXPECT_EQ(application.bundlePath, bundle);
    EXPECT_EQ(application.executablePath, bundle + QStringLiteral("/Contents/MacOS/Runner"));
    EXPECT_EQ(application.bundleIdentifier, identifier);
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier + QStringLiteral(".other")).empty());
    // A copy of the same program outside any bundle must be missing even from the full listing.
    for (const auto& any : RunningApplications::all())
        EXPECT_NE(any.processIdentifier, outsideBundle.processId());
}

TEST_F(RunningApplicationsTest, aCopyStillRunningAfterItsBundleWasReplacedCounts) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    const QProcess& process = start(bundle + QStringLiteral("/Contents/MacOS/Runner"));
    // Deleting and rebuilding the bundle leaves the process running a file that no longer exists,
    // which /proc marks as deleted. It must still be found under the same path and identifier.
    FileSystem::removeTree(bundle);
    makeBundle(QStringLiteral("Runner.app"), identifier);
    EXPECT_EQ(onlyApplication(identifier).processIdentifier, process.processId());
}

TEST_F(RunningApplicationsTest, terminateSignalsOnlyTheProcessThatWasListed) {
    QProcess& process = start(makeBundle(QStringLiteral("Runner.app"), identifier) +
                              QStringLiteral("/Contents/MacOS/Runner"));
    const RunningApplication listed = onlyApplication(identifier);

    RunningApplication changed = listed;
    // Another bundle with the same identifier: terminate must refuse a record whose bundle path
    // does not match the process.
    changed.bundlePath = makeBundle(QStringLiteral("Other.app"), identifier);
    EXPECT_FALSE(RunningApplications::terminate(changed));
    // Still running: the listed record can end it.
    EXPECT_TRUE(RunningApplications::terminate(listed));
    EXPECT_TRUE(process.waitForFinished());
    // The process was killed by a signal rather than exiting, which QProcess reports as a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // Once the process is gone, the same record signals nothing.
    EXPECT_FALSE(RunningApplications::terminate(listed));
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}

TEST_F(RunningApplicationsTest, terminateSignalsNoProcessThatNoLongerRunsTheBundle) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    // The script waits for a line and then replaces the shell with sleep from /usr/bin.
    writeFile(bundle + QStringLiteral("/Contents/MacOS/Runner"), "read line\nexec /usr/bin/sleep 300\n",
              true);
    // Started as sh with the script as its argument, the process counts for the bundle while the
    // shell reads the script.
    QProcess& process = start(QStringLiteral("/bin/sh"), {bundle + QStringLiteral("/Contents/MacOS/Runner")});
    const RunningApplication listed = onlyApplication(identifier);

    // The shell execs a program from outside the bundle: the record no longer describes it.
    process.write("\n");
    const QString sleep = QFileInfo(QStringLiteral("/usr/bin/sleep")).canonicalFilePath();
    // Compared with the canonical path, because /proc shows the resolved target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return executableOf(process.processId()) == sleep; }, 20000));
    EXPECT_FALSE(RunningApplications::terminate(listed));
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}

// How a test starts a script bundle's executable; the process started runs the script.
enum class Start { byPath, fromItsFolder, throughALink };

struct ScriptCase {
    const char* description;
    QByteArray interpreterLine;
    Start start = Start::byPath;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.description;
}

class ScriptApplicationTest : public RunningApplicationsTest,
                              public ::testing::WithParamInterface<ScriptCase> {
protected:
    // fromItsFolder runs cd and then exec ./Runner, so the kernel gets a relative script path.
    // throughALink starts a link placed outside the bundle that points at the script. byPath
    // starts the script by its full path.
    QProcess& startScript(const QString& script, Start how) {
        if (how == Start::fromItsFolder)
            return start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec ./Runner"),
                          QFileInfo(script).absolutePath()});
        if (how == Start::byPath)
            return start(script, {});
        const QString link = FileSystem::resolvedPath(folder.path()) + QStringLiteral("/runner-link");
        EXPECT_TRUE(QFile::link(script, link));
        return start(link, {});
    }
};

TEST_P(ScriptApplicationTest, ProcessRunningTheBundlesScriptIsTheApplication) {
    const ScriptCase c = GetParam();
    const QString bundle = makeScriptBundle(QStringLiteral("Script.app"), c.interpreterLine);
    const QString script = bundle + QStringLiteral("/Contents/MacOS/Runner");
    QProcess& process = startScript(script, c.start);
    // /bin/sh may itself be a link, so the expected executable is its resolved target.
    const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();

    // Until env has started the shell, env itself is the interpreter listed.
    std::vector<RunningApplication> found;
    // Polls for up to 20 seconds until exactly one record lists the shell as the executable.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            found = RunningApplications::withBundleIdentifier(identifier);
            return found.size() == 1 && found.front().executablePath == shell;
        },
        20000))
        << found.size();
    const RunningApplication& application = found.front();
    EXPECT_EQ(application.processIdentifier, process.processId());
    EXPECT_EQ(application.bundlePath, bundle);

    // The same record with a bundle path that does not exist is refused before the real one is
    // allowed.
    RunningApplication otherBundle = application;
    otherBundle.bundlePath = FileSystem::resolvedPath(folder.path()) + QStringLiteral("/Other.app");
    EXPECT_FALSE(RunningApplications::terminate(otherBundle));
    EXPECT_TRUE(RunningApplications::terminate(application));
    EXPECT_TRUE(process.waitForFinished());
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}

// The interpreter line varies between an absolute path, an option after it and a lookup through
// env; the start varies for a relative path and a link.
INSTANTIATE_TEST_SUITE_P(
    StartedAs, ScriptApplicationTest,
    ::testing::Values(ScriptCase{"absolute path", "#!/bin/sh"},
                      ScriptCase{"interpreter with an argument", "#!/bin/sh -e"},
                      ScriptCase{"interpreter found by env", "#!/usr/bin/env sh"},
                      ScriptCase{"path relative to the working folder", "#!/bin/sh", Start::fromItsFolder},
                      ScriptCase{"link from outside the bundle", "#!/bin/sh", Start::throughALink}),
    CaseNames::ByDescription());

// --- launch forms -----------------------------------------------------------------------------

// The path of a shared library this process has mapped, found in its own maps.
QString mappedLibrary(const QByteArray& name) {
    // Returns the path on the first maps line that names the library; the path begins at that
    // line's first '/'.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.contains(name))
            return QFile::decodeName(line.mid(path));
    }
    return {};
}

// An installed program of the system, or nothing.
QString systemProgram(const char* name) {
    // Looks only in /usr/bin and /bin, not this process's PATH; an empty result lets a case skip.
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// When a started program has reached the state a case is about: at its start (what exec set
// up), or once it has printed (what it did before printing).
enum class Settled { atStart, whenItPrints };

// A way of starting a program that runs from `bundle` or only seems to. A case whose
// interpreter is not installed skips itself.
struct LaunchCase {
    const char* description;
    // Whether the listing must attribute the process to the bundle.
    bool running;
    // Starts the process made by launched, given the bundle and the temporary folder's resolved
    // path; it may skip the test.
    std::function<void(QProcess& process, const QString& bundle, const QString& folder)> start;
    Settled settled = Settled::atStart;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.description;
}

// Interpreter paths and small programs that wait for one line on standard input.
const QString python = QStringLiteral("/usr/bin/python3");
const QByteArray waitForLine = "import sys\nsys.stdin.readline()\n";
const QString perl = QStringLiteral("/usr/bin/perl");
const QByteArray perlWaitForLine = "<STDIN>;\n";
// Reads a line whatever the awk: each reads /dev/stdin as a file.
const QByteArray awkWaitForLine = "BEGIN { getline line < \"/dev/stdin\" }\n";

QString infoPlist(const QString& bundle) {
    return bundle + QStringLiteral("/Contents/Info.plist");
}

QString resource(const QString& bundle, const char* name) {
    return bundle + QStringLiteral("/Contents/Resources/") + QLatin1String(name);
}

// python3 running `program` inline with `file` as its argument, then waiting for a line.
void startPythonReader(QProcess& process, const QByteArray& program, const QString& file) {
    // The inline program opens file as f and may run more code on it, then prints ready and waits.
    // Cases using it wait for ready, so the file is open before listing starts.
    process.start(python, {QStringLiteral("-c"),
                           QString::fromUtf8("import sys\nf = open(sys.argv[1], 'rb')\n" + program +
                                             "print('ready', flush=True)\nsys.stdin.readline()\n"),
                           file});
}

// perl with `options` on a program in the bundle that waits for a line.
LaunchCase perlOnABundleProgram(const char* description, QStringList options) {
    // options is copied into a new list, since the captured copy is const inside the lambda.
    return {description, true, [options](QProcess& process, const QString& bundle, const QString&) {
                writeFile(resource(bundle, "main.pl"), perlWaitForLine);
                process.start(perl, QStringList(options) << resource(bundle, "main.pl"));
            }};
}

// perl with its include folder in the bundle, on a program elsewhere: it only may load code
// from the bundle, and loads none.
LaunchCase perlIncludingTheBundle(const char* description, bool attached) {
    // $| = 1 makes perl flush ready at once, so waitForReadyRead sees it before the program waits.
    // attached picks the -I/path form over -I and the path as two arguments.
    return {description, false,
            [attached](QProcess& process, const QString& bundle, const QString& folder) {
                writeFile(resource(bundle, "Helper.pm"), "package Helper;\n1;\n");
                writeFile(folder + QStringLiteral("/tool.pl"),
                          "$| = 1;\nprint \"ready\\n\";\n" + perlWaitForLine);
                const QString include = bundle + QStringLiteral("/Contents/Resources");
                process.start(perl, (attached ? QStringList{QStringLiteral("-I") + include}
                                              : QStringList{QStringLiteral("-I"), include})
                                        << folder + QStringLiteral("/tool.pl"));
            },
            Settled::whenItPrints};
}

// The awk `name` running a program file in the bundle.
LaunchCase awkOnABundleProgram(const char* description, const char* name) {
    // The awk is looked up under its own name; one not installed skips the case.
    return {description, true, [name](QProcess& process, const QString& bundle, const QString&) {
                const QString awk = systemProgram(name);
                if (awk.isEmpty())
                    GTEST_SKIP() << name << " is not installed";
                writeFile(resource(bundle, "prog.awk"), awkWaitForLine);
                process.start(awk, {QStringLiteral("-f"), resource(bundle, "prog.awk")});
            }};
}

// busybox, started as `applet` (a link named after it in `folder`) or as itself with
// `arguments` first.
void startBusybox(QProcess& process, const QString& folder, const char* applet,
                  const QStringList& arguments) {
    // With no applet, busybox gets the applet's name as its first argument. Otherwise a link named
    // after the applet is started, and busybox picks the applet from the name it was run by.
    const QString busybox = systemProgram("busybox");
    if (busybox.isEmpty())
        GTEST_SKIP() << "busybox is not installed";
    if (!applet)
        return process.start(busybox, arguments);
    const QString link = folder + QStringLiteral("/") + QLatin1String(applet);
    ASSERT_TRUE(QFile::link(busybox, link));
    process.start(link, arguments);
}

// A jar in `bundle` whose main class Main waits for a line: compiled by the installed JDK.
QString mainJar(const QString& bundle, const QString& folder) {
    const QString javac = systemProgram("javac");
    const QString jar = systemProgram("jar");
    // All three tools are needed, javac to compile, jar to pack and java to run later; an empty
    // result lets the case skip.
    if (javac.isEmpty() || jar.isEmpty() || systemProgram("java").isEmpty())
        return {};
    const QString sources = folder + QStringLiteral("/java");
    writeFile(
        sources + QStringLiteral("/Main.java"),
        "public class Main { public static void main(String[] a) throws Exception { System.in.read(); } }\n");
    const QString archive = bundle + QStringLiteral("/Contents/Java/app.jar");
    QDir().mkpath(QFileInfo(archive).absolutePath());
    // Builds in order: javac writes Main.class into the sources folder, then jar cfe packs it with
    // Main as the entry point.
    for (const auto& [tool, arguments] :
         {std::pair{javac,
                    QStringList{QStringLiteral("-d"), sources, sources + QStringLiteral("/Main.java")}},
          std::pair{jar, QStringList{QStringLiteral("cfe"), archive, QStringLiteral("Main"),
                                     QStringLiteral("-C"), sources, QStringLiteral("Main.class")}}}) {
        QProcess build;
        build.start(tool, arguments);
        // Patience for a loaded machine, not a measure of speed.
        if (!build.waitForFinished(120000) || build.exitCode() != 0) {
            // A failed build is recorded and returns empty, which the cases then treat like a
            // missing JDK and skip.
            ADD_FAILURE() << tool.toStdString() << ": " << build.readAllStandardError().toStdString();
            return {};
        }
    }
    ::chmod(QFile::encodeName(archive).constData(), 0644);
    // The archive was made readable by everyone above, for a java running as nobody.
    return archive;
}

// A case with running true must be listed for the bundle once settled; one with false must never
// be, whatever path or file of the bundle it names.
const LaunchCase launchCases[] = {
    {"stub that execs a system interpreter on a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         writeFile(resource(bundle, "main.py"), waitForLine);
         // The stub execs python3 on main.py beside it, so within moments the process is python3
         // running a program of the bundle.
         writeFile(bundle + QStringLiteral("/Contents/MacOS/Runner"),
                   "#!/bin/sh\nexec /usr/bin/python3 \"$(dirname \"$0\")/../Resources/main.py\"\n", true);
         process.start(bundle + QStringLiteral("/Contents/MacOS/Runner"), {});
     }},
    {"interpreter on a program given relative to its working folder", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         writeFile(resource(bundle, "main.py"), waitForLine);
         process.setWorkingDirectory(bundle + QStringLiteral("/Contents"));
         // The program path is relative and is resolved against the working folder Contents.
         process.start(python, {QStringLiteral("Resources/main.py")});
     }},
    {"interpreter on a link from outside to a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         writeFile(resource(bundle, "main.py"), waitForLine);
         QFile::link(resource(bundle, "main.py"), folder + QStringLiteral("/main.py"));
         // python3 is given a path outside the bundle whose link leads into it.
         process.start(python, {folder + QStringLiteral("/main.py")});
     }},
    {"interpreter on its program through a descriptor", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         writeFile(resource(bundle, "main.py"), waitForLine);
         // python3 reads its program from /dev/fd/3, a descriptor the shell opened on the bundle's
         // file before exec.
         process.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec /usr/bin/python3 /dev/fd/3 3<\"$1\""),
                        QStringLiteral("sh"), resource(bundle, "main.py")});
     }},
    {"env -S with two options", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         // env -S splits the rest of the #! line into python3 and its two options.
         writeFile(bundle + QStringLiteral("/Contents/MacOS/Runner"),
                   "#!/usr/bin/env -S /usr/bin/python3 -u -B\n" + waitForLine, true);
         process.start(bundle + QStringLiteral("/Contents/MacOS/Runner"), {});
     }},
    {"bash -x -e script", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         writeFile(bundle + QStringLiteral("/Contents/MacOS/run.sh"), "read line\n");
         // Both options come before the script path, which must still be found.
         process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-x"), QStringLiteral("-e"),
                                                     bundle + QStringLiteral("/Contents/MacOS/run.sh")});
     }},
    {"script fed on standard input", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         // The shell waits in its own open of a FIFO: no child, no exec, its standard input
         // stays the script.
         const QString fifo = folder + QStringLiteral("/fifo");
         ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
         writeFile(bundle + QStringLiteral("/Contents/MacOS/run.sh"),
                   "read line < \"" + QFile::encodeName(fifo) + "\"\n");
         // The bundle's script is the shell's standard input, not an argument.
         process.setStandardInputFile(bundle + QStringLiteral("/Contents/MacOS/run.sh"));
         process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-s")});
     }},
    perlOnABundleProgram("perl -I folder on a program in the bundle",
                         {QStringLiteral("-I"), QStringLiteral("/tmp")}),
    perlOnABundleProgram("perl -M module on a program in the bundle", {QStringLiteral("-MFile::Temp")}),
    perlOnABundleProgram("perl -M module with arguments on a program in the bundle",
                         {QStringLiteral("-Mfeature=say")}),
    {"perl program whose #! line gives an include folder", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         // perl takes -I from the #! line of a program the kernel starts by its path.
         writeFile(bundle + QStringLiteral("/Contents/MacOS/Runner"),
                   "#!/usr/bin/perl -I/usr/share/perl5\n" + perlWaitForLine, true);
         process.start(bundle + QStringLiteral("/Contents/MacOS/Runner"), {});
     }},
    {"busybox sh on a script in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         writeFile(bundle + QStringLiteral("/Contents/MacOS/run.sh"), "read line\n");
         // busybox gets sh as its first argument, then the script.
         startBusybox(process, folder, nullptr,
                      {QStringLiteral("sh"), bundle + QStringLiteral("/Contents/MacOS/run.sh")});
     }},
    {"busybox started as ash through a link, on a script in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         writeFile(bundle + QStringLiteral("/Contents/MacOS/run.sh"), "read line\n");
         // The link is named ash, so busybox runs its ash applet on the script.
         startBusybox(process, folder, "ash", {bundle + QStringLiteral("/Contents/MacOS/run.sh")});
     }},
    {"busybox awk -f on a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         writeFile(resource(bundle, "prog.awk"), awkWaitForLine);
         startBusybox(process, folder, nullptr,
                      {QStringLiteral("awk"), QStringLiteral("-f"), resource(bundle, "prog.awk")});
     }},
    awkOnABundleProgram("awk -f on a program in the bundle", "awk"),
    awkOnABundleProgram("gawk -f on a program in the bundle", "gawk"),
    awkOnABundleProgram("mawk -f on a program in the bundle", "mawk"),
    {"ruby -Fe -Ke on a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         // Both options carry their values in the same argument, so the program path is the next
         // one.
         const QString ruby = systemProgram("ruby");
         if (ruby.isEmpty())
             GTEST_SKIP() << "ruby is not installed";
         writeFile(resource(bundle, "main.rb"), "$stdin.gets\n");
         process.start(ruby, {QStringLiteral("-Fe"), QStringLiteral("-Ke"), resource(bundle, "main.rb")});
     }},
    {"node -C condition on a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         const QString node = systemProgram("node");
         if (node.isEmpty())
             GTEST_SKIP() << "node is not installed";
         writeFile(resource(bundle, "main.js"), "process.stdin.once('data', () => process.exit(0));\n");
         // -C takes dev as a separate value before the program path.
         process.start(node, {QStringLiteral("-C"), QStringLiteral("dev"), resource(bundle, "main.js")});
     }},
    {"java with a jar of the bundle on its class path", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         const QString jar = mainJar(bundle, folder);
         if (jar.isEmpty())
             GTEST_SKIP() << "no JDK is installed";
         // The bundle's jar is named only through -cp, with the class name last.
         process.start(systemProgram("java"), {QStringLiteral("-cp"), jar, QStringLiteral("Main")});
     }},
    {"java -jar of the bundle after an option with a value", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         const QString jar = mainJar(bundle, folder);
         if (jar.isEmpty())
             GTEST_SKIP() << "no JDK is installed";
         // --add-opens takes the next argument as its value, so the jar follows only after -jar.
         process.start(systemProgram("java"),
                       {QStringLiteral("--add-opens"), QStringLiteral("java.base/java.lang=ALL-UNNAMED"),
                        QStringLiteral("-jar"), jar});
     }},
    {"app that makes itself non-dumpable", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         // The bundle's sleep is replaced by the helper, which makes itself non-dumpable and
         // prints ready; the case waits for that line before listing.
         const QString executable = bundle + QStringLiteral("/Contents/MacOS/Runner");
         QFile::remove(executable);
         ASSERT_TRUE(QFile::copy(QStringLiteral(KELVO_NON_DUMPABLE_HELPER), executable));
         ::chmod(QFile::encodeName(executable).constData(), 0755);
         process.start(executable, {});
     },
     Settled::whenItPrints},
    {"set-group-id interpreter on a program in the bundle", true,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         if (!asSuperuser())
             GTEST_SKIP() << "needs the superuser to make a program of another group set-group-id";
         // The kernel makes it non-dumpable: its group is root's, its user nobody.
         const QString interpreter = folder + QStringLiteral("/set-group-id/perl");
         QDir().mkpath(QFileInfo(interpreter).absolutePath());
         ASSERT_TRUE(QFile::copy(perl, interpreter));
         // Owner and group 0 with mode 02755, rwxr-xr-x plus set-group-id, need the superuser; run
         // as nobody, the copy starts with root's group.
         ASSERT_EQ(::chown(QFile::encodeName(interpreter).constData(), 0, 0), 0);
         ASSERT_EQ(::chmod(QFile::encodeName(interpreter).constData(), 02755), 0);
         writeFile(resource(bundle, "main.pl"), perlWaitForLine);
         process.start(interpreter, {resource(bundle, "main.pl")});
     }},
    {"program that only maps a library from the bundle", true,
     [](QProcess& process, const QString& bundle, const QString&) {
         // The library copied into the bundle is preloaded into sleep, an executable from outside
         // the bundle, so only this mapping ties the process to the bundle.
         const QString library = bundle + QStringLiteral("/Contents/Frameworks/libstdc++.so.6");
         QDir().mkpath(QFileInfo(library).absolutePath());
         ASSERT_TRUE(QFile::copy(mappedLibrary("/libstdc++.so"), library));
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
         environment.insert(QStringLiteral("LD_PRELOAD"), library);
         process.setProcessEnvironment(environment);
         process.start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("300")});
     }},
    {"editor holding a file of the bundle open", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // Holds Info.plist open and waits: an open data file does not make it a process running
         // from the bundle.
         startPythonReader(process, {}, infoPlist(bundle));
     },
     Settled::whenItPrints},
    {"viewer mapping the bundle's executable for reading", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // The mapping is read-only, not executable, so it does not count as code from the bundle.
         startPythonReader(process, "import mmap\nm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n",
                           bundle + QStringLiteral("/Contents/MacOS/Runner"));
     },
     Settled::whenItPrints},
    {"shell holding a file of the bundle open on a descriptor", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // Descriptor 3 stays open on Info.plist while the shell waits.
         process.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; read line"),
                        QStringLiteral("sh"), infoPlist(bundle)});
     },
     Settled::whenItPrints},
    {"tail -f of a file of the bundle", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // tail prints the file's last lines once it has it open.
         process.start(QStringLiteral("/usr/bin/tail"), {QStringLiteral("-f"), infoPlist(bundle)});
     },
     Settled::whenItPrints},
    {"inline program with the bundle's Info.plist as data", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // $0 is viewer and $1 the Info.plist path, an argument the inline program never reads.
         process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line; :"),
                                                   QStringLiteral("viewer"), infoPlist(bundle)});
     }},
    perlIncludingTheBundle("perl -I folder of the bundle on a program elsewhere", false),
    perlIncludingTheBundle("perl -I with the bundle's folder attached on a program elsewhere", true),
    {"awk program text with a program of the bundle as data", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         writeFile(resource(bundle, "prog.awk"), awkWaitForLine);
         // The awk program comes from the command line; the bundle's prog.awk is only an input
         // file for it.
         process.start(systemProgram("awk"),
                       {QStringLiteral("BEGIN { print \"ready\"; fflush(); getline line < \"/dev/stdin\" }"),
                        resource(bundle, "prog.awk")});
     },
     Settled::whenItPrints},
    {"walk over the bundle's folders", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // find stands in for ls -R, du, tar or a backup: it names the bundle, reads its
         // folders and hands a file of it to a child that stays.
         process.start(QStringLiteral("/usr/bin/find"),
                       {bundle, QStringLiteral("-name"), QStringLiteral("Info.plist"),
                        QStringLiteral("-exec"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("echo ready; read line"), QStringLiteral("sh"), QStringLiteral("{}"),
                        QStringLiteral(";")});
     },
     Settled::whenItPrints},
    {"program whose working folder alone lies in the bundle", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         // Only the working folder lies in the bundle; the executable is the system's sleep.
         process.setWorkingDirectory(bundle + QStringLiteral("/Contents/MacOS"));
         process.start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("300")});
     }},
    {"program that names a file of the bundle that does not exist", false,
     [](QProcess& process, const QString& bundle, const QString&) {
         process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line"),
                                                   bundle + QStringLiteral("/Contents/Missing")});
     }},
    {"executable in a folder named just .app", false,
     [](QProcess& process, const QString& bundle, const QString& folder) {
         // A copy of the bundle in a folder whose whole name is .app, with the same Info.plist and
         // executable but no name before the extension.
         const QString unnamed = folder + QStringLiteral("/.app");
         QDir().mkpath(unnamed + QStringLiteral("/Contents/MacOS"));
         ASSERT_TRUE(QFile::copy(infoPlist(bundle), infoPlist(unnamed)));
         ASSERT_TRUE(QFile::copy(bundle + QStringLiteral("/Contents/MacOS/Runner"),
                                 unnamed + QStringLiteral("/Contents/MacOS/Runner")));
         process.start(unnamed + QStringLiteral("/Contents/MacOS/Runner"), {QStringLiteral("300")});
     }},
};

class LaunchFormTest : public RunningApplicationsTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchFormTest, CountsAsRunningFromTheBundleByTheOneRule) {
    const LaunchCase& c = GetParam();
    // A fresh bundle for each case, with sleep as Runner unless the case replaces it.
    const QString bundle = makeBundle(QStringLiteral("Launch.app"), identifier);
    const QString outside = FileSystem::resolvedPath(folder.path());
    QProcess& process = launched();
    c.start(process, bundle, outside);
    // GTEST_SKIP in a start lambda returns only from the lambda, so a skipped case ends here.
    if (IsSkipped())
        return;
    ASSERT_TRUE(process.waitForStarted());
    // whenItPrints cases wait up to 20 seconds for first output, so what they do before printing
    // has happened; on failure their standard error is shown.
    if (c.settled == Settled::whenItPrints)
        ASSERT_TRUE(process.waitForReadyRead(20000)) << process.readAllStandardError().toStdString();

    // Counts records for this process only, so other processes of the same user that all lists do
    // not matter.
    const auto ours = [&](const std::vector<RunningApplication>& listed) {
        return std::count_if(listed.begin(), listed.end(), [&](const RunningApplication& application) {
            return application.processIdentifier == process.processId();
        });
    };
    if (!c.running) {
        EXPECT_TRUE(AsTheHub::withBundleIdentifier(identifier).empty());
        EXPECT_EQ(ours(AsTheHub::all()), 0);
        // Nor is it signalled when asked to quit as the app.
        const RunningApplication claimed{process.processId(), bundle, executableOf(process.processId()),
                                         identifier};
        // A record claiming the process for the bundle, with its real pid and current executable,
        // must still not make terminate signal it.
        EXPECT_FALSE(AsTheHub::terminate(claimed));
        EXPECT_EQ(process.state(), QProcess::Running);
        return;
    }
    // An interpreter started through a stub or env replaces it within moments.
    std::vector<RunningApplication> found;
    // found.size() == 1 also rules out a second process listed for the bundle.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            found = AsTheHub::withBundleIdentifier(identifier);
            return ours(found) == 1 && found.size() == 1;
        },
        20000))
        << found.size() << " " << process.readAllStandardError().toStdString();
    EXPECT_EQ(found.front().bundlePath, bundle);
    // The call for a set of identifiers must agree with the single one.
    EXPECT_EQ(ours(AsTheHub::withBundleIdentifiers({identifier})), 1);

    // Termination checks the same rule again before it signals.
    EXPECT_TRUE(AsTheHub::terminate(found.front()));
    EXPECT_TRUE(process.waitForFinished());
    EXPECT_EQ(ours(AsTheHub::all()), 0);
}

INSTANTIATE_TEST_SUITE_P(Started, LaunchFormTest, ::testing::ValuesIn(launchCases),
                         CaseNames::ByDescription());

// A process that runs code from two bundles, neither inside the other.
struct TwoBundlesCase {
    const char* description;
    std::function<void(QProcess& process, const QString& first, const QString& second, const QString& folder)>
        start;
};

void PrintTo(const TwoBundlesCase& c, std::ostream* os) {
    *os << c.description;
}

// In each case the process uses code of both bundles and must be listed under each identifier,
// each time with that bundle's path.
const TwoBundlesCase twoBundlesCases[] = {
    {"interpreter shipped in one bundle on a program in the other",
     [](QProcess& process, const QString& first, const QString& second, const QString&) {
         // The perl copy lives in First.app, its program in Second.app.
         const QString interpreter = first + QStringLiteral("/Contents/MacOS/perl");
         ASSERT_TRUE(QFile::copy(perl, interpreter));
         writeFile(resource(second, "main.pl"), perlWaitForLine);
         process.start(interpreter, {resource(second, "main.pl")});
     }},
    {"executable of one bundle preloading a library of the other",
     [](QProcess& process, const QString& first, const QString& second, const QString&) {
         const QString library = second + QStringLiteral("/Contents/Frameworks/libstdc++.so.6");
         QDir().mkpath(QFileInfo(library).absolutePath());
         ASSERT_TRUE(QFile::copy(mappedLibrary("/libstdc++.so"), library));
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
         environment.insert(QStringLiteral("LD_PRELOAD"), library);
         process.setProcessEnvironment(environment);
         // The executable is First.app's Runner; the preloaded library is Second.app's.
         process.start(first + QStringLiteral("/Contents/MacOS/Runner"), {QStringLiteral("300")});
     }},
    {"java with a jar of each bundle on its class path",
     [](QProcess& process, const QString& first, const QString& second, const QString& folder) {
         const QString jar = mainJar(first, folder);
         if (jar.isEmpty())
             GTEST_SKIP() << "no JDK is installed";
         const QString library = second + QStringLiteral("/Contents/Java/library.jar");
         QDir().mkpath(QFileInfo(library).absolutePath());
         // library.jar is a copy of the first jar, so the class path names code in both bundles.
         ASSERT_TRUE(QFile::copy(jar, library));
         process.start(systemProgram("java"),
                       {QStringLiteral("-cp"), library + QLatin1Char(':') + jar, QStringLiteral("Main")});
     }},
};

class TwoBundlesTest : public RunningApplicationsTest,
                       public ::testing::WithParamInterface<TwoBundlesCase> {};

TEST_P(TwoBundlesTest, AProcessRunningCodeFromTwoBundlesIsListedForBoth) {
    // The second bundle gets its own identifier, so each record shows which bundle it stands for.
    const QString secondIdentifier = identifier + QStringLiteral(".second");
    const QString first = makeBundle(QStringLiteral("First.app"), identifier);
    const QString second = makeBundle(QStringLiteral("Second.app"), secondIdentifier);
    QProcess& process = launched();
    // The case gets the temporary folder's resolved path as its scratch folder.
    GetParam().start(process, first, second, FileSystem::resolvedPath(folder.path()));
    if (IsSkipped())
        return;
    ASSERT_TRUE(process.waitForStarted());

    // Bundle paths of this process's records for one identifier.
    const auto bundleOf = [&](const std::vector<RunningApplication>& listed,
                              const QString& bundleIdentifier) {
        QStringList bundles;
        for (const RunningApplication& application : listed) {
            if (application.processIdentifier == process.processId() &&
                application.bundleIdentifier == bundleIdentifier)
                bundles.append(application.bundlePath);
        }
        return bundles;
    };
    std::vector<RunningApplication> listed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            listed = AsTheHub::withBundleIdentifiers({identifier, secondIdentifier});
            // Two records for the two identifiers; bundleOf then checks that each names this
            // process with the matching bundle.
            return listed.size() == 2;
        },
        20000))
        << listed.size() << " " << process.readAllStandardError().toStdString();
    EXPECT_EQ(bundleOf(listed, identifier), QStringList{first});
    EXPECT_EQ(bundleOf(listed, secondIdentifier), QStringList{second});

    // Both records stand for the same process, so terminating the last one ends it.
    EXPECT_TRUE(AsTheHub::terminate(listed.back()));
    EXPECT_TRUE(process.waitForFinished());
}

INSTANTIATE_TEST_SUITE_P(Started, TwoBundlesTest, ::testing::ValuesIn(twoBundlesCases),
                         CaseNames::ByDescription());

TEST_F(RunningApplicationsTest, AProcessInANestedBundleRunsFromBothBundles) {
    const QString outer = makeBundle(QStringLiteral("Outer.app"), identifier);
    const QString innerIdentifier = identifier + QStringLiteral(".helper");
    // The inner bundle sits inside the outer one's Contents; its Info.plist names no executable,
    // and its program is Helper.
    const QString inner = outer + QStringLiteral("/Contents/Helpers/Inner.app");
    QDir().mkpath(inner + QStringLiteral("/Contents/MacOS"));
    PropertyList::writeXml({{QStringLiteral("CFBundleIdentifier"), innerIdentifier}},
                           inner + QStringLiteral("/Contents/Info.plist"));
    copyExecutable(inner + QStringLiteral("/Contents/MacOS/Helper"));
    // Started as this test's own user, without the drop to nobody.
    const QProcess& helper = start(inner + QStringLiteral("/Contents/MacOS/Helper"));

    // The returned map holds one list per identifier; both must hold this one process, each with
    // its own bundle path.
    const auto running = RunningApplications::withBundleIdentifiers({identifier, innerIdentifier});
    ASSERT_EQ(running.value(identifier).size(), 1u);
    ASSERT_EQ(running.value(innerIdentifier).size(), 1u);
    EXPECT_EQ(running.value(identifier).front().processIdentifier, helper.processId());
    EXPECT_EQ(running.value(identifier).front().bundlePath, outer);
    EXPECT_EQ(running.value(innerIdentifier).front().bundlePath, inner);
}

TEST_F(RunningApplicationsTest, AnotherUsersProcessIsNeitherListedNorSignalled) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    // Another user's process running the bundle's executable: the superuser can read all of
    // it, but it is not this user's app.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    const QString bundle = makeBundle(QStringLiteral("Launch.app"), identifier);
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Runner");
    // Read and execute for others let the process running as user 65534 start the copy.
    QFile::setPermissions(executable, QFile::permissions(executable) | QFile::ReadOther | QFile::ExeOther);
    const QByteArray path = QFile::encodeName(executable);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child drops group, then user, and execs the bundle's executable with 300; exit code 127
    // if either step fails.
    if (child == 0) {
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            ::execl(path.constData(), path.constData(), "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kills and reaps the child however the test ends, so no process of another user is left
    // behind.
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    // The exe link names the bundle's executable only once exec has happened, so listing waits for
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return executableOf(child) == executable; }, 20000));

    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
    for (const auto& any : RunningApplications::all())
        EXPECT_NE(any.processIdentifier, child);
    // These calls run directly as the superuser, who can read the process; it must still be
    // neither listed nor signalled, since it belongs to another user.
    EXPECT_FALSE(RunningApplications::terminate({child, bundle, executable, identifier}));
}

TEST_F(RunningApplicationsTest, TheHubsOwnProcessIsNeverListed) {
    // This process maps the bundle's executable as code and holds its Info.plist open: for
    // any other process of this user that would count.
    const QString bundle = makeBundle(QStringLiteral("Launch.app"), identifier);
    QFile code(bundle + QStringLiteral("/Contents/MacOS/Runner"));
    ASSERT_TRUE(code.open(QIODevice::ReadOnly));
    // PROT_EXEC maps the executable as code, the state that counts for other processes.
    void* mapped = ::mmap(nullptr, static_cast<size_t>(code.size()), PROT_READ | PROT_EXEC, MAP_PRIVATE,
                          code.handle(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // Unmapped when the test ends, after the listing calls.
    const auto unmap = qScopeGuard([&] { ::munmap(mapped, static_cast<size_t>(code.size())); });
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    // Info.plist stays open through both listings.
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));

    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
    for (const auto& any : RunningApplications::all())
        EXPECT_NE(any.processIdentifier, ::getpid());
}
