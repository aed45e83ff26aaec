#pragma once
// Strict reading of one JSON object's members, shared by the record decoders.

#include "AppsCore/DecodingError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// Reads the members of one JSON object. A missing required key or a value of another JSON
/// type throws DecodingError; keys nobody asks for are ignored. Text holding a lone UTF-16
/// surrogate (JSON's "\ud800" escape without its pair) is refused as corrupted data, as the
/// platform's JSON decoder does, so every text read survives any encoding unchanged.
class JsonObjectReader {
public:
    /// Reads `value`, which must be a JSON object; `context` names it in error details.
    JsonObjectReader(const QJsonValue& value, QString context);

    QString requiredString(const QString& key) const;
    /// A string that holds an absolute or relative URL, parsed strictly.
    QUrl requiredUrl(const QString& key) const;
    /// A JSON number, as the value that holds it.
    QJsonValue requiredNumber(const QString& key) const;
    QJsonArray requiredArray(const QString& key) const;
    /// Nothing when the key is absent or null; a value of another type fails.
    std::optional<QString> optionalString(const QString& key) const;

    /// Parses `json` as one JSON object.
    static QJsonObject parseObject(const QByteArray& json);
    /// Parses `json` as one JSON array.
    static QJsonArray parseArray(const QByteArray& json);

private:
    QJsonValue required(const QString& key) const;
    QString checkedText(const QString& key, QString text) const;
    [[noreturn]] void mismatch(const QString& key, const char* expected) const;

    QJsonObject object_;
    QString context_;
};
