/*
 * Moves the running hub's bundle from its former name to its current name in the same folder.
 * Paths are first stripped of trailing slashes. lstat is used, so links are examined themselves
 * rather than followed. migrate re-checks canMigrate, renames without replacing, asks `reopen` to
 * start the new path, and otherwise renames back, logging only when that also fails.
 */
#include "AppsCore/HubBundleName.h"

#include "Platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace HubBundleName {
namespace {

const QString formerName = QStringLiteral("Kelvo Apps.app");
const QString currentName = QStringLiteral("Kelvo Hub.app");

QString withoutTrailingSlashes(QString path) {
    // "/Applications/Kelvo Apps.app/" becomes "/Applications/Kelvo Apps.app"; a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

/// A folder itself, not a link to one.
bool isRealFolder(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

/// Something lies at `path`, a dangling link included.
bool exists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Any exception from the platform rename, such as a taken target, becomes false.
bool rename(const QString& from, const QString& to) {
    try {
        Platform::FileSystem::renameNoReplace(from, to);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString renamed(const QString& former) {
    // "/Applications/Kelvo Apps.app" gives the sibling "/Applications/Kelvo Hub.app".
    return QFileInfo(former).path() + u'/' + currentName;
}

} // namespace

bool canMigrate(const QString& bundle) {
    const QString former = withoutTrailingSlashes(bundle);
    return QFileInfo(former).fileName() == formerName &&
           !former.contains(QLatin1String("/AppTranslocation/")) && isRealFolder(former) &&
           !exists(renamed(former));
}

bool migrate(const QString& bundle, const Reopen& reopen, const Platform::SystemLogSink& log) {
    const QString former = withoutTrailingSlashes(bundle);
    if (!canMigrate(former))
        return false;
    const QString target = renamed(former);
    if (!rename(former, target))
        return false;
    // The caller then ends this process.
    if (reopen(target))
        return true;
    // Restores the former name so a later launch can try again.
    if (!rename(target, former))
        log(QStringLiteral(
            "Kelvo Hub was renamed, but the system could not reopen it or restore its previous name."));
    return false;
}

} // namespace HubBundleName
