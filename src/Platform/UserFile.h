#pragma once
// Files that lie in the user's folders, where anything can stand at a path: a FIFO that never
// delivers, a link to an endless device, a folder, a huge file.
//
// Reading: only a regular file (links followed) of at most a given size is read; the read
// never blocks on what the path names and never grows memory past the cap.
// Writing: only a regular file of the user's is ever replaced, and only through safe folders
// (SafeFolder: no other user can change a folder on the way). A link to a regular file is
// written through (people keep dotfiles as links), keeping the file's mode and owner; a link
// to anything else, or to nothing, is left alone together with its target. Each link is read
// once and the file is replaced inside the folder it was looked at in, so nothing that changes
// a path meanwhile can turn the write to another file.

#include "Platform/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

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

    /// Opens the file at `path` (from the folder open as `folder`, or AT_FDCWD) for reading
    /// when it is a regular file, without blocking and without opening anything else first;
    /// `status` then describes the very file opened. An invalid descriptor, with errno set
    /// (EINVAL: not a regular file), when it cannot.
    static Descriptor openRegular(int folder, const QByteArray& path, struct stat& status);

    /// Reads what remains of the file open as `descriptor`, refused when it yields more than
    /// `maximumBytes`, whatever size it reports.
    static UserFile readOpened(int descriptor, qint64 maximumBytes);

    /// Replaces the content of the file at `path` at once: a new file beside the file replaced,
    /// flushed, then renamed over it, and the rename flushed. The new file keeps the mode and
    /// owner of the one it replaces; a file that was not there gets mode `mode` less the umask,
    /// and the missing folders of `path` are made (mode 0700). When `path` is a link to a
    /// regular file, that target is replaced and the link stays.
    /// Throws std::system_error, leaving what is there untouched: EPERM when a folder on the way
    /// can be changed by another user (SafeFolder) or the file is another user's; EINVAL when
    /// `path` or the target of its link is not a regular file; ENOENT when the link leads
    /// nowhere; or the error of the write.
    static void write(const QString& path, const QByteArray& content, mode_t mode = 0644);

    /// Removes the entry at `path` (a link itself, not its target), reached through safe
    /// folders; succeeds when nothing is there. Throws std::system_error: EPERM as write()
    /// does, or the system's error.
    static void remove(const QString& path);
};

} // namespace Platform
