// Signature, identity and minimum-system checks of app bundles signed by the real tool.

#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/MainBundle.h"
#include "Platform/SystemVersion.h"

#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace TestSupport;
using KelvoSelfUpdater::defaultTeamID;
using KelvoSelfUpdater::verifyIdentity;
using KelvoSelfUpdater::verifySignature;
namespace ManagedInstallation = KelvoSelfUpdater::ManagedInstallation;

namespace {

// Tests the updater's checks of app bundles that are built and signed in a per-test folder: the
// code-signature tool, the team and identifier check, the identity check of identifier and
// version, and the minimum-system check. Each test makes bundles through BundleTest, which numbers
// them and can plant a hub bundle as the running main bundle. The parameterised suites run their
// case tables through errorOf, which turns a thrown case error into its code, so each row states
// only a pass or the single expected error. Planted hub paths and faked system versions are reset
// afterwards, so a later test never sees them.
const QString sampleID = QStringLiteral("labs.kelvo.sample");
// The identifier given to the planted hub bundle; rows whose expected identifier is missing pass
// only when the bundle carries this one.
const QString hubID = QStringLiteral("labs.kelvo.apps");

// Runs check and returns the code of a thrown Kelvo::CaseError<E>, or nullopt when nothing is
// thrown; errors of another case type and any other exception are not caught, so they reach gtest
// and fail the test instead of being read as a pass.
template <typename E> std::optional<E> errorOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const Kelvo::CaseError<E>& error) {
        return error.code();
    }
    return std::nullopt;
}

/// A folder for the bundles of one test, with a stand-in for the running hub's own bundle.
class BundleTest : public ::testing::Test {
protected:
    // Clears the planted main-bundle path after each test, so no later test reads a bundle path
    // that one test planted in its own folder.
    void TearDown() override { Platform::MainBundle::setPathForTesting(std::nullopt); }

    /// Makes the running hub's bundle say `identifier` (missing: no CFBundleIdentifier).
    void setHubIdentifier(const std::optional<QString>& identifier) {
        BundleSpec hub;
        hub.bundleID = identifier;
        hub.executableName = QStringLiteral("Kelvo Hub");
        // The hub bundle is made unsigned beside the test's app bundles in the same folder; only
        // its identifier is used by the checks.
        Platform::MainBundle::setPathForTesting(
            makeBundle(folder.path(), QStringLiteral("Kelvo Hub.app"), hub));
    }

    // Gives each new bundle a fresh name, App1.app, App2.app and so on, so several bundles in one
    // test never collide; the team signer is the default.
    QString bundle(const BundleSpec& spec, Signer signer = Signer::team) {
        return makeSignedBundle(folder.path(), QStringLiteral("App%1.app").arg(++count), spec, signer);
    }

    // Every bundle of one test and the planted hub are made under this folder's path.
    TemporaryFolder folder;
    int count = 0;
};

// A missing value leaves that key out of the spec, and the version defaults to 1.0 so signature
// cases need not name one.
BundleSpec withIdentity(std::optional<QString> bundleID,
                        std::optional<QString> version = QStringLiteral("1.0")) {
    BundleSpec spec;
    spec.bundleID = std::move(bundleID);
    spec.version = std::move(version);
    return spec;
}

using ToolTest = BundleTest;

// Both an unsigned bundle and a signed one whose executable gained a byte after signing must fail
// the tool as unsafeArchive, not as an updater signature error.
TEST_F(ToolTest, UnsignedOrDamagedBundlesAreUnsafeArchives) {
    const QString unsigned_ =
        makeBundle(folder.path(), QStringLiteral("Unsigned.app"), withIdentity(sampleID));
    EXPECT_EQ(
        errorOf<KelvoManagedInstallError>([&] { ManagedInstallation::runCodeSignatureTool(unsigned_); }),
        KelvoManagedInstallError::unsafeArchive);

    const QString damaged = bundle(withIdentity(sampleID));
    QFile executable(damaged + QStringLiteral("/Contents/MacOS/Sample"));
    ASSERT_TRUE(executable.open(QIODevice::Append));
    // Appending one byte changes the signed executable while leaving the signature itself as it
    // was.
    executable.write("#");
    executable.close();
    EXPECT_EQ(errorOf<KelvoManagedInstallError>([&] { ManagedInstallation::runCodeSignatureTool(damaged); }),
              KelvoManagedInstallError::unsafeArchive);
}

