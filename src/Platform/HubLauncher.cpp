/*
 * Keeps a symbolic link at <data folder>/kelvo-hub/bin/kelvo-hub that points at the hub's
 * executable. pointAt opens the data folder through SafeFolder, then creates or opens the two
 * folders below it by descriptor and checks that each one is the user's own. It replaces the link
 * only when its target differs, by making a randomly named link beside it and renaming that over
 * the old one.
 */
#include "Platform/HubLauncher.h"

#include "Platform/Descriptor.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/MainBundle.h"
#include "Platform/SafeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::HubLauncher {
namespace {

const QString folderName = QStringLiteral("kelvo-hub");
const QString binName = QStringLiteral("bin");
const QString linkName = QStringLiteral("kelvo-hub");

// A non-empty dataHome wins; otherwise an absolute XDG_DATA_HOME is used; otherwise
// ~/.local/share.
QString dataFolder(const QString& dataHome) {
    if (!dataHome.isEmpty())
        return dataHome;
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// `name` in `parent`, made when missing; a link there is refused rather than followed.
Descriptor ownFolder(int parent, const QString& path, const QString& name) {
    const QByteArray encoded = QFile::encodeName(name);
    // EEXIST is accepted, and the open below then checks whatever is there: O_NOFOLLOW fails on a
    // link and O_DIRECTORY on a non-folder.
    if (::mkdirat(parent, encoded.constData(), 0700) != 0 && errno != EEXIST)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot create %1").arg(path));
    Descriptor folder(::openat(parent, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot open %1").arg(path));
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot read %1").arg(path));
    // Owner and sharing are tested on the opened descriptor, so they describe the very folder that
    // was entered.
    if (info.st_uid != ::geteuid() || SafeFolder::isShared(info))
        Kelvo::throwSystemError(EPERM, QStringLiteral("%1 is not the user’s own folder").arg(path));
    return folder;
}

QByteArray linkTarget(int folder, const QByteArray& name) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), target.size());
    // A missing link or a failed read gives an empty array, which never equals a nameable target,
    // so the link is then replaced.
    return length < 0 ? QByteArray() : target.left(length);
}

// rename swaps the link in one step, so a reader sees the old target or the new one, never a
// missing link. The temporary name starts with '.' and carries a random UUID.
void replaceLink(int folder, const QString& path, const QByteArray& target) {
    const QByteArray name = QFile::encodeName(linkName);
    const QByteArray temporary =
        QFile::encodeName(QStringLiteral(".%1-%2").arg(linkName, FileSystem::randomUuidText()));
    if (::symlinkat(target.constData(), folder, temporary.constData()) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot create %1").arg(path));
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        // Saved before unlinkat can overwrite errno, so the rename's error is the one reported.
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        Kelvo::throwSystemError(error, QStringLiteral("Cannot create %1").arg(path));
    }
}

} // namespace

// Text only; nothing is checked on disk. A dataHome of "/d" gives "/d/kelvo-hub/bin/kelvo-hub".
QString path(const QString& dataHome) {
    return dataFolder(dataHome) + u'/' + folderName + u'/' + binName + u'/' + linkName;
}

QString pointAt(const QString& executable, const QString& dataHome) {
    DesktopEntry::requireNameable(executable);
    const QString base = QFileInfo(dataFolder(dataHome)).absoluteFilePath();
    // Whoever could change the data folder, or one above it, could swap the launcher's folder.
    const SafeFolder::Opened data = SafeFolder::open(base, SafeFolder::Missing::create);
    const QString hubPath = base + u'/' + folderName;
    const Descriptor hub = ownFolder(data.descriptor.get(), hubPath, folderName);
    const Descriptor bin = ownFolder(hub.get(), hubPath + u'/' + binName, binName);
    const QString launcher = path(base);
    const QByteArray target = QFile::encodeName(executable);
    // When the link already points at this executable, nothing is written, so repeated calls leave
    // the folder unchanged.
    if (linkTarget(bin.get(), QFile::encodeName(linkName)) != target)
        replaceLink(bin.get(), launcher, target);
    return launcher;
}

QString pointAtRunningHub() {
    const auto executable = MainBundle::executable();
    // Falls back to the canonical path of /proc/self/exe when MainBundle gives no executable.
    return pointAt(executable ? *executable
                              : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

} // namespace Platform::HubLauncher
