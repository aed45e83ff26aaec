#pragma once
// Registers the hub as the user's handler of its URL scheme, so that the browser's sign-in
// callback ("kelvoapps://account?…") starts the hub with that URL; and tells whether any
// application handles a scheme.

#include <QString>

namespace Platform::UrlSchemeHandler {

/// Makes "<applications folder>/<desktopFileName>" declare `executable` (an absolute path; the
/// hub registers its launcher, HubLauncher) as the handler of x-scheme-handler/<scheme>, and
/// names it the default handler in the user's mimeapps.list. A file is replaced atomically,
/// and only when its content would change. `applicationsFolder` and `mimeAppsList` default
/// to the user's XDG locations. Throws std::system_error: EILSEQ, with nothing written, when
/// the path cannot be named in a desktop entry (DesktopEntry::execValue); the reading error,
/// with nothing written, when the list is there but cannot be read (EINVAL: not a regular
/// file; EFBIG: too large; EACCES…); the error of UserFile::write when a file cannot be
/// written (EPERM: a folder on the way, or the file, is another user's).
void registerHandler(const QString& scheme, const QString& executable, const QString& desktopFileName,
                     const QString& applicationsFolder = {}, const QString& mimeAppsList = {});

/// Whether the desktop has a default application for links of `scheme`
/// (x-scheme-handler/<scheme>), as the desktop's own link opening would find it: the XDG
/// applications folders and mimeapps.list files.
bool hasHandler(const QString& scheme);

/// The Exec value that runs `executable` with the URL as its one argument
/// (DesktopEntry::execValue; throws as it does).
QString execLine(const QString& executable);

} // namespace Platform::UrlSchemeHandler
