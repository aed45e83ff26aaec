#pragma once
// Which records the library shows for a section and a search text, and in which order.

#include <QHash>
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

/// The library's order: records with an update first, then by name as people order names;
/// equal names keep catalog order. Names never change, so they are ranked once, when the
/// order is made: comparing two records then costs no collation.
class Order {
public:
    Order() = default;
    /// Ranks the names of `catalog`, the records in catalog order.
    explicit Order(const QList<AppRecord*>& catalog);

    /// Whether `a` comes before `b`; both belong to the catalog the order was made from.
    bool before(const AppRecord& a, const AppRecord& b) const;
    /// The same with each record's hasUpdate already known.
    bool before(const AppRecord& a, bool aHasUpdate, const AppRecord& b, bool bHasUpdate) const;

private:
    QHash<const AppRecord*, qsizetype> rank_;
};

/// The records of `records` in `section` matching `search`, in `order`.
QList<AppRecord*> visible(const QList<AppRecord*>& records, const QString& section, const QString& search,
                          const Order& order);

} // namespace KelvoApps::LibraryFilter
