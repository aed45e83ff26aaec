/*
 * Checks for a window able to show the waiting sheet and passes sign-in URLs to the platform's
 * browser launcher.
 */
#include "Account/SignInBrowser.h"

#include "Platform/Browser.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace Account {

bool SystemSignInBrowser::hasWindow() const {
    // A focused window is enough; otherwise any visible top-level window counts.
    if (QGuiApplication::focusWindow())
        return true;
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWindow* window) { return window->isVisible(); });
}

bool SystemSignInBrowser::open(const QUrl& url) {
    return Platform::Browser::open(url);
}

} // namespace Account
