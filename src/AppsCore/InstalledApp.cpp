#include "AppsCore/InstalledApp.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

std::optional<InstalledApp> InstalledApp::read(const QUrl& url, const QString& bundleID) {
    if (!url.isLocalFile())
        return std::nullopt;
    const QDir bundle(url.toLocalFile());
    const auto info =
        Platform::PropertyList::readDictionary(bundle.filePath(QStringLiteral("Contents/Info.plist")));
    if (!info)
        return std::nullopt;
    const auto identifier = Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier"));
    if (!identifier || *identifier != bundleID)
        return std::nullopt;
    const auto version =
        Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleShortVersionString"));
    if (!version)
        return std::nullopt;
    // QFileInfo::exists follows symbolic links, so a link to a receipt counts and a dangling one does not.
    const bool appStore = QFileInfo::exists(bundle.filePath(QStringLiteral("Contents/_MASReceipt/receipt")));
    return InstalledApp{url, *version, appStore};
}
