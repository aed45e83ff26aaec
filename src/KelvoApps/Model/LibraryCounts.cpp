#include "KelvoApps/Model/LibraryCounts.h"

#include "KelvoApps/Model/AppRecord.h"

namespace KelvoApps {

LibraryCounts LibraryCounts::of(const QList<AppRecord*>& records) {
    LibraryCounts counts;
    for (const AppRecord* record : records) {
        const bool installed = record->installed().has_value();
        const bool checkFailed = record->releaseError().has_value();
        counts.installed += installed;
        counts.updates += record->hasUpdate();
        counts.anyMinorUpdate = counts.anyMinorUpdate || (record->hasUpdate() && !record->majorUpdate());
        counts.failedChecks += installed && checkFailed;
        counts.anyCheckFailed = counts.anyCheckFailed || checkFailed;
    }
    return counts;
}

} // namespace KelvoApps
