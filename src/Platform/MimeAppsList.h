#pragma once
// The user's mimeapps.list, where desktops look up the default application of a type.

#include <QByteArray>

namespace Platform::MimeAppsList {

/// `list` with `desktopFileName` as the one default of `mimeType`: the first
/// "[Default Applications]" group holds "<mimeType>=<desktopFileName>;" (in place of an earlier
/// line for that type, else first in the group; the group is added at the end when missing),
/// and no other line of a defaults group names that type. Lines are read as GLib reads them,
/// so a header GLib takes for the defaults group (such as one with bytes after its ']' that it
/// skips) is one. Every other line is kept byte for byte, whatever its encoding; the result
/// ends with one line feed.
QByteArray withDefault(const QByteArray& list, const QByteArray& mimeType, const QByteArray& desktopFileName);

} // namespace Platform::MimeAppsList
