#pragma once
// The applications that run on this machine. A process of this user (its real user) runs an
// app bundle ("Name.app") when it runs code from it: its executable lies inside the bundle, or
// a file it maps executable does (a library preloaded), or it is an interpreter (a shell, awk,
// python, perl, ruby, node, java, php, lua, tcl, or one of busybox's) whose program (its
// script, a file of its program or class path, or else its standard input) lies inside it. A
// bundle nested in another counts for both. A process that hides its memory (non-dumpable)
// counts when its first argument, or its interpreter's script, lies inside the bundle. A
// program that only has a bundle file open, mapped for reading or named in its arguments (an
// editor, a viewer, `tail`, a backup) does not run the app; nor does a process whose working
// folder alone lies in it. The hub's own process is never listed: it reads bundles as data.
// What cannot be read (a process that ended meanwhile) adds nothing, and never takes away what
// was read.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Platform {

/// One process running from one bundle. A process that runs from several bundles is listed
/// once for each.
struct RunningApplication {
    qint64 processIdentifier = 0;
    /// The bundle the process runs from.
    QString bundlePath;
    /// The process's executable; empty when it cannot be read.
    QString executablePath;
    /// CFBundleIdentifier of the bundle's Info.plist, when it is a string.
    std::optional<QString> bundleIdentifier;
};

namespace RunningApplications {

/// Every running application, from one pass over the processes. Safe from any thread.
std::vector<RunningApplication> all();

/// The running applications whose bundle has `bundleIdentifier`. Safe from any thread.
std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier);

/// For each of `bundleIdentifiers` that runs, its running applications, from one pass over
/// the processes. Safe from any thread.
QHash<QString, std::vector<RunningApplication>> withBundleIdentifiers(const QSet<QString>& bundleIdentifiers);

/// Asks the application to quit (SIGTERM through a process descriptor), once it is certain
/// that the process still runs code from the listed bundle by the same rule; the executable
/// may have changed since the listing. True when the request was delivered.
bool terminate(const RunningApplication& application);

/// The arguments in a /proc/<pid>/cmdline image: strings each ended by a NUL. A last string
/// without its NUL (a process that rewrote its arguments) is kept; empty strings are kept.
QList<QByteArray> splitCommandLine(const QByteArray& image);

/// Every bundle that holds the absolute path `path` (a folder named "<name>.app" above it),
/// nearest first. The text alone decides; nothing is read from the disk.
QStringList bundlesHolding(const QString& path);

} // namespace RunningApplications
} // namespace Platform
