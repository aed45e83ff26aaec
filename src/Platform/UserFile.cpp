#include "Platform/UserFile.h"

#include "Platform/Errors.h"
#include "Platform/FileSystem.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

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

// The file a write to `path` replaces: `path` itself, or the regular file its link leads to.
QString replacedFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT)
            return path;
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot write %1").arg(path));
    }
    if (S_ISLNK(status.st_mode) && ::stat(native.constData(), &status) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot write through the link %1").arg(path));
    if (!S_ISREG(status.st_mode))
        Kelvo::throwSystemError(EINVAL, QStringLiteral("Cannot write %1: not a regular file").arg(path));
    return FileSystem::resolvedPath(path);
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
    FileSystem::writeFileAtomically(replacedFile(path), content, mode);
}

} // namespace Platform
