#pragma once
// The wire side of the account model: one request primitive and the two calls the hub makes.
// Every call blocks; the account model runs them on its worker threads.

#include "Account/AccountError.h"
#include "Account/SessionRecords.h"
#include "Platform/UrlSession.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace Account {

class SignInService {
public:
    /// The account model's own session: ephemeral, never follows a redirect. The
    /// configuration's redirect and ephemeral settings are forced; tests pass the rest.
    explicit SignInService(Platform::UrlSession::Configuration configuration = {});

    /// POSTs `body` as a JSON object to `url` and decodes the 200 reply as `Reply`. Any other
    /// status becomes an AccountError (see replyBody); transport and decoding errors pass
    /// through unchanged.
    template <typename Reply>
    Reply post(const QString& url, const QMap<QString, QString>& body,
               const std::optional<QString>& token = std::nullopt) const {
        return Reply::decode(replyBody(url, body, token));
    }

    /// Exchanges the browser's authorization code and this sign-in's verifier for a session.
    Session exchange(const QString& code, const QString& verifier) const;

    /// A new access token for `refreshToken`.
    Refresh refresh(const QString& refreshToken) const;

    /// "https://<sign-in host><path>".
    static QString endpoint(const char* path);

private:
    QByteArray replyBody(const QString& url, const QMap<QString, QString>& body,
                         const std::optional<QString>& token) const;

    std::shared_ptr<Platform::UrlSession> network_;
};

} // namespace Account
