#include "Platform/UserFile.h"

#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/SafeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr qint64 readChunkBytes = 64 * 1024;

UserFile failure(int error) {
    UserFile result;
    result.status = error == ENOENT || error == ENOTDIR ? UserFile::Status::absent : UserFile::Status::unreadable;
    result.error = error;
    return result;
}

Descriptor refused(int error) {
    errno = error;
    return Descriptor();
}

constexpr int maximumLinksFollowed = 40;

[[noreturn]] void fail(int error, const QString& path) {
    Kelvo::throwSystemError(error, QStringLiteral("Cannot write %1").arg(path));
}

// The folder that holds the file at `path` (absolute) and the file's name in it.
std::pair<QString, QByteArray> split(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (slash < 0 || name.isEmpty() || name == "." || name == "..")
        fail(EINVAL, path);
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), name};
}

// What the link `name` in `folder` leads to: the folder that holds its target, and the
// target's name.
std::pair<QString, QByteArray> linkedFile(const SafeFolder::Opened& folder, const QByteArray& name) {
    QByteArray target = SafeFolder::linkTarget(folder, name);
    if (!target.startsWith('/'))
        target = folder.path + '/' + target;
    return split(QFile::decodeName(target));
}

// The new file keeps the mode and the owner of the file it replaces; its group too where the
// user may give it, else no group gains access.
void keepModeAndOwner(int file, const struct stat& replaced, const QString& path) {
    mode_t mode = replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    if (::fchown(file, replaced.st_uid, replaced.st_gid) != 0)
        mode &= ~S_IRWXG;
    if (::fchmod(file, mode) != 0)
        fail(errno, path);
}

// Writes `content` to a new file in `folder`, flushed, then renamed over `name` there and the
// rename flushed: no path is walked again, so the file replaced is the one that was looked at.
void replace(const SafeFolder::Opened& folder, const QByteArray& name, const QString& path,
             const QByteArray& content, mode_t mode, const struct stat* replaced) {
    const Descriptor listing(::openat(folder.descriptor.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        fail(errno, path);
    const QByteArray temporary = name + '.' + FileSystem::randomUuidText().left(8).toLatin1();
    const int at = listing.get();
    const Descriptor file(::openat(at, temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   replaced ? S_IRUSR | S_IWUSR : mode));
    if (!file.valid())
        fail(errno, path);
    try {
        for (qsizetype written = 0; written < content.size();) {
            const ssize_t count =
                ::write(file.get(), content.constData() + written, size_t(content.size() - written));
            if (count < 0 && errno != EINTR)
                fail(errno, path);
            written += std::max<ssize_t>(count, 0);
        }
        if (replaced)
            keepModeAndOwner(file.get(), *replaced, path);
        if (::fsync(file.get()) != 0 || ::renameat(at, temporary.constData(), at, name.constData()) != 0)
            fail(errno, path);
    } catch (...) {
        ::unlinkat(at, temporary.constData(), 0);
        throw;
    }
    if (::fsync(at) != 0)
        fail(errno, path);
}

} // namespace

Descriptor UserFile::openRegular(int folder, const QByteArray& path, struct stat& status) {
    // Looked at before the open, so that no device is ever opened (opening some has effects);
    // checked again on the opened file, which is what is read.
    if (::fstatat(folder, path.constData(), &status, 0) != 0)
        return Descriptor();
    if (!S_ISREG(status.st_mode))
        return refused(EINVAL);
    // Non-blocking: a FIFO swapped in after the check opens at once instead of waiting for a
    // writer, and is then refused.
    Descriptor file(::openat(folder, path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return Descriptor();
    if (!S_ISREG(status.st_mode))
        return refused(EINVAL);
    return file;
}

UserFile UserFile::read(const QString& path, qint64 maximumBytes) {
    struct stat status {};
    const Descriptor file = openRegular(AT_FDCWD, QFile::encodeName(path), status);
    if (!file.valid())
        return failure(errno);
    if (status.st_size > maximumBytes)
        return failure(EFBIG);
    return readOpened(file.get(), maximumBytes);
}

UserFile UserFile::readOpened(int descriptor, qint64 maximumBytes) {
    // The size reported is no promise: the file can grow while it is read, and some files
    // (those of /proc) report none.
    struct stat status {};
    UserFile result;
    if (::fstat(descriptor, &status) == 0)
        result.content.reserve(qsizetype(std::clamp<qint64>(status.st_size, 0, maximumBytes)));
    for (;;) {
        const qint64 room = maximumBytes + 1 - result.content.size();
        const qsizetype before = result.content.size();
        result.content.resize(before + qsizetype(std::min(room, readChunkBytes)));
        const ssize_t count =
            ::read(descriptor, result.content.data() + before, size_t(result.content.size() - before));
        const int error = errno;
        result.content.resize(before + std::max<qsizetype>(count, 0));
        if (count < 0 && error == EINTR)
            continue;
        if (count < 0)
            return failure(error);
        if (count == 0)
            break;
        if (result.content.size() > maximumBytes)
            return failure(EFBIG);
    }
    result.status = Status::read;
    return result;
}

void UserFile::write(const QString& path, const QByteArray& content, mode_t mode) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    auto [folderPath, name] = split(absolute);
    std::optional<SafeFolder::Opened> folder(SafeFolder::open(folderPath, SafeFolder::Missing::create));
    for (int linksFollowed = 0;; ++linksFollowed) {
        struct stat entry {};
        if (::fstatat(folder->descriptor.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // A new file; but a link that leads nowhere is left alone.
            if (errno != ENOENT || linksFollowed > 0)
                fail(errno, absolute);
            return replace(*folder, name, absolute, content, mode, nullptr);
        }
        SafeFolder::requireOwnEntry(*folder, name, entry);
        if (S_ISREG(entry.st_mode)) {
            if (entry.st_uid != ::geteuid())
                Kelvo::throwSystemError(EPERM, QStringLiteral("Cannot write %1: it belongs to another user")
                                                   .arg(QFile::decodeName(folder->path + '/' + name)));
            return replace(*folder, name, absolute, content, mode, &entry);
        }
        if (!S_ISLNK(entry.st_mode))
            Kelvo::throwSystemError(EINVAL,
                                    QStringLiteral("Cannot write %1: not a regular file").arg(absolute));
        if (linksFollowed == maximumLinksFollowed)
            fail(ELOOP, absolute);
        auto [targetFolder, targetName] = linkedFile(*folder, name);
        folder.emplace(SafeFolder::open(targetFolder, SafeFolder::Missing::refuse));
        name = targetName;
    }
}

void UserFile::remove(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto [folderPath, name] = split(absolute);
    std::optional<SafeFolder::Opened> folder;
    try {
        folder.emplace(SafeFolder::open(folderPath, SafeFolder::Missing::refuse));
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory)
            return;
        throw;
    }
    struct stat entry {};
    if (::fstatat(folder->descriptor.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot remove %1").arg(absolute));
    }
    SafeFolder::requireOwnEntry(*folder, name, entry);
    if (::unlinkat(folder->descriptor.get(), name.constData(), 0) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot remove %1").arg(absolute));
}

} // namespace Platform
