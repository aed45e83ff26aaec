#include "Platform/UserFile.h"

#include "Platform/Descriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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

// 0 when `status` is a regular file within the cap, else the error to report.
int refusal(const struct stat& status, qint64 maximumBytes) {
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    return status.st_size > maximumBytes ? EFBIG : 0;
}

} // namespace

UserFile UserFile::read(const QString& path, qint64 maximumBytes) {
    const QByteArray native = QFile::encodeName(path);
    // Looked at before the open, so that no device is ever opened (opening some has effects);
    // checked again on the opened file, which is what is read.
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return failure(errno);
    if (const int error = refusal(status, maximumBytes))
        return failure(error);
    // Non-blocking: a FIFO swapped in after the check opens at once instead of waiting for a
    // writer, and is then refused.
    const Descriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return failure(errno);
    if (::fstat(file.get(), &status) != 0)
        return failure(errno);
    if (const int error = refusal(status, maximumBytes))
        return failure(error);

    // The size reported is no promise: the file can grow while it is read.
    UserFile result;
    result.content.reserve(qsizetype(std::clamp<qint64>(status.st_size, 0, maximumBytes)));
    for (;;) {
        const qint64 room = maximumBytes + 1 - result.content.size();
        const qsizetype before = result.content.size();
        result.content.resize(before + qsizetype(std::min(room, readChunkBytes)));
        const ssize_t count =
            ::read(file.get(), result.content.data() + before, size_t(result.content.size() - before));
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

} // namespace Platform
