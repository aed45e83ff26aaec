/*
 * Decodes, encodes, validates and fetches a Release. fetch() refuses an untrusted feed URL before
 * making any request. It asks the session for at most largestFeedBytes, checks the HTTP response,
 * and decodes the body with JsonObjectReader. Only after that does it run validate(), so decoding
 * errors and validation errors are reported separately.
 */
#include "AppsCore/Release.h"

#include "AppsCore/JsonObjectReader.h"
#include "AppsCore/Version.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "Platform/UrlSession.h"

#include <QHashFunctions>

#include <algorithm>
#include <chrono>

namespace {

// This limit is passed to the session as its byte cap and is checked again against the received
// body.
constexpr qint64 largestFeedBytes = 999'999;
constexpr std::chrono::seconds feedTimeout{20};

[[noreturn]] void throwInvalidRelease() {
    Kelvo::throwError(KelvoManagedInstallError::invalidRelease);
}

// The extension of the URL's last path component, as a file name's extension: empty for a
// name without a dot or one whose only dot leads.
QString pathExtension(const QUrl& url) {
    // The path is compared fully decoded, so an extension written with percent escapes is read as
    // its plain form.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "/a/b.zip/" gives "zip". The names ".zip" and "b" give an empty extension, and so does "/",
    // which keeps its slash and has an empty name.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

Platform::UrlRequest feedRequest(const QUrl& feedUrl) {
    Platform::UrlRequest request;
    request.url = feedUrl;
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // The feed is always fetched fresh, so a cached response cannot hide a newer release.
    request.reloadIgnoringCache = true;
    request.timeout = feedTimeout;
    return request;
}

void checkFeedResponse(const Platform::DataResult& result) {
    const Platform::UrlResponse& response = result.response;
    // The final URL is checked after any redirects, and a truncated body is refused even when it
    // is within the size limit.
    const bool accepted = response.isHttp() && response.status == 200 && !response.finalUrl.isEmpty() &&
                          KelvoSelfUpdater::isTrustedReleaseURL(response.finalUrl) && !result.truncated &&
                          result.body.size() <= largestFeedBytes;
    if (!accepted)
        Kelvo::throwError(KelvoSelfUpdaterError::download);
}

} // namespace

void Release::validate() const {
    // These checks run in order and stop at the first failure, and all of them raise the same
    // invalidRelease error.
    if (!Version::parse(version))
        throwInvalidRelease();
    if (!KelvoSelfUpdater::isTrustedReleaseURL(url))
        throwInvalidRelease();
    if (pathExtension(url) != QLatin1String("zip"))
        throwInvalidRelease();
    if (!KelvoSelfUpdater::isWellFormedSha256(sha256))
        throwInvalidRelease();
}

Release Release::fromJson(const QJsonValue& value) {
    const JsonObjectReader reader(value, QStringLiteral("release"));
    Release release;
    release.version = reader.requiredString(QStringLiteral("version"));
    release.url = reader.requiredUrl(QStringLiteral("url"));
    release.notes = reader.requiredString(QStringLiteral("notes"));
    release.sha256 = reader.requiredString(QStringLiteral("sha256"));
    return release;
}

Release Release::decode(const QByteArray& json) {
    return fromJson(JsonObjectReader::parseObject(json));
}

QJsonObject Release::toJson() const {
    return QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("sha256"), sha256},
    };
}

Release Release::fetch(const QUrl& feedUrl, Platform::UrlSession& session, std::stop_token stop) {
    // No request is made unless the feed URL itself is trusted.
    if (!KelvoSelfUpdater::isTrustedReleaseURL(feedUrl))
        throwInvalidRelease();
    const Platform::DataResult result = session.data(feedRequest(feedUrl), stop, largestFeedBytes);
    checkFeedResponse(result);
    Release release = decode(result.body);
    release.validate();
    return release;
}

size_t qHash(const Release& release, size_t seed) {
    // The hash uses the same four fields as operator==, so equal releases hash equally.
    return qHashMulti(seed, release.version, release.url, release.notes, release.sha256);
}
