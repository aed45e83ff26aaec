#pragma once
// The applications that run on this machine: processes whose executable, or the script that
// a "#!" interpreter runs for them, lies inside an app bundle ("Name.app"). Only processes
// this user may inspect are seen.

#include <QString>

#include <optional>
#include <vector>

namespace Platform {

struct RunningApplication {
    qint64 processIdentifier = 0;
    /// The app bundle nearest to the executable, or else to the script.
    QString bundlePath;
    /// The executable's path as the process was started from it (for a script, its
    /// interpreter).
    QString executablePath;
    /// CFBundleIdentifier of the bundle's Info.plist, when it is a string.
    std::optional<QString> bundleIdentifier;
    /// For a process whose executable lies in no bundle: the "#!" script it runs that lies in
    /// one, links resolved. The kernel passes the script's path to the interpreter after the
    /// interpreter's own optional argument; a relative path counts from the process's folder.
    std::optional<QString> scriptPath;
};

namespace RunningApplications {

/// Every running application. Safe from any thread.
std::vector<RunningApplication> all();

/// The running applications whose bundle has `bundleIdentifier`. Safe from any thread.
std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier);

/// Asks the application to quit (SIGTERM), once it is certain that the process still runs
/// the listed executable and script. True when the request was delivered.
bool terminate(const RunningApplication& application);

} // namespace RunningApplications
} // namespace Platform
