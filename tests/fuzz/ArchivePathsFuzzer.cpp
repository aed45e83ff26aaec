// A downloaded archive's entry names: read byte for byte from the zip's records
// (ZipListing), then held to the path rules, as the installer does before extracting.
// Input: the archive's bytes.

#include "FuzzInput.h"
#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "KelvoSelfUpdater/ZipListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// What every accepted name must be, restated independently of the code under test.
bool isPlainlySafe(const QByteArray& name) {
    if (name.startsWith('/') || name.contains('\\') || name.contains('\r') || name.contains('\0'))
        return false;
    if (QString::fromUtf8(name).toUtf8() != name)
        return false;
    const auto components = name.split('/');
    return !components.contains("..");
}

QString archivePath() {
    // One file, rewritten for each input, in memory where the system offers it.
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/kelvo-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/kelvo-fuzz-XXXXXX"));
    Fuzz::require(folder.isValid());
    return folder.filePath(QStringLiteral("archive.zip"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = archivePath();
    QFile file(path);
    Fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Fuzz::require(file.write(Fuzz::bytes(data, size)) == qint64(size));
    file.close();

    using namespace KelvoSelfUpdater;
    try {
        const std::vector<QByteArray> names = ZipListing::entryNames(path);
        ManagedInstallation::validateArchivePaths(names);
        for (const QByteArray& name : names)
            Fuzz::require(isPlainlySafe(name));
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        Fuzz::require(error.code() == KelvoManagedInstallError::unsafeArchive);
    }
    return 0;
}
