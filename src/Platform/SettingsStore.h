#pragma once
// The user's settings: one file under the application's config folder that keeps Bool,
// Integer, string array and Data values apart. A value stored as one type reads as absent
// through the reader of another.
//
// The file is read once, when the store is made. Every change saves the whole file
// (UserFile::write: a new file, flushed and renamed into place) on a thread of the store's,
// never on the caller's: saves are written in the order asked, each one holds every change
// made before it, and a save that a newer one overtakes before it began is not written
// separately. saved() tells when the changes made so far are on the disk.
//
// What the user wrote is never destroyed. A file that cannot be read (no permission, larger
// than 64 MiB, not a regular file) is left as it is. A file that was read and holds no JSON
// object is kept aside as "<name>.invalid" (replacing an older one) before the first save. When
// nothing is written — the file could not be read, could not be kept aside, or its write is
// refused or fails — the settings still hold for the session, and the system log says so once.
//
// The readers and setters are for one thread, the one that made the store.

#include "Platform/SystemLog.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <memory>
#include <optional>

namespace Platform {

class SettingsStore {
public:
    /// The store kept at `path`, read now. `log` receives the store's one system-log line, on
    /// this thread or on the one that saves. Saves run on `saver` (at most one at a time,
    /// whatever its size), or when it is null on a thread of the store's own.
    explicit SettingsStore(QString path, SystemLogSink log = writeSystemLog,
                           std::shared_ptr<QThreadPool> saver = nullptr);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    /// Waits until every save asked for has ended.
    ~SettingsStore();
    /// The hub's store: "settings.json" under QStandardPaths::AppConfigLocation.
    static QString defaultPath();

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QStringList> stringArrayValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setStringArray(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    /// Finishes once every change made before this call has been saved: true when the file
    /// that holds it is on the disk (written, flushed, renamed into place and the rename
    /// flushed), false when it was not written (see above). Finished at once when nothing
    /// changed. It may be awaited, or waited for on any thread.
    QFuture<bool> saved() const;

    const QString& path() const { return path_; }

private:
    enum class Type { boolean, integer, stringArray, data };
    struct Entry {
        Type type;
        QVariant value;
    };
    using Entries = QHash<QString, Entry>;
    struct Saver;

    std::optional<QVariant> value(const QString& key, Type type) const;
    void set(const QString& key, Type type, QVariant value);
    void load();
    void save();
    static QByteArray encoded(const Entries& entries);

    QString path_;
    Entries entries_;
    std::shared_ptr<Saver> saver_;
    std::shared_ptr<QThreadPool> pool_;
    QFuture<bool> lastSave_;
};

} // namespace Platform
