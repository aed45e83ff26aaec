/*
 * Talks to the sign-in service over HTTPS. exchange() and refresh() each build a JSON POST to an
 * endpoint on the configured host and decode the 200 reply into a record. replyBody() sends the
 * request through the shared URL session and waits for its result. It maps non-HTTP replies and
 * other statuses to AccountError values. The session is built once, with redirects off and
 * ephemeral set.
 */
#include "Account/SignInService.h"

#include "KelvoBuildConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>

namespace Account {
namespace {

Platform::UrlSession::Configuration withoutRedirects(Platform::UrlSession::Configuration configuration) {
    configuration.followRedirects = false;
    configuration.ephemeral = true;
    return configuration;
}

QByteArray encodeBody(const QMap<QString, QString>& body) {
    QJsonObject object;
    // QMap iterates in key order, and every value goes out as a JSON string.
    for (auto entry = body.cbegin(); entry != body.cend(); ++entry)
        object.insert(entry.key(), entry.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A body that is not an object with a string "error" yields no code instead of throwing, so
// throwRefusal falls through to the status checks.
std::optional<QString> failureCode(const QByteArray& body) {
    try {
        return Failure::decode(body).error;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Order matters: the email_not_verified code wins over any status; then 401 means the session
// expired; every other refusal, 403 or 500 alike, reports the service unavailable.
[[noreturn]] void throwRefusal(int status, const QByteArray& body) {
    if (failureCode(body) == QStringLiteral("email_not_verified"))
        Kelvo::throwError(AccountError::emailNotVerified);
    if (status == 401)
        Kelvo::throwError(AccountError::expired);
    Kelvo::throwError(AccountError::unavailable);
}

} // namespace

SignInService::SignInService(Platform::UrlSession::Configuration configuration)
    : network_(std::make_shared<Platform::UrlSession>(withoutRedirects(std::move(configuration)))) {}

QString SignInService::endpoint(const char* path) {
    return QStringLiteral("https://") + QString::fromUtf8(KelvoBuildConfig::signInHost) +
           QString::fromUtf8(path);
}

Session SignInService::exchange(const QString& code, const QString& verifier) const {
    return post<Session>(endpoint("/api/auth/kelvo-apps-exchange"),
                         {{QStringLiteral("code"), code}, {QStringLiteral("verifier"), verifier}});
}

Refresh SignInService::refresh(const QString& refreshToken) const {
    return post<Refresh>(
        endpoint("/api/auth/refresh"),
        {{QStringLiteral("app_id"), QStringLiteral("kelvoapps")}, {QStringLiteral("refresh"), refreshToken}});
}

QByteArray SignInService::replyBody(const QString& url, const QMap<QString, QString>& body,
                                    const std::optional<QString>& token) const {
    Platform::UrlRequest request{
        .url = QUrl(url),
        .method = "POST",
        .headers = {{"Content-Type", "application/json"}},
        .body = encodeBody(body),
        .reloadIgnoringCache = false,
        .timeout = std::chrono::seconds(15),
    };
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    const auto result = network_->data(request);
    // A reply without an HTTP status is treated as malformed rather than as an outage.
    if (!result.response.isHttp())
        Kelvo::throwError(AccountError::invalidResponse);
    if (result.response.status != 200)
        throwRefusal(result.response.status, result.body);
    return result.body;
}

} // namespace Account
