// Listing, extraction and the bundle checks of downloaded archives, with the real unzip
// and bsdtar on archives written entry by entry, hostile ones included.

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/FileSystem.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <system_error>

using namespace KelvoSelfUpdater::ManagedInstallation;
using TestSupport::ZipWriter;

namespace {

// Runs step and returns the code of a CaseError<KelvoManagedInstallError> it throws, or nullopt
// when it returns normally; any other exception passes through, which is how the system_error
// cases at the end are told apart.
std::optional<KelvoManagedInstallError> errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        return error.code();
    }
    return std::nullopt;
}

void addBundle(ZipWriter& zip, const QByteArray& name = "App.app") {
    zip.addDirectory(name + "/Contents");
    zip.addFile(name + "/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
    zip.addFile(name + "/Contents/MacOS/App", "#!/bin/sh\n", 0755);
}

// The step at which a case must fail: never, at listAndValidateArchive before anything is
// extracted, or at findAppBundle after extraction succeeded.
enum class Outcome { passes, refusedByListing, refusedAfterExtraction };

struct ArchiveCase {
    const char* name;
    Outcome outcome;
    // Writes the entries; `unpacked` is where the archive will be extracted.
    std::function<void(ZipWriter&, const QByteArray& unpacked)> entries;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const ArchiveCase& c, std::ostream* out) {
    *out << c.name;
}

// Grouped by outcome: archives that must pass, then those the listing must refuse, then those only
// the extracted tree shows to be unsafe, such as link targets and bundle counts.
const ArchiveCase archiveCases[] = {
    {"OneBundle", Outcome::passes, [](ZipWriter& zip, auto) { addBundle(zip); }},
    {"ResourceForkFolderAndReadMeBeside", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // A __MACOSX resource-fork folder and loose files beside the bundle do not count as a
         // second bundle.
         zip.addFile("__MACOSX/._App.app", "fork");
         zip.addFile("ReadMe.txt", "hello");
     }},
    {"DotSlashPrefix", Outcome::passes, [](ZipWriter& zip, auto) { addBundle(zip, "./App.app"); }},
    {"NamesThatMerelyContainTwoDots", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Two dots inside a longer component are part of a name, so only whole ".." components
         // are refused.
         zip.addFile("App.app/Contents/..hidden", "x");
         zip.addFile("App.app/Contents/a..b", "x");
     }},
    {"UpperCaseExtensionBesideTheBundle", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Other.APP passes as an ordinary folder, while the case at the end shows App.APP alone
         // is no bundle: the extension match is case sensitive.
         addBundle(zip, "Other.APP");
     }},
    {"FrameworkVersionLink", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/Frameworks/K.framework/Versions/A/K", "lib");
         // Relative links that stay inside the bundle, as in a framework's Versions layout, are
         // allowed.
         zip.addSymlink("App.app/Contents/Frameworks/K.framework/Versions/Current", "A");
         zip.addSymlink("App.app/Contents/Frameworks/K.framework/K", "Versions/Current/K");
     }},
    {"DanglingLinkInside", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // A link whose target does not exist is accepted as long as its path stays inside the
         // bundle.
         zip.addSymlink("App.app/Contents/Later", "NotThere/yet");
     }},
    {"CaretAndLetterInAName", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/Resources/read^Me.txt", "x");
     }},
    {"UnicodePathFieldRepeatingTheName", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         const QByteArray name = "App.app/Contents/Resources/caf\xc3\xa9.txt";
         // The Unicode path field repeats the header's own name, so readers that prefer it see the
         // same path.
         zip.addDisguisedFile(name, name, ZipWriter::unicodePathField(name, name), "x");
     }},

    {"AbsolutePath", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("/abs/file", "x");
     }},
    {"PathClimbingOut", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // a/../../b starts with a normal component but still ends one level above the extraction
         // folder.
         zip.addFile("a/../../b", "x");
     }},
    {"ParentFirst", Outcome::refusedByListing, [](ZipWriter& zip, auto) { zip.addFile("../x", "x"); }},
    {"Backslash", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // A backslash is refused outright rather than read as a separator or a name character.
         zip.addFile("dir\\file", "x");
     }},
    {"CarriageReturn", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/a\rb", "x");
     }},
    {"Empty", Outcome::refusedByListing, [](ZipWriter&, auto) {}},
    {"NameThatIsNotUtf8", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // The lone \xe9 byte makes the name invalid UTF-8, which the listing refuses even though
         // the path stays inside the bundle.
         zip.addFile("App.app/Contents/Resources/caf\xe9.txt", "x");
     }},
    {"NameCutShortByANul", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // The explicit length 12 keeps the NUL and the x in the stored name; a reader stopping at
         // the NUL would see App.app/.. instead.
         zip.addFile(QByteArray("App.app/..\0x", 12), "x");
     }},
    // Tools list the central directory's names, but bsdtar creates the local headers'.
    {"LocalNameClimbingOut", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // The central directory names App.app/Contents/b while the local header says
         // ../../outside, so the listing has to compare both names.
         zip.addDisguisedFile("App.app/Contents/b", "../../outside", {}, "x");
     }},
    {"LocalNameDifferingHarmlessly", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Any mismatch between the two names is refused, even one where both names are harmless.
         zip.addDisguisedFile("App.app/Contents/b", "App.app/Contents/c", {}, "x");
     }},
    {"UnicodePathFieldClimbingOut", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         const QByteArray name = "App.app/Contents/b";
         // Both header names agree, but the Unicode path field points outside, which a reader
         // honouring that field would use.
         zip.addDisguisedFile(name, name, ZipWriter::unicodePathField(name, "../../outside"), "x");
     }},
    {"EntryMissingFromTheCentralDirectory", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // The final false keeps this local header out of the central directory, so a check of
         // listed names alone would never see it.
         zip.addDisguisedFile("../../outside", "../../outside", {}, "x", false);
     }},
    {"BytesBeforeTheFirstEntry", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         // These bytes make the file start as a shell script; any bytes ahead of the first local
         // header are refused.
         zip.addRawBytes("#!/bin/sh\nexit 0\n");
         addBundle(zip);
     }},
    {"Zip64SizesThatOverrideTheCheckedOnes", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         const QByteArray name = "App.app/Contents/b";
         // A Zip64 field whose sizes of 1 and 1 would replace the header's checked sizes lets
         // readers disagree on where entries end.
         zip.addDisguisedFile(name, name, ZipWriter::zip64Field(1, 1), "x");
     }},

    {"LinkWithAbsoluteTarget", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // The link cases list cleanly because their names are safe; only findAppBundle, walking
         // the extracted tree, sees where the targets lead.
         zip.addSymlink("App.app/Contents/Resources/etc", "/etc");
     }},
    {"LinkWithAbsoluteTargetInsideTheBundle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, const QByteArray& unpacked) {
         addBundle(zip);
         // An absolute target is refused even when it resolves to a folder of the extracted
         // bundle.
         zip.addSymlink("App.app/Contents/Inside", unpacked + "/App.app/Contents/MacOS");
     }},
    {"LinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Resolved from Resources, the four steps reach Contents, App.app, the unpacked folder
         // and then its parent, outside the extraction.
         zip.addSymlink("App.app/Contents/Resources/up", "../../../../etc");
     }},
    {"LinkToTheBundleItself", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // From Contents, .. is App.app itself: the link stays inside but makes the bundle contain
         // itself, and is refused.
         zip.addSymlink("App.app/Contents/Self", "..");
     }},
    {"DanglingLinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // missing/.. cancels out, and the two remaining steps from Contents reach the unpacked
         // folder, leaving the bundle although the target does not exist.
         zip.addSymlink("App.app/Contents/Gone", "missing/../../../outside");
     }},
    {"HiddenLinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Dot-named folders and links are walked too: from .hidden, three steps reach the
         // unpacked folder outside App.app.
         zip.addSymlink("App.app/Contents/.hidden/.up", "../../..");
     }},
    {"LinkCycle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/loopA", "loopB");
         // Two links naming each other have no final target, and the walk must refuse them.
         zip.addSymlink("App.app/Contents/loopB", "loopA");
     }},
    {"BundleIsALink", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip, "Real");
         // App.app is itself a link to the folder Real, which has no .app extension.
         zip.addSymlink("App.app", "Real");
     }},
    {"TwoBundles", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         // Two bundles at the top give no single answer, so findAppBundle refuses rather than
         // picking one.
         addBundle(zip, "Second.app");
     }},
    {"NoBundle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) { zip.addFile("ReadMe.txt", "x"); }},
    {"OnlyUpperCaseExtension", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) { addBundle(zip, "App.APP"); }},
};

