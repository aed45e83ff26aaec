#pragma once
// The launch step that moves a hub still running under its former bundle name to the
// current one (HubBundleName) and restarts it from there.
//
// main() calls run() once, early, with the raw command-line arguments (without the program
// path, before QApplication removes its own), before the single-instance start and before any
// window exists:
//
//     if (LaunchMigration::run(arguments))
//         return 0; // the copy under the new name has started and takes over
//
// It needs no application object.

#include "AppsCore/HubBundleName.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace LaunchMigration {

/// The reopen operation of the launch: runs the hub's launcher ("kelvo-open", from the
/// bundle's own folder) as `kelvo-open -n <bundle>`, followed by "--args" and `arguments` when
/// there are any, and waits for it. True when it exits with status 0; false when it fails or
/// cannot be started.
HubBundleName::Reopen launcherReopen(QStringList arguments);

/// Whether another process than this one runs from `bundle`.
using RunsFrom = std::function<bool(const QString& bundle)>;

/// Migrates the running hub's bundle (Platform::MainBundle) with launcherReopen(arguments),
/// unless another process of the same bundle identifier runs from the same bundle (links
/// resolved): that copy's bundle is not moved from under it. True when this process should
/// now exit with status 0. Otherwise launching goes on, and an enabled login item is first
/// pointed at the running bundle again (a failure to rewrite it is left for the settings).
///
/// The processes are looked through only when the bundle would be renamed
/// (HubBundleName::canMigrate): every other launch, the one whose window shows, makes no pass.
bool run(const QStringList& arguments);

/// run() with `anotherCopyRunsFrom` in place of the pass over the processes.
bool run(const QStringList& arguments, const RunsFrom& anotherCopyRunsFrom);

} // namespace LaunchMigration
