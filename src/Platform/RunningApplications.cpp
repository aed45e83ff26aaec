#include "Platform/RunningApplications.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <csignal>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace Platform::RunningApplications {
namespace {

const QString deletedMark = QStringLiteral(" (deleted)");

// The executable of a process; an executable replaced on disk keeps its old path.
std::optional<QString> executableOf(qint64 processIdentifier) {
    const QByteArray link = "/proc/" + QByteArray::number(processIdentifier) + "/exe";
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
        const auto executable = executableOf(processIdentifier);
        const auto bundle = executable ? enclosingBundle(*executable) : std::nullopt;
        if (!bundle)
            continue;
        if (!identifiers.contains(*bundle))
            identifiers.insert(*bundle, bundleIdentifierOf(*bundle));
        applications.push_back({processIdentifier, *bundle, *executable, identifiers.value(*bundle)});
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
    // The descriptor pins the process: once it still runs the listed executable, the signal
    // cannot reach another process that reused the identifier.
    const bool same = executableOf(application.processIdentifier) == application.executablePath;
    const bool sent = same && ::pidfd_send_signal(process, SIGTERM, nullptr, 0) == 0;
    ::close(process);
    return sent;
}

} // namespace Platform::RunningApplications
