/*
 * Reads property-list dictionaries from a path, an open descriptor or memory, and writes
 * dictionaries as XML or binary property lists through libplist. Reading loads at most 8 MiB
 * through UserFile. parseDictionary then picks the binary or XML decoder by the leading magic and
 * keeps only a dictionary root. Writing converts the QVariant tree to a libplist tree, encodes it
 * and writes the bytes to the file.
 */
#include "Platform/PropertyList.h"

#include "Platform/Errors.h"
#include "Platform/PropertyListDecoding.h"
#include "Platform/UserFile.h"

#include <QFile>
#include <QVariantList>

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace Platform::PropertyList {
namespace {

// Counts the calls to readDictionary and readOpenedDictionary. Relaxed ordering is enough because
// it is only a tally.
std::atomic<quint64> filesRead{0};

// Refuse absurd files before parsing: an Info.plist is a few kilobytes.
constexpr qint64 maxPlistBytes = 8 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Each child node is handed to its parent, so freeing the root frees the whole tree. Any type not
// listed, such as a date, is written as its toString text.
plist_t fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, fromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), fromVariant(it.value()));
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

void writeBytes(const QByteArray& bytes, const QString& path) {
    QFile file(path);
    // Truncate replaces any old content. A failed open or a short write, such as 3 of 10 bytes,
    // throws with EIO.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Kelvo::throwSystemError(EIO, QStringLiteral("write property list ") + path);
}

// The dictionary in the format that `encode` (plist_to_xml or plist_to_bin) writes.
QByteArray serialized(const QVariantMap& dictionary, void (*encode)(plist_t, char**, uint32_t*)) {
    PlistPtr root(fromVariant(dictionary));
    char* data = nullptr;
    uint32_t length = 0;
    encode(root.get(), &data, &length);
    // The encoder's buffer is copied into bytes before it is freed, and root frees the tree when
    // the function returns.
    const QByteArray bytes(data, qsizetype(length));
    std::free(data);
    return bytes;
}

} // namespace

std::optional<QVariantMap> readDictionary(const QString& path) {
    // The count goes up before reading, so a missing or unreadable file still counts.
    filesRead.fetch_add(1, std::memory_order_relaxed);
    const UserFile file = UserFile::read(path, maxPlistBytes);
    return file.wasRead() ? parseDictionary(file.content) : std::nullopt;
}

std::optional<QVariantMap> readOpenedDictionary(int descriptor) {
    filesRead.fetch_add(1, std::memory_order_relaxed);
    const UserFile file = UserFile::readOpened(descriptor, maxPlistBytes);
    return file.wasRead() ? parseDictionary(file.content) : std::nullopt;
}

quint64 readCount() {
    return filesRead.load(std::memory_order_relaxed);
}

std::optional<QVariantMap> parseDictionary(const QByteArray& bytes) {
    // The size check repeats the read limit for bytes passed in straight from memory.
    if (bytes.isEmpty() || bytes.size() > maxPlistBytes)
        return std::nullopt;
    // Binary lists begin with the magic "bplist00". Anything else goes to the XML decoder.
    const auto root = bytes.startsWith("bplist00") ? decodeBinary(bytes) : decodeXml(bytes);
    // A readable list whose root is an array or a string still gives nothing.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key) {
    const auto it = dictionary.constFind(key);
    // Only a value stored as a QString counts. A number under the key gives nothing rather than
    // converted text.
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

void writeXml(const QVariantMap& dictionary, const QString& path) {
    writeBytes(serialized(dictionary, plist_to_xml), path);
}

void writeBinary(const QVariantMap& dictionary, const QString& path) {
    writeBytes(serialized(dictionary, plist_to_bin), path);
}

} // namespace Platform::PropertyList
