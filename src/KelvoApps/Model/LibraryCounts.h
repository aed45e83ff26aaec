#pragma once
// What the views count over the whole library, whatever the section and the search.

#include <QHash>

class AppRecord;

namespace KelvoApps {

struct LibraryCounts {
    /// Records with an installed copy, App Store copies included.
    int installed = 0;
    /// Records with an update.
    int updates = 0;
    /// Some update stays within its installed major version ("Update all" has work).
    bool anyMinorUpdate = false;
    /// Installed records whose last release check failed.
    int failedChecks = 0;
    /// Some record, installed or not, has a release error.
    bool anyCheckFailed = false;

    bool operator==(const LibraryCounts&) const = default;
};

/// The counts kept one record at a time: each record's share is remembered, so taking a
/// changed record again costs the same however large the library is.
class LibraryTally {
public:
    /// Counts `record` as it is now, in place of its earlier share.
    void take(const AppRecord& record);
    LibraryCounts counts() const;

private:
    struct Share {
        bool installed = false;
        bool update = false;
        bool minorUpdate = false;
        bool failedCheck = false;
        bool checkFailed = false;
    };
    static Share of(const AppRecord& record);
    void add(const Share& share, int sign);

    QHash<const AppRecord*, Share> shares_;
    int installed_ = 0;
    int updates_ = 0;
    int minorUpdates_ = 0;
    int failedChecks_ = 0;
    int checkFailures_ = 0;
};

} // namespace KelvoApps
