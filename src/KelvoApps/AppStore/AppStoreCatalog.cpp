#include "AppStore/AppStoreCatalog.h"

#include "AppsCore/DecodingError.h"
#include "AppsCore/LocalizedText.h"
#include "Platform/ResourceBundle.h"

#include <QFile>

#include <algorithm>

namespace KelvoApps::AppStoreCatalog {
namespace {

std::optional<Listings>& storage() {
    static std::optional<Listings> listings;
    return listings;
}

Listings loadFromBundle() {
    const auto url = Platform::ResourceBundle::url(QStringLiteral("app-store"), QStringLiteral("json"),
                                                   QStringLiteral("Resources"));
    if (!url)
        return std::nullopt;
    return load(url->toLocalFile());
}

} // namespace

void sortByName(QList<AppStoreListing>& listings) {
    std::stable_sort(listings.begin(), listings.end(),
                     [](const AppStoreListing& a, const AppStoreListing& b) {
                         return LocalizedText::compare(a.name, b.name) < 0;
                     });
}

Listings load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray json = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        QList<AppStoreListing> listings = AppStoreListing::decodeList(json);
        sortByName(listings);
        return listings;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

const Listings& shared() {
    if (!storage())
        storage() = loadFromBundle();
    return *storage();
}

void replaceSharedForTesting(Listings listings) {
    storage() = std::move(listings);
}

} // namespace KelvoApps::AppStoreCatalog
