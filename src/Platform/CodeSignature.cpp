/*
 * Signs an app bundle and checks bundle signatures, on top of the manifest text that manifestOf
 * builds. sign walks the tree into a manifest, makes a detached SHA-256 CMS signature over those
 * exact bytes with the given certificate and key, and writes both into the signature folder. The
 * checks read both files back through descriptors that refuse links, verify the signature with the
 * certificate it embeds, optionally judge that certificate against the anchors and the team, and
 * compare a freshly built manifest with the stored one byte for byte. Every problem ends in a
 * thrown Failure, and OpenSSL objects sit in unique_ptr wrappers so a throw frees them.
 */
#include "Platform/CodeSignature.h"

#include "Platform/CodeSignatureManifest.h"

#include "KelvoBuildConfig.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::CodeSignature {
namespace {

// A manifest lists one line per item; a signature holds a few certificates.
constexpr off_t maxManifestBytes = 64 * 1024 * 1024;
constexpr off_t maxSignatureBytes = 1024 * 1024;

// Guards anchorsForTesting, which trustAnchorsPem reads each time a chain is checked, so a test
// may swap anchors while checks run on other threads.
std::mutex anchorsMutex;
std::optional<QByteArray> anchorsForTesting;

// The free function is a template argument, so the deleter holds no state and an Owned pointer is
// as small as a raw one.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using OwnedBio = Owned<BIO, BIO_free_all>;
using OwnedCms = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using OwnedX509 = Owned<X509, X509_free>;
using OwnedKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using OwnedStore = Owned<X509_STORE, X509_STORE_free>;
using OwnedStoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;

// Frees the stack and drops one reference on every certificate in it, for stacks whose
// certificates the caller owns.
void freeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}
// Frees only the stack and leaves its certificates alone, for stacks such as the one
// CMS_get0_signers returns, whose certificates stay owned by the CMS object.
void freeStackOnly(STACK_OF(X509) * certificates) {
    sk_X509_free(certificates);
}
using OwnedCertificates = Owned<STACK_OF(X509), freeCertificates>;
using BorrowedCertificates = Owned<STACK_OF(X509), freeStackOnly>;

// Clears the thread's OpenSSL error queue so errors left by this failure do not show up in a
// later, unrelated OpenSSL call.
[[noreturn]] void fail(const std::string& reason) {
    ERR_clear_error();
    throw Failure(reason);
}

// The message is built, and errno read, before fail runs, so ERR_clear_error cannot disturb the
// reported cause.
[[noreturn]] void failErrno(const std::string& reason) {
    fail(reason + " (" + std::strerror(errno) + ")");
}

Descriptor openFolder(int parent, const char* path) {
    // O_NOFOLLOW refuses a link in the last component and O_DIRECTORY refuses anything but a
    // folder; both make openat fail and end in Failure.
    Descriptor folder(::openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        failErrno(std::string("cannot open ") + path);
    return folder;
}

Descriptor openBundle(const QString& bundle) {
    // A relative bundle path resolves against the current working directory; the QString is turned
    // into the local 8-bit file name encoding.
    return openFolder(AT_FDCWD, QFile::encodeName(bundle).constData());
}

// A regular file of at most `limit` bytes inside the signature folder, read whole.
std::string readSignatureFile(int folder, const char* name, off_t limit) {
    // O_NONBLOCK keeps the open from hanging if a fifo sits at this name, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; either is then refused by the regular file
    // check.
    const Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        failErrno(std::string("cannot open ") + name);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        failErrno(std::string("cannot read ") + name);
    if (!S_ISREG(status.st_mode) || status.st_size > limit)
        fail(std::string("malformed ") + name);
    // The reported path is the encoded one under the bundle, such as
    // "Contents/_CodeSignature/CodeSignature", matching the paths in manifest messages.
    refuseUnsafeMode(status, std::string(signatureFolder) + "/" + name);
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    // Reads exactly st_size bytes; a read that returns 0 before that means the file shrank after
    // fstat and fails, while EINTR only retries.
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            failErrno(std::string("cannot read ") + name);
        done += static_cast<size_t>(count);
    }
    return bytes;
}

// The signature folder holds exactly the manifest and the signature.
void checkSignatureFolderContents(int folder) {
    // Any listing order is possible, so the names are sorted first; the expected pair is already
    // in byte order because "CodeResources" sorts before "CodeSignature". A missing file, an extra
    // item or anything else fails.
    std::vector<std::string> names = entryNames(folder, signatureFolder);
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::string>{manifestName, signatureName})
        fail("unexpected items in the signature folder");
}

