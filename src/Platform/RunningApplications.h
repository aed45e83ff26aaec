#pragma once
// The applications that run on this machine: processes whose executable lies inside an app
// bundle ("Name.app"). Only processes this user may inspect are seen.

#include <QString>

#include <optional>
#include <vector>

namespace Platform {

struct RunningApplication {
    qint64 processIdentifier = 0;
    /// The app bundle nearest to the executable.
    QString bundlePath;
    /// The executable's path as the process was started from it.
    QString executablePath;
    /// CFBundleIdentifier of the bundle's Info.plist, when it is a string.
    std::optional<QString> bundleIdentifier;
};

namespace RunningApplications {

/// Every running application. Safe from any thread.
std::vector<RunningApplication> all();

/// The running applications whose bundle has `bundleIdentifier`. Safe from any thread.
std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier);

/// Asks the application to quit (SIGTERM), once it is certain that the process is still the
/// one listed. True when the request was delivered.
bool terminate(const RunningApplication& application);

} // namespace RunningApplications
} // namespace Platform
