#include "KelvoApps/Model/VisibleApps.h"

#include "KelvoApps/Model/AppRecord.h"

#include <QSet>

namespace KelvoApps {

VisibleApps::VisibleApps(std::function<QList<AppRecord*>()> compute, QObject* parent)
    : QAbstractListModel(parent), compute_(std::move(compute)) {}

VisibleApps::Batch::~Batch() {
    if (--list_.batchDepth_ == 0 && list_.syncPending_)
        list_.sync();
}

int VisibleApps::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant VisibleApps::data(const QModelIndex& index, int role) const {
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
    apply(compute_());
    if (count() != before)
        Q_EMIT countChanged();
}

void VisibleApps::apply(const QList<AppRecord*>& target) {
    const QSet<AppRecord*> wanted(target.begin(), target.end());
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
    for (int row = 0; row < target.size(); ++row) {
        AppRecord* record = target.at(row);
        if (row < count() && rows_.at(row) == record)
            continue;
        const auto from = rows_.indexOf(record, row);
        if (from >= 0) {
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
