#pragma once
// The user's default web browser.

#include <QUrl>

namespace Platform::Browser {

/// Opens `url` (an absolute URL) through the desktop's opener, xdg-open. False when it
/// could not be started. Nothing is printed: the address may carry a secret (a sign-in
/// state), so neither this process nor the opener writes it to any output.
bool open(const QUrl& url);

} // namespace Platform::Browser
