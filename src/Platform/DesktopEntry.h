#pragma once
// Pieces of freedesktop desktop entries (".desktop" files) that the hub writes and reads.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::DesktopEntry {

/// Throws std::system_error (EILSEQ) when `program` cannot be named in a desktop entry: it
/// holds U+FFFD, the mark of a file name that is not UTF-8 (the entry would name another
/// file), or a control character other than tab, line feed and carriage return, or DEL.
void requireNameable(const QString& program);

/// The Exec value that starts `program` (an absolute path) followed by `fieldCodes` (such as
/// "%u"; may be empty), written so that every desktop starts exactly that file:
/// - a path without '%', line breaks or tabs is written with a backslash before every ASCII
///   character other than letters, digits and "/._-+" (so a path of only those stands as it
///   is). GLib, KDE, a shell, dex (which keeps the backslash of an escape inside quotes) and
///   xdg-open's generic mode (which reads the line as `read` does, quotes and all) take each
///   escape alike. xdg-open's generic mode still starts no path that holds a blank or a
///   backslash, however written: it splits the program's path at blanks before it looks it
///   up, and reads backslashes twice, through `read` and through `echo`;
/// - a path with a line break or a tab is one argument in double quotes with '"', '`', '$'
///   and '\' escaped;
/// - a path that holds '%' is not the program itself: desktops look the program up before
///   they expand field codes, so no spelling of '%' names it both times. Such a path is given
///   to "/bin/sh -c 'exec "$0" "$@"'" as an argument in double quotes, where "%%" stands for '%'.
/// Each is then written as a string value (backslashes doubled, line feed, tab and carriage
/// return escaped).
/// Throws as requireNameable() does.
QString execValue(const QString& program, const QString& fieldCodes = {});

/// The raw value text of `key` in the "[Desktop Entry]" group of `entry`, as written after
/// the '=' (surrounding blanks removed); nothing when the group or the key is missing.
std::optional<QString> value(const QByteArray& entry, const QString& key);

} // namespace Platform::DesktopEntry
