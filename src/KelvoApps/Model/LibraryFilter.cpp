#include "KelvoApps/Model/LibraryFilter.h"

#include "AppsCore/LocalizedText.h"
#include "KelvoApps/Model/AppRecord.h"

#include <algorithm>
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
    return LocalizedText::contains(app.name + u' ' + app.category + u' ' + app.summary, search);
}

QList<AppRecord*> visible(const QList<AppRecord*>& records, const QString& section, const QString& search) {
    struct Entry {
        AppRecord* record;
        bool hasUpdate;
    };
    std::vector<Entry> kept;
    for (AppRecord* record : records) {
        if (inSection(*record, section) && matchesSearch(*record, search))
            kept.push_back({record, record->hasUpdate()});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.hasUpdate != b.hasUpdate)
            return a.hasUpdate;
        return LocalizedText::compare(a.record->app().name, b.record->app().name) < 0;
    });
    QList<AppRecord*> result;
    result.reserve(static_cast<qsizetype>(kept.size()));
    for (const Entry& entry : kept)
        result.append(entry.record);
    return result;
}

} // namespace KelvoApps::LibraryFilter
