#pragma once
// The installer's inner steps. Not part of the module's interface; tests call them directly.

#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace KelvoSelfUpdater::ManagedInstallation {

/// Runs the tool at an absolute path, reads its standard output to the end (standard error
/// to the null device), then waits. A non-zero exit or a signal throws unsafeArchive; a tool
/// that cannot start throws std::system_error. Returns the output as UTF-8 text.
QString managedRun(const QString& tool, const QStringList& arguments);

/// Refuses an archive listing (one path per line) that is empty or holds an unsafe path.
void validateArchivePaths(const QString& listing);

/// Lists the archive with unzip -Z1 and checks every path, before anything is extracted.
void listAndValidateArchive(const QString& archive);

/// Extracts the archive into the existing, empty folder `into`.
void extractArchive(const QString& archive, const QString& into);

/// The one app bundle at the top of `unpacked` (not a link), after checking its links.
QString findAppBundle(const QString& unpacked);

/// Refuses links inside the bundle with absolute targets or that resolve outside it.
void validateSymlinks(const QString& app);

/// The deep, strict code-signature tool check (unsafeArchive on failure).
void runCodeSignatureTool(const QString& app);

/// Refuses a bundle whose LSMinimumSystemVersion is newer than the running system.
void verifyMinimumSystem(const QString& app);

/// Swaps the staged copy in at `destination`, keeping a backup while replacing.
void replaceManagedApp(const QString& staged, const QString& destination, bool replacing);

/// Writes the swap script and starts it with /bin/sh; it outlives this process.
void launchSwap(const QString& newApp, const QString& destination, const QString& temporaryName,
                const std::optional<QString>& reopening, bool relaunch, bool preserveQuarantine);

/// The swap script's text for the given process identifier.
QString swapScript(qint64 pid, const std::optional<QString>& reopening, bool relaunch, bool preserveQuarantine);

/// Runs a tool with inherited standard streams and waits; a non-zero exit throws `fail`.
void run(const QString& tool, const QStringList& arguments, KelvoSelfUpdaterError fail);

} // namespace KelvoSelfUpdater::ManagedInstallation
