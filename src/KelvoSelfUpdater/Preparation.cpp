/*
 * Downloads, verifies and unpacks one managed release into a held work directory and returns it as
 * a KelvoPreparedApp. prepareManagedApp first refuses an untrusted URL or a malformed hash. It
 * then downloads with a progress reporter and a redirect filter, and verifyAndUnpack runs the
 * remaining checks in a fixed order. Any exception removes both the session's download file and
 * the work directory. The file also holds the streaming SHA-256 used for archives and the test
 * hook for the preparation steps.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "KelvoSelfUpdater/WorkDirectory.h"

#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/UrlSession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoSelfUpdater {
namespace {

// Cancellation is tested once per chunk, so a chunk is the largest amount digested between two
// cancellation tests.
constexpr size_t checksumChunkBytes = 1024 * 1024;
// Each chunk is read in pieces that stay in the processor's cache between the copy out of
// the page cache and the hash: a whole 1 MiB buffer would be hashed from main memory again.
constexpr size_t checksumPieceBytes = 64 * 1024;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Owns one read-only descriptor and closes it exactly once, which is why copying is deleted.
// O_CLOEXEC keeps the descriptor out of tools started while it is open.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path)
        : fd_(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0)
            Kelvo::throwSystemError(errno, QStringLiteral("Could not open %1").arg(path));
    }
    ~ReadOnlyFile() { ::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    /// Reads up to `size` bytes; 0 at the end of the file.
    size_t read(unsigned char* buffer, size_t size, const QString& path) {
        for (;;) {
            // Retries when a signal interrupts the read; any other error throws std::system_error.
            const ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0)
                return static_cast<size_t>(got);
            if (errno != EINTR)
                Kelvo::throwSystemError(errno, QStringLiteral("Could not read %1").arg(path));
        }
    }

private:
    int fd_;
};

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Sha256 {
public:
    // Throws std::bad_alloc if the context cannot be created or initialised.
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    void update(const unsigned char* data, size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    QString finalHex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        // toHex writes lower-case digits; a 32-byte SHA-256 digest gives the 64 digits that
        // verifyArchiveChecksum compares against a lower-cased expected hash.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context_;
};

void createDirectory(const QString& path) {
    // The mode is filtered by the process umask.
    if (::mkdir(nativePath(path).constData(), 0777) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Could not create %1").arg(path));
}

// A rename, or a copy and removal when the session's file lies on another file system.
void moveFile(const QString& from, const QString& to) {
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) == 0)
        return;
    const int renameError = errno;
    if (renameError != EXDEV)
        Kelvo::throwSystemError(renameError, QStringLiteral("Could not move %1 to %2").arg(from, to));
    // QFile::copy reports no errno, so a failed copy removes the partial target and is reported as
    // EIO; the source is removed only after a successful copy.
    if (!QFile::copy(from, to)) {
        QFile::remove(to);
        Kelvo::throwSystemError(EIO, QStringLiteral("Could not copy %1 to %2").arg(from, to));
    }
    QFile::remove(from);
}

Platform::DownloadDelegate managedDownloadProgress(ProgressCallback report) {
    Platform::DownloadDelegate delegate;
    // Progress is reported only when the expected length is known (above 0), and capped at 1.0.
    // Example: 3 MiB written against 2 MiB expected reports 1.0.
    delegate.didWriteData = [report = std::move(report)](qint64 written, qint64 expected) {
        if (expected > 0 && report)
            report(std::min(1.0, double(written) / double(expected)));
    };
    // Each redirect must itself pass the trusted-URL test, or it is not followed.
    delegate.shouldFollowRedirect = [](const QUrl& newUrl) { return isTrustedReleaseURL(newUrl); };
    return delegate;
}

Platform::DownloadResult downloadArchive(const QUrl& url, Platform::UrlSession& session,
                                         ProgressCallback progress, std::stop_token stop) {
    Platform::UrlRequest request;
    request.url = url;
    return session.download(request, managedDownloadProgress(std::move(progress)), stop);
}

std::mutex hookMutex;
std::function<void(ManagedInstallation::PreparationStep)> stepHook;

// Same pattern as in the installer: copy the hook under the lock, then call it outside the lock.
void reach(ManagedInstallation::PreparationStep step) {
    std::function<void(ManagedInstallation::PreparationStep)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = stepHook;
    }
    if (hook)
        hook(step);
}

// Steps after the download: every failure here is cleaned up by the caller.
QString verifyAndUnpack(const QString& workDirectory, const Platform::DownloadResult& download,
                        const QString& version, const QString& sha256, const QString& bundleID,
                        const std::stop_token& stop) {
    // The hook runs before the response is checked, so a test can cancel at this point and see
    // cancellation win over a bad response.
    reach(ManagedInstallation::PreparationStep::downloaded);
    Kelvo::throwIfCancelled(stop);
    ManagedInstallation::requireTrustedResponse(download.response);
    const QString archive = QDir(workDirectory).filePath(QStringLiteral("release.zip"));
    moveFile(download.filePath, archive);
    // The hash is checked before unzip lists or extracts anything, so no tool reads an archive
    // whose hash did not match.
    verifyArchiveChecksum(archive, sha256, stop);
    ManagedInstallation::listAndValidateArchive(archive);
    const QString unpacked = QDir(workDirectory).filePath(QStringLiteral("unpacked"));
    createDirectory(unpacked);
    ManagedInstallation::extractArchive(archive, unpacked);
    reach(ManagedInstallation::PreparationStep::extracted);
    Kelvo::throwIfCancelled(stop);
    const QString app = ManagedInstallation::findAppBundle(unpacked);
    ManagedInstallation::verifyCodeSignatures(app, bundleID);
    verifyIdentity(app, version, bundleID);
    ManagedInstallation::verifyMinimumSystem(app);
    return app;
}

} // namespace

// finalUrl is the address after redirects, so a download that ended on an untrusted host fails
// even with status 200.
void ManagedInstallation::requireTrustedResponse(const Platform::UrlResponse& response) {
    if (!response.isHttp() || response.status != 200 || !response.finalUrl.isValid() ||
        !isTrustedReleaseURL(response.finalUrl))
        Kelvo::throwError(KelvoSelfUpdaterError::download);
}

void ManagedInstallation::setPreparationStepHookForTesting(std::function<void(PreparationStep)> hook) {
    std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

struct PreparedAppConstruction {
    // Moves both the path and the hold into the prepared app, so the work directory stays held for
    // as long as that object lives.
    static KelvoPreparedApp make(HeldWorkDirectory directory, QString app, QString bundleID, QString version) {
        return KelvoPreparedApp(std::move(directory.path), std::move(app), std::move(bundleID), std::move(version),
                                std::move(directory.hold));
    }
};

bool isWellFormedSha256(const QString& text) {
    const auto isAsciiHexDigit = [](QChar c) {
        const char16_t u = c.unicode();
        // Tests UTF-16 code units directly, so non-ASCII digits such as full-width ones are
        // rejected.
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isAsciiHexDigit);
}

QString ManagedInstallation::sha256Hex(const QString& file, std::stop_token stop) {
    ReadOnlyFile input(file);
    Sha256 digest;
    std::vector<unsigned char> piece(checksumPieceBytes);
    // Example: a 2.5 MiB file gives chunks of 1, 1 and 0.5 MiB; the short third chunk ends the
    // loop. An exactly 1 MiB file fills one chunk, then the next read returns 0 and the loop ends.
    // Cancellation is tested once per non-empty chunk.
    for (;;) {
        // One chunk of up to 1 MiB: cancellation is tested once it holds data, before any of
        // it is digested.
        size_t got = input.read(piece.data(), piece.size(), file);
        if (got == 0)
            break;
        Kelvo::throwIfCancelled(stop);
        size_t inChunk = 0;
        do {
            digest.update(piece.data(), got);
            inChunk += got;
        } while (
            inChunk < checksumChunkBytes &&
            (got = input.read(piece.data(), std::min(piece.size(), checksumChunkBytes - inChunk), file)) > 0);
        if (inChunk < checksumChunkBytes)
            break;
    }
    return digest.finalHex();
}

void verifyArchiveChecksum(const QString& file, const QString& expected, std::stop_token stop) {
    // sha256Hex returns lower-case hex, so lower-casing the expected value lets either case match.
    if (ManagedInstallation::sha256Hex(file, stop) != expected.toLower())
        Kelvo::throwError(KelvoSelfUpdaterError::checksum);
}

KelvoPreparedApp prepareManagedApp(const QString& version, const QUrl& downloadURL, const QString& sha256,
                                   const QString& bundleID, Platform::UrlSession& session,
                                   ProgressCallback progress, std::stop_token stop) {
    // Refused before any directory is created or any byte is downloaded.
    if (!isTrustedReleaseURL(downloadURL) || !isWellFormedSha256(sha256))
        Kelvo::throwError(KelvoManagedInstallError::invalidRelease);
    HeldWorkDirectory held = createWorkDirectory();
    const QString workDirectory = held.path;
    Platform::DownloadResult download;
    try {
        download = downloadArchive(downloadURL, session, std::move(progress), stop);
        const QString app = verifyAndUnpack(workDirectory, download, version, sha256, bundleID, stop);
        // Once moveFile has taken the file, this removal does nothing.
        QFile::remove(download.filePath);
        return PreparedAppConstruction::make(std::move(held), app, bundleID, version);
    } catch (...) {
        // The file path stays empty if the download itself threw, so there is nothing to remove in
        // that case.
        if (!download.filePath.isEmpty())
            QFile::remove(download.filePath);
        Platform::FileSystem::removeTree(workDirectory);
        throw;
    }
}

} // namespace KelvoSelfUpdater
