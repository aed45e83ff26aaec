#pragma once
// The random values of a browser sign-in and the proof-key challenge (RFC 7636, S256).

#include <QString>

namespace Account::ProofKey {

/// 32 bytes from the system's secure random source as unpadded Base64url (43 characters).
/// Throws AccountError::unavailable when the source fails.
QString randomValue();

/// SHA-256 of the verifier's UTF-8 bytes as unpadded Base64url (43 characters).
QString challenge(const QString& verifier);

} // namespace Account::ProofKey
