/*
 * Tests the self-replacement path on Linux in four parts: the text of the shell swap script built
 * by ManagedInstallation::swapScript, the helper launcher that its reopen line runs, real runs of
 * that script against bundles, and the checks and refusals in scheduleSelfUpdate. SwapFixture
 * builds an old destination bundle and a signed new bundle inside an update root. It also points
 * TMPDIR at a private folder, so tests can count the scripts that scheduling writes. Bundles made
 * by markerBundle write a marker file when started, which shows which copy was reopened and with
 * what arguments. The end-to-end test runs this test binary again as a child filtered to
 * SelfUpdateChild and passes settings through an environment variable, so the script waits on a
 * real process that then exits.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "MarkerBundle.h"
#include "support/FileHelpers.h"

#include "Platform/CodeSignature.h"
#include "Platform/HelperTools.h"
#include "Platform/MainBundle.h"
#include "support/PreparedAppSeam.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace KelvoSelfUpdater;
using namespace TestSupport;

// Identifier given to both hub bundles and to each prepared app; refusal cases change the running
// bundle's identifier or the version to provoke wrongApp.
const QString hubID = QStringLiteral("labs.kelvo.apps");

// The swap block as the macOS original has it; ours differs only in the copy command.
const char* const dittoReplacementCommands = R"sh(if [ -d "$2" ] && [ ! -e "$2.bak" ]; then
  stage="$(mktemp -d "$2.stage.XXXXXX")"
  if [ -n "$stage" ]; then
    if /usr/bin/ditto "$1" "$stage/app" 2>/dev/null && mv "$2" "$2.bak" 2>/dev/null; then
      if mv "$stage/app" "$2" 2>/dev/null; then
        rm -rf "$2.bak"
      else
        mv "$2.bak" "$2" 2>/dev/null
      fi
    fi
    rm -rf "$stage"
  fi
fi)sh";

// Wraps the launcher path in single quotes, as the reopen line does; for a path containing a quote
// the script escapes it instead, which RelaunchLineQuotesTheLauncherPath checks.
QString launcher() {
    return QLatin1Char('\'') + Platform::HelperTools::open() + QLatin1Char('\'');
}

// Splits the script on newlines so tests can index fixed lines: index 2 is the wait loop, 3 the
// quarantine line and 17 the reopen line.
QStringList scriptLines(qint64 pid, const std::optional<QString>& reopening, bool relaunch,
                        bool keepQuarantine) {
    return ManagedInstallation::swapScript(pid, reopening, relaunch, keepQuarantine).split(QLatin1Char('\n'));
}

TEST(SwapScriptText, ReplacementCommandsAreTheOriginalWithCpForDitto) {
    const QString original = QString::fromUtf8(dittoReplacementCommands);
    // Worked numbers: "/usr/bin/ditto \"$1\"" has 19 characters and "cp -a \"$1\"" has 10, so the
    // 363-character reference shrinks by 9 to the 354 that replacementCommands must have; both
    // size checks also catch an edit to the reference itself.
    ASSERT_EQ(original.size(), 363);
    QString expected = original;
    expected.replace(QStringLiteral("/usr/bin/ditto \"$1\""), QStringLiteral("cp -a \"$1\""));
    EXPECT_EQ(replacementCommands, expected);
    EXPECT_EQ(replacementCommands.size(), 354);
}

// Four header lines (shebang, update_root, wait loop, empty quarantine line), the 13-line
// replacement block, an empty reopen line and the cleanup line make 19; update_root is dirname
// twice of $1, so for .../kelvo-apps-TEST/unpacked/Hub.app it is .../kelvo-apps-TEST, deleted
// together with the script ($0).
TEST(SwapScriptText, HasNineteenLinesAroundTheReplacementBlock) {
    const QString script = ManagedInstallation::swapScript(812, std::nullopt, false, true);
    const QString expected = QStringLiteral("#!/bin/sh\n"
                                            "update_root=\"$(dirname \"$(dirname \"$1\")\")\"\n"
                                            "while kill -0 812 2>/dev/null; do sleep 0.2; done\n"
                                            "\n") +
                             replacementCommands + QStringLiteral("\n\nrm -rf \"$update_root\" \"$0\"");
    EXPECT_EQ(script, expected);
    EXPECT_EQ(script.split(QLatin1Char('\n')).size(), 19);
}

// One row for SwapScriptLines; keepQuarantine varies, but line index 3 is expected empty in every
// row, so it must not change the output here.
struct LineCase {
    const char* name;
    std::optional<QString> reopening;
    bool relaunch;
    bool keepQuarantine;
    /// What follows the quoted launcher on line 18; nothing: the line is empty.
    const char* reopenArguments;
};

// Gives gtest a readable parameter description instead of a byte dump in failure messages and test
// names.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name << (c.relaunch ? ", relaunch" : ", no relaunch")
        << (c.reopening ? ", reopening " + c.reopening->toStdString() : std::string());
}

class SwapScriptLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SwapScriptLines, ReopenLineAndEmptyQuarantineLine) {
    const LineCase c = GetParam();
    const QStringList lines = scriptLines(812, c.reopening, c.relaunch, c.keepQuarantine);
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines[2], QStringLiteral("while kill -0 812 2>/dev/null; do sleep 0.2; done"));
    EXPECT_EQ(lines[3], QString()) << "Linux has no quarantine attribute to remove";
    // With a null reopenArguments the reopen line is empty; otherwise it is the quoted launcher
    // plus either "$2" or, with a document, -n -a "$2" "$3".
    EXPECT_EQ(lines[17], c.reopenArguments ? launcher() + QString::fromUtf8(c.reopenArguments) : QString());
    // The document travels as the script's third argument, so its path text must never be spliced
    // into the script where shell quoting would matter.
    if (c.reopening)
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(*c.reopening))
            << "the document reaches it as $3 only";
}

// Rows cover no relaunch with and without a document and relaunch with each quarantine setting;
// only relaunch with a document adds "$3".
INSTANTIATE_TEST_SUITE_P(Cases, SwapScriptLines,
                         ::testing::Values(LineCase{"noRelaunch", std::nullopt, false, true, nullptr},
                                           LineCase{"noRelaunchWithDocument", QStringLiteral("/tmp/Doc.txt"),
                                                    false, false, nullptr},
                                           LineCase{"relaunch", std::nullopt, true, true, R"( "$2")"},
                                           LineCase{"relaunchDroppingQuarantine", std::nullopt, true, false,
                                                    R"( "$2")"},
                                           LineCase{"relaunchWithDocument", QStringLiteral("/tmp/Doc.txt"),
                                                    true, false, R"( -n -a "$2" "$3")"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwapScriptText, RelaunchLineQuotesTheLauncherPath) {
    const QString directory = QStringLiteral("/opt/It's Kelvo Hub.app/Contents/MacOS");
    // The directory holds a space and a single quote; the build's directory is restored before the
    // comparison so a mismatch cannot leak the override into later tests.
    Platform::HelperTools::setDirectoryForTesting(directory);
    const QString line = relaunchLine(std::nullopt);
    Platform::HelperTools::setDirectoryForTesting(QStringLiteral(KELVO_HUB_EXECUTABLE_DIR));
    // The embedded quote becomes '\'' (close quote, escaped quote, reopen quote), keeping the
    // whole path one shell word.
    EXPECT_EQ(line, QStringLiteral("'/opt/It'\\''s Kelvo Hub.app/Contents/MacOS/kelvo-open' \"$2\""));
}

QString readAll(const QString& path) {
    QFile file(path);
    // An unreadable or missing file yields an empty string, so a comparison with expected marker
    // text fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool waitForFile(const QString& path) {
    // Polls for up to 20 seconds while processing events, because started apps and detached
    // scripts write their files asynchronously.
    return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 20000);
}

bool waitForRemoval(const QString& path) {
    return QTest::qWaitFor([&] { return !QFileInfo::exists(path); }, 20000);
}

// --- the launcher that the reopen line runs -----------------------------------------------

int runLauncher(const QStringList& arguments) {
    // Output is forwarded to the test's own; -1 means a 20-second timeout or a crash, otherwise
    // the launcher's exit code is returned, so callers can tell a refusal from an abnormal end.
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(Platform::HelperTools::open(), arguments);
    if (!launcher.waitForFinished(20000) || launcher.exitStatus() != QProcess::NormalExit)
        return -1;
    return launcher.exitCode();
}

TEST(Launcher, StartsTheBundleDetachedWithDocumentsThenArguments) {
    TemporaryFolder folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    BundleSpec spec;
    spec.executableName = QStringLiteral("Run");
    // Records its working folder, whether it leads its own session, and its arguments.
    spec.executableContent =
        QStringLiteral("#!/bin/sh\n"
                       "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                       "printf '%s\\n' \"$PWD\" \"$([ \"$sid\" = $$ ] && echo leader)\" \"$@\""
                       " > '%1.part' && mv '%1.part' '%1'\n")
            .arg(marker)
            .toUtf8();
    // Spaces in the bundle name and the document name check that paths reach the app as single
    // arguments; the script writes a .part file and renames it so waitForFile never sees
    // half-written content.
    const QString app = TestSupport::makeBundle(folder.path(), QStringLiteral("My App.app"), spec);
    const QString document = folder.filePath(QStringLiteral("a b.txt"));
    ASSERT_EQ(runLauncher({QStringLiteral("-n"), QStringLiteral("-a"), app, document,
                           QStringLiteral("--args"), QStringLiteral("--flag"), QStringLiteral("x y")}),
              0);
    ASSERT_TRUE(waitForFile(marker));
    // Expected lines: working folder "/", "leader" because the app's session id equals its pid,
    // then the document, then the arguments after --args with "x y" kept whole.
    EXPECT_EQ(readAll(marker), QStringLiteral("/\nleader\n%1\n--flag\nx y\n").arg(document));
}

// Each row breaks the bundle one way: no Info.plist, an executable without execute permission, or
// a script whose interpreter does not exist so exec fails.
struct LauncherFailureCase {
    const char* name;
    const char* executableContent;
    bool withInfoPlist;
    bool executable;
};

void PrintTo(const LauncherFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LauncherFails : public ::testing::TestWithParam<LauncherFailureCase> {};

TEST_P(LauncherFails, WithANonZeroStatus) {
    const LauncherFailureCase c = GetParam();
    TemporaryFolder folder;
    BundleSpec spec;
    spec.executableContent = QByteArray(c.executableContent);
    const QString app = TestSupport::makeBundle(folder.path(), QStringLiteral("Broken.app"), spec);
    if (!c.withInfoPlist)
        ASSERT_TRUE(QFile::remove(app + QStringLiteral("/Contents/Info.plist")));
    if (!c.executable)
        ASSERT_TRUE(QFile::setPermissions(app + QStringLiteral("/Contents/MacOS/Sample"), QFile::ReadOwner));
    const int status = runLauncher({app});
    EXPECT_NE(status, 0);
    // A non-zero status that is not -1 shows the launcher reported the failure itself rather than
    // crashing or hanging.
    EXPECT_NE(status, -1) << "the launcher itself must exit normally";
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherFails,
                         ::testing::Values(LauncherFailureCase{"noInfoPlist", "#!/bin/sh\n", false, true},
                                           LauncherFailureCase{"notExecutable", "#!/bin/sh\n", true, false},
                                           LauncherFailureCase{"execFails", "#!/nonexistent/interpreter\n",
                                                               true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// None of these names a usable bundle: no arguments, the -n flag alone, and an unknown option
// before a path.
TEST(Launcher, RefusesACommandLineWithoutABundle) {
    EXPECT_NE(runLauncher({}), 0);
    EXPECT_NE(runLauncher({QStringLiteral("-n")}), 0);
    EXPECT_NE(runLauncher({QStringLiteral("-x"), QStringLiteral("/tmp/A.app")}), 0);
}

// A destination hub in "Apps", a new copy inside an update root, and a private temporary
// folder standing in for the user's.
class SwapFixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Apps"))));
        // The tmp folder becomes TMPDIR, so QDir::tempPath, and with it the script location that
        // scheduling picks, lies inside this test's folder.
        ASSERT_TRUE(QDir().mkpath(temporary()));
        ASSERT_TRUE(QDir().mkpath(updateRoot() + QStringLiteral("/unpacked")));
        // Saved here and put back in TearDown so later tests see the process's original TMPDIR.
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary()));
        // Both copies share identifier and marker path; they differ in the word written ("old" or
        // "new") and the version, which is how tests tell which copy is installed or was reopened.
        destination = TestSupport::makeBundle(
            folder.filePath(QStringLiteral("Apps")), QStringLiteral("Kelvo Hub.app"),
            markerBundle(hubID, marker(), QStringLiteral("old"), QStringLiteral("1.0")));
        // Only the new copy is signed; the badSignature refusals alter or re-sign exactly this
        // bundle.
        newApp = TestSupport::makeSignedBundle(
            updateRoot() + QStringLiteral("/unpacked"), QStringLiteral("Hub.app"),
            markerBundle(hubID, marker(), QStringLiteral("new"), QStringLiteral("2.0")));
    }
    void TearDown() override {
        qputenv("TMPDIR", oldTmpdir);
        // Tests set the main bundle override freely; clearing it keeps it from reaching the next
        // test.
        Platform::MainBundle::setPathForTesting(std::nullopt);
    }

    QString temporary() const { return folder.filePath(QStringLiteral("tmp")); }
    // Mirrors preparation's layout root/unpacked/Hub.app, so the script's dirname-of-dirname of
    // the new app is exactly this folder; scheduling names its script kelvo-apps-TEST-<pid>.sh
    // after it.
    QString updateRoot() const { return temporary() + QStringLiteral("/kelvo-apps-TEST"); }
    QString marker() const { return folder.filePath(QStringLiteral("reopened")); }
    // Reads the executable of whatever bundle sits at the destination; marker bundles contain
    // "old" or "new" there.
    QString copyInPlace() const { return readAll(destination + QStringLiteral("/Contents/MacOS/Hub")); }
    QStringList appsEntries() const { return entriesOf(folder.filePath(QStringLiteral("Apps"))); }

    TemporaryFolder folder;
    QByteArray oldTmpdir;
    QString destination;
    QString newApp;
};

// Runs the script for real: it waits for a stand-in hub process to end, then swaps.
class SwapScriptRun : public SwapFixture {
public:
    void runScript(const std::optional<QString>& document, bool relaunch) {
        QProcess hub;
        // /bin/sleep stands in for the hub; its pid goes into the kill -0 loop, so the script
        // blocks until this process is gone.
        hub.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(hub.waitForStarted());
        const QString script = temporary() + QStringLiteral("/swap.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ManagedInstallation::swapScript(hub.processId(), document, relaunch, true).toUtf8());
        file.close();

        // Script arguments: $1 the new copy, $2 the destination, $3 the optional document.
        QStringList arguments{script, newApp, destination};
        if (document)
            arguments.append(*document);
        const QStringList before = appsEntries();
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), arguments);
        ASSERT_TRUE(shell.waitForStarted());
        // Not finishing within 600 ms, with Apps unchanged, shows the swap has not begun while the
        // hub lives; before.isEmpty covers the test with no destination to read.
        EXPECT_FALSE(shell.waitForFinished(600)) << "the script must wait for the hub to end";
        EXPECT_EQ(appsEntries(), before);
        EXPECT_TRUE(before.isEmpty() || copyInPlace().contains(QLatin1String("old")));

        // The hub must be reaped as well as killed: kill -0 still succeeds on an unreaped zombie,
        // and the loop would spin until the 20-second wait fails.
        hub.kill();
        hub.waitForFinished();
        ASSERT_TRUE(shell.waitForFinished(20000));
        // The script deletes itself and the update root whether or not the swap block did
        // anything.
        EXPECT_FALSE(QFileInfo::exists(script));
        EXPECT_FALSE(QFileInfo::exists(updateRoot()));
    }
};

TEST_F(SwapScriptRun, SwapsReopensTheNewCopyAndCleansUp) {
    runScript(std::nullopt, true);
    // One entry in Apps means neither a stage folder nor a .bak was left beside the destination.
    EXPECT_TRUE(copyInPlace().contains(QLatin1String("new")));
    EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("Kelvo Hub.app")});
    ASSERT_TRUE(waitForFile(marker()));
    // "new" in the marker shows the reopened app is the swapped-in copy, not the one that was
    // running.
    EXPECT_EQ(readAll(marker()), QStringLiteral("new\n"));
}

TEST_F(SwapScriptRun, ReopensWithTheDocumentAsItsArgument) {
    const QString document = folder.filePath(QStringLiteral("My Notes.md"));
    runScript(document, true);
    ASSERT_TRUE(waitForFile(marker()));
    // The document arrives as the reopened app's only argument, after the marker word.
    EXPECT_EQ(readAll(marker()), QStringLiteral("new\n%1\n").arg(document));
}

TEST_F(SwapScriptRun, WithoutRelaunchSwapsOnly) {
    // Without relaunch the swap still happens and leaves exactly one bundle in Apps.
    runScript(std::nullopt, false);
    EXPECT_TRUE(copyInPlace().contains(QLatin1String("new")));
    EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("Kelvo Hub.app")});
}

TEST_F(SwapScriptRun, LeftoverBackupChangesNothingButStillCleansUpAndReopens) {
    // An existing .bak makes the block's guard false, so nothing is swapped; the old copy stays
    // and is reopened, and the leftover .bak is not touched.
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral(".bak")));
    runScript(std::nullopt, true);
    EXPECT_TRUE(copyInPlace().contains(QLatin1String("old")));
    EXPECT_EQ(appsEntries(),
              (QStringList{QStringLiteral("Kelvo Hub.app"), QStringLiteral("Kelvo Hub.app.bak")}));
    ASSERT_TRUE(waitForFile(marker()));
    EXPECT_EQ(readAll(marker()), QStringLiteral("old\n"));
}

TEST_F(SwapScriptRun, MissingDestinationChangesNothingButStillCleansUp) {
    // With no destination the -d guard fails before any stage folder is made beside it, so Apps
    // stays empty.
    ASSERT_TRUE(QDir(destination).removeRecursively());
    runScript(std::nullopt, false);
    EXPECT_TRUE(appsEntries().isEmpty());
}

// scheduleSelfUpdate from a child process that then exits, as the quitting hub does. The
// child is this test program, started again with only SelfUpdateChild selected.
TEST(SelfUpdateChild, SchedulesTheSwap) {
    const QByteArray settings = qgetenv("KELVO_SELF_UPDATE_CHILD");
    // Skips unless a parent set the variable, so a normal run of the whole suite reports this test
    // as skipped.
    if (settings.isEmpty())
        GTEST_SKIP() << "runs only as the child of ScheduleSelfUpdate tests";
    // Fields: main bundle path, update root, new app, version, "relaunch" or "stay", and the
    // trust-anchor file path.
    const QStringList fields = QString::fromUtf8(settings).split(QLatin1Char('\n'));
    ASSERT_EQ(fields.size(), 6);
    QFile anchors(fields[5]);
    ASSERT_TRUE(anchors.open(QIODevice::ReadOnly));
    // Loads the test root certificate so the new copy, signed by the test signer, verifies in this
    // process too.
    Platform::CodeSignature::setTrustAnchorsForTesting(anchors.readAll());
    Platform::MainBundle::setPathForTesting(fields[0]);
    const KelvoPreparedApp prepared = KelvoPreparedAppTestSeam::make(fields[1], fields[2], hubID, fields[3]);
    scheduleSelfUpdate(prepared, fields[4] == QLatin1String("relaunch"));
    // The script is expected in QDir::tempPath, which follows the TMPDIR the parent set, under a
    // name built from the update root and this process's pid.
    const QString script = QStringLiteral("kelvo-apps-TEST-%1.sh").arg(::getpid());
    EXPECT_TRUE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(script))) << script.toStdString();
}

class ScheduleSelfUpdate : public SwapFixture {
public:
    // Defaults to "2.0", the version built into newApp; refusal cases pass another one.
    KelvoPreparedApp prepared(const QString& version = QStringLiteral("2.0")) const {
        return KelvoPreparedAppTestSeam::make(updateRoot(), newApp, hubID, version);
    }
    // Only .sh files directly in the private tmp folder are counted, which is where scheduled
    // scripts go.
    QStringList scripts() const { return QDir(temporary()).entryList({QStringLiteral("*.sh")}, QDir::Files); }

    void scheduleInChild(bool relaunch) {
        const QString anchors = folder.filePath(QStringLiteral("anchors.pem"));
        QFile file(anchors);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TestSupport::testRootPem());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary());
        // Settings are joined with newlines and split again in the child; none of these paths
        // contains a newline.
        environment.insert(QStringLiteral("KELVO_SELF_UPDATE_CHILD"),
                           QStringList{destination, updateRoot(), newApp, QStringLiteral("2.0"),
                                       relaunch ? QStringLiteral("relaunch") : QStringLiteral("stay"),
                                       anchors}
                               .join(QLatin1Char('\n')));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setProcessEnvironment(environment);
        // The child is this binary filtered to SelfUpdateChild; its exit is what lets the
        // scheduled script's wait loop end.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SelfUpdateChild.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        // A non-zero exit code means a gtest failure inside the child.
        ASSERT_EQ(child.exitCode(), 0);
    }
};

TEST_F(ScheduleSelfUpdate, SwapRunsAfterTheHubProcessEndsAndReopensIt) {
    scheduleInChild(true);
    // After the child exits, waits for the script to remove the update root and itself, then
    // checks the swap and the reopened copy.
    ASSERT_TRUE(waitForRemoval(updateRoot()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripts().isEmpty(); }, 20000));
    EXPECT_TRUE(copyInPlace().contains(QLatin1String("new")));
    EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("Kelvo Hub.app")});
    ASSERT_TRUE(waitForFile(marker()));
    EXPECT_EQ(readAll(marker()), QStringLiteral("new\n"));
}

struct RefusalCase {
    const char* name;
    // arrange may replace the main bundle path or the version, or alter the prepared app, before
    // scheduling.
    std::function<void(ScheduleSelfUpdate&, QString& bundle, QString& version)> arrange;
    KelvoSelfUpdaterError expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ScheduleSelfUpdateRefusal : public ScheduleSelfUpdate,
                                  public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ScheduleSelfUpdateRefusal, RefusesAndStartsNothing) {
    QString bundle = destination;
    QString version = QStringLiteral("2.0");
    GetParam().arrange(*this, bundle, version);
    // Set after arrange so a moved or replacement bundle is the one scheduling inspects.
    Platform::MainBundle::setPathForTesting(bundle);
    try {
        scheduleSelfUpdate(prepared(version), true);
        FAIL() << "expected a refusal";
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        EXPECT_EQ(error.code(), GetParam().expected);
    }
    // A refusal must write no script and keep the update root, which only the script deletes.
    EXPECT_TRUE(scripts().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(updateRoot()));
}

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function with a value.
QString moveBundle(const QString& bundle, const QString& folder, const QString& name) {
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString moved = QDir(folder).filePath(name);
    EXPECT_TRUE(QDir().rename(bundle, moved));
    return moved;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleSelfUpdateRefusal,
    ::testing::Values(
        RefusalCase{"notAnApp",
                    [](ScheduleSelfUpdate& t, QString& bundle, QString&) {
                        // A .bundle name instead of .app in a writable folder is still refused as
                        // a location.
                        bundle = moveBundle(bundle, t.folder.filePath(QStringLiteral("Apps")),
                                            QStringLiteral("Kelvo Hub.bundle"));
                    },
                    KelvoSelfUpdaterError::readOnlyLocation},
        RefusalCase{"translocated",
                    [](ScheduleSelfUpdate& t, QString& bundle, QString&) {
                        // A path with an AppTranslocation component is refused even though the
                        // folder is writable.
                        bundle = moveBundle(bundle, t.folder.filePath(QStringLiteral("AppTranslocation/X/d")),
                                            QStringLiteral("Kelvo Hub.app"));
                    },
                    KelvoSelfUpdaterError::readOnlyLocation},
        RefusalCase{"backupPresent",
                    [](ScheduleSelfUpdate&, QString& bundle, QString&) {
                        // The .bak is a link to a path that does not exist, yet its presence alone
                        // must cause the refusal.
                        QFile::link(QStringLiteral("/nonexistent"), bundle + QStringLiteral(".bak"));
                    },
                    KelvoSelfUpdaterError::readOnlyLocation},
        RefusalCase{"otherRunningIdentifier",
                    [](ScheduleSelfUpdate& t, QString& bundle, QString&) {
                        BundleSpec spec;
                        // Running bundle carries a different identifier from the prepared app.
                        spec.bundleID = QStringLiteral("labs.kelvo.other");
                        bundle = TestSupport::makeBundle(t.folder.filePath(QStringLiteral("Apps")),
                                                         QStringLiteral("Other.app"), spec);
                    },
                    KelvoSelfUpdaterError::wrongApp},
        RefusalCase{"noRunningIdentifier",
                    [](ScheduleSelfUpdate& t, QString& bundle, QString&) {
                        BundleSpec spec;
                        // Running bundle has no identifier at all.
                        spec.bundleID = std::nullopt;
                        bundle = TestSupport::makeBundle(t.folder.filePath(QStringLiteral("Apps")),
                                                         QStringLiteral("Nameless.app"), spec);
                    },
                    KelvoSelfUpdaterError::wrongApp},
        RefusalCase{"alteredAfterPreparation",
                    [](ScheduleSelfUpdate& t, QString&, QString&) {
                        QFile file(t.newApp + QStringLiteral("/Contents/MacOS/Hub"));
                        ASSERT_TRUE(file.open(QIODevice::Append));
                        // Appending to the executable after signing invalidates the signature.
                        file.write("# altered\n");
                    },
                    KelvoSelfUpdaterError::badSignature},
        RefusalCase{"otherTeam",
                    [](ScheduleSelfUpdate& t, QString&, QString&) {
                        ASSERT_TRUE(QDir(t.newApp).removeRecursively());
                        // Replaces the new copy with one signed by a different signer identity.
                        TestSupport::makeSignedBundle(
                            t.updateRoot() + QStringLiteral("/unpacked"), QStringLiteral("Hub.app"),
                            markerBundle(hubID, t.marker(), QStringLiteral("new"), QStringLiteral("2.0")),
                            TestSupport::Signer::otherTeam);
                    },
                    KelvoSelfUpdaterError::badSignature},
        RefusalCase{
            "otherVersion",
            [](ScheduleSelfUpdate&, QString&, QString& version) { version = QStringLiteral("2.0.0"); },
            KelvoSelfUpdaterError::wrongApp}),
    [](const auto& info) { return std::string(info.param.name); });

// The swap script removes the folder two levels above the app it is handed: only an app in
// a work directory as preparation lays it out may be handed over.
TEST_F(ScheduleSelfUpdate, RefusesAnAppOutsideAPreparedWorkDirectory) {
    // Builds a signed hub bundle inside the given folder, creating the folder first.
    const auto hubIn = [&](const QString& unpacked) {
        EXPECT_TRUE(QDir().mkpath(unpacked));
        return TestSupport::makeSignedBundle(
            unpacked, QStringLiteral("Hub.app"),
            markerBundle(hubID, marker(), QStringLiteral("new"), QStringLiteral("2.0")));
    };
    const QString documents = folder.filePath(QStringLiteral("Documents"));
    const QString tmp = temporary();
    const struct {
        const char* name;
        QString directory;
        std::function<QString()> app;
    } cases[] = {
        {"aUserFolder", documents, [&] { return hubIn(documents + QStringLiteral("/unpacked")); }},
        {"notMadeByPreparation", tmp + QStringLiteral("/other"),
         [&] { return hubIn(tmp + QStringLiteral("/other/unpacked")); }},
        {"belowAnotherFolder", tmp + QStringLiteral("/sub/kelvo-apps-X"),
         [&] { return hubIn(tmp + QStringLiteral("/sub/kelvo-apps-X/unpacked")); }},
        {"appBesideUnpacked", tmp + QStringLiteral("/kelvo-apps-A"),
         [&] { return hubIn(tmp + QStringLiteral("/kelvo-apps-A")); }},
        {"appDeeperInside", tmp + QStringLiteral("/kelvo-apps-B"),
         [&] { return hubIn(tmp + QStringLiteral("/kelvo-apps-B/unpacked/inner")); }},
        {"dotDotInThePath", tmp + QStringLiteral("/x/../kelvo-apps-C"),
         [&] {
             QDir().mkpath(tmp + QStringLiteral("/x"));
             hubIn(tmp + QStringLiteral("/kelvo-apps-C/unpacked"));
             // The spelled path resolves into a well-formed kelvo-apps-C work directory, yet a
             // path containing ".." is refused.
             return tmp + QStringLiteral("/x/../kelvo-apps-C/unpacked/Hub.app");
         }},
        {"workDirectoryIsALink", tmp + QStringLiteral("/kelvo-apps-D"),
         [&] {
             const QString target = folder.filePath(QStringLiteral("Linked"));
             hubIn(target + QStringLiteral("/unpacked"));
             // The work directory itself is a link to a folder elsewhere under the test folder.
             EXPECT_TRUE(QFile::link(target, tmp + QStringLiteral("/kelvo-apps-D")));
             return tmp + QStringLiteral("/kelvo-apps-D/unpacked/Hub.app");
         }},
        {"unpackedIsALink", tmp + QStringLiteral("/kelvo-apps-E"),
         [&] {
             const QString target = folder.filePath(QStringLiteral("Unpacked"));
             hubIn(target);
             EXPECT_TRUE(QDir().mkpath(tmp + QStringLiteral("/kelvo-apps-E")));
             // A real work directory whose unpacked entry links outside it.
             EXPECT_TRUE(QFile::link(target, tmp + QStringLiteral("/kelvo-apps-E/unpacked")));
             return tmp + QStringLiteral("/kelvo-apps-E/unpacked/Hub.app");
         }},
    };
    // Every case reuses the real destination, so only the prepared directory and app path vary.
    Platform::MainBundle::setPathForTesting(destination);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString app = c.app();
        const QStringList before = entriesOf(folder.path());
        try {
            scheduleSelfUpdate(KelvoPreparedAppTestSeam::make(c.directory, app, hubID, QStringLiteral("2.0")),
                               false);
            ADD_FAILURE() << "scheduled";
        } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
            EXPECT_EQ(error.code(), KelvoSelfUpdaterError::wrongApp);
        }
        EXPECT_TRUE(scripts().isEmpty());
        // The listing is unchanged and the app still exists: a refusal moves and deletes nothing.
        EXPECT_EQ(entriesOf(folder.path()), before);
        EXPECT_TRUE(QFileInfo::exists(app));
    }
}

TEST_F(ScheduleSelfUpdate, RefusesAFolderTheUserCannotWrite) {
    const QString apps = folder.filePath(QStringLiteral("Apps"));
    const KelvoPreparedApp update = prepared();
    Platform::MainBundle::setPathForTesting(destination);
    // Lets other users enter the test folder, so the unprivileged child can reach Apps but not
    // change it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    // Forking confines the uid change or chmod to a throwaway process; _exit skips the copied
    // process's destructors and exit handlers, so gtest does not report twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The superuser may write anywhere: ask as nobody, who may enter the folder but not
        // change it; any other user makes the folder read-only for itself.
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
        } else if (::chmod(QFile::encodeName(apps).constData(), 0555) != 0) {
            ::_exit(3);
        }
        try {
            scheduleSelfUpdate(update, true);
        } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
            ::_exit(error.code() == KelvoSelfUpdaterError::readOnlyLocation ? 0 : 4);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    // Permissions on Apps are restored after the child ends so the temporary folder can be
    // deleted.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(apps).constData(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(scripts().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(updateRoot()));
}

TEST_F(ScheduleSelfUpdate, ScriptThatCannotBeWrittenThrowsTheFileSystemError) {
    Platform::MainBundle::setPathForTesting(destination);
    // A folder where the script belongs: the script cannot be put there, even by root.
    const QString script = QStringLiteral("%1/kelvo-apps-TEST-%2.sh").arg(temporary()).arg(::getpid());
    // A directory at the exact script path makes writing the script fail.
    ASSERT_TRUE(QDir().mkpath(script));
    EXPECT_THROW(scheduleSelfUpdate(prepared(), true), std::system_error);
    // Only the update root and that folder remain: no partial script or other file is left behind.
    EXPECT_EQ(entriesOf(temporary()),
              (QStringList{QStringLiteral("kelvo-apps-TEST"), QFileInfo(script).fileName()}));
}

} // namespace
