/*
 * Filters listings: a listing passes only if it matches the optional platform and its name or
 * summary contains the trimmed query; visible() keeps the input order.
 */
#include "AppStore/AppStoreFilter.h"

#include "AppsCore/LocalizedText.h"

namespace KelvoApps {

bool AppStoreFilter::accepts(const AppStoreListing& listing) const {
    if (platform && !listing.platforms.contains(*platform))
        return false;
    // Trimmed here, so a search of only spaces behaves as an empty query.
    const QString q = query();
    return LocalizedText::contains(listing.name, q) || LocalizedText::contains(listing.summary, q);
}

QList<AppStoreListing> AppStoreFilter::visible(const QList<AppStoreListing>& listings) const {
    QList<AppStoreListing> shown;
    for (const AppStoreListing& listing : listings) {
        if (accepts(listing))
            shown.append(listing);
    }
    return shown;
}

} // namespace KelvoApps
