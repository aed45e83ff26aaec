/*
 * Keeps the library totals current by remembering each record's last share. take() subtracts the
 * record's previous share and adds its fresh one, so taking an unchanged record again changes
 * nothing, and a record not seen before starts from a default Share.
 */
#include "KelvoApps/Model/LibraryCounts.h"

#include "KelvoApps/Model/AppRecord.h"

namespace KelvoApps {

void LibraryTally::take(const AppRecord& record) {
    Share& share = shares_[&record];
    add(share, -1);
    share = of(record);
    add(share, +1);
}

LibraryCounts LibraryTally::counts() const {
    // Minor updates and check failures are reported only as whether any exist.
    return {installed_, updates_, minorUpdates_ > 0, failedChecks_, checkFailures_ > 0};
}

LibraryTally::Share LibraryTally::of(const AppRecord& record) {
    const bool installed = record.installed().has_value();
    const bool update = record.hasUpdate();
    const bool checkFailed = record.releaseError().has_value();
    // failedCheck counts only installed apps with a fetch error, while checkFailed counts every
    // such record; an uninstalled app whose fetch failed adds only to checkFailures_.
    return {installed, update, update && !record.majorUpdate(), installed && checkFailed, checkFailed};
}

void LibraryTally::add(const Share& share, int sign) {
    installed_ += sign * share.installed;
    updates_ += sign * share.update;
    minorUpdates_ += sign * share.minorUpdate;
    failedChecks_ += sign * share.failedCheck;
    checkFailures_ += sign * share.checkFailed;
}

} // namespace KelvoApps