class ArchiveTest : public ::testing::Test {
protected:
    QString archive() const { return work + QStringLiteral("/release.zip"); }
    // Both paths sit under the resolved work folder, so the passing cases can compare the bundle
    // path exactly.
    QString unpacked() const { return work + QStringLiteral("/unpacked"); }

    // Preparation's order: list and check, create the extraction folder, extract, find.
    QString inspect() {
        listAndValidateArchive(archive());
        // The folder is created only after the listing passes, so a refused archive leaves no
        // unpacked folder behind.
        EXPECT_TRUE(QDir().mkdir(unpacked()));
        extractArchive(archive(), unpacked());
        return findAppBundle(unpacked());
    }

    TemporaryFolder folder;
    // Resolving links in the temporary folder's path up front makes unpacked() match the path
    // findAppBundle returns.
    const QString work = Platform::FileSystem::resolvedPath(folder.path());
};

class HostileArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<ArchiveCase> {};

} // namespace

TEST_P(HostileArchiveTest, isRefusedAtTheRightStep) {
    const ArchiveCase& c = GetParam();
    {
        ZipWriter zip(archive());
        // The unpacked path goes in as bytes so a case can build an absolute link target into the
        // extraction folder.
        c.entries(zip, QFile::encodeName(unpacked()));
        zip.finish();
    }
    // A case refused here returns before any folder is made or anything extracted.
    const auto listingError = errorOf([&] { listAndValidateArchive(archive()); });
    if (c.outcome == Outcome::refusedByListing) {
        EXPECT_EQ(listingError, KelvoManagedInstallError::unsafeArchive);
        return;
    }
    ASSERT_EQ(listingError, std::nullopt);
    ASSERT_TRUE(QDir().mkdir(unpacked()));
    // Extraction must succeed for every case that listed cleanly; unsafe links and bundle counts
    // are caught afterwards by findAppBundle.
    ASSERT_EQ(errorOf([&] { extractArchive(archive(), unpacked()); }), std::nullopt);
    QString bundle;
    const auto bundleError = errorOf([&] { bundle = findAppBundle(unpacked()); });
    if (c.outcome == Outcome::passes) {
        EXPECT_EQ(bundleError, std::nullopt);
        EXPECT_EQ(bundle, unpacked() + QStringLiteral("/App.app"));
    } else {
        EXPECT_EQ(bundleError, KelvoManagedInstallError::unsafeArchive);
    }
}

