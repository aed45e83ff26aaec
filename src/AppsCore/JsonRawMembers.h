#pragma once
// The source text of JSON values, for the numbers QJsonDocument would round through a double.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace JsonRawMembers {

/// For JSON text that holds an array (QJsonDocument must already have accepted it), the exact
/// source text of member `key` in each element, in array order: nothing for an element that is
/// not an object or has no such member. A key that repeats yields its last value, as
/// QJsonDocument keeps. Keys are compared after unescaping. Throws DecodingError when the text
/// is not such an array.
QList<std::optional<QByteArray>> ofArrayElements(const QByteArray& json, const QString& key);

/// The value of a JSON number written as an integer (no fraction, no exponent) that fits in a
/// signed 64-bit integer; nothing for any other text.
std::optional<qint64> exactInteger(const QByteArray& number);

} // namespace JsonRawMembers
