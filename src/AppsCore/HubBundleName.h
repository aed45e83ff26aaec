#pragma once
// The hub's bundle was formerly named "Kelvo Apps.app"; its current name is "Kelvo Hub.app".
// At launch a copy that still carries the former name moves itself to the current one and
// restarts from the new path.

#include "Platform/SystemLog.h"

#include <QString>

#include <functional>

namespace HubBundleName {

/// Starts the bundle at the given path as a new instance; true when it was started.
using Reopen = std::function<bool(const QString& bundle)>;

/// True when migrate() would try the rename: `bundle` carries the former name, is a real
/// folder outside "/AppTranslocation/", and nothing lies under the new name beside it yet.
bool canMigrate(const QString& bundle);

/// Renames `bundle` (the running hub's bundle) from "Kelvo Apps.app" to "Kelvo Hub.app" in
/// the same folder, never replacing anything there, then calls `reopen` with the new path,
/// synchronously. True only when the bundle now has the new name and `reopen` answered true:
/// the caller then ends this process with status 0.
///
/// False, with nothing changed, for any other name (compared exactly), a path inside
/// "/AppTranslocation/", anything but a real folder (a link, a file, nothing), or a rename
/// that fails (the new name is taken). When `reopen` answers false the former name is put
/// back; if even that fails, the bundle keeps the new name and `log` gets the one line
/// "Kelvo Hub was renamed, but the system could not reopen it or restore its previous name.".
bool migrate(const QString& bundle, const Reopen& reopen,
             const Platform::SystemLogSink& log = Platform::writeSystemLog);

} // namespace HubBundleName
