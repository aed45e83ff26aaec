#pragma once
// The manifest of a bundle's tree, as CodeSignature seals it. Internal to CodeSignature.

#include "Platform/Descriptor.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform::CodeSignature {

/// The folder, relative to the bundle, that holds the manifest and the signature.
inline constexpr const char* signatureFolder = "Contents/_CodeSignature";
inline constexpr const char* manifestName = "CodeResources";
inline constexpr const char* signatureName = "CodeSignature";

/// The manifest text of the tree below the open bundle folder `bundleFolder`, leaving out
/// the signature folder. One header line, then one line per item in byte order of the
/// paths:
///
///   kelvo-code-resources 1
///   directory <path>
///   file <path> <sha256 hex> executable|plain
///   symlink <path> <target>
///
/// Paths and link targets are percent-encoded (every byte but letters, digits and
/// "-._~/+@,=:"). Throws Failure for a refused item or an unreadable tree.
std::string manifestOf(int bundleFolder);

/// The names in an open folder, without "." and "..". Throws Failure when it cannot be
/// listed; `path` is encoded, for the message.
std::vector<std::string> entryNames(int folder, const std::string& path);

/// Throws Failure for the setuid, setgid or sticky bit, or for a world-writable item other
/// than a link (a link's own mode means nothing). `path` is encoded, for the message.
void refuseUnsafeMode(const struct stat& status, const std::string& path);

/// The first line that differs between two manifests, for a short reason; empty when equal.
std::string firstDifference(const std::string& expected, const std::string& actual);

/// A percent-encoded path or target, decoded (for messages).
std::string decodedPath(const std::string& encoded);

} // namespace Platform::CodeSignature
