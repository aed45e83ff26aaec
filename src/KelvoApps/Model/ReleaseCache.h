#pragma once
// The release cache: catalog id → release, stored as one compact JSON object whose values
// are release-feed objects.

#include "AppsCore/Release.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace KelvoApps::ReleaseCache {

/// The cached entries, decoded but not validated; nothing when `data` is not a JSON object
/// whose every member decodes as a release.
std::optional<QHash<QString, Release>> decode(const QByteArray& data);

/// The JSON object of `entries` (id, release), one member per id: the first entry wins.
QByteArray encode(const QList<QPair<QString, Release>>& entries);

} // namespace KelvoApps::ReleaseCache
