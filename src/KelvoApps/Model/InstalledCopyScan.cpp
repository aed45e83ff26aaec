/*
 * Finds each wanted app's installed copy by trying candidate paths in a fixed order and keeping
 * the first one that InstalledApp::read accepts for the bundle identifier. The workspace index is
 * fetched once per scan. All reads go through the shared bundle info cache, which is told to
 * forget its unread entries at the end.
 */
#include "KelvoApps/Model/InstalledCopyScan.h"

#include "Platform/BundleInfoCache.h"

#include <QDir>
#include <QHash>
#include <QStringList>
#include <QUrl>

namespace KelvoApps::InstalledCopyScan {
namespace {

QStringList candidates(const Wanted& wanted, const QHash<QString, QString>& index,
                       const QString& systemApplicationsFolder) {
    const QString bundleName = wanted.name + QStringLiteral(".app");
    QStringList candidates;
    // The path found last time goes first; it may repeat a later candidate, and that candidate is
    // then tried again.
    if (wanted.current)
        candidates.append(*wanted.current);
    candidates.append(QDir(systemApplicationsFolder).filePath(bundleName));
    candidates.append(QDir::home().filePath(QStringLiteral("Applications/") + bundleName));
    const auto located = index.constFind(wanted.bundleID);
    if (located != index.constEnd()) {
        const QString& path = *located;
        // A located copy inside a "dist" or ".build" folder, or under the temporary folder, is not
        // tried.
        if (!path.contains(QLatin1String("/dist/")) && !path.contains(QLatin1String("/.build/")) &&
            !path.startsWith(QDir::tempPath()))
            candidates.append(path);
    }
    return candidates;
}

} // namespace

// With thousands of bundles in the lookup folders a scan costs a stat() per bundle: bundles
// that did not change since the last scan are not read again.
std::vector<std::optional<InstalledApp>> find(const std::vector<Wanted>& wanted,
                                              const Platform::Workspace& workspace,
                                              const QString& systemApplicationsFolder) {
    Platform::BundleInfoCache& cache = Platform::BundleInfoCache::shared();
    const QHash<QString, QString> index = workspace.applicationIndex();
    std::vector<std::optional<InstalledApp>> found;
    found.reserve(wanted.size());
    for (const Wanted& each : wanted) {
        std::optional<InstalledApp> copy;
        for (const QString& candidate : candidates(each, index, systemApplicationsFolder)) {
            copy = InstalledApp::read(QUrl::fromLocalFile(candidate), each.bundleID, cache);
            // The loop stops at the first candidate that yields a copy. When none does, the app
            // gets nothing at its index, so found stays aligned with wanted.
            if (copy)
                break;
        }
        found.push_back(std::move(copy));
    }
    // This is called once, after every app was looked up, so the cache has seen all of the scan's
    // reads.
    cache.forgetUnread();
    return found;
}

} // namespace KelvoApps::InstalledCopyScan
