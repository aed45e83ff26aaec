#pragma once
// File-system operations the installer needs beyond Qt's: moves that never replace,
// advisory lock files, link-preserving tree copies and path resolution that never
// follows a link it was not asked to. Paths are absolute. Failures throw std::system_error
// unless a function says otherwise.

#include <QByteArray>
#include <QString>

namespace Platform::FileSystem {

/// True when something (a file, a folder or a link, even a dangling one) is at `path`.
bool exists(const QString& path);

/// True when `path` itself is a symbolic link. Throws when `path` cannot be examined.
bool isSymbolicLink(const QString& path);

/// True when this user may write to `path` (a folder on a read-only volume is not writable).
bool isWritable(const QString& path);

/// True when `path` lies on a volume mounted read-only.
bool isReadOnlyVolume(const QString& path);

/// `path` with "." and ".." components and repeated or trailing slashes removed, without
/// looking at the disk.
QString standardizedPath(const QString& path);

/// `path` with every symbolic link resolved. Where a component does not exist, the rest
/// is taken as written, with "." and ".." applied to the text. Throws ELOOP for a cycle of
/// links.
QString resolvedPath(const QString& path);

/// Moves `from` to `to` (both in one file system) and fails with EEXIST rather than
/// replace anything at `to`.
void renameNoReplace(const QString& from, const QString& to);

/// Makes the folder `path` and any missing parent folders (mode 0777 less the umask);
/// succeeds when it is already a folder.
void makeFolders(const QString& path);

/// Copies the file, folder or link at `from` to the new path `to`. Links are copied as
/// links and never followed; files and folders keep their permission bits (not set-user-ID
/// or set-group-ID). Anything other than a file, folder or link is refused.
void copyTree(const QString& from, const QString& to);

/// Removes the file, folder or link at `path` with everything inside it, without following
/// links; folders of this user that it may not read, enter or change are opened to it first.
/// Failures are ignored: whatever cannot be removed stays.
void removeTree(const QString& path) noexcept;

/// A new random UUID in its 36-character form with upper-case hexadecimal digits.
QString randomUuidText();

/// An exclusive advisory lock (flock) on a lock file, held until the object is destroyed.
class LockFile {
public:
    /// Opens the file at `path` for reading and writing, creating it with mode 0600 when
    /// missing and refusing a symbolic link at that path. No child process inherits it.
    explicit LockFile(const QString& path);
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    /// Releases the lock and closes the file.
    ~LockFile();

    /// Takes the exclusive lock without waiting. False when it cannot be taken, such as
    /// when another open file description holds it.
    bool tryLock();

private:
    int fd_ = -1;
    bool locked_ = false;
};

} // namespace Platform::FileSystem
