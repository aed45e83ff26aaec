/*
 * Makes a throwaway TLS PKI for tests with OpenSSL: a self-signed CA and one server certificate it
 * issues, each on a fresh P-256 key, written as PEM files into a temporary folder. make() drives
 * the helpers in a fixed order: keys, the authority, the server certificate signed with the
 * authority's key, then the three files. The folder is held by a shared_ptr inside the result, so
 * copies of the returned value keep the files alive, and the last copy lets QTemporaryDir remove
 * them. Any OpenSSL or file failure goes through require and throws std::runtime_error.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Deleters that let unique_ptr free OpenSSL objects and close FILE handles on every exit path,
// including the throws from require.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Each failure carries a short tag naming the step, e.g. "Making the test certificates failed:
// serial".
void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("Making the test certificates failed: ") + what);
}

Key makeKey() {
    // EVP_EC_gen returns null on failure, which is checked below; every call makes a new random
    // P-256 key.
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    return key;
}

// Values use OpenSSL's config syntax ("critical,CA:TRUE"). The context names the issuer, so
// "keyid:always" can copy the issuer's subject key identifier. It also names the subject, so
// "hash" can digest the subject's public key.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    // X509_add_ext copies the extension, so the local one is freed whether or not adding worked,
    // and only then does a failure throw.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "extension");
}

// Fills in what both certificates share: a random serial, version 3, the validity period, the
// public key, and subject O and CN. The caller sets the issuer, the extensions and the signature.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 128-bit serial positive when it is read as a DER integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())),
            "serial");
    BN_free(number);
    require(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    // Starting a day back keeps the certificate valid for a clock that lags a little. It ends 10 ×
    // 365 days from now.
    require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 60 * 60) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 60 * 60) != nullptr,
            "validity");
    require(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    require(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>("Kelvo Hub Tests"), -1, -1,
                                       0) == 1,
            "name");
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
            "name");
    return certificate;
}

// Self-signed: issuer equals subject, and both the extension context's issuer and the signing key
// are the authority's own.
Certificate makeAuthority(EVP_PKEY* key) {
    Certificate authority = makeCertificate(key, "Kelvo Hub Test CA");
    require(X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get())) == 1, "issuer");
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's authority key identifier ("keyid:always") copies this value, so the
    // authority must have it before a leaf is made.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(authority.get(), key, EVP_sha256()) > 0, "signing");
    return authority;
}

// Builds OpenSSL's list syntax, e.g. {"localhost", "a.test"} gives "DNS:localhost,DNS:a.test".
std::string subjectAlternativeNames(const QStringList& dnsNames) {
    QStringList entries;
    for (const QString& name : dnsNames)
        entries.append(QStringLiteral("DNS:") + name);
    return entries.join(QLatin1Char(',')).toStdString();
}

// A TLS server leaf: not a CA, with digitalSignature key usage and serverAuth extended usage, and
// dnsNames as its subject alternative names. It is signed with the authority's key.
Certificate makeServerCertificate(EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey,
                                  const QStringList& dnsNames) {
    Certificate certificate = makeCertificate(key, "Kelvo Hub Test Server");
    require(X509_set_issuer_name(certificate.get(), X509_get_subject_name(authority)) == 1, "issuer");
    addExtension(certificate.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), authority, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), authority, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), authority, NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), authority, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate.get(), authority, NID_subject_alt_name, subjectAlternativeNames(dnsNames));
    require(X509_sign(certificate.get(), authorityKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

// encodeName turns the Qt path into the file system's byte encoding. The handle closes, and so
// flushes the PEM text, when the returned pointer goes out of scope.
std::unique_ptr<FILE, FileClose> openForWriting(const QString& path) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(QFile::encodeName(path).constData(), "wb"));
    require(file != nullptr, "writing a file");
    return file;
}

void writeCertificate(X509* certificate, const QString& path) {
    auto file = openForWriting(path);
    require(PEM_write_X509(file.get(), certificate) == 1, "writing a certificate");
}

void writeKey(EVP_PKEY* key, const QString& path) {
    auto file = openForWriting(path);
    // Written without a cipher or passphrase, so a server can load it without a password.
    require(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing a key");
}

} // namespace

// Only the CA certificate and the server's certificate and key are written. The CA key is freed on
// return, so this authority can issue no further certificates.
TestCertificates TestCertificates::make(const QStringList& dnsNames) {
    TestCertificates result;
    result.folder_ = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvo-tls-XXXXXX"));
    require(result.folder_->isValid(), "temporary folder");

    const Key authorityKey = makeKey();
    const Certificate authority = makeAuthority(authorityKey.get());
    const Key serverKey = makeKey();
    const Certificate server =
        makeServerCertificate(serverKey.get(), authority.get(), authorityKey.get(), dnsNames);

    // The paths are stored in result before the writes, so the returned value names exactly the
    // files written.
    result.caCertificateFile = result.folder_->filePath(QStringLiteral("ca.pem"));
    result.serverCertificateFile = result.folder_->filePath(QStringLiteral("server.pem"));
    result.serverKeyFile = result.folder_->filePath(QStringLiteral("server-key.pem"));
    writeCertificate(authority.get(), result.caCertificateFile);
    writeCertificate(server.get(), result.serverCertificateFile);
    writeKey(serverKey.get(), result.serverKeyFile);
    return result;
}
