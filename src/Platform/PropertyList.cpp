#include "Platform/PropertyList.h"

#include "Platform/Errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <plist/plist.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace Platform::PropertyList {
namespace {

// Refuse absurd files before parsing: an Info.plist is a few kilobytes.
constexpr qint64 maxPlistBytes = 8 * 1024 * 1024;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant toVariant(plist_t node, int depth);

QVariantMap dictionaryToMap(plist_t node, int depth) {
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    if (!it)
        return map;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!key)
            break;
        map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
        std::free(key);
    }
    std::free(it);
    return map;
}

QVariant toVariant(plist_t node, int depth) {
    if (!node || depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        QString result = QString::fromUtf8(text ? text : "");
        std::free(text);
        return result;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (value > uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue<quint64>(value);
        return QVariant::fromValue<qint64>(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray result(bytes, qsizetype(length));
        std::free(bytes);
        return result;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01 UTC.
        return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(sec) * 1000 + usec / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT:
        return dictionaryToMap(node, depth);
    default:
        return {};
    }
}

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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Kelvo::throwSystemError(EIO, QStringLiteral("write property list ") + path);
}

// The dictionary in the format that `encode` (plist_to_xml or plist_to_bin) writes.
QByteArray serialized(const QVariantMap& dictionary, void (*encode)(plist_t, char**, uint32_t*)) {
    PlistPtr root(fromVariant(dictionary));
    char* data = nullptr;
    uint32_t length = 0;
    encode(root.get(), &data, &length);
    const QByteArray bytes(data, qsizetype(length));
    std::free(data);
    return bytes;
}

} // namespace

std::optional<QVariantMap> readDictionary(const QString& path) {
    // Only a regular file (links followed): a FIFO would block the open, and a device such
    // as /dev/zero reports size 0 and never ends.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxPlistBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maxPlistBytes)
        return std::nullopt;
    plist_t root = nullptr;
    static const QByteArray binaryMagic("bplist00");
    if (bytes.startsWith(binaryMagic))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return dictionaryToMap(root, 0);
}

std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key) {
    const auto it = dictionary.constFind(key);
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