struct StoredSignature {
    std::string manifest;
    std::string signature;
};

StoredSignature readStoredSignature(int bundle) {
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW looks at the folder entry itself; any error here, not only a missing
    // folder, is reported as unsigned.
    if (::fstatat(bundle, signatureFolder, &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail("code object is not signed at all");
    // The folder's own mode is checked too, since the manifest walk leaves this folder out.
    refuseUnsafeMode(status, signatureFolder);
    const Descriptor folder = openFolder(bundle, signatureFolder);
    checkSignatureFolderContents(folder.get());
    return {readSignatureFile(folder.get(), manifestName, maxManifestBytes),
            readSignatureFile(folder.get(), signatureName, maxSignatureBytes)};
}

OwnedBio memoryBio(const std::string& bytes) {
    // The BIO reads straight from `bytes`, which must outlive it; the int cast matters only above
    // INT_MAX bytes.
    OwnedBio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        fail("out of memory");
    return bio;
}

bool usesSha256(CMS_SignerInfo* signer) {
    X509_ALGOR* digest = nullptr;
    // Only the digest algorithm is asked for; a signer without one, or with any digest other than
    // SHA-256, gives false.
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* algorithm = nullptr;
    if (digest)
        X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
    return algorithm && OBJ_obj2nid(algorithm) == NID_sha256;
}

// Parses the signature and verifies it over the manifest's bytes with the certificate it
// embeds, without judging that certificate.
OwnedCms verifiedSignature(const StoredSignature& stored) {
    const OwnedBio der = memoryBio(stored.signature);
    OwnedCms cms(d2i_CMS_bio(der.get(), nullptr));
    // Accepts only signed data whose content is detached, so the manifest bytes must come from
    // outside and cannot ride inside the signature.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        fail("malformed signature");
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1 || !usesSha256(sk_CMS_SignerInfo_value(signers, 0)))
        fail("signature must have one SHA-256 signer");
    // Behind a pass-through filter: given a memory BIO itself, OpenSSL 3.0's CMS_verify
    // copies it into a BIO of its own that some failures leak.
    OwnedBio content(BIO_new(BIO_f_null()));
    if (!content)
        fail("out of memory");
    // BIO_push hands the memory BIO to the filter's chain, so freeing `content` with BIO_free_all
    // frees both; release keeps the memory BIO from being freed twice.
    BIO_push(content.get(), memoryBio(stored.manifest).release());
    // CMS_BINARY verifies the manifest bytes unchanged, as sign produced them;
    // CMS_NO_SIGNER_CERT_VERIFY checks the signature with the embedded certificate alone, leaving
    // its trust to checkChain where the caller wants it.
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_NO_SIGNER_CERT_VERIFY;
    if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, flags) != 1)
        fail("signature does not verify");
    // The returned object owns the signer certificate that signerCertificate later borrows, so it
    // must stay alive while that pointer is used.
    return cms;
}

void checkTreeMatches(int bundle, const std::string& manifest) {
    // The tree is walked again now, so any change since signing, including one to a file's bytes
    // or executable bit, makes the texts differ.
    const std::string actual = manifestOf(bundle);
    if (actual != manifest)
        fail("bundle does not match its manifest, " + firstDifference(manifest, actual));
}

OwnedCertificates certificatesFromPem(const QByteArray& pem) {
    OwnedCertificates certificates(sk_X509_new_null());
    const OwnedBio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!certificates || !bio)
        fail("out of memory");
    // Reads certificates one after another until no further one can be read; the error OpenSSL
    // queues at the end of the text is then cleared.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // On a failed push the stack does not own the certificate yet, so it is freed here before
        // throwing.
        if (sk_X509_push(certificates.get(), certificate) <= 0) {
            X509_free(certificate);
            fail("out of memory");
        }
    }
    ERR_clear_error();
    return certificates;
}

OwnedStore anchorStore() {
    OwnedStore store(X509_STORE_new());
    if (!store)
        fail("out of memory");
    const OwnedCertificates anchors = certificatesFromPem(trustAnchorsPem());
    if (sk_X509_num(anchors.get()) == 0)
        fail("no trust anchors configured");
    for (int i = 0; i < sk_X509_num(anchors.get()); ++i) {
        // X509_STORE_add_cert takes its own reference, so the store keeps the anchors after
        // `anchors` frees its stack.
        if (X509_STORE_add_cert(store.get(), sk_X509_value(anchors.get(), i)) != 1)
            fail("cannot use a trust anchor");
    }
    return store;
}