// Each instance is named after its case, so case names must stay valid gtest names: letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(archiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, aDamagedArchiveIsRefusedByTheListing) {
    {
        ZipWriter zip(archive());
        addBundle(zip);
        // The 100000-byte entry makes the file large enough that halving it cuts into entry data,
        // far from the directory records at the tail.
        zip.addFile("App.app/Contents/Resources/big", QByteArray(100000, 'x'));
        zip.finish();
    }
    QFile file(archive());
    // Halving removes the central directory and end record stored at the file's end.
    ASSERT_TRUE(file.resize(file.size() / 2));
    EXPECT_EQ(errorOf([&] { inspect(); }), KelvoManagedInstallError::unsafeArchive);
    EXPECT_FALSE(QFileInfo::exists(unpacked()));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A local header signature followed by text: the start looks like a zip but no valid structure
    // follows.
    file.write("PK\x03\x04 this is not a zip archive at all");
    file.close();
    EXPECT_EQ(errorOf([&] { inspect(); }), KelvoManagedInstallError::unsafeArchive);
    EXPECT_FALSE(QFileInfo::exists(unpacked()));
}

// The byte-exact listing must accept what ordinary tools write: deflated entries, extra
// fields, data descriptors after streamed entries, UTF-8 names.
TEST_F(ArchiveTest, archivesWrittenByCommonToolsPass) {
    const QString source = work + QStringLiteral("/source");
    const QString bundle = source + QStringLiteral("/App.app/Contents");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/MacOS")));
    // One name holds an é, a space and a caret; 5000 bytes of one letter give the compressor
    // something to deflate.
    for (const QString& name : {QStringLiteral("MacOS/App"), QStringLiteral("caf\u00e9 read^Me.txt")}) {
        QFile file(bundle + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'k'));
    }
    // A relative link inside Contents must survive the listing in each tool's output format.
    ASSERT_TRUE(QFile::link(QStringLiteral("MacOS"), bundle + QStringLiteral("/Link")));
    const struct {
        const char* name;
        const char* command;
    } tools[] = {
        {"bsdtar to a file", "bsdtar --format zip -cf \"$0\" App.app"},
        {"bsdtar streamed", "bsdtar --format zip -cf - App.app > \"$0\""},
        {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf - App.app > \"$0\""},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        QFile::remove(archive());
        QProcess shell;
        // Running from source makes App.app the top-level entry name.
        shell.setWorkingDirectory(source);
        // sh binds the argument after the script to $0, so the quoted "$0" keeps the archive path
        // one word even with spaces.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QString::fromUtf8(tool.command), archive()});
        ASSERT_TRUE(shell.waitForFinished());
        ASSERT_EQ(shell.exitCode(), 0);
        EXPECT_EQ(errorOf([&] { listAndValidateArchive(archive()); }), std::nullopt);
    }
}

