#pragma once
// Where the running application's own bundle lies, for the self-update paths.

#include <QString>

namespace KelvoSelfUpdater::SelfLocation {

/// The bundle runs from a translocated, read-only copy.
bool isTranslocated(const QString& bundle);

/// The bundle's volume is mounted read-only; a volume that cannot be asked counts as writable.
bool isOnReadOnlyVolume(const QString& bundle);

/// This user may create and remove entries in the folder that holds the bundle.
bool isFolderWritable(const QString& bundle);

} // namespace KelvoSelfUpdater::SelfLocation
