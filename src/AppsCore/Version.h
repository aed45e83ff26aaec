#pragma once
// Version numbers as release feeds and app bundles write them, and the two update rules.

#include <QStringView>

#include <array>
#include <compare>
#include <optional>

/// A version of one to four dot-separated decimal components, padded with zeros to four.
/// Ordered lexicographically over its components.
class Version {
public:
    using Parts = std::array<qint64, 4>;

    /// The version written in `text`, or nothing when the text is not a valid version:
    /// one to four non-empty pieces of ASCII digits separated by ".", each at most the
    /// largest signed 64-bit value. The text is not trimmed.
    static std::optional<Version> parse(QStringView text);

    /// The four components.
    const Parts& parts() const { return parts_; }
    /// The first component.
    qint64 major() const { return parts_[0]; }

    friend bool operator==(const Version&, const Version&) = default;
    friend std::strong_ordering operator<=>(const Version&, const Version&) = default;

    /// Whether `available` (a release's version) is newer than `installed` (the installed
    /// copy's version). False when either text is not a valid version.
    static bool isUpdate(QStringView available, QStringView installed);

    /// Whether `available` is newer than `installed` and has the same major component, so
    /// that it may be installed without asking. False when either text is not a valid version.
    static bool permitsAutomatic(QStringView available, QStringView installed);

private:
    explicit Version(const Parts& parts) : parts_(parts) {}

    Parts parts_{};
};
