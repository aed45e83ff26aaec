/*
 * Builds an InstalledApp from a bundle's Info.plist, read either directly or through a
 * BundleInfoCache. Both paths hand the identifier and short version to fromInfo, which applies
 * every acceptance rule and checks for an App Store receipt.
 */
#include "AppsCore/InstalledApp.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

std::optional<InstalledApp> InstalledApp::read(const QUrl& url, const QString& bundleID) {
    if (!url.isLocalFile())
        return std::nullopt;
    // The plist is read at Contents/Info.plist under the bundle's local path.
    const auto info = Platform::PropertyList::readDictionary(
        QDir(url.toLocalFile()).filePath(QStringLiteral("Contents/Info.plist")));
    if (!info)
        return std::nullopt;
    return fromInfo(
        url, bundleID,
        Platform::BundleInfo{
            Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier")),
            Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleShortVersionString"))});
}

std::optional<InstalledApp> InstalledApp::read(const QUrl& url, const QString& bundleID,
                                               Platform::BundleInfoCache& cache) {
    if (!url.isLocalFile())
        return std::nullopt;
    // The cache is keyed by the bundle's local path.
    return fromInfo(url, bundleID, cache.read(url.toLocalFile()));
}

std::optional<InstalledApp> InstalledApp::fromInfo(const QUrl& url, const QString& bundleID,
                                                   const std::optional<Platform::BundleInfo>& info) {
    // The identifier must equal `bundleID` exactly; a missing short version rejects the bundle
    // even when the identifier matches.
    if (!url.isLocalFile() || !info || info->identifier != bundleID || !info->shortVersion)
        return std::nullopt;
    const QDir bundle(url.toLocalFile());
    // QFileInfo::exists follows symbolic links, so a link to a receipt counts and a dangling one does not.
    const bool appStore = QFileInfo::exists(bundle.filePath(QStringLiteral("Contents/_MASReceipt/receipt")));
    return InstalledApp{url, *info->shortVersion, appStore};
}
