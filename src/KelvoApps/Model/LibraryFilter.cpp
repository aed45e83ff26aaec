/*
 * Decides which catalog records the library shows and in what order. inSection and matchesSearch
 * are the filters. Order collates the names once, when it is built, and later compares records by
 * update flag and then by stored rank. visible filters the records, reads each one's hasUpdate
 * once, and sorts the survivors with the Order.
 */
#include "KelvoApps/Model/LibraryFilter.h"

#include "AppsCore/LocalizedText.h"
#include "KelvoApps/Model/AppRecord.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace KelvoApps::LibraryFilter {

bool inSection(const AppRecord& record, const QString& section) {
    return section == QLatin1String("All apps") ||
           (section == QLatin1String("Installed") && record.installed().has_value()) ||
           (section == QLatin1String("Updates") && record.hasUpdate()) || record.app().category == section;
}

bool matchesSearch(const AppRecord& record, const QString& search) {
    if (search.isEmpty())
        return true;
    const CatalogApp& app = record.app();
    // Because the fields are joined by spaces, a search can span two of them: with name "Notes"
    // and category "Office", the search "notes off" matches.
    return LocalizedText::contains(app.name + u' ' + app.category + u' ' + app.summary, search);
}

Order::Order(const QList<AppRecord*>& catalog) {
    // byName starts as the catalog indices 0..n-1. The stable sort keeps catalog order among equal
    // names. For catalog [Zed, Atlas], byName becomes [1, 0], so Atlas ranks 0 and Zed ranks 1.
    std::vector<qsizetype> byName(static_cast<std::size_t>(catalog.size()));
    std::iota(byName.begin(), byName.end(), 0);
    std::stable_sort(byName.begin(), byName.end(), [&catalog](qsizetype a, qsizetype b) {
        return LocalizedText::compare(catalog.at(a)->app().name, catalog.at(b)->app().name) < 0;
    });
    rank_.reserve(catalog.size());
    for (qsizetype rank = 0; rank < qsizetype(byName.size()); ++rank)
        rank_.insert(catalog.at(byName[std::size_t(rank)]), rank);
}

bool Order::before(const AppRecord& a, const AppRecord& b) const {
    return before(a, a.hasUpdate(), b, b.hasUpdate());
}

bool Order::before(const AppRecord& a, bool aHasUpdate, const AppRecord& b, bool bHasUpdate) const {
    // When exactly one record has an update, that record comes first.
    if (aHasUpdate != bHasUpdate)
        return aHasUpdate;
    return rank_.value(&a) < rank_.value(&b);
}

QList<AppRecord*> visible(const QList<AppRecord*>& records, const QString& section, const QString& search,
                          const Order& order) {
    struct Entry {
        AppRecord* record;
        bool hasUpdate;
    };
    // hasUpdate is read once per record here, so the comparator never calls it again during the
    // sort, and each record keeps one flag for the whole sort.
    std::vector<Entry> kept;
    for (AppRecord* record : records) {
        if (inSection(*record, section) && matchesSearch(*record, search))
            kept.push_back({record, record->hasUpdate()});
    }
    // Every record gets its own rank, so no two records tie and an unstable sort still gives one
    // fixed order.
    std::sort(kept.begin(), kept.end(), [&order](const Entry& a, const Entry& b) {
        return order.before(*a.record, a.hasUpdate, *b.record, b.hasUpdate);
    });
    QList<AppRecord*> result;
    result.reserve(static_cast<qsizetype>(kept.size()));
    for (const Entry& entry : kept)
        result.append(entry.record);
    return result;
}

} // namespace KelvoApps::LibraryFilter
