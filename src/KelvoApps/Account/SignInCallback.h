#pragma once
// The checks a browser sign-in's callback URL must pass. Every callback is untrusted input.

#include <QString>
#include <QUrl>

namespace Account::SignInCallback {

/// The authorization code of a callback "kelvoapps://account?state=…&code=…" for the sign-in
/// whose state is `state`. Throws AccountError::invalidResponse for any other form, a
/// repeated query item, a wrong state or a missing code; AccountError::emailNotVerified
/// when the service reports "error" = "email_not_verified".
QString code(const QUrl& callback, const QString& state);

} // namespace Account::SignInCallback
