#pragma once
// The applications that run on this machine. A process runs from an app bundle ("Name.app")
// when its executable, an argument that names an existing file or folder inside the bundle
// (a relative one taken from the process's working folder), a file it has open or a file it
// has mapped lies inside that bundle, or inside a bundle nested in it. Its working folder
// alone does not count: a folder in use can be replaced without harm. For the hub's own
// process only its executable counts, since the hub reads other bundles' files as data.
// What cannot be read (another user's process, one that ended meanwhile) adds nothing, and
// never takes away what was read.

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
/// that the process still runs the listed executable from the listed bundle. True when the
/// request was delivered.
bool terminate(const RunningApplication& application);

/// The arguments in a /proc/<pid>/cmdline image: strings each ended by a NUL. A last string
/// without its NUL (a process that rewrote its arguments) is kept; empty strings are kept.
QList<QByteArray> splitCommandLine(const QByteArray& image);

/// Every bundle that holds the absolute path `path` (a folder named "<name>.app" above it),
/// nearest first. The text alone decides; nothing is read from the disk.
QStringList bundlesHolding(const QString& path);

} // namespace RunningApplications
} // namespace Platform
