#pragma once
// The maker's App Store listings as the hub ships them: the resource bundle's "app-store"
// resource, read once per process and sorted by name.

#include "AppsCore/AppStoreListing.h"

#include <QList>
#include <QString>

#include <optional>

namespace KelvoApps::AppStoreCatalog {

/// The listings, or nothing when they could not be read.
using Listings = std::optional<QList<AppStoreListing>>;

/// Sorts by name as a person expects (LocalizedText::compare); equal names keep their order.
void sortByName(QList<AppStoreListing>& listings);

/// The listings of the JSON file at `path`, sorted by name; nothing when the file is missing
/// or unreadable or does not decode.
Listings load(const QString& path);

/// The process's listings: the resource bundle's "Resources/app-store.json", loaded on the
/// first call and kept for the rest of the run, also when the load failed (or there is no
/// resource bundle). Main thread only.
const Listings& shared();

/// Makes shared() return `listings` from now on, in place of the resource bundle's (which a
/// test process outside the hub bundle does not have).
void replaceSharedForTesting(Listings listings);
/// Makes the next shared() load from the resource bundle again.
void forgetSharedForTesting();

} // namespace KelvoApps::AppStoreCatalog
