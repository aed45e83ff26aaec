/*
 * Converts the release cache between its compact JSON object, keyed by catalog id, and a hash of
 * releases.
 */
#include "KelvoApps/Model/ReleaseCache.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace KelvoApps::ReleaseCache {

std::optional<QHash<QString, Release>> decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, Release> entries;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // If any one member fails to decode, the whole cache is discarded and the other members
        // are not kept.
        try {
            entries.insert(it.key(), Release::fromJson(it.value()));
        } catch (...) {
            return std::nullopt;
        }
    }
    return entries;
}

QByteArray encode(const QList<QPair<QString, Release>>& entries) {
    QJsonObject object;
    for (const auto& [id, release] : entries) {
        // QJsonObject::insert would overwrite an existing id, so checking first keeps the first
        // entry. For [("a", r1), ("a", r2)] the result stores r1.
        if (!object.contains(id))
            object.insert(id, release.toJson());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace KelvoApps::ReleaseCache
