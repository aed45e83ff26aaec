#pragma once
// What the hub reads from app bundles' Info.plist files, kept while the file is unchanged.

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

struct stat;

namespace Platform {

/// The Info.plist values that finding apps needs.
struct BundleInfo {
    /// CFBundleIdentifier, when it is a string.
    std::optional<QString> identifier;
    /// CFBundleShortVersionString, when it is a string.
    std::optional<QString> shortVersion;

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
};

/// Reads each bundle's Contents/Info.plist once and again only when the file changed: while
/// its device, inode, size, modification and change times (in nanoseconds) are the same, the
/// values read before are given. The identity and the values come from one opening of the
/// file. A file whose change time lies within two seconds of its reading is read again next
/// time: a file system's clock may not tick between two writes.
/// Safe from any thread.
class BundleInfoCache {
public:
    /// What tests replace.
    struct Seams {
        /// The wall clock, in nanoseconds since the epoch; the system's when empty.
        std::function<qint64()> wallClock;
        /// Called between taking an opened file's identity and reading it.
        std::function<void()> beforeReading;
    };

    explicit BundleInfoCache(Seams seams = {});

    /// Replaces the seams of a cache in use, such as the shared one; not while it reads.
    void setSeamsForTesting(Seams seams);

    /// The cache that every finder of apps in this process shares.
    static BundleInfoCache& shared();

    /// The Info.plist values of the bundle at `bundle`; nothing when the file is missing,
    /// not a regular file or not a readable property list whose root is a dictionary.
    std::optional<BundleInfo> read(const QString& bundle);

    /// The same for the bundle `name` inside a folder open as `folder`, at the path `bundle`:
    /// looking a file up from its folder is faster than from the root.
    std::optional<BundleInfo> read(const QString& bundle, int folder, const QByteArray& name);

    /// Drops every bundle not read since the previous call, so that bundles that are gone
    /// from the disk are not kept.
    void forgetUnread();

    /// How many bundles are kept.
    qsizetype size() const;

private:
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    struct Entry {
        FileIdentity identity;
        std::optional<BundleInfo> info;
        bool settled = false;
        bool read = true;
    };
    /// `infoPath` is the Info.plist's path from `folder` (a descriptor, or AT_FDCWD).
    std::optional<BundleInfo> lookUp(const QString& bundle, int folder, const QByteArray& infoPath);
    /// The entry kept for `bundle` while its file still has `identity` (which may hold
    /// nothing: a file that is no property list); marks it read.
    std::optional<std::optional<BundleInfo>> cached(const QString& bundle, const FileIdentity& identity);
    static FileIdentity identityOf(const struct ::stat& status);

    Seams seams_;
    mutable QMutex mutex_;
    QHash<QString, Entry> entries_;
};

} // namespace Platform
