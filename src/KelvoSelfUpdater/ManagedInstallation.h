#pragma once
// The installer's inner steps. Not part of the module's interface; tests call them directly.

#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace Platform {
struct UrlResponse;
}

namespace KelvoSelfUpdater {
class WorkDirectoryHold;
}

namespace KelvoSelfUpdater::ManagedInstallation {

/// Runs the tool at an absolute path, reads its standard output to the end (standard error
/// to the null device), then waits. A non-zero exit or a signal throws unsafeArchive; a tool
/// that cannot start throws std::system_error. Returns the output as UTF-8 text.
QString managedRun(const QString& tool, const QStringList& arguments);

/// Refuses a list of entry names holding no non-empty name, or one holding a name that breaks the path rules
/// (a leading "/", a backslash, a carriage return, a ".." component) or that is not exact
/// text (not UTF-8, or holding a NUL).
void validateArchivePaths(const std::vector<QByteArray>& names);

/// Runs unzip -Z1 on the archive (a failure refuses it), then checks every name that
/// extraction can create, read byte-exact from the archive (ZipListing), before anything
/// is extracted.
void listAndValidateArchive(const QString& archive);

/// Extracts the archive into the existing, empty folder `into`.
void extractArchive(const QString& archive, const QString& into);

/// The one app bundle at the top of `unpacked` (not a link), after checking its links.
QString findAppBundle(const QString& unpacked);

/// Refuses links inside the bundle with absolute targets or that resolve outside it.
void validateSymlinks(const QString& app);

/// The deep, strict code-signature tool check (unsafeArchive on failure).
void runCodeSignatureTool(const QString& app);

/// Both signature checks of `app`, at the same time: the tool's check (runCodeSignatureTool)
/// and the in-process seal and team check (verifySignature with the maker's team). When both
/// fail, the tool's error is the one thrown, as if they had run one after the other.
void verifyCodeSignatures(const QString& app, const std::optional<QString>& expectedBundleID);

/// Refuses a bundle whose LSMinimumSystemVersion is newer than the running system.
void verifyMinimumSystem(const QString& app);

/// Where a replacing swap keeps the old app: `destination` + ".kelvo-backup".
QString backupPath(const QString& destination);

/// Swaps the staged copy in at `destination`, keeping a backup while replacing.
void replaceManagedApp(const QString& staged, const QString& destination, bool replacing);

/// Points inside installManagedApp, in the order they are reached.
enum class InstallStep {
    locked,             ///< the lock is held; nothing is created yet
    staged,             ///< the prepared app is copied into the staging directory
    stagedCopyVerified, ///< the staged copy passed verification; the second check follows
    movedToBackup,      ///< replacing: the old app is at the backup path, nothing at the destination
    movedIntoPlace,     ///< the new app is at the destination; a backup may still exist
};

/// Tests only: a function called at each step of installManagedApp, in the calling
/// thread. Empty by default; an empty function removes it.
void setInstallStepHookForTesting(std::function<void(InstallStep)> hook);

/// Refuses (with KelvoSelfUpdaterError::download) a download response that is not HTTP
/// status 200, or whose final URL is missing or not a trusted release URL.
void requireTrustedResponse(const Platform::UrlResponse& response);

/// The points inside prepareManagedApp where cancellation is tested after a step.
enum class PreparationStep {
    downloaded, ///< the download returned; its response is not yet checked
    extracted,  ///< the archive is extracted; the bundle is not yet looked for
};

/// Tests only: a function called at each of those points, just before cancellation is
/// tested, in the preparing thread. Empty by default; an empty function removes it.
void setPreparationStepHookForTesting(std::function<void(PreparationStep)> hook);

/// Writes the swap script and starts it with /bin/sh; it outlives this process. A given
/// `hold` passes to the shell as its descriptor 3, so the work directory stays held while the
/// script runs.
void launchSwap(const QString& newApp, const QString& destination, const QString& temporaryName,
                const std::optional<QString>& reopening, bool relaunch, bool preserveQuarantine,
                const WorkDirectoryHold* hold = nullptr);

/// The swap script's text for the given process identifier.
QString swapScript(qint64 pid, const std::optional<QString>& reopening, bool relaunch,
                   bool preserveQuarantine);

/// The file's SHA-256 as 64 lower-case hex digits, in chunks of 1 MiB; the stop token is
/// tested before each chunk is digested.
QString sha256Hex(const QString& file, std::stop_token stop = {});

/// Runs a tool with inherited standard streams and waits; a non-zero exit throws `fail`.
void run(const QString& tool, const QStringList& arguments, KelvoSelfUpdaterError fail);

} // namespace KelvoSelfUpdater::ManagedInstallation