X509* signerCertificate(CMS_ContentInfo* cms) {
    // Only the stack is freed on return; the pointer handed back stays owned by `cms`.
    const BorrowedCertificates signers(CMS_get0_signers(cms));
    if (!signers || sk_X509_num(signers.get()) != 1)
        fail("signature must have one signer");
    return sk_X509_value(signers.get(), 0);
}

// The signer's chain must end in a configured anchor; the system's store is never used.
void checkChain(CMS_ContentInfo* cms, X509* leaf) {
    const OwnedStore store = anchorStore();
    // Every certificate the signature embeds serves as an untrusted intermediate; trust comes only
    // from the anchors in `store`.
    const OwnedCertificates intermediates(CMS_get1_certs(cms));
    const OwnedStoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf, intermediates.get()) != 1)
        fail("cannot check the certificate chain");
    // No purpose is required of the chain here; the leaf's own usages are checked by
    // checkLeafUsage.
    if (X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY) != 1)
        fail("cannot check the certificate chain");
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // Without partial chains, OpenSSL accepts a chain only if its top is a self-signed certificate
    // from the store.
    X509_VERIFY_PARAM_clear_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    // No timestamps exist, so an app must not break when its signer's certificate expires.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_X509_STRICT | X509_V_FLAG_NO_CHECK_TIME);
    if (X509_verify_cert(context.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(context.get());
        fail(std::string("certificate chain not trusted: ") + X509_verify_cert_error_string(error));
    }
}

void checkLeafUsage(X509* leaf) {
    const uint32_t extensions = X509_get_extension_flags(leaf);
    // Each usage extension must be present: a certificate without the extension fails, even though
    // OpenSSL otherwise treats a missing extension as allowing everything.
    if (!(extensions & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN))
        fail("signer certificate is not for code signing");
    if (!(extensions & EXFLAG_KUSAGE) || !(X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE))
        fail("signer certificate is not for digital signatures");
}

std::string utf8Text(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the converted text, which is copied into the result and then
    // freed with OPENSSL_free.
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        fail("malformed organizational unit");
    std::string result(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

void checkTeam(X509* leaf, const QString& teamID) {
    const X509_NAME* subject = X509_get_subject_name(leaf);
    std::vector<std::string> units;
    // Starting from -1 finds the first organizational unit; each later call resumes after the last
    // index and returns -1 when none is left.
    for (int i = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, i)) {
        units.push_back(utf8Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i))));
    }
    // Exactly one unit is allowed: a certificate naming the team beside a second unit, or none at
    // all, fails.
    if (units.size() != 1 || units.front() != teamID.toStdString())
        fail("signer is not of team " + teamID.toStdString());
}

OwnedX509 readCertificate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read certificate " + path.toStdString());
    const QByteArray pem = file.readAll();
    const OwnedBio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    // Only the first PEM certificate in the file is used; a file without one fails as malformed.
    OwnedX509 certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate)
        fail("malformed certificate " + path.toStdString());
    return certificate;
}

OwnedKey readKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read key " + path.toStdString());
    const QByteArray pem = file.readAll();
    const OwnedBio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    OwnedKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        fail("malformed key " + path.toStdString());
    return key;
}

OwnedCertificates readChain(const QString& path) {
    // An empty path gives an empty stack, so the signature then embeds only the signer's own
    // certificate.
    if (path.isEmpty())
        return OwnedCertificates(sk_X509_new_null());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read chain " + path.toStdString());
    return certificatesFromPem(file.readAll());
}

std::string signatureOver(const std::string& manifest, const SigningFiles& files) {
    const OwnedX509 certificate = readCertificate(files.certificate);
    const OwnedKey key = readKey(files.key);
    const OwnedCertificates chain = readChain(files.chain);
    // Refuses a key that does not belong to the certificate before anything is signed.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        fail("key does not match the certificate");
    // CMS_PARTIAL stops CMS_sign from finishing, so the signer can be added with SHA-256 before
    // CMS_final computes the signature; CMS_BINARY signs the manifest bytes unchanged, as
    // verifiedSignature expects.
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
    // The chain's certificates, and by default the signer's own, are embedded, so checkChain later
    // finds them in the signature.
    const OwnedCms cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags));
    if (!cms || !CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), flags))
        fail("cannot create the signature");
    const OwnedBio content = memoryBio(manifest);
    if (CMS_final(cms.get(), content.get(), nullptr, flags) != 1)
        fail("cannot create the signature");
    const OwnedBio der(BIO_new(BIO_s_mem()));
    if (!der || i2d_CMS_bio(der.get(), cms.get()) != 1)
        fail("cannot encode the signature");
    char* bytes = nullptr;
    // The pointer refers into `der`, so the bytes are copied into the string before `der` is
    // freed.
    const long length = BIO_get_mem_data(der.get(), &bytes);
    return std::string(bytes, static_cast<size_t>(length));
}

