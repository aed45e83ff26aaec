/*
 * Draws the sign-in's random values from OpenSSL and derives the S256 challenge from them, both
 * through one unpadded Base64url encoder.
 */
#include "Account/ProofKey.h"

#include "Account/AccountError.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/rand.h>

namespace Account::ProofKey {
namespace {

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString randomValue() {
    QByteArray bytes(32, Qt::Uninitialized);
    // RAND_bytes reports success only with 1; any other result means the buffer cannot be trusted
    // as random, so nothing is returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        Kelvo::throwError(AccountError::unavailable);
    return base64Url(bytes);
}

QString challenge(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace Account::ProofKey
