#pragma once
// The version of the running system, for the minimum-system test of app bundles.

#include <QString>

#include <compare>
#include <optional>

namespace Platform {

/// A system version: major, minor and patch, compared in that order.
struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    auto operator<=>(const SystemVersion&) const = default;

    /// The running system's version (or the one set for testing).
    static SystemVersion current();

    /// True when the running system is at least `required`.
    static bool isAtLeast(const SystemVersion& required);

    /// The leading dot-separated numbers of a kernel release text such as "6.1.0-18-amd64";
    /// missing numbers count as 0.
    static SystemVersion fromRelease(const QString& release);

    /// Tests only: pretend the running system has `version` (an empty optional restores it).
    static void setCurrentForTesting(std::optional<SystemVersion> version);
};

} // namespace Platform
