#include "Platform/RunningApplications.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace Platform::RunningApplications {
namespace {

const QString deletedMark = QStringLiteral(" (deleted)");
// The interpreter, its one optional argument, and the script: the arguments that matter.
constexpr int leadingArgumentCount = 3;
constexpr qint64 leadingArgumentBytes = leadingArgumentCount * (PATH_MAX + 1);

QByteArray processEntry(qint64 processIdentifier, const QByteArray& entry) {
    return "/proc/" + QByteArray::number(processIdentifier) + '/' + entry;
}

// The executable of a process; an executable replaced on disk keeps its old path.
std::optional<QString> executableOf(qint64 processIdentifier) {
    const QByteArray link = processEntry(processIdentifier, "exe");
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    QString path = QFile::decodeName(target);
    if (path.endsWith(deletedMark))
        path.chop(deletedMark.size());
    return path;
}

std::optional<QString> enclosingBundle(const QString& executable) {
    QString folder = executable;
    for (;;) {
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return std::nullopt;
        folder.truncate(slash);
        if (folder.endsWith(QLatin1String(".app")))
            return folder;
    }
}

std::optional<QString> bundleIdentifierOf(const QString& bundle) {
    const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    return info ? PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier")) : std::nullopt;
}

// The first arguments the process was started with; one cut short by the read is left out.
QList<QByteArray> leadingArguments(qint64 processIdentifier) {
    const int file = ::open(processEntry(processIdentifier, "cmdline").constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    QByteArray bytes(leadingArgumentBytes, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < bytes.size()) {
        const ssize_t read = ::read(file, bytes.data() + length, size_t(bytes.size() - length));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        length += read;
    }
    ::close(file);
    const bool cut = length == bytes.size();
    bytes.truncate(length);
    QList<QByteArray> arguments = bytes.split('\0');
    if (cut)
        arguments.removeLast();
    return arguments.mid(0, leadingArgumentCount);
}

// A regular file that begins with "#!". Anything else is never opened: a FIFO would block,
// and opening a device can act on it.
bool isInterpreterScript(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    char head[2] = {};
    const bool script = ::read(file, head, sizeof head) == 2 && head[0] == '#' && head[1] == '!';
    ::close(file);
    return script;
}

// `argument` as the path of a script the process runs: relative to the process's working
// folder when relative, links resolved. A script started from a descriptor is named
// "/dev/fd/<n>", which is the process's descriptor, not this one's.
std::optional<QString> scriptAt(qint64 processIdentifier, const QByteArray& argument) {
    if (argument.isEmpty() || argument.size() > PATH_MAX)
        return std::nullopt;
    QByteArray path = argument;
    if (argument.startsWith("/dev/fd/"))
        path = processEntry(processIdentifier, "fd/" + argument.mid(8));
    else if (!argument.startsWith('/'))
        path = processEntry(processIdentifier, "cwd/" + argument);
    // Resolving a path costs a system call per component: only a script is worth it.
    char resolved[PATH_MAX];
    if (!isInterpreterScript(path.constData()) || !::realpath(path.constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

// The script a "#!" interpreter runs: the kernel passes its path after the interpreter and
// the interpreter's one optional argument ("#!/bin/sh -e"), and "#!/usr/bin/env sh" leaves
// it right after the interpreter. The first argument there that names a script is the one.
std::optional<QString> scriptOf(qint64 processIdentifier) {
    const QList<QByteArray> arguments = leadingArguments(processIdentifier);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (auto script = scriptAt(processIdentifier, arguments[i]))
            return script;
    }
    return std::nullopt;
}

struct Program {
    QString executable;
    std::optional<QString> script;
    QString bundle;
};

// What a process runs, when that lies in a bundle: its executable, or else its script.
std::optional<Program> programOf(qint64 processIdentifier) {
    const auto executable = executableOf(processIdentifier);
    if (!executable)
        return std::nullopt;
    if (const auto bundle = enclosingBundle(*executable))
        return Program{*executable, std::nullopt, *bundle};
    const auto script = scriptOf(processIdentifier);
    const auto bundle = script ? enclosingBundle(*script) : std::nullopt;
    if (!bundle)
        return std::nullopt;
    return Program{*executable, script, *bundle};
}

std::vector<qint64> processIdentifiers() {
    std::vector<qint64> identifiers;
    const auto names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isNumber = false;
        const qint64 identifier = name.toLongLong(&isNumber);
        if (isNumber && identifier > 0)
            identifiers.push_back(identifier);
    }
    return identifiers;
}

} // namespace

std::vector<RunningApplication> all() {
    std::vector<RunningApplication> applications;
    QHash<QString, std::optional<QString>> identifiers;
    for (const qint64 processIdentifier : processIdentifiers()) {
        auto program = programOf(processIdentifier);
        if (!program)
            continue;
        if (!identifiers.contains(program->bundle))
            identifiers.insert(program->bundle, bundleIdentifierOf(program->bundle));
        const auto identifier = identifiers.value(program->bundle);
        applications.push_back({processIdentifier, std::move(program->bundle), std::move(program->executable),
                                identifier, std::move(program->script)});
    }
    return applications;
}

std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier) {
    std::vector<RunningApplication> matching;
    for (RunningApplication& application : all()) {
        if (application.bundleIdentifier == bundleIdentifier)
            matching.push_back(std::move(application));
    }
    return matching;
}

bool terminate(const RunningApplication& application) {
    const int process = ::pidfd_open(static_cast<pid_t>(application.processIdentifier), 0);
    if (process < 0)
        return false;
    // The descriptor pins the process: once it still runs the listed executable and script,
    // the signal cannot reach another process that reused the identifier.
    const auto program = programOf(application.processIdentifier);
    const bool same = program && program->executable == application.executablePath &&
                      program->script == application.scriptPath;
    const bool sent = same && ::pidfd_send_signal(process, SIGTERM, nullptr, 0) == 0;
    ::close(process);
    return sent;
}

} // namespace Platform::RunningApplications
