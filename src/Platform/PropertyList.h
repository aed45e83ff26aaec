#pragma once
// Reading property lists (XML or binary), as app bundles' Info.plist files are written.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Platform::PropertyList {

/// Reads the property list at `path` whose root is a dictionary. Strings become QString,
/// integers qint64, unsigned integers quint64, reals double, booleans bool, data QByteArray,
/// dates QDateTime, arrays QVariantList and dictionaries QVariantMap. Nothing when the file
/// is missing, unreadable, not a property list, or its root is not a dictionary.
std::optional<QVariantMap> readDictionary(const QString& path);

/// The value under `key` when it is a string; nothing for any other type or a missing key.
std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key);

/// Writes `dictionary` as an XML property list (strings, integers, booleans, reals, data,
/// arrays, dictionaries). Used to make bundles; throws std::system_error on failure.
void writeXml(const QVariantMap& dictionary, const QString& path);

/// The same as a binary property list.
void writeBinary(const QVariantMap& dictionary, const QString& path);

} // namespace Platform::PropertyList
