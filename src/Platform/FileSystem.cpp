/*
 * Implements the file-system helpers on POSIX calls, with paths turned to bytes by
 * QFile::encodeName. Tree copies and removals walk folders by descriptor with the *at() calls and
 * O_NOFOLLOW, so each step names an entry inside a folder already opened. copyEntry picks the copy
 * by the entry's type, and copyFolder recurses back into copyEntry for each child. resolvedPath
 * follows links by hand from a stack of pending components. Failures become std::system_error
 * through Kelvo::throwSystemError with the path in the message, except in removeTree and its
 * helpers, which drop them.
 */
#include "Platform/FileSystem.h"

#include "Platform/Descriptor.h"
#include "Platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Platform::FileSystem {
namespace {

// Cap on links followed in one resolvedPath call; following the 41st throws ELOOP.
constexpr int maximumLinksFollowed = 40;
// Only the read, write and execute bits of owner, group and others. Masking st_mode with it drops
// the file type and the set-user-ID, set-group-ID and sticky bits.
constexpr mode_t permissionBits = S_IRWXU | S_IRWXG | S_IRWXO;

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Reads errno when called, so it must come straight after the failing call. The message is "<what>
// <path>" before the strerror text.
[[noreturn]] void fail(const QString& what, const QString& path) {
    Kelvo::throwSystemError(errno, QStringLiteral("%1 %2").arg(what, path));
}

// Splits at '/' and drops empty pieces while keeping "." and "..". For example, "/a//b/" gives
// {"a", "b"} and "" gives an empty list.
std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            components.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return components;
}

// Cuts the last "/name". On "" or a path without a slash it leaves "", which resolvedPath reads as
// the root, so ".." at the root stays at the root.
void dropLastComponent(std::string& path) {
    const auto slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
}

// Doubles the buffer until readlinkat returns fewer bytes than it holds, because a full buffer may
// mean the target was cut short. On failure it returns an empty string and leaves errno set, so
// callers zero errno first and test it afterwards.
std::string readLinkAt(int directory, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Names in an open folder, without "." and "..".
std::vector<std::string> entryNames(int directory) {
    std::vector<std::string> names;
    // Reads from a duplicate because closedir also closes the descriptor given to fdopendir, while
    // the caller keeps using its own. The duplicate shares the file offset, hence the rewind.
    const int own = ::dup(directory);
    if (own < 0)
        return names;
    DIR* stream = ::fdopendir(own);
    if (!stream) {
        ::close(own);
        return names;
    }
    ::rewinddir(stream);
    // readdir returns null both at the end and on failure, so errno is zeroed here and a failure
    // stays in errno for copyFolder to test. A failed dup or fdopendir also returns an empty list
    // with errno set.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(stream);
    return names;
}

// Asks copy_file_range for up to 1 GiB per call until it returns 0 at end of file. On EXDEV,
// ENOSYS, EINVAL or EOPNOTSUPP it switches for good to a 64 KiB read/write loop, which goes on
// from the file offsets the kernel copy reached.
void copyBytes(int from, int to, const QString& path) {
    bool kernelCopy = true;
    char buffer[1 << 16];
    for (;;) {
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied == 0)
                return;
            if (copied > 0)
                continue;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                fail(QStringLiteral("Cannot copy"), path);
            kernelCopy = false;
        }
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count == 0)
            return;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot read"), path);
        }
        // write may take fewer bytes than asked, so the loop resumes at `written`. An interrupted
        // write adds nothing and is retried.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(to, buffer + written, count - written);
            if (step < 0 && errno != EINTR)
                fail(QStringLiteral("Cannot write"), path);
            written += step > 0 ? step : 0;
        }
    }
}

// Declared ahead because copyFolder and copyEntry call each other.
void copyEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
               const QString& shownPath);

