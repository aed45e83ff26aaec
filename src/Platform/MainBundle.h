#pragma once
// The running application's own bundle: the nearest ".app" folder that holds this
// process's executable. Nothing is cached: every call looks again, so the answers follow the
// bundle when it is renamed or moved while the process runs.

#include <QString>

#include <optional>

namespace Platform::MainBundle {

/// Absolute path of the running app bundle; nothing when the executable is not inside one.
std::optional<QString> path();

/// CFBundleIdentifier of the running bundle, when it is a string.
std::optional<QString> identifier();

/// CFBundleShortVersionString of the running bundle, when it is a string.
std::optional<QString> shortVersion();

/// The running bundle's executable, Contents/MacOS/<CFBundleExecutable>, when the bundle
/// names a plain file name there; nothing otherwise.
std::optional<QString> executable();

/// Tests only: treat `bundlePath` as the running bundle (an empty optional restores the real one).
void setPathForTesting(std::optional<QString> bundlePath);

} // namespace Platform::MainBundle
