/*
 * Keeps the rows of the views' list model in step with the Rules. sync recomputes the whole list,
 * and apply turns the difference into removes, moves and inserts. place re-seats one record at the
 * row that rowFor finds by binary search over the other rows. While a Batch exists, both sync and
 * place only set syncPending_.
 */
#include "KelvoApps/Model/VisibleApps.h"

#include "KelvoApps/Model/AppRecord.h"

#include <QSet>

namespace KelvoApps {

VisibleApps::VisibleApps(Rules rules, QObject* parent)
    : QAbstractListModel(parent), rules_(std::move(rules)) {}

VisibleApps::Batch::~Batch() {
    // Only the outermost Batch releases the hold. Any sync or place asked for during the batch
    // becomes this one full sync.
    if (--list_.batchDepth_ == 0 && list_.syncPending_)
        list_.sync();
}

int VisibleApps::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant VisibleApps::data(const QModelIndex& index, int role) const {
    // Invalid indexes and child indexes get an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    AppRecord* record = rows_.at(index.row());
    switch (role) {
    case RecordRole:
        return QVariant::fromValue(record);
    case IdRole:
        return record->id();
    case Qt::DisplayRole:
        return record->app().name;
    default:
        return {};
    }
}

QHash<int, QByteArray> VisibleApps::roleNames() const {
    return {{RecordRole, "record"}, {IdRole, "appId"}, {Qt::DisplayRole, "display"}};
}

AppRecord* VisibleApps::at(int row) const {
    return row >= 0 && row < count() ? rows_.at(row) : nullptr;
}

void VisibleApps::sync() {
    if (batchDepth_ > 0) {
        syncPending_ = true;
        return;
    }
    syncPending_ = false;
    const int before = count();
    apply(rules_.list());
    // countChanged fires once, after all row changes, and only when the size differs. A sync that
    // only reorders rows does not emit it.
    if (count() != before)
        Q_EMIT countChanged();
}

// A feed's answer changes one record: re-sorting the whole list for it made a release check
// cost O(N² log N) collations.
void VisibleApps::place(AppRecord* record) {
    if (batchDepth_ > 0) {
        syncPending_ = true;
        return;
    }
    // from is -1 when the record is not in the list yet.
    const qsizetype from = rows_.indexOf(record);
    if (!rules_.shows(*record)) {
        if (from >= 0)
            removeRecord(from);
        return;
    }
    const qsizetype to = rowFor(*record, from);
    if (from < 0)
        insertRecord(to, record);
    else if (to != from)
        moveRecord(from, to);
}

qsizetype VisibleApps::rowFor(const AppRecord& record, qsizetype own) const {
    const auto other = [&](qsizetype index) {
        // This maps a position in the list without own onto rows_. For example, with own = 2,
        // position 2 reads row 3.
        return rows_.at(own >= 0 && index >= own ? index + 1 : index);
    };
    qsizetype low = 0;
    // When the record is already listed, it is left out of the search, so one row fewer is
    // searched.
    qsizetype high = count() - (own >= 0 ? 1 : 0);
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        // The search finds the first row the record must go before. For rows [A, C] and record B:
        // middle 1 gives before(B, C) true, so high = 1; middle 0 gives before(B, A) false, so low
        // = 1. B goes to row 1.
        if (rules_.before(record, *other(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void VisibleApps::insertRecord(qsizetype row, AppRecord* record) {
    beginInsertRows({}, int(row), int(row));
    rows_.insert(row, record);
    endInsertRows();
    Q_EMIT countChanged();
}

void VisibleApps::removeRecord(qsizetype row) {
    beginRemoveRows({}, int(row), int(row));
    rows_.remove(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

// `to` is the record's row once moved; Qt names the row it goes before in the list as it is.
void VisibleApps::moveRecord(qsizetype from, qsizetype to) {
    // For example, moving from row 1 to row 3 passes destination 4, and moving from 3 to 1 passes
    // 1.
    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    rows_.move(from, to);
    endMoveRows();
}

void VisibleApps::apply(const QList<AppRecord*>& target) {
    const QSet<AppRecord*> wanted(target.begin(), target.end());
    // Rows are removed from the bottom up, one contiguous unwanted run at a time. Setting row =
    // first lets the loop continue above that run.
    for (int row = count() - 1; row >= 0; --row) {
        if (wanted.contains(rows_.at(row)))
            continue;
        int first = row;
        while (first > 0 && !wanted.contains(rows_.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        rows_.remove(first, row - first + 1);
        endRemoveRows();
        row = first;
    }
    // After the removals, rows_ holds only wanted records. Each target row is either already
    // right, pulled up from a later row, or inserted. The search starts at row because earlier
    // rows are already settled.
    for (int row = 0; row < target.size(); ++row) {
        AppRecord* record = target.at(row);
        if (row < count() && rows_.at(row) == record)
            continue;
        const auto from = rows_.indexOf(record, row);
        if (from >= 0) {
            // from is always greater than row here, so Qt's destination is row itself and needs no
            // +1.
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, row);
            rows_.move(from, row);
            endMoveRows();
        } else {
            beginInsertRows({}, row, row);
            rows_.insert(row, record);
            endInsertRows();
        }
    }
}

} // namespace KelvoApps
