// The settings file: whatever the user's config folder holds, decoded as the hub decodes it.
// Input: the file's bytes.
// What is read survives the hub's next write unchanged, no value reads as two types, and a file
// that holds no JSON object is kept aside whole before that write.

#include "FuzzInput.h"
#include "Platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <optional>

namespace {

struct Reading {
    std::optional<bool> boolean;
    std::optional<qint64> integer;
    std::optional<QStringList> strings;
    std::optional<QByteArray> data;
    bool operator==(const Reading&) const = default;
};

Reading readingOf(const Platform::SettingsStore& store, const QString& key) {
    return {store.boolValue(key), store.integerValue(key), store.stringArrayValue(key), store.dataValue(key)};
}

const QString& settingsPath() {
    // In memory: every write of the store is flushed to its disk.
    static QTemporaryDir folder(QStringLiteral("/dev/shm/kelvo-settings-fuzz-XXXXXX"));
    static const QString path = folder.filePath(QStringLiteral("settings.json"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::bytes(data, size);
    const QString keptAside = settingsPath() + QStringLiteral(".invalid");
    QFile::remove(keptAside);
    {
        QSaveFile file(settingsPath());
        Fuzz::require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit());
    }
    QStringList keys = QJsonDocument::fromJson(bytes).object().keys();
    keys.append(QStringLiteral("automatic"));

    Platform::SettingsStore store(settingsPath());
    QList<Reading> before;
    for (const QString& key : keys) {
        const Reading reading = readingOf(store, key);
        const int types = reading.boolean.has_value() + reading.integer.has_value() +
                          reading.strings.has_value() + reading.data.has_value();
        Fuzz::require(types <= 1);
        before.append(reading);
    }

    const QString marker = QStringLiteral("\u0001written");
    store.setBool(marker, true);
    Fuzz::require(store.saved().result());
    const bool isObject = QJsonDocument::fromJson(bytes).isObject();
    QFile aside(keptAside);
    if (isObject || bytes.trimmed().isEmpty())
        Fuzz::require(!aside.exists());
    else
        Fuzz::require(aside.open(QIODevice::ReadOnly) && aside.readAll() == bytes);
    const Platform::SettingsStore reopened(settingsPath());
    for (qsizetype index = 0; index < keys.size(); ++index) {
        if (keys[index] != marker)
            Fuzz::require(readingOf(reopened, keys[index]) == before[index]);
    }
    Fuzz::require(reopened.boolValue(marker) == true);
    return 0;
}
