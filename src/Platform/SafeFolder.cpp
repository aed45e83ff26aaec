#include "Platform/SafeFolder.h"

#include "Platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Platform::SafeFolder {
namespace {

constexpr int maximumLinksFollowed = 40;
// Large enough for any account entry; a larger one is taken for no private group.
constexpr size_t accountBufferBytes = 64 * 1024;

[[noreturn]] void fail(const QByteArray& path) {
    Kelvo::throwSystemError(errno, QStringLiteral("Cannot open %1").arg(QFile::decodeName(path)));
}

[[noreturn]] void refuse(const QByteArray& path) {
    Kelvo::throwSystemError(EPERM,
                            QStringLiteral("%1 can be changed by another user").arg(QFile::decodeName(path)));
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? '/' + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Where the user's own folders begin: the home and the XDG base folders the hub writes in,
// each with its links resolved.
QList<QByteArray> baseFolders() {
    QList<QByteArray> bases;
    for (const QString& folder :
         {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME")}) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QByteArray native = QFile::encodeName(QDir::cleanPath(folder));
        char resolved[PATH_MAX];
        bases.append(::realpath(native.constData(), resolved) ? QByteArray(resolved) : native);
    }
    return bases;
}

bool isAtOrBelow(const QByteArray& path, const QByteArray& base) {
    return base == "/" || path == base || path.startsWith(base + '/');
}

bool isAbove(const QByteArray& path, const QByteArray& base) {
    return path != base && (path == "/" || base.startsWith(path + '/'));
}

// Folders above the user's home and base folders, and below none of them, are the system's.
bool isSystemFolder(const QByteArray& path, const QList<QByteArray>& bases) {
    bool above = false;
    for (const QByteArray& base : bases) {
        if (isAtOrBelow(path, base))
            return false;
        above = above || isAbove(path, base);
    }
    return above;
}

// The user's primary group when it is the user's alone: named as the user, with no other
// member.
std::optional<gid_t> privateGroup() {
    std::vector<char> accountBuffer(accountBufferBytes);
    passwd account{};
    passwd* foundAccount = nullptr;
    if (::getpwuid_r(::geteuid(), &account, accountBuffer.data(), accountBuffer.size(), &foundAccount) != 0 ||
        !foundAccount)
        return std::nullopt;
    std::vector<char> groupBuffer(accountBufferBytes);
    group entry{};
    group* foundGroup = nullptr;
    if (::getgrgid_r(account.pw_gid, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 ||
        !foundGroup || std::strcmp(entry.gr_name, account.pw_name) != 0)
        return std::nullopt;
    for (char** member = entry.gr_mem; *member; ++member) {
        if (std::strcmp(*member, account.pw_name) != 0)
            return std::nullopt;
    }
    return account.pw_gid;
}

bool isOwnedByUserOrRoot(const struct stat& status) {
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// A folder of `status` at `path` is opened: judged, unless it is the system's.
Opened judged(Descriptor descriptor, QByteArray path, const QList<QByteArray>& bases) {
    Opened folder{std::move(descriptor), std::move(path), {}, false};
    if (::fstat(folder.descriptor.get(), &folder.status) != 0)
        fail(folder.path);
    if (!S_ISDIR(folder.status.st_mode)) {
        errno = ENOTDIR;
        fail(folder.path);
    }
    if (isSystemFolder(folder.path, bases))
        return folder;
    folder.othersMayAddEntries = isShared(folder.status);
    if (!isOwnedByUserOrRoot(folder.status) ||
        (folder.othersMayAddEntries && !(folder.status.st_mode & S_ISVTX)))
        refuse(folder.path);
    return folder;
}

Opened openRoot(const QList<QByteArray>& bases) {
    Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        fail("/");
    return judged(std::move(root), "/", bases);
}

Opened openAt(const Opened& folder, const QByteArray& name, const QList<QByteArray>& bases) {
    const QByteArray path = name == ".." ? parentOf(folder.path) : joined(folder.path, name);
    Descriptor child(
        ::openat(folder.descriptor.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid())
        fail(path);
    return judged(std::move(child), path, bases);
}

// One step of a walk: a name, and whether the path asked for holds it (rather than a link).
struct Step {
    QByteArray name;
    bool asked;
};

void pushSteps(std::vector<Step>& pending, const QByteArray& path, bool asked) {
    const QList<QByteArray> names = path.split('/');
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        if (!name->isEmpty() && *name != ".")
            pending.push_back({*name, asked});
    }
}

// The entry `step` names in `folder`; a missing folder of the path asked for is made first
// when `missing` says so.
struct stat entryAt(const Opened& folder, const Step& step, Missing missing) {
    const int at = folder.descriptor.get();
    const char* name = step.name.constData();
    struct stat entry {};
    if (::fstatat(at, name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
        return entry;
    if (errno != ENOENT || missing != Missing::create || !step.asked)
        fail(joined(folder.path, step.name));
    if ((::mkdirat(at, name, S_IRWXU) != 0 && errno != EEXIST) ||
        ::fstatat(at, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        fail(joined(folder.path, step.name));
    return entry;
}

} // namespace

Opened open(const QString& path, Missing missing) {
    const QByteArray native = QFile::encodeName(path);
    if (!native.startsWith('/')) {
        errno = EINVAL;
        fail(native);
    }
    const QList<QByteArray> bases = baseFolders();
    std::optional<Opened> current(openRoot(bases));
    std::vector<Step> pending;
    pushSteps(pending, native, true);
    int linksFollowed = 0;
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (step.name == "..") {
            current.emplace(openAt(*current, step.name, bases));
            continue;
        }
        const struct stat entry = entryAt(*current, step, missing);
        requireOwnEntry(*current, step.name, entry);
        if (!S_ISLNK(entry.st_mode)) {
            current.emplace(openAt(*current, step.name, bases));
            continue;
        }
        if (++linksFollowed > maximumLinksFollowed) {
            errno = ELOOP;
            fail(joined(current->path, step.name));
        }
        const QByteArray target = linkTarget(*current, step.name);
        if (target.startsWith('/'))
            current.emplace(openRoot(bases));
        pushSteps(pending, target, false);
    }
    return std::move(*current);
}

QByteArray linkTarget(const Opened& folder, const QByteArray& name) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(folder.descriptor.get(), name.constData(), target.data(), target.size());
    if (length < 0)
        fail(joined(folder.path, name));
    if (length == 0) {
        errno = ENOENT;
        fail(joined(folder.path, name));
    }
    target.truncate(length);
    return target;
}

void requireOwnEntry(const Opened& folder, const QByteArray& name, const struct stat& entry) {
    if (folder.othersMayAddEntries && !isOwnedByUserOrRoot(entry))
        refuse(joined(folder.path, name));
}

bool isShared(const struct stat& status) {
    if (status.st_mode & S_IWOTH)
        return true;
    return (status.st_mode & S_IWGRP) && status.st_gid != privateGroup();
}

} // namespace Platform::SafeFolder
