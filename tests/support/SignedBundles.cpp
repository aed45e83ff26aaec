/*
 * Tests build a throwaway code-signing PKI with OpenSSL and use it to make and sign app bundles.
 * TestPki, built once per process on first use, issues a root, an intermediate and one leaf per
 * Signer, each leaf differing in one property, and writes them all as PEM files into a temporary
 * folder. makeBundle lays out Contents/MacOS, Info.plist, extra files and links with fixed modes,
 * and sign passes a Signer's files to the platform's codesign helper. Any failing step throws
 * std::runtime_error through fail(). installTestTrustAnchors makes the platform code trust the
 * test root and find its helpers in the build folder.
 */
#include "support/SignedBundles.h"

#include "Platform/CodeSignature.h"
#include "Platform/HelperTools.h"
#include "Platform/PropertyList.h"

#include "KelvoBuildConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {
namespace {

using OwnedKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using OwnedCertificate = std::unique_ptr<X509, decltype(&X509_free)>;

// The common prefix tells the test log which helper failed; the text after it names the step.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("signed bundles: " + what);
}

void require(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

OwnedKey newKey() {
    // A P-256 elliptic-curve key; a null result means OpenSSL could not make one.
    OwnedKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "cannot make a key");
    return key;
}

/// What goes into one certificate.
struct CertificateProfile {
    // Ordered pairs of field short name and value, added in this order, so a field such as OU can
    // appear more than once.
    std::vector<std::pair<std::string, std::string>> subject;
    bool authority = false;
    std::string keyUsage;
    std::string extendedKeyUsage; // empty: no extension
    // "hash" makes OpenSSL derive the identifier from the public key; a hex string sets it
    // literally instead, as the rogue root does.
    std::string subjectKeyIdentifier = "hash";
};

/// A certificate with its key.
struct Issued {
    OwnedCertificate certificate{nullptr, X509_free};
    OwnedKey key{nullptr, EVP_PKEY_free};
};

void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
    // The context supplies issuer and subject to values such as "hash" and "keyid:always".
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    require(extension != nullptr, "cannot make a certificate extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy of the extension, so the original is freed here whether or not
    // adding it worked.
    X509_EXTENSION_free(extension);
    require(added == 1, "cannot add a certificate extension");
}

void setSubject(X509* certificate, const CertificateProfile& profile) {
    X509_NAME* name = X509_get_subject_name(certificate);
    for (const auto& [field, value] : profile.subject) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(value.c_str());
        // A length of -1 takes the value up to its NUL, and a location of -1 appends, so entries
        // keep the profile's order.
        require(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8, bytes, -1, -1, 0) == 1,
                "cannot set a subject");
    }
}

void setRandomSerial(X509* certificate) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // 120 random bits keep the serial non-negative and well within the 20 octets a certificate
    // serial may take.
    require(serial && BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
            "cannot make a serial");
    require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr,
            "cannot set a serial");
}

void addExtensions(X509* certificate, X509* issuer, const CertificateProfile& profile) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    addExtension(certificate, &context, NID_basic_constraints,
                 profile.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate, &context, NID_key_usage, "critical," + profile.keyUsage);
    if (!profile.extendedKeyUsage.empty())
        addExtension(certificate, &context, NID_ext_key_usage, profile.extendedKeyUsage);
    addExtension(certificate, &context, NID_subject_key_identifier, profile.subjectKeyIdentifier);
    // A self-signed certificate gets no authority key identifier; "keyid:always" copies the
    // issuer's subject key identifier and fails when the issuer has none.
    if (issuer != certificate)
        addExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
}

