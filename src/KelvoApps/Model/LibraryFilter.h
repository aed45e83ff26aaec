#pragma once
// Which records the library shows for a section and a search text, and in which order.

#include <QList>
#include <QString>

class AppRecord;

namespace KelvoApps::LibraryFilter {

/// Whether `record` belongs to `section`: "All apps", "Installed" (a copy is installed),
/// "Updates" (hasUpdate), and every section also lists the records of the category with
/// exactly that name.
bool inSection(const AppRecord& record, const QString& section);

/// Whether the record's name, category and summary, joined by single spaces, contain
/// `search` (case and diacritics ignored). An empty search matches everything.
bool matchesSearch(const AppRecord& record, const QString& search);

/// The records of `records` in `section` matching `search`: those with an update first,
/// then by name as people order names; ties keep catalog order.
QList<AppRecord*> visible(const QList<AppRecord*>& records, const QString& section, const QString& search);

} // namespace KelvoApps::LibraryFilter
