/*
 * Converts catalog entries between JSON objects and CatalogApp values. fromJson and toJson use the
 * same keys, and decodeCatalog and encodeCatalog apply them across a JSON array in order. qHash
 * combines every field, matching the defaulted equality.
 */
#include "AppsCore/CatalogApp.h"

#include "AppsCore/JsonObjectReader.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

CatalogApp CatalogApp::fromJson(const QJsonValue& value) {
    const JsonObjectReader reader(value, QStringLiteral("catalog entry"));
    CatalogApp app;
    app.id = reader.requiredString(QStringLiteral("id"));
    app.name = reader.requiredString(QStringLiteral("name"));
    app.category = reader.requiredString(QStringLiteral("category"));
    app.summary = reader.requiredString(QStringLiteral("summary"));
    app.bundleID = reader.requiredString(QStringLiteral("bundleID"));
    app.manifestURL = reader.requiredUrl(QStringLiteral("manifestURL"));
    app.websiteURL = reader.requiredUrl(QStringLiteral("websiteURL"));
    app.icon = reader.optionalString(QStringLiteral("icon"));
    return app;
}

QJsonObject CatalogApp::toJson() const {
    // URLs are written fully encoded, with percent-escapes instead of readable characters.
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("category"), category},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("bundleID"), bundleID},
        {QStringLiteral("manifestURL"), manifestURL.toString(QUrl::FullyEncoded)},
        {QStringLiteral("websiteURL"), websiteURL.toString(QUrl::FullyEncoded)},
    };
    // The key is left out entirely rather than written as null or an empty string.
    if (icon)
        object.insert(QStringLiteral("icon"), *icon);
    return object;
}

QList<CatalogApp> CatalogApp::decodeCatalog(const QByteArray& json) {
    const QJsonArray entries = JsonObjectReader::parseArray(json);
    QList<CatalogApp> apps;
    apps.reserve(entries.size());
    // The first entry that throws ends decoding, and no catalog is returned.
    for (const QJsonValue& entry : entries)
        apps.append(fromJson(entry));
    return apps;
}

QByteArray CatalogApp::encodeCatalog(const QList<CatalogApp>& apps) {
    QJsonArray entries;
    for (const CatalogApp& app : apps)
        entries.append(app.toJson());
    // Compact output holds no whitespace or line breaks.
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

size_t qHash(const CatalogApp& app, size_t seed) {
    // has_value is hashed as well, because value_or alone would give an absent icon and an empty
    // icon name the same input.
    return qHashMulti(seed, app.id, app.name, app.category, app.summary, app.bundleID, app.manifestURL,
                      app.websiteURL, app.icon.has_value(), app.icon.value_or(QString()));
}
