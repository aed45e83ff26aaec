#pragma once
// Reading property lists (XML or binary), as app bundles' Info.plist files are written.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Platform::PropertyList {

/// Reads the property list at `path` whose root is a dictionary. Strings become QString,
/// integers qint64 (quint64 beyond its range), reals double, booleans bool, data QByteArray,
/// dates QDateTime (UTC), arrays QVariantList and dictionaries QVariantMap. Nothing when the
/// file is missing, not a regular file, larger than 8 MiB, not a property list, or its root
/// is not a dictionary.
std::optional<QVariantMap> readDictionary(const QString& path);

/// The same for the regular file open as `descriptor`, read from where it stands.
std::optional<QVariantMap> readOpenedDictionary(int descriptor);

/// How many times readDictionary() or readOpenedDictionary() was called in this process (benchmarks count
/// reads).
quint64 readCount();

/// The same for a property list held in memory, XML or binary. Any input, however hostile,
/// gives a result or nothing, quickly and in bounded memory: a document holding U+0000 or an
/// unpaired surrogate in a text, nested more than 64 levels deep, or expanding to more than
/// 100,000 values or 16 MiB of text and data (a binary list may name one object from many
/// places) is unreadable.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);

/// The value under `key` when it is a string; nothing for any other type or a missing key.
std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key);

/// Writes `dictionary` as an XML property list (strings, integers, booleans, reals, data,
/// arrays, dictionaries). Used to make bundles; throws std::system_error on failure.
void writeXml(const QVariantMap& dictionary, const QString& path);

/// The same as a binary property list.
void writeBinary(const QVariantMap& dictionary, const QString& path);

} // namespace Platform::PropertyList
