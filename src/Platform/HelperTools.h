#pragma once
// The helper tools shipped inside the hub bundle beside its executable, run by absolute path.

#include <QString>

#include <optional>

namespace Platform::HelperTools {

/// Absolute path of the code-signature tool ("kelvo-codesign").
QString codesign();

/// Absolute path of the app launcher ("kelvo-open").
QString open();

/// The folder that holds the tools: by default the folder of the running executable, looked
/// up on every call so that it follows the hub's bundle when that is renamed.
QString directory();

/// Tests only: look for the tools in `path` (an empty optional restores the default).
void setDirectoryForTesting(std::optional<QString> path);

} // namespace Platform::HelperTools
