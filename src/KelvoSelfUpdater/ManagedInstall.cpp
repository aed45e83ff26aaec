// Putting a prepared app into place beside the user's other apps: under a per-app lock,
// through a verified staged copy, with a backup of the replaced app until the new one is in.

#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/FileSystem.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApplications.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace KelvoSelfUpdater {
namespace ManagedInstallation {
namespace {

namespace FileSystem = Platform::FileSystem;

// Shared by setInstallStepHookForTesting and reach, which may run on different threads, so every
// access to stepHook goes through this mutex.
std::mutex hookMutex;
std::function<void(InstallStep)> stepHook;

// Copies the hook under the lock and calls the copy outside it, so a hook that installs or clears
// a hook itself does not deadlock, and a concurrent replacement cannot destroy the function while
// it runs.
void reach(InstallStep step) {
    std::function<void(InstallStep)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = stepHook;
    }
    if (hook)
        hook(step);
}

} // namespace

// Example: "/Applications/Foo.app" gives "/Applications/Foo.app.kelvo-backup", in the same folder
// as the destination, so the swap's renames never leave that folder.
QString backupPath(const QString& destination) {
    return destination + QStringLiteral(".kelvo-backup");
}

void setInstallStepHookForTesting(std::function<void(InstallStep)> hook) {
    std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

// Precondition: the lock is held and `staged` is verified. Order: old app to the backup path,
// staged copy to the destination, backup removed. If the second move throws std::system_error, the
// backup is moved back before the error is rethrown. If a crash leaves the app only at the backup
// path, reclaimCrashLeftovers restores it on the next run.
void replaceManagedApp(const QString& staged, const QString& destination, bool replacing) {
    const QString backup = backupPath(destination);
    // A leftover backup belongs to a swap that never finished, so this refuses before anything
    // moves rather than touching the user's old copy.
    if (FileSystem::exists(backup))
        Kelvo::throwError(KelvoManagedInstallError::backupExists);
    // Every move refuses to replace what it finds, so a file that appears meanwhile is
    // never overwritten and an old app is never lost.
    if (replacing) {
        FileSystem::renameNoReplace(destination, backup);
        reach(InstallStep::movedToBackup);
    }
    try {
        FileSystem::renameNoReplace(staged, destination);
    } catch (const std::system_error&) {
        if (replacing)
            FileSystem::renameNoReplace(backup, destination);
        throw;
    }
    reach(InstallStep::movedIntoPlace);
    if (replacing)
        FileSystem::removeTree(backup);
}

} // namespace ManagedInstallation

