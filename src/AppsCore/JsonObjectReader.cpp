/*
 * Reads typed members out of one JSON object and turns every shape problem into a DecodingError.
 * The constructor checks that the value is an object and keeps a context name for messages. Each
 * typed getter goes through required(), which tells a missing key from an explicit null, then
 * checks the JSON type, and any string goes through checkedText() before it is returned. The two
 * static parsers turn raw bytes into a top-level object or array.
 */
#include "AppsCore/JsonObjectReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QJsonDocument parseDocument(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // fromJson reports failure only through `error`, so this check is what turns malformed bytes
    // into a dataCorrupted error with Qt's explanation attached.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("The given data was not valid JSON: %1").arg(error.errorString()));
    return document;
}

// A surrogate code unit without its partner: text that UTF-8, and so every encoding of a
// record, cannot carry unchanged.
bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

} // namespace

JsonObjectReader::JsonObjectReader(const QJsonValue& value, QString context) : context_(std::move(context)) {
    // Arrays, scalars and null are all refused here, so every getter can rely on `object_` holding
    // the data that was given.
    if (!value.isObject())
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            QStringLiteral("%1: expected a JSON object").arg(context_));
    object_ = value.toObject();
}

QString JsonObjectReader::requiredString(const QString& key) const {
    const QJsonValue value = required(key);
    // mismatch() never returns, so execution does not continue past a failed type check.
    if (!value.isString())
        mismatch(key, "a string");
    return checkedText(key, value.toString());
}

QUrl JsonObjectReader::requiredUrl(const QString& key) const {
    const QString text = requiredString(key);
    // StrictMode leaves the URL invalid for malformed percent escapes and disallowed characters
    // instead of repairing them.
    const QUrl url(text, QUrl::StrictMode);
    // Records keep a URL as its fully encoded text, so a URL must read back as itself from
    // that text. One that does not (Qt keeps a "#" inside a fragment but writes it as "%23")
    // would look changed after every trip through a record.
    if (text.isEmpty() || !url.isValid() || QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode) != url)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("%1.%2: invalid URL string").arg(context_, key));
    return url;
}

QJsonValue JsonObjectReader::requiredNumber(const QString& key) const {
    const QJsonValue value = required(key);
    // In Qt every JSON number reports as Double, integers included. The value is handed back
    // unconverted, so the caller chooses how to read it.
    if (!value.isDouble())
        mismatch(key, "a number");
    return value;
}

QJsonArray JsonObjectReader::requiredArray(const QString& key) const {
    const QJsonValue value = required(key);
    if (!value.isArray())
        mismatch(key, "an array");
    return value.toArray();
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) const {
    const QJsonValue value = object_.value(key);
    // Unlike required(), an absent key and an explicit null are treated the same here, and both
    // give nothing.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        mismatch(key, "a string");
    return checkedText(key, value.toString());
}

QJsonObject JsonObjectReader::parseObject(const QByteArray& json) {
    const QJsonDocument document = parseDocument(json);
    // parseDocument has already thrown for malformed text, so this branch only sees well-formed
    // JSON whose top level is the wrong kind.
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("expected a JSON object"));
    return document.object();
}

QJsonArray JsonObjectReader::parseArray(const QByteArray& json) {
    const QJsonDocument document = parseDocument(json);
    if (!document.isArray())
        throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("expected a JSON array"));
    return document.array();
}

QJsonValue JsonObjectReader::required(const QString& key) const {
    const QJsonValue value = object_.value(key);
    // An absent key and an explicit null give different error kinds (keyNotFound and
    // valueNotFound), so callers can tell them apart.
    if (value.isUndefined())
        throw DecodingError(DecodingError::Kind::keyNotFound,
                            QStringLiteral("%1: no value for key \"%2\"").arg(context_, key));
    if (value.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound,
                            QStringLiteral("%1: null for key \"%2\"").arg(context_, key));
    return value;
}

QString JsonObjectReader::checkedText(const QString& key, QString text) const {
    if (hasLoneSurrogate(text))
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("%1.%2: text holds a lone UTF-16 surrogate").arg(context_, key));
    return text;
}

void JsonObjectReader::mismatch(const QString& key, const char* expected) const {
    // The message joins context and key with a dot, for example "release.url: expected a string".
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        QStringLiteral("%1.%2: expected %3").arg(context_, key, QLatin1String(expected)));
}
