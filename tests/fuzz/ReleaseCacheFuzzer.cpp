// The release cache, read back from the settings file at start (a file in the user's
// folder, written by earlier versions or by hand). Input: the stored bytes.

#include "FuzzInput.h"
#include "KelvoApps/Model/ReleaseCache.h"

#include <QList>
#include <QPair>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entries = KelvoApps::ReleaseCache::decode(Fuzz::bytes(data, size));
    if (!entries)
        return 0;
    // A release must be the same after a trip through the cache: the model compares each
    // fetched release with the cached one to tell whether anything changed.
    QList<QPair<QString, Release>> list;
    for (auto it = entries->begin(); it != entries->end(); ++it)
        list.append({it.key(), it.value()});
    const auto again = KelvoApps::ReleaseCache::decode(KelvoApps::ReleaseCache::encode(list));
    Fuzz::require(again.has_value() && *again == *entries);
    return 0;
}