// Bytes after the end record could hide a second archive from one reader but not another;
// only the zero padding of block-writing tools is allowed.
TEST_F(ArchiveTest, onlyZeroPaddingMayFollowTheEndRecord) {
    const struct {
        const char* name;
        QByteArray trailer;
        bool safe;
    } cases[] = {
        {"zeros", QByteArray(10000, '\0'), true},
        // bsdtar seeks the end record only in the last 16 KiB; past them it reads the local
        // headers front to back, and would extract entries the central directory never named.
        {"zeros that push the end record out of bsdtar's sight", QByteArray(16 * 1024, '\0'), false},
        {"junk", "junk", false},
        {"another end record", QByteArray("PK\x05\x06") + QByteArray(18, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZipWriter zip(archive());
            addBundle(zip);
            zip.finish();
        }
        QFile file(archive());
        // Appending keeps the archive intact and puts the trailer after its end record.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(c.trailer);
        file.close();
        EXPECT_EQ(errorOf([&] { listAndValidateArchive(archive()); }),
                  c.safe ? std::nullopt : std::optional(KelvoManagedInstallError::unsafeArchive));
    }
}

TEST_F(ArchiveTest, extractionDropsSpecialPermissionBits) {
    {
        ZipWriter zip(archive());
        addBundle(zip);
        zip.addFile("App.app/Contents/MacOS/Helper", "#!/bin/sh\n", 06777);
        zip.finish();
    }
    // 06777 without setuid and setgid is 0777, and the umask of 022 then removes group and other
    // write, giving the expected 0755.
    const mode_t previous = ::umask(022);
    const QString bundle = inspect();
    ::umask(previous);
    struct stat status;
    ASSERT_EQ(
        ::stat(QFile::encodeName(bundle + QStringLiteral("/Contents/MacOS/Helper")).constData(), &status), 0);
    // Masking with 07777 drops the file type bits and keeps the permission and special bits.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// Each case is checked beside a harmless App.app/ entry, so a refusal comes from the case's own
// name.
TEST(ArchivePathsTest, everyNameIsCheckedByteForByte) {
    const struct {
        QByteArray name;
        bool safe;
    } cases[] = {
        {"App.app/", true},
        {"./App.app/x", true},
        {"App.app/Contents/..hidden", true},
        {"a..b/c", true},
        {"..name", true},
        {"App.app/./Contents/", true},
        {"App.app/read^Me.txt", true},
        {"App.app/caf\xc3\xa9 \xf0\x9f\x8e\xb5", true},
        {"", true},
        {"/abs", false},
        {"..", false},
        {"a/..", false},
        {"a/../b", false},
        {"a//..//b", false},
        {"dir\\file", false},
        {"App.app/a\rb", false},
        {"App.app/a\xff"
         "b",
         false},
        {"App.app/\xc0\xae\xc0\xae", false}, // an overlong "..": not UTF-8
        {"App.app/\xed\xa0\x80", false},     // an encoded surrogate
        {"App.app/a\xc3", false},            // cut inside a character
        {QByteArray("..\0/x", 5), false},
    };
    for (const auto& c : cases) {
        // Percent-encoding everything but / and . makes NULs, CRs and invalid bytes readable in
        // the trace.
        SCOPED_TRACE(c.name.toPercentEncoding("/.").toStdString());
        const auto error = errorOf([&] { validateArchivePaths({QByteArray("App.app/"), c.name}); });
        EXPECT_EQ(error, c.safe ? std::nullopt : std::optional(KelvoManagedInstallError::unsafeArchive));
    }
    // An empty list and a list of only empty names both mean an archive with nothing in it and are
    // refused, though an empty name beside a bundle passes above.
    for (const std::vector<QByteArray>& nothing :
         {std::vector<QByteArray>{}, std::vector<QByteArray>{"", ""}})
        EXPECT_EQ(errorOf([&] { validateArchivePaths(nothing); }), KelvoManagedInstallError::unsafeArchive);
}

// Only stdout is returned: the stderr noise is absent, the é survives and the lone \377 byte
// becomes U+FFFD.
TEST(ManagedRunTest, returnsStandardOutputAsUtf8WithReplacements) {
    const QString output =
        managedRun(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf 'caf\\303\\251 \\377\\n'; echo noise >&2")});
    EXPECT_EQ(output, QStringLiteral("caf\u00e9 \ufffd\n"));
}

TEST(ManagedRunTest, aFailingToolIsAnUnsafeArchiveAndAToolThatCannotStartIsASystemError) {
    // Nonzero exits and death by signal alike count as the tool refusing the archive.
    for (const char* script : {"exit 1", "exit 255", "kill -KILL $$"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(
            errorOf([&] {
                managedRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
            }),
            KelvoManagedInstallError::unsafeArchive);
    }
    try {
        // A tool that cannot start throws std::system_error with ENOENT instead of a CaseError, so
        // errorOf would not catch it.
        managedRun(QStringLiteral("/usr/bin/kelvo-no-such-tool"), {});
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(ArchiveTest, aBundleThatCannotBeWalkedIsRefused) {
    // A plain file with a bundle name cannot be walked as a folder, and validateSymlinks refuses
    // it as unsafe.
    QFile file(work + QStringLiteral("/File.app"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(errorOf([&] { validateSymlinks(file.fileName()); }), KelvoManagedInstallError::unsafeArchive);
    // A missing folder is a system error, not an unsafe archive.
    EXPECT_THROW(findAppBundle(work + QStringLiteral("/missing")), std::system_error);
}
