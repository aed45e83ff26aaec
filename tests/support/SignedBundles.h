#pragma once
// Signed app bundles for tests, made with the real signing tool.
//
// A test PKI is made once per process, in a private temporary folder:
//
//   root CA ─ intermediate CA ─ leaf of the build's team (OU = KelvoBuildConfig::teamID)
//                             ├ leaf of another team
//                             ├ leaf with two OUs (the team's and another)
//                             ├ leaf without extended key usage
//                             └ leaf whose key usage lacks digitalSignature
//   ad-hoc: a self-signed leaf of the team, chained to nothing
//   rogue root (same subject and key identifier as the test root, another key) ─ team leaf
//
// The test main installs the test root as the only trust anchor of the in-process
// requirement check (installTestTrustAnchors), so `Signer::team` is "signed by Kelvo Labs"
// and every other signer passes the signing tool's own check but fails the requirement.
//
// Typical use:
//
//   TemporaryFolder folder;
//   BundleSpec spec;
//   spec.bundleID = QStringLiteral("labs.kelvo.sample");
//   spec.version = QStringLiteral("2.0");
//   const QString app = makeSignedBundle(folder.path(), QStringLiteral("Sample.app"), spec);
//
// Every function here throws std::runtime_error on failure (a test then fails loudly).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace TestSupport {

/// Who signs a bundle.
enum class Signer {
    team,               ///< the build's team, chained to the test root: passes every check
    otherTeam,          ///< another team's leaf under the same root
    adHoc,              ///< a self-signed leaf with the team's OU, no chain
    rogueRoot,          ///< team leaf under a rogue root that copies the test root's names
    twoUnits,           ///< leaf with two subject OUs, one of them the team's
    noCodeSigningUsage, ///< team leaf without an extended key usage extension
    noDigitalSignature, ///< team leaf whose key usage lacks digitalSignature
};

/// PEM files of one signing identity: its leaf certificate, its private key and the
/// intermediates to embed (empty path when there are none).
struct SigningIdentity {
    QString certificate;
    QString key;
    QString chain;
};

/// The PEM files of a signer's identity; the PKI is made on first use.
SigningIdentity identity(Signer signer);

/// The test root certificate (PEM text).
QByteArray testRootPem();

/// Points the helper tools at the build's hub bundle and installs the test root as the
/// only trust anchor. The test main calls it once before the tests run.
void installTestTrustAnchors();

/// What a test bundle holds. Paths in `files` and `symlinks` are relative to the bundle
/// folder (e.g. "Contents/Resources/a.txt"); parent folders are created as needed.
struct BundleSpec {
    /// CFBundleIdentifier; missing leaves the key out.
    std::optional<QString> bundleID = QStringLiteral("labs.kelvo.sample");
    /// CFBundleShortVersionString; missing leaves the key out.
    std::optional<QString> version = QStringLiteral("1.0");
    /// LSMinimumSystemVersion, any property-list value (a QString, or an int to test
    /// "stored as a number"); missing leaves the key out.
    std::optional<QVariant> minimumSystem;
    /// CFBundleExecutable, the file's name in Contents/MacOS.
    QString executableName = QStringLiteral("Sample");
    /// The executable's content, written with mode 0755. The default exits at once.
    QByteArray executableContent = QByteArrayLiteral("#!/bin/sh\nexit 0\n");
    /// Further Info.plist keys.
    QVariantMap extraInfo;
    /// Further regular files (mode 0644): relative path -> content.
    QMap<QString, QByteArray> files;
    /// Symbolic links: relative path -> target text as stored.
    QMap<QString, QString> symlinks;
    /// Write Info.plist in the binary format instead of XML.
    bool binaryInfoPlist = false;
};

/// Makes the unsigned bundle `folder`/`name` (name includes ".app") and returns its path.
QString makeBundle(const QString& folder, const QString& name, const BundleSpec& spec = {});

/// Signs `bundle` by running the real signing tool, `kelvo-codesign --sign`.
void sign(const QString& bundle, Signer signer = Signer::team);

/// makeBundle followed by sign.
QString makeSignedBundle(const QString& folder, const QString& name, const BundleSpec& spec = {},
                         Signer signer = Signer::team);

/// Runs the real signing tool with `arguments` and returns its exit status (-1 when it
/// did not exit normally).
int runCodesignTool(const QStringList& arguments);

} // namespace TestSupport
