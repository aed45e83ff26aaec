/*
 * Loads the bundled listings file, decodes and sorts it, and caches the result for the process;
 * any read or decode failure yields no listings rather than an error.
 */
#include "AppStore/AppStoreCatalog.h"

#include "AppsCore/DecodingError.h"
#include "AppsCore/LocalizedText.h"
#include "Platform/ResourceBundle.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace KelvoApps::AppStoreCatalog {
namespace {

std::optional<Listings>& storage() {
    // Holds an optional of an optional: empty means not loaded yet, while an engaged value holding
    // nothing records a load that failed, so shared() never retries it.
    static std::optional<Listings> listings;
    return listings;
}

// Without a resource bundle there are no listings; the hub itself refuses to start without one.
Listings loadFromBundle() {
    const auto bundle = Platform::ResourceBundle::find();
    if (!bundle)
        return std::nullopt;
    return load(QDir(*bundle).filePath(QStringLiteral("Resources/app-store.json")));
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
    // readAll() can fail after a successful open, so the error is checked before the bytes are
    // decoded.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        QList<AppStoreListing> listings = AppStoreListing::decodeList(json);
        // A stable sort keeps listings with equal names in file order.
        sortByName(listings);
        return listings;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

const Listings& shared() {
    // Loads only while nothing is stored, which includes the failed-load case once recorded.
    if (!storage())
        storage() = loadFromBundle();
    return *storage();
}

void replaceSharedForTesting(Listings listings) {
    // Stores an engaged value even when `listings` is nothing, so shared() then reports
    // unavailable instead of loading.
    storage() = std::move(listings);
}

void forgetSharedForTesting() {
    storage().reset();
}

} // namespace KelvoApps::AppStoreCatalog
