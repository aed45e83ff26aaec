#pragma once
// Folders that no other user can change, as OpenSSH's StrictModes asks of ~/.ssh. The hub
// writes in the user's folders only through them, so that no one else can plant a link or
// swap a folder on the way to a file it writes.
//
// A folder is safe when it belongs to the user or root and nobody else may write to it. A
// folder that others may write to counts as safe when it is sticky (as /tmp is), for the
// entries of the user and root in it only; a folder writable by the user's own private group
// counts as the user's. Only folders from the user's home, or from an XDG base folder, down
// are judged: those above them are the system's.

#include "Platform/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Platform::SafeFolder {

/// A safe folder, open.
struct Opened {
    /// Opened with O_PATH: a folder for the *at() calls.
    Descriptor descriptor;
    /// Its absolute path, with every link resolved.
    QByteArray path;
    struct stat status {};
    /// Others may add entries to it: it is sticky and shared (see isShared()). Only the user's
    /// and root's entries in it are followed or replaced.
    bool othersMayAddEntries = false;
};

enum class Missing {
    /// A missing folder is an error (ENOENT).
    refuse,
    /// The folders of the path that are missing are made, mode 0700; never a folder that a link
    /// leads to.
    create,
};

/// Opens the folder at `path` (absolute) one step at a time, following a link only where it
/// lies in a safe folder, and requires every folder on the way to be safe. Throws
/// std::system_error: EPERM naming the first folder or entry another user can change; ENOENT,
/// ENOTDIR or ELOOP; or the system's error.
Opened open(const QString& path, Missing missing);

/// The target of the link `name` in `folder`, as written in the link. Throws std::system_error
/// (ENOENT for an empty one).
QByteArray linkTarget(const Opened& folder, const QByteArray& name);

/// Throws EPERM unless the entry `name` in `folder`, as `entry` (its lstat) describes it, can
/// be changed by nobody but the user and root: in a sticky folder that others may write to,
/// only their own entries can.
void requireOwnEntry(const Opened& folder, const QByteArray& name, const struct stat& entry);

/// Whether a folder of `status` may be written to by others than its owner: by everyone, or
/// by a group other than the user's own private group.
bool isShared(const struct stat& status);

} // namespace Platform::SafeFolder
