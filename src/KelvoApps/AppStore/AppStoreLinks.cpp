/*
 * Opens a listing's store pages through a caller-supplied opener, opens links with the desktop,
 * and copies a listing's web address.
 */
#include "AppStore/AppStoreLinks.h"

#include "Platform/Browser.h"
#include "Platform/UrlSchemeHandler.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace KelvoApps::AppStoreLinks {

bool openStorePage(const AppStoreListing& listing, const Opener& open) {
    // The Mac link is tried only for Mac listings; if the opener rejects it, the web page is tried
    // next.
    if (listing.platforms.contains(AppStoreListing::Platform::mac) && open(listing.macURL()))
        return true;
    return open(listing.webURL());
}

bool openWithDesktop(const QUrl& url) {
    const QString scheme = url.scheme();
    // Web links skip the handler check and go to the browser.
    if (scheme == u"https" || scheme == u"http")
        return Platform::Browser::open(url);
    // The desktop's opener starts without telling whether anything handles the link, so ask first.
    return Platform::UrlSchemeHandler::hasHandler(scheme) && QDesktopServices::openUrl(url);
}

bool copyWebLink(const AppStoreListing& listing) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QString link = listing.webURL().toString(QUrl::FullyEncoded);
    clipboard->clear();
    clipboard->setText(link);
    // Read back, so a clipboard that did not take the text reports failure.
    return clipboard->text() == link;
}

} // namespace KelvoApps::AppStoreLinks
