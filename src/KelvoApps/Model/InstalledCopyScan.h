#pragma once
// Where each catalog app's installed copy is: the look-up of the installed-copy scan, made on
// any thread from what the main thread hands it.

#include "AppsCore/InstalledApp.h"
#include "Platform/Workspace.h"

#include <QString>

#include <optional>
#include <vector>

namespace KelvoApps::InstalledCopyScan {

/// What the scan needs of one record, taken on the main thread.
struct Wanted {
    QString bundleID;
    /// The catalog name, brand word included.
    QString name;
    /// Where the copy found last time is: tried first.
    std::optional<QString> current;
};

/// For each of `wanted`, in order, the copy at its first candidate that holds the app, else
/// nothing. The candidates: the copy found last time, `systemApplicationsFolder` and
/// ~/Applications (name + ".app"), then the workspace's location of the bundle identifier
/// unless it lies in a "dist" or ".build" folder or in the temporary folder. Bundles that did
/// not change since an earlier scan are not read again. Reads the file system only; safe on
/// any thread.
std::vector<std::optional<InstalledApp>> find(const std::vector<Wanted>& wanted,
                                              const Platform::Workspace& workspace,
                                              const QString& systemApplicationsFolder);

} // namespace KelvoApps::InstalledCopyScan
