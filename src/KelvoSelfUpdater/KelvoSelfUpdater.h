#pragma once
// The managed installer: a namespace of static operations. It keeps no state between
// calls. Blocking operations run on worker threads; those that can be cancelled take a
// std::stop_token and throw Kelvo::CancellationError at their cancellation points.
// Errors: Kelvo::CaseError<KelvoManagedInstallError>, Kelvo::CaseError<KelvoSelfUpdaterError>,
// std::system_error (file system, process start), Platform::TransportError.

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/KelvoPreparedApp.h"
#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

namespace Platform {
class UrlSession;
}

namespace KelvoSelfUpdater {

/// The one test of a release, archive or redirect URL: scheme exactly "https", no user or
/// password, no port or 443, and a host that equals (ignoring case) a trusted release host.
bool isTrustedReleaseURL(const QUrl& url);

/// The trusted release hosts, in lower case (build settings).
const QStringList& trustedReleaseHosts();

/// The maker's signing team identifier (build setting).
QString defaultTeamID();

using ProgressCallback = std::function<void(double fraction)>;

/// Downloads, verifies and unpacks one release into a new private work directory.
/// Cancellable; on any failure the work directory is gone.
KelvoPreparedApp prepareManagedApp(const QString& version, const QUrl& downloadURL, const QString& sha256,
                                   const QString& bundleID, Platform::UrlSession& session,
                                   ProgressCallback progress, std::stop_token stop = {});

/// True for exactly 64 ASCII hexadecimal digits, either case: a published SHA-256.
bool isWellFormedSha256(const QString& text);

/// Compares the file's SHA-256 with `expected` (hex, either case), in chunks of 1 MiB with a
/// cancellation test before each is digested.
void verifyArchiveChecksum(const QString& file, const QString& expected, std::stop_token stop = {});

/// Checks the bundle's identifier and its code signature against the team's requirement.
/// A missing `expectedBundleID` stands for the running hub's own identifier.
void verifySignature(const QString& app, const QString& teamID,
                     const std::optional<QString>& expectedBundleID);

/// Checks the bundle's Info.plist identifier and short version.
/// A missing `expectedBundleID` stands for the running hub's own identifier.
void verifyIdentity(const QString& app, const QString& expectedVersion,
                    const std::optional<QString>& expectedBundleID);

/// Swaps a prepared app into `destination` under the per-app lock, with staging, backup
/// and rollback. `expectedInstalledVersion` present: replaces that installed copy;
/// missing: a fresh install. Blocking; not cancellable once started.
void installManagedApp(const KelvoPreparedApp& prepared, const QString& destination,
                       const std::optional<QString>& expectedInstalledVersion);

/// Hands the prepared hub update to a swap script that runs after this process has quit.
/// The script holds the work directory (WorkDirectory.h) until it ends.
void scheduleSelfUpdate(const KelvoPreparedApp& prepared, bool relaunch);

/// Removes, from `temporaryFolder`, the work directories "kelvo-apps-<UUID>" of this user that
/// no process holds any more (their hub ended, and no swap script runs for them), with their
/// swap scripts "<directory>-<pid>.sh"; and swap scripts whose directory is gone and whose hub
/// has ended. Never removes a directory that a running hub or a waiting swap script holds,
/// nor anything that is not this user's own directory or file. Failures are ignored.
void removeAbandonedWorkDirectories(const QString& temporaryFolder);

/// The same for the temporary folder, on a thread of the global pool; returns at once.
void removeAbandonedWorkDirectoriesInBackground();

/// The swap script's reopen line, for an optional document.
QString relaunchLine(const std::optional<QString>& reopening);

/// The swap script's replacement lines.
extern const QString replacementCommands;

/// One-shot self-update of the running application (not used by the hub itself).
void install(const QString& version, const QUrl& downloadURL, const std::optional<QString>& sha256,
             Platform::UrlSession& session, const QString& teamID, const QString& temporaryName,
             const std::optional<QString>& reopening, std::stop_token stop = {});

} // namespace KelvoSelfUpdater
