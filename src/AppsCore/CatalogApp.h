#pragma once
// One entry of the maker's catalog: an app the hub manages.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

/// One catalog entry. `id` identifies it; equality and hashing cover every field.
struct CatalogApp {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString category MEMBER category CONSTANT)
    Q_PROPERTY(QString summary MEMBER summary CONSTANT)
    Q_PROPERTY(QString bundleID MEMBER bundleID CONSTANT)
    Q_PROPERTY(QUrl manifestURL MEMBER manifestURL CONSTANT)
    Q_PROPERTY(QUrl websiteURL MEMBER websiteURL CONSTANT)
    /// The icon's name, empty when the entry has none.
    Q_PROPERTY(QString icon READ iconName CONSTANT)

public:
    QString id;
    QString name;
    /// The collection the app belongs to ("Audio", "Image", …).
    QString category;
    /// One-line description.
    QString summary;
    QString bundleID;
    /// The app's release feed.
    QUrl manifestURL;
    QUrl websiteURL;
    /// Name of the app's icon picture in the resource bundle; nothing means no picture.
    std::optional<QString> icon;

    QString iconName() const { return icon.value_or(QString()); }

    friend bool operator==(const CatalogApp&, const CatalogApp&) = default;

    /// Decodes one entry. Throws DecodingError for a missing required key, a value of the
    /// wrong JSON type or an invalid URL; other keys are ignored.
    static CatalogApp fromJson(const QJsonValue& value);
    /// The entry's JSON object; an absent icon is left out.
    QJsonObject toJson() const;

    /// Decodes a whole catalog: a JSON array of entries, in display order. Any entry that
    /// fails makes the whole catalog fail with DecodingError.
    static QList<CatalogApp> decodeCatalog(const QByteArray& json);
    static QByteArray encodeCatalog(const QList<CatalogApp>& apps);
};

size_t qHash(const CatalogApp& app, size_t seed = 0);

Q_DECLARE_METATYPE(CatalogApp)
