#pragma once
// What the views count over the whole library, whatever the section and the search.

#include <QList>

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

    static LibraryCounts of(const QList<AppRecord*>& records);
    bool operator==(const LibraryCounts&) const = default;
};

} // namespace KelvoApps
