/*
 * Keeps all listings, the current filter and the visible rows; each filter or search change
 * recomputes the target rows and edits rows_ in place through showRows().
 */
#include "AppStore/AppStoreListModel.h"

#include <KelvoBuildConfig.h>

#include <QSet>

namespace KelvoApps {
namespace {

QStringList titlesOf(const QList<AppStoreListing::Platform>& platforms) {
    QStringList titles;
    for (const AppStoreListing::Platform platform : platforms)
        titles.append(AppStoreListing::title(platform));
    return titles;
}

// Searches from `from` onwards and returns -1 when absent; showRows() uses `from` to skip rows
// already in place.
qsizetype indexOfID(const QList<AppStoreListing>& listings, qint64 id, qsizetype from) {
    for (qsizetype i = from; i < listings.size(); ++i) {
        if (listings[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

AppStoreListModel::AppStoreListModel(AppStoreCatalog::Listings listings, AppStoreLinks::Opener open,
                                     QObject* parent)
    : QAbstractListModel(parent), listings_(std::move(listings)), open_(std::move(open)) {
    // Unreadable listings become an empty list, so the model simply has no rows.
    rows_ = filter_.visible(listings_.value_or(QList<AppStoreListing>()));
}

int AppStoreListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AppStoreListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AppStoreListing& listing = rows_[index.row()];
    switch (role) {
    case ListingIDRole:
        // Sent as text because a JavaScript number cannot hold every 64-bit id.
        return QString::number(listing.id);
    case Qt::DisplayRole:
    case NameRole:
        return listing.name;
    case SummaryRole:
        return listing.summary;
    case PlatformTitlesRole:
        return titlesOf(listing.platforms);
    case HasMobileVersionRole:
        return listing.hasMobileVersion();
    case WebURLRole:
        return listing.webURL().toString(QUrl::FullyEncoded);
    default:
        return {};
    }
}

QHash<int, QByteArray> AppStoreListModel::roleNames() const {
    return {
        {ListingIDRole, "listingID"},
        {NameRole, "name"},
        {SummaryRole, "summary"},
        {PlatformTitlesRole, "platformTitles"},
        {HasMobileVersionRole, "hasMobileVersion"},
        {WebURLRole, "webURL"},
    };
}

QStringList AppStoreListModel::platformTitles() const {
    // "All" occupies index 0, so platform titles start at 1.
    QStringList titles{QStringLiteral("All")};
    for (const AppStoreListing::Platform platform : AppStoreListing::allCases)
        titles.append(AppStoreListing::title(platform));
    return titles;
}

int AppStoreListModel::platformIndex() const {
    if (!filter_.platform)
        return 0;
    const auto& cases = AppStoreListing::allCases;
    // Offset by one for "All": with platforms [mac, iOS], mac gives 1 and iOS gives 2.
    return int(std::find(cases.begin(), cases.end(), *filter_.platform) - cases.begin()) + 1;
}

void AppStoreListModel::setPlatformIndex(int index) {
    // Accepts 0 to allCases.size() inclusive because of the "All" slot; an unchanged index emits
    // nothing.
    if (index < 0 || index > int(AppStoreListing::allCases.size()) || index == platformIndex())
        return;
    filter_.platform = index == 0 ? std::nullopt : std::optional(AppStoreListing::allCases[index - 1]);
    applyFilter();
    Q_EMIT platformIndexChanged();
}

void AppStoreListModel::setSearch(const QString& search) {
    if (search == filter_.search)
        return;
    filter_.search = search;
    applyFilter();
    Q_EMIT searchChanged();
}

QUrl AppStoreListModel::developerPage() const {
    return QUrl(QString::fromUtf8(KelvoBuildConfig::appStoreDeveloperPage));
}

void AppStoreListModel::resetFilters() {
    // Each setter filters and signals on its own, so a reset may emit two changes.
    setSearch(QString());
    setPlatformIndex(0);
}

bool AppStoreListModel::openStorePage(const QString& listingID) const {
    const auto found = listing(listingID);
    return found && AppStoreLinks::openStorePage(*found, open_);
}

bool AppStoreListModel::openDeveloperPage() const {
    return open_(developerPage());
}

bool AppStoreListModel::copyLink(const QString& listingID) const {
    const auto found = listing(listingID);
    return found && AppStoreLinks::copyWebLink(*found);
}

QVariant AppStoreListModel::qrCode(const QString& listingID) const {
    const auto found = listing(listingID);
    const auto code = found ? found->qrCode() : std::nullopt;
    // A null variant lets QML test for a missing code.
    return code ? QVariant(*code) : QVariant::fromValue(nullptr);
}

std::optional<AppStoreListing> AppStoreListModel::listing(const QString& listingID) const {
    bool ok = false;
    const qint64 id = listingID.toLongLong(&ok);
    // A non-numeric id or unreadable listings both give nothing.
    if (!ok || !listings_)
        return std::nullopt;
    // Searches every listing, not only the visible rows.
    const qsizetype index = indexOfID(*listings_, id, 0);
    return index < 0 ? std::nullopt : std::optional((*listings_)[index]);
}

void AppStoreListModel::applyFilter() {
    const qsizetype before = rows_.size();
    showRows(filter_.visible(listings_.value_or(QList<AppStoreListing>())));
    // Emitted only when the size changed; a filter that swaps rows but keeps the count emits
    // nothing.
    if (rows_.size() != before)
        Q_EMIT countChanged();
}

// Brings the rows to `target` one row at a time, so that views keep their items and scroll
// position: rows that leave are removed, then each target position is matched by keeping,
// moving or inserting a row. A listing never changes under its id, so kept rows keep their data.
void AppStoreListModel::showRows(const QList<AppStoreListing>& target) {
    // Ids of the rows that stay visible.
    QSet<qint64> kept;
    for (const AppStoreListing& listing : target)
        kept.insert(listing.id);
    // Walks backwards so removing a row does not shift the rows still to be visited.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (kept.contains(rows_[i].id))
            continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    // Example: rows [A,B,C] and target [B,D,C]: A is removed, leaving [B,C]; B matches at 0; D is
    // not found from 1 and is inserted, giving [B,D,C]; C matches at 2.
    for (qsizetype i = 0; i < target.size(); ++i) {
        // Rows before i already match the target, so the search starts at i.
        const qsizetype found = indexOfID(rows_, target[i].id, i);
        if (found < 0) {
            beginInsertRows({}, int(i), int(i));
            rows_.insert(i, target[i]);
            endInsertRows();
            continue;
        }
        if (found != i) {
            // The found index is never below i, so the row always moves up to position i.
            beginMoveRows({}, int(found), int(found), {}, int(i));
            rows_.move(found, i);
            endMoveRows();
        }
    }
}

} // namespace KelvoApps
