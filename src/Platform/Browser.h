#pragma once
// The user's default web browser.

#include <QUrl>

namespace Platform::Browser {

/// Opens `url` in the default browser. False when no browser could be started.
bool open(const QUrl& url);

} // namespace Platform::Browser
