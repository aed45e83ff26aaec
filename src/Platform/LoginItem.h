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

/// The hub's own login item: the user's XDG autostart entry that starts the running bundle.
std::shared_ptr<LoginItem> hubLoginItem();

} // namespace Platform
