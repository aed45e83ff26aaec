/*
 * Three checks on the running bundle's path: a text test for a translocation segment, a read-only
 * volume query whose errors count as writable, and a writability test of the folder that holds the
 * bundle.
 */
#include "KelvoSelfUpdater/SelfLocation.h"

#include "Platform/FileSystem.h"

#include <QFileInfo>

namespace KelvoSelfUpdater::SelfLocation {

bool isTranslocated(const QString& bundle) {
    return bundle.contains(QLatin1String("/AppTranslocation/"));
}

bool isOnReadOnlyVolume(const QString& bundle) {
    try {
        return Platform::FileSystem::isReadOnlyVolume(bundle);
    } catch (const std::exception&) {
        return false;
    }
}

bool isFolderWritable(const QString& bundle) {
    return Platform::FileSystem::isWritable(QFileInfo(bundle).absolutePath());
}

} // namespace KelvoSelfUpdater::SelfLocation