/// Issues a certificate for `profile`, signed by `issuer` (self-signed when null).
Issued issue(const CertificateProfile& profile, const Issued* issuer) {
    Issued result;
    result.key = newKey();
    result.certificate.reset(X509_new());
    X509* certificate = result.certificate.get();
    require(certificate != nullptr, "cannot make a certificate");
    require(X509_set_version(certificate, X509_VERSION_3) == 1, "cannot set the version");
    setRandomSerial(certificate);
    // Validity starts one hour in the past, so a fresh certificate is already valid when clocks
    // differ slightly, and lasts ten years.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 10L * 365 * 24 * 3600);
    setSubject(certificate, profile);
    // With no issuer, the certificate names itself as issuer and its own new key signs it.
    X509* issuerCertificate = issuer ? issuer->certificate.get() : certificate;
    EVP_PKEY* issuerKey = issuer ? issuer->key.get() : result.key.get();
    require(X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate)) == 1,
            "cannot set issuer");
    require(X509_set_pubkey(certificate, result.key.get()) == 1, "cannot set the key");
    // Extensions come after the public key is set, because a "hash" subject key identifier is
    // computed from that key.
    addExtensions(certificate, issuerCertificate, profile);
    require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "cannot sign a certificate");
    return result;
}

std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    require(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "cannot write a certificate");
    char* data = nullptr;
    // The memory BIO's data carries no terminating NUL, so the string is built from the returned
    // length and copied before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no password are passed, so the key is written unencrypted.
    require(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "cannot write a key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string subjectKeyIdentifierHex(X509* certificate) {
    const ASN1_OCTET_STRING* identifier = X509_get0_subject_key_id(certificate);
    require(identifier != nullptr, "the root has no key identifier");
    // OPENSSL_buf2hexstr gives colon-separated hex, a form the subject key identifier setting
    // takes as a literal value.
    char* hex = OPENSSL_buf2hexstr(ASN1_STRING_get0_data(identifier), ASN1_STRING_length(identifier));
    std::string result(hex);
    OPENSSL_free(hex);
    return result;
}

const std::string organization = "Kelvo Labs Test";
const std::string teamID = KelvoBuildConfig::teamID;

CertificateProfile rootProfile() {
    // The root may sign certificates and CRLs, and carries no extended key usage.
    return {
        {{"O", organization}, {"CN", "Kelvo Labs Test Root CA"}}, true, "keyCertSign,cRLSign", "", "hash"};
}

// Each unit becomes its own OU entry between O and CN: {teamID, "Engineering"} gives O, OU, OU,
// CN.
CertificateProfile leafProfile(std::vector<std::string> units) {
    CertificateProfile profile;
    profile.subject.emplace_back("O", organization);
    for (std::string& unit : units)
        profile.subject.emplace_back("OU", std::move(unit));
    profile.subject.emplace_back("CN", "Kelvo Labs Test Developer");
    profile.keyUsage = "digitalSignature";
    profile.extendedKeyUsage = "codeSigning";
    return profile;
}

/// The test PKI, written as PEM files into a private folder that lives as long as the process.
class TestPki {
public:
    // A function-local static is built on the first call, once even under concurrent calls, and
    // lives until the process exits.
    static const TestPki& instance() {
        static const TestPki pki;
        return pki;
    }