// The tool only requires an intact signature, whoever made it: ad hoc and other-team signatures
// pass here and are refused only by verifySignature.
TEST_F(ToolTest, AnyIntactSignaturePassesTheTool) {
    for (const Signer signer : {Signer::team, Signer::adHoc, Signer::otherTeam}) {
        const QString app = bundle(withIdentity(sampleID), signer);
        EXPECT_NO_THROW(ManagedInstallation::runCodeSignatureTool(app));
    }
}

// One row of the signature table; passes false means badSignature is the expected error, and no
// other error is accepted.
struct SignatureCase {
    const char* name;
    Signer signer;
    std::optional<QString> bundleID;   // the bundle's own
    std::optional<QString> expectedID; // the argument
    std::optional<QString> hubID;      // the running hub's (missing: none)
    bool passes;
};

// gtest prints this instead of raw bytes when a row fails, naming the row and its expected
// outcome.
void PrintTo(const SignatureCase& c, std::ostream* os) {
    *os << c.name << (c.passes ? ", passes" : ", refused");
}

class SignatureTest : public BundleTest, public ::testing::WithParamInterface<SignatureCase> {};

// The hub is planted first because rows with a missing expected identifier compare against the
// running hub's identifier.
TEST_P(SignatureTest, AcceptsOnlyTheTeamsBundleWithTheExpectedIdentifier) {
    const SignatureCase& c = GetParam();
    setHubIdentifier(c.hubID);
    const QString app = bundle(withIdentity(c.bundleID), c.signer);
    const auto error =
        errorOf<KelvoSelfUpdaterError>([&] { verifySignature(app, defaultTeamID(), c.expectedID); });
    if (c.passes)
        EXPECT_EQ(error, std::nullopt);
    else
        EXPECT_EQ(error, KelvoSelfUpdaterError::badSignature);
}

// Only the team signer with matching identifiers passes: the comparison is case-sensitive, a
// missing expected identifier stands for the hub's, and a bundle and hub that both lack one count
// as equal but still need the team signature.
const SignatureCase signatureCases[] = {
    {"Team", Signer::team, sampleID, sampleID, hubID, true},
    {"AdHoc", Signer::adHoc, sampleID, sampleID, hubID, false},
    {"OtherTeam", Signer::otherTeam, sampleID, sampleID, hubID, false},
    {"RogueRootWithTheSameNames", Signer::rogueRoot, sampleID, sampleID, hubID, false},
    {"LeafWithTwoUnits", Signer::twoUnits, sampleID, sampleID, hubID, false},
    {"LeafWithoutCodeSigningUsage", Signer::noCodeSigningUsage, sampleID, sampleID, hubID, false},
    {"WrongBundleIdentifier", Signer::team, QStringLiteral("labs.kelvo.other"), sampleID, hubID, false},
    {"BundleWithoutIdentifier", Signer::team, std::nullopt, sampleID, hubID, false},
    {"IdentifierDiffersInCase", Signer::team, QStringLiteral("Labs.Kelvo.Sample"), sampleID, hubID, false},
    {"MissingExpectedMeansTheHubs", Signer::team, hubID, std::nullopt, hubID, true},
    {"MissingExpectedIsNotAnyIdentifier", Signer::team, sampleID, std::nullopt, hubID, false},
    {"BothMissingCountAsEqual", Signer::team, std::nullopt, std::nullopt, std::nullopt, true},
    {"BothMissingStillNeedsTheTeam", Signer::adHoc, std::nullopt, std::nullopt, std::nullopt, false},
    {"HubWithoutIdentifier", Signer::team, sampleID, std::nullopt, std::nullopt, false},
};

