/*
 * Runs a one-shot self-update of the running application. It first confirms that the running
 * bundle sits where it can be replaced, then makes a fresh owner-only work directory named from
 * `temporaryName` and the process id. It downloads the archive into that directory, checks the
 * SHA-256 if one is given, unpacks it with bsdtar and takes the first top-level ".app". The
 * bundle's signature and identity are checked against the running app's own identifier, and
 * launchSwap then replaces the bundle after this process quits. The file also defines
 * ManagedInstallation::run, the tool runner that unpack uses.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "KelvoSelfUpdater/SelfLocation.h"

#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/MainBundle.h"
#include "Platform/Process.h"
#include "Platform/UrlSession.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoSelfUpdater {
namespace {

// Converts through the file-system encoding so non-ASCII paths round-trip between Qt and
// std::filesystem.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The swap script replaces the bundle in its own folder, so a missing bundle path, a read-only
// volume, a translocated copy or an unwritable folder each throws readOnlyLocation before anything
// is downloaded.
QString runningBundleOutsideReadOnlyPlaces() {
    const std::optional<QString> bundle = Platform::MainBundle::path();
    if (!bundle || SelfLocation::isOnReadOnlyVolume(*bundle) || SelfLocation::isTranslocated(*bundle) ||
        !SelfLocation::isFolderWritable(*bundle))
        Kelvo::throwError(KelvoSelfUpdaterError::readOnlyLocation);
    return *bundle;
}

// The folder is made anew and private: the temporary folder may be shared with other users,
// so a leftover that could not be removed (another user's, say) is never used.
QString freshWorkDirectory(const QString& temporaryName) {
    // Example: name "Foo-update" with pid 1234 gives "<temp>/Foo-update-1234".
    const QString path =
        QDir(QDir::tempPath()).filePath(temporaryName + QLatin1Char('-') + QString::number(::getpid()));
    Platform::FileSystem::removeTree(path);
    std::filesystem::create_directories(fsPath(path).parent_path());
    // If the earlier removal left anything at this path, mkdir fails and an error is thrown;
    // otherwise the new folder is owner-only.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Could not create %1").arg(path));
    return path;
}

// Unlike the platform it stands in for, nothing here cleans up a session file that was not
// moved, so it is removed on the way out.
QString downloadArchive(const QUrl& url, Platform::UrlSession& session, const QString& archive,
                        std::stop_token stop) {
    Platform::UrlRequest request;
    request.url = url;
    const Platform::DownloadResult result = session.download(request, {}, stop);
    // A non-HTTP or non-200 response throws download after deleting the session's file.
    if (!result.response.isHttp() || result.response.status != 200) {
        QFile::remove(result.filePath);
        Kelvo::throwError(KelvoSelfUpdaterError::download);
    }
    std::error_code error;
    std::filesystem::rename(fsPath(result.filePath), fsPath(archive), error);
    // The session's file can lie on another volume, where rename fails with this error, so a copy
    // is made instead.
    if (error == std::errc::cross_device_link) {
        error.clear();
        std::filesystem::copy_file(fsPath(result.filePath), fsPath(archive), error);
    }
    // The session's file is removed whether the rename, the copy or neither succeeded; any
    // remaining error is thrown only afterwards.
    QFile::remove(result.filePath);
    if (error)
        throw std::filesystem::filesystem_error("Could not move the downloaded update", fsPath(archive),
                                                error);
    return archive;
}

void verifyOptionalChecksum(const QString& archive, const std::optional<QString>& sha256) {
    // A missing or empty hash skips the check. Both sides are compared in lower case, so an
    // upper-case published hash still matches.
    if (!sha256 || sha256->toLower().isEmpty())
        return;
    if (ManagedInstallation::sha256Hex(archive) != sha256->toLower())
        Kelvo::throwError(KelvoSelfUpdaterError::checksum);
}

QString unpack(const QString& archive, const QString& workDirectory) {
    const QString unpacked = QDir(workDirectory).filePath(QStringLiteral("unpacked"));
    // create_directory does not fail if the folder already exists; it throws only on a real error.
    std::filesystem::create_directory(fsPath(unpacked));
    ManagedInstallation::run(QStringLiteral("/usr/bin/bsdtar"),
                             {QStringLiteral("-xf"), archive, QStringLiteral("-C"), unpacked},
                             KelvoSelfUpdaterError::unpack);
    return unpacked;
}

// The first top-level entry, in directory order, whose extension is exactly "app".
QString firstAppBundle(const QString& unpacked) {
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(unpacked))) {
        // The comparison is case-sensitive, so "Foo.APP" is skipped; with no match, notFound is
        // thrown.
        if (entry.path().extension() == ".app")
            return QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
    }
    Kelvo::throwError(KelvoSelfUpdaterError::notFound);
}

} // namespace

void ManagedInstallation::run(const QString& tool, const QStringList& arguments, KelvoSelfUpdaterError fail) {
    // Any run that does not succeed is reported as the caller's chosen error, such as unpack for
    // bsdtar.
    if (!Platform::Process::runInheritingStreams(tool, arguments).succeeded())
        Kelvo::throwError(fail);
}

void install(const QString& version, const QUrl& downloadURL, const std::optional<QString>& sha256,
             Platform::UrlSession& session, const QString& teamID, const QString& temporaryName,
             const std::optional<QString>& reopening, std::stop_token stop) {
    const QString bundle = runningBundleOutsideReadOnlyPlaces();
    const QString workDirectory = freshWorkDirectory(temporaryName);
    const QString archive = downloadArchive(downloadURL, session,
                                            QDir(workDirectory).filePath(QStringLiteral("update.zip")), stop);
    verifyOptionalChecksum(archive, sha256);
    const QString app = firstAppBundle(unpack(archive, workDirectory));
    // A null identifier means the checks use the running app's own identifier, so only an update
    // of this very app passes.
    verifySignature(app, teamID, std::nullopt);
    verifyIdentity(app, version, std::nullopt);
    // Always relaunches, does not preserve quarantine, and passes no work-directory hold.
    ManagedInstallation::launchSwap(app, bundle, temporaryName, reopening, true, false);
}

} // namespace KelvoSelfUpdater
