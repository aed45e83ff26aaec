#pragma once
// Reading a file that lies in the user's folders, where anything can stand at a path: a
// FIFO that never delivers, a link to an endless device, a folder, a huge file. Only a
// regular file (links followed) of at most a given size is read; the read never blocks on
// what the path names and never grows memory past the cap.

#include <QByteArray>
#include <QString>

namespace Platform {

struct UserFile {
    enum class Status {
        /// `content` holds the whole file.
        read,
        /// Nothing is at the path (or a folder on the way is missing).
        absent,
        /// Something is there but it is not a regular file, is larger than the cap, or
        /// cannot be opened or read.
        unreadable,
    };

    Status status = Status::absent;
    QByteArray content;
    /// The system's error number when `status` is not `read` (EINVAL: not a regular file;
    /// EFBIG: over the cap).
    int error = 0;

    bool wasRead() const { return status == Status::read; }

    /// Reads the file at `path` whole when it is a regular file of at most `maximumBytes`.
    static UserFile read(const QString& path, qint64 maximumBytes);
};

} // namespace Platform
