#pragma once
// Bringing a running app's window to the front, as the desktop's own switcher would.

#include <QtGlobal>

#include <vector>

namespace Platform::WindowActivation {

/// Asks the window manager to activate a top-level window that one of `processIdentifiers`
/// shows (the most recently mapped one when there are several). True once the request has
/// reached the window manager; false when no such window exists or the desktop offers no
/// way to ask (no window system this layer can talk to, or a manager that does not take such
/// requests). Waits for the display at most about a second in all. Safe from any thread.
bool activateWindowOf(const std::vector<qint64>& processIdentifiers);

} // namespace Platform::WindowActivation
