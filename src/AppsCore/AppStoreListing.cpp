/*
 * Decodes the "app-store" JSON array into listings and derives each listing's store links and QR
 * code. decodeList parses the array and separately collects each element's raw "id" text, then
 * hands element and text together to decodeListing, which reads the id, the strings and the
 * platforms in that order. Ids come from the raw text so the exact 64-bit integer is kept.
 * Platforms map to and from their JSON strings through rawValue() and a scan of allCases.
 */
#include "AppsCore/AppStoreListing.h"

#include "AppsCore/DecodingError.h"
#include "AppsCore/JsonObjectReader.h"
#include "AppsCore/JsonRawMembers.h"
#include "AppsCore/QrCodeImage.h"

#include <KelvoBuildConfig.h>

#include <QHashFunctions>

namespace {

// Side length in pixels of one QR module, so each module is 6 × 6 pixels.
constexpr int qrModuleSize = 6;

// For id 123 the path becomes "/app/id123"; only the scheme differs between the web and Mac links.
QUrl storeURL(const QString& scheme, qint64 id) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QString::fromUtf8(KelvoBuildConfig::appStoreWebHost));
    url.setPath(QStringLiteral("/app/id") + QString::number(id));
    return url;
}

const QString listingContext = QStringLiteral("App Store listing");

qint64 decodeID(const JsonObjectReader& reader, const std::optional<QByteArray>& source) {
    // The returned value is discarded: the call only applies the reader's own check of the key,
    // and the number itself is taken from `source`.
    reader.requiredNumber(QStringLiteral("id"));
    // An absent raw text fails the same way as one that is not an exact integer; the message then
    // shows an empty value.
    const auto id = source ? JsonRawMembers::exactInteger(*source) : std::nullopt;
    if (!id)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("%1.id: %2 is not a signed 64-bit integer")
                                .arg(listingContext, QString::fromUtf8(source.value_or(QByteArray()))));
    return *id;
}

QList<AppStoreListing::Platform> decodePlatforms(const JsonObjectReader& reader) {
    QList<AppStoreListing::Platform> platforms;
    // Entries keep the file's order, and repeated platforms are kept as they appear.
    for (const QJsonValue& entry : reader.requiredArray(QStringLiteral("platforms"))) {
        if (!entry.isString())
            throw DecodingError(DecodingError::Kind::typeMismatch,
                                QStringLiteral("%1.platforms: expected strings").arg(listingContext));
        // Matching is exact and case-sensitive, so "Mac" is rejected while "mac" is accepted.
        const auto platform = AppStoreListing::platform(entry.toString());
        if (!platform)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("%1.platforms: unknown platform \"%2\"")
                                    .arg(listingContext, entry.toString()));
        platforms.append(*platform);
    }
    return platforms;
}

AppStoreListing decodeListing(const QJsonValue& value, const std::optional<QByteArray>& idSource) {
    const JsonObjectReader reader(value, listingContext);
    AppStoreListing listing;
    // The fields are read in this order, so for an entry with several faults the id's error is the
    // one thrown.
    listing.id = decodeID(reader, idSource);
    listing.name = reader.requiredString(QStringLiteral("name"));
    listing.summary = reader.requiredString(QStringLiteral("summary"));
    listing.platforms = decodePlatforms(reader);
    return listing;
}

} // namespace

QUrl AppStoreListing::webURL() const {
    return storeURL(QStringLiteral("https"), id);
}

QUrl AppStoreListing::macURL() const {
    return storeURL(QStringLiteral("macappstore"), id);
}

bool AppStoreListing::hasMobileVersion() const {
    return platforms.contains(Platform::iphone) || platforms.contains(Platform::ipad);
}

std::optional<QImage> AppStoreListing::qrCode() const {
    if (!hasMobileVersion())
        return std::nullopt;
    // The fully encoded web URL is encoded as UTF-8 bytes, one code per call.
    return QrCodeImage::levelM(webURL().toString(QUrl::FullyEncoded).toUtf8(), qrModuleSize);
}

QString AppStoreListing::title(Platform platform) {
    switch (platform) {
    case Platform::mac:
        return QStringLiteral("Mac");
    case Platform::iphone:
        return QStringLiteral("iPhone");
    case Platform::ipad:
        return QStringLiteral("iPad");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString AppStoreListing::rawValue(Platform platform) {
    switch (platform) {
    case Platform::mac:
        return QStringLiteral("mac");
    case Platform::iphone:
        return QStringLiteral("iphone");
    case Platform::ipad:
        return QStringLiteral("ipad");
    }
    return {};
}

std::optional<AppStoreListing::Platform> AppStoreListing::platform(const QString& rawValue) {
    // A linear scan over the three cases; an unknown string gives nothing.
    for (const Platform platform : allCases) {
        if (AppStoreListing::rawValue(platform) == rawValue)
            return platform;
    }
    return std::nullopt;
}

QList<AppStoreListing> AppStoreListing::decodeList(const QByteArray& json) {
    const QJsonArray entries = JsonObjectReader::parseArray(json);
    // One raw "id" text per array element, in the same order as `entries`.
    const auto idSources = JsonRawMembers::ofArrayElements(json, QStringLiteral("id"));
    // Differing counts mean the parsed array and the raw scan disagree, so index i could not pair
    // an element with its own id.
    if (idSources.size() != entries.size())
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("The given data was not valid JSON"));
    QList<AppStoreListing> listings;
    listings.reserve(entries.size());
    // The first listing that throws ends the call, so a partial list is never returned.
    for (qsizetype i = 0; i < entries.size(); ++i)
        listings.append(decodeListing(entries[i], idSources[i]));
    return listings;
}

// Hashes the enumerator's underlying int, which lets Platform serve as a key in QHash and QSet.
size_t qHash(AppStoreListing::Platform platform, size_t seed) {
    return qHash(static_cast<int>(platform), seed);
}
