/*
 * Turns the service's JSON replies and the stored session into records and back. Each decoder
 * parses one top-level object, then reads every key through required(), which rejects absent or
 * null values, followed by a type check that rejects other kinds. Any failure surfaces as
 * DecodingError with fixed text, so the data itself never reaches the message.
 */
#include "Account/SessionRecords.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace Account {
namespace {

QJsonObject decodeObject(const QByteArray& json) {
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(
            QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
    return document.object();
}

// Undefined means the key is absent; null counts as missing too, so {"token": null} fails here
// rather than as a wrong type.
QJsonValue required(const QJsonObject& object, const char* key) {
    const auto value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("The data couldn\u2019t be read because it is missing."));
    return value;
}

[[noreturn]] void throwWrongType() {
    throw DecodingError(
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
}

QString requiredString(const QJsonObject& object, const char* key) {
    const auto value = required(object, key);
    if (!value.isString())
        throwWrongType();
    return value.toString();
}

double requiredNumber(const QJsonObject& object, const char* key) {
    const auto value = required(object, key);
    // JSON numbers all arrive as double: "exp" given as the string "1700" fails here, while the
    // number 1700 passes.
    if (!value.isDouble())
        throwWrongType();
    return value.toDouble();
}

} // namespace

Session Session::decode(const QByteArray& json) {
    const auto object = decodeObject(json);
    return Session{
        .token = requiredString(object, "token"),
        .exp = requiredNumber(object, "exp"),
        .refresh = requiredString(object, "refresh"),
        .subject = requiredString(object, "subject"),
        .email = requiredString(object, "email"),
    };
}

// Writes exactly the five keys decode() requires, so an encoded session decodes back to an equal
// Session.
QByteArray Session::encode() const {
    const QJsonObject object{
        {QStringLiteral("token"), token},     {QStringLiteral("exp"), exp},
        {QStringLiteral("refresh"), refresh}, {QStringLiteral("subject"), subject},
        {QStringLiteral("email"), email},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Refresh Refresh::decode(const QByteArray& json) {
    const auto object = decodeObject(json);
    return Refresh{.token = requiredString(object, "token"), .exp = requiredNumber(object, "exp")};
}

Failure Failure::decode(const QByteArray& json) {
    return Failure{.error = requiredString(decodeObject(json), "error")};
}

} // namespace Account