    const QByteArray& rootPem() const { return rootPem_; }
    // at() throws std::out_of_range for a Signer the constructor never added.
    const SigningIdentity& identity(Signer signer) const { return identities_.at(signer); }

private:
    TestPki() {
        require(folder_.isValid(), "cannot make the PKI folder");
        const Issued root = issue(rootProfile(), nullptr);
        rootPem_ = QByteArray::fromStdString(pemOf(root.certificate.get()));
        writeFile("root.pem", pemOf(root.certificate.get()));

        CertificateProfile intermediateProfile{
            {{"O", organization}, {"CN", "Kelvo Labs Test Code Signing CA"}},
            true,
            "keyCertSign,cRLSign",
            "",
            "hash"};
        const Issued intermediate = issue(intermediateProfile, &root);
        // The chain file holds only the intermediate; the root reaches the verifier separately,
        // through installTestTrustAnchors.
        const QString chain = writeFile("intermediate.pem", pemOf(intermediate.certificate.get()));

        addIdentity(Signer::team, issue(leafProfile({teamID}), &intermediate), chain);
        addIdentity(Signer::otherTeam, issue(leafProfile({"A1B2C3D4E5"}), &intermediate), chain);
        addIdentity(Signer::twoUnits, issue(leafProfile({teamID, "Engineering"}), &intermediate), chain);
        CertificateProfile noExtendedUsage = leafProfile({teamID});
        // An empty extended key usage makes addExtensions leave that extension out entirely.
        noExtendedUsage.extendedKeyUsage.clear();
        addIdentity(Signer::noCodeSigningUsage, issue(noExtendedUsage, &intermediate), chain);
        CertificateProfile noDigitalSignature = leafProfile({teamID});
        noDigitalSignature.keyUsage = "keyEncipherment";
        addIdentity(Signer::noDigitalSignature, issue(noDigitalSignature, &intermediate), chain);
        // A self-signed leaf with an empty chain path, so sign() passes no --chain argument.
        addIdentity(Signer::adHoc, issue(leafProfile({teamID}), nullptr), QString());

        // Same names and key identifier as the test root, another key: chaining by name
        // alone would accept its leaves.
        CertificateProfile rogueProfile = rootProfile();
        rogueProfile.subjectKeyIdentifier = subjectKeyIdentifierHex(root.certificate.get());
        const Issued rogueRoot = issue(rogueProfile, nullptr);
        const QString rogueChain = writeFile("rogue-root.pem", pemOf(rogueRoot.certificate.get()));
        addIdentity(Signer::rogueRoot, issue(leafProfile({teamID}), &rogueRoot), rogueChain);
    }

    // The folder is removed only by the process that made it; see the note on owner_.
    ~TestPki() { folder_.setAutoRemove(::getpid() == owner_); }

    QString writeFile(const QString& name, const std::string& pem) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) &&
                    file.write(pem.data(), qint64(pem.size())) == qint64(pem.size()),
                "cannot write a PEM file");
        return path;
    }

    void addIdentity(Signer signer, const Issued& issued, const QString& chain) {
        // File names come from the Signer's numeric value: a value of 2 gives "2-certificate.pem"
        // and "2-key.pem".
        const QString name = QString::number(static_cast<int>(signer));
        SigningIdentity identity;
        identity.certificate =
            writeFile(name + QStringLiteral("-certificate.pem"), pemOf(issued.certificate.get()));
        identity.key = writeFile(name + QStringLiteral("-key.pem"), pemOf(issued.key.get()));
        identity.chain = chain;
        identities_.emplace(signer, identity);
    }

    // QTemporaryDir replaces the XXXXXX with a unique suffix, so parallel test processes get
    // separate folders.
    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/kelvo-test-pki-XXXXXX")};
    // A forked child that exits normally must not remove its parent's PKI.
    const pid_t owner_ = ::getpid();
    QByteArray rootPem_;
    std::map<Signer, SigningIdentity> identities_;
};

void writeBytes(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    // Missing parent folders are made first, so nested paths from BundleSpec::files work.
    require(QDir().mkpath(QFileInfo(path).absolutePath()), "cannot make a bundle folder");
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
            "cannot write a bundle file");
    // The file is closed before its permissions change, so the mode set is the one left on disk.
    file.close();
    require(file.setPermissions(permissions), "cannot set a file's permissions");
}

