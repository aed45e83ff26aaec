#pragma once
// The App Store screen's links: opening a listing's store page, and copying its address.

#include "AppsCore/AppStoreListing.h"

#include <QUrl>

#include <functional>

namespace KelvoApps::AppStoreLinks {

/// Opens a link; true when an application accepted it.
using Opener = std::function<bool(const QUrl&)>;

/// "View in App Store": for an app with a Mac version, the Mac App Store link, and the web
/// page when that link is not accepted; for any other app, the web page. Whether a link was
/// accepted.
bool openStorePage(const AppStoreListing& listing, const Opener& open);

/// The desktop's way of opening a link: web pages in the default browser; a link of another
/// scheme only when an application is registered for that scheme (no Linux application
/// handles "macappstore" unless the user installed one), otherwise it is not accepted.
bool openWithDesktop(const QUrl& url);

/// Clears the clipboard and puts the listing's web address on it as plain text. Whether the
/// clipboard then holds that text.
bool copyWebLink(const AppStoreListing& listing);

} // namespace KelvoApps::AppStoreLinks
