#include "SettingsStore.h"

#include "Platform/UserFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <array>
#include <system_error>

namespace Platform {

namespace {

// On disk each value is {"type": …, "value": …}; data is base64 and integers are decimal
// text, so that no value passes through a double.
constexpr auto typeKey = "type";
constexpr auto valueKey = "value";
constexpr std::array typeNames{"bool", "integer", "strings", "data"};

constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

} // namespace

SettingsStore::SettingsStore(QString path) : path_(std::move(path)) {
    load();
}

QString SettingsStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

std::optional<QVariant> SettingsStore::value(const QString& key, Type type) const {
    const auto found = entries_.constFind(key);
    if (found == entries_.cend() || found->type != type)
        return std::nullopt;
    return found->value;
}

std::optional<bool> SettingsStore::boolValue(const QString& key) const {
    const auto v = value(key, Type::boolean);
    return v ? std::optional(v->toBool()) : std::nullopt;
}

std::optional<qint64> SettingsStore::integerValue(const QString& key) const {
    const auto v = value(key, Type::integer);
    return v ? std::optional(v->toLongLong()) : std::nullopt;
}

std::optional<QStringList> SettingsStore::stringArrayValue(const QString& key) const {
    const auto v = value(key, Type::stringArray);
    return v ? std::optional(v->toStringList()) : std::nullopt;
}

std::optional<QByteArray> SettingsStore::dataValue(const QString& key) const {
    const auto v = value(key, Type::data);
    return v ? std::optional(v->toByteArray()) : std::nullopt;
}

void SettingsStore::setBool(const QString& key, bool v) {
    set(key, Type::boolean, v);
}
void SettingsStore::setInteger(const QString& key, qint64 v) {
    set(key, Type::integer, v);
}
void SettingsStore::setStringArray(const QString& key, const QStringList& v) {
    set(key, Type::stringArray, v);
}
void SettingsStore::setData(const QString& key, const QByteArray& v) {
    set(key, Type::data, v);
}

void SettingsStore::remove(const QString& key) {
    if (entries_.remove(key))
        save();
}

void SettingsStore::set(const QString& key, Type type, QVariant v) {
    entries_.insert(key, Entry{type, std::move(v)});
    save();
}

void SettingsStore::load() {
    const UserFile file = UserFile::read(path_, maximumFileSize);
    if (!file.wasRead())
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.content).object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject stored = it.value().toObject();
        const QString typeName = stored.value(QLatin1String(typeKey)).toString();
        const QJsonValue v = stored.value(QLatin1String(valueKey));
        if (typeName == QLatin1String(typeNames[0]) && v.isBool()) {
            entries_.insert(it.key(), Entry{Type::boolean, v.toBool()});
        } else if (typeName == QLatin1String(typeNames[1]) && v.isString()) {
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                entries_.insert(it.key(), Entry{Type::integer, n});
        } else if (typeName == QLatin1String(typeNames[2]) && v.isArray()) {
            QStringList strings;
            bool allStrings = true;
            for (const QJsonValue element : v.toArray()) {
                allStrings = allStrings && element.isString();
                strings.append(element.toString());
            }
            if (allStrings)
                entries_.insert(it.key(), Entry{Type::stringArray, strings});
        } else if (typeName == QLatin1String(typeNames[3]) && v.isString()) {
            const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                entries_.insert(it.key(), Entry{Type::data, *decoded});
        }
    }
}

void SettingsStore::save() const {
    QJsonObject root;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        QJsonValue v;
        switch (it->type) {
        case Type::boolean:
            v = it->value.toBool();
            break;
        case Type::integer:
            v = QString::number(it->value.toLongLong());
            break;
        case Type::stringArray:
            v = QJsonArray::fromStringList(it->value.toStringList());
            break;
        case Type::data:
            v = QString::fromLatin1(it->value.toByteArray().toBase64());
            break;
        }
        root.insert(it.key(),
                    QJsonObject{{QLatin1String(typeKey), QLatin1String(typeNames[size_t(it->type)])},
                                {QLatin1String(valueKey), v}});
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    try {
        UserFile::write(path_, QJsonDocument(root).toJson(QJsonDocument::Indented), S_IRUSR | S_IWUSR);
    } catch (const std::system_error&) {
        // Kept for this session; the file that is there stays as it is.
    }
}

} // namespace Platform
