#pragma once
// Where a browser sign-in happens: the window that shows "waiting for the browser" while
// the user signs in, and the browser that shows the maker's sign-in page.

#include <QUrl>

namespace Account {

class SignInBrowser {
public:
    virtual ~SignInBrowser() = default;
    /// True when the hub has a window to show the waiting sheet in.
    virtual bool hasWindow() const = 0;
    /// Opens `url` in the browser; false when it could not be opened.
    virtual bool open(const QUrl& url) = 0;
};

/// The hub's focused or first visible window, and the user's default browser.
class SystemSignInBrowser : public SignInBrowser {
public:
    bool hasWindow() const override;
    bool open(const QUrl& url) override;
};

} // namespace Account
