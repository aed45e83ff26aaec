#include "Platform/RunningApplications.h"

#include "Platform/BundleInfoCache.h"
#include "Platform/Descriptor.h"
#include "Platform/ScriptInterpreter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace Platform::RunningApplications {
namespace {

const QByteArray deletedMark = QByteArrayLiteral(" (deleted)");
const QByteArray bundleMark = QByteArrayLiteral(".app/");

// The target of the link `name` in the folder `folder`; a file replaced or removed on disk
// keeps its old path. Nothing when it cannot be read, and errno tells why.
std::optional<QByteArray> linkTarget(int folder, const char* name) {
    char target[PATH_MAX + sizeof " (deleted)"];
    const ssize_t length = ::readlinkat(folder, name, target, sizeof target);
    if (length < 0)
        return std::nullopt;
    if (length == 0 || size_t(length) >= sizeof target) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    QByteArray path(target, length);
    if (path.endsWith(deletedMark))
        path.chop(deletedMark.size());
    return path;
}

// The whole file `name` in `folder` (a /proc file reports no size).
std::optional<QByteArray> contents(int folder, const char* name) {
    const Descriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t read = ::read(file.get(), chunk, sizeof chunk);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return bytes;
        bytes.append(chunk, read);
    }
}

bool mayLieInBundle(const QByteArray& path) {
    return path.startsWith('/') && path.contains(bundleMark);
}

QList<QByteArray> bundlesHoldingBytes(const QByteArray& path) {
    QList<QByteArray> bundles;
    if (!path.startsWith('/'))
        return bundles;
    qsizetype start = 1;
    for (qsizetype slash = path.indexOf('/', start); slash >= 0; slash = path.indexOf('/', start)) {
        const QByteArrayView component(path.constData() + start, slash - start);
        if (component.isEmpty() || component == "." || component == "..")
            return {};
        if (component.size() > 4 && component.endsWith(".app"))
            bundles.prepend(path.left(slash));
        start = slash + 1;
    }
    const QByteArrayView last(path.constData() + start, path.size() - start);
    if (last == "." || last == "..")
        return {};
    return bundles;
}

