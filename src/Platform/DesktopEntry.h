#pragma once
// Pieces of freedesktop desktop entries (".desktop" files) that the hub writes and reads.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::DesktopEntry {

/// One Exec argument as the entry's value text holds it: in double quotes, with '"', '`',
/// '$' and '\' escaped by a backslash, then written as a string value (backslashes doubled,
/// control characters escaped, '%' as "%%" so that it is no field code).
QString execArgument(const QString& argument);

/// The raw value text of `key` in the "[Desktop Entry]" group of `entry`, as written after
/// the '=' (surrounding blanks removed); nothing when the group or the key is missing.
std::optional<QString> value(const QByteArray& entry, const QString& key);

} // namespace Platform::DesktopEntry