void copyFile(int fromDir, const std::string& fromName, int toDir, const std::string& toName, mode_t mode,
              const QString& shownPath) {
    // O_NOFOLLOW refuses a link put in place of the file after copyEntry examined it.
    Descriptor source(::openat(fromDir, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid())
        fail(QStringLiteral("Cannot open"), shownPath);
    // O_EXCL makes the copy fail rather than overwrite anything. The file starts as 0600 and gets
    // the source's bits only after its bytes are written.
    Descriptor target(::openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    if (!target.valid())
        fail(QStringLiteral("Cannot create"), shownPath);
    copyBytes(source.get(), target.get(), shownPath);
    if (::fchmod(target.get(), mode & permissionBits) != 0)
        fail(QStringLiteral("Cannot set the permissions of"), shownPath);
}

void copyLink(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
              const QString& shownPath) {
    // readLinkAt reports failure only through errno, so errno is cleared first.
    errno = 0;
    const std::string target = readLinkAt(fromDir, fromName.c_str());
    if (errno != 0)
        fail(QStringLiteral("Cannot read the link"), shownPath);
    if (::symlinkat(target.c_str(), toDir, toName.c_str()) != 0)
        fail(QStringLiteral("Cannot create the link"), shownPath);
}

void copyFolder(int fromDir, const std::string& fromName, int toDir, const std::string& toName, mode_t mode,
                const QString& shownPath) {
    Descriptor source(::openat(fromDir, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid())
        fail(QStringLiteral("Cannot open"), shownPath);
    // The owner needs to write into the new folder while filling it; its own bits follow.
    if (::mkdirat(toDir, toName.c_str(), S_IRWXU) != 0)
        fail(QStringLiteral("Cannot create"), shownPath);
    // Reopened with O_NOFOLLOW, so a link swapped in for the new folder is refused rather than
    // written through.
    Descriptor target(::openat(toDir, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid())
        fail(QStringLiteral("Cannot open"), shownPath);
    errno = 0;
    const auto names = entryNames(source.get());
    if (errno != 0)
        fail(QStringLiteral("Cannot read"), shownPath);
    for (const std::string& name : names)
        copyEntry(source.get(), name, target.get(), name, shownPath + QLatin1Char('/') + fromNative(name));
    // Set last, so a read-only source folder still lets every entry be copied in first.
    if (::fchmod(target.get(), mode & permissionBits) != 0)
        fail(QStringLiteral("Cannot set the permissions of"), shownPath);
}

// AT_SYMLINK_NOFOLLOW makes a link show as a link, so it is copied as one. Sockets, FIFOs and
// devices fail with EOPNOTSUPP.
void copyEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
               const QString& shownPath) {
    struct stat status;
    if (::fstatat(fromDir, fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail(QStringLiteral("Cannot examine"), shownPath);
    if (S_ISLNK(status.st_mode))
        copyLink(fromDir, fromName, toDir, toName, shownPath);
    else if (S_ISDIR(status.st_mode))
        copyFolder(fromDir, fromName, toDir, toName, status.st_mode, shownPath);
    else if (S_ISREG(status.st_mode))
        copyFile(fromDir, fromName, toDir, toName, status.st_mode, shownPath);
    else
        Kelvo::throwSystemError(EOPNOTSUPP, QStringLiteral("Cannot copy the special file %1").arg(shownPath));
}

int openFolderToEmpty(int directory, const char* name) noexcept {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int folder = ::openat(directory, name, flags);
    // Only EACCES gets the chmod retry. Any other failure, such as ENOTDIR for a file or ELOOP for
    // a link, returns -1 at once.
    if (folder >= 0 || errno != EACCES)
        return folder;
    // A folder its owner may not read (an archive can hold one) is opened to the owner
    // first; AT_SYMLINK_NOFOLLOW keeps a link swapped in meanwhile from being followed.
    if (::fchmodat(directory, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return ::openat(directory, name, flags);
}

void removeEntry(int directory, const char* name) noexcept {
    // Without AT_REMOVEDIR, unlinkat fails on a folder with EISDIR, or with EPERM on systems that
    // report that. Only those errors lead to emptying the folder. Any other failure leaves the
    // entry where it is.
    if (::unlinkat(directory, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    const int folder = openFolderToEmpty(directory, name);
    if (folder < 0)
        return;
    // A read-only folder must become writable before its entries can go.
    struct stat status;
    // Adds read, write and execute for the owner and keeps the other bits, so 0555 becomes 0755
    // and the unlinks inside can succeed.
    if (::fstat(folder, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder, (status.st_mode & permissionBits) | S_IRWXU);
    // Removes depth first through the open folder, then removes the emptied folder through its
    // parent. Every failure on the way is ignored.
    for (const std::string& entry : entryNames(folder))
        removeEntry(folder, entry.c_str());
    ::close(folder);
    ::unlinkat(directory, name, AT_REMOVEDIR);
}

} // namespace

// lstat does not follow the last component, so a dangling link still counts as existing.
bool exists(const QString& path) {
    struct stat status;
    return ::lstat(native(path).c_str(), &status) == 0;
}

bool isSymbolicLink(const QString& path) {
    struct stat status;
    if (::lstat(native(path).c_str(), &status) != 0)
        fail(QStringLiteral("Cannot examine"), path);
    return S_ISLNK(status.st_mode);
}

// access checks against the real user ID and fails with EROFS on a read-only volume.
bool isWritable(const QString& path) {
    return ::access(native(path).c_str(), W_OK) == 0;
}

// ST_RDONLY in statvfs's flags reflects how the volume holding `path` is mounted.
bool isReadOnlyVolume(const QString& path) {
    struct statvfs volume;
    if (::statvfs(native(path).c_str(), &volume) != 0)
        fail(QStringLiteral("Cannot examine the volume of"), path);
    return (volume.f_flag & ST_RDONLY) != 0;
}

// Works on text alone: "/a/b/../c/" becomes "/a/c" even when b is a link.
QString standardizedPath(const QString& path) {
    return QDir::cleanPath(path);
}

// Keeps the components in reverse order so the next one is at the back. An existing link's target
// components are pushed in front of the rest, and an absolute target restarts from the root. After
// the first missing component, lstat is skipped and the rest are appended as text. For example,
// with /x a link to "y", "/x/../z" becomes "/y", then "..", which leaves "", then "/z".
QString resolvedPath(const QString& path) {
    const std::string input = native(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path));
    auto components = splitComponents(input);
    std::vector<std::string> pending(components.rbegin(), components.rend());
    std::string resolved;
    bool pastMissingComponent = false;
    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string component = pending.back();
        pending.pop_back();
        if (component == ".")
            continue;
        if (component == "..") {
            dropLastComponent(resolved);
            continue;
        }
        const std::string candidate = resolved + '/' + component;
        struct stat status;
        // Once a component is missing, `status` is never read again, because pastMissingComponent
        // short-circuits the test below.
        if (!pastMissingComponent && ::lstat(candidate.c_str(), &status) != 0)
            pastMissingComponent = true;
        if (pastMissingComponent || !S_ISLNK(status.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++linksFollowed > maximumLinksFollowed)
            Kelvo::throwSystemError(ELOOP, QStringLiteral("Cannot resolve %1").arg(path));
        errno = 0;
        const std::string target = readLinkAt(AT_FDCWD, candidate.c_str());
        if (errno != 0)
            fail(QStringLiteral("Cannot read the link"), fromNative(candidate));
        // A relative target is applied to `resolved`, which does not yet hold the link's own name,
        // so it resolves against the link's folder.
        if (!target.empty() && target.front() == '/')
            resolved.clear();
        const auto targetComponents = splitComponents(target);
        pending.insert(pending.end(), targetComponents.rbegin(), targetComponents.rend());
    }
    // An empty result stands for the root, as with "/..".
    return resolved.empty() ? QStringLiteral("/") : fromNative(resolved);
}

// RENAME_NOREPLACE makes renameat2 refuse an existing target with EEXIST. EINVAL is taken to mean
// the flag is not supported, and then an exists() check comes before a plain rename.
void renameNoReplace(const QString& from, const QString& to) {
    const std::string source = native(from);
    const std::string target = native(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL)
        fail(QStringLiteral("Cannot move %1 to").arg(from), to);
    // The file system cannot refuse to replace by itself.
    if (exists(to))
        Kelvo::throwSystemError(EEXIST, QStringLiteral("Cannot move %1 to %2").arg(from, to));
    if (::rename(source.c_str(), target.c_str()) != 0)
        fail(QStringLiteral("Cannot move %1 to").arg(from), to);
}

// Opens both parent folders and copies the last component of `from` into the parent of `to` by
// descriptor. `to` must not exist yet, since files are created with O_EXCL and folders with
// mkdirat. Error messages show paths under `from`.
void copyTree(const QString& from, const QString& to) {
    const QString fromParent = QFileInfo(from).absolutePath();
    const QString toParent = QFileInfo(to).absolutePath();
    Descriptor source(::open(native(fromParent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!source.valid())
        fail(QStringLiteral("Cannot open"), fromParent);
    Descriptor target(::open(native(toParent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.valid())
        fail(QStringLiteral("Cannot open"), toParent);
    copyEntry(source.get(), native(QFileInfo(from).fileName()), target.get(),
              native(QFileInfo(to).fileName()), from);
}

void removeTree(const QString& path) noexcept {
    try {
        const QString parent = QFileInfo(path).absolutePath();
        const int directory = ::open(native(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0)
            return;
        // Every failure, including an exception from the path work, ends the call quietly.
        removeEntry(directory, native(QFileInfo(path).fileName()).c_str());
        ::close(directory);
    } catch (...) {
    }
}

// Recurses to the parent before calling mkdir, so folders are made from the top down. mkdir's
// EEXIST is accepted for a folder that appeared meanwhile. A non-folder in the way fails with
// ENOTDIR.
void makeFolders(const QString& path) {
    const QString folder = standardizedPath(QFileInfo(path).absoluteFilePath());
    struct stat status {};
    if (::stat(native(folder).c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        errno = ENOTDIR;
        fail(QStringLiteral("Cannot create the folder"), folder);
    }
    if (errno != ENOENT)
        fail(QStringLiteral("Cannot create the folder"), folder);
    // The parent of "/" is "/", which ends the recursion.
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        makeFolders(parent);
    if (::mkdir(native(folder).c_str(), permissionBits) != 0 && errno != EEXIST)
        fail(QStringLiteral("Cannot create the folder"), folder);
}

QString randomUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The descriptor stays open for the object's whole life, because the flock belongs to its open
// file description.
LockFile::LockFile(const QString& path)
    : fd_(::open(native(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)) {
    if (fd_ < 0)
        fail(QStringLiteral("Cannot open the lock file"), path);
}

LockFile::~LockFile() {
    // Unlocks only a lock this object took; closing the descriptor also releases it.
    if (locked_)
        ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

// Retries while a signal interrupts flock. LOCK_NB makes a lock held elsewhere fail at once
// instead of waiting, and that failure sets locked_ back to false.
bool LockFile::tryLock() {
    int result;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    locked_ = result == 0;
    return locked_;
}

} // namespace Platform::FileSystem