void writeInfoPlist(const QString& bundle, const BundleSpec& spec) {
    // extraInfo goes in first and the fixed keys are inserted over it, so the spec's own fields
    // win on a clash; unset optional fields leave their keys out.
    QVariantMap info = spec.extraInfo;
    info.insert(QStringLiteral("CFBundleExecutable"), spec.executableName);
    info.insert(QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL"));
    if (spec.bundleID)
        info.insert(QStringLiteral("CFBundleIdentifier"), *spec.bundleID);
    if (spec.version)
        info.insert(QStringLiteral("CFBundleShortVersionString"), *spec.version);
    if (spec.minimumSystem)
        info.insert(QStringLiteral("LSMinimumSystemVersion"), *spec.minimumSystem);
    const QString path = bundle + QStringLiteral("/Contents/Info.plist");
    if (spec.binaryInfoPlist)
        Platform::PropertyList::writeBinary(info, path);
    else
        Platform::PropertyList::writeXml(info, path);
    // Info.plist ends up owner read-write and read-only for everyone else, whatever the writer
    // left.
    require(QFile::setPermissions(path,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
            "cannot set Info.plist's permissions");
}

void makeSymlink(const QString& bundle, const QString& relative, const QString& target) {
    const QString path = bundle + QLatin1Char('/') + relative;
    require(QDir().mkpath(QFileInfo(path).absolutePath()), "cannot make a bundle folder");
    // symlink stores the target exactly as given, relative or absolute, and does not check that it
    // exists.
    require(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0,
            "cannot make a link");
}

// Folders made under any umask get the same mode, so bundles never hold world-writable folders.
void normalizeFolderModes(const QString& bundle) {
    // The bundle folder itself is included, since the iterator below visits only folders inside
    // it.
    require(::chmod(QFile::encodeName(bundle).constData(), 0755) == 0, "cannot set a folder's mode");
    QDirIterator it(bundle, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Links to folders are skipped because chmod follows links and would change a folder
        // outside the bundle.
        if (!it.fileInfo().isSymLink())
            require(::chmod(QFile::encodeName(path).constData(), 0755) == 0, "cannot set a folder's mode");
    }
}

} // namespace

SigningIdentity identity(Signer signer) {
    return TestPki::instance().identity(signer);
}

QByteArray testRootPem() {
    return TestPki::instance().rootPem();
}

void installTestTrustAnchors() {
    // The helper tools, codesign among them, are looked up in the build's executable folder.
    Platform::HelperTools::setDirectoryForTesting(QStringLiteral(KELVO_HUB_EXECUTABLE_DIR));
    Platform::CodeSignature::setTrustAnchorsForTesting(testRootPem());
}

QString makeBundle(const QString& folder, const QString& name, const BundleSpec& spec) {
    // An absolute path keeps link creation and the signing tool independent of the working
    // directory.
    const QString bundle = QDir(folder).absoluteFilePath(name);
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const auto plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // The executable gets mode 0755 and plain files 0644 below.
    writeBytes(bundle + QStringLiteral("/Contents/MacOS/") + spec.executableName, spec.executableContent,
               executable);
    writeInfoPlist(bundle, spec);
    // Keys of files and symlinks are paths relative to the bundle folder.
    for (auto it = spec.files.cbegin(); it != spec.files.cend(); ++it)
        writeBytes(bundle + QLatin1Char('/') + it.key(), it.value(), plain);
    for (auto it = spec.symlinks.cbegin(); it != spec.symlinks.cend(); ++it)
        makeSymlink(bundle, it.key(), it.value());
    // Runs last, so folders made by every write above get mode 0755.
    normalizeFolderModes(bundle);
    return bundle;
}

int runCodesignTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProgram(Platform::HelperTools::codesign());
    tool.setArguments(arguments);
    // The tool's errors go straight to the test's stderr, and its standard output is not read.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start();
    if (!tool.waitForStarted(-1))
        fail("cannot start " + tool.program().toStdString());
    tool.waitForFinished(-1);
    // A crash counts as -1, so only a normal exit passes the tool's own exit code on.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

void sign(const QString& bundle, Signer signer) {
    const SigningIdentity files = identity(signer);
    QStringList arguments{QStringLiteral("--sign"), QStringLiteral("--cert"), files.certificate,
                          QStringLiteral("--key"), files.key};
    // The ad hoc identity has no chain, so the --chain option is left out for it.
    if (!files.chain.isEmpty())
        arguments << QStringLiteral("--chain") << files.chain;
    arguments << bundle;
    // Any nonzero result, a crash included, throws, so callers of sign() never get a bundle whose
    // signing failed.
    if (runCodesignTool(arguments) != 0)
        fail("the signing tool failed on " + bundle.toStdString());
}

QString makeSignedBundle(const QString& folder, const QString& name, const BundleSpec& spec, Signer signer) {
    const QString bundle = makeBundle(folder, name, spec);
    sign(bundle, signer);
    return bundle;
}

} // namespace TestSupport
