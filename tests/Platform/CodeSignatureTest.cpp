// The signing tool and the in-process requirement check, on bundles signed by the real tool.

#include "Platform/CodeSignature.h"

#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include "KelvoBuildConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace TestSupport;
namespace CodeSignature = Platform::CodeSignature;

namespace {

using Mutation = std::function<void(const QString& bundle)>;

// The team named by the build configuration; meetsRequirement checks against it unless a test
// names another.
const QString teamID = QString::fromLatin1(KelvoBuildConfig::teamID);

// A small bundle whose framework has a Versions/A binary and a Current symlink pointing at "A", so
// that later cases have a symlink to retarget or replace. Keys are paths relative to the bundle
// root.
BundleSpec sampleSpec() {
    BundleSpec spec;
    spec.files.insert(QStringLiteral("Contents/Resources/readme.txt"), QByteArrayLiteral("hello"));
    spec.files.insert(QStringLiteral("Contents/Frameworks/Kit.framework/Versions/A/Kit"),
                      QByteArrayLiteral("kit"));
    spec.symlinks.insert(QStringLiteral("Contents/Frameworks/Kit.framework/Versions/Current"),
                         QStringLiteral("A"));
    return spec;
}

// Encoded with the file system's encoding so that the same bytes can go to the POSIX calls below
// (chmod, unlink, symlink, mkfifo, link) and be decoded back for QFile.
QByteArray path(const QString& bundle, const char* relative) {
    return QFile::encodeName(bundle + QLatin1Char('/') + QLatin1String(relative));
}

// Truncate makes an overwrite exact: writing "hellO" over "hello" keeps the size at 5 bytes and
// changes only the content.
void writeFile(const QString& bundle, const char* relative, const QByteArray& content) {
    QFile file(QString::fromUtf8(path(bundle, relative)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// Sets the whole mode, not single bits: 04755 is rwxr-xr-x plus setuid, 01755 adds the sticky bit,
// 0646 makes a file writable by others.
void changeMode(const QString& bundle, const char* relative, mode_t mode) {
    ASSERT_EQ(::chmod(path(bundle, relative).constData(), mode), 0);
}

// The old link is unlinked first because symlink() will not create over a name that already
// exists.
void retarget(const QString& bundle, const char* relative, const char* target) {
    ASSERT_EQ(::unlink(path(bundle, relative).constData()), 0);
    ASSERT_EQ(::symlink(target, path(bundle, relative).constData()), 0);
}

// Lower-case hex, as toHex gives; the manifest case relies on the manifest holding digests in this
// form, and its ASSERT_NE checks that the replacement really happened.
QByteArray sha256Hex(const QByteArray& content) {
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// Only exit code 0 counts as a pass; the refusals (1) and usage errors (2) checked below both
// count as failure here.
bool toolPasses(const QString& bundle) {
    return runCodesignTool({QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"),
                            bundle}) == 0;
}

// Turns the throwing check into a bool. Only CodeSignature::Failure is caught, so any other
// exception escapes and fails the test.
bool meetsRequirement(const QString& bundle, const QString& team = teamID) {
    try {
        CodeSignature::checkRequirement(bundle, team);
        return true;
    } catch (const CodeSignature::Failure&) {
        return false;
    }
}

// The two expectations are independent: an ad hoc or foreign signature can seal the bundle intact
// and still fail the requirement. A null afterSigning leaves the signed bundle as it is.
struct SealCase {
    const char* name;
    Signer signer;
    Mutation afterSigning;
    bool sealed;
    bool meetsRequirement;
};

void PrintTo(const SealCase& c, std::ostream* os) {
    *os << c.name << (c.sealed ? ", sealed" : ", not sealed")
        << (c.meetsRequirement ? ", meets the requirement" : ", fails the requirement");
}

class SealTest : public ::testing::TestWithParam<SealCase> {};

// Each case builds and signs its own bundle in a fresh folder, so a mutation in one row never
// reaches another.
TEST_P(SealTest, ToolAndRequirementJudgeTheBundle) {
    const SealCase& c = GetParam();
    TemporaryFolder folder;
    const QString app = makeSignedBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec(), c.signer);
    if (c.afterSigning)
        c.afterSigning(app);
    EXPECT_EQ(toolPasses(app), c.sealed);
    EXPECT_EQ(meetsRequirement(app), c.meetsRequirement);
}

// The first seven rows vary only the signer, and all of them stay sealed, with Team alone meeting
// the requirement. Every later row signs as the team and then changes one thing, and each of them
// must fail both checks.
const SealCase sealCases[] = {
    {"Team", Signer::team, nullptr, true, true},
    {"AdHoc", Signer::adHoc, nullptr, true, false},
    {"OtherTeam", Signer::otherTeam, nullptr, true, false},
    {"RogueRootWithTheSameNames", Signer::rogueRoot, nullptr, true, false},
    {"LeafWithTwoUnits", Signer::twoUnits, nullptr, true, false},
    {"LeafWithoutExtendedKeyUsage", Signer::noCodeSigningUsage, nullptr, true, false},
    {"LeafWithoutDigitalSignature", Signer::noDigitalSignature, nullptr, true, false},
    {"Unsigned", Signer::team,
     [](const QString& app) { QDir(app + "/Contents/_CodeSignature").removeRecursively(); }, false, false},
    {"FileChanged", Signer::team,
     [](const QString& app) { writeFile(app, "Contents/Resources/readme.txt", "hellO"); }, false, false},
    {"FileAdded", Signer::team,
     [](const QString& app) { writeFile(app, "Contents/Resources/extra.txt", ""); }, false, false},
    {"FileAddedAtTheTop", Signer::team, [](const QString& app) { writeFile(app, "Extra", "x"); }, false,
     false},
    {"FileRemoved", Signer::team,
     [](const QString& app) { QFile::remove(app + "/Contents/Resources/readme.txt"); }, false, false},
    {"FolderAdded", Signer::team, [](const QString& app) { QDir(app).mkpath("Contents/Plugins"); }, false,
     false},
    {"ExecutableBitRemoved", Signer::team,
     [](const QString& app) { changeMode(app, "Contents/MacOS/Sample", 0644); }, false, false},
    {"ExecutableBitAdded", Signer::team,
     [](const QString& app) { changeMode(app, "Contents/Resources/readme.txt", 0744); }, false, false},
    {"SymlinkRetargeted", Signer::team,
     [](const QString& app) { retarget(app, "Contents/Frameworks/Kit.framework/Versions/Current", "B"); },
     false, false},
    {"SymlinkReplacedByFolder", Signer::team,
     [](const QString& app) {
         // Removing the link removes only the link, leaving Versions/A alone; a real folder then
         // takes its name.
         QFile::remove(app + "/Contents/Frameworks/Kit.framework/Versions/Current");
         QDir(app).mkpath("Contents/Frameworks/Kit.framework/Versions/Current");
     },
     false, false},
    {"ManifestRewrittenToMatchAChange", Signer::team,
     [](const QString& app) {
         // The file is changed first, and then the manifest is made to agree with it. Neither
         // check may accept a manifest edited after signing.
         writeFile(app, "Contents/Resources/readme.txt", "hellO");
         QFile manifest(app + "/Contents/_CodeSignature/CodeResources");
         ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
         const QByteArray sealed = manifest.readAll();
         // Both digests are 64 hex characters long, so the rewritten manifest has the same length
         // as the sealed one.
         const QByteArray rewritten = QByteArray(sealed).replace(sha256Hex("hello"), sha256Hex("hellO"));
         ASSERT_NE(rewritten, sealed);
         // readAll left the position at the end. Rewinding and writing the same number of bytes
         // replaces the content in place with no stale tail.
         manifest.seek(0);
         manifest.write(rewritten);
     },
     false, false},
    {"ExtraFileBesideTheSignature", Signer::team,
     [](const QString& app) { writeFile(app, "Contents/_CodeSignature/Notes", ""); }, false, false},
    {"SignatureIsALink", Signer::team,
     [](const QString& app) {
         // The signature keeps its bytes and only changes place: "../Signature", resolved from
         // Contents/_CodeSignature, is the moved file. Only the link itself is under test.
         ASSERT_TRUE(
             QFile::rename(app + "/Contents/_CodeSignature/CodeSignature", app + "/Contents/Signature"));
         ASSERT_EQ(::symlink("../Signature", path(app, "Contents/_CodeSignature/CodeSignature").constData()),
                   0);
     },
     false, false},
    {"SetuidBitAdded", Signer::team,
     [](const QString& app) { changeMode(app, "Contents/MacOS/Sample", 04755); }, false, false},
    {"StickyFolder", Signer::team, [](const QString& app) { changeMode(app, "Contents/Resources", 01755); },
     false, false},
    {"WorldWritableFile", Signer::team,
     [](const QString& app) { changeMode(app, "Contents/Resources/readme.txt", 0646); }, false, false},
    {"FifoAdded", Signer::team,
     [](const QString& app) {
         // A named pipe added after signing; the refused-item table below puts one in before
         // signing.
         ASSERT_EQ(::mkfifo(path(app, "Contents/Resources/pipe").constData(), 0644), 0);
     },
     false, false},
};

// Rows are named by their name field, so each one shows up in reports as, for example,
// CodeSignature/SealTest.ToolAndRequirementJudgeTheBundle/Team.
INSTANTIATE_TEST_SUITE_P(CodeSignature, SealTest, ::testing::ValuesIn(sealCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedItem {
    const char* name;
    Mutation beforeSigning;
};

void PrintTo(const RefusedItem& c, std::ostream* os) {
    *os << c.name;
}

class RefusedItemTest : public ::testing::TestWithParam<RefusedItem> {};

// Exit code 1 means the tool refused the bundle, and no _CodeSignature folder may remain, so a
// refusal leaves no partial signature behind.
TEST_P(RefusedItemTest, SigningRefusesTheBundle) {
    TemporaryFolder folder;
    const QString app = makeBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec());
    GetParam().beforeSigning(app);
    const SigningIdentity files = identity(Signer::team);
    EXPECT_EQ(
        runCodesignTool({QStringLiteral("--sign"), QStringLiteral("--cert"), files.certificate,
                         QStringLiteral("--key"), files.key, QStringLiteral("--chain"), files.chain, app}),
        1);
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Contents/_CodeSignature")));
}

// The same kinds of item that fail verification when added after signing, here present beforehand:
// a setgid binary, a folder writable by everyone (0777) and a pipe directly in Contents.
const RefusedItem refusedItems[] = {
    {"Setgid", [](const QString& app) { changeMode(app, "Contents/MacOS/Sample", 02755); }},
    {"WorldWritableFolder", [](const QString& app) { changeMode(app, "Contents/Resources", 0777); }},
    {"Fifo",
     [](const QString& app) { ASSERT_EQ(::mkfifo(path(app, "Contents/pipe").constData(), 0644), 0); }},
};

INSTANTIATE_TEST_SUITE_P(CodeSignature, RefusedItemTest, ::testing::ValuesIn(refusedItems),
                         [](const auto& info) { return std::string(info.param.name); });

// Names with blanks, a newline, percent signs, literal percent escapes and non-ASCII letters, plus
// a hard link, must all seal and pass both checks.
TEST(CodeSignature, UnusualNamesAndHardLinksAreSealed) {
    TemporaryFolder folder;
    BundleSpec spec = sampleSpec();
    spec.files.insert(QStringLiteral("Contents/Resources/a b\n%20.txt"), QByteArrayLiteral("1"));
    spec.files.insert(QStringLiteral("Contents/Resources/a%20b%0A%2520.txt"), QByteArrayLiteral("2"));
    spec.files.insert(QStringLiteral("Contents/Resources/\u00e9t\u00e9.txt"), QByteArrayLiteral("3"));
    const QString app = makeBundle(folder.path(), QStringLiteral("Sample.app"), spec);
    // The hard link shares the executable's inode, so the same content appears under two names in
    // the bundle.
    ASSERT_EQ(::link(path(app, "Contents/MacOS/Sample").constData(),
                     path(app, "Contents/Resources/hard").constData()),
              0);
    sign(app);
    EXPECT_TRUE(toolPasses(app));
    EXPECT_TRUE(meetsRequirement(app));

    // Two names that a careless encoding would confuse.
    ASSERT_TRUE(QFile::remove(app + QStringLiteral("/Contents/Resources/a b\n%20.txt")));
    // Same content "1", and a name that differs from the removed one only in "%2520" standing for
    // "%20"; verification must see the change.
    writeFile(app, "Contents/Resources/a b\n%2520.txt", "1");
    EXPECT_FALSE(toolPasses(app));
}

// Re-signing ad hoc after a change gives a fresh, intact seal that no longer names the team. The
// folder must hold exactly the two signature files, with nothing left over from the first
// signature.
TEST(CodeSignature, SigningAgainReplacesTheSignature) {
    TemporaryFolder folder;
    const QString app =
        makeSignedBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec(), Signer::team);
    writeFile(app, "Contents/Resources/readme.txt", "changed");
    sign(app, Signer::adHoc);
    EXPECT_TRUE(toolPasses(app));
    EXPECT_FALSE(meetsRequirement(app));
    EXPECT_EQ(QDir(app + QStringLiteral("/Contents/_CodeSignature"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("CodeResources"), QStringLiteral("CodeSignature")}));
}

// The signer's team ID passes, while its nine-character prefix and an empty team fail, so the team
// must match in full.
TEST(CodeSignature, RequirementNamesTheTeam) {
    TemporaryFolder folder;
    const QString app =
        makeSignedBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec(), Signer::otherTeam);
    EXPECT_TRUE(meetsRequirement(app, QStringLiteral("A1B2C3D4E5")));
    EXPECT_FALSE(meetsRequirement(app, QStringLiteral("A1B2C3D4E")));
    EXPECT_FALSE(meetsRequirement(app, QString()));
}

TEST(CodeSignature, OnlyTheConfiguredAnchorsAreTrusted) {
    TemporaryFolder folder;
    const QString app =
        makeSignedBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec(), Signer::team);
    // The guard puts the test root back when the test leaves, so later tests that sign as the team
    // still pass.
    const auto restore = qScopeGuard([] { CodeSignature::setTrustAnchorsForTesting(testRootPem()); });

    // With no override, the anchors are the ones from the build configuration; a bundle signed
    // under the test root must fail against them.
    CodeSignature::setTrustAnchorsForTesting(std::nullopt);
    EXPECT_EQ(CodeSignature::trustAnchorsPem(), QByteArray(KelvoBuildConfig::anchorCertificatesPem));
    EXPECT_FALSE(meetsRequirement(app));

    // An empty set of anchors trusts nothing.
    CodeSignature::setTrustAnchorsForTesting(QByteArray());
    EXPECT_FALSE(meetsRequirement(app));
}

TEST(CodeSignature, ToolRefusesAWrongCommandLine) {
    const SigningIdentity files = identity(Signer::team);
    // In order: no arguments, no bundle, two bundles, both modes, a signing option while
    // verifying, sign without a key, --key without its value, and an unknown option. Each must end
    // with exit code 2, apart from the 1 used for refusals.
    const QStringList wrongCommands[] = {
        {},
        {QStringLiteral("--verify")},
        {QStringLiteral("--verify"), QStringLiteral("a.app"), QStringLiteral("b.app")},
        {QStringLiteral("--verify"), QStringLiteral("--sign"), QStringLiteral("a.app")},
        {QStringLiteral("--verify"), QStringLiteral("--cert"), files.certificate, QStringLiteral("a.app")},
        {QStringLiteral("--sign"), QStringLiteral("--cert"), files.certificate, QStringLiteral("a.app")},
        {QStringLiteral("--sign"), QStringLiteral("--cert"), files.certificate, QStringLiteral("--key")},
        {QStringLiteral("--verify"), QStringLiteral("--force"), QStringLiteral("a.app")},
    };
    for (const QStringList& arguments : wrongCommands)
        EXPECT_EQ(runCodesignTool(arguments), 2) << arguments.join(QLatin1Char(' ')).toStdString();
}

// The key does not belong to the certificate, so signing must end with code 1 and must not leave a
// bundle that verifies.
TEST(CodeSignature, SigningWithAKeyOfAnotherCertificateFails) {
    TemporaryFolder folder;
    const QString app = makeBundle(folder.path(), QStringLiteral("Sample.app"), sampleSpec());
    EXPECT_EQ(runCodesignTool({QStringLiteral("--sign"), QStringLiteral("--cert"),
                               identity(Signer::team).certificate, QStringLiteral("--key"),
                               identity(Signer::otherTeam).key, app}),
              1);
    EXPECT_FALSE(toolPasses(app));
}

} // namespace
