#pragma once
// The records the sign-in service returns, and the session the hub keeps.

#include "Platform/Errors.h"

#include <QByteArray>
#include <QString>

namespace Account {

/// A reply or stored item that is not the expected JSON record: not JSON, a missing key or
/// a value of the wrong type. Its description says which, never what the data held.
class DecodingError : public Kelvo::TextError {
public:
    using TextError::TextError;
};

/// The signed-in account's session. Decoding requires all five keys and ignores others.
struct Session {
    QString token;
    /// Expiry of `token` in seconds since 1970-01-01 00:00 UTC.
    double exp = 0;
    QString refresh;
    QString subject;
    QString email;

    static Session decode(const QByteArray& json);
    QByteArray encode() const;
    bool operator==(const Session&) const = default;
};

/// The reply of the token refresh.
struct Refresh {
    QString token;
    double exp = 0;

    static Refresh decode(const QByteArray& json);
};

/// The body of an error reply: a machine-readable code.
struct Failure {
    QString error;

    static Failure decode(const QByteArray& json);
};

} // namespace Account
