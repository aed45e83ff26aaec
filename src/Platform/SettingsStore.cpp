/*
 * Keeps typed settings in memory and mirrors them to one JSON file. load parses the file once, in
 * the constructor, into entries_, dropping entries whose type name and JSON value disagree; the
 * setters and remove change entries_ and then call save. save copies the whole map into the shared
 * Saver's pending slot and queues saveLatest on the pool, where savingMutex serialises writes and
 * each run takes only the newest copy. The Saver also carries two decisions load makes before any
 * save: leave the file alone, or keep its content aside.
 */
#include "SettingsStore.h"

#include "Platform/UserFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

// On disk each value is {"type": …, "value": …}; data is base64 and integers are decimal
// text, so that no value passes through a double.
constexpr auto typeKey = "type";
constexpr auto valueKey = "value";
// Indexed by Type's numeric value, so the order must stay boolean, integer, strings, data.
constexpr std::array typeNames{"bool", "integer", "strings", "data"};

constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

const QString sessionOnly = QStringLiteral("Changes to the settings hold until Kelvo Hub quits.");

// Why UserFile could not read a file, in words.
QString readingError(int error) {
    if (error == EINVAL)
        return QStringLiteral("not a regular file");
    if (error == EFBIG)
        return QStringLiteral("larger than %1 MiB").arg(maximumFileSize / (1024 * 1024));
    // Any other code gets the system's message; EFBIG reads "larger than 64 MiB", since 67108864 /
    // 1048576 is 64.
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

// What the saving thread shares with the store.
struct SettingsStore::Saver {
    QString path;
    SystemLogSink log;
    // Shared by the constructing thread (load) and the saving threads, so only the first logOnce
    // call across all of them writes a line.
    std::atomic<bool> logged = false;

    std::mutex pendingMutex;
    // The newest settings not yet taken by a save.
    std::optional<Entries> pending;

    // Held for a whole save: saves happen one at a time, in order.
    std::mutex savingMutex;
    // The file could not be read, or kept aside: it is never written.
    bool leaveAlone = false;
    // The content of a file that holds no JSON object, kept aside before the first save.
    std::optional<QByteArray> keepAside;
    // The result a save reports when an earlier one already took its changes.
    bool lastOutcome = true;

    void logOnce(const QString& line) {
        if (!logged.exchange(true))
            log(line + u' ' + sessionOnly);
    }

    bool saveLatest() {
        const std::lock_guard saving(savingMutex);
        std::optional<Entries> latest;
        {
            const std::lock_guard lock(pendingMutex);
            // Empties pending so that an overtaken save coming after finds nothing to write.
            latest = std::exchange(pending, std::nullopt);
        }
        // Taken by an earlier save, which wrote this change too.
        if (latest)
            lastOutcome = write(*latest);
        return lastOutcome;
    }

    bool write(const Entries& entries) {
        if (leaveAlone)
            return false;
        try {
            if (keepAside) {
                // Written first, so a failure here leaves the original file untouched and
                // keepAside still set.
                UserFile::write(path + QStringLiteral(".invalid"), *keepAside, S_IRUSR | S_IWUSR);
                keepAside.reset();
            }
            UserFile::write(path, encoded(entries), S_IRUSR | S_IWUSR);
            return true;
        } catch (const std::system_error& error) {
            // A file that could not be kept aside is not replaced.
            leaveAlone = keepAside.has_value();
            logOnce(QStringLiteral("Kelvo Hub cannot save its settings: %1.")
                        .arg(QString::fromUtf8(error.what())));
            return false;
        }
    }
};

SettingsStore::SettingsStore(QString path, SystemLogSink log, std::shared_ptr<QThreadPool> saver)
    : path_(std::move(path)), saver_(std::make_shared<Saver>()), pool_(std::move(saver)) {
    saver_->path = path_;
    saver_->log = std::move(log);
    if (!pool_) {
        pool_ = std::make_shared<QThreadPool>();
        // One thread keeps the store's own saves ordered; a shared pool may run more at once,
        // which savingMutex covers.
        pool_->setMaxThreadCount(1);
    }
    load();
}

SettingsStore::~SettingsStore() {
    // Only the most recent save's future is awaited here.
    lastSave_.waitForFinished();
}

QString SettingsStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

std::optional<QVariant> SettingsStore::value(const QString& key, Type type) const {
    const auto found = entries_.constFind(key);
    // A key stored under another type reads as absent, for example an integer read through
    // boolValue.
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
    // Saves only when the key existed.
    if (entries_.remove(key))
        save();
}

void SettingsStore::set(const QString& key, Type type, QVariant v) {
    // insert replaces any earlier entry under key, whatever its type.
    entries_.insert(key, Entry{type, std::move(v)});
    save();
}

QFuture<bool> SettingsStore::saved() const {
    // Each save includes every earlier change, so the newest future stands for all of them.
    return lastSave_.isValid() ? lastSave_ : QtFuture::makeReadyFuture(true);
}

void SettingsStore::save() {
    {
        const std::lock_guard lock(saver_->pendingMutex);
        // The copy is taken under pendingMutex because a saving thread may be taking pending at
        // the same time.
        saver_->pending = entries_;
    }
    // The lambda holds its own share of saver_.
    lastSave_ = QtConcurrent::run(pool_.get(), [saver = saver_] { return saver->saveLatest(); });
}

void SettingsStore::load() {
    const UserFile file = UserFile::read(path_, maximumFileSize);
    if (file.status == UserFile::Status::unreadable) {
        // An unreadable file is never overwritten; its settings hold for this session only.
        saver_->leaveAlone = true;
        saver_->logOnce(
            QStringLiteral("Kelvo Hub left its settings file %1 as it is: it cannot be read (%2).")
                .arg(path_, readingError(file.error)));
    }
    // Without read content the store starts empty.
    if (!file.wasRead())
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Nothing to keep of a file that holds nothing but blanks.
        if (!file.content.trimmed().isEmpty())
            saver_->keepAside = file.content;
        return;
    }
    const QJsonObject root = document.object();
    // Entries skipped here never reach entries_, so the next save, which rewrites the whole file
    // from entries_, drops them.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject stored = it.value().toObject();
        const QString typeName = stored.value(QLatin1String(typeKey)).toString();
        const QJsonValue v = stored.value(QLatin1String(valueKey));
        if (typeName == QLatin1String(typeNames[0]) && v.isBool()) {
            entries_.insert(it.key(), Entry{Type::boolean, v.toBool()});
        } else if (typeName == QLatin1String(typeNames[1]) && v.isString()) {
            bool ok = false;
            // Parsing decimal text keeps values above 2^53, such as 9007199254740993, exact, where
            // a JSON number read through a double would round.
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                entries_.insert(it.key(), Entry{Type::integer, n});
        } else if (typeName == QLatin1String(typeNames[2]) && v.isArray()) {
            QStringList strings;
            // A single non-string element drops the whole array rather than keeping part of it.
            bool allStrings = true;
            for (const QJsonValue element : v.toArray()) {
                allStrings = allStrings && element.isString();
                strings.append(element.toString());
            }
            if (allStrings)
                entries_.insert(it.key(), Entry{Type::stringArray, strings});
        } else if (typeName == QLatin1String(typeNames[3]) && v.isString()) {
            // Strict decoding: malformed base64 drops the entry instead of yielding partial bytes.
            const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                entries_.insert(it.key(), Entry{Type::data, *decoded});
        }
    }
}

QByteArray SettingsStore::encoded(const Entries& entries) {
    QJsonObject root;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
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
            // Base64 text is plain ASCII, so fromLatin1 loses nothing, and load reverses it with
            // toLatin1.
            v = QString::fromLatin1(it->value.toByteArray().toBase64());
            break;
        }
        root.insert(it.key(),
                    QJsonObject{{QLatin1String(typeKey), QLatin1String(typeNames[size_t(it->type)])},
                                {QLatin1String(valueKey), v}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace Platform
