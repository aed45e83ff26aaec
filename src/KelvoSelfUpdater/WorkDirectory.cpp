#include "KelvoSelfUpdater/WorkDirectory.h"

#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include "Platform/Descriptor.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QMultiHash>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoSelfUpdater {
namespace {

using Platform::Descriptor;

const QString prefix = QStringLiteral("kelvo-apps-");
constexpr int creationAttempts = 8;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

const QRegularExpression& uuidPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return pattern;
}

// "<work directory name>-<process identifier>.sh", the name the swap script gets.
const QRegularExpression& scriptPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "(kelvo-apps-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})-([1-9][0-9]{0,8})\\.sh")));
    return pattern;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock on a directory this process just made at `path`; nothing when another hub's
// clean-up took the directory away in the instant between making and locking it.
std::optional<int> lockNewDirectory(const QString& path) {
    Descriptor folder(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 && errno == ENOENT)
        return std::nullopt;
    if (folder.get() < 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Could not open %1").arg(path));
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    // Locked now: a clean-up that removed the directory first released its lock only after.
    struct stat opened {}, named {};
    if (::fstat(folder.get(), &opened) != 0 || opened.st_nlink == 0 ||
        ::lstat(nativePath(path).constData(), &named) != 0 || !sameFile(opened, named))
        return std::nullopt;
    return folder.release();
}

bool isAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool isOwnedBy(const struct stat& status, bool directory) {
    return status.st_uid == ::getuid() && (directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
}

QStringList entriesOf(const QString& folder) {
    QStringList names;
    DIR* directory = ::opendir(nativePath(folder).constData());
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory))
        names.append(QFile::decodeName(entry->d_name));
    ::closedir(directory);
    return names;
}

// Removes the work directory `name` in `folder`, and its swap scripts, when nobody holds it.
void removeIfAbandoned(const QString& folder, const QString& name, const QStringList& scripts) {
    const QString path = folder + u'/' + name;
    struct stat named {}, opened {};
    if (::lstat(nativePath(path).constData(), &named) != 0 || !isOwnedBy(named, true))
        return;
    const Descriptor directory(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0 || ::fstat(directory.get(), &opened) != 0 || !sameFile(named, opened))
        return;
    if (::flock(directory.get(), LOCK_EX | LOCK_NB) != 0)
        return; // a running hub or a waiting swap script holds it
    Platform::FileSystem::removeTree(path);
    for (const QString& script : scripts)
        ::unlink(nativePath(folder + u'/' + script).constData());
}

// A script whose work directory is gone: it is running its last line, or its run was cut
// short. While the hub it waits for lives, it may still be started; otherwise it is done.
void removeIfOrphaned(const QString& folder, const QString& script, pid_t hub) {
    const QString path = folder + u'/' + script;
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) == 0 && isOwnedBy(status, false) && !isAlive(hub))
        ::unlink(nativePath(path).constData());
}

} // namespace

WorkDirectoryHold::~WorkDirectoryHold() {
    ::close(descriptor_);
}

bool isWorkDirectoryName(const QString& name) {
    return name.startsWith(prefix) && uuidPattern().match(name.mid(prefix.size())).hasMatch();
}

HeldWorkDirectory createWorkDirectory() {
    // Created 0700: unlike the per-user temporary folder it stands in for, /tmp is shared.
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        const QString path = QDir(QDir::tempPath()).filePath(prefix + Platform::FileSystem::randomUuidText());
        if (::mkdir(nativePath(path).constData(), 0700) != 0)
            Kelvo::throwSystemError(errno, QStringLiteral("Could not create %1").arg(path));
        if (const auto descriptor = lockNewDirectory(path))
            return {path, std::make_shared<const WorkDirectoryHold>(*descriptor)};
    }
    Kelvo::throwSystemError(EBUSY, QStringLiteral("Could not create a work directory in %1").arg(QDir::tempPath()));
}

void removeAbandonedWorkDirectories(const QString& temporaryFolder) {
    const QStringList names = entriesOf(temporaryFolder);
    QMultiHash<QString, QString> scriptsByDirectory;
    QList<std::pair<QString, pid_t>> scripts;
    for (const QString& name : names) {
        const auto match = scriptPattern().match(name);
        if (!match.hasMatch())
            continue;
        scriptsByDirectory.insert(match.captured(1), name);
        scripts.append({name, pid_t(match.captured(2).toLongLong())});
    }
    for (const QString& name : names) {
        if (isWorkDirectoryName(name))
            removeIfAbandoned(temporaryFolder, name, scriptsByDirectory.values(name));
    }
    for (const auto& [script, hub] : scripts) {
        const QString directory = scriptPattern().match(script).captured(1);
        struct stat status {};
        if (::lstat(nativePath(temporaryFolder + u'/' + directory).constData(), &status) != 0 && errno == ENOENT)
            removeIfOrphaned(temporaryFolder, script, hub);
    }
}

void removeAbandonedWorkDirectoriesInBackground() {
    QThreadPool::globalInstance()->start([folder = QDir::tempPath()] { removeAbandonedWorkDirectories(folder); });
}

} // namespace KelvoSelfUpdater
