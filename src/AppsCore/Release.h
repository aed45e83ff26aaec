#pragma once
// One published release of an app, as its release feed states it.

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <stop_token>

namespace Platform {
class UrlSession;
}

/// A release: its version text, the archive's address, the notes and the archive's SHA-256.
/// Equality compares all four fields.
struct Release {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(QUrl url MEMBER url CONSTANT)
    Q_PROPERTY(QString notes MEMBER notes CONSTANT)
    Q_PROPERTY(QString sha256 MEMBER sha256 CONSTANT)

public:
    /// Must parse as a Version.
    QString version;
    /// The zip archive, on one of the maker's trusted hosts.
    QUrl url;
    QString notes;
    /// 64 hexadecimal digits, either case.
    QString sha256;

    friend bool operator==(const Release&, const Release&) = default;

    /// Throws KelvoManagedInstallError::invalidRelease unless the version parses, the archive
    /// URL is trusted, its path ends in exactly ".zip" and the checksum text is 64 ASCII
    /// hexadecimal digits.
    void validate() const;

    /// Decodes one release from a JSON object holding all four keys (others are ignored).
    /// Throws DecodingError.
    static Release fromJson(const QJsonValue& value);
    /// Parses `json` as one release object. Throws DecodingError.
    static Release decode(const QByteArray& json);
    QJsonObject toJson() const;

    /// Fetches and validates the release feed at `feedUrl`. Blocking; run it on a worker thread.
    /// Throws KelvoManagedInstallError::invalidRelease for an untrusted feed URL (no request is
    /// made) or a release that fails validate(); KelvoSelfUpdaterError::download when the
    /// response is not an HTTP status 200 from a trusted final URL with at most 999,999 bytes;
    /// DecodingError for a body that is not a release. Transport errors and
    /// Kelvo::CancellationError (when `stop` is requested during the transfer) pass through.
    static Release fetch(const QUrl& feedUrl, Platform::UrlSession& session, std::stop_token stop = {});
};

size_t qHash(const Release& release, size_t seed = 0);

Q_DECLARE_METATYPE(Release)