namespace {

namespace FileSystem = Platform::FileSystem;
using ManagedInstallation::InstallStep;

// Example: "/Applications/Foo.app" gives "/Applications"; "/Foo.app" (slash at 0) and a name with
// no slash (-1) both give "/".
QString folderOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Avoids a doubled slash at the root: "/" and "x" give "/x", and "/Apps" and "x" give "/Apps/x".
QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// With no slash, lastIndexOf returns -1, so mid(0) returns the whole string.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Case-sensitive, and dot > 0 rejects a name that is only ".app". "Foo.app" has its dot at 3 and
// passes; "Foo.App" fails.
bool hasAppExtension(const QString& path) {
    const QString name = lastComponent(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && QStringView(name).mid(dot + 1) == QLatin1String("app");
}

// The folder counts as link-free only if resolving it returns the very same text; a folder that
// cannot be resolved counts as not link-free.
bool isLinkFreeFolder(const QString& folder) {
    try {
        return FileSystem::resolvedPath(folder) == folder;
    } catch (const std::system_error&) {
        return false;
    }
}

// The lock file, the staging directory and both swap renames all live in the destination's folder,
// so the destination must be an absolute ".app" path that standardization leaves unchanged, inside
// a writable folder reached without links. Any failure is reported as readOnlyLocation.
void requireUsableDestination(const QString& destination) {
    const QString folder = folderOf(destination);
    const bool usable = hasAppExtension(destination) && destination.startsWith(QLatin1Char('/')) &&
                        FileSystem::standardizedPath(destination) == destination &&
                        isLinkFreeFolder(folder) && FileSystem::isWritable(folder);
    if (!usable)
        Kelvo::throwError(KelvoSelfUpdaterError::readOnlyLocation);
}

// Example: folder "/Applications" and identifier "com.example.Foo" give
// "/Applications/.kelvo-com.example.Foo.lock". Installs of one app into one folder therefore share
// a lock. A lock file that cannot be opened is reported as readOnlyLocation.
std::unique_ptr<FileSystem::LockFile> openLockFile(const QString& folder, const QString& bundleID) {
    try {
        return std::make_unique<FileSystem::LockFile>(
            childPath(folder, QStringLiteral(".kelvo-") + bundleID + QStringLiteral(".lock")));
    } catch (const std::system_error&) {
        Kelvo::throwError(KelvoSelfUpdaterError::readOnlyLocation);
    }
}

// The copy being replaced must be a real bundle, not a link, whose identity matches the expected
// version and the prepared identifier. A copy carrying an App Store receipt is refused.
void requireInstalledCopy(const KelvoPreparedApp& prepared, const QString& destination,
                          const QString& expectedInstalledVersion) {
    if (!FileSystem::exists(destination) || FileSystem::isSymbolicLink(destination))
        Kelvo::throwError(KelvoManagedInstallError::destinationChanged);
    verifyIdentity(destination, expectedInstalledVersion, prepared.bundleID());
    if (FileSystem::exists(destination + QStringLiteral("/Contents/_MASReceipt/receipt")))
        Kelvo::throwError(KelvoManagedInstallError::appStore);
}

// Refuses while any instance of the app runs. When replacing, a matching installed copy is
// required; for a fresh install, nothing may exist at the destination.
void validateDestination(const KelvoPreparedApp& prepared, const QString& destination,
                         const std::optional<QString>& expectedInstalledVersion) {
    if (!Platform::RunningApplications::withBundleIdentifier(prepared.bundleID()).empty())
        Kelvo::throwError(KelvoManagedInstallError::appRunning);
    if (expectedInstalledVersion)
        requireInstalledCopy(prepared, destination, *expectedInstalledVersion);
    else if (FileSystem::exists(destination))
        Kelvo::throwError(KelvoManagedInstallError::destinationChanged);
}

// Staging folders carry the bundle identifier, so that the next installation of the same
// app, under the same lock, knows which leftovers are its own.
QString stagingPrefix(const QString& bundleID) {
    return QStringLiteral(".kelvo-stage-") + bundleID + QLatin1Char('-');
}

// Example: with "com.a.Foo", the entry ".kelvo-stage-com.a.Foo-Bar-<UUID>" leaves "Bar-<UUID>",
// which is not 36 characters, so another app's staging folder is never taken. The UUID must also
// parse and be upper-case.
bool isStagingDirectoryOf(const QString& name, const QString& bundleID) {
    const QString prefix = stagingPrefix(bundleID);
    if (!name.startsWith(prefix))
        return false;
    const QString uuid = name.mid(prefix.size());
    return uuid.size() == 36 && !QUuid::fromString(uuid).isNull() && uuid == uuid.toUpper();
}

// Only a folder holding this very app can be what a swap of it moved aside; anything else
// stays for the user.
bool isBackupOf(const QString& backup, const QString& bundleID) {
    // lstat does not follow links, so only a real directory at the backup path can qualify.
    struct stat status;
    if (::lstat(QFile::encodeName(backup).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const auto info = Platform::PropertyList::readDictionary(backup + QStringLiteral("/Contents/Info.plist"));
    return info &&
           Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier")) == bundleID;
}

// A process killed during an earlier installation of this app leaves its staging folder
// behind, and one killed between the two moves of a swap leaves the user's app only at
// the backup path. Called with the app's lock held, so no live installation owns either.
void reclaimCrashLeftovers(const QString& folder, const QString& destination, const QString& bundleID) {
    // Hidden entries are listed because every staging folder name starts with a dot.
    const auto names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (isStagingDirectoryOf(name, bundleID))
            FileSystem::removeTree(childPath(folder, name));
    }
    const QString backup = ManagedInstallation::backupPath(destination);
    // The backup comes back only when the destination is empty. If both exist, the backup stays,
    // and replaceManagedApp later refuses with backupExists.
    if (!FileSystem::exists(destination) && isBackupOf(backup, bundleID))
        FileSystem::renameNoReplace(backup, destination);
}

QString createStagingDirectory(const QString& folder, const QString& bundleID) {
    const QString staging = childPath(folder, stagingPrefix(bundleID) + FileSystem::randomUuidText());
    // Owner-only; mkdir fails if the name already exists, so an existing folder is never reused.
    if (::mkdir(QFile::encodeName(staging).constData(), S_IRWXU) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot create %1").arg(staging));
    return staging;
}

// Checks the copy itself, because the copy, not the prepared original, is what gets moved into
// place.
void verifyStagedCopy(const QString& staged, const KelvoPreparedApp& prepared) {
    ManagedInstallation::verifyCodeSignatures(staged, prepared.bundleID());
    verifyIdentity(staged, prepared.version(), prepared.bundleID());
}

} // namespace

void installManagedApp(const KelvoPreparedApp& prepared, const QString& destination,
                       const std::optional<QString>& expectedInstalledVersion) {
    requireUsableDestination(destination);
    const QString folder = folderOf(destination);
    // The lock is taken before leftovers are reclaimed, so no live installation of this app still
    // owns any staging folder or backup being cleaned.
    const auto lock = openLockFile(folder, prepared.bundleID());
    if (!lock->tryLock())
        Kelvo::throwError(KelvoManagedInstallError::busy);
    ManagedInstallation::reach(InstallStep::locked);
    reclaimCrashLeftovers(folder, destination, prepared.bundleID());
    validateDestination(prepared, destination, expectedInstalledVersion);

    const QString staging = createStagingDirectory(folder, prepared.bundleID());
    // Runs on every exit, success included. After a successful swap, the staged bundle has already
    // been renamed out, so only the empty folder remains to delete.
    const auto removeStaging = qScopeGuard([&] { FileSystem::removeTree(staging); });
    // The staged copy already has the destination's name, e.g. "<staging>/Foo.app", so the final
    // rename needs no renaming step.
    const QString staged = childPath(staging, lastComponent(destination));
    FileSystem::copyTree(prepared.app(), staged);
    ManagedInstallation::reach(InstallStep::staged);
    verifyStagedCopy(staged, prepared);
    ManagedInstallation::reach(InstallStep::stagedCopyVerified);
    // Checked a second time because the copy and verification take time, during which the app may
    // have been launched or the destination changed.
    validateDestination(prepared, destination, expectedInstalledVersion);
    // A present expected version means a replacement with a backup; a missing one means a fresh
    // install.
    ManagedInstallation::replaceManagedApp(staged, destination, expectedInstalledVersion.has_value());
}

} // namespace KelvoSelfUpdater
