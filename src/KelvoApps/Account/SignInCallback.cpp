#include "Account/SignInCallback.h"

#include "Account/AccountError.h"

#include <QHash>
#include <QUrlQuery>

namespace Account::SignInCallback {
namespace {

[[noreturn]] void refuse() {
    Kelvo::throwError(AccountError::invalidResponse);
}

bool hasOnlyHostAuthority(const QUrl& callback) {
    return callback.userName().isEmpty() && callback.password().isEmpty() && callback.port() == -1 &&
           callback.authority() == callback.host();
}

/// The query's items by name; refuses a query that repeats a name.
QHash<QString, QString> uniqueItems(const QUrl& callback) {
    QHash<QString, QString> items;
    const QUrlQuery query(callback);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (items.contains(name))
            refuse();
        items.insert(name, value);
    }
    return items;
}

} // namespace

QString code(const QUrl& callback, const QString& state) {
    // QUrl has already lowered the case of the scheme and host, which RFC 3986 makes
    // case-insensitive: "KELVOAPPS://ACCOUNT?…" passes here, and the state still binds it.
    if (!callback.isValid() || callback.scheme() != QStringLiteral("kelvoapps") ||
        callback.host() != QStringLiteral("account") || !callback.path().isEmpty() ||
        callback.hasFragment() || !hasOnlyHostAuthority(callback) || !callback.hasQuery())
        refuse();
    const auto items = uniqueItems(callback);
    if (!items.contains(QStringLiteral("state")) || items.value(QStringLiteral("state")) != state)
        refuse();
    if (items.value(QStringLiteral("error")) == QStringLiteral("email_not_verified"))
        Kelvo::throwError(AccountError::emailNotVerified);
    const auto code = items.value(QStringLiteral("code"));
    if (code.isEmpty())
        refuse();
    return code;
}

} // namespace Account::SignInCallback
