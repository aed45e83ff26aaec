#pragma once
// Whether the hub starts when the user logs in.

#include <memory>

namespace Platform {

class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    /// What the system reports now.
    virtual Status status() const = 0;
    /// Turns starting at login on. Throws std::system_error (its text for the user) on failure.
    virtual void registerItem() = 0;
    /// Turns starting at login off; succeeds when it is already off. Throws as above.
    virtual void unregisterItem() = 0;
};

/// The hub's own login item: the user's XDG autostart entry
/// "$XDG_CONFIG_HOME/autostart/labs.kelvo.apps.desktop" (~/.config when the variable is unset
/// or relative, read when this is called) whose Exec names the hub's launcher
/// (HubLauncher), pointed at the running bundle's executable whenever the entry is written.
/// Registering writes the entry atomically, creating the folder; it is enabled while present
/// and not "Hidden=true" (anything there that is not a regular file of at most 1 MiB counts
/// as absent); unregistering removes it. It never requires approval. Registering throws
/// EILSEQ, writing nothing, when the executable's path cannot be named in an entry
/// (DesktopEntry::requireNameable), and as HubLauncher::pointAt does.
std::shared_ptr<LoginItem> hubLoginItem();

/// Points an enabled hub login item at the running bundle again: the launcher follows the
/// bundle, and the entry is rewritten when its Exec names anything but the launcher (an
/// entry written by an earlier hub); changes nothing otherwise. Launch calls it
/// after the bundle-name migration. Throws std::system_error when the entry cannot be written.
void updateHubLoginItemLocation();

} // namespace Platform