// The descriptor that a path into a process's own descriptor table names ("/dev/fd/3",
// "/proc/self/fd/3", "/dev/stdin"), as its entry in the process's /proc folder: "fd/3".
std::optional<QByteArray> ownDescriptor(const QByteArray& path) {
    if (path == "/dev/stdin")
        return QByteArrayLiteral("fd/0");
    for (const QByteArrayView table : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (!path.startsWith(table))
            continue;
        const QByteArrayView number = QByteArrayView(path).sliced(table.size());
        if (number.isEmpty() ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return "fd/" + number.toByteArray();
    }
    return std::nullopt;
}

// The file `path` names for the process whose /proc folder is `process`, links followed, a
// relative one taken from its working folder, one into its descriptor table read from that
// table. Other paths into /proc or /dev would be resolved in this process, not in that one:
// they name nothing here.
std::optional<QByteArray> resolvedPath(int process, const QByteArray& path) {
    if (const auto descriptor = ownDescriptor(path))
        return linkTarget(process, descriptor->constData());
    if (path.isEmpty() || path.size() >= PATH_MAX || path.startsWith("/proc/") || path.startsWith("/dev/"))
        return std::nullopt;
    std::optional<Descriptor> workingFolder;
    if (!path.startsWith('/')) {
        const auto folder = linkTarget(process, "cwd");
        if (!folder || !folder->startsWith('/') || folder->startsWith("/proc") || folder->startsWith("/dev"))
            return std::nullopt;
        workingFolder.emplace(::openat(process, "cwd", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!workingFolder->valid())
            return std::nullopt;
    }
    // O_PATH opens nothing for reading: a FIFO or a device is not touched.
    const Descriptor file(
        ::openat(workingFolder ? workingFolder->get() : AT_FDCWD, path.constData(), O_PATH | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    return linkTarget(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(file.get())).constData());
}

// Where the file `path` of the process lies: resolved, or else, for an absolute path that
// cannot be (gone, or out of this process's reach), as it was written.
std::optional<QByteArray> placedPath(int process, const QByteArray& path) {
    if (auto resolved = resolvedPath(process, path))
        return resolved;
    if (!path.startsWith('/') || path.startsWith("/proc/") || path.startsWith("/dev/"))
        return std::nullopt;
    return path;
}

// The process's arguments. A process in the middle of an exec shows none until the new
// program's are in place, a moment later: a stub that execs an interpreter is not taken
// for nothing while it changes.
std::optional<QByteArray> commandLine(int process) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 100ms;
    for (;;) {
        auto image = contents(process, "cmdline");
        if (!image || !image->isEmpty() || std::chrono::steady_clock::now() > deadline)
            return image;
        std::this_thread::sleep_for(1ms);
    }
}

std::optional<QList<QByteArray>> arguments(int process) {
    const auto image = commandLine(process);
    if (!image)
        return std::nullopt;
    return splitCommandLine(*image);
}

QByteArrayView fileName(QByteArrayView path) {
    return path.sliced(path.lastIndexOf('/') + 1);
}

// The files the interpreter `interpreter` runs code from with `arguments`, placed for the
// process: its script, its program's files or class path, or its standard input. Nothing
// for another program, or for an interpreter given an inline program.
QList<QByteArray> interpretedFiles(int process, QByteArrayView interpreter,
                                   const QList<QByteArray>& arguments) {
    QList<QByteArray> files;
    const auto program = ScriptInterpreter::programOf(interpreter, arguments);
    if (!program)
        return files;
    for (const QByteArray& file : program->files) {
        if (auto placed = placedPath(process, file))
            files.append(std::move(*placed));
    }
    if (program->fromStandardInput) {
        if (auto input = linkTarget(process, "fd/0"))
            files.append(std::move(*input));
    }
    return files;
}

// The files mapped executable ("r-xp") in /proc/<pid>/maps: after the address, the
// permissions and three more fields, the path is the rest of the line.
QList<QByteArray> executableMappings(int process) {
    QList<QByteArray> files;
    const auto maps = contents(process, "maps");
    if (!maps || !maps->contains(bundleMark))
        return files;
    for (qsizetype start = 0, end = 0; start < maps->size(); start = end + 1) {
        end = maps->indexOf('\n', start);
        if (end < 0)
            end = maps->size();
        const qsizetype permissions = maps->indexOf(' ', start) + 1;
        const qsizetype path = maps->indexOf('/', start);
        if (permissions <= 0 || permissions + 2 >= end || maps->at(permissions + 2) != 'x' || path < 0 ||
            path >= end)
            continue;
        QByteArray file = maps->sliced(path, end - path);
        if (file.endsWith(deletedMark))
            file.chop(deletedMark.size());
        if (mayLieInBundle(file) && (files.isEmpty() || files.last() != file))
            files.append(std::move(file));
    }
    return files;
}

struct Process {
    qint64 identifier = 0;
    QByteArray executable;
    QList<QByteArray> bundles;
};

void addBundlesHolding(const QByteArray& path, QList<QByteArray>& bundles) {
    if (!mayLieInBundle(path))
        return;
    for (QByteArray& bundle : bundlesHoldingBytes(path)) {
        if (!bundles.contains(bundle))
            bundles.append(std::move(bundle));
    }
}

void addBundlesHolding(const QList<QByteArray>& paths, QList<QByteArray>& bundles) {
    for (const QByteArray& path : paths)
        addBundlesHolding(path, bundles);
}

// The user who started the process: the first, real, id on the "Uid:" line of its status.
// Owners in /proc will not do: they are the effective user, or root while the process cannot
// be inspected (non-dumpable). A set-id program this user started is this user's, and the
// kernel lets this user signal a process whose real user it is.
std::optional<uid_t> realUser(int process) {
    const auto status = contents(process, "status");
    const qsizetype line = status ? status->indexOf("\nUid:") : -1;
    if (line < 0)
        return std::nullopt;
    // The bytes end with a NUL (QByteArray keeps one), so the number ends before them.
    const char* start = status->constData() + line + 5;
    char* end = nullptr;
    errno = 0;
    const unsigned long user = std::strtoul(start, &end, 10);
    if (end == start || errno != 0)
        return std::nullopt;
    return static_cast<uid_t>(user);
}

// What a process whose memory is open to this user runs: its executable, the files it maps
// as code, and an interpreter's program.
void addBundlesRun(int process, const QByteArray& executable, QList<QByteArray>& bundles) {
    addBundlesHolding(executable, bundles);
    addBundlesHolding(executableMappings(process), bundles);
    const QByteArrayView name = fileName(executable);
    if (!ScriptInterpreter::isInterpreter(name))
        return;
    if (const auto started = arguments(process))
        addBundlesHolding(interpretedFiles(process, name, *started), bundles);
}

// A process that hides its memory (non-dumpable: it asked to be, or it runs a set-id or
// file-capability program) hides its executable, maps, working folder and descriptors, but
// not its arguments. Its first argument, or the program of the interpreter that argument
// names, decides, erring towards "running": a process missed would have its app replaced
// under it, one counted only waits.
void addBundlesNamed(int process, QList<QByteArray>& bundles) {
    const auto started = arguments(process);
    if (!started || started->isEmpty())
        return;
    if (const auto first = placedPath(process, started->front()))
        addBundlesHolding(*first, bundles);
    addBundlesHolding(interpretedFiles(process, fileName(started->front()), *started), bundles);
}

// The bundles the process `name` (a folder of /proc) runs code from; nothing once it is
// gone, for another user's process, and for this one: the hub reads bundles as data.
std::optional<Process> inspect(int processes, const char* name, qint64 identifier) {
    if (identifier == ::getpid())
        return std::nullopt;
    const Descriptor folder(::openat(processes, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || realUser(folder.get()) != ::getuid())
        return std::nullopt;
    Process process{identifier, {}, {}};
    if (auto executable = linkTarget(folder.get(), "exe")) {
        process.executable = std::move(*executable);
        addBundlesRun(folder.get(), process.executable, process.bundles);
    } else if (errno == EACCES) {
        addBundlesNamed(folder.get(), process.bundles);
    }
    return process;
}

std::optional<Process> inspect(qint64 identifier) {
    const QByteArray name = QByteArray::number(identifier);
    return inspect(AT_FDCWD, ("/proc/" + name).constData(), identifier);
}

std::vector<Process> processesInBundles() {
    std::vector<Process> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir("/proc"), ::closedir);
    if (!entries)
        return found;
    while (const dirent* entry = ::readdir(entries.get())) {
        char* end = nullptr;
        const long long identifier = std::strtoll(entry->d_name, &end, 10);
        if (identifier <= 0 || *end != '\0')
            continue;
        auto process = inspect(::dirfd(entries.get()), entry->d_name, identifier);
        if (process && !process->bundles.isEmpty())
            found.push_back(std::move(*process));
    }
    return found;
}

template <typename Keep> std::vector<RunningApplication> applications(Keep keep) {
    std::vector<RunningApplication> listed;
    BundleInfoCache& info = BundleInfoCache::shared();
    for (const Process& process : processesInBundles()) {
        const QString executable = QFile::decodeName(process.executable);
        for (const QByteArray& bundle : process.bundles) {
            const QString path = QFile::decodeName(bundle);
            const auto values = info.read(path);
            RunningApplication application{process.identifier, path, executable,
                                           values ? values->identifier : std::nullopt};
            if (keep(application))
                listed.push_back(std::move(application));
        }
    }
    return listed;
}

} // namespace

QList<QByteArray> splitCommandLine(const QByteArray& image) {
    QList<QByteArray> arguments;
    qsizetype start = 0;
    while (start < image.size()) {
        qsizetype end = image.indexOf('\0', start);
        if (end < 0)
            end = image.size();
        arguments.append(image.sliced(start, end - start));
        start = end + 1;
    }
    return arguments;
}

QStringList bundlesHolding(const QString& path) {
    QStringList bundles;
    for (const QByteArray& bundle : bundlesHoldingBytes(QFile::encodeName(path)))
        bundles.append(QFile::decodeName(bundle));
    return bundles;
}

std::vector<RunningApplication> all() {
    return applications([](const RunningApplication&) { return true; });
}

std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier) {
    return applications([&](const RunningApplication& application) {
        return application.bundleIdentifier == bundleIdentifier;
    });
}

QHash<QString, std::vector<RunningApplication>>
withBundleIdentifiers(const QSet<QString>& bundleIdentifiers) {
    QHash<QString, std::vector<RunningApplication>> running;
    for (RunningApplication& application : applications([&](const RunningApplication& application) {
             return application.bundleIdentifier && bundleIdentifiers.contains(*application.bundleIdentifier);
         })) {
        running[*application.bundleIdentifier].push_back(std::move(application));
    }
    return running;
}

bool terminate(const RunningApplication& application) {
    const Descriptor process(::pidfd_open(static_cast<pid_t>(application.processIdentifier), 0));
    if (!process.valid())
        return false;
    // The descriptor pins the process: once it still runs code from the listed bundle, the
    // signal cannot reach another process that reused the identifier. What it executes may
    // have changed since the listing (a launcher stub that execs an interpreter).
    const auto now = inspect(application.processIdentifier);
    const bool same = now && now->bundles.contains(QFile::encodeName(application.bundlePath));
    return same && ::pidfd_send_signal(process.get(), SIGTERM, nullptr, 0) == 0;
}

} // namespace Platform::RunningApplications
