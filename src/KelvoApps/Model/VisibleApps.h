#pragma once
// The library's visible records as a list model for the views, keyed by catalog id.

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppRecord;

namespace KelvoApps {

/// Rows follow a list of records that the owner recomputes through sync(), or re-places one
/// record at a time through place(). Rows are only inserted, removed or moved where
/// membership or order really changed, so views keep their selection, open menus and scroll
/// position. Main thread only.
class VisibleApps : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library model owns its visible list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    /// Stable role numbers.
    enum Role {
        RecordRole = Qt::UserRole + 1, ///< the AppRecord
        IdRole,                        ///< the catalog id
    };
    Q_ENUM(Role)

    /// What decides the rows. `before` must order `list`'s records as `list` does.
    struct Rules {
        /// The records to show now, in order.
        std::function<QList<AppRecord*>()> list;
        /// Whether a record is shown now.
        std::function<bool(const AppRecord&)> shows;
        /// Whether `a` is shown before `b` now.
        std::function<bool(const AppRecord&, const AppRecord&)> before;
    };

    explicit VisibleApps(Rules rules, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    /// The record in `row`, or null.
    Q_INVOKABLE AppRecord* at(int row) const;
    const QList<AppRecord*>& rows() const { return rows_; }

    /// Recomputes the list and applies the difference as removes, moves and inserts. While
    /// a Batch exists, the recomputation waits for the batch to end.
    void sync();
    /// Puts `record`, whose fields changed, where it belongs now, every other record being
    /// where it belongs: it is inserted, removed or moved (found by binary search), and no
    /// other row changes. While a Batch exists, a sync at its end takes its place.
    void place(AppRecord* record);
    /// A Batch exists.
    bool batching() const { return batchDepth_ > 0; }

    /// Holds syncs back while many records change at once (a scan); syncs once at the end
    /// when any was asked for.
    class Batch {
    public:
        explicit Batch(VisibleApps& list) : list_(list) { ++list_.batchDepth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        VisibleApps& list_;
    };

Q_SIGNALS:
    void countChanged();

private:
    void apply(const QList<AppRecord*>& target);
    /// The row `record` belongs at among the rows other than `own` (its own row, or -1).
    qsizetype rowFor(const AppRecord& record, qsizetype own) const;
    void insertRecord(qsizetype row, AppRecord* record);
    void removeRecord(qsizetype row);
    void moveRecord(qsizetype from, qsizetype to);

    Rules rules_;
    QList<AppRecord*> rows_;
    int batchDepth_ = 0;
    bool syncPending_ = false;
};

} // namespace KelvoApps
