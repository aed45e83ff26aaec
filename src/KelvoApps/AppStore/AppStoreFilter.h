#pragma once
// Which App Store listings the screen shows for its platform filter and search text.

#include "AppsCore/AppStoreListing.h"

#include <QList>
#include <QString>

#include <optional>

namespace KelvoApps {

struct AppStoreFilter {
    /// Nothing for all platforms.
    std::optional<AppStoreListing::Platform> platform;
    /// As typed.
    QString search;

    /// `search` without white space and line breaks at either end.
    QString query() const { return search.trimmed(); }

    /// Whether the listing runs on `platform` (or it is none) and its name or summary contains
    /// the query, ignoring case and diacritics (an empty query matches everything).
    bool accepts(const AppStoreListing& listing) const;

    /// The accepted listings, in the order given.
    QList<AppStoreListing> visible(const QList<AppStoreListing>& listings) const;
};

} // namespace KelvoApps