void writeFile(int folder, const char* name, const std::string& bytes) {
    // The old file is removed first, so O_EXCL can create a fresh one; a missing file is fine.
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        failErrno(std::string("cannot replace ") + name);
    // O_EXCL with O_NOFOLLOW makes the open fail if a link or any other item reappears at the
    // name, instead of writing through it; the created mode is subject to the umask.
    const Descriptor file(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0)
        failErrno(std::string("cannot write ") + name);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            failErrno(std::string("cannot write ") + name);
        done += static_cast<size_t>(count);
    }
}

// Replaces the signature folder with one that holds only the new manifest and signature.
void writeSignatureFolder(int bundle, const std::string& manifest, const std::string& signature) {
    // An existing folder is reused; openFolder then refuses it if it is a link or not a folder.
    if (::mkdirat(bundle, signatureFolder, 0755) != 0 && errno != EEXIST)
        failErrno("cannot create the signature folder");
    const Descriptor folder = openFolder(bundle, signatureFolder);
    // Only the two known files may already be present; they are overwritten, anything else stops
    // signing before either file is written.
    for (const std::string& name : entryNames(folder.get(), signatureFolder)) {
        if (name != manifestName && name != signatureName)
            fail("unexpected items in the signature folder: " + name);
    }
    writeFile(folder.get(), manifestName, manifest);
    writeFile(folder.get(), signatureName, signature);
}

void checkStoredSignature(const StoredSignature& stored, const QString& teamID) {
    // The signature is verified first, so chain, usage and team are only judged for a certificate
    // that really signed these manifest bytes.
    const OwnedCms cms = verifiedSignature(stored);
    X509* leaf = signerCertificate(cms.get());
    checkChain(cms.get(), leaf);
    checkLeafUsage(leaf);
    checkTeam(leaf, teamID);
}

} // namespace

void sign(const QString& bundle, const SigningFiles& files) {
    const Descriptor folder = openBundle(bundle);
    // The returned descriptor is closed at once; opening it only proves that "Contents" is a real
    // folder, which the signature folder also needs.
    openFolder(folder.get(), "Contents"); // a bundle without it is no bundle
    // The manifest is built before the signature folder is written; the walk leaves that folder
    // out in any case.
    const std::string manifest = manifestOf(folder.get());
    const std::string signature = signatureOver(manifest, files);
    writeSignatureFolder(folder.get(), manifest, signature);
}

void verifySeal(const QString& bundle) {
    const Descriptor folder = openBundle(bundle);
    const StoredSignature stored = readStoredSignature(folder.get());
    // The result is dropped; only whether it throws matters, and the chain is not judged.
    verifiedSignature(stored);
    checkTreeMatches(folder.get(), stored.manifest);
}

void checkRequirement(const QString& bundle, const QString& teamID) {
    const Descriptor folder = openBundle(bundle);
    const StoredSignature stored = readStoredSignature(folder.get());
    // The signature and certificate checks run before the tree is walked and compared.
    checkStoredSignature(stored, teamID);
    checkTreeMatches(folder.get(), stored.manifest);
}

void checkSignature(const QByteArray& manifest, const QByteArray& signature, const QString& teamID) {
    // toStdString copies the whole byte arrays, embedded zero bytes included.
    checkStoredSignature({manifest.toStdString(), signature.toStdString()}, teamID);
}

QByteArray trustAnchorsPem() {
    std::lock_guard lock(anchorsMutex);
    // A copy is returned under the lock, so a later setTrustAnchorsForTesting cannot change text a
    // caller already holds.
    if (anchorsForTesting)
        return *anchorsForTesting;
    return QByteArray(KelvoBuildConfig::anchorCertificatesPem);
}

void setTrustAnchorsForTesting(std::optional<QByteArray> pem) {
    std::lock_guard lock(anchorsMutex);
    anchorsForTesting = std::move(pem);
}

} // namespace Platform::CodeSignature