// Row names become test names, so each must be unique and made only of letters, digits or
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Signature, SignatureTest, ::testing::ValuesIn(signatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SignatureChecks = BundleTest;

TEST_F(SignatureChecks, TamperingAfterSigningIsABadSignature) {
    const QString app = bundle(withIdentity(sampleID));
    // The executable's mode is set to 0644 after signing, dropping its execute bits, and the check
    // is expected to catch this change.
    ASSERT_TRUE(
        QFile::setPermissions(app + QStringLiteral("/Contents/MacOS/Sample"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_EQ(errorOf<KelvoSelfUpdaterError>([&] { verifySignature(app, defaultTeamID(), sampleID); }),
              KelvoSelfUpdaterError::badSignature);
}

TEST_F(SignatureChecks, TheGivenTeamIsTheOneRequired) {
    const QString app = bundle(withIdentity(sampleID), Signer::otherTeam);
    // The team passed in is the one checked: the other-team bundle passes with A1B2C3D4E5 and
    // fails with defaultTeamID().
    EXPECT_NO_THROW(verifySignature(app, QStringLiteral("A1B2C3D4E5"), sampleID));
    EXPECT_EQ(errorOf<KelvoSelfUpdaterError>([&] { verifySignature(app, defaultTeamID(), sampleID); }),
              KelvoSelfUpdaterError::badSignature);
}

TEST_F(SignatureChecks, AFolderThatIsNoBundleIsABadSignature) {
    // Nothing exists at Missing.app, and this is expected to surface as badSignature rather than
    // as any other error.
    EXPECT_EQ(errorOf<KelvoSelfUpdaterError>([&] {
                  verifySignature(folder.filePath(QStringLiteral("Missing.app")), defaultTeamID(), sampleID);
              }),
              KelvoSelfUpdaterError::badSignature);
}

// One row of the identity table; a refused row expects wrongApp.
struct IdentityCase {
    const char* name;
    BundleSpec bundle;
    QString expectedVersion;
    std::optional<QString> expectedID;
    std::optional<QString> hubID;
    bool passes;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name << ", expecting version " << c.expectedVersion.toStdString()
        << (c.passes ? ", passes" : ", refused");
}

// Adds raw Info.plist entries to the spec, which the tables use to store a value whose type is not
// a string.
BundleSpec withInfo(QVariantMap extra, std::optional<QString> bundleID, std::optional<QString> version) {
    BundleSpec spec = withIdentity(std::move(bundleID), std::move(version));
    spec.extraInfo = std::move(extra);
    return spec;
}

// Same identity as a text plist but written in binary form, so reading the plist must handle both
// formats.
BundleSpec binaryPlist() {
    BundleSpec spec = withIdentity(QStringLiteral("labs.kelvo.sample"), QStringLiteral("2.0"));
    spec.binaryInfoPlist = true;
    return spec;
}

class IdentityTest : public BundleTest, public ::testing::WithParamInterface<IdentityCase> {};

// Versions are compared exactly as text: a release of 2.0 against a bundle of 2.0.0 is refused.
TEST_P(IdentityTest, AcceptsOnlyTheExpectedIdentifierAndVersion) {
    const IdentityCase& c = GetParam();
    setHubIdentifier(c.hubID);
    const QString app = bundle(c.bundle);
    const auto error =
        errorOf<KelvoSelfUpdaterError>([&] { verifyIdentity(app, c.expectedVersion, c.expectedID); });
    if (c.passes)
        EXPECT_EQ(error, std::nullopt);
    else
        EXPECT_EQ(error, KelvoSelfUpdaterError::wrongApp);
}

// A version stored as the number 2 is refused even against 2, while an identifier stored as the
// number 7 counts as missing and so equals a missing hub identifier.
const IdentityCase identityCases[] = {
    {"Matches", withIdentity(sampleID, QStringLiteral("2.0")), QStringLiteral("2.0"), sampleID, hubID, true},
    {"BinaryInfoPlist", binaryPlist(), QStringLiteral("2.0"), sampleID, hubID, true},
    {"ReleaseSaysTwoPointZeroBundleSaysTwoPointZeroPointZero",
     withIdentity(sampleID, QStringLiteral("2.0.0")), QStringLiteral("2.0"), sampleID, hubID, false},
    {"VersionDiffers", withIdentity(sampleID, QStringLiteral("1.9")), QStringLiteral("2.0"), sampleID, hubID,
     false},
    {"VersionMissing", withIdentity(sampleID, std::nullopt), QStringLiteral("2.0"), sampleID, hubID, false},
    {"VersionStoredAsNumber",
     withInfo({{QStringLiteral("CFBundleShortVersionString"), 2}}, sampleID, std::nullopt),
     QStringLiteral("2"), sampleID, hubID, false},
    {"IdentifierDiffers", withIdentity(QStringLiteral("labs.kelvo.other"), QStringLiteral("2.0")),
     QStringLiteral("2.0"), sampleID, hubID, false},
    {"MissingExpectedMeansTheHubs", withIdentity(hubID, QStringLiteral("2.0")), QStringLiteral("2.0"),
     std::nullopt, hubID, true},
    {"MissingExpectedIsNotAnyIdentifier", withIdentity(sampleID, QStringLiteral("2.0")),
     QStringLiteral("2.0"), std::nullopt, hubID, false},
    {"BothMissingCountAsEqual", withIdentity(std::nullopt, QStringLiteral("2.0")), QStringLiteral("2.0"),
     std::nullopt, std::nullopt, true},
    {"IdentifierStoredAsNumberIsMissing",
     withInfo({{QStringLiteral("CFBundleIdentifier"), 7}}, std::nullopt, QStringLiteral("2.0")),
     QStringLiteral("2.0"), std::nullopt, std::nullopt, true},
};

INSTANTIATE_TEST_SUITE_P(Identity, IdentityTest, ::testing::ValuesIn(identityCases),
                         [](const auto& info) { return std::string(info.param.name); });

using IdentityChecks = BundleTest;

TEST_F(IdentityChecks, AnUnreadableInfoPlistIsTheWrongApp) {
    const QString missing = makeBundle(folder.path(), QStringLiteral("Missing.app"), withIdentity(sampleID));
    ASSERT_TRUE(QFile::remove(missing + QStringLiteral("/Contents/Info.plist")));
    const QString garbage = makeBundle(folder.path(), QStringLiteral("Garbage.app"), withIdentity(sampleID));
    QFile info(garbage + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write("not a property list");
    info.close();
    // The hub lacks an identifier too, so a missing identifier would compare equal; the second
    // check shows that an unreadable plist still fails.
    setHubIdentifier(std::nullopt);
    for (const QString& app : {missing, garbage}) {
        EXPECT_EQ(
            errorOf<KelvoSelfUpdaterError>([&] { verifyIdentity(app, QStringLiteral("1.0"), sampleID); }),
            KelvoSelfUpdaterError::wrongApp);
        // Nothing to compare is still not an identity, even when nothing is expected.
        EXPECT_EQ(
            errorOf<KelvoSelfUpdaterError>([&] { verifyIdentity(app, QStringLiteral("1.0"), std::nullopt); }),
            KelvoSelfUpdaterError::wrongApp);
    }
}

// minimum is the raw value stored as the bundle's minimum system, missing for none; refused
// expects unsupportedSystem.
struct MinimumSystemCase {
    const char* name;
    std::optional<QVariant> minimum;
    Platform::SystemVersion running;
    bool refused;
};

void PrintTo(const MinimumSystemCase& c, std::ostream* os) {
    *os << c.name << ", running " << c.running.major << '.' << c.running.minor << '.' << c.running.patch
        << (c.refused ? ", refused" : ", passes");
}

class MinimumSystemTest : public BundleTest, public ::testing::WithParamInterface<MinimumSystemCase> {
protected:
    // Resets the faked system version before the base class clears the hub path, so no later test
    // runs with this row's version.
    void TearDown() override {
        Platform::SystemVersion::setCurrentForTesting(std::nullopt);
        BundleTest::TearDown();
    }
};

TEST_P(MinimumSystemTest, RefusesOnlyANewerSystem) {
    const MinimumSystemCase& c = GetParam();
    BundleSpec spec = withIdentity(sampleID);
    spec.minimumSystem = c.minimum;
    const QString app = makeBundle(folder.path(), QStringLiteral("Sample.app"), spec);
    // Faking the running version makes the outcome independent of the machine running the test.
    Platform::SystemVersion::setCurrentForTesting(c.running);
    const auto error =
        errorOf<KelvoManagedInstallError>([&] { ManagedInstallation::verifyMinimumSystem(app); });
    if (c.refused)
        EXPECT_EQ(error, KelvoManagedInstallError::unsupportedSystem);
    else
        EXPECT_EQ(error, std::nullopt);
}

// Wraps the text as a QString QVariant, so the entry is stored as a string, unlike the
// StoredAsNumber row.
QVariant text(const char* value) {
    return QString::fromLatin1(value);
}

const MinimumSystemCase minimumSystemCases[] = {
    {"NewerMajor", text("15"), {14, 6, 0}, true},
    {"OlderMinorPasses", text("14.0"), {14, 5, 0}, false},
    {"SameVersionPasses", text("14.5"), {14, 5, 0}, false},
    {"NewerPatch", text("14.5.1"), {14, 5, 0}, true},
    {"FourthNumberIgnored", text("10.15.7.1"), {10, 15, 7}, false},
    {"FourthNumberIgnoredStillNeedsThePatch", text("10.15.7.1"), {10, 15, 6}, true},
    {"EmptyPieceDropped", text("14..2"), {14, 2, 0}, false},
    {"EmptyPieceDroppedStillNeedsTheMinor", text("14..2"), {14, 1, 9}, true},
    {"LeadingPlusSign", text("+15"), {14, 6, 0}, true},
    {"NegativeNumber", text("-1.5"), {0, 0, 0}, false},
    {"PieceThatIsNoNumberDropped", text("15a.16"), {15, 9, 0}, true},
    {"OnlyPiecesThatAreNoNumbersLeaveTheRest", text("x.15"), {14, 0, 0}, true},
    {"NumberTooLargeDropped", text("99999999999999999999"), {1, 0, 0}, false},
    {"Empty", text(""), {1, 0, 0}, false},
    {"NoNumber", text("latest"), {1, 0, 0}, false},
    {"OnlyDots", text(".."), {1, 0, 0}, false},
    {"StoredAsNumber", QVariant(99), {1, 0, 0}, false},
    {"Missing", std::nullopt, {1, 0, 0}, false},
};

INSTANTIATE_TEST_SUITE_P(MinimumSystem, MinimumSystemTest, ::testing::ValuesIn(minimumSystemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing exists at the path, and the check passes; the faked version is reset by hand because
// BundleTest's TearDown resets only the hub path.
TEST_F(BundleTest, AMissingBundleHasNoMinimumSystem) {
    Platform::SystemVersion::setCurrentForTesting(Platform::SystemVersion{1, 0, 0});
    EXPECT_NO_THROW(ManagedInstallation::verifyMinimumSystem(folder.filePath(QStringLiteral("Missing.app"))));
    Platform::SystemVersion::setCurrentForTesting(std::nullopt);
}

} // namespace
