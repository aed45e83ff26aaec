#pragma once
// The user's settings: one file under the application's config folder, written atomically,
// that keeps Bool, Integer, string array and Data values apart. A value stored as one type
// reads as absent through the reader of another.
//
// Main thread only. Every write saves the whole file at once (temporary file and rename); a
// file that cannot be read or parsed reads as empty, and the next write replaces it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace Platform {

class SettingsStore {
public:
    /// The store kept at `path`.
    explicit SettingsStore(QString path);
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

    const QString& path() const { return path_; }

private:
    enum class Type { boolean, integer, stringArray, data };
    struct Entry {
        Type type;
        QVariant value;
    };

    std::optional<QVariant> value(const QString& key, Type type) const;
    void set(const QString& key, Type type, QVariant value);
    void load();
    void save() const;

    QString path_;
    QHash<QString, Entry> entries_;
};

} // namespace Platform
