#pragma once
// A private Secret Service for tests that use the user's secret store.
//
// A test file that needs it calls usePrivateKeyring() once, at namespace scope:
//
//     static const bool privateKeyring = PrivateKeyring::use();
//
// Before the first test runs, the test process then runs itself again inside a session bus
// of its own (dbus-run-session) beside a fresh, unlocked gnome-keyring that lives in a
// temporary folder (tests/support/with-private-keyring.sh). So every test process has its
// own keyring, never touches the user's, and tests can run in parallel.

#include <QString>

#include <sys/types.h>

namespace PrivateKeyring {

/// Registers the re-run; returns true so it can initialise a static.
bool use();

/// Locks the default collection through the Secret Service's own Lock call, as the desktop
/// does when the screen locks. Returns false when the service refused.
bool lockDefaultCollection();

/// Unlocks the default collection again with the private keyring's password, through
/// gnome-keyring's own interface (the standard Unlock call would prompt). Returns false when
/// that failed.
bool unlockDefaultCollection();

/// How many items carry these "service" and "account" attributes, locked or not.
int itemCount(const QString& service, const QString& account);

/// Stops the keyring's daemon (SIGSTOP) while it lives: a real Secret Service that does not
/// answer yet, so every store call waits for it. Resumes it when destroyed.
class Pause {
public:
    Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
    ~Pause() { resume(); }

    /// The daemon was found and stopped.
    bool stopped() const { return daemon_ > 0; }
    /// Lets the daemon answer again; safe from any thread, once or more.
    void resume();

private:
    pid_t daemon_ = 0;
};

} // namespace PrivateKeyring
