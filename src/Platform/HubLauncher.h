#pragma once
// The hub's launcher: a symbolic link at a fixed, plain path in the user's data folder that
// points at the running bundle's executable. Desktop entries name the link, never the
// bundle, so every launcher starts the hub alike, whatever folder the bundle lies in: GLib,
// xdg-open's generic mode (which splits the Exec line at blanks) and dex (which reads quotes
// its own way).

#include <QString>

namespace Platform::HubLauncher {

/// "<dataHome>/kelvo-hub/bin/kelvo-hub"; `dataHome` defaults to $XDG_DATA_HOME (read now),
/// or ~/.local/share when it is unset or relative.
QString path(const QString& dataHome = {});

/// Makes the launcher point at `executable` (an absolute path) and returns the launcher's
/// path. Nothing is written when it points there already; otherwise a new link replaces the
/// old one at once. The data folder and every folder above it up to the user's home must be
/// safe (SafeFolder), and the folders "kelvo-hub" and "bin" are made (mode 0700) or opened
/// without following links and must belong to this user and be writable by nobody else
/// (EPERM), so no one else can turn the launcher to another program. A desktop entry names the
/// launcher only after this succeeded. Throws std::system_error: EILSEQ,
/// with nothing written, when a desktop entry cannot name `executable`
/// (DesktopEntry::requireNameable); the system's error when a folder or the link cannot be
/// made.
QString pointAt(const QString& executable, const QString& dataHome = {});

/// pointAt() with the running bundle's executable (MainBundle::executable), or outside a
/// bundle (a development run) the running executable itself.
QString pointAtRunningHub();

} // namespace Platform::HubLauncher
